// TForm: one window of the program, the owner of its named controls.
//
// Showing: Show (non-modal) or ShowModal (through the application's modal
// runner, returning the ModalResult). The first show places the window as
// its Position says and fixes the client size of a fixed border. Close on a
// modal window sets ModalResult to mrCancel; a ModalResult set by a handler
// ends the modal wait; then OnCloseQuery and OnClose decide (caNone keeps
// the window open). Close on a non-modal window asks the same and hides it.
// Activation follows application.h's rule.
//
// Keys: a key event of a control's widget (or of the window when no control
// has the focus) goes through one pipeline:
//   1. key-down: the form's OnKeyDown when KeyPreview, then the control's
//      (the window's own when it is the target); key 0 stops the key;
//   2. key-press, for keys that type a character: the form's OnKeyPress when
//      KeyPreview, then the control's, then the control's own FilterChar
//      (edits swallow the double quote); character 0 stops it, another
//      character replaces the typed one;
//   3. a plain letter that the focused control does not take (not an edit)
//      presses the visible, enabled button whose caption marks it with "&";
//   4. what is left goes to the widget; it never travels on to the parent
//      controls, as a key does not in the framework.
// Focus: the form keeps its ActiveControl itself (no test depends on the
// window manager); entering a control runs the previous one's OnExit and
// its OnEnter, and with FocusColors paints edits and grids (window colour
// focused, inactive border colour once left).
#pragma once

#include <QKeyEvent>
#include <functional>
#include <stdexcept>
#include <string>

#include "db/classes/exceptions.h"
#include "db/classes/sets.h"
#include "ui/forms/control.h"

class QEventLoop;

namespace vortaq::ui {

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = db::TSet<TBorderIcon>;
enum TPosition {
  poDesigned,
  poDefault,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;

// Misuse of a window (the framework's EInvalidOperation).
class EInvalidOperation : public db::Exception {
 public:
  using Exception::Exception;
};

class FormWindow;

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* owner = nullptr);
  ~TForm() override;
  std::string ClassName() const override { return "TForm"; }

  std::string Caption() const;
  void SetCaption(const std::string& caption);

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle style);
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons icons);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }

  int ClientWidth() const { return Width(); }
  int ClientHeight() const { return Height(); }
  void SetClientWidth(int width);
  void SetClientHeight(int height);
  void SetClientSize(int width, int height);

  bool KeyPreview = false;
  bool FocusColors = true;
  bool ShowHint = false;

  void Show();
  void Hide();
  void Close();
  TModalResult ShowModal();
  bool Modal() const { return modal_; }
  bool IsShowing() const { return showing_; }
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult result);

  // The focused control, or nullptr when the window itself takes the keys.
  TControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TControl* control);

  // Moves the focus to the next (or previous) control that can take it,
  // in the order the controls were made, wrapping around; Enter moving to
  // the next field uses it.
  void SelectNext(TControl* current, bool forward = true);

  // The control of that name, of that class; raises when there is none.
  TControl* FindControl(const std::string& name) const;
  template <class T>
  T& Control(const std::string& name) const {
    auto* c = dynamic_cast<T*>(FindControl(name));
    if (c == nullptr) throw EInvalidOperation("Control '" + name + "' not found in " + Name());
    return *c;
  }

  // Sends a key stroke as the keyboard would (key press and release) to the
  // focused control, or to the window.
  void SendKey(Word key, TShiftState shift = {});
  // The same with a character typed (Ctrl-free text keys).
  void SendText(const std::string& text);

  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

  // For the runners and the application.
  bool ActivatedOnce() const { return activatedOnce_; }
  void DoActivate();
  // Ends a modal wait loop (the default runner's).
  void SetModalLoop(QEventLoop* loop) { loop_ = loop; }

  // For the controls: the key pipeline and focus tracking.
  // Returns true when the event was taken (not to be processed further).
  bool DispatchKey(TControl* target, QKeyEvent* event);
  // True for the strokes the window turns into its controls' accelerators
  // (Alt with a letter); DispatchKey presses them at once.
  static bool IsAcceleratorStroke(const TKeyStroke& stroke);
  void ControlEntered(TControl* control);
  void CloseRequested();  // the window's close button
  void ControlGone(TControl* control);

 private:
  friend class FormWindow;
  void PrepareFirstShow();
  void Raise();
  void ApplyWindowFlags();
  void PlaceWindow();
  bool CloseQuery(TCloseAction& action);
  void HideWindow();
  bool PressAccelerator(TKeyChar ch);
  bool KeyDown(TControl* target, Word& key, TShiftState shift);
  bool KeyPress(TControl* target, TKeyChar& ch);

  TFormBorderStyle borderStyle_ = bsSizeable;
  TBorderIcons borderIcons_{biSystemMenu, biMinimize, biMaximize};
  TPosition position_ = poDesigned;
  bool placed_ = false;
  bool modal_ = false;
  bool showing_ = false;
  bool activatedOnce_ = false;
  TModalResult modalResult_ = mrNone;
  TControl* activeControl_ = nullptr;
  TForm* activeBefore_ = nullptr;
  QEventLoop* loop_ = nullptr;
  bool delivering_ = false;
};

}  // namespace vortaq::ui
