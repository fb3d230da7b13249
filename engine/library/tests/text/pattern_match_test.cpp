/*
 * Checks two matchers that must cover the whole text: SQL LIKE on terminated text under a locale
 * id, and a wildcard matcher with a File style, where * stands for a run, and an SQL style with %
 * and _. Tables of single cases are backed by larger sets: LIKE results of sqlite3 read from a
 * data file, and random wildcard patterns judged by a recursive reference. The fixture sets the
 * user locale for each test and restores the default afterwards.
 */
#include "library/text/pattern_match.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "library/text/code_page.h"

namespace vortaq {
namespace {
namespace pattern_match_test {

constexpr TLocaleID kPtBR = 1046;

class PatternMatchTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUserLocaleID(kPtBR); }
  void TearDown() override { SetUserLocaleID(kDefaultUserLocaleID); }
};

TEST_F(PatternMatchTest, LikeCases) {
  struct Case {
    const char* text;
    const char* pattern;
    char escape;
    bool want;
  };
  // An escape of 0 means there is none. With '!' the next pattern character is literal, so "50!%"
  // matches "50%" but not "500". In "abcbc" against "%bc" the run has to stretch past the first
  // "bc", because settling for that one would leave text over.
  const Case cases[] = {
      {"abc", "a%", 0, true},
      {"abc", "%c", 0, true},
      {"abc", "a_c", 0, true},
      {"abc", "%", 0, true},
      {"abc", "%%", 0, true},
      {"abc", "abc%", 0, true},
      {"abc", "ab", 0, false},
      {"abc", "a_", 0, false},
      {"abc", "ABC", 0, false},
      {"50%", "50!%", '!', true},
      {"500", "50!%", '!', false},
      // A used-up text before several wildcards.
      {"abc", "abc%%", 0, true},
      {"", "%%", 0, true},
      {"", "%", 0, true},
      {"", "", 0, true},
      {"a", "", 0, false},
      {"", "_", 0, false},
      {"a%bc", "a!%b%", '!', true},
      {"%abc", "!%", '!', false},
      {"%", "!%", '!', true},
      {"abc", "abc!%", '!', false},
      {"abc%", "abc!%%", '!', true},
      {"abc", "a%%c", 0, true},
      {"abcbc", "%bc", 0, true},
      {"abcbd", "%bc", 0, false},
      {"ab", "a%b%", 0, true},
      {"a_b", "a!_b", '!', true},
      {"axb", "a!_b", '!', false},
      {"a!b", "a!!b", '!', true},
      // An escape at the end of the pattern matches nothing.
      {"a", "a!", '!', false},
      {"a!", "a!", '!', false},
      {"ab", "a%!", '!', false},
      // An escape that is itself a wildcard character takes the character
      // after it, as sqlite3 does.
      {"a%", "a%%", '%', true},
      {"ab", "a%%", '%', false},
      {"a", "a%", '%', false},
      {"a_", "a__", '_', true},
      {"ab", "a__", '_', false},
      {"xa_b", "%__b", '_', true},
  };
  // These ASCII cases must come out the same by bytes and under a locale.
  for (const Case& c : cases) {
    EXPECT_EQ(SQLLikeMatch(0, c.text, c.pattern, c.escape), c.want)
        << c.text << " LIKE " << c.pattern;
    EXPECT_EQ(SQLLikeMatch(kPtBR, c.text, c.pattern, c.escape), c.want)
        << c.text << " LIKE " << c.pattern << " (pt-BR)";
  }
}

TEST_F(PatternMatchTest, LikeUnderALocaleIgnoresAccentsButNotCase) {
  const std::string text = Utf8ToAnsi("Ação Social");
  EXPECT_TRUE(SQLLikeMatch(kPtBR, text.c_str(), "Acao%", 0));
  // Fails on the small s against the S of "Social"; the underscore and the missing accents would
  // match.
  EXPECT_TRUE(SQLLikeMatch(kPtBR, text.c_str(), "_cao s%", 0) == false);
  EXPECT_TRUE(SQLLikeMatch(kPtBR, text.c_str(), "%_ocial", 0));
  EXPECT_FALSE(SQLLikeMatch(kPtBR, text.c_str(), "acao%", 0));
  // Under id 0 the bytes must be equal, so 'c' does not match ç, which is 0xE7.
  EXPECT_FALSE(SQLLikeMatch(0, text.c_str(), "Acao%", 0));
  EXPECT_TRUE(SQLLikeMatch(0, text.c_str(), text.c_str(), 0));
}

// Results of sqlite3 (case-sensitive LIKE, ESCAPE '!') written by
// data/gen_like_cases.py.
TEST_F(PatternMatchTest, LikeAgreesWithSqlite) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/like_cases.tsv");
  ASSERT_TRUE(in) << "like_cases.tsv missing";
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    // A line holds text, pattern and result with tabs between them. If there is no tab, a is npos
    // and a + 1 wraps to 0, so the second search fails too and the assertion stops before the line
    // is cut up.
    const std::size_t a = line.find('\t');
    const std::size_t b = line.find('\t', a + 1);
    ASSERT_NE(b, std::string::npos) << line;
    const std::string text = line.substr(0, a);
    const std::string pattern = line.substr(a + 1, b - a - 1);
    const bool want = line.substr(b + 1) == "1";
    ASSERT_EQ(SQLLikeMatch(0, text.c_str(), pattern.c_str(), '!'), want)
        << "'" << text << "' LIKE '" << pattern << "'";
    ASSERT_EQ(SQLLikeMatch(kPtBR, text.c_str(), pattern.c_str(), '!'), want)
        << "'" << text << "' LIKE '" << pattern << "' (pt-BR)";
    ++count;
  }
  // With an empty or cut-off data file the loop would pass without having compared much.
  EXPECT_GT(count, 1000);
}

