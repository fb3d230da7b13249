// Two workstations, each a process of its own on one shop: B opens the
// settlement window on an order and enters the payments that cover it; A
// changes the order through its own windows (adds a material line, changes
// a labour line, undoes an advance); B finishes. The posting reads what
// the window decided on again inside its transaction: nothing is written,
// B's window says what changed and reads the order again; paying what is
// due now, B settles it, and the sale covers the lines the order is
// closed with, the cash book holds the sale's cash payments and the stock
// is conserved.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "components/engine/engine_unit.h"
#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "orders/order/controle_adiantamentos.h"
#include "orders/order/controle_item.h"
#include "orders/order/controle_itemmo.h"
#include "orders/settlement_window/controle_fechamento.h"
#include "rules/texts.h"
#include "settlement_window/portas_fechamento_teste.h"
#include "shop/testing/shop_fixture.h"
#include "support/sinal.h"
#include "testing/child_process.h"

namespace vortaq::orders::testing {
namespace {
namespace fechamento_concorrente_test {

using shop::testing::OrderSpec;

// What the other workstation does to the order while B's window is open.
struct Caso {
  const char* nome;
  std::function<bool(shell::Tdm&, Portas&)> muda;  // true when it went through
  std::string mudancas;   // what B's refusal says changed
  std::string devido;     // the amount due B's window shows afterwards
};

bool IncluiMaterial(shell::Tdm& m, Portas& portas) {
  ControleItem c(m, portas.portas());
  c.novo = true;
  c.ativa();
  c.campos.edtcodigo = "1";
  c.campos.edtqtde = "1,00";
  c.campos.edtvalor = "10,00";
  c.sai_campo();
  return c.salva();
}

// The save writes the line again under a new item.
bool AlteraPrecoMaterial(shell::Tdm& m, Portas& portas) {
  m.tblos1->Close();
  m.tblos1->Open();
  m.tblos1->First();
  ControleItem c(m, portas.portas());
  c.novo = false;
  c.ativa();
  c.campos.edtvalor = "51,00";
  c.sai_campo();
  return c.salva();
}

bool AlteraServico(shell::Tdm& m, Portas& portas) {
  m.tblos2->Close();
  m.tblos2->Open();
  m.tblos2->First();
  ControleItemMo c(m, portas.portas());
  c.novo = false;
  c.ativa();
  // The fixture's line names no employee; the window asks for one.
  c.campos.edtcodigo = "1";
  c.campos.edtqtde = "3,00";
  c.sai_campo();
  return c.salva();
}

bool EstornaAdiantamento(shell::Tdm& m, Portas& portas) {
  SenhaConcedida senha;
  PortasOs p = portas.portas();
  p.senha = &senha;
  portas.respostas = {true};
  ControleAdiantamentos a(m, p);
  a.entra();
  a.apaga();
  return true;
}

class FechamentoConcorrente : public OrdemTeste {
 protected:
  // 71,00: a material of 41,00 and a labour line of 30,00; an advance of
  // 30,00 posted through the payments page (its cash row with it).
  int Ordem() {
    OrderSpec o;
    o.Customer = 1;
    o.Materials = {{1, 1, 41}};
    o.Services = {{"REVISAO", 1, 30}};
    const int n = loja->Order(o);
    shell::Tdm& m = Modulo(n);
    Maquina maquina;
    PortasOs p = portas.portas();
    p.maquina = &maquina;
    ControleAdiantamentos a(m, p);
    a.entra();
    a.novo();
    a.campos.edtvalor = "30,00";
    EXPECT_TRUE(a.salva());
    Para();
    return n;
  }

  // B: the window opened and its payments entered, then A's turn, then
  // "Encerrar operação". 2 when it was refused with the message, read the
  // order again to esperado, and settled it once paid again; 3 otherwise
  // (what it met on stderr).
  pid_t EstacaoB(int numero, const Caso& k, Sinal& leu, Sinal& mudou) {
    return vortaq::testing::StartChild([&, numero] {
      return OutraEstacao(numero, [&](shell::Tdm& m) {
        int codigo = 3;
        PortasFechamentoTeste falsas{portas};
        falsas.dm = &m;
        // The window's posting is the real one, held to what it read.
        falsas.baixa_real();
        ControleFechamento f(m, falsas.portas());
        f.ativa();
        const auto paga = [&] {
          f.campos.edtpgto = f.campos.edtsaldo;
          f.atalho('d');
        };
        paga();
        leu.da();
        mudou.espera();
        portas.registro.clear();
        const std::string esperada = "mensagem0:A OS " + std::to_string(numero) +
                                     " foi alterada em outra estação enquanto o fechamento "
                                     "estava aberto: " +
                                     k.mudancas +
                                     ". Nada foi lançado: o fechamento mostra agora a OS como "
                                     "ela está.";
        try {
          f.encerra();
          bool disse = false;
          for (const std::string& l : portas.registro) disse = disse || l == esperada;
          const bool releu = !f.fechar && shell::Trim(f.campos.edtvltotal) == k.devido &&
                             f.foco == "edtpgto";
          if (!disse || !releu) {
            for (const std::string& l : portas.registro) std::fprintf(stderr, "B: %s\n", l.c_str());
            std::fprintf(stderr, "B: devido %s fechar %d foco %s\n", f.campos.edtvltotal.c_str(),
                         f.fechar, f.foco.c_str());
          } else {
            paga();
            f.encerra();
            codigo = f.fechar ? 2 : 4;
          }
        } catch (const std::exception& e) {
          std::fprintf(stderr, "B: %s\n", e.what());
        }
        return codigo;
      });
    });
  }

