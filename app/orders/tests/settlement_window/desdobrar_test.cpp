// The instalments: the split against a table computed in exact decimals
// (desdobrar.py writes desdobrar.tsv) over amounts, rates, counts, first
// days and intervals; then the settlement's instalment panel over the
// demo shop with its plans.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "components/queries/vortaq_query.h"
#include "library/values/rtl_errors.h"
#include "orders/settlement_window/controle_fechamento.h"
#include "orders/settlement_window/desdobramento.h"
#include "settlement_window/portas_fechamento_teste.h"
#include "rules/dates.h"
#include "shop/testing/shop_fixture.h"

namespace vortaq::orders::testing {
namespace {
namespace desdobrar_test {

// An empty part between two separators is kept, but one after the last separator is not: "a;;b"
// gives three parts, "a;b;" gives two, and an empty text gives none.
std::vector<std::string> Partes(const std::string& texto, char separador) {
  std::vector<std::string> p;
  std::istringstream in(texto);
  for (std::string s; std::getline(in, s, separador);) p.push_back(s);
  return p;
}

// Amounts are compared as the text the window shows, without its padding, so differences too small
// to appear there don't count.
std::string Texto(double v) { return shell::Trim(shell::formata_valor(v)); }

TEST(Desdobrar, TheSplitFollowsTheDecimalTable) {
  std::ifstream in(std::filesystem::path(ORDERS_TESTS_DIR) / "settlement_window" / "desdobrar.tsv");
  ASSERT_TRUE(in.good());
  const shell::Data hoje{2024, 5, 2};
  int casos = 0;
  for (std::string l; std::getline(in, l); ++casos) {
    const std::vector<std::string> c = Partes(l, '\t');
    ASSERT_EQ(c.size(), 8u) << l;
    // Columns 0 to 4 are the arguments in the order desdobrar takes them; 5 to 7 are lists with
    // one entry per instalment: value, nominal value and days from hoje.
    const std::vector<Parcela> p = desdobrar(std::stod(c[0]), std::stod(c[1]), std::stoi(c[2]),
                                             std::stoi(c[3]), std::stoi(c[4]), hoje);
    const std::vector<std::string> valores = Partes(c[5], ';');
    const std::vector<std::string> nominais = Partes(c[6], ';');
    const std::vector<std::string> dias = Partes(c[7], ';');
    // A wrong number of instalments stops the test here, since the loop below indexes the expected
    // values by the rows returned.
    ASSERT_EQ(p.size(), valores.size()) << l;
    for (std::size_t i = 0; i < p.size(); ++i) {
      EXPECT_EQ(Texto(p[i].valor), valores[i]) << l << " row " << i;
      EXPECT_EQ(Texto(p[i].vlnominal), nominais[i]) << l << " row " << i;
      EXPECT_EQ(shell::texto_data(p[i].vencimento),
                shell::texto_data(shell::soma_dias(hoje, std::stoi(dias[i]))))
          << l << " row " << i;
    }
  }
  // The count keeps a cut or empty table from passing unnoticed.
  EXPECT_GT(casos, 2000);
}

TEST(Desdobrar, TheInterestOfEachInstalmentAndNoCount) {
  const std::vector<Parcela> p = desdobrar(100, 2, 3, 30, 30, {2024, 5, 2});
  ASSERT_EQ(p.size(), 3u);
  // The interest is simple, grows with the days and is not rounded per row: 33.33 × 2 % gives
  // 0.6666 at 30 days, twice that at 60 and three times at 90.
  EXPECT_NEAR(p[0].vl_juro, 0.6666, 1e-9);
  EXPECT_NEAR(p[1].vl_juro, 1.3332, 1e-9);
  EXPECT_NEAR(p[2].vl_juro, 1.9998, 1e-9);
  EXPECT_THROW(desdobrar(100, 2, 0, 30, 30, {2024, 5, 2}), EZeroDivide);
}

// Opens the settlement window over a new order in the demo shop and drives it through its fields
// and key handlers, as a user would. Abre comes first, since the other helpers use the window and
// the module it sets up; Crediario then opens the instalment panel for part or all of the amount
// due.
class ParcelasTeste : public OrdemTeste {
 protected:
  ControleFechamento& Abre(double total) {
    shop::testing::OrderSpec o;
    o.Customer = 1;
    o.Materials = {{1, 1, total}};
    const int n = loja->Order(o);
    Modulo(n);
    // The fake ports get the module before they are handed to the window.
    falsas.dm = modulo.get();
    fim = std::make_unique<ControleFechamento>(*modulo, falsas.portas());
    fim->ativa();
    return *fim;
  }
  void TearDown() override {
    // The window was built over the module, so it is destroyed before the base fixture tears down.
    fim.reset();
    OrdemTeste::TearDown();
  }
  // "C" (CREDIÁRIO) with the amount opens the panel.
  void Crediario(const std::string& valor) {
    // An ASSERT in a helper returns from the helper alone; the calling test runs on, with its
    // failure already recorded.
    fim->campos.edtpgto = valor;
    fim->atalho('c');
    ASSERT_TRUE(fim->painel);
    ASSERT_EQ(fim->foco, "edtjuro");
    ASSERT_EQ(shell::Trim(fim->campos.edtjuro), "0,00");
  }
  std::string Dia(int dias) {
    // Days are counted from the fixture's clock, so the expected dates don't depend on the day the
    // tests run.
    return shell::texto_data(shell::soma_dias(portas.relogio.agora().data, dias));
  }
  std::vector<std::string> Venda2() {
    components::TVORTAQQuery& q = *modulo->qrul;
    q.Close();
    q.SetSQLText("select venc,valor,vlnominal from venda2");
    q.Open();
    std::vector<std::string> l;
    for (q.First(); !q.Eof(); q.Next())
      l.push_back(q.FieldByName("venc")->AsString() + "|" + Texto(q.FieldByName("valor")->AsFloat()) +
                  "|" + Texto(q.FieldByName("vlnominal")->AsFloat()));
    q.Close();
    return l;
  }

