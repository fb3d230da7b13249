// The settlement posting against the demo shop's engine database, its rows
// checked against the independent model of modelo_baixa.py.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <functional>
#include <type_traits>
#include <map>
#include <utility>
#include <thread>

#include "components/databases/vortaq_database.h"
#include "components/engine/engine_unit.h"
#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "library/os/files.h"
#include "library/values/rtl_errors.h"
#include "orders/order/baixa_os.h"
#include "shell/module/dm.h"
#include "shell/scripts/script_file.h"
#include "shell/scripts/temp_files.h"
#include "shell/scripts/transaction.h"
#include "shell/workflow/kit_stock.h"
#include "shell/workflow/order_state.h"
#include "shop/schema/shop_schema.h"
#include "support/cenario_baixa.h"
#include "support/sinal.h"
#include "testing/child_process.h"
#include "testing/long_tests.h"
#include "testing/temp_folder.h"

namespace vortaq::orders::testing {
namespace {
namespace baixa_os_test {

const CasoBaixa kLinhaAlinhaPdv{"convênio linha a linha, com turnos", true, true, true, 100, 10, 4};
const CasoBaixa kOsInteira{"convênio pela OS inteira", true, false, false, 100, 10, 4};
const CasoBaixa kSemConvenio{"sem convênio nem desconto", false, true, false, 0, 0, 4};

// The posting is never given without the window's reading: a call that
// leaves it out, or hands a temporary that would be gone by the posting,
// does not compile.
static_assert(!std::is_constructible_v<ContextoBaixa, shell::Tdm&>);
static_assert(!std::is_constructible_v<ContextoBaixa, shell::Tdm&, RetratoOs>);
static_assert(std::is_constructible_v<ContextoBaixa, shell::Tdm&, const RetratoOs&>);

class BaixaOs : public OrdemTeste {
 protected:
  // The rich order and the case's payments; the module open on the order.
  void Prepara(const CasoBaixa& caso) {
    Para();
    numero = CriaOsRica(*loja);
    PreparaCaso(*loja, caso);
  }
  ResultadoBaixa Baixa(const CasoBaixa& caso) {
    Modulo(numero);
    const RetratoOs lido = le_retrato_os(*modulo, numero);
    ContextoBaixa c = Contexto(*modulo, portas, caso, lido);
    return baixa_os(c, caso.desconto, caso.percentual, caso.juros);
  }
  // The model's verdict on the tables now against antes.
  void ConfereModelo(const std::string& antes, const CasoBaixa& caso) {
    Para();
    const ResultadoModelo m = RodaModelo(antes, TabelasJson(*loja), numero, caso, portas);
    EXPECT_TRUE(m.confere) << caso.nome << "\n" << m.saida;
  }
  // Every shop table but the counters of "sistema".
  std::string SemContadores() {
    std::vector<std::string> tabelas;
    for (const auto& t : shop::ShopTables())
      if (t.Place == shop::TablePlace::Shop && t.Name != "sistema") tabelas.push_back(t.Name);
    return Foto(tabelas);
  }
  // TabelasJson, the rows of the tables SemContadores covers read once
  // into iguais and taken from there after: for a walk that checks after
  // each try that those tables are as they were.
  std::string TabelasJsonComIguais(std::map<std::string, std::string>& iguais) {
    const std::string r = TabelasJson([&](const shop::ShopTable& t, bool local) {
      const bool igual = !local && t.Name != "sistema";
      if (const auto guardada = iguais.find(t.Name); igual && guardada != iguais.end())
        return guardada->second;
      auto q = (local ? loja->Local() : loja->Shop()).Query("SELECT * FROM " + t.Name);
      q->Open();
      std::string linhas = LinhasJson(*q, t);
      q->Close();
      if (igual) iguais[t.Name] = linhas;
      return linhas;
    });
    loja->Close();
    return r;
  }

