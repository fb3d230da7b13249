#include "support/cadastro.h"

#include <QApplication>
#include <cstdlib>

#include "components/engine/engine_unit.h"
#include "components/tables/vortaq_table.h"
#include "shell/images/leitor_camera.h"
#include "shop/demo/demo_shop.h"
#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "ui/dialogs/alerts.h"
#include "ui/forms/application.h"
#include "ui/testing/qt_app.h"

namespace vortaq::shell::testing {

namespace {

class Ambiente : public ::testing::Environment {
 public:
  void SetUp() override { GaranteAplicacao(); }
  void TearDown() override {
    aguarda_leituras(std::chrono::seconds(20));
    vortaq::testing::FreeQtApp();
  }
};

[[maybe_unused]] ::testing::Environment* const ambiente_global =
    ::testing::AddGlobalTestEnvironment(new Ambiente);

}  // namespace

void GaranteAplicacao() { vortaq::testing::EnsureQtApp(); }

Gravador::Gravador() {
  ui::TApplication& a = ui::Application();
  a.ErrorBox = [this](const std::string& m) { erros.push_back(m); };
  a.BeepHook = [this] { ++bipes; };
  ui::FileDialogRunner() = [this](const ui::TFileDialogRequest& r) {
    dialogos.push_back(r);
    if (respostas.empty()) return std::string();
    std::string escolha = respostas.front();
    respostas.erase(respostas.begin());
    return escolha;
  };
}

Gravador::~Gravador() {
  ui::TApplication& a = ui::Application();
  a.ErrorBox = nullptr;
  a.BeepHook = nullptr;
  ui::FileDialogRunner() = nullptr;
}

void CadastroTeste::SetUp() {
  GaranteAplicacao();
  components::InitializeComponentsUnit();
  ASSERT_TRUE(pasta_.ok());
  shop::CreateShopDatabase(Dados());
  shop::CreateLocalTables(Work(), Dados());
  {
    shop::ShopDatabase loja(Dados());
    shop::FillDemoShop(loja, {});
  }
  antes_ = std::filesystem::current_path();
  std::filesystem::current_path(Work());
  std::filesystem::create_directories(Dados() + "/documentos");
  std::filesystem::create_directories(Dados() + "/imagens");
  ambiente.dbdados = Dados();
  ambiente.trabalho = Work();
  arquivos = std::make_unique<ServicoArquivos>(ambiente);
  gravador = std::make_unique<Gravador>();
  janelas = std::make_unique<ui::ScriptedModalRunner>();
}

void CadastroTeste::TearDown() {
  Para();
  EXPECT_TRUE(janelas->Failures.empty()) << janelas->Failures.front();
  EXPECT_EQ(janelas->Pending(), 0);
  janelas.reset();
  gravador.reset();
  arquivos.reset();
  std::filesystem::current_path(antes_);
  components::FinalizeComponentsUnit();
}

void CadastroTeste::Loja(const std::string& sql) {
  shop::ShopDatabase loja(Dados());
  loja.Run(sql);
}

std::string CadastroTeste::Consulta(const std::string& select) {
  shop::ShopDatabase loja(Dados());
  return loja.Dump(select);
}

void CadastroTeste::Path(const std::function<void(db::TDataSet& path)>& muda) {
  shop::ShopDatabase local(Work());
  components::TVORTAQTable path(nullptr);
  path.SetDatabaseName(local.DatabaseName());
  path.SetTableName("path");
  path.Open();
  path.Edit();
  muda(path);
  path.Post();
  path.Close();
}

void CadastroTeste::Alerta(bool sim) {
  janelas->Expect([this, sim](ui::TForm& f) {
    auto& alerta = dynamic_cast<ui::Tfrmalerta&>(f);
    alertas.push_back(alerta.alerta1->Caption());
    (sim ? alerta.btok : alerta.btcancela)->Click();
  });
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
