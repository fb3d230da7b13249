// Two workstations, each a process of its own on one shop: B's payments
// page is open on an order with an advance of 30,00; A settles the order
// through its settlement window (its sale counts the advance); B then
// posts a new advance, changes the advance or undoes it. Each reads the
// order again inside its transaction and is refused ("A OS N já foi
// encerrada em outra estação."): no os10 or cash row is written or
// deleted, and the sale's cash is still its cash payments.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "components/engine/engine_unit.h"
#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "orders/order/controle_adiantamentos.h"
#include "orders/settlement_window/controle_fechamento.h"
#include "settlement_window/portas_fechamento_teste.h"
#include "shop/testing/shop_fixture.h"
#include "support/sinal.h"
#include "testing/child_process.h"

namespace vortaq::orders::testing {
namespace {
namespace adiantamentos_concorrentes_test {

using shop::testing::OrderSpec;

enum class Comando { novo, altera, estorna };

class AdiantamentoConcorrente : public OrdemTeste {
 protected:
  PortasOs PortasPagina() {
    PortasOs p = portas.portas();
    p.senha = &senha;
    p.maquina = &maquina;
    return p;
  }

  // 71,00 of material with an advance of 30,00 posted by the page.
  int Ordem() {
    OrderSpec o;
    o.Customer = 1;
    o.Materials = {{1, 1, 71}};
    const int n = loja->Order(o);
    shell::Tdm& m = Modulo(n);
    ControleAdiantamentos a(m, PortasPagina());
    a.entra();
    a.novo();
    a.campos.edtvalor = "30,00";
    EXPECT_TRUE(a.salva());
    Para();
    return n;
  }

  // B: the page open (on the edit page for a change), then A's turn, then
  // the command. 2 when refused with the message and the list then holds
  // the advance as stored; 3 otherwise.
  pid_t EstacaoB(int numero, Comando comando, Sinal& leu, Sinal& mudou) {
    return vortaq::testing::StartChild([&, numero, comando] {
      return OutraEstacao(numero, [&](shell::Tdm& m) {
        ControleAdiantamentos a(m, PortasPagina());
        a.entra();
        if (comando == Comando::novo) a.novo();
        if (comando == Comando::altera) a.altera();
        a.campos.edtvalor = comando == Comando::novo ? "25,00" : "40,00";
        leu.da();
        mudou.espera();
        portas.respostas = {true};
        const std::string esperada = "A OS " + std::to_string(numero) + " já foi encerrada em outra estação.";
        int codigo = 3;
        try {
          if (comando == Comando::estorna) {
            a.apaga();
          } else {
            a.salva();
          }
          std::fprintf(stderr, "B: not refused\n");
        } catch (const shell::OsMudou& e) {
          const bool lista = m.tblos10->RecordCount() == 1 &&
                             m.tblos10->FieldByName("valor")->AsFloat() == 30;
          codigo = e.what() == esperada && lista && !m.dbdados->InTransaction() ? 2 : 4;
          if (codigo != 2) std::fprintf(stderr, "B: %s\n", e.what());
        }
        return codigo;
      });
    });
  }

  // A: settles the order through its window, paying the balance in cash.
  pid_t EstacaoA(int numero, Sinal& leu, Sinal& mudou) {
    return vortaq::testing::StartChild([&, numero] {
      leu.espera();
      const int codigo = OutraEstacao(numero, [&](shell::Tdm& m) {
        PortasFechamentoTeste falsas{portas};
        falsas.dm = &m;
        falsas.baixa_real();
        try {
          ControleFechamento f(m, falsas.portas());
          f.ativa();
          f.campos.edtpgto = f.campos.edtsaldo;
          f.atalho('d');
          f.encerra();
          return f.fechar ? 0 : 4;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "A: %s\n", e.what());
        }
        return 3;
      });
      mudou.da();
      return codigo;
    });
  }

  SenhaConcedida senha;
  Maquina maquina;
};

TEST_F(AdiantamentoConcorrente, ThePaymentsPageRefusesAnOrderSettledElsewhere) {
  const struct {
    const char* nome;
    Comando comando;
  } casos[] = {{"new advance", Comando::novo},
               {"changed advance", Comando::altera},
               {"undone advance", Comando::estorna}};
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nome);
    const int n = Ordem();
    const std::string s = std::to_string(n);
    const std::string adiantamento = Consulta("select valor,movimento from os10 where numero=" + s);
    const std::string movimento = Consulta("select movimento from os10 where numero=" + s);
    const std::string caixa_adiantamento =
        Consulta("select entrada from caixa where movimento=" + movimento);
    loja->Close();
    components::FinalizeComponentsUnit();
    Sinal leu, mudou;
    const pid_t b = EstacaoB(n, k.comando, leu, mudou);
    const pid_t a = EstacaoA(n, leu, mudou);
    EXPECT_EQ(vortaq::testing::FinishChild(a), 0);
    EXPECT_EQ(vortaq::testing::FinishChild(b), 2);
    components::InitializeComponentsUnit();
    EXPECT_EQ(Consulta("select status from os where numero=" + s), "B\n");
    // Nothing of B's: the advance and its cash row as they were, and the
    // only cash row added the sale's 41,00.
    EXPECT_EQ(Consulta("select valor,movimento from os10 where numero=" + s), adiantamento);
    EXPECT_EQ(Consulta("select entrada from caixa where movimento=" + movimento), caixa_adiantamento);
    const std::string cupom = Consulta("select numero_cupom from os where numero=" + s);
    EXPECT_EQ(Consulta("select sum(entrada) from caixa where cupom=" + cupom), "41\n");
    EXPECT_EQ(Consulta("select sum(valor) from cupom2 where evento=6 and numero=" + cupom), "30\n");
    EXPECT_EQ(Invariantes(), std::vector<std::string>{});
  }
}

}  // namespace adiantamentos_concorrentes_test
}  // namespace
}  // namespace vortaq::orders::testing
