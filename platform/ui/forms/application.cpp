// The application object: guard, boxes, beep, modal runner and the
// activation rule (see application.h).
#include "ui/forms/application.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <algorithm>

#include "base/abort.h"
#include "db/datasets/application.h"
#include "ui/forms/form.h"
#include "ui/forms/portuguese.h"

namespace vortaq::ui {

namespace {

// Waits in a nested event loop until the window has a result, or the
// program is ending, or the window went away.
class EventLoopRunner : public TModalRunner {
 public:
  void Wait(TForm& form) override {
    QEventLoop loop;
    form.SetModalLoop(&loop);
    // Checked again after every return from exec, since the loop can be left while the window
    // still has no result.
    while (form.ModalResult() == mrNone && form.IsShowing() && !Application().Terminated()) {
      loop.exec();
    }
    // The loop is a local object, so the form must not keep its address after this call.
    form.SetModalLoop(nullptr);
  }
};

}  // namespace

int TScreen::Width() const {
  // A size given through SetSize replaces the real one; zero or less goes back to asking Qt.
  if (width_ > 0) return width_;
  const QScreen* s = QGuiApplication::primaryScreen();
  return s != nullptr ? s->geometry().width() : 0;
}

int TScreen::Height() const {
  if (height_ > 0) return height_;
  const QScreen* s = QGuiApplication::primaryScreen();
  return s != nullptr ? s->geometry().height() : 0;
}

void TScreen::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
}

bool TApplication::Guard(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (...) {
    // The exception ends here, and the caller learns of it through the false result alone. That
    // holds for EAbort too, which shows no message.
    HandleException(std::current_exception());
    return false;
  }
}

void TApplication::HandleException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const EAbort&) {
    // Silent by definition.
  } catch (const std::exception& e) {
    ShowError(ClerkText(e));
  } catch (...) {
    ShowError("Erro desconhecido");
  }
}

void TApplication::ShowError(const std::string& message) {
  // An installed hook takes the place of the box, so nothing waits for a user.
  if (ErrorBox) {
    ErrorBox(message);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(Title),
                  QString::fromStdString(message), QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

void TApplication::ShowMessage(const std::string& message) {
  if (MessageBox) {
    MessageBox(message);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(Title),
                  QString::fromStdString(message), QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

void TApplication::Beep() {
  if (BeepHook) {
    BeepHook();
  } else {
    QApplication::beep();
  }
}

TModalRunner& TApplication::ModalRunner() {
  if (runner_ != nullptr) return *runner_;
  // Built at the first need and then kept for later windows.
  if (!defaultRunner_) defaultRunner_ = std::make_unique<EventLoopRunner>();
  return *defaultRunner_;
}

void TApplication::ProcessMessages() {
  // User input is included, so key and click handlers can run before this returns.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::Terminate() {
  // Set before the quit is queued: the quit ends the running event loops, and Wait would enter its
  // loop again if the flag did not tell it to stop. Run checks the same flag, so a program ended
  // before it starts never enters the main loop.
  terminated_ = true;
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
  }
}

void TApplication::Run() {
  if (!terminated_ && QCoreApplication::instance() != nullptr) QCoreApplication::exec();
}

bool TApplication::IsLive(const TForm* form) const {
  // The pointer is compared with the list and never followed, so this may be asked about a form
  // that has been destroyed.
  return form != nullptr && std::find(forms_.begin(), forms_.end(), form) != forms_.end();
}

void TApplication::FormCreated(TForm* form) {
  forms_.push_back(form);
}

void TApplication::FormDestroyed(TForm* form) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
  if (active_ == form) active_ = nullptr;  // activeWasModal_ stays: it still rules
  if (mainForm_ == form) mainForm_ = nullptr;
}

void TApplication::Activate(TForm* form) {
  if (form == nullptr || form == active_) return;
  // Worked out before the fields below are overwritten. When a modal window closes and the main
  // form comes back, activeWasModal_ is still true, so a form activated before does not fire
  // OnActivate again; coming from a non-modal window, it does.
  const bool cameFromNonModal = haveActive_ && !activeWasModal_;
  const bool fire = !form->ActivatedOnce() || cameFromNonModal;
  // The state is complete before DoActivate runs, because that handler may open another window and
  // come back into this method.
  active_ = form;
  haveActive_ = true;
  activeWasModal_ = form->Modal();
  if (QWidget* w = form->Widget(); w != nullptr && w->isVisible()) w->activateWindow();
  if (fire) form->DoActivate();
}

TApplication& Application() {
  static TApplication app;
  // The dataset framework shows the exceptions it catches through this
  // layer's error box.
  static const bool hooked = [] {
    db::Application().OnException = [](TObject*, std::exception_ptr error) {
      Application().HandleException(error);
    };
    return true;
  }();
  (void)hooked;
  return app;
}

void ShowMessage(const std::string& message) {
  Application().ShowMessage(message);
}

void MessageBeep() {
  Application().Beep();
}

}  // namespace vortaq::ui
