// TControl: widget ownership, geometry, colours, fonts and the event filter
// that hands the widget's key, focus and mouse events to the form.
#include "ui/forms/control.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>

#include "ui/forms/application.h"
#include "ui/forms/form.h"

namespace vortaq::ui {

namespace {

// True when a control of the window takes Alt with the letter ch: the one
// TForm::PressAccelerator presses (same test).
bool TakesAccelerator(TForm& form, TKeyChar ch) {
  for (int i = 0; i < form.ComponentCount(); ++i) {
    auto* c = dynamic_cast<TControl*>(form.Components(i));
    if (c != nullptr && c->Accelerator() == ch && c->Accelerator() != 0 && c->Showing() &&
        c->Enabled()) {
      return true;
    }
  }
  return false;
}

// One per control, a child of its widget (so it goes with it).
class ControlEvents : public QObject {
 public:
  ControlEvents(TControl* control, QWidget* widget) : QObject(widget), control_(control) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != control_->Widget()) return false;
    switch (event->type()) {
      case QEvent::KeyPress: {
        TForm* form = control_->Form();
        if (form == nullptr) return false;
        return form->DispatchKey(control_, static_cast<QKeyEvent*>(event));
      }
      case QEvent::ShortcutOverride: {
        // On a real display Qt makes a shortcut of its own of a caption's
        // "&S": it clicks the button only a moment later, after the keys
        // typed next have run (an Escape closes the window first and the
        // save is lost), and the window's key handlers never see the
        // stroke. Claiming the stroke makes it a key press, which the
        // window turns into the accelerator at once, as everywhere else.
        // Strokes no control of the window takes (a tab's letter) stay
        // Qt's.
        auto* k = static_cast<QKeyEvent*>(event);
        TForm* form = control_->Form();
        const TKeyStroke stroke = KeyStrokeFromQt(*k);
        if (form == nullptr || !TForm::IsAcceleratorStroke(stroke) ||
            !TakesAccelerator(*form, stroke.key)) {
          return false;
        }
        k->accept();
        return true;
      }
      case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(event);
        if (control_->OnKeyUp && !k->isAutoRepeat()) {
          TKeyStroke s = KeyStrokeFromQt(*k);
          Application().Guard([&] { control_->OnKeyUp(control_, s.key, s.shift); });
        }
        return false;
      }
      case QEvent::FocusIn: {
        auto* f = static_cast<QFocusEvent*>(event);
        TForm* form = control_->Form();
        if (form != nullptr && control_ != form && f->reason() != Qt::ActiveWindowFocusReason &&
            f->reason() != Qt::PopupFocusReason) {
          form->ControlEntered(control_);
        }
        return false;
      }
      case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton &&
            control_->Widget()->rect().contains(m->position().toPoint())) {
          control_->MouseClicked();
        }
        return false;
      }
      case QEvent::MouseButtonDblClick:
        if (control_->OnDblClick) {
          Application().Guard([&] { control_->OnDblClick(control_); });
        }
        return false;
      default:
        return false;
    }
  }

 private:
  TControl* control_;
};

}  // namespace

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), widget_(widget) {
  widget->installEventFilter(new ControlEvents(this, widget));
}

TControl::~TControl() {
  if (TForm* form = Form(); form != nullptr && form != this) form->ControlGone(this);
  delete widget_.data();
}

void TControl::SetParent(TWinControl* parent) {
  parent_ = parent;
  if (!widget_) return;
  widget_->setParent(parent != nullptr ? parent->ClientWidget() : nullptr);
  widget_->setVisible(visible_ && parent != nullptr);
}

int TControl::Left() const {
  return widget_ ? widget_->x() : 0;
}
int TControl::Top() const {
  return widget_ ? widget_->y() : 0;
}
int TControl::Width() const {
  return widget_ ? widget_->width() : 0;
}
int TControl::Height() const {
  return widget_ ? widget_->height() : 0;
}
void TControl::SetLeft(int left) {
  SetBounds(left, Top(), Width(), Height());
}
void TControl::SetTop(int top) {
  SetBounds(Left(), top, Width(), Height());
}
void TControl::SetWidth(int width) {
  SetBounds(Left(), Top(), width, Height());
}
void TControl::SetHeight(int height) {
  SetBounds(Left(), Top(), Width(), height);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  if (!widget_) return;
  widget_->setGeometry(left, top, width < 0 ? 0 : width, height < 0 ? 0 : height);
}

void TControl::SetVisible(bool visible) {
  visible_ = visible;
  if (widget_ && (parent_ != nullptr || !widget_->isWindow())) widget_->setVisible(visible);
}

bool TControl::Showing() const {
  for (const TControl* c = this; c != nullptr; c = c->Parent()) {
    if (!c->Visible()) return false;
    if (c->Parent() == nullptr) {
      const auto* form = dynamic_cast<const TForm*>(c);
      return form == nullptr || form->IsShowing();
    }
  }
  return true;
}

void TControl::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (widget_) widget_->setEnabled(enabled);
}

void TControl::SetColor(TColor color) {
  color_ = color;
  colorSet_ = true;
  ApplyColor();
}

void TControl::SetFont(const TFont& font) {
  font_ = font;
  ApplyFont();
}

void TControl::SetHint(const std::string& hint) {
  hint_ = hint;
  if (widget_) widget_->setToolTip(QString::fromStdString(hint));
}

bool TControl::CanFocus() const {
  return TakesFocus() && Showing() && Enabled();
}

void TControl::SetFocus() {
  TForm* form = Form();
  if (form == nullptr) return;
  if (!TakesFocus()) {
    throw EInvalidOperation("Cannot focus a disabled or invisible window");
  }
  form->SetActiveControl(this);
}

bool TControl::Focused() const {
  const TForm* form = Form();
  return form != nullptr && form->ActiveControl() == this;
}

TForm* TControl::Form() const {
  for (TComponent* c = const_cast<TControl*>(this); c != nullptr; c = c->Owner()) {
    if (auto* f = dynamic_cast<TForm*>(c)) return f;
  }
  return nullptr;
}

void TControl::Click() {
  Fire(OnClick);
}

void TControl::MouseClicked() {
  Click();
}

void TControl::FilterChar(TKeyChar& /*ch*/) {}

void TControl::ApplyColor() {
  if (!widget_ || !colorSet_) return;
  QPalette p = widget_->palette();
  const QColor c = ToQColor(color_);
  p.setColor(QPalette::Window, c);
  p.setColor(QPalette::Base, c);
  widget_->setPalette(p);
  widget_->setAutoFillBackground(true);
}

void TControl::ApplyFont() {
  if (!widget_) return;
  widget_->setFont(ToQFont(
      font_, widget_->parentWidget() != nullptr ? widget_->parentWidget()->font() : QFont()));
  QPalette p = widget_->palette();
  const QColor c = ToQColor(font_.Color);
  p.setColor(QPalette::WindowText, c);
  p.setColor(QPalette::Text, c);
  p.setColor(QPalette::ButtonText, c);
  widget_->setPalette(p);
}

void TControl::Fire(const TNotifyEvent& event) {
  if (event) Application().Guard([&] { event(this); });
}

}  // namespace vortaq::ui
