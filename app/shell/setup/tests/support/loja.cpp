/*
 * Keeps one Qt application alive around the whole test run and starts a data module for each test
 * once the base fixture is set up.
 */
#include "support/loja.h"

#include "ui/testing/qt_app.h"

namespace vortaq::shell::testing {

namespace {

class Ambiente : public ::testing::Environment {
 public:
  void SetUp() override { vortaq::testing::EnsureQtApp(); }
  void TearDown() override { vortaq::testing::FreeQtApp(); }
};

[[maybe_unused]] ::testing::Environment* const ambiente_global =
    ::testing::AddGlobalTestEnvironment(new Ambiente);

}  // namespace

void LojaTeste::SetUp() {
  EstacaoTeste::SetUp();
  // A fatal assertion in the base SetUp only returns from that function, so it is checked here
  // before the module is started.
  if (HasFatalFailure()) return;
  // Errors given to the module's handler are thrown again, so they surface in the test.
  modulo = std::make_unique<Tdm>(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
}

void LojaTeste::SaveImage(ui::TForm& f, const std::string& arquivo) {
  EstacaoTeste::SaveImage(f, SHELL_SETUP_ARTEFACTS, arquivo);
}

}  // namespace vortaq::shell::testing
