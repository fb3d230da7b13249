// The plain controls over QLabel, QLineEdit, QPlainTextEdit, QPushButton
// and QCheckBox (see standard.h).
#include "ui/controls/standard.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/forms/application.h"

namespace vortaq::ui {

namespace {

// Wraps plain Qt widgets as controls. A constructor hands a new widget to TControl, and a small
// accessor casts Widget() back to its type. Edits, memos and check boxes read their state from the
// widget, while labels, buttons and check boxes also keep the caption as it was given. Qt signals
// are turned into Fire(OnChange) or Click(). TMemo also holds its text as a list, kept in step
// with the widget in both directions.
QString Cased(const QString& text, TEditCharCase charCase) {
  switch (charCase) {
    case ecUpperCase:
      return text.toUpper();
    case ecLowerCase:
      return text.toLower();
    default:
      return text;
  }
}

void CaseChar(TKeyChar& ch, TEditCharCase charCase) {
  // Control characters such as Backspace or Enter pass unchanged.
  if (charCase == ecNormal || ch < ' ') return;
  const char32_t c = ch;
  const QList<uint> u = Cased(QString::fromUcs4(&c, 1), charCase).toUcs4();
  // A character whose other case is longer than one code point stays as typed: 'ß' would become
  // "SS", which does not fit in ch.
  if (u.size() == 1) ch = u.front();
}

}  // namespace

// ---- TLabel

TLabel::TLabel(TComponent* owner) : TControl(owner, new QLabel) {
  Label()->setTextFormat(Qt::PlainText);
  Label()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QLabel* TLabel::Label() const {
  return static_cast<QLabel*>(Widget());
}

void TLabel::SetCaption(const std::string& caption) {
  caption_ = caption;
  Label()->setText(QString::fromStdString(StripAccelerator(caption)));
  Fit();
}

void TLabel::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  Qt::Alignment a = Qt::AlignTop;
  a |= alignment == taCenter ? Qt::AlignHCenter
                             : (alignment == taRightJustify ? Qt::AlignRight : Qt::AlignLeft);
  Label()->setAlignment(a);
}

void TLabel::SetAutoSize(bool autoSize) {
  autoSize_ = autoSize;
  Fit();
}

void TLabel::SetWordWrap(bool wrap) {
  Label()->setWordWrap(wrap);
}

void TLabel::SetTransparent(bool transparent) {
  transparent_ = transparent;
  Label()->setAutoFillBackground(!transparent);
}

void TLabel::SetColor(TColor color) {
  TControl::SetColor(color);
  // Setting a colour does not make the label opaque; transparent_ still decides whether the
  // background is filled.
  Label()->setAutoFillBackground(!transparent_);
}

void TLabel::SetFont(const TFont& font) {
  TControl::SetFont(font);
  Fit();
}

void TLabel::Fit() {
  if (!autoSize_) return;
  // A right-aligned or centred label keeps its right edge or centre.
  const QRect old = Label()->geometry();
  Label()->adjustSize();
  const int w = Label()->width();
  if (alignment_ == taRightJustify) {
    // QRect::right() is x + width - 1, hence the + 1: a label at x 100 and 80 wide that shrinks to
    // 50 moves to 180 - 50 = 130. Centred, it would move to 100 + 15 = 115.
    Label()->move(old.right() + 1 - w, old.y());
  } else if (alignment_ == taCenter) {
    Label()->move(old.x() + (old.width() - w) / 2, old.y());
  }
}

// ---- TEdit

TEdit::TEdit(TComponent* owner) : TEdit(owner, new QLineEdit) {}

// Lets a derived class such as TMaskEdit supply the line edit. The widget must be a QLineEdit, as
// Line() casts without checking.
TEdit::TEdit(TComponent* owner, QLineEdit* widget) : TControl(owner, widget) {
  SetColor(clWindow);
  Connect();
}

void TEdit::Connect() {
  // textChanged comes for changes made by code as well as by typing, so OnChange fires for both.
  QObject::connect(Line(), &QLineEdit::textChanged, Line(),
                   [this](const QString&) { Fire(OnChange); });
}

QLineEdit* TEdit::Line() const {
  return static_cast<QLineEdit*>(Widget());
}

std::string TEdit::Text() const {
  return Line()->text().toStdString();
}

void TEdit::SetText(const std::string& text) {
  QString t = Cased(QString::fromStdString(text), charCase_);
  // Cut after the case change, because upper-casing can lengthen a text.
  if (maxLength_ > 0 && t.size() > maxLength_) t.truncate(maxLength_);
  // setText() moves the cursor and drops the undo history even for an equal text, so an unchanged
  // one is not set again.
  if (t != Line()->text()) Line()->setText(t);
  // Where no one types, the start of a long text is what is read.
  if (!Line()->isEnabled() || Line()->isReadOnly()) Line()->setCursorPosition(0);
}

void TEdit::SetMaxLength(int length) {
  // Zero or less means no limit of the control's own; the line edit then gets Qt's default
  // maximum.
  maxLength_ = length < 0 ? 0 : length;
  Line()->setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
}

void TEdit::SetCharCase(TEditCharCase charCase) {
  charCase_ = charCase;
  // Setting the present text again is what applies the new case to it.
  SetText(Text());
}

void TEdit::SetPasswordChar(char ch) {
  passwordChar_ = ch;
  // Only whether ch is zero matters to the display: Qt draws its own password mark, not this
  // character.
  Line()->setEchoMode(ch == 0 ? QLineEdit::Normal : QLineEdit::Password);
}

bool TEdit::ReadOnly() const {
  return Line()->isReadOnly();
}
void TEdit::SetReadOnly(bool readOnly) {
  Line()->setReadOnly(readOnly);
}
void TEdit::SelectAll() {
  Line()->selectAll();
}

void TEdit::FilterChar(TKeyChar& ch) {
  if (SwallowQuote && ch == '"') {
    // A zero character stands for a swallowed key.
    ch = 0;
    return;
  }
  CaseChar(ch, charCase_);
}

// ---- TMemo

TMemo::TMemo(TComponent* owner) : TControl(owner, new QPlainTextEdit) {
  SetColor(clWindow);
  lines_.LineBreak = std::string(1, '\n');  // (a literal trips g++ 12's -Wrestrict)
  lines_.OnChange = [this](TObject*) {
    // syncing_ breaks the circle: filling the widget raises textChanged, which would write the
    // list, which would raise this handler again.
    if (syncing_) return;
    syncing_ = true;
    // The list's text ends with a line break, which the widget would show as an extra empty line:
    // "a" and "b" give "a\nb\n", shown as "a\nb". The one-character LineBreak makes cutting one
    // character enough.
    Plain()->setPlainText(
        QString::fromStdString(lines_.Text()).chopped(lines_.Count() > 0 ? 1 : 0));
    syncing_ = false;
  };
  QObject::connect(Plain(), &QPlainTextEdit::textChanged, Plain(), [this] {
    if (!syncing_) {
      syncing_ = true;
      lines_.SetText(Plain()->toPlainText().toStdString());
      syncing_ = false;
    }
    // Fired whichever side the change began on, after the list and the widget agree.
    Fire(OnChange);
  });
}

QPlainTextEdit* TMemo::Plain() const {
  return static_cast<QPlainTextEdit*>(Widget());
}

db::TStringList& TMemo::Lines() {
  return lines_;
}

std::string TMemo::Text() const {
  return Plain()->toPlainText().toStdString();
}

void TMemo::SetText(const std::string& text) {
  // The textChanged handler carries the new text on into lines_.
  Plain()->setPlainText(QString::fromStdString(text));
}

bool TMemo::ReadOnly() const {
  return Plain()->isReadOnly();
}
void TMemo::SetReadOnly(bool readOnly) {
  Plain()->setReadOnly(readOnly);
}

void TMemo::SetWordWrap(bool wrap) {
  Plain()->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::FilterChar(TKeyChar& ch) {
  if (SwallowQuote && ch == '"') ch = 0;
}

// ---- TButton

TButton::TButton(TComponent* owner) : TControl(owner, new QPushButton) {
  // In a QDialog push buttons are auto-default unless told otherwise, and Enter could then press
  // one that merely has the focus.
  Button()->setAutoDefault(false);
  Button()->setDefault(false);
  QObject::connect(Button(), &QPushButton::clicked, Button(), [this] { Click(); });
}

QPushButton* TButton::Button() const {
  return static_cast<QPushButton*>(Widget());
}

void TButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  Button()->setText(QString::fromStdString(caption));
}

void TButton::Click() {
  // The form gets its result before TControl::Click(), so code run by that call already finds it
  // set.
  if (ModalResult != mrNone) {
    if (TForm* form = Form()) form->SetModalResult(ModalResult);
  }
  TControl::Click();
}

TSpeedButton::TSpeedButton(TComponent* owner) : TButton(owner) {
  takesFocus_ = false;
  Widget()->setFocusPolicy(Qt::NoFocus);
}

void TSpeedButton::SetFlat(bool flat) {
  static_cast<QPushButton*>(Widget())->setFlat(flat);
}

// ---- TCheckBox

TCheckBox::TCheckBox(TComponent* owner) : TControl(owner, new QCheckBox) {
  // A click by the user has already toggled the box.
  QObject::connect(Box(), &QCheckBox::clicked, Box(), [this] { Click(); });
}

QCheckBox* TCheckBox::Box() const {
  return static_cast<QCheckBox*>(Widget());
}

void TCheckBox::SetCaption(const std::string& caption) {
  caption_ = caption;
  Box()->setText(QString::fromStdString(caption));
}

bool TCheckBox::Checked() const {
  return Box()->isChecked();
}

void TCheckBox::SetChecked(bool checked) {
  // Setting the present state is no click.
  if (checked == Checked()) return;
  Box()->setChecked(checked);
  // QCheckBox emits clicked only for the user's clicks, not for setChecked(), so a change from
  // code has to call Click() itself.
  Click();
}

void TCheckBox::Toggle() {
  SetChecked(!Checked());
}

}  // namespace vortaq::ui
