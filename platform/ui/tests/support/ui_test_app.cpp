// One QApplication per test program, made before the first test and freed
// after the last; the recorder of boxes and beeps.
#include "support/ui_test_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "ui/forms/application.h"

// Qt keeps a few process-wide caches (fonts, the platform plugin's
// allocations, and on a real X server the D-Bus connection its theme
// support opens) to the end of the process on purpose; they are not leaks
// of ours. Only these libraries' own allocations are left out of the leak
// report.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n"
         "leak:libQt6Gui\n"
         "leak:libQt6Core\n"
         "leak:libglib-2.0\n"
         "leak:libdbus-1\n";
}

namespace vortaq::ui::test {

namespace {

int argc = 1;
char arg0[] = "ui_test";
char* argv[] = {arg0, nullptr};
std::unique_ptr<QApplication> app;

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { EnsureApp(); }
  void TearDown() override { app.reset(); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

void EnsureApp() {
  if (QApplication::instance() != nullptr) return;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  app = std::make_unique<QApplication>(argc, argv);
}

UiRecorder::UiRecorder() {
  TApplication& a = Application();
  a.ErrorBox = [this](const std::string& m) { errors.push_back(m); };
  a.MessageBox = [this](const std::string& m) { messages.push_back(m); };
  a.BeepHook = [this] { ++beeps; };
}

UiRecorder::~UiRecorder() {
  TApplication& a = Application();
  a.ErrorBox = nullptr;
  a.MessageBox = nullptr;
  a.BeepHook = nullptr;
}

}  // namespace vortaq::ui::test
