#include "ui/testing/qt_app.h"

#include <QApplication>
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

}  // namespace

void EnsureQtApp() {
  if (QApplication::instance() != nullptr) return;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  app = std::make_unique<QApplication>(argc, argv);
}

void FreeQtApp() { app.reset(); }

}  // namespace vortaq::testing
