// Currency and BCD against Python's decimal (tests/data/bcd_packing.txt and
// curr_rounding.txt).
#include "db/values/currency_bcd.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <fstream>
#include <sstream>

#include "library/values/number_text.h"
#include "library/values/rtl_errors.h"

namespace vortaq::db {
namespace {
namespace currency_bcd_test {

// Compares Currency and BCD conversions with the rows of two data files, then checks values that
// must be refused. The data tests skip blank and # lines, convert and compare the rest, and count
// the rows compared, so that an empty or unopened file fails on the count instead of passing. Hex
// writes the bytes of a TBcd in memory order, which lets a row state the whole expected layout as
// one word.
std::string Hex(const TBcd& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  const auto* p = reinterpret_cast<const std::uint8_t*>(&b);
  for (std::size_t i = 0; i < sizeof b; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

TEST(CurrencyBcd, PacksAsPythonDecimal) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/bcd_packing.txt");
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream is(line);
    std::string text, hex;
    int places;
    is >> text >> places >> hex;
    SCOPED_TRACE(line);
    Currency value;
    ASSERT_TRUE(vortaq::TryTextToCurr(text, '.', value));
    TBcd bcd;
    // Such a row has no bytes to compare and is not counted in rows.
    if (hex == "refused") {
      EXPECT_FALSE(CurrToBCD(value, bcd, places));
      continue;
    }
    ASSERT_TRUE(CurrToBCD(value, bcd, places));
    EXPECT_EQ(Hex(bcd), hex);
    Currency back;
    ASSERT_TRUE(BCDToCurr(bcd, back));
    // Fewer places can round figures away, so the exact round trip is asked for at 4 places, the
    // scale of Currency itself.
    if (places == 4) {
      EXPECT_EQ(back, value);
    }
    ++rows;
  }
  EXPECT_GT(rows, 100);
}

TEST(CurrencyBcd, RoundsDoublesAsPythonDecimal) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/curr_rounding.txt");
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream is(line);
    std::string hex;
    long long expected;
    is >> hex >> expected;
    // The row gives the double as the hex of its 64 bits, so no decimal reading can change it
    // beforehand.
    const std::uint64_t bits = std::stoull(hex, nullptr, 16);
    double x;
    std::memcpy(&x, &bits, 8);
    SCOPED_TRACE(line);
    EXPECT_EQ(DoubleToCurr(x), expected);
    ++rows;
  }
  EXPECT_GT(rows, 100);
}

TEST(CurrencyBcd, RefusesWhatDoesNotFit) {
  EXPECT_THROW(DoubleToCurr(std::nan("")), EInvalidOp);
  // 1e15 units are 1e19 ten-thousandths, above the 64-bit limit of about 9.22e18.
  EXPECT_THROW(DoubleToCurr(1e15), EInvalidOp);
  EXPECT_THROW(CurrAdd(kMaxCurrency, 1), EInvalidOp);
  EXPECT_THROW(CurrSub(kMinCurrency, 1), EInvalidOp);
  EXPECT_EQ(CurrAdd(15000, -5000), 10000);
  TBcd bcd;
  EXPECT_FALSE(CurrToBCD(1, bcd, 33));
  TBcd bad{};
  bad.Precision = 32;
  bad.Fraction[0] = 0xA0;  // a figure above 9
  EXPECT_EQ(BCDToCurrOrZero(bad), 0);
}

}  // namespace currency_bcd_test
}  // namespace
}  // namespace vortaq::db
