/*
 * Runs the order tests on a scratch copy of the demo shop, with ports that record what the
 * controller asks and answer from what the test prepared. SetUp builds the shop and moves into its
 * workstation folder; Modulo or Abre then starts the data module on it. Module and direct access
 * to the shop take turns: Foto, Consulta and Sql stop the module first and close the databases
 * after, so references returned by Modulo or Abre are dead once one of them has run.
 */
#include "support/oficina_os.h"

#include <QApplication>
#include <QImage>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "components/engine/engine_unit.h"
#include "shell/settings/servidor_banco.h"
#include "shop/schema/shop_database.h"
#include "ui/testing/qt_app.h"

namespace vortaq::orders::testing {

namespace {

// Ties the Qt application to the whole test program rather than to one test, and frees it after
// the last.
class Ambiente : public ::testing::Environment {
 public:
  void SetUp() override { GaranteAplicacao(); }
  void TearDown() override { vortaq::testing::FreeQtApp(); }
};

// Registration happens while statics are initialised, before the tests run. The test framework
// owns the object and deletes it; the variable exists only for its initialiser.
[[maybe_unused]] ::testing::Environment* const ambiente =
    ::testing::AddGlobalTestEnvironment(new Ambiente);

}  // namespace

void GaranteAplicacao() { vortaq::testing::EnsureQtApp(); }

void GuardaImagem(ui::TForm& f, const std::string& nome) {
  const std::filesystem::path pasta = ORDERS_ARTEFACTS;
  std::filesystem::create_directories(pasta);
  const QImage imagem = f.Widget()->grab().toImage();
  EXPECT_EQ(imagem.width(), f.ClientWidth());
  EXPECT_TRUE(imagem.save(QString::fromStdString((pasta / nome).string()), "PNG"));
}

// Acts on the Qt widget itself, so its change signal fires as for a click; choosing the tab
// already current fires nothing. The control's widget must be a QTabWidget.
void Aba(ui::TPageControl* p, int indice) {
  dynamic_cast<QTabWidget*>(p->Widget())->setCurrentIndex(indice);
}

bool Portas::exibe_mensagem(const std::string& texto, int tipo) {
  registro.push_back("mensagem" + std::to_string(tipo) + ":" + texto);
  // Only type 1 is a question and uses up an answer. With respostas holding yes and no, a notice
  // shown between two questions leaves the second answer in place.
  if (tipo != 1 || respostas.empty()) return false;
  const bool sim = respostas.front();
  respostas.pop_front();
  return sim;
}

std::string Portas::le_texto(const std::string& pasta, const std::string& arquivo) {
  // Looked up with find, so that reading an absent note gives empty text without adding an entry
  // to the map the test inspects.
  const auto a = notas.find(pasta + "|" + arquivo);
  return a == notas.end() ? std::string() : a->second;
}

bool Portas::grava_texto(const std::string& texto, const std::string& pasta,
                         const std::string& arquivo) {
  notas[pasta + "|" + arquivo] = texto;
  return true;
}

bool Portas::busca(const std::string& tipo, const std::string& filtro,
                   const std::function<bool()>& f) {
  // Recorded before the choice is made, so a search that the test leaves unanswered still appears;
  // a filter follows after a colon, as in "busca cidade:SP".
  registro.push_back("busca " + tipo + (filtro.empty() ? "" : ":" + filtro));
  return f ? f() : false;
}

// The ports are bare pointers to this object, which must outlive any controller built on them.
PortasOs Portas::portas() {
  PortasOs p;
  p.mensagens = this;
  p.bipe = this;
  p.buscas = this;
  p.notas = this;
  p.aviso = this;
  p.alerta_cliente = this;
  p.aniversario = this;
  p.relogio = &relogio;
  return p;
}

void OrdemTeste::SetUp() {
  GaranteAplicacao();
  components::InitializeComponentsUnit();
  loja = std::make_unique<shop::testing::ShopFixture>(shop::testing::ShopFixture::Start::Demo);
  // The server starts once the shop's folder exists and before any module, and the workstation
  // folder is pointed at the address it returns.
  if (shell::testing::ServidorLoja::pedido()) {
    servidor = std::make_unique<shell::testing::ServidorLoja>();
    shell::aponta_servidor(loja->LocalFolder(), servidor->serve(loja->DataFolder()));
  }
  antes_ = std::filesystem::current_path().string();
  std::filesystem::current_path(loja->LocalFolder());
}

// Undoes SetUp backwards: the module goes before the server it may be using, and the process
// leaves the scratch folder before the fixture that owns it is destroyed.
void OrdemTeste::TearDown() {
  Para();
  std::filesystem::current_path(antes_);
  servidor.reset();
  loja.reset();
  components::FinalizeComponentsUnit();
}

shell::Tdm& OrdemTeste::Modulo(int numero) {
  Para();
  loja->Close();
  // The module's error handler rethrows, so a failure reaches the test as an exception.
  modulo = std::make_unique<shell::Tdm>(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
  modulo->qros->Open();
  if (numero != 0) modulo->qros->Locate("numero", db::Variant(numero), {});
  return *modulo;
}

ControleOs& OrdemTeste::Abre(bool novo, int numero) {
  Modulo(numero);
  controle = std::make_unique<ControleOs>(*modulo, portas.portas(), principal);
  // Set before cria and ativa, so that both already find the controller in the right mode.
  controle->novo = novo;
  controle->cria();
  controle->ativa();
  return *controle;
}

// The controller refers to the module, so it goes first. Calling this with nothing started does no
// harm.
void OrdemTeste::Para() {
  controle.reset();
  modulo.reset();
}

int OrdemTeste::OutraEstacao(int numero, const std::function<int(shell::Tdm&)>& f) {
  components::InitializeComponentsUnit();
  int codigo = 0;
  {
    shell::Tdm m(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
    m.qros->Open();
    m.qros->Locate("numero", db::Variant(numero), {});
    codigo = f(m);
  }
  components::FinalizeComponentsUnit();
  return codigo;
}

std::string OrdemTeste::Foto(const std::vector<std::string>& tabelas) {
  Para();
  std::string foto = loja->Snapshot(tabelas);
  loja->Close();
  return foto;
}

// Multisets keep repeated rows: two equal lines before and one after give one "-" line. A changed
// row appears twice, its old text among the removals and its new text among the additions that
// follow them.
std::vector<std::string> OrdemTeste::Diferenca(const std::string& antes, const std::string& depois) {
  auto linhas = [](const std::string& t) {
    std::multiset<std::string> l;
    std::istringstream in(t);
    for (std::string s; std::getline(in, s);) l.insert(s);
    return l;
  };
  const auto a = linhas(antes);
  const auto d = linhas(depois);
  std::vector<std::string> dif;
  std::multiset<std::string> so_a, so_d;
  // std::set_difference needs sorted input, which the multisets provide.
  std::set_difference(a.begin(), a.end(), d.begin(), d.end(), std::inserter(so_a, so_a.end()));
  std::set_difference(d.begin(), d.end(), a.begin(), a.end(), std::inserter(so_d, so_d.end()));
  for (const auto& l : so_a) dif.push_back("-" + l);
  for (const auto& l : so_d) dif.push_back("+" + l);
  return dif;
}

std::string OrdemTeste::Consulta(const std::string& select) {
  Para();
  std::string r = loja->Shop().Dump(select);
  loja->Close();
  return r;
}

void OrdemTeste::Sql(const std::string& sql) {
  Para();
  loja->Shop().Run(sql);
  loja->Close();
}

}  // namespace vortaq::orders::testing
