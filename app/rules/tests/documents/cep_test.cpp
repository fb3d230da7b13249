// Tests of the CEP checks and masks.
#include "rules/documents/cep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vortaq::shell {
namespace {
namespace cep_test {

TEST(Cep, EightNumeralsNotAllZero) {
  for (const char* cep : {"01310-100", "01310100", "90010-000", "69900.000", "99999999"})
    EXPECT_TRUE(cep_valido(cep)) << cep;
  for (const char* cep :
       {"", "1310100", "013101000", "00000-000", "01310 100", "0131O100", " 01310100"})
    EXPECT_FALSE(cep_valido(cep)) << cep;
}

TEST(Cep, Mask) {
  EXPECT_EQ(formata_cep("01310100"), "01310-100");
  EXPECT_EQ(formata_cep("01310-100"), "01310-100");
  EXPECT_EQ(formata_cep("01.310-100"), "01310-100");
  EXPECT_EQ(formata_cep("1310100"), "1310100");
  EXPECT_EQ(formata_cep(""), "");
}

TEST(Cep, NumbersKeepTheirLeadingZeros) {
  EXPECT_EQ(cep_do_numero(1310100), "01310100");
  EXPECT_EQ(formata_cep(cep_do_numero(1310100)), "01310-100");
  EXPECT_EQ(cep_do_numero(90010000), "90010000");
  EXPECT_EQ(cep_do_numero(1001), "00001001");
  EXPECT_EQ(cep_do_numero(0), "00000000");
  EXPECT_EQ(cep_do_numero(99999999), "99999999");
  // Not a CEP: given whole, never cut.
  EXPECT_EQ(cep_do_numero(100000000), "100000000");
  EXPECT_EQ(cep_do_numero(-1), "-1");
  EXPECT_EQ(cep_do_numero(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

}  // namespace cep_test
}  // namespace
}  // namespace vortaq::shell
