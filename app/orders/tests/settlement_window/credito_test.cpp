// The customer's credit sums over "cr" and "ficha" against sqlite3 on the
// same rows (exported from the shop; credito_sqlite.py loads them), with
// spent, open and null "baixado" and null discounts among them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "components/queries/vortaq_query.h"
#include "orders/settlement_window/credito.h"
#include "shell/module/dm.h"
#include "support/oficina_os.h"

namespace vortaq::orders::testing {
namespace {
namespace credito_test {

class CreditoTeste : public OrdemTeste {};

// The rows of a select as CSV lines ("" for nulls, booleans as 1 and 0).
void Exporta(shell::Tdm& dm, const std::string& select, const std::filesystem::path& arquivo) {
  // The query belongs to the module and serves both exports, so it is closed before its text
  // changes and again after the last row.
  components::TVORTAQQuery& q = *dm.qru;
  q.Close();
  q.SetSQLText(select);
  q.Open();
  std::ofstream out(arquivo);
  for (q.First(); !q.Eof(); q.Next()) {
    // The separator goes out before the null check, so a null leaves an empty field and the later
    // columns keep their place: a "ficha" row with a null discount reads like "3;120.5;40.25;;1".
    for (int i = 0; i < q.FieldCount(); ++i) {
      db::TField* f = q.Fields()[i];
      if (i > 0) out << ';';
      if (f->IsNull()) continue;
      if (f->FieldName() == "baixado") {
        out << (f->AsBoolean() ? 1 : 0);
      } else {
        char texto[64];
        // Seventeen significant digits bring a double back unchanged, so a difference in the sums
        // can't come from the file. Whole numbers such as the customer code print without a
        // decimal point.
        std::snprintf(texto, sizeof texto, "%.17g", f->AsFloat());
        out << texto;
      }
    }
    out << '\n';
  }
  q.Close();
}

TEST_F(CreditoTeste, TheSumsAgreeWithSqlite) {
  // The seed is fixed, so a failing run can be repeated with the same rows.
  std::mt19937 sorte(70);
  // The cents run from 10 to 99 and so need no leading zero: centavos(900) gives amounts from 0.10
  // to 899.99.
  auto centavos = [&](int ate) { return std::to_string(sorte() % ate) + "." + std::to_string(10 + sorte() % 90); };
  const char* baixados[] = {"true", "false", "null"};
  for (int i = 0; i < 120; ++i) {
    // The codes run from 1 to 6, while the script is asked about 1 to 7: these inserts give
    // customer 7 nothing, which covers a customer they leave out.
    const std::string codigo = std::to_string(1 + sorte() % 6);
    Sql("insert into cr (nro,codigo,valor,baixado) values (" + std::to_string(500 + i) + "," + codigo +
        "," + centavos(900) + "," + baixados[sorte() % 3] + ")");
    const std::string desconto = sorte() % 4 == 0 ? "null" : std::to_string(sorte() % 30);
    Sql("insert into ficha (codigo,debito,credito,desconto,baixado) values (" + codigo + "," +
        centavos(400) + "," + centavos(200) + "," + desconto + "," + baixados[sorte() % 3] + ")");
  }
  shell::Tdm& dm = Modulo();
  const std::filesystem::path pasta = loja->LocalFolder();
  // Neither select has a condition, so rows already in the tables reach the script too, as they
  // would reach the sums under test.
  Exporta(dm, "select codigo,valor,baixado from cr", pasta / "cr.csv");
  Exporta(dm, "select codigo,debito,credito,desconto,baixado from ficha", pasta / "ficha.csv");
  const std::string comando = "python3 '" +
                              (std::filesystem::path(ORDERS_TESTS_DIR) / "settlement_window" /
                               "credito_sqlite.py")
                                  .string() +
                              "' '" + (pasta / "cr.csv").string() + "' '" +
                              (pasta / "ficha.csv").string() + "' 1 2 3 4 5 6 7";
  FILE* p = popen(comando.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string saida;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) saida += buffer;
  // The output is read to its end before pclose, which waits for the script and returns its
  // status; a failed script stops the test here, before its output is parsed.
  ASSERT_EQ(pclose(p), 0) << saida;
  std::istringstream linhas(saida);
  int clientes = 0;
  bool algum_aberto = false;
  for (std::string l; std::getline(linhas, l); ++clientes) {
    std::istringstream c(l);
    std::string campo[5];
    // Each line holds the customer code, then the receivable, debit, credit and discount sums.
    for (std::string& s : campo) std::getline(c, s, ';');
    const SomasCredito s = somas_credito(dm, std::stoi(campo[0]));
    EXPECT_NEAR(s.receber, std::stod(campo[1]), 1e-6) << l;
    EXPECT_NEAR(s.debito, std::stod(campo[2]), 1e-6) << l;
    EXPECT_NEAR(s.credito, std::stod(campo[3]), 1e-6) << l;
    EXPECT_NEAR(s.desconto, std::stod(campo[4]), 1e-6) << l;
    algum_aberto = algum_aberto || s.receber > 0;
  }
  EXPECT_EQ(clientes, 7);
  // At least one customer must have an open receivable, or the comparison could pass on zeros
  // alone.
  EXPECT_TRUE(algum_aberto);
}

}  // namespace credito_test
}  // namespace
}  // namespace vortaq::orders::testing
