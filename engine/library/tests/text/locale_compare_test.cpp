/*
 * Checks locale-aware comparison, case mapping and character ranks on code page bytes, first
 * against tables of expected signs and then against ICU itself. AnsiCompareStr and its relatives
 * take no locale id and follow the user locale, a shared setting that the fixture sets before its
 * tests, while the Locale functions are given an id. Accented literals pass through A to become
 * single bytes before they are compared. One test forks a child to compare during process exit,
 * and the last one feeds generated pairs both to the library and to an IcuReference.
 */
#include "library/text/locale_compare.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unicode/ucol.h>
#include <unistd.h>

#include <random>

#include <string>
#include <thread>
#include <vector>

#include "library/text/code_page.h"
#include "library/text/locale.h"

namespace vortaq {
namespace {
namespace locale_compare_test {

constexpr TLocaleID kPtBR = 1046;

// Tests here may change the user locale freely, since TearDown runs even after a fatal assertion
// and restores the default.
class LocaleCompareTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUserLocaleID(kPtBR); }
  void TearDown() override { SetUserLocaleID(kDefaultUserLocaleID); }
};

// Texts in these tests are written in UTF-8 and handed over in the code page.
std::string A(const char* utf8) {
  return Utf8ToAnsi(utf8);
}

// A maxLen of 0 means no limit, so whole texts are compared; the tables below depend on that.
int Cmp(TLocaleID id, const std::string& a, const std::string& b, std::size_t maxLen, TextCase tc) {
  return LocaleCompareStr(id, a.c_str(), b.c_str(), maxLen, tc);
}

TEST(LocaleIds, BitLayout) {
  // A locale id holds the sort from bit 16 up and the language id below it: 1 * 65536 + 1031 =
  // 66567. A language id holds the sublanguage above ten bits of primary language: 1 * 1024 + 7 =
  // 1031, and 2070 is 2 * 1024 + 0x16.
  EXPECT_EQ(OSMakeLocaleID(1031, 1), 66567u);
  EXPECT_EQ(OSMakeLangID(7, 1), 1031);
  EXPECT_EQ(OSMakeLangID(0x16, 1), 1046);
  EXPECT_EQ(OSPrimaryLangID(1046), 0x16);
  EXPECT_EQ(OSSubLangID(1046), 1);
  EXPECT_EQ(OSSubLangID(2070), 2);
}

TEST(LocaleIds, InstalledLocalesAreTheTable) {
  for (const TLocaleEntry& e : BuiltInLocales()) {
    // An entry with id 0 can be found in the table, yet it does not count as a valid locale.
    EXPECT_EQ(OSIsValidLocale(e.ID), e.ID != 0) << e.Name;
    // Addresses are compared, so the lookup must return the table's own entry; two entries sharing
    // an id would fail here.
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

TEST_F(LocaleCompareTest, WithoutLocaleComparesBytesWithTheTerminator) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t maxLen;
    TextCase tc;
    int want;
  };
  // With id 0 the terminator takes part. At maxLen 3 "ab" meets "abc" as 0 against 'c' and is
  // less, while at maxLen 2 the comparison ends before that byte.
  const Case cases[] = {
      {"abc", "ABC", 0, TextCase::Ignore, 0},
      {"abc", "ABC", 0, TextCase::Sensitive, 1},
      {"abx", "aby", 2, TextCase::Sensitive, 0},
      {"abx", "aby", 0, TextCase::Sensitive, -1},
      {"ab", "abc", 0, TextCase::Sensitive, -1},
      {"ab", "abc", 2, TextCase::Sensitive, 0},
      {"ab", "abc", 3, TextCase::Sensitive, -1},
      {"", "", 0, TextCase::Sensitive, 0},
      {"\xE9", "z", 0, TextCase::Sensitive, 1},            // unsigned bytes
      {"\xE7\xE3o", "\xC7\xC3O", 0, TextCase::Ignore, 0},  // code page upper case
      {"zz", "za", 0, TextCase::Ignore, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LocaleCompareStr(0, c.a, c.b, c.maxLen, c.tc), c.want) << c.a << " / " << c.b;
  // A null pointer is expected to compare like an empty text.
  EXPECT_EQ(LocaleCompareStr(0, nullptr, "", 0, TextCase::Sensitive), 0);
}

TEST_F(LocaleCompareTest, PortugueseIgnoresAccentsAndKeepsPunctuation) {
  struct Case {
    const char* a;
    const char* b;
    TextCase tc;
    int want;
  };
  // Accents carry no weight even when case counts, so "Ação" and "ação" differ only by the case of
  // the first letter. "ab" against "a-b" is decided at the second character, where 'b' outranks
  // '-'.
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
  // A limit of 3 stops short of the differing X and Y, and 4 takes them in. With a limit of 2 both
  // "ab" and "abc" are cut to "ab" and are equal.
  EXPECT_EQ(Cmp(kPtBR, "abcX", "abcY", 3, TextCase::Sensitive), 0);
  EXPECT_EQ(Cmp(kPtBR, "abcX", "abcY", 4, TextCase::Sensitive), -1);
  EXPECT_EQ(Cmp(kPtBR, "ab", "abc", 2, TextCase::Sensitive), 0);
  EXPECT_EQ(Cmp(kPtBR, "ab", "abc", 0, TextCase::Sensitive), -1);
}

TEST_F(LocaleCompareTest, LongTextsCompareToTheirEnd) {
  // The one difference sits at index 300, so a comparison that gave up early would answer 0. A
  // limit of 300 cuts just before it.
  std::string a(300, 'x'), b(300, 'x');
  a += 'a';
  b += 'b';
  EXPECT_EQ(Cmp(kPtBR, a, b, 0, TextCase::Sensitive), -1);
  EXPECT_EQ(Cmp(kPtBR, a, b, 300, TextCase::Sensitive), 0);
  EXPECT_EQ(LocaleCompareText(kPtBR, a, b, TextCase::Ignore), -1);
}

TEST_F(LocaleCompareTest, PhoneBookGermanReadsUmlautsAsTwoLetters) {
  // The phone book sort expands ü to "ue", which makes the two spellings equal. Plain German reads
  // ü as an accented u, so the third letters are compared, 'l' against 'e', and they differ.
  EXPECT_EQ(Cmp(66567, A("Müller"), "Mueller", 0, TextCase::Sensitive), 0);
  EXPECT_NE(Cmp(1031, A("Müller"), "Mueller", 0, TextCase::Sensitive), 0);
}

TEST_F(LocaleCompareTest, TraditionalSpanishTreatsChAsOneLetter) {
  // In the traditional order "ch" is a letter of its own after c, so "chico" follows "cuna". Under
  // 3082 the second letters decide, and 'h' comes before 'u'.
  EXPECT_EQ(Cmp(1034, "chico", "cuna", 0, TextCase::Sensitive), 1);
  EXPECT_EQ(Cmp(3082, "chico", "cuna", 0, TextCase::Sensitive), -1);
  // The texts part at index 3, 'h' against 'z', but that 'h' belongs to the 'c' before it.
  // Skipping all of the prefix "cac" would compare 'h' with 'z' and give -1, so the comparison has
  // to resume at the 'c'.
  EXPECT_EQ(Cmp(1034, "cacha", "cacza", 0, TextCase::Sensitive), 1);  // shared prefix "cac"
  EXPECT_EQ(Cmp(1034, "llave", "luz", 0, TextCase::Ignore), 1);
}

TEST_F(LocaleCompareTest, UnknownLocaleUsesTheRootCollation) {
  // The id 1041 is not installed, but comparing under it still works and ignores accents.
  EXPECT_EQ(Cmp(1041, A("é"), "e", 0, TextCase::Sensitive), 0);
  EXPECT_EQ(Cmp(1041, "a", "A", 0, TextCase::Ignore), 0);
}

TEST_F(LocaleCompareTest, CharacterRanksAgreeWithTextComparison) {
  for (TLocaleID id : {0u, kPtBR, 66567u}) {
    // All 256 x 256 byte pairs are tried. Byte 0 is included and makes an empty text.
    for (int x = 0; x < 256; ++x) {
      for (int y = 0; y < 256; ++y) {
        const char a[2] = {static_cast<char>(x), 0};
        const char b[2] = {static_cast<char>(y), 0};
        ASSERT_EQ(LocaleCompareChar(id, a[0], b[0]),
                  LocaleCompareStr(id, a, b, 0, TextCase::Sensitive))
            << id << ": " << x << " " << y;
        // Equal ranks must mean equal texts once case is ignored. Only equality is checked here,
        // not the order of the ranks.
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
    // ß, µ and ƒ must stay as they are: their capitals are either two letters or absent from the
    // code page, and the mapping works in place, one byte for one byte.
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
  // Unlike LocaleCompareStr, these keep accents apart even when they ignore case, so "e" and "é"
  // differ.
  EXPECT_EQ(AnsiCompareText("Memory", "MEMORY"), 0);
  EXPECT_TRUE(AnsiSameText(".DAT", ".dat"));
  EXPECT_NE(AnsiCompareText("e", A("é")), 0);
  EXPECT_FALSE(AnsiSameText("Ordem", A("Ordém")));
  EXPECT_EQ(AnsiCompareStr("a", "A"), -1);
  EXPECT_EQ(AnsiCompareStr("b", A("á")), 1);
  EXPECT_EQ(AnsiCompareShortText("abc", "ABD"), -1);
  EXPECT_EQ(AnsiCompareShortText(".Idx", ".IDX"), 0);
  SetUserLocaleID(0);
  // Id 0 orders by bytes, where 'b' is 0x62 and á is 0xE1, so the sign is the reverse of the
  // Portuguese answer above.
  EXPECT_EQ(AnsiCompareStr("b", A("á")), -1);
  EXPECT_EQ(AnsiCompareText("abc", "ABC"), 0);
  EXPECT_EQ(GetUserLocaleID(), 0u);
}

// At exit a thread's collators close before the process's statics end; a
// static whose destructor still compares (a session closing its files)
// gets the locale's answer, not a closed collator.
struct TComparesAtExit {
  // Write end of the pipe to the parent process. The test sets it after construction, and the
  // destructor sends its answers there.
  int Pipe = -1;
  ~TComparesAtExit() {
    // Adding the sign to '1' turns -1, 0 and 1 into the characters '0', '1' and '2', one byte for
    // each answer.
    const char answers[] = {
        static_cast<char>('1' + AnsiCompareStr("b", A("á"))),
        static_cast<char>('1' + LocaleCompareStr(kPtBR, A("AÇÃO").c_str(), "acao", 0,
                                                 TextCase::Ignore)),
    };
    // The process is already exiting, and calling exit again from a static's destructor is
    // undefined, so a failed write leaves through _exit. Code 3 tells it from the early comparison
    // failure, code 2.
    if (write(Pipe, answers, sizeof answers) != static_cast<ssize_t>(sizeof answers)) _exit(3);
  }
};

TEST_F(LocaleCompareTest, StaticsComparingAtExitGetTheLocalesAnswer) {
  // The behaviour under test occurs only while a process ends, so a child runs it and sends the
  // answers back through a pipe.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    // The thread's collators open first, so that they end before the static.
    if (AnsiCompareStr("b", A("á")) != 1) _exit(2);
    static TComparesAtExit late;
    late.Pipe = fds[1];
    // exit destroys the static and so runs its comparisons; _exit would skip them.
    std::exit(0);
  }
  // The parent must drop its own copy of the write end, or the read below would block for ever if
  // the child died without writing.
  close(fds[1]);
  char answers[2] = {};
  const ssize_t got = read(fds[0], answers, sizeof answers);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(got, 2);
  EXPECT_EQ(answers[0], '2') << "by letter, not by byte";
  EXPECT_EQ(answers[1], '1') << "accents and case ignored";
}

TEST_F(LocaleCompareTest, ThreadsCompareConcurrently) {
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the counts need no lock. They are checked on the main
  // thread after the joins.
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &bad] {
      // Even threads use Portuguese and odd ones 1036, so two locales are in use side by side.
      // Both ignore accents and put lower case first, which lets the same checks serve for each.
      const TLocaleID id = t % 2 == 0 ? kPtBR : 1036;
      for (int i = 0; i < 200; ++i) {
        if (LocaleCompareStr(id, "acao", "a\xE7\xE3o", 0, TextCase::Sensitive) != 0) ++bad[t];
        if (LocaleCompareChar(id, 'a', 'A') != -1) ++bad[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

// The comparison skips shared prefixes and reads many results from its
// tables; it must agree with ICU itself on every text. The reference here
// converts the whole texts and asks ucol_strcoll.
class IcuReference {
 public:
  IcuReference(const char* icuLocale, UColAttributeValue strength, bool caseLevel) {
    // ICU calls do nothing once status holds a failure, so the single check at the end covers the
    // opening and the three attributes.
    UErrorCode status = U_ZERO_ERROR;
    c_ = ucol_open(icuLocale, &status);
    ucol_setAttribute(c_, UCOL_STRENGTH, strength, &status);
    ucol_setAttribute(c_, UCOL_CASE_LEVEL, caseLevel ? UCOL_ON : UCOL_OFF, &status);
    // Makes spaces and punctuation count as characters of their own, as the Portuguese cases above
    // expect.
    ucol_setAttribute(c_, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    ok_ = U_SUCCESS(status);
  }
  ~IcuReference() { ucol_close(c_); }
  // The object owns its collator and closes it once; a copy would close it a second time.
  IcuReference(const IcuReference&) = delete;
  IcuReference& operator=(const IcuReference&) = delete;
  bool ok() const { return ok_; }
  int Compare(const std::string& a, const std::string& b) const {
    // Each code page byte becomes one UTF-16 unit. Reading the bytes as unsigned char keeps those
    // from 0x80 up from turning into negative table indexes.
    auto wide = [](const std::string& s) {
      std::u16string u;
      for (unsigned char c : s) u += kCp1252ToUnicode[c];
      return u;
    };
    const std::u16string ua = wide(a), ub = wide(b);
    const UCollationResult r = ucol_strcoll(c_, ua.data(), static_cast<int32_t>(ua.size()),
                                            ub.data(), static_cast<int32_t>(ub.size()));
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
  }

 private:
  UCollator* c_ = nullptr;
  bool ok_ = false;
};

// Pairs built to reach every path: unrelated texts, texts that differ only
// in case or accents, shared prefixes, contractions and expansions
// ("ch", "ll", "ss"/"ß", "ae"/"æ"/"ä"), ignorable control characters.
std::vector<std::pair<std::string, std::string>> TrickyPairs(unsigned seed, int count) {
  // mt19937 with a plain remainder gives the same pairs for a seed on every standard library,
  // which the distribution classes do not promise.
  std::mt19937 rng(seed);
  // The second literal is appended after the conversion because it already holds code page bytes,
  // not UTF-8.
  const std::string pool = A("aAbBcCdeEhHlLnNoOsSzZ \\-'.,0éÉèçÇãÃâäÄößæÆœŒñÑ½…™ƒ") +
                           std::string("\x01\x7f\x81\xad\x9f\xff");
  // The length runs from 0 to maxLen inclusive, so empty texts turn up too.
  auto text = [&](int maxLen) {
    std::string s;
    const int n = static_cast<int>(rng() % static_cast<unsigned>(maxLen + 1));
    for (int i = 0; i < n; ++i) s += pool[rng() % pool.size()];
    return s;
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < count; ++i) {
    std::string a = text(8);
    std::string b;
    // The four kinds take turns, which makes 1000 of each among 4000 pairs. In the half-shared
    // kind a text of 7 characters passes on its first 3, which may cut a "ch" in two. In the last
    // kind a is a prefix of b, or equal to it.
    switch (i % 4) {
      case 0:
        b = text(8);
        break;
      case 1:
        b = a;
        if (!b.empty()) {
          char& ch = b[rng() % b.size()];
          ch = (rng() & 1) != 0 ? AnsiUpperChar(ch) : AnsiLowerChar(ch);
        }
        break;
      case 2:
        b = a.substr(0, a.size() / 2) + text(4);
        break;
      case 3:
        b = a + text(2);
        break;
    }
    pairs.emplace_back(std::move(a), std::move(b));
  }
  return pairs;
}

TEST_F(LocaleCompareTest, AgreesWithIcuOnEveryRuleAndLocale) {
  // Ties a set of ICU attributes to the library call that must agree with it; the switch below
  // picks the call by which.
  struct Rule {
    UColAttributeValue strength;
    bool caseLevel;
    int which;
  };
  // Primary strength ignores accents and case, and the case level brings back case alone. Tertiary
  // counts both accents and case, secondary only accents. The first two rules therefore belong to
  // LocaleCompareStr and the last two to the Ansi functions, which keep accents.
  const Rule rules[] = {{UCOL_PRIMARY, true, 0},
                        {UCOL_PRIMARY, false, 1},
                        {UCOL_TERTIARY, false, 2},
                        {UCOL_SECONDARY, false, 3}};
  const auto pairs = TrickyPairs(99, 4000);
  for (const TLocaleEntry& e : BuiltInLocales()) {
    // Id 0 compares bytes, so ICU is no reference for it.
    if (e.ID == 0) continue;
    // Rules 2 and 3 call functions that take no id, so the user locale has to move along with the
    // entry.
    SetUserLocaleID(e.ID);
    for (const Rule& r : rules) {
      IcuReference ref(e.IcuLocale, r.strength, r.caseLevel);
      ASSERT_TRUE(ref.ok()) << e.Name;
      for (const auto& [a, b] : pairs) {
        int got = 0;
        switch (r.which) {
          case 0:
            got = LocaleCompareStr(e.ID, a.c_str(), b.c_str(), 0, TextCase::Sensitive);
            break;
          case 1:
            got = LocaleCompareStr(e.ID, a.c_str(), b.c_str(), 0, TextCase::Ignore);
            break;
          case 2:
            got = AnsiCompareStr(a, b);
            break;
          case 3:
            got = AnsiCompareText(a, b);
            break;
        }
        ASSERT_EQ(got, ref.Compare(a, b)) << e.Name << " rule " << r.which << ": '" << AnsiToUtf8(a)
                                          << "' vs '" << AnsiToUtf8(b) << "'";
      }
    }
  }
}

}  // namespace locale_compare_test
}  // namespace
}  // namespace vortaq
