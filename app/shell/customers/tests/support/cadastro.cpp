#include "support/cadastro.h"

#include "shell/images/leitor_camera.h"
#include "ui/testing/qt_app.h"

namespace vortaq::shell::testing {

namespace {

class Ambiente : public ::testing::Environment {
 public:
  void SetUp() override { vortaq::testing::EnsureQtApp(); }
  void TearDown() override {
    aguarda_leituras(std::chrono::seconds(20));
    vortaq::testing::FreeQtApp();
  }
};

[[maybe_unused]] ::testing::Environment* const ambiente_global =
    ::testing::AddGlobalTestEnvironment(new Ambiente);

}  // namespace

void CadastroTeste::TearDown() {
  Para();
  EstacaoTeste::TearDown();
}

void CadastroTeste::Inicia() {
  modulo = std::make_unique<Tdm>(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
  integracao = std::make_unique<Tdmacbr>(nullptr, *modulo);
}

void CadastroTeste::Para() {
  integracao.reset();
  modulo.reset();
}

PortasCadastro CadastroTeste::Portas() {
  PortasCadastro p;
  p.arquivos = arquivos.get();
  p.integracao = integracao.get();
  p.verifica_acesso = [this](int n) {
    acessos.push_back(n);
    return autoriza;
  };
  p.relogio = &relogio;
  p.consulta = consulta;
  return p;
}

void CadastroTeste::Mostra(bool novo, const std::function<void(Tfrmcadcli&)>& script,
                           const std::vector<bool>& respostas) {
  Tfrmcadcli janela(nullptr, *modulo, Portas());
  janela.novo = novo;
  janelas->Expect([&](ui::TForm& f) { script(dynamic_cast<Tfrmcadcli&>(f)); });
  for (bool sim : respostas) Alerta(sim);
  janela.ShowModal();
}

}  // namespace vortaq::shell::testing
