// The whole program started headless against fixture folders: a local
// shop, a data folder that is missing, a shop over a server that is down,
// refuses the log-in or the database, or whose file service is down; the first start that makes the demo shop; and, under
// Xvfb, a picture of the main window over the demo shop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <filesystem>
#include <functional>
#ifdef VORTAQ_HAVE_QTEST
#include <QTest>
#endif

#include "components/engine/engine_unit.h"
#include "components/queries/vortaq_query.h"
#include "program/access/usuarios.h"
#include "program/window/frmprinc.h"
#include "shell/module/dm.h"
#include "shell/settings/servidor_banco.h"
#include "shell/testing/servidor_loja.h"
#include "shop/schema/shop_database.h"
#include "support/programa_teste.h"
#include "testing/temp_folder.h"
#include "testing/xvfb_child.h"
#include "testing/loopback_server.h"

namespace vortaq::shell::testing {
namespace {
namespace start_test {

namespace fs = std::filesystem;

// Drives complete program starts and judges each by what it leaves behind: the messages and
// password requests noted in roteiro, the texts in erros, and the main form's exit code. The
// fixture builds a one-order shop with the password policy off; a test then changes the folder,
// the server settings or the scripted answers before calling Inicia, since the start acts on them.
// The remaining tests make the demo shop with prepara_pasta and bracket their work with the
// components unit's initialise and finalise calls. The picture test is a pair: a parent launches
// this binary's child test under Xvfb and checks the image it saved.
class Inicio : public ProgramaTest {
 protected:
  void SetUp() override {
    ProgramaTest::SetUp();
    loja->ShopRow();
    loja->Shop().Run("INSERT INTO configos (tipo_objeto,pdv) VALUES (1,FALSE);");
    loja->Order({});
    define_senhas(loja->LocalFolder(), false);
  }
  // The text is spliced into the UPDATE as it stands, so the caller brings column names and
  // quotes, as in dados='...'. There is no WHERE: every row of path changes. Call it before Inicia
  // for the start to see the new value.
  void Path(const std::string& set) {
    shop::ShopDatabase local(loja->LocalFolder());
    local.Run("UPDATE path SET " + set + ";");
  }
  // The window still answers its keys.
  void ContinuaUsavel() {
    // Emptied so that the comparison below sees only what F6 produces. This discards the start's
    // own messages, so a test must check those before calling here.
    roteiro->mensagens.clear();
    programa->principal().dbgridos->SetFocus();
    programa->principal().SendKey(ui::VK_F6);
    EXPECT_EQ(roteiro->mensagens, std::vector<std::string>{"Não há OS selecionada !"});
  }
};

TEST_F(Inicio, LocalShopOpensOnTheOrderList) {
  Inicia();
  EXPECT_TRUE(erros.empty()) << erros.front();
  EXPECT_TRUE(roteiro->mensagens.empty());
  EXPECT_TRUE(programa->principal().entrou);
  EXPECT_TRUE(programa->modulo().qros->Active());
  // The single record is the order SetUp added.
  EXPECT_EQ(programa->modulo().qros->RecordCount(), 1);
  EXPECT_EQ(ui::Application().Title, "Ordens de Serviço");
  EXPECT_EQ(programa->principal().codigo_saida, 0);
}

TEST_F(Inicio, AMissingDataFolderIsReportedAndTheProgramEnds) {
  Path("dados='" + loja->LocalFolder() + "/nao-existe'");
  Inicia();
  EXPECT_FALSE(erros.empty()) << "the start-up's failure shows in the error box";
  EXPECT_EQ(roteiro->mensagens,
            std::vector<std::string>{"A pasta de dados não existe no servidor !"});
  EXPECT_TRUE(ui::Application().Terminated());
  EXPECT_EQ(programa->principal().codigo_saida, 1);
  EXPECT_EQ(roteiro->senhas_pedidas, 0);
  ContinuaUsavel();
}

// Over a server the start ends with one message naming what failed, never
// the engine's box nor a second message, and the program's exit code is 1.
TEST_F(Inicio, AStartOverAServerNamesWhatFailedOnceAndEndsWithOne) {
  struct Caso {
    const char* nome;  // of the message window's picture, too
    // Receives both the settings and the running server, so a case can break either side: stop the
    // server, or give a wrong password or database name.
    std::function<void(ServidorBanco&, ServidorLoja&)> muda;
    std::string parte;  // of the one message
  };
  const Caso casos[] = {
      {"servidor_fora_do_ar", [](ServidorBanco&, ServidorLoja& v) { v.para(); },
       "Não foi possível conectar com o servidor de banco de dados 127.0.0.1:"},
      {"senha_errada", [](ServidorBanco& s, ServidorLoja&) { s.senha = "errada"; },
       "recusou a entrada do usuário \""},
      {"banco_desconhecido", [](ServidorBanco& s, ServidorLoja&) { s.banco = "outro"; },
       "não abre o banco \"outro\"."},
      {"arquivos_fora_do_ar", [](ServidorBanco&, ServidorLoja&) {},
       "O servidor de arquivos não está ativo !"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    ServidorLoja servidor;
    ServidorBanco s = servidor.serve(loja->DataFolder());
    // Must run between serve, which yields working settings, and aponta_servidor, which points the
    // local folder at them; a later change to s would not be in what was handed over.
    c.muda(s, servidor);
    aponta_servidor(loja->LocalFolder(), s);
    // The file service never answers: only the last case gets that far.
    opcoes.portas.arquivos = vortaq::testing::UnusedLoopbackPort();
    // Both lists outlive a pass, so without clearing them the check for exactly one message would
    // count the previous case's as well.
    erros.clear();
    roteiro->mensagens.clear();
    const fs::path retrato =
        fs::path(PROGRAM_ARTEFACTS) / ("inicio_" + std::string(c.nome) + ".png");
    fs::create_directories(retrato.parent_path());
    // Called with the message window, so the picture is taken while the form exists. The lambda
    // holds this pass's retrato by reference and is therefore dropped before the pass ends.
    roteiro->mensagem = [&retrato](ui::TForm& f) {
      EXPECT_TRUE(f.Widget()->grab().save(QString::fromStdString(retrato.string()), "PNG"));
    };
    Inicia();
    EXPECT_TRUE(erros.empty()) << erros.front();
    ASSERT_EQ(roteiro->mensagens.size(), 1u);
    EXPECT_NE(roteiro->mensagens[0].find(c.parte), std::string::npos) << roteiro->mensagens[0];
    EXPECT_TRUE(ui::Application().Terminated());
    EXPECT_EQ(programa->principal().codigo_saida, 1);
    EXPECT_EQ(roteiro->senhas_pedidas, 0);
    roteiro->mensagem = nullptr;
    // Ends this run before the next pass starts the program again and before this pass's server is
    // destroyed.
    Para();
  }
}

TEST_F(Inicio, WithThePolicyOnTheUserLogsInAndARefusalEndsTheProgram) {
  loja->Employee("ATENDENTE", "ATENDE", "AT1", {700});
  define_senhas(loja->LocalFolder(), true);
  // Given in lower case although the employee was stored as ATENDE with AT1; the log-in is still
  // expected to succeed.
  roteiro->senha = digita("atende", "at1");
  Inicia();
  EXPECT_EQ(roteiro->senhas_pedidas, 1);
  EXPECT_EQ(programa->principal().usuarios.nomequementrou, "ATENDENTE");
  EXPECT_TRUE(programa->principal().usuarios.pedirsenha);
  EXPECT_TRUE(programa->principal().IsShowing());
  Para();

  roteiro->senha = digita("ATENDE", "ERRADA");
  Inicia();
  EXPECT_EQ(roteiro->mensagens,
            std::vector<std::string>{"Usuário não autorizado a realizar a operação !"});
  EXPECT_FALSE(programa->principal().IsShowing());
  EXPECT_EQ(programa->principal().codigo_saida, 1);
}

TEST(PrimeiroInicio, MakesTheDemoShopOnceWithThePolicyOff) {
  components::InitializeComponentsUnit();
  {
    // The inner block makes the queries, databases and temporary folder go away before the
    // components unit is finalised.
    vortaq::testing::TempFolder pasta;
    ASSERT_TRUE(pasta.ok());
    const std::string raiz = pasta.System("os");
    EXPECT_TRUE(prepara_pasta(raiz));
    EXPECT_FALSE(prepara_pasta(raiz)) << "a second start reuses the folder";
    shop::ShopDatabase local(raiz);
    components::TVORTAQQuery q(nullptr);
    q.SetDatabaseName(local.DatabaseName());
    q.SetSQLText("select senha from configs where programa='OS'");
    q.Open();
    ASSERT_FALSE(q.IsEmpty());
    EXPECT_EQ(q.Fields()[0]->AsString(), "False");
    q.Close();
    shop::ShopDatabase dados(raiz + "/dados");
    components::TVORTAQQuery o(nullptr);
    o.SetDatabaseName(dados.DatabaseName());
    o.SetSQLText("select count(*) from os");
    o.Open();
    // Counted after prepara_pasta has run twice, so a second call that added the orders again
    // would show here as more than 40.
    EXPECT_EQ(o.Fields()[0]->AsInteger(), 40);
    o.Close();
    // The notes and pictures the windows keep beside the shop's tables
    // have their folders: a customer's note cannot be saved without them.
    for (const char* f : {"os", "documentos", "imagens"})
      EXPECT_TRUE(std::filesystem::is_directory(raiz + "/dados/" + f)) << f;
  }
  components::FinalizeComponentsUnit();
}

TEST(PrimeiroInicio, TheDemoEmployeesLogInAsTheReadmeSays) {
  GaranteAplicacao();
  components::InitializeComponentsUnit();
  {
    vortaq::testing::TempFolder pasta;
    const std::string raiz = pasta.System("os");
    ASSERT_TRUE(prepara_pasta(raiz));
    // The demo shop is made with the policy off; without this the start would not ask for the
    // password the script supplies.
    define_senhas(raiz, true);
    const fs::path antes = fs::current_path();
    // The current folder belongs to the whole process, so the old one is put back below, before
    // the temporary folder is removed.
    fs::current_path(raiz);
    {
      RoteiroModal roteiro;
      roteiro.senha = digita("admin", "1234");
      Programa programa;
      programa.mostra();
      EXPECT_EQ(programa.principal().usuarios.nomequementrou, "ADMINISTRADOR");
      // CARLOS (code 2) by his badge, and LUCIANA by her password.
      roteiro.senha = [](Tfrmsenha& j) {
        // The badge number goes into the user field and Return confirms it; no password is typed.
        j.edtuser->SetFocus();
        j.SendText("5600000000021");
        j.SendKey(ui::VK_RETURN);
      };
      // A separate record keeps these two checks apart from the main window's logged-in user. The
      // second call reuses it, so quem must change to LUCIANA's 4.
      Usuarios u;
      EXPECT_TRUE(pede_senha(programa.modulo(), u, 710, true));
      EXPECT_EQ(u.nomequem, "CARLOS ALBERTO PEÇANHA");
      roteiro.senha = digita("luciana", "luc1");
      EXPECT_TRUE(pede_senha(programa.modulo(), u, 721, true));
      EXPECT_EQ(u.quem, 4);
      programa.principal().Close();
    }
    fs::current_path(antes);
  }
  components::FinalizeComponentsUnit();
}

constexpr const char* kFilho = "VORTAQ_SHELL_MAIN_XVFB_CHILD";

TEST(JanelaReal, TheMainWindowOverTheDemoShopIsGrabbedToPng) {
  if (std::getenv(kFilho) != nullptr) GTEST_SKIP() << "the child runs the window itself";
  const fs::path saida = fs::path(PROGRAM_ARTEFACTS);
  fs::create_directories(saida);
  // A picture left by an earlier run would otherwise pass the checks below even if the child saved
  // none.
  fs::remove(saida / "frmprinc.png");
  const vortaq::testing::TXvfbRun run =
      vortaq::testing::RunChildUnderXvfb("JanelaRealFilho.*", kFilho, 97, "1366x768x24");
  // Xvfb being absent skips the test, while Xvfb present but not coming up fails it.
  if (run.Server.empty()) GTEST_SKIP() << "Xvfb is not installed: no real window tested";
  ASSERT_TRUE(run.Up) << "Xvfb did not start on " << run.Display;
  // A skipped child also exits with 0, so it is the loaded picture below that proves the window
  // was grabbed.
  ASSERT_EQ(run.ExitCode, 0) << "the child failed";
  const QImage png((saida / "frmprinc.png").string().c_str());
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), QSize(1007, 645));
}

TEST(JanelaRealFilho, GrabsTheMainWindow) {
  if (std::getenv(kFilho) == nullptr) GTEST_SKIP() << "runs inside the Xvfb test only";
  GaranteAplicacao();
  // The grab below reads a real X screen, which the offscreen platform does not have.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  components::InitializeComponentsUnit();
  std::vector<std::string> erros;
  ui::Application().ErrorBox = [&](const std::string& m) { erros.push_back(m); };
  {
    vortaq::testing::TempFolder pasta;
    const std::string raiz = pasta.System("os");
    ASSERT_TRUE(prepara_pasta(raiz));
    const fs::path antes = fs::current_path();
    fs::current_path(raiz);
    {
      Programa programa;
      programa.mostra();
      QWidget* w = programa.principal().Widget();
#ifdef VORTAQ_HAVE_QTEST
      // grabWindow copies what is on the screen, so the window must be exposed first; the extra
      // 300 ms leaves time for painting to finish.
      ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
      QTest::qWait(300);
#endif
      const QPixmap foto = QGuiApplication::primaryScreen()->grabWindow(w->winId());
      ASSERT_TRUE(foto.save(
          QString::fromStdString((fs::path(PROGRAM_ARTEFACTS) / "frmprinc.png").string()),
          "PNG"));
      EXPECT_GT(programa.modulo().qros->RecordCount(), 20);
      programa.principal().Close();
    }
    fs::current_path(antes);
  }
  // Checked after the program has closed, so errors raised while closing count too.
  EXPECT_TRUE(erros.empty());
  components::FinalizeComponentsUnit();
}

}  // namespace start_test
}  // namespace
}  // namespace vortaq::shell::testing
