/*
 * Checks a sorted list of strings whose order and lookups follow one locale id. Added items go
 * straight to their sorted place, and a repeat that differs only in case is dropped unless
 * duplicates are accepted. An item also carries an object value beside its text. Changing the id
 * of a filled list moves nothing, so Sort has to follow.
 */
#include "library/text/locale_string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/text/code_page.h"

namespace vortaq {
namespace {
namespace locale_string_list_test {

constexpr TLocaleID kPtBR = 1046;

std::vector<std::string> Items(const TLocaleStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

TEST(LocaleStringList, SortsByLocaleAndIgnoresCaseDuplicates) {
  TLocaleStringList list;
  list.SetLocaleID(kPtBR);
  for (const char* w : {"zebra", "\xC1vila", "banana", "abacate", "Banana", "BANANA"}) list.Add(w);
  // "Ávila" sorts as a letter a, not by its byte value.
  EXPECT_EQ(Items(list), (std::vector<std::string>{"abacate", "\xC1vila", "banana", "zebra"}));
  // Adding a word that is already there returns the index of the existing item. The new object 7
  // is dropped, and item 3 keeps its 0.
  EXPECT_EQ(list.Add("ZEBRA", 7), 3);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Objects(3), 0);

  TLocaleStringList bytes;  // id 0: upper-cased bytes
  // By bytes Á is 0xC1, above 'Z' at 0x5A, so "Ávila" comes last here.
  for (const char* w : {"zebra", "\xC1vila", "banana", "Zebra"}) bytes.Add(w);
  EXPECT_EQ(Items(bytes), (std::vector<std::string>{"banana", "zebra", "\xC1vila"}));
}

TEST(LocaleStringList, FindGivesPositionOrInsertionPoint) {
  TLocaleStringList list;
  list.SetLocaleID(kPtBR);
  // The first character serves as the object, so the object shows which item a found index points
  // at.
  for (const char* w : {"b", "d", "f"}) list.Add(w, w[0]);
  int index = -1;
  EXPECT_TRUE(list.Find("D", index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(list.Objects(index), 'd');
  // After a miss index tells where the text would be inserted. "e" gets 2, between "d" and "f",
  // and "g" gets 3, which equals Count and is no valid item.
  EXPECT_FALSE(list.Find("e", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list.Find("a", index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(list.Find("g", index));
  EXPECT_EQ(index, 3);
  TLocaleStringList empty;
  EXPECT_FALSE(empty.Find("x", index));
  EXPECT_EQ(index, 0);
}

TEST(LocaleStringList, PartialItemsArePrefixes) {
  TLocaleStringList list;
  list.SetLocaleID(kPtBR);
  // The closing star marks a stored item as a prefix for FindUsingPartials, but not for Find. "ab"
  // is shorter than the prefix and does not match.
  list.Add("ABC*");
  int index = -1;
  EXPECT_TRUE(list.FindUsingPartials("abcdef", index));
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(list.FindUsingPartials("abc", index));
  EXPECT_FALSE(list.FindUsingPartials("ab", index));
  EXPECT_FALSE(list.Find("abcdef", index));
}

TEST(LocaleStringList, FindPartialReturnsTheLowestMatch) {
  for (TLocaleID id : {0u, kPtBR}) {
    TLocaleStringList list;
    list.SetLocaleID(id);
    for (const char* w : {"abcx", "abcy", "abd"}) list.Add(w);
    int index = 0;
    // The length 3 limits the comparison to "abc" and leaves out the star.
    EXPECT_TRUE(list.FindPartial("abc*", index, 3));
    EXPECT_EQ(index, 0);
    // index is an input as well: the search starts there, and from 2 only "abd" is left. A miss
    // leaves it unchanged.
    index = 2;
    EXPECT_FALSE(list.FindPartial("abc*", index, 3));
    EXPECT_EQ(index, 2);

    // Counting every word with the prefix, as a text search does.
    for (const char* w : {"abca", "abcb", "abcz", "ab", "b"}) list.Add(w);
    int count = 0;
    index = 0;
    // The sorted list is ab, abca, abcb, abcx, abcy, abcz, abd, b, so the hits are 1 to 5 and the
    // search from 6 fails. Without the step past each hit the loop would find the same item for
    // ever.
    while (list.FindPartial("ABC*", index, 3)) {
      ++count;
      ++index;
    }
    EXPECT_EQ(count, 5) << id;
  }
}

TEST(LocaleStringList, ChangingTheLocaleNeedsASort) {
  TLocaleStringList list;
  for (const char* w : {"b", "\xE1", "c"}) list.Add(w);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"b", "c", "\xE1"}));
  list.SetLocaleID(kPtBR);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"b", "c", "\xE1"}));
  list.Sort();
  EXPECT_EQ(Items(list), (std::vector<std::string>{"\xE1", "b", "c"}));
  EXPECT_LT(list.LocaleStringListCompare(0, 1), 0);
  list.Delete(0);
  EXPECT_EQ(list.Count(), 2);
}

TEST(LocaleStringList, AcceptedDuplicatesFindTheFirst) {
  TLocaleStringList list;
  list.SetLocaleID(kPtBR);
  list.SetDuplicates(TDuplicates::dupAccept);
  for (int i = 0; i < 5; ++i) list.Add("x", i);
  EXPECT_EQ(list.Count(), 5);
  int index = -1;
  // All five items are equal, so a search that stopped at whichever one it met first could return
  // a higher index.
  EXPECT_TRUE(list.Find("X", index));
  EXPECT_EQ(index, 0);
}

TEST(LocaleStringList, SameLists) {
  TLocaleStringList a, b, empty;
  a.Add("a");
  b.Add("A");
  // Two null lists are the same, but null and an empty list are not.
  EXPECT_TRUE(SameLocaleStringLists(kPtBR, nullptr, nullptr));
  EXPECT_FALSE(SameLocaleStringLists(kPtBR, nullptr, &empty));
  EXPECT_FALSE(SameLocaleStringLists(kPtBR, &empty, nullptr));
  EXPECT_TRUE(SameLocaleStringLists(kPtBR, &a, &b));
  EXPECT_TRUE(SameLocaleStringLists(0, &a, &b));
  EXPECT_FALSE(SameLocaleStringLists(kPtBR, &a, &empty));
  b.Clear();
  b.Add("b");
  EXPECT_FALSE(SameLocaleStringLists(kPtBR, &a, &b));
}

}  // namespace locale_string_list_test
}  // namespace
}  // namespace vortaq
