/*
 * Exercises the engine's list of locales and the 256-character maps built from them. The fixture
 * fills one engine's list before each test, and the tests compare that list with the built-in
 * locale table and look locales up by name and by id. Engines made inside a test serve where the
 * starting state matters: a list never filled, a map not built yet, or maps that threads race for.
 * Map pointers are compared by address where the same object must come back, and by contents where
 * two engines must agree.
 */
#include "core/locales/data_locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "core/engine/data_engine.h"
#include "library/text/locale_compare.h"

namespace vortaq {
namespace {
namespace data_locale_test {

class LocaleListTest : public ::testing::Test {
 protected:
  void SetUp() override { engine_.PopulateLocales(); }

  // Position of a character in a map.
  static int Position(const TLocaleCharMap& map, char c) {
    // A character that is not in the map gives the map's length, a position past every real one,
    // rather than a negative marker.
    return static_cast<int>(std::find(map.begin(), map.end(), c) - map.begin());
  }

  TDataEngine engine_;
};

TEST_F(LocaleListTest, AnsiStandardFirstThenTheSystemLocalesByName) {
  ASSERT_GT(engine_.LocaleCount(), 1u);
  const TDataLocale& first = engine_.LocaleList(0);
  EXPECT_EQ(first.ID(), 0u);
  EXPECT_EQ(first.Name(), "ANSI Standard");
  EXPECT_EQ(first.ShortName(), "ANSI");
  EXPECT_EQ(first.DataEngine(), &engine_);
  // Item 0 keeps its fixed place at the front and takes no part in the name order, so the first
  // pair compared is items 1 and 2.
  for (std::size_t i = 2; i < engine_.LocaleCount(); ++i) {
    EXPECT_LE(AnsiCompareStr(engine_.LocaleList(i - 1).Name(), engine_.LocaleList(i).Name()), 0)
        << engine_.LocaleList(i).Name();
  }
  // Every locale the system supports is listed once, with its own names;
  // the phone-book sort of German is added beside German (Germany).
  std::size_t expected = 1;
  // Records that the table holds 1031. The extra phone-book entry counted below depends on it.
  bool german = false;
  for (const TLocaleEntry& e : BuiltInLocales()) {
    // Id 0 is already counted by the starting 1. Ids above 0xFFFF carry more than a language in
    // the high bits, as 66567 = 65536 + 1031 does, and are checked on their own further down.
    if (e.ID == 0 || e.ID > 0xFFFF) continue;
    ++expected;
    german = german || e.ID == 1031;
    // The whole list is walked without stopping at the first match, so a locale listed twice is
    // noticed as well as a missing one.
    std::size_t found = 0;
    for (std::size_t i = 0; i < engine_.LocaleCount(); ++i) {
      const TDataLocale& l = engine_.LocaleList(i);
      if (l.ID() != e.ID) continue;
      ++found;
      EXPECT_EQ(l.Name(), e.Name);
      EXPECT_EQ(l.ShortName(), e.ShortName);
    }
    EXPECT_EQ(found, 1u) << e.Name;
  }
  ASSERT_TRUE(german);
  // The one added is 66567, which the loop above never counts because it lies over 0xFFFF.
  EXPECT_EQ(engine_.LocaleCount(), expected + 1);
  EXPECT_EQ(engine_.ConvertIDToLocaleConstant(66567), "German (German Phone Book)");
  EXPECT_EQ(engine_.ConvertLocaleConstantToID("German (German Phone Book)"), 66567u);
  for (std::size_t i = 0; i < engine_.LocaleCount(); ++i) {
    if (engine_.LocaleList(i).ID() != 66567) continue;
    EXPECT_EQ(engine_.LocaleList(i).ShortName(), "DEP");
    // Must stop the test on failure, as the next line reads item i + 1.
    ASSERT_LT(i + 1, engine_.LocaleCount());
    EXPECT_EQ(engine_.LocaleList(i + 1).Name(), "German (Germany)");
  }
}

TEST_F(LocaleListTest, LookUpsByNameAndId) {
  struct ByName {
    const char* name;
    bool valid;
    TLocaleID id;
  };
  // Names match in any case but only in full: "Portuguese" alone finds nothing. A failed look-up
  // gives id 0, which is also the id of "ANSI Standard", so only IsValidLocaleConstant tells the
  // two apart.
  const ByName byName[] = {
      {"ANSI Standard", true, 0},
      {"ansi standard", true, 0},
      {"Portuguese (Brazil)", true, 1046},
      {"PORTUGUESE (BRAZIL)", true, 1046},
      {"german (germany)", true, 1031},
      {"Portuguese", false, 0},
      {"Klingon", false, 0},
      {"", false, 0},
  };
  for (const ByName& c : byName) {
    EXPECT_EQ(engine_.IsValidLocaleConstant(c.name), c.valid) << c.name;
    EXPECT_EQ(engine_.ConvertLocaleConstantToID(c.name), c.id) << c.name;
  }
  struct ById {
    TLocaleID id;
    const char* name;
  };
  // An id without an entry gives an empty name. 0x20416 is 1046 (0x0416) with 2 in the high word,
  // and it is not reduced to plain 1046.
  const ById byId[] = {
      {0, "ANSI Standard"},
      {1046, "Portuguese (Brazil)"},
      {2070, "Portuguese (Portugal)"},
      {66567, "German (German Phone Book)"},
      {1041, ""},
      {0x20416, ""},
  };
  for (const ById& c : byId) EXPECT_EQ(engine_.ConvertIDToLocaleConstant(c.id), c.name) << c.id;
}

// IsValidLocale is called on the class, not on an engine, so its answer cannot depend on the list
// the fixture filled.
TEST_F(LocaleListTest, ValidLocalesAreZeroAndTheInstalledOnes) {
  EXPECT_TRUE(TDataEngine::IsValidLocale(0));  // no system locale, yet valid
  EXPECT_TRUE(TDataEngine::IsValidLocale(1046));
  EXPECT_TRUE(TDataEngine::IsValidLocale(66567));
  EXPECT_FALSE(TDataEngine::IsValidLocale(1041));
  EXPECT_FALSE(TDataEngine::IsValidLocale(0xFFFFFFFF));
}

TEST_F(LocaleListTest, NamesInListOrderReplaceTheListsContents) {
  // The old entry is there to be lost: if names were appended instead, the size would be one more
  // than the locale count.
  std::vector<TLocaleName> names = {{"old", 7}};
  engine_.GetLocaleNames(names);
  ASSERT_EQ(names.size(), engine_.LocaleCount());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i].Name, engine_.LocaleList(i).Name());
    EXPECT_EQ(names[i].ID, engine_.LocaleList(i).ID());
  }
  EXPECT_EQ(names[0], (TLocaleName{"ANSI Standard", 0}));
}

