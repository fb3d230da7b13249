// TForm: showing, closing, placement, the key pipeline and focus tracking
// (see form.h).
#include "ui/forms/form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "ui/forms/application.h"

namespace vortaq::ui {

// The top-level widget of a form. Closing by the title bar asks the form;
// keys reach it only after the pipeline, so it drops them (no default
// button, no Esc closing as a dialog would).
class FormWindow : public QWidget {
 public:
  // The window gets the form's pointer while the form is still under construction, so it may only
  // store it here, not call through it.
  explicit FormWindow(TForm* form) : QWidget(nullptr, Qt::Window), form_(form) {}
  // Called at the end of ~TForm; a close event that arrives after that finds null and is simply
  // ignored.
  void Detach() { form_ = nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Ignoring the event keeps Qt from hiding the window itself. The form hides it in HideWindow,
    // once its close handlers have agreed.
    event->ignore();
    if (form_ != nullptr) form_->CloseRequested();
  }
  void keyPressEvent(QKeyEvent* event) override { event->accept(); }

 private:
  TForm* form_;
};

TForm::TForm(TComponent* owner) : TWinControl(owner, new FormWindow(this)) {
  Widget()->resize(320, 240);
  Application().FormCreated(this);
}

// Takes the form down without asking the close handlers or firing OnHide. A running modal wait is
// ended, and activation goes back to the form that had it before, before the components are
// destroyed.
TForm::~TForm() {
  if (showing_) {
    Widget()->hide();
    showing_ = false;
    if (loop_ != nullptr) loop_->quit();
    // activeBefore_ is a plain pointer remembered at show time; that form may have been destroyed
    // since, so it is checked before use.
    if (Application().ActiveForm() == this && Application().IsLive(activeBefore_)) {
      Application().Activate(activeBefore_);
    }
  }
  // Cleared first, so that it does not point at a control while DestroyComponents is deleting it.
  activeControl_ = nullptr;
  DestroyComponents();
  Application().FormDestroyed(this);
  static_cast<FormWindow*>(Widget())->Detach();
}

std::string TForm::Caption() const {
  return Widget()->windowTitle().toStdString();
}

void TForm::SetCaption(const std::string& caption) {
  Widget()->setWindowTitle(QString::fromStdString(caption));
}

// Only stored here. The window flags are built from it in PrepareFirstShow, so set it before the
// form is first shown.
void TForm::SetBorderStyle(TFormBorderStyle style) {
  borderStyle_ = style;
}
void TForm::SetBorderIcons(TBorderIcons icons) {
  borderIcons_ = icons;
}

void TForm::SetClientWidth(int width) {
  SetClientSize(width, ClientHeight());
}
void TForm::SetClientHeight(int height) {
  SetClientSize(ClientWidth(), height);
}

void TForm::SetClientSize(int width, int height) {
  QWidget* w = Widget();
  // A fixed window has equal minimum and maximum sizes once it is placed, and a plain resize would
  // be held to the old size. Before that, resize is enough, as PrepareFirstShow pins whatever size
  // it finds.
  const bool fixed = borderStyle_ != bsSizeable && borderStyle_ != bsSizeToolWin;
  if (fixed && placed_) {
    w->setFixedSize(width, height);
  } else {
    w->resize(width, height);
  }
}

void TForm::ApplyWindowFlags() {
  Qt::WindowFlags f = Qt::Window;
  if (borderStyle_ == bsNone) {
    f |= Qt::FramelessWindowHint;
  } else {
    if (borderStyle_ == bsToolWindow || borderStyle_ == bsSizeToolWin) f |= Qt::Tool;
    // CustomizeWindowHint turns off Qt's default title bar buttons, so the window shows just those
    // added below.
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (borderIcons_.Contains(biSystemMenu)) {
      f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      // Dialog and tool borders get no minimize or maximize button, whatever the icons say.
      // Without biSystemMenu there are no buttons at all.
      const bool dialog =
          borderStyle_ == bsDialog || borderStyle_ == bsToolWindow || borderStyle_ == bsSizeToolWin;
      if (!dialog && borderIcons_.Contains(biMinimize)) f |= Qt::WindowMinimizeButtonHint;
      if (!dialog && borderIcons_.Contains(biMaximize)) f |= Qt::WindowMaximizeButtonHint;
    }
  }
  Widget()->setWindowFlags(f);
}

// Centres the window over another form or the screen. A 320 by 240 window on a 1920 by 1080 screen
// lands at (800, 420). Positions not named in the switch leave the window where it is.
void TForm::PlaceWindow() {
  QWidget* w = Widget();
  const int width = w->width();
  const int height = w->height();
  TScreen& screen = Application().Screen();
  QRect area(0, 0, screen.Width(), screen.Height());
  TForm* around = nullptr;
  switch (position_) {
    case poMainFormCenter:
      around = Application().MainForm();
      break;
    case poOwnerFormCenter:
      around = dynamic_cast<TForm*>(Owner());
      break;
    case poScreenCenter:
    case poDesktopCenter:
      break;
    default:
      return;
  }
  // The screen stays the area when there is no such form, when it is hidden, or when it is this
  // form, as for a main form asked to centre on itself.
  if (around != nullptr && around != this && around->IsShowing()) {
    area = around->Widget()->frameGeometry();
  }
  const int x = area.x() + (area.width() - width) / 2;
  const int y = area.y() + (area.height() - height) / 2;
  // A window larger than its area can get a negative origin: 640 wide over a form at x 100 and 200
  // wide gives 100 - 220 = -120. Zero keeps the title bar's left end reachable.
  w->move(x < 0 ? 0 : x, y < 0 ? 0 : y);
}

// Runs its steps once, before the window becomes visible, because setWindowFlags hides a visible
// widget. placed_ is set last and tells SetClientSize that a fixed size is now pinned.
void TForm::PrepareFirstShow() {
  if (placed_) return;
  ApplyWindowFlags();
  const bool fixed = borderStyle_ != bsSizeable && borderStyle_ != bsSizeToolWin;
  if (fixed) Widget()->setFixedSize(Widget()->size());
  PlaceWindow();
  placed_ = true;
}

void TForm::Raise() {
  // The offscreen platform has no stacking to change.
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) Widget()->raise();
}

