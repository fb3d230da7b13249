/*
 * Runs the whole program through a shop's day under test, locally or over a server, with its
 * windows answered by script. SetUp prepares the folder, the settings and, for the server session,
 * a database server and a file service; Inicia then starts the program and logs in. After a step,
 * Sequencia turns leftover scripts, script failures and error boxes into test failures. The
 * reading methods use queries of their own and need a running program. Two helpers hand the tables
 * before and after an operation to an outside model, and TearDown stops the program ahead of the
 * services.
 */
#include "day/dia_loja.h"

#include <QImage>
#include <QWidget>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "components/engine/engine_unit.h"
#include "components/queries/vortaq_query.h"
#include "program/access/frmsenha.h"
#include "program/window/frmprinc.h"
#include "shell/module/dm.h"
#include "shop/schema/shop_database.h"
#include "shop/schema/shop_schema.h"
#include "testing/loopback_server.h"
#include "ui/dialogs/alerts.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/forms/application.h"
#include "ui/forms/keys.h"
#include "ui/testing/qt_app.h"

namespace vortaq::shell::testing {

namespace {

class AppEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { vortaq::testing::FreeQtApp(); }
};

// GoogleTest owns the environment and calls its TearDown once, after the last test, so one Qt
// application serves them all.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// A query of its own on the database the module's query reaches, so that
// reading never disturbs what a window holds open.
std::unique_ptr<components::TVORTAQQuery> consulta(components::TVORTAQQuery& base,
                                                   const std::string& select) {
  // It has no owner component, so the unique_ptr alone deletes it. The session and database names
  // say where the query runs and have to be set before Open.
  auto q = std::make_unique<components::TVORTAQQuery>(nullptr);
  q->SetSessionName(base.SessionName());
  q->SetDatabaseName(base.DatabaseName());
  q->SetSQLText(select);
  q->Open();
  return q;
}

}  // namespace

namespace {
// The day over the server keeps its own pictures.
std::string pasta_da_sessao;
}  // namespace

// A journalled run, the one meant to be killed, writes to "morto", and that wins over "xvfb"; the
// pictures of the plain run are not overwritten. A server session under xvfb gives servidor/xvfb.
std::filesystem::path Artefatos() {
  const std::filesystem::path p = std::filesystem::path(SHOP_DAY_ARTEFACTS) / pasta_da_sessao;
  if (std::getenv(kJornal) != nullptr) return p / "morto";
  return std::getenv(kFilhoXvfb) != nullptr ? p / "xvfb" : p;
}

// GoogleTest builds the test's name from this, so it has to be letters and digits and differ for
// each session.
std::string NomeSessao(const ::testing::TestParamInfo<Sessao>& s) {
  switch (s.param) {
    case Sessao::local: return "Local";
    case Sessao::servidor: return "Servidor";
  }
  return "Outra";
}

