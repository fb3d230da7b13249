/*
 * Tests text and character comparison, case mapping and the locale table behind them. A locale can
 * be given with each call or set as the user locale, and the two ways differ: under Portuguese the
 * first treats accented and plain letters as equal, the second keeps them apart. Locale 0 compares
 * by byte value. Expected results are mostly exact signs, -1, 0 or 1. The fixture sets the user
 * locale before each of its tests and restores the default afterwards, so a test may change it on
 * the way.
 */
#include "library/locale_compare.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "library/code_page.h"
#include "library/locale.h"

namespace vortaq {
namespace {

constexpr TLocaleID kPtBR = 1046;

class LocaleCompareTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUserLocaleID(kPtBR); }
  void TearDown() override { SetUserLocaleID(kDefaultUserLocaleID); }
};

// Texts in these tests are written in UTF-8 and handed over in the code page.
std::string A(const char* utf8) { return Utf8ToAnsi(utf8); }

// A maxLen of 0 means no limit, so the texts are compared up to their terminators.
int Cmp(TLocaleID id, const std::string& a, const std::string& b, std::size_t maxLen,
        TextCase tc) {
  return LocaleCompareStr(id, a.c_str(), b.c_str(), maxLen, tc);
}

TEST(LocaleIds, BitLayout) {
  // The sort number sits above the low 16 bits: 65536 + 1031 = 66567. Inside a language number the
  // sublanguage starts at bit 10, so 1024 + 0x16 = 1046 and 2 * 1024 + 0x16 = 2070.
  EXPECT_EQ(OSMakeLocaleID(1031, 1), 66567u);
  EXPECT_EQ(OSMakeLangID(7, 1), 1031);
  EXPECT_EQ(OSMakeLangID(0x16, 1), 1046);
  EXPECT_EQ(OSPrimaryLangID(1046), 0x16);
  EXPECT_EQ(OSSubLangID(1046), 1);
  EXPECT_EQ(OSSubLangID(2070), 2);
}

TEST(LocaleIds, InstalledLocalesAreTheTable) {
  for (const TLocaleEntry& e : BuiltInLocales()) {
    EXPECT_EQ(OSIsValidLocale(e.ID), e.ID != 0) << e.Name;
    // Compares addresses, so this also fails if two entries share an ID, because the search can
    // return only one of them.
    EXPECT_EQ(FindLocaleEntry(e.ID), &e);
  }
  for (TLocaleID id : {1046u, 2070u, 1033u, 2057u, 3082u, 1036u, 1031u, 66567u, 1040u})
    EXPECT_TRUE(OSIsValidLocale(id)) << id;
  EXPECT_FALSE(OSIsValidLocale(0));
  EXPECT_FALSE(OSIsValidLocale(1041));
  EXPECT_STREQ(BuiltInLocales()[0].Name, "ANSI Standard");
  EXPECT_STREQ(BuiltInLocales()[0].ShortName, "ANSI");
  EXPECT_STREQ(FindLocaleEntry(66567)->ShortName, "DEP");
  EXPECT_STREQ(FindLocaleEntry(66567)->Name, "German (German Phone Book)");
}