void TForm::Show() {
  // A form already showing is only raised and activated. OnShow does not fire again, and
  // activeBefore_ is kept, as it could otherwise become this form itself.
  if (showing_) {
    Raise();
    Application().Activate(this);
    return;
  }
  activeBefore_ = Application().ActiveForm();
  PrepareFirstShow();
  // OnShow runs before the window is visible, with showing_ still false, so the handler can still
  // change the contents unseen.
  Fire(OnShow);
  showing_ = true;
  Widget()->setWindowModality(Qt::NonModal);
  Widget()->show();
  Raise();
  Application().Activate(this);
}

// Blocks until a modal result is set and the close handlers accept it, then hides the form and
// returns that result. Throws if the form is already visible or modal.
TModalResult TForm::ShowModal() {
  if (showing_ || modal_) throw EInvalidOperation("Cannot make a visible window modal");
  modal_ = true;
  modalResult_ = mrNone;
  activeBefore_ = Application().ActiveForm();
  PrepareFirstShow();
  Fire(OnShow);
  showing_ = true;
  Widget()->setWindowModality(Qt::ApplicationModal);
  Widget()->show();
  Raise();
  Application().Activate(this);

  TModalRunner& runner = Application().ModalRunner();
  for (;;) {
    bool gaveUp = false;
    // An OnShow or OnActivate handler may have set a result or hidden the form already; then there
    // is nothing to wait for.
    if (modalResult_ == mrNone && showing_) {
      runner.Wait(*this);
      // A wait that returns with no result and no close is taken as a cancel. gaveUp then ends the
      // loop even if the handlers refuse, since waiting again could spin forever.
      if (modalResult_ == mrNone) {
        gaveUp = true;
        modalResult_ = mrCancel;
      }
    }
    if (!showing_) break;  // hidden from a handler
    TCloseAction action = caHide;
    if (CloseQuery(action) || gaveUp || Application().Terminated()) break;
    // The handlers refused: the result is dropped and the form waits again. With mrOk set and
    // canClose made false, the user stays in the dialog.
    modalResult_ = mrNone;
  }
  // Copied before HideWindow, because an OnHide handler may change modalResult_.
  const TModalResult result = modalResult_;
  HideWindow();
  modal_ = false;
  Widget()->setWindowModality(Qt::NonModal);
  return result;
}

