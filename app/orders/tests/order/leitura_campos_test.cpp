// Reading field texts and typed codes, and finding the row a code field
// names, over the demo shop's employees.
#include <gtest/gtest.h>

#include "components/tables/vortaq_table.h"
#include "orders/order/leitura_campos.h"
#include "support/oficina_os.h"

namespace vortaq::orders::testing {
namespace {
namespace leitura_campos_test {

TEST(LeituraCampos, TypedCodesAndAmounts) {
  struct Caso {
    std::string texto;
    std::optional<std::int64_t> codigo;
  };
  const Caso casos[] = {
      {"3", 3},          {" 0004 ", 4},    {"123456789", 123456789}, {"1234567890", std::nullopt},
      {"", std::nullopt}, {"  ", std::nullopt}, {"12A", std::nullopt}, {"-3", std::nullopt},
      {"1,5", std::nullopt},
  };
  for (const Caso& k : casos) EXPECT_EQ(leitura::inteiro(k.texto), k.codigo) << k.texto;

  EXPECT_DOUBLE_EQ(leitura::valor("1.234,50"), 1234.5);
  EXPECT_DOUBLE_EQ(leitura::valor("abc"), 0);
  EXPECT_DOUBLE_EQ(leitura::valor(""), 0);
}

class LeituraCamposTeste : public OrdemTeste {};

TEST_F(LeituraCamposTeste, ACodeFindsItsRowEvenUnderAFilter) {
  shell::Tdm& dm = Modulo();
  components::TVORTAQTable& func = *dm.tblfunc;
  struct Caso {
    std::string codigo;
    bool achou;
    std::string nome;
  };
  const Caso casos[] = {
      {"3", true, "RAIMUNDO NONATO"}, {" 4 ", true, "LUCIANA FERRÃO"}, {"99", false, ""},
      {"X", false, ""},
  };
  for (const Caso& k : casos) {
    // A filter and an index left by another window must not hide the row.
    func.Close();
    func.SetFilter("codigo=-1");
    func.SetFiltered(true);
    func.Open();
    bool buscou = false;
    const bool achou = leitura::localiza(func, k.codigo, [&] { return buscou = true; });
    EXPECT_EQ(achou, k.achou) << k.codigo;
    EXPECT_FALSE(buscou) << k.codigo;
    EXPECT_FALSE(func.Filtered()) << k.codigo;
    if (k.achou) {
      EXPECT_EQ(leitura::texto(func, "nome"), k.nome) << k.codigo;
    }
  }
}

TEST_F(LeituraCamposTeste, AnEmptyFieldTakesTheSearchChoiceWhenItHasACode) {
  shell::Tdm& dm = Modulo();
  components::TVORTAQTable& func = *dm.tblfunc;
  func.Open();
  // The search chose a row.
  EXPECT_TRUE(leitura::localiza(func, "", [&] {
    return func.Locate("codigo", db::Variant(6), {});
  }));
  EXPECT_EQ(leitura::numero(func, "codigo"), 6);
  // The search was cancelled.
  EXPECT_FALSE(leitura::localiza(func, "", [] { return false; }));
  // The search "chose" but nothing is current: cancelled by an impossible filter.
  EXPECT_FALSE(leitura::localiza(func, "", [&] {
    func.Close();
    func.SetFilter("codigo=-999");
    func.SetFiltered(true);
    func.Open();
    return true;
  }));
}

}  // namespace leitura_campos_test
}  // namespace
}  // namespace vortaq::orders::testing
