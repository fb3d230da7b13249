// The totals of an order, checked against an independent recomputation:
// the order tables exported with the engine's CSV export and summed by a
// Python script with exact decimals.
#include "shell/workflow/order_totals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "rules/money.h"
#include "support/shop_test.h"

namespace vortaq::shell {
namespace {
namespace order_totals_test {

using testing::ShopTest;

// Recalculates the totals of generated orders and compares what is stored with the sums a separate
// script makes from the exported tables. Pedidos writes the orders and their lines, the test walks
// qros and recalculates each order in place, and Exporta writes one CSV per table for the script.
// Two further tests cover an update that fails and a list without a current order. In all three
// the notice must open and close again.
class OrderTotals : public ShopTest {
 protected:
  // Orders 1..n with seeded lines up to 800.000,00 (totals past a million);
  // order 3 has none, order 4 only payments.
  void Pedidos(int n) {
    // The fixed seed gives the same amounts on each run, so a failure can be repeated.
    std::mt19937 gerador(20240502);
    auto valor = [&] {
      // Whole cents are drawn and divided by 100, giving 0.01 to 800000.00 with two decimals at
      // most.
      return SqlLit(std::uniform_int_distribution<int>(1, 80000000)(gerador) / 100.0);
    };
    for (int o = 1; o <= n; ++o) {
      loja->Sql("insert into os (numero) values (" + std::to_string(o) + ")");
      if (o == 3) continue;
      const std::string num = std::to_string(o);
      // One to five lines per table: order 5 gets one, order 9 gets five, and order 4 none.
      for (int i = 0; i < (o == 4 ? 0 : o % 5 + 1); ++i) {
        loja->Sql("insert into os1 (numero,codigo,total) values (" + num + ",1," + valor() + ")");
        loja->Sql("insert into os2 (numero,codigomo,total) values (" + num + ",1," + valor() + ")");
        loja->Sql("insert into os5 (numero,descricao,total) values (" + num + ",'x'," + valor() +
                  ")");
      }
      // One to three payments; order 4 gets two, so it has money received against no charges.
      for (int i = 0; i < o % 3 + 1; ++i)
        loja->Sql("insert into os10 (numero,descricao,valor) values (" + num + ",'x'," + valor() +
                  ")");
    }
  }
  static std::string SqlLit(double v) { return valor_sql(v); }

  std::string Exporta(const char* tabela) {
    components::TVORTAQTable t(nullptr);
    t.SetDatabaseName("banco");
    t.SetTableName(tabela);
    t.ExportTable(temp.System(std::string(tabela) + ".csv"));
    return temp.System(std::string(tabela) + ".csv");
  }
};

TEST_F(OrderTotals, StoredTotalsEqualAnIndependentSumOfTheExportedLines) {
  Pedidos(12);
  // One order is recalculated while the list stands on it, as the windows do.
  loja->qros.Open();
  for (loja->qros.First(); !loja->qros.Eof(); loja->qros.Next()) {
    const int numero = loja->qros.FieldByName("numero")->AsInteger();
    calcula_totais_os(loja->oficina);
    // The recalculation must leave qros open on the same order, or Next would go on from the wrong
    // row.
    ASSERT_TRUE(loja->qros.Active());
    ASSERT_EQ(loja->qros.FieldByName("numero")->AsInteger(), numero);
  }
  EXPECT_FALSE(loja->banco.InTransaction());
  for (const char* t : {"os", "os1", "os2", "os5", "os10"}) Exporta(t);
  const std::string comando = "python3 " TEST_DATA_DIR "/sum_order_totals.py " + temp.System();
  FILE* saida = popen(comando.c_str(), "r");
  ASSERT_NE(saida, nullptr);
  std::string esperado;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, saida) != nullptr) esperado += buffer;
  // A failed script would otherwise look like a wrong total, so its exit status is checked before
  // the texts are compared.
  ASSERT_EQ(pclose(saida), 0) << esperado;

  std::string guardado;
  loja->qru.SetSQLText(
      "select numero,despesas,mo,pc,total,vl_recebido,vl_saldo from os order by numero");
  loja->qru.Open();
  for (loja->qru.First(); !loja->qru.Eof(); loja->qru.Next()) {
    guardado += loja->qru.Fields()[0]->AsString();
    for (int c = 1; c < 7; ++c) guardado += "\t" + valor_sql(loja->qru.Fields()[c]->AsFloat());
    guardado += "\n";
  }
  EXPECT_EQ(guardado, esperado);
  // The order without lines stores zeros.
  EXPECT_NE(esperado.find("3\t0.00000\t0.00000\t0.00000\t0.00000\t0.00000\t0.00000\n"),
            std::string::npos);
  // The notice showed around every recalculation.
  ASSERT_GE(loja->janelas.registro.size(), 2u);
  EXPECT_EQ(loja->janelas.registro[0], "aviso:Calculando OS.../Aguarde...");
  EXPECT_EQ(loja->janelas.registro[1], "aviso fechado");
}

TEST_F(OrderTotals, AFailedUpdateRollsBackClosesTheNoticeAndRaises) {
  loja->Sql("insert into os (numero) values (1)");
  loja->Sql("insert into os1 (numero,codigo,total) values (1,1,10)");
  // Without this column the statement that stores the totals cannot run, which makes the
  // recalculation fail partway.
  loja->Sql("ALTER TABLE os DROP vl_saldo");
  loja->qros.Open();
  EXPECT_ANY_THROW(calcula_totais_os(loja->oficina));
  EXPECT_FALSE(loja->banco.InTransaction());
  // The shared query has to be left empty on the failing path too.
  EXPECT_TRUE(loja->qru.SQL()->Text().empty());
  EXPECT_EQ(loja->janelas.registro,
            (std::vector<std::string>{"aviso:Calculando OS.../Aguarde...", "aviso fechado"}));
  // The column is still null, so nothing of the failed recalculation was kept.
  EXPECT_EQ(loja->Coluna("select pc from os"), std::vector<std::string>{"<null>"});
}

TEST_F(OrderTotals, WithoutACurrentOrderOnlyTheNoticeShows) {
  // The os table is empty here, so qros opens without a current row and there is nothing to
  // recalculate.
  loja->qros.Open();
  calcula_totais_os(loja->oficina);
  EXPECT_EQ(loja->janelas.registro,
            (std::vector<std::string>{"aviso:Calculando OS.../Aguarde...", "aviso fechado"}));
}

}  // namespace order_totals_test
}  // namespace
}  // namespace vortaq::shell