TEST_F(PatternMatchTest, LikeWithManyWildcardsStaysLinear) {
  const std::string text(255, 'a');
  // The final b matches nowhere, so plain backtracking would try each way to place four letters
  // among 255, about 172 million, before giving up. No time is measured: a slow matcher shows only
  // as a slow test.
  EXPECT_FALSE(SQLLikeMatch(0, text.c_str(), "%a%a%a%a%b", 0));
  EXPECT_TRUE(SQLLikeMatch(0, text.c_str(), "%a%a%a%a%a", 0));
  EXPECT_FALSE(WildcardMatch(text, "*a*a*a*a*b", WildcardStyle::File, "", TextCase::Ignore));
}

TEST_F(PatternMatchTest, NextLocaleCharStopsAtTheTerminatorUnderALocale) {
  const char text[] = "a";
  // p starts on the terminator and must not move under a locale, so a loop that steps with this
  // function cannot leave the text. Under id 0 only the step from a real character is checked.
  const char* p = text + 1;
  NextLocaleChar(kPtBR, p);
  EXPECT_EQ(p, text + 1);
  p = text;
  NextLocaleChar(0, p);
  EXPECT_EQ(p, text + 1);
  EXPECT_EQ(CompareLocaleCharAt(kPtBR, "\xE9", "e"), 0);
  EXPECT_EQ(CompareLocaleCharAt(0, "\xE9", "e"), 1);
}

TEST_F(PatternMatchTest, WildcardCases) {
  struct Case {
    const char* text;
    const char* pattern;
    WildcardStyle style;
    const char* escape;
    TextCase tc;
    bool want;
  };
  constexpr auto F = WildcardStyle::File;
  constexpr auto S = WildcardStyle::SQL;
  constexpr auto I = TextCase::Ignore;
  constexpr auto C = TextCase::Sensitive;
  // The escape is a string here, and an empty one means none. An escape at the end of the pattern
  // stands for itself, whereas in LIKE it matches nothing. Accents count in this matcher, unlike
  // LIKE under Portuguese, so "joao" does not match "joão".
  const Case cases[] = {
      {"192.168.1.15", "192.168.*", F, "", I, true},
      {"192.168.2.15", "192.168.1.*", F, "", I, false},
      {"ADMIN", "a*", F, "", I, true},
      {"ADMIN", "a*", F, "", C, false},
      {"", "*", F, "", I, true},
      {"", "**", F, "", I, true},  // a used-up text before several wildcards
      {"", "a*", F, "", I, false},
      {"", "", F, "", I, true},
      {"a", "", F, "", I, false},
      {"abc", "a%", F, "", I, false},  // "%" is ordinary in the file style
      {"a%", "a%", F, "", I, true},
      {"abc", "a%", S, "", I, true},
      {"abc", "a_c", S, "", I, true},
      {"abc", "a_c", F, "", I, false},
      {"abc", "a?c", F, "", I, false},  // "?" is ordinary in both styles
      {"a?c", "a?c", F, "", I, true},
      {"abc", "a?c", S, "", I, false},
      {"a*c", "a*c", S, "", I, true},
      {"abc", "a*c", S, "", I, false},
      {"a*", "a!*", F, "!", I, true},
      {"ab", "a!*", F, "!", I, false},
      {"", "!*", F, "!", I, false},
      {"a!", "a!", F, "!", I, true},  // an escape at the end is itself
      {"joao", "JO*", F, "", I, true},
      {"JO\xC3O", "jo\xE3o", F, "", I, true},  // case ignored
      {"joao", "jo\xE3o", F, "", I, false},    // accents count
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(c.text, c.pattern, c.style, c.escape, c.tc), c.want)
        << "'" << c.text << "' ~ '" << c.pattern << "'";
}

