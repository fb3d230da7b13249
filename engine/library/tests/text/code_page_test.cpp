#include "library/text/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace vortaq {
namespace {
namespace code_page_test {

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
  EXPECT_EQ(Utf8ToAnsi("\u4e2d\xff", &lossless), "??");
  EXPECT_FALSE(lossless);
}

// Texts that are plain ASCII throughout, or only at their start or end,
// convert as the byte-by-byte rules say: the ASCII runs are copied whole.
TEST(CodePage, AsciiRunsConvertAsTheirBytes) {
  struct Case {
    std::string ansi;
    std::string utf8;
  } cases[] = {
      {"", ""},
      {"cliente 42", "cliente 42"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"Jo\xE3o", "Jo\u00e3o"},
      {"\xC9rica", "\u00c9rica"},
      {"pre\xE7o \x80 10,00", "pre\u00e7o \u20ac 10,00"},
      {"fim \xFF", "fim \u00ff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8) << c.ansi;
    bool lossless = false;
    EXPECT_EQ(Utf8ToAnsi(c.utf8, &lossless), c.ansi) << c.ansi;
    EXPECT_TRUE(lossless) << c.ansi;
  }
  bool lossless = true;
  EXPECT_EQ(Utf8ToAnsi("abc\xC3", &lossless), "abc?");
  EXPECT_FALSE(lossless);
}

// Overlong forms are malformed: they must not decode to the character they
// spell in too many bytes ("\xC0\xAF" is not "/", "\xC1\x9C" is not "\\"), or a
// file name could gain a path delimiter on its way into the engine.
TEST(CodePage, OverlongUtf8IsMalformed) {
  struct Case {
    const char* utf8;
    const char* want;
  } cases[] = {
      {"\xC0\xAF", "??"},            // "/" in two bytes
      {"\xC1\x9C", "??"},            // "\\" in two bytes
      {"\xC0\x80", "??"},            // NUL in two bytes
      {"\xE0\x80\xAF", "???"},       // "/" in three bytes
      {"\xE0\x83\xA9", "???"},       // U+00E9 in three bytes
      {"\xF0\x80\x80\xAF", "????"},  // "/" in four bytes
      {"\xF0\x82\x82\xAC", "????"},  // U+20AC in four bytes
      {"\xC2\x81", "\x81"},          // U+0081: shortest form, kept
      {"\xE2\x82\xAC", "\x80"},      // the euro sign, shortest form
  };
  for (const Case& c : cases) {
    bool lossless = true;
    EXPECT_EQ(Utf8ToAnsi(c.utf8, &lossless), c.want) << c.want;
    EXPECT_EQ(lossless, std::string(c.want).find('?') == std::string::npos) << c.want;
  }
}

TEST(CodePage, CaseTablesKeepLengthAndFollowTheCodePage) {
  struct Case {
    char lower, upper;
  } pairs[] = {{'a', 'A'}, {'\xE7', '\xC7'}, {'\xE3', '\xC3'}, {'\x9A', '\x8A'}, {'\xFF', '\x9F'}};
  for (auto p : pairs) {
    EXPECT_EQ(AnsiUpperChar(p.lower), p.upper);
    EXPECT_EQ(AnsiLowerChar(p.upper), p.lower);
  }
  EXPECT_EQ(AnsiUpperChar('\xF7'), '\xF7');  // division sign
  EXPECT_EQ(AnsiUpperChar('\xDF'), '\xDF');  // sharp s has no capital here
  EXPECT_EQ(AnsiUpperChar('1'), '1');
}

}  // namespace code_page_test
}  // namespace
}  // namespace vortaq
