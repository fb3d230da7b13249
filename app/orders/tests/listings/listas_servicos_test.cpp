// The services listings of the closed orders: the three lists built from
// the demo shop's closed orders agree with an independent Python model of
// the same rows; a service done in two orders gives one row; hours read as
// hh:mm; the employee filter, F3 and the two F5 totals; no labour at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "components/queries/vortaq_query.h"
#include "db/memory/client_data_set.h"
#include "orders/order/listas_servicos.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "support/oficina_os.h"

namespace vortaq::orders::testing {
namespace {
namespace listas_servicos_test {

// Every F5 as "analitica|<total>|<periodo>" or "por_executor|...", with the
// analytic rows it would print.
struct ListagensGravadas final : ImpressaoListagens {
  explicit ListagensGravadas(shell::Tdm& dm) : dm_(dm) {}
  void analitica(const std::string& total, const std::string& periodo) override {
    pedidos.push_back("analitica|" + total + "|" + periodo);
    // Starts again at each request, so the count belongs to the latest analytic listing. The walk
    // goes through the data set's cursor and therefore counts only the rows the filter lets
    // through.
    linhas_impressas = 0;
    for (dm_.tbllistaserv->First(); !dm_.tbllistaserv->Eof(); dm_.tbllistaserv->Next())
      ++linhas_impressas;
  }
  // Leaves linhas_impressas as it was: only the analytic listing prints those rows.
  void por_executor(const std::string& total, const std::string& periodo) override {
    pedidos.push_back("por_executor|" + total + "|" + periodo);
  }
  std::vector<std::string> pedidos;
  // -1 tells a listing that was not requested from one that printed no rows.
  int linhas_impressas = -1;