// With a limit of 3, "ab" sorts below "abc" because its terminator takes part as byte 0 against
// 'c'; with a limit of 2 the terminator is not reached.
TEST_F(LocaleCompareTest, WithoutLocaleComparesBytesWithTheTerminator) {
  struct Case { const char* a; const char* b; std::size_t maxLen; TextCase tc; int want; };
  const Case cases[] = {
      {"abc", "ABC", 0, TextCase::Ignore, 0},
      {"abc", "ABC", 0, TextCase::Sensitive, 1},
      {"abx", "aby", 2, TextCase::Sensitive, 0},
      {"abx", "aby", 0, TextCase::Sensitive, -1},
      {"ab", "abc", 0, TextCase::Sensitive, -1},
      {"ab", "abc", 2, TextCase::Sensitive, 0},
      {"ab", "abc", 3, TextCase::Sensitive, -1},
      {"", "", 0, TextCase::Sensitive, 0},
      {"\xE9", "z", 0, TextCase::Sensitive, 1},        // unsigned bytes
      {"\xE7\xE3o", "\xC7\xC3O", 0, TextCase::Ignore, 0},  // code page upper case
      {"zz", "za", 0, TextCase::Ignore, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LocaleCompareStr(0, c.a, c.b, c.maxLen, c.tc), c.want) << c.a << " / " << c.b;
  // A null text counts as an empty one.
  EXPECT_EQ(LocaleCompareStr(0, nullptr, "", 0, TextCase::Sensitive), 0);
}

TEST_F(LocaleCompareTest, PortugueseIgnoresAccentsAndKeepsPunctuation) {
  struct Case { const char* a; const char* b; TextCase tc; int want; };
  const Case cases[] = {
      {"ação", "acao", TextCase::Sensitive, 0},
      {"ação", "acao", TextCase::Ignore, 0},
      {"AÇÃO", "acao", TextCase::Ignore, 0},
      {"é", "e", TextCase::Sensitive, 0},
      {"a", "A", TextCase::Sensitive, -1},  // lower case first
      {"A", "a", TextCase::Sensitive, 1},
      {"a", "A", TextCase::Ignore, 0},
      {"Ação", "ação", TextCase::Sensitive, 1},
      {"ab", "a-b", TextCase::Ignore, 1},  // punctuation counts, below letters
      {"a b", "ab", TextCase::Ignore, -1},
      {"b", "á", TextCase::Sensitive, 1},  // by letter, not by byte
      {"zebra", "Ávila", TextCase::Ignore, 1},
      {"abc", "abd", TextCase::Sensitive, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Cmp(kPtBR, A(c.a), A(c.b), 0, c.tc), c.want) << c.a << " / " << c.b;
}

TEST_F(LocaleCompareTest, MaxLenCutsBothTextsUnderALocale) {
  EXPECT_EQ(Cmp(kPtBR, "abcX", "abcY", 3, TextCase::Sensitive), 0);
  EXPECT_EQ(Cmp(kPtBR, "abcX", "abcY", 4, TextCase::Sensitive), -1);
  EXPECT_EQ(Cmp(kPtBR, "ab", "abc", 2, TextCase::Sensitive), 0);
  EXPECT_EQ(Cmp(kPtBR, "ab", "abc", 0, TextCase::Sensitive), -1);
}

TEST_F(LocaleCompareTest, LongTextsCompareToTheirEnd) {
  // The texts differ only at character 301, so a comparison that stopped early would call them
  // equal, as the one limited to 300 does.
  std::string a(300, 'x'), b(300, 'x');
  a += 'a';
  b += 'b';
  EXPECT_EQ(Cmp(kPtBR, a, b, 0, TextCase::Sensitive), -1);
  EXPECT_EQ(Cmp(kPtBR, a, b, 300, TextCase::Sensitive), 0);
  EXPECT_EQ(LocaleCompareText(kPtBR, a, b, TextCase::Ignore), -1);
}

// Under the phone book order ü equals "ue", so texts of 6 and 7 letters compare as equal; under
// plain German they differ.
TEST_F(LocaleCompareTest, PhoneBookGermanReadsUmlautsAsTwoLetters) {
  EXPECT_EQ(Cmp(66567, A("Müller"), "Mueller", 0, TextCase::Sensitive), 0);
  EXPECT_NE(Cmp(1031, A("Müller"), "Mueller", 0, TextCase::Sensitive), 0);
}

TEST_F(LocaleCompareTest, UnknownLocaleUsesTheRootCollation) {
  // 1041 is not in the locale table, yet it must still give a linguistic comparison and not fall
  // back to bytes.
  EXPECT_EQ(Cmp(1041, A("é"), "e", 0, TextCase::Sensitive), 0);
  EXPECT_EQ(Cmp(1041, "a", "A", 0, TextCase::Ignore), 0);
}

TEST_F(LocaleCompareTest, CharacterRanksAgreeWithTextComparison) {
  for (TLocaleID id : {0u, kPtBR, 66567u}) {
    for (int x = 0; x < 256; ++x) {
      for (int y = 0; y < 256; ++y) {
        // For x = 0 the text is empty, so the zero character must rank exactly as an empty text
        // does.
        const char a[2] = {static_cast<char>(x), 0};
        const char b[2] = {static_cast<char>(y), 0};
        ASSERT_EQ(LocaleCompareChar(id, a[0], b[0]),
                  LocaleCompareStr(id, a, b, 0, TextCase::Sensitive))
            << id << ": " << x << " " << y;
        // Only equality of the ranks is checked: two characters share a rank exactly when their
        // texts are equal without regard to case.
        const auto& ci = GetLocaleRankTable(id, CompareRule::kLinguisticIgnoreCase);
        ASSERT_EQ(ci[x] == ci[y], LocaleCompareStr(id, a, b, 0, TextCase::Ignore) == 0)
            << id << ": " << x << " " << y;
      }
    }
  }
  EXPECT_EQ(LocaleCompareChar(kPtBR, 'a', 'A'), -1);
  EXPECT_EQ(LocaleCompareChar(kPtBR, '\xE9', 'e'), 0);
  EXPECT_EQ(LocaleCompareChar(0, '\xE9', 'e'), 1);
  EXPECT_EQ(CompareCharsByLocale(kPtBR, 'b', '\xE1'), 1);
}

TEST_F(LocaleCompareTest, CaseMappingKeepsTheLength) {
  for (TLocaleID id : {0u, kPtBR}) {
    // ß, µ and ƒ stay as they are in upper case: "SS" would be longer, and the capitals of the
    // other two have no place in the code page.
    std::string s = A("ação ß µ ÿ œ ƒ x");
    LocaleUpperCase(id, s);
    EXPECT_EQ(s, A("AÇÃO ß µ Ÿ Œ ƒ X")) << id;
    LocaleLowerCase(id, s);
    EXPECT_EQ(s, A("ação ß µ ÿ œ ƒ x")) << id;
    char buf[] = "Mixed \xC9\xE9";
    LocaleUpperCase(id, buf);
    EXPECT_STREQ(buf, "MIXED \xC9\xC9");
    LocaleLowerCase(id, buf);
    EXPECT_STREQ(buf, "mixed \xE9\xE9");
  }
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(LocaleUpperChar(kPtBR, static_cast<char>(c)), AnsiUpperChar(static_cast<char>(c)))
        << c;
    EXPECT_EQ(LocaleLowerChar(kPtBR, static_cast<char>(c)), AnsiLowerChar(static_cast<char>(c)))
        << c;
  }
}

TEST_F(LocaleCompareTest, UserLocaleComparisonsKeepAccents) {
  EXPECT_EQ(AnsiCompareText("Memory", "MEMORY"), 0);
  EXPECT_TRUE(AnsiSameText(".DAT", ".dat"));
  // The accent counts here, whereas LocaleCompareStr under the same locale gives 0 for this pair.
  EXPECT_NE(AnsiCompareText("e", A("é")), 0);
  EXPECT_FALSE(AnsiSameText("Ordem", A("Ordém")));
  EXPECT_EQ(AnsiCompareStr("a", "A"), -1);
  EXPECT_EQ(AnsiCompareStr("b", A("á")), 1);
  EXPECT_EQ(AnsiCompareShortText("abc", "ABD"), -1);
  EXPECT_EQ(AnsiCompareShortText(".Idx", ".IDX"), 0);
  // Switching to locale 0 reverses the next result: by byte 'b' (0x62) is below 'á' (0xE1), while
  // by letter it comes after it.
  SetUserLocaleID(0);
  EXPECT_EQ(AnsiCompareStr("b", A("á")), -1);
  EXPECT_EQ(AnsiCompareText("abc", "ABC"), 0);
  EXPECT_EQ(GetUserLocaleID(), 0u);
}

TEST_F(LocaleCompareTest, ThreadsCompareConcurrently) {
  std::vector<std::thread> threads;
  // Each thread writes only its own element, and the vector has its full size before the first one
  // starts. With vector<bool> neighbouring elements could share a byte and the writes would race.
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([t, &bad] {
      const TLocaleID id = t % 2 == 0 ? kPtBR : 1036;
      for (int i = 0; i < 200; ++i) {
        if (LocaleCompareStr(id, "acao", "a\xE7\xE3o", 0, TextCase::Sensitive) != 0) ++bad[t];
        if (LocaleCompareChar(id, 'a', 'A') != -1) ++bad[t];
      }
    });
  }
  // The counters may be read only after the joins, and the expectations then run on the test's own
  // thread.
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace vortaq