// The matcher's rules written as the plain recursion, remembered per
// position: the reference for random inputs.
bool ReferenceWildcard(const std::string& text, const std::string& pattern, WildcardStyle style,
                       char escape, bool ignoreCase) {
  const char run = style == WildcardStyle::File ? '*' : '%';
  auto same = [ignoreCase](char a, char b) {
    if (ignoreCase) {
      a = AnsiUpperChar(a);
      b = AnsiUpperChar(b);
    }
    return a == b;
  };
  // Keyed by text and pattern position. Each pair is worked out once, so the texts of up to 7 and
  // patterns of up to 6 characters used below need at most 8 x 7 = 56 results.
  std::map<std::pair<std::size_t, std::size_t>, bool> memo;
  // A std::function, because a lambda declared with auto cannot name itself in its own body.
  std::function<bool(std::size_t, std::size_t)> match = [&](std::size_t t, std::size_t p) -> bool {
    auto key = std::make_pair(t, p);
    if (auto it = memo.find(key); it != memo.end()) return it->second;
    bool r;
    if (t == text.size()) {
      // Only unescaped run wildcards may remain.
      std::size_t q = p;
      // The inner test matters only when the escape is the run character itself. Such a character
      // with another one after it is an escaped pair, which needs text to match.
      while (q < pattern.size() && pattern[q] == run &&
             !(escape != 0 && pattern[q] == escape && q + 1 < pattern.size()))
        ++q;
      r = q == pattern.size();
    } else if (p == pattern.size()) {
      r = false;
    } else if (escape != 0 && pattern[p] == escape && p + 1 < pattern.size()) {
      // The escape is tested before the wildcards, so an escaped wildcard is compared as an
      // ordinary character. An escape in last place fails the p + 1 test and falls through to the
      // branches below.
      r = same(pattern[p + 1], text[t]) && match(t + 1, p + 2);
    } else if (pattern[p] == run) {
      // The run either ends here or takes one more character and stays in force.
      r = match(t, p + 1) || match(t + 1, p);
    } else if (style == WildcardStyle::SQL && pattern[p] == '_') {
      r = match(t + 1, p + 1);
    } else {
      r = same(pattern[p], text[t]) && match(t + 1, p + 1);
    }
    memo[key] = r;
    return r;
  };
  return match(0, 0);
}

TEST_F(PatternMatchTest, WildcardAgreesWithTheReference) {
  std::mt19937 rng(7);
  // So few letters, with the wildcards of both styles and the escape among them, make matches and
  // near misses frequent.
  const std::string alphabet = "aAb*%_!";
  auto word = [&](int maxLen) {
    std::string w;
    const int n = static_cast<int>(rng() % static_cast<unsigned>(maxLen + 1));
    for (int i = 0; i < n; ++i) w += alphabet[rng() % alphabet.size()];
    return w;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string text = word(7);
    const std::string pattern = word(6);
    // The low three bits of i choose style, escape and case, so any eight rounds in a row cover
    // all eight combinations, and each gets 2500 rounds.
    const auto style = (i & 1) != 0 ? WildcardStyle::SQL : WildcardStyle::File;
    const bool withEscape = (i & 2) != 0;
    const bool ignoreCase = (i & 4) != 0;
    // The two sides spell a missing escape differently: 0 for the reference, an empty string for
    // the matcher.
    const bool want = ReferenceWildcard(text, pattern, style, withEscape ? '!' : 0, ignoreCase);
    ASSERT_EQ(WildcardMatch(text, pattern, style, withEscape ? "!" : "",
                            ignoreCase ? TextCase::Ignore : TextCase::Sensitive),
              want)
        << "'" << text << "' ~ '" << pattern << "' style " << static_cast<int>(style) << " escape "
        << withEscape << " ignoreCase " << ignoreCase;
  }
}

}  // namespace pattern_match_test
}  // namespace
}  // namespace vortaq