void DiaDaLoja::SetUp() {
  vortaq::testing::EnsureQtApp();
  components::InitializeComponentsUnit();
  ASSERT_TRUE(pasta.ok());
  // The run a killing test starts works in the folder it is given, which
  // the killing test made.
  const char* dada = std::getenv(kPastaDada);
  raiz = dada != nullptr ? std::string(dada) : pasta.System("os");
  ASSERT_TRUE(prepara_pasta(raiz)) << "the demo shop is made in a fresh folder";
  // prepara_pasta leaves the policy off in a folder it makes. Turned on here, it makes the
  // password window open for Inicia's script to answer.
  define_senhas(raiz, true);
  // The workstation's and the shop's settings, as their setup windows
  // would leave them.
  impressora = raiz + "/balcao.prn";
  {
    // The scope ends both database objects before the server or the program opens the same folder.
    shop::ShopDatabase local(raiz);
    local.Run("UPDATE path SET OS_Impressora_modelo=1,OS_Nome_Impressora_80mm='" + impressora + "'");
    shop::ShopDatabase loja(raiz + "/dados");
    // The mail settings point at this machine, at the port of the fixture's own smtp.
    loja.Run("UPDATE confignf SET smtp_host='127.0.0.1',smtp_porta='" + std::to_string(smtp.port()) +
             "',smtp_ssl=FALSE,smtp_tls=FALSE");
  }
  pasta_da_sessao = GetParam() == Sessao::servidor ? "servidor" : "";
  if (GetParam() == Sessao::servidor) {
    servidor = std::make_unique<ServidorLoja>();
    ServidorBanco s = servidor->serve(raiz + "/dados");
    // The file service is found by the server's name.
    if (s.host.empty()) s.host = "localhost";
    // The shop's data folder as the program's --servidor start names it.
    s.dados = s.banco;
    aponta_servidor(raiz, s);
    // The shop's own file service over the served folder; the workstation
    // learns its upload port from it.
    fileservice::FileServiceSettings ajustes;
    ajustes.address = "127.0.0.1";
    // Port 0 lets the system choose a free one, known once Start has run; that is why opcoes takes
    // it from arquivos->port() afterwards. The upload port has to be a real number beforehand, so
    // a free one is looked up.
    ajustes.port = 0;
    ajustes.uploadPort = vortaq::testing::UnusedLoopbackPort();
    ajustes.databases = {{s.banco, raiz + "/dados"}};
    arquivos = std::make_unique<fileservice::FileService>(ajustes, nullptr);
    std::string erro;
    ASSERT_TRUE(arquivos->Start(erro)) << erro;
    opcoes.portas.arquivos = arquivos->port();
  }
  opcoes.portas.consulta = servico_consulta.port();
  // Both kinds of box are collected instead of shown, since nobody is there to close them;
  // Sequencia reports them.
  ui::Application().ErrorBox = [this](const std::string& m) { erros.push_back(m); };
  ui::Application().MessageBox = [this](const std::string& m) { erros.push_back(m); };
  // Kept because Inicia changes into raiz; TearDown goes back to it.
  antes_ = std::filesystem::current_path();
}

void DiaDaLoja::TearDown() {
  // The program goes first, while the script, the server and the file service it uses are still
  // there.
  Para();
  roteiro.reset();
  servidor.reset();
  arquivos.reset();
  pasta_da_sessao.clear();
  // The two box hooks hold this fixture's pointer and must not outlive it.
  ui::Application().ErrorBox = nullptr;
  ui::Application().MessageBox = nullptr;
  ui::FileDialogRunner() = nullptr;
  std::filesystem::current_path(antes_);
  components::FinalizeComponentsUnit();
}

void DiaDaLoja::Inicia(const std::string& usuario, const std::string& senha) {
  std::filesystem::current_path(raiz);
  roteiro = std::make_unique<Roteiro>();
  // Queued before the program is made: the password window is modal, and the call that opens it
  // does not return until the script has dealt with it.
  roteiro->Expect([usuario, senha](ui::TForm& f) {
    auto& j = dynamic_cast<Tfrmsenha&>(f);
    Foto(j, "00_senha.png");
    j.edtuser->SetFocus();
    j.SendText(usuario);
    // This Return moves on to the password edit, so the next text goes there; the second one
    // confirms.
    j.SendKey(ui::VK_RETURN);
    j.SendText(senha);
    j.SendKey(ui::VK_RETURN);
  });
  programa = std::make_unique<Programa>(opcoes);
  programa->mostra();
}

void Roteiro::Wait(ui::TForm& form) {
  // Noted before the base class runs the script, which may close the form.
  if (auto* a = dynamic_cast<ui::Tfrmalerta*>(&form)) alertas.push_back(a->alerta1->Caption());
  ui::ScriptedModalRunner::Wait(form);
}

// The counterpart of Sequencia's journal: a step found in ".inicio" but not in the journal was
// under way when the run was killed. Without kJornal it does nothing.
void DiaDaLoja::Inicio(const std::string& passo) {
  if (const char* jornal = std::getenv(kJornal)) {
    const int fd = ::open((std::string(jornal) + ".inicio").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                          0644);
    const std::string linha = passo + "\n";
    if (fd >= 0) {
      (void)!::write(fd, linha.data(), linha.size());
      ::fsync(fd);
      ::close(fd);
    }
  }
}

