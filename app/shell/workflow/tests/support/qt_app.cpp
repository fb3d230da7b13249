/*
 * Makes the Qt application when a test asks for it and frees it through a global test environment,
 * whose TearDown runs after the last test.
 */
#include "support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "ui/testing/qt_app.h"

namespace vortaq::shell::testing {
namespace {

class AppEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { vortaq::testing::FreeQtApp(); }
};

// Registered during static initialization, before main; GoogleTest owns the object and deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

void GaranteAplicacao() { vortaq::testing::EnsureQtApp(); }

}  // namespace vortaq::shell::testing
