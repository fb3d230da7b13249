// Two workstations edit one order, each in a process of its own with its
// own data module and the note files in one shared folder: both read the
// order, then one saves, then the other. A save writes only what its
// window changed and refuses what another workstation changed since it
// read the order; the shop's invariants hold after every case.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "components/engine/engine_unit.h"
#include "components/queries/vortaq_query.h"
#include "orders/order/controle_os.h"
#include "shell/module/dm.h"
#include "shell/scripts/script_file.h"
#include "shell/workflow/kit_stock.h"
#include "support/oficina_os.h"
#include "support/sinal.h"
#include "testing/child_process.h"
#include "testing/temp_folder.h"

namespace vortaq::orders::testing {
namespace {
namespace salva_concorrente_test {

// The note files as real files of one folder, which both processes see.
class NotasEmPasta final : public NotasOs {
 public:
  explicit NotasEmPasta(std::filesystem::path raiz) : raiz_(std::move(raiz)) {}
  std::string pasta_dados() const override { return "C:\\dados"; }
  std::string le_texto(const std::string& pasta, const std::string& arquivo) override {
    std::ifstream f(caminho(pasta, arquivo), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  bool grava_texto(const std::string& texto, const std::string& pasta,
                   const std::string& arquivo) override {
    std::ofstream f(caminho(pasta, arquivo), std::ios::binary | std::ios::trunc);
    f << texto;
    return static_cast<bool>(f);
  }

 private:
  std::filesystem::path caminho(std::string pasta, const std::string& arquivo) const {
    for (char& c : pasta)
      if (c == '\\' || c == ':') c = '_';
    return raiz_ / (pasta + "_" + arquivo);
  }
  std::filesystem::path raiz_;
};

constexpr int kOrdem = 1;

// What one workstation does once its turn comes: type into the window it
// opened (or delete the order), and save.
struct Estacao {
  std::function<void(ControleOs&)> digita;
  bool apaga = false;    // deletes the order instead
  bool segura = false;   // holds its transaction at its update while the other saves
  std::string recusa;    // empty: its save goes through; else a piece of the refusal
};

class SalvaConcorrente : public OrdemTeste {
 protected:
  void SetUp() override {
    OrdemTeste::SetUp();
    notas = std::make_unique<NotasEmPasta>(temp.System("notas"));
    std::filesystem::create_directories(temp.System("notas"));
    notas->grava_texto("NOTA LIDA", "C:\\dados\\os", "os_obs_1.txt");
  }

  // The child: opens the order, says it has read it, waits for its turn
  // (and, with espera, until the other holds its transaction), acts. Ends
  // with 0 when it saved, 2 when it was refused with e.recusa among its
  // messages, 3 otherwise.
  pid_t Filho(const Estacao& e, Sinal& leu, Sinal& vez, Sinal& dentro, bool espera) {
    return vortaq::testing::StartChild([&] {
      components::InitializeComponentsUnit();
      int codigo = 3;
      {
        shell::Tdm m(nullptr, [](std::exception_ptr x) { std::rethrow_exception(x); });
        m.qros->Open();
        m.qros->Locate("numero", db::Variant(kOrdem), {});
        PortasOs p = portas.portas();
        p.notas = notas.get();
        ControleOs c(m, p, principal);
        c.novo = false;
        c.cria();
        c.ativa();
        leu.da();
        vez.espera();
        if (e.apaga) {
          shell::apaga_os(shell::ScriptFile::cria("apaga_os_"), *m.dbdados, *m.qru, kOrdem);
          codigo = 0;
        } else {
          if (e.segura)
            m.qru->BeforeExecute = [&](db::TObject*) {
              if (m.qru->Text().rfind("update os set", 0) != 0) return;
              dentro.da();
              // The other save starts meanwhile and waits for this one.
              std::this_thread::sleep_for(std::chrono::milliseconds(300));
            };
          e.digita(c);
          if (espera) dentro.espera();
          portas.registro.clear();
          const bool salvou = c.salva();
          bool disse = false;
          for (const std::string& l : portas.registro)
            disse = disse || (!e.recusa.empty() && l.find(e.recusa) != std::string::npos);
          codigo = salvou && e.recusa.empty() ? 0 : !salvou && disse ? 2 : 3;
        }
      }
      components::FinalizeComponentsUnit();
      return codigo;
    });
  }

  // A reads, B reads, A acts, then B; how each ended.
  std::pair<int, int> Roda(const Estacao& a, const Estacao& b) {
    Para();
    loja->Close();
    components::FinalizeComponentsUnit();
    Sinal leu_a, leu_b, vez_a, vez_b, dentro;
    const pid_t pb = Filho(b, leu_b, vez_b, dentro, a.segura);
    leu_b.espera();
    const pid_t pa = Filho(a, leu_a, vez_a, dentro, false);
    leu_a.espera();
    vez_a.da();
    // B takes its turn while A may still hold its transaction.
    if (a.segura) vez_b.da();
    const int ra = vortaq::testing::FinishChild(pa);
    if (!a.segura) vez_b.da();
    const int rb = vortaq::testing::FinishChild(pb);
    components::InitializeComponentsUnit();
    return {ra, rb};
  }

  std::string Nota() { return notas->le_texto("C:\\dados\\os", "os_obs_1.txt"); }

  vortaq::testing::TempFolder temp;
  std::unique_ptr<NotasEmPasta> notas;
};

TEST_F(SalvaConcorrente, TheLaterSaveWritesOnlyItsChangesAndRefusesAnotherWorkstations) {
  const auto obs = [](const std::string& v) { return [v](ControleOs& c) { c.campos.edtobs = v; }; };
  const auto defeito = [](const std::string& v) {
    return [v](ControleOs& c) { c.campos.idcl[2] = v; };
  };
  const auto nota = [](const std::string& v) {
    return [v](ControleOs& c) { c.campos.edtobs_complementar = v; };
  };
  const std::string obs0 = Consulta("select obs from os where numero=1");
  const std::string defeito0 = Consulta("select id3cl from os where numero=1");
  struct Caso {
    const char* nome;
    Estacao a, b;
    std::string obs, defeito, nota;  // stored at the end ("" for the order: deleted)
  };
  const Caso casos[] = {
      {"A the requested service, B the fault",
       {obs("TROCA DE OLEO")}, {defeito("NAO LIGA")}, "TROCA DE OLEO\n", "NAO LIGA\n", "NOTA LIDA"},
      {"both the requested service",
       {obs("TROCA DE OLEO")}, {obs("ALINHAMENTO"), false, false, "(Serviço solicitado)"},
       "TROCA DE OLEO\n", defeito0, "NOTA LIDA"},
      {"both the requested service, A holding its transaction",
       {obs("TROCA DE OLEO"), false, true}, {obs("ALINHAMENTO"), false, false, "(Serviço solicitado)"},
       "TROCA DE OLEO\n", defeito0, "NOTA LIDA"},
      {"A the note, B the fault",
       {nota("NOTA DE A")}, {defeito("NAO LIGA")}, obs0, "NAO LIGA\n", "NOTA DE A"},
      {"both the note",
       {nota("NOTA DE A")}, {nota("NOTA DE B"), false, false, "(Informações complementares)"},
       obs0, defeito0, "NOTA DE A"},
      {"A deletes the order", {nullptr, true}, {obs("ALINHAMENTO"), false, false, "foi excluída em outra estação"},
       "", "", "NOTA LIDA"},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    Sql("update os set obs=" + std::string(obs0 == "NULL\n" ? "null" : "'" + obs0.substr(0, obs0.size() - 1) + "'") +
        ",id3cl=" + (defeito0 == "NULL\n" ? "null" : "'" + defeito0.substr(0, defeito0.size() - 1) + "'") +
        " where numero=1");
    notas->grava_texto("NOTA LIDA", "C:\\dados\\os", "os_obs_1.txt");
    const std::string estoque = EstoqueConservado();
    EXPECT_EQ(Roda(k.a, k.b), std::make_pair(0, k.b.recusa.empty() ? 0 : 2));
    EXPECT_EQ(Consulta("select obs from os where numero=1"), k.obs);
    EXPECT_EQ(Consulta("select id3cl from os where numero=1"), k.defeito);
    EXPECT_EQ(Nota(), k.nota);
    EXPECT_EQ(Invariantes(), std::vector<std::string>{});
    EXPECT_EQ(EstoqueConservado(), estoque);
    if (k.a.apaga) break;  // the order is gone for any later case
  }
}

}  // namespace salva_concorrente_test
}  // namespace
}  // namespace vortaq::orders::testing