void TForm::SetModalResult(TModalResult result) {
  modalResult_ = result;
  // Setting mrNone only stores it; the wait goes on.
  if (loop_ != nullptr && result != mrNone) loop_->quit();
}

// Asks OnCloseQuery, then OnClose. A handler for which Guard returns false counts as a refusal,
// and so does caNone; action is the handler's choice, caHide by default.
bool TForm::CloseQuery(TCloseAction& action) {
  bool canClose = true;
  if (OnCloseQuery && !Application().Guard([&] { OnCloseQuery(this, canClose); })) return false;
  if (!canClose) return false;
  action = caHide;
  if (OnClose && !Application().Guard([&] { OnClose(this, action); })) return false;
  return action != caNone;
}

void TForm::Close() {
  // A modal form only gets a result here; ShowModal asks the close handlers afterwards, so asking
  // here would ask twice. A result already set is kept.
  if (modal_) {
    if (modalResult_ == mrNone) SetModalResult(mrCancel);
    return;
  }
  if (!showing_) return;
  TCloseAction action = caHide;
  if (!CloseQuery(action)) return;
  HideWindow();
  if (Application().MainForm() == this) Application().Terminate();
}

void TForm::Hide() {
  if (modal_) {
    // Hiding a modal window ends its wait without a result.
    if (modalResult_ == mrNone) SetModalResult(mrCancel);
    return;
  }
  if (showing_) HideWindow();
}

void TForm::CloseRequested() {
  Close();
}

void TForm::HideWindow() {
  if (!showing_) return;
  Fire(OnHide);
  showing_ = false;
  Widget()->hide();
  if (loop_ != nullptr) loop_->quit();
  TApplication& app = Application();
  if (app.ActiveForm() == this) {
    TForm* next = activeBefore_;
    // If the earlier form is gone or hidden, the main form takes over. The next line checks again,
    // as that one may be hidden or be this very form.
    if (!app.IsLive(next) || !next->IsShowing()) next = app.MainForm();
    if (app.IsLive(next) && next != this && next->IsShowing()) app.Activate(next);
  }
}

void TForm::DoActivate() {
  activatedOnce_ = true;
  Fire(OnActivate);
}

void TForm::SetActiveControl(TControl* control) {
  if (control != nullptr && control->Widget() != nullptr) {
    control->Widget()->setFocus(Qt::OtherFocusReason);
  }
  // Called directly as well, so the form's tracking does not depend on Qt granting the focus. A
  // repeated report of the same control returns at once.
  ControlEntered(control);
}

void TForm::ControlEntered(TControl* control) {
  if (control == activeControl_) return;
  TControl* previous = activeControl_;
  // Updated before the handlers run, so that they already see the new control and a focus change
  // made by them nests correctly.
  activeControl_ = control;
  if (previous != nullptr) {
    if (FocusColors && previous->UsesFocusColors()) previous->SetColor(clInactiveBorder);
    Application().Guard([&] { previous->Exiting(); });
    if (previous->OnExit) Application().Guard([&] { previous->OnExit(previous); });
  }
  // The exit handler may have moved the focus. Going from A to B, if A's OnExit selects C, the
  // nested call has left B and entered C, and B must not be entered now.
  if (control != nullptr && control == activeControl_) {
    if (FocusColors && control->UsesFocusColors()) control->SetColor(clWindow);
    Application().Guard([&] { control->Entering(); });
    if (control->OnEnter) Application().Guard([&] { control->OnEnter(control); });
  }
}

