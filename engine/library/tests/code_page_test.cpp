/*
 * Checks the conversion between the single-byte code page and UTF-8, its loss flag and its case
 * tables.
 */
#include "library/code_page.h"

#include <gtest/gtest.h>

namespace vortaq {
namespace {

TEST(CodePage, RoundTripsEveryByteThroughUtf8) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  bool lossless = false;
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all), &lossless), all);
  EXPECT_TRUE(lossless);
}

TEST(CodePage, KnownCharacters) {
  EXPECT_EQ(AnsiToUtf8("a\xE7\xE3o \x80"), "a\u00e7\u00e3o \u20ac");
  bool lossless = true;
  // A character outside the code page and an invalid byte each become one question mark.
  EXPECT_EQ(Utf8ToAnsi("\u4e2d\xff", &lossless), "??");
  EXPECT_FALSE(lossless);
}

TEST(CodePage, CaseTablesKeepLengthAndFollowTheCodePage) {
  struct Case {
    char lower, upper;
  } pairs[] = {{'a', 'A'}, {'\xE7', '\xC7'}, {'\xE3', '\xC3'}, {'\x9A', '\x8A'}, {'\xFF', '\x9F'}};
  // The last two pairs lie 16 and 96 apart, not 32, so a fixed offset would fail.
  for (auto p : pairs) {
    EXPECT_EQ(AnsiUpperChar(p.lower), p.upper);
    EXPECT_EQ(AnsiLowerChar(p.upper), p.lower);
  }
  EXPECT_EQ(AnsiUpperChar('\xF7'), '\xF7');  // division sign
  EXPECT_EQ(AnsiUpperChar('\xDF'), '\xDF');  // sharp s has no capital here
  EXPECT_EQ(AnsiUpperChar('1'), '1');
}

}  // namespace
}  // namespace vortaq
