// The engine component's text-index and locale methods, which need no
// active engine.
#include "components/engine/vortaq_engine.h"

#include <gtest/gtest.h>

#include <string>

#include "db/classes/strings.h"
#include "support/unit_fixture.h"

namespace vortaq::components {
namespace {
namespace engine_text_test {

using EngineText = testing::UnitTest;

TEST_F(EngineText, WordListsFollowTheGivenCharacters) {
  TVORTAQEngine& engine = Engine();
  ASSERT_FALSE(engine.Active());
  TVORTAQStringList words;
  // Positions count from 0 in the text: "troca" 0, "de" 6, "tela" 9 and 15, "nova" 20. Space, ";"
  // and "-" each end a word, so "tela-nova" yields two entries.
  engine.BuildWordList("os", "obs", "troca de tela; tela-nova", words, " ;-", "abcdefghijklmnopqrstuvwxyz",
                       false, false);
  ASSERT_EQ(words.Count(), 4);  // the list keeps one "tela"
  int index = -1;
  ASSERT_TRUE(words.Find("troca", index));
  EXPECT_EQ(words.Objects(index), 0);  // its position in the text
  ASSERT_TRUE(words.Find("nova", index));
  EXPECT_EQ(words.Objects(index), 20);

  TVORTAQStringList counted;
  counted.SetDuplicates(TDuplicates::dupIgnore);
  // With the first flag true, Objects holds a number of occurrences instead of a position. "TELA"
  // falls on the same entry as "tela", so the three words leave one entry counted 3.
  engine.BuildWordList("os", "obs", "tela tela TELA", counted, " ", "abcdefghijklmnopqrstuvwxyzTELA",
                       true, false);
  ASSERT_EQ(counted.Count(), 1);
  EXPECT_EQ(counted.Objects(0), 3);

  // Partial words keep their "*" and find every word they begin.
  TVORTAQStringList search;
  // The "*" is in neither character set passed here; it is the last flag, true, that lets it stay
  // in the word.
  engine.BuildWordList("", "", "tel*", search, " ", "abcdefghijklmnopqrstuvwxyz", false, true);
  ASSERT_EQ(search.Count(), 1);
  EXPECT_EQ(search.Strings(0), "tel*");
  EXPECT_TRUE(search.FindUsingPartials("telefone", index));
}

TEST_F(EngineText, DefaultTextIndexParametersAreTheEngines) {
  db::TStringList stopWords;
  stopWords.Add("velha");
  std::string space, include;
  // The call replaces what the list held: "velha" has to be gone and the 22 stop words stand
  // alone.
  Engine().GetDefaultTextIndexParams(stopWords, space, include);
  ASSERT_EQ(stopWords.Count(), 22);
  EXPECT_EQ(stopWords[0], "A");
  EXPECT_EQ(stopWords[21], "WILL");
  EXPECT_EQ(stopWords.IndexOf("velha"), -1);
  std::string expectedSpace;
  // The loop begins at 1, so the NUL character is not among the space characters.
  for (int c = 1; c <= 32; ++c) expectedSpace += static_cast<char>(c);
  expectedSpace += "*+,-./:;<=>\\`";
  EXPECT_EQ(space, expectedSpace);
  // Figures, capitals, "_", small letters, then the code page's 128 to 254.
  EXPECT_EQ(include.substr(0, 10), "0123456789");
  // Ten figures and 26 capitals put "_" at offset 36 and the small letters at 37.
  EXPECT_EQ(include.substr(10, 26), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(include.substr(36, 1), "_");
  EXPECT_EQ(include.substr(37, 26), "abcdefghijklmnopqrstuvwxyz");
  EXPECT_NE(include.find("ç"), std::string::npos);
  EXPECT_EQ(include.find("ÿ"), std::string::npos);  // 255 is not included
}

TEST_F(EngineText, LocalesAreTheEnginesList) {
  const TVORTAQEngine& engine = Engine();
  EXPECT_TRUE(engine.IsValidLocale(0));
  EXPECT_FALSE(engine.IsValidLocale(-5));
  EXPECT_EQ(engine.ConvertIDToLocaleConstant(0), "ANSI Standard");
  EXPECT_TRUE(engine.IsValidLocaleConstant("ansi standard"));
  EXPECT_EQ(engine.ConvertLocaleConstantToID("ANSI Standard"), 0);
  EXPECT_FALSE(engine.IsValidLocaleConstant("Klingon"));

  db::TStringList names;
  names.Add("antiga");
  engine.GetLocaleNames(names);
  // "antiga" would make the count one too high if the list were not emptied first.
  ASSERT_EQ(static_cast<std::size_t>(names.Count()), engine.Handle()->LocaleCount());
  EXPECT_EQ(names[0], "ANSI Standard");
  ASSERT_TRUE(engine.IsValidLocale(1046));
  // The name is taken from the engine instead of being written here, so what is checked is the
  // round trip from ID to name and back.
  const std::string brazil = engine.ConvertIDToLocaleConstant(1046);
  EXPECT_NE(names.IndexOf(brazil), -1);
  EXPECT_EQ(engine.ConvertLocaleConstantToID(brazil), 1046);
}

}  // namespace engine_text_test
}  // namespace
}  // namespace vortaq::components
