// A save that meets another workstation's transaction: a child process
// holds the shop's transaction while this one saves. The save waits only a
// short while inside the engine, then the waiting window shows (its picture
// is kept in the build's artefacts folder); the save completes once the
// other workstation lets go, or ends with nothing written and the clerk's
// Portuguese message when the clerk gives up. The lock settings reach the
// engine and the session; only the lock errors count as another
// workstation holding the data.
#include "shell/scripts/lock_wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/engine_error.h"
#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
#include "components/sessions/vortaq_session.h"
#include "shell/scripts/transaction.h"
#include "shell/settings/lock_waits.h"
#include "support/qt_app.h"
#include "support/shop_db.h"
#include "testing/child_process.h"
#include "testing/temp_folder.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::shell {
namespace {
namespace lock_wait_test {

using testing::ShopDb;
using Relogio = std::chrono::steady_clock;

bool EsperaArquivo(const std::string& caminho) {
  const auto fim = Relogio::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(caminho)) {
    if (Relogio::now() > fim) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class OutraEstacao : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::GaranteAplicacao();
    components::InitializeComponentsUnit();
    { ShopDb criada(pasta.System(), privada.System(), true); }
    components::FinalizeComponentsUnit();
    // The other workstation: its own process, engine and session.
    outra_ = ::vortaq::testing::StartChild([this] {
      components::InitializeComponentsUnit();
      {
        ShopDb db(pasta.System(), privada_outra.System(), false);
        db.banco.StartTransaction();
        db.Sql("INSERT INTO anotacao VALUES ('da outra')");
        ::vortaq::testing::WriteSystemFile(sinais.System("segura"), "");
        if (!EsperaArquivo(sinais.System("solta"))) return 2;
        db.banco.Commit(true);
      }
      components::FinalizeComponentsUnit();
      return 0;
    });
    ASSERT_TRUE(EsperaArquivo(sinais.System("segura")));
    components::InitializeComponentsUnit();
    espera_antes_ = espera_trava();
    espera_trava() = {200, 20};
    aplica_espera_trava(*components::GetDefaultSession(), espera_trava());
    loja = std::make_unique<ShopDb>(pasta.System(), privada.System(), false);
  }
  void TearDown() override {
    if (outra_ != -1) EsperaOutra();
    loja.reset();
    components::FinalizeComponentsUnit();
    espera_trava() = espera_antes_;
  }

  void Solta() { ::vortaq::testing::WriteSystemFile(sinais.System("solta"), ""); }
  // Lets the other workstation go and waits until it has committed.
  void EsperaOutra() {
    Solta();
    EXPECT_EQ(::vortaq::testing::FinishChild(outra_), 0);
    outra_ = -1;
  }
  // The save under test: one row of this workstation.
  void Salva() {
    em_transacao(loja->banco, [&] {
      ++trabalhos;
      loja->Sql("INSERT INTO anotacao VALUES ('desta')");
    });
  }
  std::vector<std::string> Anotacoes() { return loja->Coluna("select texto from anotacao order by texto"); }

  ::vortaq::testing::TempFolder pasta, privada, privada_outra, sinais;
  std::unique_ptr<ShopDb> loja;
  ui::ScriptedModalRunner janelas;
  int trabalhos = 0;

