#include "support/programa_teste.h"

#include <QApplication>
#include <cstdlib>

#include "components/engine/engine_unit.h"
#include "components/queries/vortaq_query.h"
#include "program/window/frmprinc.h"
#include "shell/module/dm.h"
#include "ui/controls/controls.h"
#include "ui/dialogs/alerts.h"
#include "ui/testing/qt_app.h"

namespace vortaq::shell::testing {

namespace {

class AppEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { vortaq::testing::FreeQtApp(); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

void GaranteAplicacao() { vortaq::testing::EnsureQtApp(); }

RoteiroModal::RoteiroModal() {
  anterior_ = &ui::Application().ModalRunner();
  ui::Application().SetModalRunner(this);
}

RoteiroModal::~RoteiroModal() { ui::Application().SetModalRunner(nullptr); }

void RoteiroModal::Wait(ui::TForm& form) {
  janelas.push_back(form.Name());
  if (auto* a = dynamic_cast<ui::Tfrmalerta*>(&form)) {
    mensagens.push_back(a->alerta1->Caption());
    if (mensagem) mensagem(form);
    if (a->tipo == 1 && confirma) {
      a->btok->Click();
    } else {
      a->btcancela->Click();
    }
  } else if (auto* s = dynamic_cast<Tfrmsenha*>(&form)) {
    ++senhas_pedidas;
    if (senha) {
      senha(*s);
    } else {
      s->btcancela->Click();
    }
  } else if (janela) {
    janela(form);
  }
}

std::function<void(Tfrmsenha&)> digita(const std::string& usuario, const std::string& senha) {
  return [usuario, senha](Tfrmsenha& j) {
    j.edtuser->SetFocus();
    j.SendText(usuario);
    j.SendKey(ui::VK_RETURN);
    j.SendText(senha);
    j.SendKey(ui::VK_RETURN);
  };
}

void ProgramaTest::SetUp() {
  GaranteAplicacao();
  components::InitializeComponentsUnit();
  loja = std::make_unique<shop::testing::ShopFixture>();
  roteiro = std::make_unique<RoteiroModal>();
  ui::Application().ErrorBox = [this](const std::string& m) { erros.push_back(m); };
  ui::Application().MessageBox = [this](const std::string& m) { erros.push_back(m); };
  ui::Application().BeepHook = [this] { ++bipes; };
  opcoes.janelas = &gravadas;
  antes_ = std::filesystem::current_path();
}

void ProgramaTest::TearDown() {
  Para();
  roteiro.reset();
  ui::Application().ErrorBox = nullptr;
  ui::Application().MessageBox = nullptr;
  ui::Application().BeepHook = nullptr;
  std::filesystem::current_path(antes_);
  loja.reset();
  components::FinalizeComponentsUnit();
}

void ProgramaTest::Inicia() {
  loja->Close();
  std::filesystem::current_path(loja->LocalFolder());
  programa = std::make_unique<Programa>(opcoes);
  programa->mostra();
}

void ProgramaTest::Para() {
  if (programa) {
    programa->principal().Close();
    programa.reset();
  }
}

std::string ProgramaTest::Valor(const std::string& select) {
  Tdm& m = programa->modulo();
  m.qru->Close();
  m.qru->SetSQLText(select);
  m.qru->Open();
  const std::string v = m.qru->IsEmpty() ? "" : m.qru->Fields()[0]->AsString();
  m.qru->Close();
  return v;
}

void ProgramaTest::Sql(const std::string& sql) {
  Tdm& m = programa->modulo();
  m.qru->Close();
  m.qru->SetSQLText(sql);
  m.qru->ExecSQL();
  m.qru->SetSQLText("");
}

}  // namespace vortaq::shell::testing
