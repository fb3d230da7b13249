// The sorted list of correlation names: order and search ignore case and
// compare names cut at 255 characters.
#include "sql/items/source_alias_list.h"

#include <gtest/gtest.h>

#include <string>

namespace vortaq {
namespace {
namespace source_alias_list_test {

// Fills small alias lists through Add and checks what Find, the comparisons and Sort make of them.
// Add places each name at the position Find would report, so the order holds without a call to
// Sort. Find hands back that position through its second argument whether or not the name is
// there.
TEST(SourceAliasList, FindIgnoresCaseAndGivesTheInsertionPoint) {
  TSourceAliasStringList list;
  list.Add("Orders");
  list.Add("cust");
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list[0], "cust");
  EXPECT_EQ(list[1], "Orders");

  struct {
    const char* Name;
    bool Found;
    std::size_t Index;
  } const cases[] = {
      {"ORDERS", true, 1}, {"orders", true, 1}, {"CUST", true, 0},
      {"abc", false, 0},   {"d", false, 1},     {"zzz", false, 2},
  };
  for (const auto& c : cases) {
    // Starting from 99, outside the list, shows that Find sets the index on a miss too: "d"
    // belongs between "cust" and "Orders", at 1.
    std::size_t index = 99;
    EXPECT_EQ(list.Find(c.Name, index), c.Found) << c.Name;
    EXPECT_EQ(index, c.Index) << c.Name;
  }
}

TEST(SourceAliasList, DuplicatesAreKeptOnlyWhenAccepted) {
  TSourceAliasStringList unique;
  unique.Add("t");
  // A refused duplicate returns the position of the name already held.
  EXPECT_EQ(unique.Add("T"), 0u);
  EXPECT_EQ(unique.Count(), 1u);

  TSourceAliasStringList many;
  many.AcceptDuplicates = true;
  // The sorted list has "a" at 0, the three equal names at 1 to 3 and "c" at 4, which the
  // positions compared below rely on.
  for (const char* name : {"b", "a", "B", "c", "b"}) many.Add(name);
  ASSERT_EQ(many.Count(), 5u);
  std::size_t index = 0;
  ASSERT_TRUE(many.Find("b", index));
  EXPECT_EQ(index, 1u);  // the first of the three equal names
  EXPECT_EQ(many.CompareSourceAliases(1, 2), 0);
  EXPECT_EQ(many.CompareSourceAliases(0, 1), -1);
  EXPECT_EQ(many.CompareSourceAliases(4, 3), 1);
}

TEST(SourceAliasList, NamesCompareCutAt255Characters) {
  const std::string base(255, 'x');
  EXPECT_EQ(CompareSourceAliasNames(base + "a", base + "b"), 0);
  // One "x" fewer makes the differing letter the 255th character, the last one compared.
  EXPECT_EQ(CompareSourceAliasNames(base.substr(1) + "a", base.substr(1) + "b"), -1);
}

TEST(SourceAliasList, SortRestoresTheOrder) {
  TSourceAliasStringList list;
  for (const char* name : {"delta", "Alpha", "charlie", "BRAVO"}) list.Add(name);
  list.Sort();
  EXPECT_EQ(list[0], "Alpha");
  EXPECT_EQ(list[1], "BRAVO");
  EXPECT_EQ(list[2], "charlie");
  EXPECT_EQ(list[3], "delta");
}

}  // namespace source_alias_list_test
}  // namespace
}  // namespace vortaq