TEST_F(LocaleListTest, AnsiStandardMapIsTheIdentityAndServesUnknownIds) {
  const TLocaleCharMap* ansi = engine_.GetLocaleCharMap(0);
  // The cast matters where char is signed: byte 200 would otherwise read as -56 and differ from i.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(static_cast<unsigned char>((*ansi)[i]), i);
  // Addresses are compared here, so an unknown id shares the map of id 0 and gets no copy of its
  // own.
  EXPECT_EQ(engine_.GetLocaleCharMap(1041), ansi);
  EXPECT_EQ(engine_.GetLocaleCharMap(0x20416), ansi);
}

// Under a locale: the control characters stay, the rest are the characters
// 31 to 255 in the locale's order, lower case before upper case, accents
// ignored.
TEST_F(LocaleListTest, LocaleMapHoldsTheCharactersInLocaleOrder) {
  for (const TLocaleID id : {1046u, 66567u, 1033u}) {
    const TLocaleCharMap& map = *engine_.GetLocaleCharMap(id);
    for (int i = 0; i <= 30; ++i) EXPECT_EQ(map[i], static_cast<char>(i)) << id;
    // Positions 31 to 255 are 225 places for 225 possible characters. With none below 31 and none
    // seen twice, each of them must appear exactly once.
    std::vector<bool> seen(256, false);
    for (int i = 31; i < 256; ++i) {
      const auto c = static_cast<unsigned char>(map[i]);
      EXPECT_GE(c, 31) << id;
      EXPECT_FALSE(seen[c]) << id << " twice: " << int(c);
      seen[c] = true;
      // Position 31 is skipped because its left neighbour is control character 30, which stands
      // outside the sorted part.
      if (i > 31) {
        EXPECT_LE(LocaleCompareChar(id, map[i - 1], map[i]), 0) << id << " at " << i;
      }
    }
    EXPECT_LT(Position(map, '0'), Position(map, 'a')) << id;
    EXPECT_LT(Position(map, 'a'), Position(map, 'A')) << id;
    EXPECT_LT(Position(map, 'A'), Position(map, 'b')) << id;
    EXPECT_LT(Position(map, '\xE1'), Position(map, 'b')) << id;  // a-acute sorts with a
    EXPECT_GT(Position(map, 'z'), Position(map, 'y')) << id;
  }
}

