// Tests of the ABNT rounding and the texts of amounts.
#include "rules/money.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "library/values/rtl_errors.h"
#include "testing/case_table.h"

namespace vortaq::shell {
namespace {
namespace money_test {

double double_de(const std::string& texto) {
  double x = 0;
  std::from_chars(texto.data(), texto.data() + texto.size(), x);
  return x;
}

std::string plano(const DecimalArredondado& d) {
  return (d.negativo ? "-" : "") + d.inteiros + (d.decimais.empty() ? "" : "." + d.decimais);
}

TEST(Money, RoundingAndTextsMatchPythonDecimal) {
  const auto rows = testing::ReadCaseTable("rounding_cases.txt");
  ASSERT_GT(rows.size(), 500u);
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 5u);
    const double x = double_de(r[0]);
    EXPECT_EQ(plano(arredonda_decimal(x, 2)), r[1]) << r[0];
    EXPECT_EQ(formata_valor(x), r[2]) << r[0];
    EXPECT_EQ(plano(arredonda_decimal(x, 5)), r[3]) << r[0];
    EXPECT_EQ(valor_sql(x), r[4]) << r[0];
    EXPECT_EQ(arredonda_abnt(x, 2), double_de(r[1])) << r[0];
  }
}

TEST(Money, ExactHalvesGoToTheEvenDecimal) {
  struct Caso {
    double valor;
    int casas;
    double esperado;
  };
  const Caso casos[] = {
      {0.015, 2, 0.02},
      {0.025, 2, 0.02},
      {2.5, 0, 2},
      {3.5, 0, 4},
      {-2.5, 0, -2},
      {1.005, 2, 1.00},
      {2.675, 2, 2.68},
      {0.000015, 5, 0.00002},
      {0.000025, 5, 0.00002},
      {1.4850000000000001, 2, 1.48},  // just above the half: a half
      {0.12501, 2, 0.13},
      {0.1250001, 2, 0.12},
      {0.125011, 2, 0.13},
      {0.124999, 2, 0.12},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(arredonda_abnt(c.valor, c.casas), c.esperado) << c.valor << " to " << c.casas;
  }
}

TEST(Money, DisplayTextsAreFourteenColumns) {
  EXPECT_EQ(formata_valor(1234.5), "      1.234,50");
  EXPECT_EQ(formata_valor(0), "          0,00");
  EXPECT_EQ(formata_valor(-0.001), "          0,00");
  EXPECT_EQ(formata_valor(-1234.5), "     -1.234,50");
  EXPECT_EQ(formata_valor(99999999999.99), "99.999.999.999,99");
  EXPECT_EQ(formata_valor(999999999.99), "999.999.999,99");
  EXPECT_EQ(formata_valor(-99999999.99), "-99.999.999,99");
  EXPECT_EQ(formata_valor5(1234.5), "   1.234,50000");
  EXPECT_EQ(formata_valor5(0.000015), "       0,00002");
  EXPECT_EQ(formata_valor5(123456.5), " 123.456,50000");
}

TEST(Money, LongTextsAreShownWhole) {
  // Cut to 14 columns these would lose a leading numeral or the sign.
  EXPECT_EQ(formata_valor(1000000000.0), "1.000.000.000,00");
  EXPECT_EQ(formata_valor(-100000000.0), "-100.000.000,00");
  EXPECT_EQ(formata_valor5(1000000.0), "1.000.000,00000");
  EXPECT_EQ(formata_valor5(-999999.5), "-999.999,50000");
}

TEST(Money, SqlLiteralsKeepEveryAmount) {
  EXPECT_EQ(valor_sql(1234.5), "1234.50000");
  EXPECT_EQ(valor_sql(-2), "-2.00000");
  EXPECT_EQ(valor_sql(0), "0.00000");
  EXPECT_EQ(valor_sql(-0.0000001), "0.00000");
  EXPECT_EQ(valor_sql(999999.999999), "1000000.00000");
  EXPECT_EQ(valor_sql(1000000), "1000000.00000");
  EXPECT_EQ(valor_sql(-12345678.9), "-12345678.90000");
  EXPECT_EQ(valor_sql(1e15), "1000000000000000.00000");
}

TEST(Money, NonFiniteValuesAndBadCountsRaise) {
  EXPECT_THROW(formata_valor(std::numeric_limits<double>::quiet_NaN()), EInvalidOp);
  EXPECT_THROW(valor_sql(std::numeric_limits<double>::infinity()), EInvalidOp);
  EXPECT_THROW(formata_valor5(-std::numeric_limits<double>::infinity()), EInvalidOp);
  EXPECT_THROW(arredonda_abnt(1, -1), std::out_of_range);
  EXPECT_THROW(arredonda_abnt(1, kMaxCasasDecimais + 1), std::out_of_range);
  EXPECT_EQ(arredonda_abnt(std::numeric_limits<double>::max(), 2),
            std::numeric_limits<double>::max());
}

TEST(Money, TextsReadBackAsAmounts) {
  struct Caso {
    const char* texto;
    double valor;
  };
  const Caso casos[] = {
      {"", 0},
      {"  1.234,56", 1234.56},
      {"R$ 10,00", 10},
      {"-2", -2},
      {"R$ -1.000,5", -1000.5},
      {"0,001", 0.001},
      {",5", 0.5},
      {"5,", 5},
      {"- 7", -7},
      {"1 234 567", 1234567},
      {"12a3", 123},
      {"1.234.567,89", 1234567.89},
      // A lone point that groups no thousands is a decimal point (a pasted
      // "300.00" must not become 30.000,00); a group of three stays
      // thousands.
      {"300.00", 300},
      {"R$ 87.82", 87.82},
      {"2.5", 2.5},
      {".5", 0.5},
      {"5.", 5},
      {"-1.5000", -1.5},
      {"1.500", 1500},
      {"R$ 1.500", 1500},
      {"1.500,5", 1500.5},
      {"1.234.567", 1234567},
  };
  for (const Caso& c : casos) EXPECT_EQ(valor_de_texto(c.texto), c.valor) << c.texto;
}

TEST(Money, TextsThatAreNoAmountRaiseTheConversionError) {
  for (const char* texto :
       {" ", "abc", "R$", ",", "-", "-,", "1-", "1,2,3", "--1", "1.2.3-4", "5,-"}) {
    EXPECT_THROW(valor_de_texto(texto), EConvertError) << texto;
  }
  try {
    valor_de_texto("R$ 1,2,3");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'1,2,3' is not a valid floating point value");
  }
  EXPECT_THROW(valor_de_texto(std::string(400, '9')), EConvertError);
}

TEST(Money, EditTextsAreShownAgain) {
  EXPECT_EQ(formata_texto_valor("1234,5"), "      1.234,50");
  EXPECT_EQ(formata_texto_valor(""), "          0,00");
  EXPECT_EQ(formata_texto_valor("0,015"), "          0,02");
  EXPECT_THROW(formata_texto_valor("x"), EConvertError);
}

}  // namespace money_test
}  // namespace
}  // namespace vortaq::shell