void TForm::ControlGone(TControl* control) {
  if (activeControl_ == control) activeControl_ = nullptr;
}

void TForm::SelectNext(TControl* current, bool forward) {
  std::vector<TControl*> order;
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* c = dynamic_cast<TControl*>(Components(i));
    // The current control is listed even if it cannot take the focus, to mark where the search
    // starts.
    if (c != nullptr && (c == current || c->CanFocus())) order.push_back(c);
  }
  if (order.empty()) return;
  const auto n = static_cast<std::ptrdiff_t>(order.size());
  std::ptrdiff_t at = std::find(order.begin(), order.end(), current) - order.begin();
  // When current is not in the list, forward starts at the first control and backward at the last.
  if (at == n) at = forward ? -1 : n;
  for (std::ptrdiff_t step = 1; step <= n; ++step) {
    // The second modulo repairs negative remainders: with three controls, one step back from 0
    // gives -1, then 2.
    const std::ptrdiff_t k = ((at + (forward ? step : -step)) % n + n) % n;
    TControl* c = order[static_cast<std::size_t>(k)];
    if (c != current && c->CanFocus()) {
      SetActiveControl(c);
      return;
    }
  }
}

TControl* TForm::FindControl(const std::string& name) const {
  return dynamic_cast<TControl*>(FindComponent(name));
}

// The form sees the key first if KeyPreview is on, then the target. The key is passed by
// reference: a handler that sets it to 0 swallows it, and false tells DispatchKey to stop.
bool TForm::KeyDown(TControl* target, Word& key, TShiftState shift) {
  TApplication& app = Application();
  if (KeyPreview && target != this && OnKeyDown) {
    if (!app.Guard([&] { OnKeyDown(this, key, shift); }) || key == 0) return false;
  }
  if (target->OnKeyDown) {
    if (!app.Guard([&] { target->OnKeyDown(target, key, shift); }) || key == 0) return false;
  }
  return true;
}

bool TForm::KeyPress(TControl* target, TKeyChar& ch) {
  TApplication& app = Application();
  if (KeyPreview && target != this && OnKeyPress) {
    if (!app.Guard([&] { OnKeyPress(this, ch); }) || ch == 0) return false;
  }
  if (target->OnKeyPress) {
    if (!app.Guard([&] { target->OnKeyPress(target, ch); }) || ch == 0) return false;
  }
  // The control's own filter comes last, so it judges the character as the handlers left it, and
  // may clear it too.
  target->FilterChar(ch);
  return ch != 0;
}

bool TForm::PressAccelerator(TKeyChar ch) {
  if (ch >= 'a' && ch <= 'z') ch = ch - 'a' + 'A';
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* c = dynamic_cast<TControl*>(Components(i));
    // The first match in component order wins; a hidden or disabled control does not block a later
    // one with the same letter. The test for 0 keeps controls without an accelerator from
    // matching.
    if (c != nullptr && c->Accelerator() == ch && c->Accelerator() != 0 && c->Showing() &&
        c->Enabled()) {
      c->AcceleratorPressed();
      return true;
    }
  }
  return false;
}

bool TForm::IsAcceleratorStroke(const TKeyStroke& stroke) {
  // The shift state must be exactly Alt: Ctrl+Alt+S or Shift+Alt+S goes on as an ordinary key.
  return stroke.shift == TShiftState{ssAlt} && stroke.key >= 'A' && stroke.key <= 'Z';
}

