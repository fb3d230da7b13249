#include "support/loja.h"

#include <QApplication>
#include <cstdlib>

#include "components/engine/engine_unit.h"
#include "components/tables/vortaq_table.h"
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
  void TearDown() override { vortaq::testing::FreeQtApp(); }
};

[[maybe_unused]] ::testing::Environment* const ambiente =
    ::testing::AddGlobalTestEnvironment(new Ambiente);

}  // namespace

void GaranteAplicacao() { vortaq::testing::EnsureQtApp(); }

Gravador::Gravador() {
  ui::TApplication& a = ui::Application();
  a.ErrorBox = [this](const std::string& m) { erros.push_back(m); };
  a.MessageBox = [this](const std::string& m) { mensagens.push_back(m); };
  a.BeepHook = [this] { ++bipes; };
  ui::FileDialogRunner() = [this](const ui::TFileDialogRequest& r) {
    dialogos.push_back(r);
    pastas.push_back(std::filesystem::current_path());
    // A dialog may change the working directory, as the real one can.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    if (respostas.empty()) return std::string();
    std::string escolha = respostas.front();
    respostas.erase(respostas.begin());
    return escolha;
  };
}

Gravador::~Gravador() {
  ui::TApplication& a = ui::Application();
  a.ErrorBox = nullptr;
  a.MessageBox = nullptr;
  a.BeepHook = nullptr;
  ui::FileDialogRunner() = nullptr;
}

void LojaTeste::SetUp() {
  GaranteAplicacao();
  components::InitializeComponentsUnit();
  ASSERT_TRUE(pasta_.ok());
  shop::CreateShopDatabase(Dados());
  shop::CreateLocalTables(Work(), Dados());
  antes_ = std::filesystem::current_path();
  std::filesystem::current_path(Work());
  gravador = std::make_unique<Gravador>();
  janelas = std::make_unique<ui::ScriptedModalRunner>();
}

void LojaTeste::TearDown() {
  Para();
  EXPECT_TRUE(janelas->Failures.empty()) << janelas->Failures.front();
  EXPECT_EQ(janelas->Pending(), 0);
  janelas.reset();
  gravador.reset();
  std::filesystem::current_path(antes_);
  components::FinalizeComponentsUnit();
}

void LojaTeste::Loja(const std::string& sql) {
  shop::ShopDatabase loja(Dados());
  loja.Run(sql);
}

std::string LojaTeste::Consulta(const std::string& select) {
  shop::ShopDatabase loja(Dados());
  return loja.Dump(select);
}

void LojaTeste::Path(const std::function<void(db::TDataSet& path)>& muda) {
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

void LojaTeste::Alerta(bool sim) {
  janelas->Expect([this, sim](ui::TForm& f) {
    auto& alerta = dynamic_cast<ui::Tfrmalerta&>(f);
    alertas.push_back(alerta.alerta1->Caption());
    (sim ? alerta.btok : alerta.btcancela)->Click();
  });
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
