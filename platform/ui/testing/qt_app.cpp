#include "ui/testing/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdlib>
#include <memory>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n"
         "leak:libQt6Gui\n"
         "leak:libQt6Core\n"
         "leak:libglib-2.0\n"
         "leak:libdbus-1\n"
         "leak:libX11\n"
         "leak:libxcb\n";
}

namespace vortaq::testing {

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};
std::unique_ptr<QApplication> app;

// A modal message box nobody in the test answers would wait for a click
// until ctest's time-out: it fails the running test with its text and is
// closed as soon as its own event loop runs.
class UnansweredBoxes final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::Show) return false;
    auto* box = qobject_cast<QMessageBox*>(Watched);
    if (box == nullptr || !box->isModal() || box->property(kShownOnPurpose).toBool()) return false;
    ADD_FAILURE() << "a message box came up with nobody to answer it: \""
                  << box->text().toStdString() << "\"";
    const QPointer<QMessageBox> closing(box);
    QTimer::singleShot(0, box, [closing] {
      if (closing) closing->done(QMessageBox::Cancel);
    });
    return false;
  }
};

}  // namespace

void EnsureQtApp() {
  if (QApplication::instance() != nullptr) return;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  app = std::make_unique<QApplication>(argc, argv);
  app->installEventFilter(new UnansweredBoxes(app.get()));
}

void FreeQtApp() { app.reset(); }

}  // namespace vortaq::testing