  pid_t EstacaoA(int numero, const Caso& k, Sinal& leu, Sinal& mudou) {
    return vortaq::testing::StartChild([&, numero] {
      leu.espera();
      const int codigo = OutraEstacao(numero, [&](shell::Tdm& m) {
        try {
          return k.muda(m, portas) ? 0 : 3;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "A: %s\n", e.what());
        }
        return 3;
      });
      mudou.da();
      return codigo;
    });
  }

  // The settled order's sale holds its lines as the order was closed with
  // them: one coupon line per material and per labour line, the sale's
  // amounts the sums of the lines, its payments at least the amount due,
  // and the advances it counted the order's advances.
  std::vector<std::string> VendaCobreLinhas(int numero_os) {
    std::vector<std::string> quebras;
    for (const auto& os : Tabela(Consulta("select numero,numero_cupom from os where status='B' "
                                          "and numero=" + std::to_string(numero_os)))) {
      const std::string n = os[0], cupom = os[1];
      const auto soma = [&](const std::string& select) {
        return Quantia(Tabela(Consulta(select)).at(0).at(0));
      };
      const auto conta = [&](const std::string& select) { return Consulta(select); };
      const auto venda =
          Tabela(Consulta("select produtos,servicos,despesas,total from cupom where numero=" + cupom))
              .at(0);
      const double pc = soma("select sum(total) from os1 where numero=" + n);
      const double mo = soma("select sum(total) from os2 where numero=" + n);
      const double desp = soma("select sum(total) from os5 where numero=" + n);
      if (std::fabs(Quantia(venda[0]) - pc) > 0.005 || std::fabs(Quantia(venda[1]) - mo) > 0.005 ||
          std::fabs(Quantia(venda[2]) - desp) > 0.005 ||
          std::fabs(Quantia(venda[3]) - (pc + mo + desp)) > 0.005)
        quebras.push_back("OS " + n + ": venda de " + venda[3] + " para linhas de " +
                          std::to_string(pc + mo + desp));
      if (conta("select count(*) from cupom1 where numero=" + cupom) !=
          conta("select count(*) from os1 where numero=" + n))
        quebras.push_back("OS " + n + ": itens de material da venda diferem da OS");
      if (conta("select count(*) from cupom3 where numero=" + cupom) !=
          conta("select count(*) from os2 where numero=" + n))
        quebras.push_back("OS " + n + ": serviços da venda diferem da OS");
      const double pago = soma("select sum(valor) from cupom2 where numero=" + cupom);
      if (pago + 0.005 < Quantia(venda[3]))
        quebras.push_back("OS " + n + ": pagamentos de " + std::to_string(pago) + " para " + venda[3]);
      // The advances the sale counted are still the order's.
      if (soma("select sum(valor) from cupom2 where evento=6 and numero=" + cupom) !=
          soma("select sum(valor) from os10 where numero=" + n))
        quebras.push_back("OS " + n + ": adiantamentos da venda diferem da OS");
    }
    return quebras;
  }
};

TEST_F(FechamentoConcorrente, ASettlementPostsOnlyWhatItsWindowRead) {
  const Caso casos[] = {
      {"A adds a material line", IncluiMaterial, "1 material incluído; total de R$ 71,00 para R$ 81,00",
       "81,00"},
      {"A changes a material line's price", AlteraPrecoMaterial,
       "1 material alterado; total de R$ 71,00 para R$ 81,00", "81,00"},
      {"A changes a labour line", AlteraServico, "1 serviço alterado; total de R$ 71,00 para R$ 131,00",
       "131,00"},
      {"A undoes the advance", EstornaAdiantamento, "1 adiantamento excluído", "71,00"},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    const int n = Ordem();
    const std::string estoque = EstoqueConservado();
    const std::string cupons = Consulta("select count(*) from cupom");
    loja->Close();
    components::FinalizeComponentsUnit();
    Sinal leu, mudou;
    // The refused finish must have written nothing: the sale B posts
    // afterwards is checked against the order as A left it.
    const pid_t b = EstacaoB(n, k, leu, mudou);
    const pid_t a = EstacaoA(n, k, leu, mudou);
    EXPECT_EQ(vortaq::testing::FinishChild(a), 0);
    EXPECT_EQ(vortaq::testing::FinishChild(b), 2);
    components::InitializeComponentsUnit();
    const std::string s = std::to_string(n);
    EXPECT_EQ(Consulta("select status from os where numero=" + s), "B\n");
    EXPECT_EQ(Consulta("select count(*) from cupom where osnumero=" + s), "1\n");
    EXPECT_EQ(std::stoi(Consulta("select count(*) from cupom")), std::stoi(cupons) + 1);
    EXPECT_EQ(VendaCobreLinhas(n), std::vector<std::string>{});
    EXPECT_EQ(Invariantes(), std::vector<std::string>{});
    EXPECT_EQ(EstoqueConservado(), estoque);
  }
}

// What the refusal says changed, for each kind of change.
TEST(MudancasRetrato, SayWhatChangedInTheClerksWords) {
  RetratoOs a;
  a.numero = 7;
  a.total = 71;
  a.materiais = {{1, "1", 1, 41, 0, 0, 41}};
  a.servicos = {{2, "1", "REVISAO", "HR", "", 1, 30, 30}};
  a.linhas_despesa = {{3, "GUINCHO", "UN", "", 1, 10, 10}, {4, "PEDAGIO", "UN", "", 1, 5, 5}};
  a.adiantamentos = {{"06/05/2024", "DINHEIRO", 30, 20}};
  struct Texto {
    const char* nome;
    std::function<void(RetratoOs&)> muda;
    const char* texto;
  };
  const Texto casos[] = {
      {"nothing", [](RetratoOs&) {}, ""},
      {"two expenses deleted",
       [](RetratoOs& r) {
         r.linhas_despesa.clear();
         r.total = 56;
       },
       "2 despesas excluídas; total de R$ 71,00 para R$ 56,00"},
      {"an expense changed", [](RetratoOs& r) { r.linhas_despesa[1].descricao = "BALSA"; },
       "1 despesa alterada"},
      {"an advance changed and one added",
       [](RetratoOs& r) {
         r.adiantamentos[0].valor = 40;
         r.adiantamentos.push_back({"07/05/2024", "PIX", 5, 21});
       },
       "1 adiantamento incluído; 1 adiantamento alterado"},
      {"the customer", [](RetratoOs& r) { r.codigo = "9"; }, "o cliente foi trocado"},
      {"stored amounts only", [](RetratoOs& r) { r.pc = 1; }, "valores da OS recalculados"},
      {"two materials added",
       [](RetratoOs& r) {
         r.materiais.push_back({8, "2", 1, 1, 0, 0, 1});
         r.materiais.push_back({9, "2", 1, 1, 0, 0, 1});
         r.total = 1234.5;
       },
       "2 materiais incluídos; total de R$ 71,00 para R$ 1.234,50"},
      {"a material line saved again under a new item",
       [](RetratoOs& r) {
         r.materiais[0].item = 12;
         r.materiais[0].valor = r.materiais[0].total = 51;
         r.total = 81;
       },
       "1 material alterado; total de R$ 71,00 para R$ 81,00"},
      {"a material line replaced by another product",
       [](RetratoOs& r) {
         r.materiais[0].item = 12;
         r.materiais[0].codigo = "2";
       },
       "1 material incluído; 1 material excluído"},
      {"the same lines in another order",
       [](RetratoOs& r) { std::swap(r.linhas_despesa[0], r.linhas_despesa[1]); }, "itens da OS"},
  };
  for (const Texto& k : casos) {
    SCOPED_TRACE(k.nome);
    RetratoOs b = a;
    k.muda(b);
    EXPECT_EQ(mudancas_retrato(a, b), k.texto);
    if (std::string(k.texto).empty()) {
      EXPECT_NO_THROW(confere_retrato(a, b));
    } else {
      try {
        confere_retrato(a, b);
        ADD_FAILURE() << "not refused";
      } catch (const OsAlteradaNoFechamento& e) {
        EXPECT_EQ(e.what(), "A OS 7 foi alterada em outra estação enquanto o fechamento estava "
                            "aberto: " +
                                std::string(k.texto) +
                                ". Nada foi lançado: o fechamento mostra agora a OS como ela está.");
      }
    }
  }
}

}  // namespace fechamento_concorrente_test
}  // namespace
}  // namespace vortaq::orders::testing
