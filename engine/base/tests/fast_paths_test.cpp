#include "base/fast_paths.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vortaq {
namespace {
namespace fast_paths_test {

bool KebabCase(std::string_view s) {
  if (s.empty() || s.front() == '-' || s.back() == '-') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '-' ? s[i - 1] == '-' : !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::vector<bool> States() {
  std::vector<bool> on;
  for (const TFastPathInfo& info : kFastPaths) on.push_back(FastPathOn(info.Path));
  return on;
}

std::vector<bool> Defaults() {
  std::vector<bool> on;
  for (const TFastPathInfo& info : kFastPaths) on.push_back(info.Default);
  return on;
}

TEST(FastPaths, EverySwitchStartsAtItsDefault) {
  // Read before any test here sets one: the flags are made from the list.
  EXPECT_EQ(States(), Defaults());
}

TEST(FastPaths, NamesAreUniqueKebabCaseAndRoundTrip) {
  std::set<std::string_view> seen;
  for (const TFastPathInfo& info : kFastPaths) {
    SCOPED_TRACE(std::string(info.Name));
    EXPECT_TRUE(KebabCase(info.Name));
    EXPECT_TRUE(seen.insert(info.Name).second) << "named twice";
    EXPECT_FALSE(info.What.empty());
    const TFastPathInfo* found = FindFastPath(info.Name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Path, info.Path);
    EXPECT_EQ(&FastPathInfo(info.Path), &info);
  }
  for (const char* name : {"", "TOP-ROWS-GATHERED", "top-rows", "top-rows-gathered ", "all"})
    EXPECT_EQ(FindFastPath(name), nullptr) << name;
}

TEST(FastPaths, EachSwitchFlipsAloneAndComesBack) {
  const TFastPathsKept kept;
  const std::vector<bool> defaults = Defaults();
  for (std::size_t i = 0; i < kFastPathCount; ++i) {
    const TFastPathInfo& info = kFastPaths[i];
    SCOPED_TRACE(std::string(info.Name));
    SetFastPath(info.Name, !info.Default);
    std::vector<bool> expected = defaults;
    expected[i] = !info.Default;
    EXPECT_EQ(States(), expected);
    SetFastPath(info.Path, info.Default);
    EXPECT_EQ(States(), defaults);
  }
}

TEST(FastPaths, ListsOfNamesSetOnlyWhatTheyName) {
  struct TCase {
    const char* List;
    std::vector<TFastPath> Off;
  };
  const TCase cases[] = {
      {"top-rows-gathered", {TFastPath::TopRowsGathered}},
      {"join-hashes,slabs,kept-replies", {TFastPath::JoinHashes, TFastPath::Slabs, TFastPath::KeptReplies}},
      {"join-hashes,join-hashes", {TFastPath::JoinHashes}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.List);
    const TFastPathsKept kept;
    SetFastPaths(c.List, false);
    for (const TFastPathInfo& info : kFastPaths) {
      bool named = false;
      for (TFastPath p : c.Off) named = named || p == info.Path;
      EXPECT_EQ(FastPathOn(info.Path), named ? false : info.Default) << info.Name;
    }
  }
}

TEST(FastPaths, AllTurnsEverySwitchAndResetRestoresDefaults) {
  const TFastPathsKept kept;
  SetFastPaths("all", false);
  EXPECT_EQ(States(), std::vector<bool>(kFastPathCount, false));
  SetFastPaths("all", true);
  EXPECT_EQ(States(), std::vector<bool>(kFastPathCount, true));
  ResetFastPaths();
  EXPECT_EQ(States(), Defaults());
}

TEST(FastPaths, BadNamesChangeNothingAndAreNamed) {
  struct TCase {
    const char* List;
    const char* Named;  // what the message must hold
  };
  const TCase cases[] = {
      {"join-hashes,no-such-path,slabs", "no-such-path"},
      {"no-such-path", "no-such-path"},
      {"join-hashes,,slabs", "empty"},
      {"join-hashes,", "empty"},
      {"", "empty"},
      {"Join-Hashes", "Join-Hashes"},
      {"all,slabs", "all"},
  };
  const TFastPathsKept kept;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.List);
    try {
      SetFastPaths(c.List, false);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.Named), std::string::npos) << e.what();
    }
    EXPECT_EQ(States(), Defaults());
  }
  EXPECT_THROW(SetFastPath("no-such-path", false), std::invalid_argument);
  EXPECT_EQ(States(), Defaults());
}

TEST(FastPaths, KeptSwitchesComeBackWhenTheScopeEnds) {
  SetFastPath(TFastPath::JoinHashes, false);
  {
    const TFastPathsKept kept;
    SetFastPaths("all", false);
    SetFastPath(TFastPath::JoinHashes, true);
  }
  std::vector<bool> expected = Defaults();
  expected[static_cast<std::size_t>(TFastPath::JoinHashes)] = false;
  EXPECT_EQ(States(), expected);
  ResetFastPaths();
  EXPECT_EQ(States(), Defaults());
}

}  // namespace fast_paths_test
}  // namespace
}  // namespace vortaq
