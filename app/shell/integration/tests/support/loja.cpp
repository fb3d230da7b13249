#include "support/loja.h"

#include "ui/testing/qt_app.h"

namespace vortaq::shell::testing {

namespace {

class Ambiente : public ::testing::Environment {
 public:
  void SetUp() override { vortaq::testing::EnsureQtApp(); }
  void TearDown() override { vortaq::testing::FreeQtApp(); }
};

[[maybe_unused]] ::testing::Environment* const ambiente =
    ::testing::AddGlobalTestEnvironment(new Ambiente);

}  // namespace

void LojaTeste::TearDown() {
  Para();
  EstacaoTeste::TearDown();
}

Tdmacbr& LojaTeste::Inicia() {
  modulo = std::make_unique<Tdm>(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
  integracao = std::make_unique<Tdmacbr>(nullptr, *modulo);
  // The tests' servers answer at once; a lost one should not hold them.
  integracao->smtp_base.connectTimeoutMs = 3000;
  integracao->smtp_base.readTimeoutMs = 5000;
  return *integracao;
}

void LojaTeste::Para() {
  integracao.reset();
  modulo.reset();
}

}  // namespace vortaq::shell::testing
