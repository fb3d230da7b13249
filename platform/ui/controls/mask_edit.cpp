// TMaskEdit over QLineEdit's input mask (see mask_edit.h).
#include "ui/controls/mask_edit.h"

#include <QLineEdit>

namespace vortaq::ui {

// Passes the text through mask_ both ways: reading turns the displayed characters into stored
// text, writing lays stored text out as a full display. While the mask is empty, Text() and
// SetText() are those of TEdit.
TMaskEdit::TMaskEdit(TComponent* owner) : TEdit(owner, new QLineEdit) {}

void TMaskEdit::SetEditMask(const std::string& mask) {
  // Read before mask_ changes, since Text() needs the old mask to interpret the display.
  const std::string old = Text();
  maskText_ = mask;
  mask_ = TEditMask(mask);
  Line()->setInputMask(mask_.QtInputMask());
  SetText(old);
}

std::string TMaskEdit::Text() const {
  if (mask_.Empty()) return TEdit::Text();
  return mask_.TextFromDisplay(Line()->displayText()).toStdString();
}

void TMaskEdit::SetText(const std::string& text) {
  if (mask_.Empty()) {
    TEdit::SetText(text);
    return;
  }
  Line()->setText(mask_.DisplayFromText(QString::fromStdString(text)));
}

std::string TMaskEdit::EditText() const {
  return Line()->displayText().toStdString();
}

bool TMaskEdit::IsComplete() const {
  return mask_.Empty() || mask_.Complete(Line()->displayText());
}

}  // namespace vortaq::ui