// Runs key-down, accelerators and key-press in that order, then hands the widget a copy of the
// event. False leaves the event to its normal course; true means it is finished with.
bool TForm::DispatchKey(TControl* target, QKeyEvent* event) {
  if (delivering_) return false;  // the widget's own turn
  const TKeyStroke stroke = KeyStrokeFromQt(*event);
  if (stroke.key == VK_SHIFT || stroke.key == VK_CONTROL || stroke.key == VK_MENU ||
      (stroke.key == 0 && stroke.ch == 0)) {
    return false;
  }
  // A character without a virtual key (typed through an input method) has
  // no key-down.
  Word key = stroke.key;
  if (key != 0 && !KeyDown(target, key, stroke.shift)) return true;

  TKeyChar ch = stroke.ch;
  if (IsAcceleratorStroke(stroke)) {
    // An Alt letter ends here even when no control answers to it.
    PressAccelerator(key);
    return true;
  }
  if (ch != 0) {
    if (!KeyPress(target, ch)) return true;
    const bool plain = !stroke.shift.Contains(ssCtrl) && ch > ' ';
    // On a control that takes no characters, a letter alone works as its accelerator. The bound
    // above the space leaves out Enter, Esc and Space.
    if (plain && !target->WantsChars() && PressAccelerator(ch)) return true;
  }
  if (target == this) return true;  // the window itself has no default action

  QWidget* w = target->Widget();
  if (w == nullptr) return true;
  QString text = event->text();
  int qtKey = event->key();
  // A handler or filter replaced the character, so the event is rebuilt to match: "." turned into
  // "," is sent with the text "," and that key. Outside printable ASCII only the text carries the
  // character.
  if (ch != stroke.ch) {
    const char32_t c = ch;
    text = QString::fromUcs4(&c, 1);
    qtKey = ch < 0x80 && ch >= ' '
                ? static_cast<int>(QChar(static_cast<char16_t>(ch)).toUpper().unicode())
                : static_cast<int>(Qt::Key_unknown);
  }
  QKeyEvent copy(QEvent::KeyPress, qtKey, event->modifiers(), text, event->isAutoRepeat(),
                 static_cast<quint16>(event->count()));
  // Sending the copy can lead back into DispatchKey; the flag lets it through instead of running
  // the handlers twice.
  delivering_ = true;
  QCoreApplication::sendEvent(w, &copy);
  delivering_ = false;
  return true;
}

void TForm::SendKey(Word key, TShiftState shift) {
  const QtKey k = QtKeyFromStroke(key, shift);
  // Looked up once, so the release goes to the widget that got the press, even if the press moved
  // the focus.
  QWidget* target = activeControl_ != nullptr && activeControl_->Widget() != nullptr
                        ? activeControl_->Widget()
                        : Widget();
  const QString text = QString::fromUcs4(k.text.data(), static_cast<qsizetype>(k.text.size()));
  QKeyEvent press(QEvent::KeyPress, k.key, Qt::KeyboardModifiers(k.modifiers), text);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, k.key, Qt::KeyboardModifiers(k.modifiers), text);
  QCoreApplication::sendEvent(target, &release);
}

void TForm::SendText(const std::string& text) {
  for (const uint c : QString::fromStdString(text).toUcs4()) {
    // Looked up again for each character, since a handler may move the focus while the text is
    // being typed.
    QWidget* target = activeControl_ != nullptr && activeControl_->Widget() != nullptr
                          ? activeControl_->Widget()
                          : Widget();
    const char32_t ch = c;
    const QString s = QString::fromUcs4(&ch, 1);
    // Qt names letter keys by their capitals: "a" is sent as key 0x41 with the text "a". Anything
    // outside printable ASCII has only its text.
    const int key = c < 0x80 && c >= ' ' ? static_cast<int>(s.toUpper().front().unicode())
                                         : static_cast<int>(Qt::Key_unknown);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, s);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, s);
    QCoreApplication::sendEvent(target, &release);
  }
}

}  // namespace vortaq::ui