TEST_F(LocaleListTest, MapsAreBuiltOnFirstUseAndKept) {
  TDataEngine engine;
  engine.PopulateLocales();
  const TDataLocale* brazil = nullptr;
  for (std::size_t i = 0; i < engine.LocaleCount(); ++i)
    if (engine.LocaleList(i).ID() == 1046) brazil = &engine.LocaleList(i);
  ASSERT_NE(brazil, nullptr);
  // Has to be asked before GetLocaleCharMap, which is the call that builds the map.
  EXPECT_FALSE(brazil->CharMapBuilt());
  const TLocaleCharMap* map = engine.GetLocaleCharMap(1046);
  EXPECT_TRUE(brazil->CharMapBuilt());
  EXPECT_EQ(brazil->GetCharMap(), map);
  // A second fill leaves the list, and the maps handed out, as they are.
  const std::size_t count = engine.LocaleCount();
  engine.PopulateLocales();
  EXPECT_EQ(engine.LocaleCount(), count);
  EXPECT_EQ(engine.GetLocaleCharMap(1046), map);
}

// With an empty list even "ANSI Standard" and id 0 are unknown to the name look-ups, while the
// maps still work.
TEST(LocaleListEmpty, LookUpsBeforeTheListIsFilled) {
  TDataEngine engine;
  EXPECT_EQ(engine.LocaleCount(), 0u);
  EXPECT_FALSE(engine.IsValidLocaleConstant("ANSI Standard"));
  EXPECT_EQ(engine.ConvertLocaleConstantToID("Portuguese (Brazil)"), 0u);
  EXPECT_EQ(engine.ConvertIDToLocaleConstant(0), "");
  // Maps follow the locale's collation whether the list holds it or not:
  // comparisons under 1046 use its order all the same. Ids that name no
  // locale get the code order.
  TDataEngine listed;
  listed.PopulateLocales();
  for (const TLocaleID id : {1046u, 66567u, 1033u}) {
    const TLocaleCharMap* map = engine.GetLocaleCharMap(id);
    ASSERT_NE(map, nullptr);
    // The two engines hold separate maps, so the contents are compared; the next line compares
    // addresses, as a repeated request to one engine must return the map it kept.
    EXPECT_EQ(*map, *listed.GetLocaleCharMap(id)) << id;
    EXPECT_EQ(engine.GetLocaleCharMap(id), map) << id;
  }
  // Asking for maps must not add locales to the list as a side effect.
  EXPECT_EQ(engine.LocaleCount(), 0u);
  for (const TLocaleID id : {0u, 0x7FFFu}) {
    const TLocaleCharMap* map = engine.GetLocaleCharMap(id);
    ASSERT_NE(map, nullptr);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(static_cast<unsigned char>((*map)[i]), i) << id;
  }
}

TEST(DataLocale, NamesAreShortTexts) {
  // Both names are cut to 255 characters: 300 is well over the limit and 256 is the first length
  // that is too long. The names need no engine, hence the null pointer.
  const TDataLocale l(nullptr, 1046, std::string(300, 'n'), std::string(256, 's'));
  EXPECT_EQ(l.Name().size(), 255u);
  EXPECT_EQ(l.ShortName().size(), 255u);
}

// Threads asking for the same maps at once all get one map per locale,
// built once, with the same contents a single thread builds.
TEST(DataLocaleThreads, EachMapIsBuiltOnceWhateverThreadsAsk) {
  TDataEngine reference;
  reference.PopulateLocales();
  std::vector<TLocaleID> ids;
  for (std::size_t i = 0; i < reference.LocaleCount(); ++i)
    ids.push_back(reference.LocaleList(i).ID());

  TDataEngine engine;
  engine.PopulateLocales();
  constexpr int kThreads = 8;
  // Sized before the threads start, so the outer vector never moves, and each thread appends only
  // to its own element. That is why no lock is needed.
  std::vector<std::vector<const TLocaleCharMap*>> got(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t. Everything else
    // is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      // Each thread counts itself in and then spins until all eight have arrived, so none gets a
      // head start on building the maps.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      // Half the threads walk the list backwards, so that every map is
      // asked for by several threads at the same moment.
      for (std::size_t k = 0; k < ids.size(); ++k) {
        // With 5 ids, an even thread visits 0, 1, 2, 3, 4 and an odd one 4, 3, 2, 1, 0.
        const std::size_t i = t % 2 == 0 ? k : ids.size() - 1 - k;
        got[t].push_back(engine.GetLocaleCharMap(ids[i]));
      }
      // Puts the backward results into list order again, so that got[t][i] belongs to ids[i] for
      // every thread.
      if (t % 2 != 0) std::reverse(got[t].begin(), got[t].end());
    });
  }
  // The results may be read only after every thread has finished writing them.
  for (auto& th : threads) th.join();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const TLocaleCharMap* first = got[0][i];
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(got[t][i], first) << ids[i];
    EXPECT_EQ(*first, *reference.GetLocaleCharMap(ids[i])) << ids[i];
  }
}

}  // namespace data_locale_test
}  // namespace
}  // namespace vortaq
