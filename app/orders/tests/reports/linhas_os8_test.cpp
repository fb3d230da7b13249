// The print lines of an order: one row per line in each table's order,
// amounts through their two-decimal texts, the variants of the closed
// orders and of the e-mail copy, the product code as ref under semref,
// other orders untouched, and a failure half-way leaving the old lines
// and no open transaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "components/queries/vortaq_query.h"
#include "orders/reports/linhas_os8.h"
#include "shell/module/dm.h"
#include "support/ordem_impressa.h"

namespace vortaq::orders::testing {
namespace {
namespace linhas_os8_test {

const char* const kLinhas =
    "select tipo_item,ref,descricao,un,marca,linha,qtde,custo,valor,total,serie,funcion,tempo,"
    "obs_pc from os8 where numero=50";

class LinhasOs8 : public ImpressaoTeste {};

TEST_F(LinhasOs8, EachVariantWritesItsLinesThroughTheirDisplayTexts) {
  const std::string materialA = "0|TEC-PSL55|FILTRO DE ÓLEO|PC|TECFIL|FILTROS|2|20|35.5|71|SN-77|90|0|NULL\n";
  const std::string materialB =
      "0|PF-1020|PASTILHA DIANTEIRA CERÂMICA|JG|NULL|NULL|1|100|180.12|180.12|NULL|90|0|NULL\n";
  const std::string servico = "1|3|ALINHAMENTO E BALANCEAMENTO|NULL|NULL|NULL|1.5|0|80|120|NULL|90|1.25|NULL\n";
  const std::string despesa = "2|NULL|GUINCHO|UN|NULL|NULL|1|0|150|150|NULL|0|0|NULL\n";
  const std::string pagamento = "3|ADT50|ADIANTAMENTO|NULL|DINHEIRO|NULL|1|0|100|100|NULL|90|0|NULL\n";
  const struct {
    const char* nome;
    VarianteOs8 variante;
    bool semref;
    std::string linhas;
  } casos[] = {
      {"complete", VarianteOs8::Completa, false, materialA + materialB + servico + despesa + pagamento},
      {"closed orders", VarianteOs8::Fechada, false, materialA + materialB + servico + despesa},
      {"e-mail", VarianteOs8::Email, false,
       materialA +
           "0|PF-1020|PASTILHA DE FREIO|JG|NULL|NULL|1|100|180.12|180.12|NULL|90|0|"
           "PASTILHA DIANTEIRA CERÂMICA\n" +
           servico},
      {"semref", VarianteOs8::Completa, true,
       "0|9001|FILTRO DE ÓLEO|PC|TECFIL|FILTROS|2|20|35.5|71|SN-77|90|0|NULL\n"
       "0|9002|PASTILHA DIANTEIRA CERÂMICA|JG|NULL|NULL|1|100|180.12|180.12|NULL|90|0|NULL\n" +
           servico + despesa + pagamento},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Sql(std::string("update configos set semref=") + (c.semref ? "true" : "false") + ";");
    shell::Tdm& dm = Ordem();
    reconstroi_os8(dm, c.variante);
    // The report reads the new lines.
    EXPECT_TRUE(dm.tblos8->Active());
    EXPECT_EQ(dm.tblos8->RecordCount(), static_cast<int>(std::count(c.linhas.begin(), c.linhas.end(), '\n')));
    EXPECT_EQ(Consulta(kLinhas), c.linhas);
  }
}

TEST_F(LinhasOs8, ARebuildReplacesTheOrdersLinesOnly) {
  Sql("insert into os8 (numero,tipo_item,descricao) values (50,0,'VELHA');"
      "insert into os8 (numero,tipo_item,descricao) values (7,0,'OUTRA ORDEM');");
  reconstroi_os8(Ordem(), VarianteOs8::Completa);
  EXPECT_EQ(Consulta("select count(*) from os8 where numero=50"), "5\n");
  EXPECT_EQ(Consulta("select descricao from os8 where numero=7"), "OUTRA ORDEM\n");
  // An order without lines keeps none.
  Sql("delete from os1 where numero=50; delete from os2 where numero=50;"
      "delete from os5 where numero=50; delete from os10 where numero=50;");
  shell::Tdm& dm = Ordem();
  reconstroi_os8(dm, VarianteOs8::Completa);
  EXPECT_TRUE(dm.tblos8->IsEmpty());
  EXPECT_EQ(Consulta("select count(*) from os8 where numero=50"), "0\n");
}

TEST_F(LinhasOs8, AFailureHalfWayLeavesTheOldLinesAndNoOpenTransaction) {
  reconstroi_os8(Ordem(), VarianteOs8::Completa);
  const std::string antes = Consulta(kLinhas);
  ASSERT_EQ(std::count(antes.begin(), antes.end(), '\n'), 5);
  // The statements are the delete and the five inserts: fail the delete, one
  // in the middle and the last.
  for (int falha : {1, 3, 6}) {
    SCOPED_TRACE(falha);
    Sql("update os2 set descricao='TROCADO " + std::to_string(falha) + "' where numero=50;");
    shell::Tdm& dm = Ordem();
    int k = 0;
    auto executor = [&](const std::string& sql) {
      if (++k == falha) throw std::runtime_error("disco cheio");
      dm.qru->Close();
      dm.qru->SetSQLText(sql);
      dm.qru->ExecSQL();
    };
    EXPECT_THROW(reconstroi_os8(dm, VarianteOs8::Completa, executor), std::runtime_error);
    auto servico = [&] {
      dm.qru->Close();
      dm.qru->SetSQLText("select descricao from os8 where numero=50 and tipo_item=1");
      dm.qru->Open();
      const std::string d = dm.qru->FieldByName("descricao")->AsString();
      dm.qru->Close();
      return d;
    };
    EXPECT_EQ(servico(), "ALINHAMENTO E BALANCEAMENTO");
    // No transaction was left open: the next rebuild of the same module runs.
    reconstroi_os8(dm, VarianteOs8::Completa);
    EXPECT_EQ(servico(), "TROCADO " + std::to_string(falha));
    Sql("update os2 set descricao='ALINHAMENTO E BALANCEAMENTO' where numero=50;");
    reconstroi_os8(Ordem(), VarianteOs8::Completa);
    EXPECT_EQ(Consulta(kLinhas), antes);
  }
}

}  // namespace linhas_os8_test
}  // namespace
}  // namespace vortaq::orders::testing