 private:
  pid_t outra_ = -1;
  EsperaTrava espera_antes_;
};

void GuardaFigura(ui::TForm& f, const std::string& arquivo) {
  const std::filesystem::path pasta(WORKFLOW_ARTEFACTS);
  std::filesystem::create_directories(pasta);
  const QImage imagem = f.Widget()->grab().toImage();
  EXPECT_TRUE(imagem.save(QString::fromStdString((pasta / arquivo).string()), "PNG"));
}

TEST_F(OutraEstacao, TheSaveWaitsInTheWindowAndCompletesOnceTheLockIsFree) {
  int tentativas_presas = 0;
  janelas.Expect([&](ui::TForm& f) {
    auto& janela = dynamic_cast<Tfrmesperatrava&>(f);
    GuardaFigura(janela, "espera_trava.png");
    EXPECT_EQ(janela.aviso1->Caption(), "Os dados estão sendo usados por outra estação.");
    // Still held: the window stays and waits on.
    janela.tentativas->Tick();
    EXPECT_EQ(janela.ModalResult(), ui::mrNone);
    EXPECT_TRUE(janela.tentativas->Enabled());
    EXPECT_EQ(trabalhos, 0);
    Solta();
    for (; janela.ModalResult() == ui::mrNone && tentativas_presas < 200; ++tentativas_presas) {
      janela.tentativas->Tick();
    }
    EXPECT_EQ(janela.ModalResult(), ui::mrOk);
  });
  Salva();
  EXPECT_EQ(janelas.Shown, std::vector<std::string>{"frmesperatrava"});
  EXPECT_TRUE(janelas.Failures.empty());
  EXPECT_EQ(trabalhos, 1);
  EXPECT_FALSE(loja->banco.InTransaction());
  EXPECT_EQ(Anotacoes(), (std::vector<std::string>{"da outra", "desta"}));
}

TEST_F(OutraEstacao, GivingUpEndsTheSaveWithNothingWrittenAndThePortugueseMessage) {
  janelas.Expect([&](ui::TForm& f) { dynamic_cast<Tfrmesperatrava&>(f).btdesiste->Click(); });
  try {
    Salva();
    ADD_FAILURE() << "the save went through";
  } catch (const EDadosEmUso& e) {
    EXPECT_STREQ(e.what(), kDadosEmUso);
  }
  EXPECT_EQ(trabalhos, 0);
  EXPECT_FALSE(loja->banco.InTransaction());
  // Once the other workstation has let go the next save goes straight through.
  EsperaOutra();
  Salva();
  EXPECT_EQ(janelas.Shown.size(), 1u);
  EXPECT_EQ(Anotacoes(), (std::vector<std::string>{"da outra", "desta"}));
}

TEST(EsperaTravaAjuste, OneAttemptsWaitReachesTheEngineAndTheSession) {
  components::InitializeComponentsUnit();
  {
    components::TVORTAQSession sessao(nullptr);
    aplica_espera_trava(sessao, {1000, 250});
    components::TVORTAQEngine& motor = *components::GetEngineComponent();
    const int pausa = motor.TableTransLockWaitTime();
    EXPECT_EQ(motor.TableTransLockRetryCount(), 1000 / pausa);
    EXPECT_EQ(motor.TableWriteLockRetryCount(), 32768);
    // The session's budget, (retries + 1) * wait, is the attempt's.
    EXPECT_EQ((sessao.LockRetryCount() + 1) * sessao.LockWaitTime(), 1000);
    aplica_espera_trava(sessao, {50, 250});
    EXPECT_EQ((sessao.LockRetryCount() + 1) * sessao.LockWaitTime(), 50);
  }
  components::FinalizeComponentsUnit();
}

TEST(EsperaTravaAjuste, OnlyLockErrorsMeanAnotherWorkstationHoldsTheData) {
  const struct {
    std::uint16_t codigo;
    bool trava;
  } casos[] = {
      {VORTAQ_TRANSLOCK, true},  {VORTAQ_WRITELOCK, true},    {VORTAQ_WRITEUNLOCK, true},
      {VORTAQ_TRANSUNLOCK, true}, {VORTAQ_LOCKREADLOCK, true}, {VORTAQ_LOCKED, true},
      {VORTAQ_RECLOCKFAILED, true}, {VORTAQ_KEYVIOL, false},  {VORTAQ_TABLEOPEN, false},
      {VORTAQ_UNLOCKFAILED, false}, {VORTAQ_REMOTECOMMLOST, false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(e_falha_de_trava(EVORTAQEngineError(c.codigo, {}, 0, 0)), c.trava) << c.codigo;
  }
  EXPECT_FALSE(e_falha_de_trava(Exception("Table is busy")));
}

}  // namespace lock_wait_test
}  // namespace
}  // namespace vortaq::shell
