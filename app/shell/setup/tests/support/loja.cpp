#include "support/loja.h"

#include <QApplication>
#include <QImage>
#include <cstdlib>

#include "components/engine/engine_unit.h"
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
  void SetUp() override { vortaq::testing::EnsureQtApp(); }
  void TearDown() override { vortaq::testing::FreeQtApp(); }
};

[[maybe_unused]] ::testing::Environment* const ambiente_global =
    ::testing::AddGlobalTestEnvironment(new Ambiente);

}  // namespace

void LojaTeste::SetUp() {
  components::InitializeComponentsUnit();
  ASSERT_TRUE(pasta_.ok());
  shop::CreateShopDatabase(Dados());
  shop::CreateLocalTables(pasta_.System(), Dados());
  {
    shop::ShopDatabase loja(Dados());
    shop::FillDemoShop(loja, {});
  }
  antes_ = std::filesystem::current_path();
  std::filesystem::current_path(pasta_.System());
  std::filesystem::create_directories(Dados() + "/os");
  ambiente.dbdados = Dados();
  ambiente.trabalho = pasta_.System();
  arquivos = std::make_unique<ServicoArquivos>(ambiente);
  ui::TApplication& a = ui::Application();
  a.ErrorBox = [this](const std::string& m) { erros.push_back(m); };
  a.BeepHook = [this] { ++bipes; };
  janelas = std::make_unique<ui::ScriptedModalRunner>();
  modulo = std::make_unique<Tdm>(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
}

void LojaTeste::TearDown() {
  modulo.reset();
  EXPECT_TRUE(janelas->Failures.empty()) << janelas->Failures.front();
  EXPECT_EQ(janelas->Pending(), 0);
  janelas.reset();
  ui::TApplication& a = ui::Application();
  a.ErrorBox = nullptr;
  a.BeepHook = nullptr;
  arquivos.reset();
  std::filesystem::current_path(antes_);
  components::FinalizeComponentsUnit();
}

std::string LojaTeste::Consulta(const std::string& select) {
  shop::ShopDatabase loja(Dados());
  return loja.Dump(select);
}

void LojaTeste::Alerta(bool sim) {
  janelas->Expect([this, sim](ui::TForm& f) {
    auto& alerta = dynamic_cast<ui::Tfrmalerta&>(f);
    alertas.push_back(alerta.alerta1->Caption());
    (sim ? alerta.btok : alerta.btcancela)->Click();
  });
}

void LojaTeste::SaveImage(ui::TForm& f, const std::string& arquivo) {
  const std::filesystem::path pasta = SHELL_SETUP_ARTEFACTS;
  std::filesystem::create_directories(pasta);
  const QImage imagem = f.Widget()->grab().toImage();
  EXPECT_TRUE(imagem.save(QString::fromStdString((pasta / arquivo).string()), "PNG"));
}

}  // namespace vortaq::shell::testing