  PortasFechamentoTeste falsas{portas};
  std::unique_ptr<ControleFechamento> fim;
};

TEST_F(ParcelasTeste, ThreeInstalmentsAtTwoPercentByPlanCode) {
  ControleFechamento& f = Abre(100);
  Crediario("100");
  f.campos.edtjuro = "2";
  // Leaving the panel field formats the rate, here "2" to "2,00".
  f.sai_painel();
  EXPECT_EQ(shell::Trim(f.campos.edtjuro), "2,00");
  f.campos.edtdesdobra = "2";  // "30/60/90"
  // The plan's code fills in count, first day and interval but adds no rows; it stops at the first
  // day, and partida_enter does the split.
  f.desdobra_enter();
  EXPECT_EQ(f.campos.edtqtde, "3");
  EXPECT_EQ(f.campos.edtpartida, "30");
  EXPECT_EQ(f.campos.edtperiodo, "30");
  EXPECT_EQ(f.foco, "edtpartida");
  f.partida_enter();
  // The interest of 3.9996 rounds to 4.00, and 104.00 over three rows is 34.66 each with 0.02 left
  // over, which the first row takes: 34.68. The nominal values stay at 33.33, without interest or
  // the leftover.
  EXPECT_EQ(LinhasVenda1(*modulo),
            (std::vector<std::string>{Dia(30) + "|34,68|F|CREDIÁRIO|1|-|33,33|-",
                                      Dia(60) + "|34,66|F|CREDIÁRIO|1|-|33,33|-",
                                      Dia(90) + "|34,66|F|CREDIÁRIO|1|-|33,33|-"}));
  EXPECT_EQ(shell::Trim(f.campos.edtvljuros), "4,00");
  EXPECT_EQ(shell::Trim(f.campos.edtvltotal), "104,00");
  EXPECT_EQ(shell::Trim(f.campos.edtpagamento), "104,00");
  EXPECT_EQ(shell::Trim(f.campos.edtsaldo), "0,00");
  // Nothing is left to pay, so the focus goes to the OK button; with an amount still open it would
  // return to the payment field, as the test with two plans shows.
  EXPECT_EQ(shell::Trim(f.campos.edtpgto), "0,00");
  EXPECT_EQ(f.foco, "btok");
  EXPECT_TRUE(f.detalhes);
  EXPECT_FALSE(f.painel);
  EXPECT_EQ(f.campos.edtdesdobra, "");
  EXPECT_EQ(f.campos.edtqtde + f.campos.edtperiodo + f.campos.edtpartida, "000");
  f.encerra();
  EXPECT_EQ(falsas.venda1_postada.size(), 3u);
  // The window's interest reaches the settlement as the third figure of the call.
  EXPECT_NE(std::find(portas.registro.begin(), portas.registro.end(), "baixa_os 0,00 0,00 4,00"),
            portas.registro.end());
}

TEST_F(ParcelasTeste, WithoutInterestTheFirstRowTakesTheCents) {
  ControleFechamento& f = Abre(100);
  Crediario("100");
  f.campos.edtqtde = "3";
  f.campos.edtperiodo = "30";
  f.campos.edtpartida = "0";  // the first one due today, carrying no interest of its own
  f.partida_enter();
  // Three times 33.33 is 99.99, and the missing cent goes to the first row; the nominal values
  // leave it out.
  EXPECT_EQ(LinhasVenda1(*modulo),
            (std::vector<std::string>{Dia(0) + "|33,34|F|CREDIÁRIO|1|-|33,33|-",
                                      Dia(30) + "|33,33|F|CREDIÁRIO|1|-|33,33|-",
                                      Dia(60) + "|33,33|F|CREDIÁRIO|1|-|33,33|-"}));
  // The details stay closed here, while the 2 % plan above opened them.
  EXPECT_FALSE(f.detalhes);
}

// A second plan adds its interest to the first one's: the amount due
// still equals the payments, and no change appears.
TEST_F(ParcelasTeste, ASecondPlanAddsItsInterest) {
  ControleFechamento& f = Abre(100);
  Crediario("50");
  f.campos.edtjuro = "2";
  f.campos.edtqtde = "1";
  f.campos.edtperiodo = "0";
  f.campos.edtpartida = "30";
  f.partida_enter();  // 50,00 + 1,00
  EXPECT_EQ(shell::Trim(f.campos.edtvljuros), "1,00");
  // The amount due is now 101.00 and 51.00 is paid, so the window offers the remaining 50.00 and
  // waits for another payment.
  EXPECT_EQ(shell::Trim(f.campos.edtpgto), "50,00");
  EXPECT_EQ(f.foco, "edtpgto");
  Crediario("50");
  f.campos.edtjuro = "3";
  f.campos.edtqtde = "2";
  f.campos.edtperiodo = "30";
  f.campos.edtpartida = "30";
  f.partida_enter();  // 25 × 3 % over 30 and 60 days: 0,75 + 1,50
  // The second plan's 2.25 is added to the 1.00 already there; replacing it would leave the
  // payments above the amount due and show change.
  EXPECT_EQ(shell::Trim(f.campos.edtvljuros), "3,25");
  EXPECT_EQ(shell::Trim(f.campos.edtvltotal), "103,25");
  EXPECT_EQ(shell::Trim(f.campos.edtpagamento), "103,25");
  EXPECT_EQ(shell::Trim(f.campos.edttroco), "0,00");
  EXPECT_EQ(f.foco, "btok");
  f.encerra();
  EXPECT_NE(std::find(portas.registro.begin(), portas.registro.end(), "baixa_os 0,00 0,00 3,25"),
            portas.registro.end());
}

TEST_F(ParcelasTeste, BadCountsEscAndUnknownPlansAddNothing) {
  ControleFechamento& f = Abre(100);
  Crediario("100");
  // A zero count, a blank count and a blank interval each raise an error before any row reaches
  // "venda1". The kind of error is not checked.
  const std::pair<const char*, const char*> ruins[] = {{"0", "30"}, {"", "30"}, {"3", ""}};
  for (const auto& [qtde, prazo] : ruins) {
    f.campos.edtqtde = qtde;
    f.campos.edtperiodo = prazo;
    f.campos.edtpartida = "30";
    EXPECT_ANY_THROW(f.partida_enter()) << qtde << "/" << prazo;
    EXPECT_TRUE(LinhasVenda1(*modulo).empty());
  }
  // A code that is no plan, and the plan search cancelled.
  for (const char* codigo : {"99", ""}) {
    // The log is emptied for each code, so the last message must come from this lookup.
    portas.registro.clear();
    f.campos.edtdesdobra = codigo;
    f.desdobra_enter();
    EXPECT_EQ(portas.registro.back(), "mensagem0:O item solicitado não foi encontrado !") << codigo;
    EXPECT_EQ(f.foco, "edtdesdobra");
  }
  EXPECT_EQ(modulo->tblpgto->Filter(), "codigo=-999999");
  // The search's choice fills the panel.
  falsas.plano_escolhido = 3;  // "ENTRADA + 2X"
  f.campos.edtdesdobra.clear();
  f.desdobra_enter();
  // Plan 3 has three instalments, the first due today and the others every 30 days, so its first
  // day is 0.
  EXPECT_EQ(f.campos.edtdesdobra + "/" + f.campos.edtqtde + "/" + f.campos.edtpartida + "/" +
                f.campos.edtperiodo,
            "3/3/0/30");
  // "..." computes "venda2" only.
  f.busca_plano();
  // The preview splits 100.00 just as the real rows would be split, with the odd cent in the
  // first, but "venda1" stays empty until the plan is confirmed.
  EXPECT_EQ(Venda2(), (std::vector<std::string>{Dia(0) + "|33,34|33,33", Dia(30) + "|33,33|33,33",
                                                Dia(60) + "|33,33|33,33"}));
  EXPECT_TRUE(LinhasVenda1(*modulo).empty());
  // Esc resets the panel and adds nothing.
  f.painel_esc();
  EXPECT_FALSE(f.painel);
  EXPECT_EQ(f.foco, "edtpgto");
  EXPECT_EQ(f.campos.edtformapgto, "");
  EXPECT_EQ(shell::Trim(f.campos.edtjuro), "0,00");
  // The plan code is cleared, while count, interval and first day go back to "0", hence three
  // zeros in the joined text.
  EXPECT_EQ(f.campos.edtdesdobra + f.campos.edtqtde + f.campos.edtperiodo + f.campos.edtpartida,
            "000");
  EXPECT_TRUE(LinhasVenda1(*modulo).empty());
}

}  // namespace desdobrar_test
}  // namespace
}  // namespace vortaq::orders::testing