  int numero = 0;
};

class BaixaOsCasos : public BaixaOs, public ::testing::WithParamInterface<CasoBaixa> {};

TEST_P(BaixaOsCasos, EveryTableEndsAsTheModelSays) {
  const CasoBaixa& caso = GetParam();
  Prepara(caso);
  const std::string antes = TabelasJson(*loja);
  const ResultadoBaixa r = Baixa(caso);
  ConfereModelo(antes, caso);

  // The script stays in the user's own folder of temp under the order's
  // number, for the user alone; a note per instalment, in the data
  // folder's documents.
  EXPECT_TRUE(std::filesystem::exists(r.script));
  EXPECT_EQ(r.script.parent_path(), shell::pasta_privada());
  EXPECT_EQ(std::filesystem::status(r.script).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_TRUE(r.script.filename().string().starts_with("baixa_os_2024-05-02-14-03-09"));
  EXPECT_TRUE(r.script.filename().string().ends_with("_" + std::string(9 - std::to_string(numero).size(), '0') +
                                                      std::to_string(numero) + ".txt"))
      << r.script;
  ASSERT_EQ(r.receber.size(), 4u);
  EXPECT_EQ(r.receber[1], r.receber[0] + 1);
  for (std::int32_t nro : r.receber)
    EXPECT_EQ(portas.notas["C:\\dados\\documentos|obscr_" + std::to_string(nro) + ".txt"],
              "OS NRo. " + std::to_string(numero) +
                  " VEÍCULO Placa ABC1D23 Modelo GOL 1.0 Ano 2019 Cor PRATA KM 45000 CONSERTO");
}

std::string NomeDoCaso(const ::testing::TestParamInfo<CasoBaixa>& info) {
  static const char* const nomes[] = {"ConvenioLinhaALinhaComTurnos", "ConvenioPelaOsInteira",
                                      "SemConvenioNemDesconto"};
  return nomes[info.index];
}

INSTANTIATE_TEST_SUITE_P(Casos, BaixaOsCasos,
                         ::testing::Values(kLinhaAlinhaPdv, kOsInteira, kSemConvenio), NomeDoCaso);

// The script's statements in the order the sale is written.
TEST_F(BaixaOs, TheScriptWritesTheSaleThenItsLinesThenThePaymentsThenTheOrder) {
  Prepara(kLinhaAlinhaPdv);
  const ResultadoBaixa r = Baixa(kLinhaAlinhaPdv);
  std::ifstream f(r.script);
  std::vector<std::string> tabelas;
  for (std::string l; std::getline(f, l);) {
    std::istringstream in(l);
    std::string a, b, c;
    in >> a >> b >> c;
    std::string t = a == "update" ? b : c;
    t = t.substr(0, t.find('('));
    tabelas.push_back(t);
  }
  // Per payment: its account credit (not for the convênio), cupom2, os3,
  // then cash/till, till + receivable, or the voucher.
  const std::vector<std::string> parcela = {"ficha", "cupom2", "os3", "pdv1", "cr"};
  std::vector<std::string> esperado = {
      "cupom",  "cupom1", "ficha", "cupom1", "ficha",   // materials and their debits
      "ficha",  "cupom3", "ficha", "cupom3",            // labour
      "ficha",  "cupom4",                               // expense
      "ficha",                                          // the discount credit
      "ficha",  "cupom2", "os3",                        // advance
      "ficha",  "cupom2", "os3",   "cp"};               // voucher
  for (int i = 0; i < 4; ++i) esperado.insert(esperado.end(), parcela.begin(), parcela.end());
  for (const char* t : {"cupom2", "os3",                      // convênio
                        "ficha", "cupom2", "os3", "pdv1",     // cash
                        "os"})
    esperado.push_back(t);
  EXPECT_EQ(tabelas, esperado);
}

TEST_F(BaixaOs, CouponLineItemsFollowTheCouponNumber) {
  struct Caso {
    int cupom;
    std::int64_t primeiro;
  };
  for (const Caso c : {Caso{1233, 123401}, Caso{123456788, 2345678901}}) {
    Prepara(kSemConvenio);
    Sql("UPDATE sistema SET CUPOM_Numero_sequencial=" + std::to_string(c.cupom) + ";");
    const ResultadoBaixa r = Baixa(kSemConvenio);
    EXPECT_EQ(r.cupom, c.cupom + 1);
    EXPECT_EQ(Consulta("select item from cupom1 where numero=" + std::to_string(r.cupom) +
                       " order by item"),
              std::to_string(c.primeiro) + "\n" + std::to_string(c.primeiro + 1) + "\n");
  }
}

TEST_F(BaixaOs, ASettledOrderIsRefusedBeforeAnyNumberIsDrawn) {
  Prepara(kSemConvenio);
  Baixa(kSemConvenio);
  Para();
  const std::string antes = Foto({"sistema", "cupom", "caixa", "cr", "os3", "os"});
  EXPECT_THROW(Baixa(kSemConvenio), OsJaEncerrada);
  EXPECT_EQ(Foto({"sistema", "cupom", "caixa", "cr", "os3", "os"}), antes);
}

// Another workstation settles the order after this one's first check: the
// transaction reads the status again and writes nothing.
TEST_F(BaixaOs, AnOrderSettledMeanwhileIsRefusedInsideTheTransaction) {
  Prepara(kSemConvenio);
  Modulo(numero);
  const RetratoOs lido = le_retrato_os(*modulo, numero);
  const std::string n = std::to_string(numero);
  bool feito = false;
  modulo->tblconfigos->AfterOpen = [&](db::TDataSet*) {
    if (feito) return;
    feito = true;
    loja->Shop().Run("UPDATE os SET status='B' WHERE numero=" + n + ";");
  };
  ContextoBaixa c = Contexto(*modulo, portas, kSemConvenio, lido);
  EXPECT_THROW(baixa_os(c, 0, 0, 4), OsJaEncerrada);
  EXPECT_FALSE(modulo->dbdados->InTransaction());
  loja->Close();
  EXPECT_EQ(Consulta("select count(*) from cupom where osnumero=" + n), "0\n");
  EXPECT_EQ(Consulta("select count(*) from os3 where numero=" + n), "0\n");
}

// A voucher that cannot pay stops the posting before any number is drawn.
TEST_F(BaixaOs, AVoucherThatCannotPayIsRefusedBeforeAnyNumberIsDrawn) {
  struct Caso {
    const char* nome;
    std::string loja, venda1;  // what changes in the shop and in "venda1"
    std::string mensagem;
  };
  const std::vector<Caso> casos = {
      {"gasto por outra venda", "UPDATE cp SET baixado=TRUE WHERE documento='90000001';", "",
       "O vale 90000001 já foi usado em outra venda e não paga esta OS !"},
      {"lançado duas vezes", "",
       "INSERT INTO venda1 (venc,valor,pgto,forma,evento,numero) "
       "VALUES ('2024-05-02',50,FALSE,'VALE COMPRAS',5,'90000001');",
       "O vale 90000001 foi lançado duas vezes nesta operação !"},
      {"desconhecido", "", "UPDATE venda1 SET numero='99999999' WHERE evento=5;",
       "O vale 99999999 não foi encontrado !"},
      {"de outro tipo", "UPDATE cp SET tipo=5 WHERE documento='90000001';", "",
       "O vale 90000001 não foi encontrado !"},
  };
  for (const Caso& c : casos) {
    Prepara(kSemConvenio);
    if (!c.loja.empty()) Sql(c.loja);
    if (!c.venda1.empty()) {
      loja->Local().Run(c.venda1);
      loja->Close();
    }
    const std::string antes = Foto({"sistema", "cupom", "caixa", "cr", "os3", "os", "cp"});
    try {
      Baixa(kSemConvenio);
      ADD_FAILURE() << c.nome << ": posted";
    } catch (const ValeIndisponivel& e) {
      EXPECT_EQ(e.what(), c.mensagem) << c.nome;
    }
    EXPECT_FALSE(modulo->dbdados->InTransaction()) << c.nome;
    EXPECT_EQ(Foto({"sistema", "cupom", "caixa", "cr", "os3", "os", "cp"}), antes) << c.nome;
  }
}

TEST_F(BaixaOs, AnEmptyShopBranchWithAnInstalmentStopsBeforeAnythingIsWritten) {
  Prepara(kSemConvenio);
  Sql("UPDATE sistema SET filial=NULL;");
  Para();
  const std::string antes = Foto({"sistema", "cupom", "cupom2", "cr", "os3", "os", "caixa"});
  EXPECT_THROW(Baixa(kSemConvenio), EConvertError);
  EXPECT_FALSE(modulo->dbdados->InTransaction());
  EXPECT_EQ(Foto({"sistema", "cupom", "cupom2", "cr", "os3", "os", "caixa"}), antes);
  EXPECT_TRUE(portas.notas.empty());
}

// Statement k of the script fails, for every k (a sample of them; every
// one in the long form): nothing is written but the counters, no
// transaction stays open, and the next try posts it all.
TEST_F(BaixaOs, AFailureAtAnyStatementLeavesEveryTableAsItWas) {
  Prepara(kLinhaAlinhaPdv);
  const std::string tabelas = SemContadores();
  bool postou = false;
  std::size_t instrucoes = 0;
  const vortaq::testing::SampledWalk amostra(3);
  int k = 1;
  int ultima_falha = 0;
  // A failed try is checked to leave every table but the counters as it
  // was: those are read for the model once.
  std::map<std::string, std::string> iguais;
  for (; !postou && k < 200; ++k) {
    if (!amostra.Takes(k)) continue;
    Para();
    const std::string antes = TabelasJsonComIguais(iguais);
    Modulo(numero);
    const RetratoOs lido = le_retrato_os(*modulo, numero);
    ContextoBaixa c = Contexto(*modulo, portas, kLinhaAlinhaPdv, lido);
    bool disparou = false;
    try {
      FalhaNaInstrucao falha(*modulo->qru, "insert into cupom ", k);
      const ResultadoBaixa r = baixa_os(c, 100, 10, 4);
      disparou = falha.disparou();
      postou = true;
      std::ifstream f(r.script);
      for (std::string l; std::getline(f, l);) ++instrucoes;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), ("falha provocada na instrução " + std::to_string(k)).c_str());
      EXPECT_FALSE(modulo->dbdados->InTransaction()) << k;
      EXPECT_EQ(SemContadores(), tabelas) << "statement " << k;
      EXPECT_TRUE(portas.notas.empty()) << k;
      ultima_falha = k;
    }
    EXPECT_FALSE(disparou);
    if (postou) ConfereModelo(antes, kLinhaAlinhaPdv);
    if (HasFailure()) return;
  }
  EXPECT_TRUE(postou);
  // Every statement of the script taken failed once before it went
  // through: it went through at the first k past its last statement.
  const int posta_em = k - 1;
  EXPECT_LE(static_cast<std::size_t>(ultima_falha), instrucoes);
  EXPECT_LT(instrucoes, static_cast<std::size_t>(posta_em));
}

// The posting of order os by a child process on the workstation folder
// pasta (the current one when empty): ganchos set the hooks on its module,
// and the child ends with 0 when it posted, else with what recusa makes of
// the refusal.
pid_t BaixaEmFilho(Portas& portas, int os, const std::string& pasta,
                   const std::function<void(shell::Tdm&)>& ganchos,
                   const std::function<int(std::exception_ptr)>& recusa) {
  return vortaq::testing::StartChild([&, os, pasta] {
    if (!pasta.empty()) std::filesystem::current_path(pasta);
    components::InitializeComponentsUnit();
    int codigo = 0;
    {
      shell::Tdm m(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
      m.qros->Open();
      m.qros->Locate("numero", db::Variant(os), {});
      // Read as the window reads it when it opens, before the hooks.
      const RetratoOs lido = le_retrato_os(m, os);
      ganchos(m);
      ContextoBaixa c = Contexto(m, portas, kSemConvenio, lido);
      try {
        baixa_os(c, 0, 0, 4);
      } catch (...) {
        codigo = recusa(std::current_exception());
      }
    }
    components::FinalizeComponentsUnit();
    return codigo;
  });
}

// 3, with the refusal's text on standard error, so that a failing run
// says what the child met.
int Inesperada(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    std::fprintf(stderr, "child %d refused: %s\n", static_cast<int>(getpid()), x.what());
  } catch (...) {
    std::fprintf(stderr, "child %d refused by a non-standard exception\n", static_cast<int>(getpid()));
  }
  return 3;
}

// 2 when the refusal is an E that esperada accepts, else 3.
template <class E>
int Recusa(
    std::exception_ptr e, const std::function<bool(const E&)>& esperada = [](const E&) { return true; }) {
  try {
    std::rethrow_exception(e);
  } catch (const E& x) {
    if (esperada(x)) return 2;
  } catch (...) {
  }
  return Inesperada(e);
}

// How the two children ended; the parent's components unit started again.
std::pair<int, int> Terminam(pid_t a, pid_t b) {
  const int ra = vortaq::testing::FinishChild(a);
  const int rb = vortaq::testing::FinishChild(b);
  components::InitializeComponentsUnit();
  return {ra, rb};
}

// The first process is held at the first statement of its transaction
// until the signal conferiu.
void SeguraNaTransacao(shell::Tdm& m, Sinal& dentro, Sinal& conferiu) {
  m.qru->BeforeExecute = [&m, &dentro, &conferiu](db::TObject*) {
    if (m.qru->Text().rfind("insert into cupom ", 0) != 0) return;
    dentro.da();
    conferiu.espera();
  };
}

// Two processes settle one order at once: the second passes the first
// check while the first holds the transaction, and is refused inside its
// own.
TEST_F(BaixaOs, TwoProcessesSettlingOneOrderPostItOnce) {
  Prepara(kSemConvenio);
  loja->Close();
  components::FinalizeComponentsUnit();
  // dentro: the first is inside its transaction; conferiu: the second
  // is at its first check.
  Sinal dentro, conferiu;
  bool conferido = false;
  const pid_t a = BaixaEmFilho(
      portas, numero, "", [&](shell::Tdm& m) { SeguraNaTransacao(m, dentro, conferiu); },
      Inesperada);
  const pid_t b = BaixaEmFilho(
      portas, numero, "",
      [&](shell::Tdm& m) {
        m.qru->BeforeExecute = [&](db::TObject*) {
          if (conferido || m.qru->Text().rfind("select status", 0) != 0) return;
          conferido = true;
          dentro.espera();
          conferiu.da();
        };
      },
      [](std::exception_ptr e) {
        // When the first commits before the second checks its voucher, the
        // voucher the first spent refuses it first: posted once either way.
        try {
          std::rethrow_exception(e);
        } catch (const ValeIndisponivel&) {
          return 2;
        } catch (...) {
        }
        return Recusa<OsJaEncerrada>(e);
      });
  EXPECT_EQ(Terminam(a, b), std::make_pair(0, 2));
  const std::string n = std::to_string(numero);
  EXPECT_EQ(Consulta("select count(*) from cupom where osnumero=" + n), "1\n");
  EXPECT_EQ(Consulta("select count(*) from os3 where numero=" + n), "7\n");
  EXPECT_EQ(Consulta("select status from os where numero=" + n), "B\n");
}

// Another workstation budgets, concludes or deletes the order after this
// one's first check: the posting reads the order again inside its
// transaction, posts nothing and says what happened; the shop's
// invariants hold.
TEST_F(BaixaOs, AnOrderBudgetedConcludedOrDeletedMeanwhileIsNotPosted) {
  struct Caso {
    const char* nome;
    std::function<void(shell::Tdm&, int)> muda;
    const char* mensagem;
  };
  const Caso casos[] = {
      {"orçamento",
       [](shell::Tdm& m, int os) { shell::muda_orcamento(*m.dbdados, *m.qru, os, true); },
       " foi transformada em orçamento em outra estação."},
      {"concluída",
       [](shell::Tdm& m, int os) {
         shell::em_transacao(*m.dbdados, [&] {
           m.qru->SetSQLText("update os set status_baixar=1 where numero=" + std::to_string(os));
           m.qru->ExecSQL();
         });
       },
       " foi concluída em outra estação."},
      {"excluída",
       [](shell::Tdm& m, int os) {
         shell::apaga_os(shell::ScriptFile::cria("apaga_os_"), *m.dbdados, *m.qru, os);
       },
       " foi excluída em outra estação."},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    Prepara(kSemConvenio);
    Para();
    const std::string estoque = EstoqueConservado();
    const std::string esperada = "A OS " + std::to_string(numero) + k.mensagem;
    loja->Close();
    components::FinalizeComponentsUnit();
    Sinal conferiu, mudou;
    bool parou = false;
    // 2: refused with the message, after it passed the first check.
    const pid_t b = BaixaEmFilho(
        portas, numero, "",
        [&](shell::Tdm& m) {
          m.tblconfigos->AfterOpen = [&](db::TDataSet*) {
            if (parou) return;
            parou = true;
            conferiu.da();
            mudou.espera();
          };
        },
        [&](std::exception_ptr e) {
          return Recusa<shell::OsMudou>(
              e, [&](const shell::OsMudou& x) { return parou && x.what() == esperada; });
        });
    const pid_t a = vortaq::testing::StartChild([&] {
      conferiu.espera();
      components::InitializeComponentsUnit();
      {
        shell::Tdm m(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
        k.muda(m, numero);
      }
      components::FinalizeComponentsUnit();
      mudou.da();
      return 0;
    });
    EXPECT_EQ(Terminam(a, b), std::make_pair(0, 2));
    const std::string n = std::to_string(numero);
    EXPECT_EQ(Consulta("select count(*) from cupom where osnumero=" + n), "0\n");
    EXPECT_EQ(Consulta("select count(*) from os3 where numero=" + n), "0\n");
    EXPECT_EQ(Invariantes(), std::vector<std::string>{});
    EXPECT_EQ(EstoqueConservado(), estoque);
  }
}

// Two workstations settle two orders with one voucher at once: the second
// finds it unspent at its first check, while the first holds its
// transaction, and is refused inside its own. The voucher then pays the
// first sale alone, and every sale's cash rows are its cash payments.
TEST_F(BaixaOs, TwoWorkstationsTakingOneVoucherPostOneSale) {
  Prepara(kSemConvenio);
  const int outra = CriaOsRica(*loja);
  // The second workstation: the first one's tables, "venda1" with the
  // same payments.
  vortaq::testing::TempFolder temp;
  const std::filesystem::path estacao = temp.System("estacao2");
  std::filesystem::create_directories(estacao);
  for (const auto& e : std::filesystem::directory_iterator(loja->LocalFolder()))
    if (e.is_regular_file()) std::filesystem::copy_file(e.path(), estacao / e.path().filename());
  loja->Close();
  components::FinalizeComponentsUnit();
  Sinal dentro, conferiu;
  bool esperou = false, passou = false;
  const pid_t a = BaixaEmFilho(
      portas, numero, loja->LocalFolder(),
      [&](shell::Tdm& m) { SeguraNaTransacao(m, dentro, conferiu); },
      Inesperada);
  // 2: refused for the voucher after it passed the first check.
  const pid_t b = BaixaEmFilho(
      portas, outra, estacao.string(),
      [&](shell::Tdm& m) {
        m.qru->BeforeExecute = [&](db::TObject*) {
          if (esperou || m.qru->Text().rfind("select status", 0) != 0) return;
          esperou = true;
          dentro.espera();
        };
        // The shop's settings are read right after the vouchers.
        m.tblconfigos->AfterOpen = [&](db::TDataSet*) {
          if (!passou) conferiu.da();
          passou = true;
        };
      },
      [&](std::exception_ptr e) {
        return Recusa<ValeIndisponivel>(
            e, [&](const ValeIndisponivel& v) { return passou && v.numero == "90000001"; });
      });
  EXPECT_EQ(Terminam(a, b), std::make_pair(0, 2));

  const std::string n = std::to_string(numero), o = std::to_string(outra);
  EXPECT_EQ(Consulta("select status from os where numero=" + n), "B\n");
  EXPECT_EQ(Consulta("select status from os where numero=" + o), "O\n");
  EXPECT_EQ(Consulta("select count(*) from cupom where osnumero=" + n), "1\n");
  EXPECT_EQ(Consulta("select count(*) from cupom where osnumero=" + o), "0\n");
  const std::string cupom = Consulta("select numero_cupom from os where numero=" + n);
  EXPECT_EQ(Consulta("select baixado,cupom from cp where documento='90000001'"), "True|" + cupom);
  EXPECT_EQ(Consulta("select numero from os3 where vale_compras_numero='90000001'"), n + "\n");
  // The cash rows of the sale's movement are its cash payments.
  const std::string movimento = Consulta("select movimento from os where numero=" + n);
  EXPECT_EQ(Consulta("select sum(entrada) from caixa where movimento=" + movimento),
            Consulta("select sum(valor) from cupom2 where evento=0 and numero=" + cupom));
}

// A process killed at a write of the script's commit leaves the
// settlement whole or absent; the kill moves later each time until the
// commit gets through. VORTAQ_TODAS_AS_ESCRITAS=1 (or
// VORTAQ_LONG_TESTS=1) kills at every write.
std::atomic<int> gEscritasAteMorrer{0};

ssize_t PwriteQueMorre(int fd, const void* b, size_t n, off_t o) {
  if (--gEscritasAteMorrer == 0) {
    (void)!::pwrite(fd, b, n / 2, o);
    raise(SIGKILL);
  }
  return ::pwrite(fd, b, n, o);
}

TEST_F(BaixaOs, AProcessKilledDuringTheCommitLeavesTheSettlementWholeOrAbsent) {
  // The writes it cuts are the workstation's own; over a server the
  // server's process writes the files.
  if (servidor) GTEST_SKIP() << "the workstation writes no file over a server";
  Prepara(kLinhaAlinhaPdv);
  const bool todas =
      std::getenv("VORTAQ_TODAS_AS_ESCRITAS") != nullptr || vortaq::testing::LongTests();
  bool inteira = false;
  int mortes = 0;
  // Nothing writes between one kill's check and the next start: the
  // tables read for the check are the next run's before.
  std::string antes = TabelasJson(*loja);
  for (int escrita = 1, passo = 1; !inteira && escrita < 5000;
       escrita += todas ? 1 : passo, passo = todas ? 1 : passo + 1) {
    loja->Close();
    components::FinalizeComponentsUnit();
    const pid_t filho = vortaq::testing::StartChild([&] {
      components::InitializeComponentsUnit();
      shell::Tdm m(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
      m.qros->Open();
      m.qros->Locate("numero", db::Variant(numero), {});
      const RetratoOs lido = le_retrato_os(m, numero);
      // Armed once the order's update, the last statement, has run.
      m.qru->AfterExecute = [&](db::TObject*) {
        if (m.qru->Text().rfind("update os ", 0) != 0) return;
        gEscritasAteMorrer = escrita;
        OSSetPwriteForTesting(PwriteQueMorre);
      };
      ContextoBaixa c = Contexto(m, portas, kLinhaAlinhaPdv, lido);
      baixa_os(c, 100, 10, 4);
      OSSetPwriteForTesting(nullptr);
      std::_Exit(0);
      return 0;
    });
    const int estado = vortaq::testing::FinishChild(filho);
    components::InitializeComponentsUnit();
    ASSERT_TRUE(estado == 0 || estado == 100 + SIGKILL) << "write " << escrita << ": " << estado;
    mortes += estado != 0 ? 1 : 0;
    std::string depois = TabelasJson(*loja);
    const ResultadoModelo m = RodaModelo(antes, depois, numero, kLinhaAlinhaPdv, portas, true);
    ASSERT_TRUE(m.confere) << "killed at write " << escrita << "\n" << m.saida;
    inteira = m.saida.find("inteiro") != std::string::npos;
    if (estado == 0) {
      EXPECT_TRUE(inteira) << escrita;
    }
    antes = std::move(depois);
  }
  EXPECT_TRUE(inteira);
  EXPECT_GT(mortes, 0);
}

}  // namespace baixa_os_test
}  // namespace
}  // namespace vortaq::orders::testing
