// One QApplication per test program, made before the first test and freed
// after the last; the recorder of boxes and beeps.
#include "support/ui_test_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "ui/forms/application.h"
#include "ui/testing/qt_app.h"

namespace vortaq::ui::test {

namespace {

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { EnsureApp(); }
  void TearDown() override { vortaq::testing::FreeQtApp(); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

void EnsureApp() { vortaq::testing::EnsureQtApp(); }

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
