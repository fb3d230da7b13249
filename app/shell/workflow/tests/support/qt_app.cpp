#include "support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

// Qt keeps process-wide caches (fonts, the platform plugin's allocations)
// to the end of the process on purpose; only these libraries' own
// allocations are left out of the leak report.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n"
         "leak:libQt6Gui\n"
         "leak:libQt6Core\n"
         "leak:libglib-2.0\n"
         "leak:libdbus-1\n";
}

namespace vortaq::shell::testing {
namespace {

int argc = 1;
char arg0[] = "shell_workflow_test";
char* argv[] = {arg0, nullptr};
std::unique_ptr<QApplication> app;

class AppEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { app.reset(); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

void GaranteAplicacao() {
  if (QApplication::instance() != nullptr) return;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  app = std::make_unique<QApplication>(argc, argv);
}

}  // namespace vortaq::shell::testing