 private:
  shell::Tdm& dm_;
};

// Two decimals, the form in which both sides of the comparison with the model write their numbers.
std::string dois(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

// Takes the text as the grid shows it, so the display formats of hours and amounts are tested
// along with the values.
std::string mostra(db::TDataSet& d, const char* campo) { return d.FieldByName(campo)->DisplayText(); }

class ListasServicos : public OrdemTeste {
 protected:
  // The data module on the closed orders of a closing period, as the
  // closed-orders window leaves qros.
  shell::Tdm& Fechadas(const std::string& inicio, const std::string& fim) {
    shell::Tdm& dm = Modulo();
    dm.qros->Close();
    // Both ends of the period are included. The dates go in as yyyy-mm-dd, while the window's own
    // period texts are dd/mm/yyyy.
    dm.qros->SetSQLText("select * from os where status='B' and dtbaixa>='" + inicio +
                        "' and dtbaixa<='" + fim + "' order by dtbaixa asc");
    dm.qros->Open();
    return dm;
  }

  // The lists as the Python model prints them.
  static std::string Texto(shell::Tdm& dm) {
    // Maps keyed by code give the lines in code order, whatever order the data sets keep their
    // rows in.
    std::map<int, std::string> servicos, executores;
    db::TDataSet& mo = *dm.tbllistaservmo;
    for (mo.First(); !mo.Eof(); mo.Next())
      servicos[mo.FieldByName("codigo")->AsInteger()] =
          "servico|" + mostra(mo, "codigo") + "|" + mostra(mo, "descricao") + "|" +
          dois(mo.FieldByName("qtde")->AsFloat()) + "|" +
          dois(mo.FieldByName("valor")->AsFloat()) + "|" +
          dois(mo.FieldByName("tempo")->AsFloat()) + "|" + mostra(mo, "tempo_execucao");
    // Quantity, value and commission are read back from the displayed text, so they are compared
    // as rounded for display. The time is taken as a number, and its hh:mm text is compared beside
    // it.
    db::TDataSet& f = *dm.tbllistaservfunc;
    for (f.First(); !f.Eof(); f.Next())
      executores[f.FieldByName("codigo")->AsInteger()] =
          "executor|" + mostra(f, "codigo") + "|" + mostra(f, "nome") + "|" +
          dois(shell::valor_de_texto(mostra(f, "qtde"))) + "|" +
          dois(shell::valor_de_texto(mostra(f, "valor"))) + "|" +
          dois(f.FieldByName("tempo")->AsFloat()) + "|" + mostra(f, "tempo_execucao") + "|" +
          dois(shell::valor_de_texto(mostra(f, "comissao")));
    std::string t;
    for (const auto& [c, l] : servicos) t += l + "\n";
    for (const auto& [c, l] : executores) t += l + "\n";
    db::TDataSet& a = *dm.tbllistaserv;
    double valores = 0;
    // Sums the valor column, the unit values. soma_analitica below sums the line totals, and the
    // two differ as soon as a quantity is not 1.
    for (a.First(); !a.Eof(); a.Next()) valores += shell::valor_de_texto(mostra(a, "valor"));
    t += "linhas|" + std::to_string(a.RecordCount()) + "\n";
    // Needed only for its sum: the empty period and the null printer are enough because nothing is
    // printed here.
    ControleListaServicos c(dm, {}, nullptr);
    t += "soma_valores|" + dois(valores) + "\n";
    t += "soma_totais|" + dois(c.soma_analitica()) + "\n";
    return t;
  }

  // Writes the three tables as text files into the shop's folder, runs the Python script over them
  // for the period and returns what it prints. The script gets the raw rows, not the lists, so it
  // works the results out on its own.
  std::string Modelo(const std::string& inicio, const std::string& fim) {
    const std::string pasta = loja->LocalFolder();
    const std::pair<const char*, const char*> tabelas[] = {
        {"os", "select numero,dtbaixa,status from os"},
        {"os2", "select numero,codigomo,descricao,qtde,valor,tempo,codigo from os2"},
        {"funcion", "select codigo,nome,comissao from funcion"}};
    for (const auto& [nome, select] : tabelas) {
      // The temporary stream is closed at the end of this statement, so each file is complete on
      // disk before the script reads it.
      std::ofstream(pasta + "/" + nome + ".txt") << Consulta(select);
    }
    // ORDERS_TESTS_DIR is a string literal joined to its neighbours at compile time. The folder is
    // quoted for the shell because a path may hold blanks.
    const std::string comando = "python3 " ORDERS_TESTS_DIR "/listings/listas_servicos.py '" +
                                pasta + "' " + inicio + " " + fim;
    FILE* saida = popen(comando.c_str(), "r");
    EXPECT_NE(saida, nullptr);
    // EXPECT does not leave the function, and fgets must not be given a null stream. ASSERT cannot
    // be used here because the function returns a value.
    if (saida == nullptr) return "";
    std::string texto;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, saida) != nullptr) texto += buffer;
    // pclose waits for the script and gives its exit status. A script that stopped halfway is
    // reported here with the text it managed to print.
    EXPECT_EQ(pclose(saida), 0) << texto;
    return texto;
  }
};

TEST_F(ListasServicos, TheListsOfTheDemoShopAgreeWithAnIndependentModel) {
  // A whole year, then a part of it that leaves some closed orders out.
  for (const auto& [inicio, fim] : std::vector<std::pair<std::string, std::string>>{
           {"2024-01-01", "2024-12-31"}, {"2024-04-01", "2024-08-31"}}) {
    SCOPED_TRACE(inicio + " " + fim);
    const std::string esperado = Modelo(inicio, fim);
    // Stops when the model found no employee at all, for then equal texts would prove very little.
    ASSERT_NE(esperado.find("executor|"), std::string::npos) << esperado;
    shell::Tdm& dm = Fechadas(inicio, fim);
    // The build has to walk the closed orders. Starting from the last one shows whether it puts
    // the cursor back where it was.
    dm.qros->Last();
    const int atual = dm.qros->FieldByName("numero")->AsInteger();
    monta_listas_servicos(dm);
    EXPECT_EQ(Texto(dm), esperado);
    // The closed-orders window keeps its current order.
    EXPECT_EQ(dm.qros->FieldByName("numero")->AsInteger(), atual);
  }
}

TEST_F(ListasServicos, OneServiceInTwoOrdersIsOneRowAndHoursReadAsHoursAndMinutes) {
  // Service 7 is done in order 4 by employee 2 and in order 9 by employee 3; employee 2 also does
  // service 2 in order 9. The stored total of 999 and the price of 80.004 are there to tell
  // computed and rounded amounts from stored ones.
  Sql("delete from os2;"
      "update os set status='B', dtbaixa='2024-05-02' where numero in (4,9);"
      "update funcion set comissao=10 where codigo=2;"
      "insert into os2 (numero,codigomo,descricao,qtde,valor,total,tempo,codigo) values"
      " (4,7,'LIMPEZA DE BICOS',1,180,999,1.5,2);"
      "insert into os2 (numero,codigomo,descricao,qtde,valor,total,tempo,codigo) values"
      " (9,7,'LIMPEZA DE BICOS',2,180,360,0.75,3);"
      "insert into os2 (numero,codigomo,descricao,qtde,valor,total,tempo,codigo) values"
      " (9,2,'ALINHAMENTO',1,80.004,80,0.999,2);");
  shell::Tdm& dm = Fechadas("2024-05-01", "2024-05-31");
  monta_listas_servicos(dm);

  db::TDataSet& mo = *dm.tbllistaservmo;
  // Three order lines but two distinct services: the rows are grouped by codigomo.
  ASSERT_EQ(mo.RecordCount(), 2);
  ASSERT_TRUE(mo.Locate("codigo", db::Variant(7), {}));
  EXPECT_EQ(mo.FieldByName("descricao")->AsString(), "LIMPEZA DE BICOS");
  EXPECT_DOUBLE_EQ(mo.FieldByName("qtde")->AsFloat(), 3);
  // The line totals are computed, not the stored 999.
  EXPECT_DOUBLE_EQ(mo.FieldByName("valor")->AsFloat(), 540);
  // The times are added as stored, not multiplied by the quantity: 1.5 + 0.75 = 2.25 hours, shown
  // as 02:15. With the quantity it would be 1.5 + 2 x 0.75 = 3.
  EXPECT_DOUBLE_EQ(mo.FieldByName("tempo")->AsFloat(), 2.25);
  EXPECT_EQ(mostra(mo, "tempo_execucao"), "02:15");

  db::TDataSet& a = *dm.tbllistaserv;
  // This list is not grouped: it keeps one row for each order line.
  ASSERT_EQ(a.RecordCount(), 3);
  const struct {
    int os, codigo;
    const char *total, *tempo, *valor;
  } linhas[] = {{4, 7, "180,00", "01:30", "180,00"},
                {9, 7, "360,00", "00:45", "180,00"},
                // 80,004 shows as 80,00; 0,999 hours are 59 whole minutes.
                {9, 2, "80,00", "00:59", "80,00"}};
  for (const auto& l : linhas) {
    SCOPED_TRACE(std::to_string(l.os) + "/" + std::to_string(l.codigo));
    // Both columns are needed to find a row: service 7 is in two orders and order 9 has two
    // services.
    ASSERT_TRUE(a.Locate("os;codigo", db::VarArrayOf({l.os, l.codigo}), {}));
    // Compared as amounts, so the blanks that pad the displayed text do not matter.
    EXPECT_EQ(shell::valor_de_texto(mostra(a, "total")), shell::valor_de_texto(l.total));
    EXPECT_EQ(shell::valor_de_texto(mostra(a, "valor")), shell::valor_de_texto(l.valor));
    EXPECT_EQ(mostra(a, "tempo_execucao"), l.tempo);
  }

  db::TDataSet& f = *dm.tbllistaservfunc;
  ASSERT_TRUE(f.Locate("codigo", db::Variant(2), {}));
  // 1.5 + 0.999 = 2.499 hours, or 149.94 minutes. The fraction is dropped, leaving 149 minutes:
  // 02:29.
  EXPECT_EQ(mostra(f, "tempo_execucao"), "02:29");
  // 180 from order 4 plus 80,00 from order 9. The 10 % commission set above then gives 26.
  EXPECT_EQ(shell::valor_de_texto(mostra(f, "valor")), 260);
  EXPECT_EQ(shell::valor_de_texto(mostra(f, "comissao")), 26);
}

TEST_F(ListasServicos, TheEmployeeFilterF3AndTheTwoListingTotals) {
  Sql("delete from os2;"
      "update os set status='B', dtbaixa='2024-05-02' where numero in (4,9);"
      "insert into os2 (numero,codigomo,descricao,qtde,valor,total,tempo,codigo) values"
      " (4,7,'LIMPEZA DE BICOS',2,180,360,1,2);"
      "insert into os2 (numero,codigomo,descricao,qtde,valor,total,tempo,codigo) values"
      " (9,7,'LIMPEZA DE BICOS',1,180,180,1,3);"
      "insert into os2 (numero,codigomo,descricao,qtde,valor,total,tempo,codigo) values"
      " (9,2,'ALINHAMENTO',3,80,240,1,2);");
  shell::Tdm& dm = Fechadas("2024-05-01", "2024-05-31");
  monta_listas_servicos(dm);
  ListagensGravadas impressao(dm);
  // Opening and closing date, then the total of the closed-orders window, already formatted.
  ControleListaServicos c(dm, {"01/05/2024", "31/05/2024", "        780,00"}, &impressao);
  EXPECT_EQ(c.periodo(), "Período: 01/05/2024 até 31/05/2024");

  // The line totals, not the unit values (180 + 180 + 80 = 440): 360 + 180 + 240.
  c.listagem(ControleListaServicos::analitica);
  // The filter takes the employee of the current row of tbllistaservfunc, so the row has to be
  // found first.
  ASSERT_TRUE(dm.tbllistaservfunc->Locate("codigo", db::Variant(2), {}));
  ASSERT_TRUE(c.filtra_executor());
  // Employee 2 has the lines of 360 and 240: two rows and a total of 600.
  EXPECT_EQ(dm.tbllistaserv->RecordCount(), 2);
  c.listagem(ControleListaServicos::analitica);
  EXPECT_EQ(impressao.linhas_impressas, 2);
  // The employees' total is the closed-orders window's, whatever the filter.
  c.listagem(ControleListaServicos::por_executor);
  // Leaves no trace: the services list has no printed form, and the expected requests below number
  // only four.
  c.listagem(ControleListaServicos::por_servico);
  // What F3 does in the window: the three rows and the total of 780 come back.
  c.limpa_filtros();
  c.listagem(ControleListaServicos::analitica);
  EXPECT_EQ(impressao.linhas_impressas, 3);
  const std::string periodo = "|Período: 01/05/2024 até 31/05/2024";
  EXPECT_EQ(impressao.pedidos,
            (std::vector<std::string>{"analitica|" + shell::formata_valor(780) + periodo,
                                      "analitica|" + shell::formata_valor(600) + periodo,
                                      "por_executor|        780,00" + periodo,
                                      "analitica|" + shell::formata_valor(780) + periodo}));

  // A new build starts unfiltered even after a filter was left on.
  ASSERT_TRUE(dm.tbllistaservfunc->Locate("codigo", db::Variant(3), {}));
  // Employee 3 has a single line. The filter is left on deliberately for the new build below.
  ASSERT_TRUE(c.filtra_executor());
  EXPECT_EQ(dm.tbllistaserv->RecordCount(), 1);
  monta_listas_servicos(dm);
  EXPECT_EQ(dm.tbllistaserv->RecordCount(), 3);
  EXPECT_EQ(dm.tbllistaservmo->RecordCount(), 2);
}

// Two ways to have nothing to list: closed orders without service lines, and a period without
// closed orders. Both must give empty lists and still allow the analytic listing.
TEST_F(ListasServicos, ClosedOrdersWithoutLabourGiveEmptyListsAndAZeroTotal) {
  Sql("delete from os2;");
  for (const char* fim : {"2024-12-31", "2023-01-31"}) {  // orders, then none at all
    SCOPED_TRACE(fim);
    shell::Tdm& dm = Fechadas("2023-01-01", fim);
    monta_listas_servicos(dm);
    EXPECT_EQ(dm.tbllistaserv->RecordCount(), 0);
    EXPECT_EQ(dm.tbllistaservmo->RecordCount(), 0);
    EXPECT_EQ(dm.tbllistaservfunc->RecordCount(), 0);
    ListagensGravadas impressao(dm);
    ControleListaServicos c(dm, {"01/01/2023", "31/12/2024", "          0,00"}, &impressao);
    // Without a current employee there is nothing to filter by, and the call says so by returning
    // false.
    EXPECT_FALSE(c.filtra_executor());
    c.listagem(ControleListaServicos::analitica);
    EXPECT_EQ(impressao.pedidos, std::vector<std::string>{"analitica|" + shell::formata_valor(0) +
                                                          "|Período: 01/01/2023 até 31/12/2024"});
    // Amounts are padded on the left to 14 characters: ten blanks and 0,00 here, eight blanks and
    // 780,00 in the test above.
    EXPECT_EQ(shell::formata_valor(0), "          0,00");
  }
}

}  // namespace listas_servicos_test
}  // namespace
}  // namespace vortaq::orders::testing
