// The statements of the revisions, as the windows write them, run on the
// engine over the demo shop: numbers and closing apostrophes run straight
// into the next keyword, and line breaks stand inside a condition. Each
// statement is checked by the rows it leaves or gives.
#include <gtest/gtest.h>

#include "support/oficina_os.h"

namespace vortaq::orders::testing {
namespace {
namespace sql_revisoes_test {

class SqlRevisoesTeste : public OrdemTeste {};

// Revisions 1..3 of the demo shop: customers 2..4, 20, 21 and 22/07/2024.
TEST_F(SqlRevisoesTeste, TheEngineReadsTheRunTogetherStatements) {
  struct Caso {
    const char* sql;
    const char* consulta;
    const char* linhas;
  };
  const Caso casos[] = {
      {"update osrev set data='2024-05-01',descricao='X',funcionario=12where nro=2;",
       "select nro,data,descricao,funcionario from osrev where nro=2", "2|01/05/2024|X|12\n"},
      {"delete from osrev1 where nro=2and codigo=3", "select nro from osrev1 order by nro",
       "1\n3\n"},
      {"delete from osrev3 where nro=3and descricao='LAVAGEM'", "select nro from osrev3 order by nro",
       "1\n2\n"},
      {"", "select nro from osrev where data>='2024-05-01'and data<='2024-07-20'",
       "1\n2\n"},
      {"", "select nro from osrev where data='2024-07-22'", "3\n"},
      {"", "select nro,data from osrev where data>='2024-05-01' and data<='2024-07-22'order by data",
       "2|01/05/2024\n1|20/07/2024\n3|22/07/2024\n"},
      {"", "select nro,data from osrev where\n codigo=4\n and data>='1800-01-01' and data<='2099-12-31'order by data",
       "3|22/07/2024\n"},
      {"", "SELECT nro,data FROM osrev WHERE data>='2024-07-22'AND data<='2024-07-22'ORDER BY data",
       "3|22/07/2024\n"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.sql[0] != 0 ? c.sql : c.consulta);
    if (c.sql[0] != 0) Sql(c.sql);
    EXPECT_EQ(Consulta(c.consulta), c.linhas);
  }
}

}  // namespace sql_revisoes_test
}  // namespace
}  // namespace vortaq::orders::testing
