// Tests of the SQL literals: the exact texts, and the cases where a naive
// literal would end early, span two script lines or cut an amount.
#include "rules/sql/sql_lit.h"

#include <gtest/gtest.h>

#include <string>

namespace vortaq::shell {
namespace {
namespace sql_lit_test {

TEST(SqlLit, TextDoublesApostrophesAndBlanksLineBreaks) {
  struct Caso {
    std::string valor;
    std::string literal;
  };
  const Caso casos[] = {
      {"", "''"},
      {"D'ARC", "'D''ARC'"},
      {"' OR 'A'='A", "''' OR ''A''=''A'"},
      {"''", "''''''"},
      {"linha1\r\nlinha2", "'linha1  linha2'"},
      {std::string("a\0b", 3), "'a b'"},
      {"JOÃO \"Zé\" 50%", "'JOÃO \"Zé\" 50%'"},
      {"x';delete from os;--", "'x'';delete from os;--'"},
  };
  for (const Caso& c : casos) EXPECT_EQ(SqlLit::text(c.valor), c.literal) << c.valor;
}

TEST(SqlLit, ValuesOfEveryKind) {
  EXPECT_EQ(SqlLit::money(1234.5), "1234.50000");
  EXPECT_EQ(SqlLit::money(-2), "-2.00000");
  EXPECT_EQ(SqlLit::money(1000000), "1000000.00000");
  EXPECT_EQ(SqlLit::money(-123456789.125), "-123456789.12500");
  EXPECT_EQ(SqlLit::date({2024, 5, 6}), "'2024-05-06'");
  EXPECT_EQ(SqlLit::date({999, 12, 31}), "'0999-12-31'");
  EXPECT_EQ(SqlLit::dateText({2024, 5, 6}), "2024-05-06");
  EXPECT_EQ(SqlLit::time({9, 5, 3}), "'09:05:03'");
  EXPECT_EQ(SqlLit::time({23, 59, 59}), "'23:59:59'");
  EXPECT_EQ(SqlLit::boolean(true), "true");
  EXPECT_EQ(SqlLit::boolean(false), "false");
  EXPECT_EQ(SqlLit::intOrNull(42), "42");
  EXPECT_EQ(SqlLit::intOrNull(-7), "-7");
  EXPECT_EQ(SqlLit::intOrNull(std::nullopt), "null");
}

}  // namespace sql_lit_test
}  // namespace
}  // namespace vortaq::shell
