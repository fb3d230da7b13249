#include "shell/testing/estacao_teste.h"

#include <QImage>
#include <QWidget>

#include "components/engine/engine_unit.h"
#include "components/tables/vortaq_table.h"
#include "shop/demo/demo_shop.h"
#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "shop/testing/made_once.h"
#include "ui/dialogs/alerts.h"
#include "ui/forms/application.h"
#include "ui/testing/qt_app.h"

namespace vortaq::shell::testing {

Gravador::Gravador() {
  ui::TApplication& a = ui::Application();
  a.ErrorBox = [this](const std::string& m) { erros.push_back(m); };
  a.MessageBox = [this](const std::string& m) { mensagens.push_back(m); };
  a.BeepHook = [this] { ++bipes; };
  ui::FileDialogRunner() = [this](const ui::TFileDialogRequest& r) {
    dialogos.push_back(r);
    pastas.push_back(std::filesystem::current_path());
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

EstacaoTeste::EstacaoTeste(bool demo, std::vector<std::string> pastas)
    : demo_(demo), pastas_(std::move(pastas)) {}

void EstacaoTeste::SetUp() {
  vortaq::testing::EnsureQtApp();
  components::InitializeComponentsUnit();
  ASSERT_TRUE(pasta_.ok());
  shop::testing::MakeOnce(demo_ ? "workstation's demo shop" : "workstation's shop", Dados(),
                          [this](const std::string& Folder) {
                            shop::CreateShopDatabase(Folder);
                            if (demo_) {
                              shop::ShopDatabase loja(Folder);
                              shop::FillDemoShop(loja, {});
                            }
                          });
  shop::CreateLocalTables(Work(), Dados());
  for (const std::string& p : pastas_) std::filesystem::create_directories(Dados() + "/" + p);
  antes_ = std::filesystem::current_path();
  std::filesystem::current_path(Work());
  ambiente.dbdados = Dados();
  ambiente.trabalho = Work();
  arquivos = std::make_unique<ServicoArquivos>(ambiente);
  gravador = std::make_unique<Gravador>();
  janelas = std::make_unique<ui::ScriptedModalRunner>();
}

void EstacaoTeste::TearDown() {
  modulo.reset();
  if (janelas) {
    EXPECT_TRUE(janelas->Failures.empty()) << janelas->Failures.front();
    EXPECT_EQ(janelas->Pending(), 0);
  }
  janelas.reset();
  gravador.reset();
  arquivos.reset();
  if (!antes_.empty()) std::filesystem::current_path(antes_);
  components::FinalizeComponentsUnit();
}

void EstacaoTeste::Loja(const std::string& sql) {
  shop::ShopDatabase loja(Dados());
  loja.Run(sql);
}

std::string EstacaoTeste::Consulta(const std::string& select) {
  shop::ShopDatabase loja(Dados());
  return loja.Dump(select);
}

void EstacaoTeste::Path(const std::function<void(db::TDataSet& path)>& muda) {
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

void EstacaoTeste::Alerta(bool sim) {
  janelas->Expect([this, sim](ui::TForm& f) {
    auto& alerta = dynamic_cast<ui::Tfrmalerta&>(f);
    alertas.push_back(alerta.alerta1->Caption());
    (sim ? alerta.btok : alerta.btcancela)->Click();
  });
}

void EstacaoTeste::SaveImage(ui::TForm& f, const std::filesystem::path& pasta,
                             const std::string& arquivo) {
  std::filesystem::create_directories(pasta);
  const QImage imagem = f.Widget()->grab().toImage();
  EXPECT_TRUE(imagem.save(QString::fromStdString((pasta / arquivo).string()), "PNG"));
}

}  // namespace vortaq::shell::testing
