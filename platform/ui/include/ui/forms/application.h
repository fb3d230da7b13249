// TApplication: the program's one application object as the windows see it:
// title, main form, screen size, the default error box, beeps, the modal
// runner, and the bookkeeping of which window is active.
//
// Guard runs every handler of every window: a std::exception that leaves
// the handler is shown in the error box (EAbort silently), in the clerk's
// Portuguese (ClerkText, portuguese.h), and the window stays usable. The error box, the plain message box and the beep go
// through replaceable hooks so that tests can record them. The dataset
// framework's own exception display is pointed at the same error box.
//
// Activation (OnActivate) follows the program's own showing and closing of
// windows, never the platform's activation events, which also fire after a
// modal child closes and on switching applications:
//   1. a window's first activation runs its OnActivate;
//   2. a window that becomes active again runs it only when the window
//      active before it was one of the program's non-modal windows;
//   3. a window shown makes itself active; a window that closes gives the
//      activation back to the window that was active when it was shown.
// Needs a QApplication to exist before windows are made.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vortaq::ui {

class TForm;

// Screen size; tests set it to try narrow and wide screens.
class TScreen {
 public:
  int Width() const;
  int Height() const;
  // 0: the real screen's size again.
  void SetSize(int width, int height);

 private:
  int width_ = 0;
  int height_ = 0;
};

// How ShowModal waits for a modal window to finish. The default runs a
// nested event loop until the window has a ModalResult; tests install a
// scripted runner (see ScriptedModalRunner).
class TModalRunner {
 public:
  virtual ~TModalRunner() = default;
  // Returns when form.ModalResult() is not mrNone, or earlier to give up
  // (ShowModal then closes the window with mrCancel).
  virtual void Wait(TForm& form) = 0;
};

class TApplication {
 public:
  std::string Title;

  TForm* MainForm() const { return mainForm_; }
  void SetMainForm(TForm* form) { mainForm_ = form; }
  TScreen& Screen() { return screen_; }

  // Runs handler under the error guard. Returns false when it raised.
  bool Guard(const std::function<void()>& handler);
  // Shows the exception as the default error box does (EAbort: nothing).
  void HandleException(std::exception_ptr error);

  // The hooks; empty means the real boxes and QApplication::beep.
  std::function<void(const std::string& message)> ErrorBox;
  std::function<void(const std::string& message)> MessageBox;
  std::function<void()> BeepHook;
  void ShowError(const std::string& message);
  void ShowMessage(const std::string& message);
  void Beep();

  TModalRunner& ModalRunner();
  // nullptr: the default runner. The caller keeps the runner alive.
  void SetModalRunner(TModalRunner* runner) { runner_ = runner; }

  // Lets the event loop handle what is pending (the framework's
  // ProcessMessages).
  void ProcessMessages();
  // Ends the message loop when it next runs; the current handler goes on.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // The message loop, until Terminate or the main form closes.
  void Run();

  // The active window as the activation rule sees it.
  TForm* ActiveForm() const { return active_; }
  bool IsLive(const TForm* form) const;

  // For TForm.
  void FormCreated(TForm* form);
  void FormDestroyed(TForm* form);
  void Activate(TForm* form);

 private:
  TForm* mainForm_ = nullptr;
  TScreen screen_;
  TModalRunner* runner_ = nullptr;
  std::unique_ptr<TModalRunner> defaultRunner_;
  bool terminated_ = false;
  std::vector<TForm*> forms_;
  TForm* active_ = nullptr;
  bool haveActive_ = false;
  bool activeWasModal_ = false;
};

TApplication& Application();

// The framework's plain routines.
void ShowMessage(const std::string& message);
void MessageBeep();

}  // namespace vortaq::ui