void DiaDaLoja::Sequencia(const std::string& passo) {
  SCOPED_TRACE(passo);
  // The step is over, its windows closed: the journal a killing test reads.
  if (const char* jornal = std::getenv(kJornal)) {
    // Opened, synced and closed for a single line, so that finished steps are on disk if the
    // process is killed during the next one.
    const int fd = ::open(jornal, O_WRONLY | O_CREAT | O_APPEND, 0644);
    const std::string linha = passo + "\n";
    if (fd >= 0) {
      (void)!::write(fd, linha.data(), linha.size());
      ::fsync(fd);
      ::close(fd);
    }
  }
  // Gathered before the lists are cleared below, so that a failure can say which windows and
  // alerts the step had shown.
  std::string vistas;
  for (const std::string& n : roteiro->Shown) vistas += n + " ";
  for (const std::string& a : roteiro->alertas) vistas += "[" + a + "] ";
  roteiro->alertas.clear();
  for (const std::string& f : roteiro->Failures) ADD_FAILURE() << f << " (windows: " << vistas << ")";
  // A script still pending stands for a window that the step should have opened and did not.
  EXPECT_EQ(roteiro->Pending(), 0) << "windows: " << vistas;
  for (const std::string& e : erros) ADD_FAILURE() << "error box: " << e;

  // Cleared so that the next step answers just for itself.
  roteiro->Failures.clear();
  roteiro->Shown.clear();
  erros.clear();
}

void DiaDaLoja::Para() {
  // The test lets a test stop the program on its own and TearDown call this again.
  if (programa) {
    programa->principal().Close();
    programa.reset();
  }
}

// Gives the first field of the first row as text. A query without rows gives the same empty text
// as an empty field, so a caller cannot tell the two apart.
std::string DiaDaLoja::Valor(const std::string& select) {
  auto q = consulta(*programa->modulo().qru, select);
  const std::string v = q->IsEmpty() ? "" : q->Fields()[0]->AsString();
  q->Close();
  return v;
}

// Two rows of two fields come out as "1|ANA\n2|RUI\n": a bar between fields and a line break after
// every row, the last included.
std::string DiaDaLoja::Linhas(const std::string& select) {
  auto q = consulta(*programa->modulo().qru, select);
  std::string r;
  for (q->First(); !q->Eof(); q->Next()) {
    for (int i = 0; i < q->Fields().Count(); ++i)
      r += (i == 0 ? "" : "|") + q->Fields()[i]->AsString();
    r += "\n";
  }
  q->Close();
  return r;
}

std::string DiaDaLoja::TabelasJson() {
  Tdm& m = programa->modulo();
  return orders::testing::TabelasJson([&](const shop::ShopTable& t, bool local) {
    // local picks the workstation's query, qrul, over the shop's, qru, as a table lives in one
    // database or the other.
    auto q = consulta(local ? *m.qrul : *m.qru, "SELECT * FROM " + t.Name);
    const std::string linhas = orders::testing::LinhasJson(*q, t);
    q->Close();
    return linhas;
  });
}

std::string ModeloBaixa(const std::string& antes, const std::string& depois,
                        const std::string& contexto) {
  const orders::testing::ResultadoModelo r =
      orders::testing::RodaModeloBaixa(antes, depois, contexto, Artefatos() / "modelo_baixa.json");
  // Empty means that the model agrees. A model that fails without printing still gives a text, so
  // that it is not taken for agreement.
  return r.confere ? "" : (r.saida.empty() ? "the model failed" : r.saida);
}

std::string ResiduoEstorno(const std::string& antes, const std::string& depois,
                           const std::string& numero, const std::string& vale) {
  const std::filesystem::path arquivo = Artefatos() / "residuo_estorno.json";
  std::filesystem::create_directories(arquivo.parent_path());
  {
    // antes, depois and numero go in as they are and must already be valid JSON; vale is plain
    // text and passes through Json. The scope closes the file before the model reads it.
    std::ofstream f(arquivo, std::ios::binary);
    f << "{\"antes\":" << antes << ",\"depois\":" << depois << ",\"os\":" << numero
      << ",\"vales\":[" << Json(vale) << "]}";
  }
  const orders::testing::ResultadoModelo r =
      orders::testing::RodaModelo(std::string(SHOP_DAY_TESTS_DIR) + "/residuo_estorno.py", arquivo);
  return r.confere ? "" : (r.saida.empty() ? "the model failed" : r.saida);
}

void DiaDaLoja::Foto(ui::TForm& janela, const std::string& nome) {
  const std::filesystem::path saida = Artefatos();
  // Made first because QImage::save does not create folders.
  std::filesystem::create_directories(saida);
  const QImage imagem = janela.Widget()->grab().toImage();
  EXPECT_TRUE(imagem.save(QString::fromStdString((saida / nome).string()), "PNG")) << nome;
}

}  // namespace vortaq::shell::testing
