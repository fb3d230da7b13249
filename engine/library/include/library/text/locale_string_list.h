// TLocaleStringList: a sorted list of 8-bit texts, each with an attached
// value, whose order and look-ups follow a locale.
//
// Items compare ignoring case under the list's locale (LocaleCompareStr;
// id 0 compares upper-cased bytes). The list is kept sorted: Add inserts at
// the position Find gives. By default an item equal to one already present
// (which includes one differing only by case or accents) is not added.
// Changing LocaleID does not re-sort; call Sort afterwards when items are
// present. The text-index word lists (stop words, the words of a value, the
// search words) are such lists; a search word ending in "*" is a prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/text/locale.h"

namespace vortaq {

enum class TDuplicates : std::uint8_t { dupIgnore, dupAccept };

class TLocaleStringList {
 public:
  struct Item {
    std::string Text;
    std::intptr_t Object = 0;
  };

  TLocaleStringList() = default;
  virtual ~TLocaleStringList() = default;
  TLocaleStringList(const TLocaleStringList&) = default;
  TLocaleStringList& operator=(const TLocaleStringList&) = default;

  TLocaleID GetLocaleID() const { return FLocaleID; }
  void SetLocaleID(TLocaleID id) { FLocaleID = id; }

  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates d) { FDuplicates = d; }

  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& Strings(int index) const {
    return FItems.at(static_cast<std::size_t>(index)).Text;
  }
  std::intptr_t Objects(int index) const {
    return FItems.at(static_cast<std::size_t>(index)).Object;
  }
  void SetObject(int index, std::intptr_t object) {
    FItems.at(static_cast<std::size_t>(index)).Object = object;
  }

  // Inserts s at its sorted position and returns that position; with
  // duplicates ignored an equal item stays alone and its position is
  // returned.
  int Add(std::string_view s, std::intptr_t object = 0);
  void Delete(int index);
  void Clear() { FItems.clear(); }

  // Sorts the items with LocaleStringListCompare (stable).
  virtual void Sort();

  // Bisection for s: true when found; index receives the position found or
  // the insertion position.
  virtual bool Find(std::string_view s, int& index) const;

  // As Find, but an item ending in "*" stands for every text beginning with
  // the part before the "*" (both compared over that part's length only).
  virtual bool FindUsingPartials(std::string_view s, int& index) const;

  // Bisection over the items from index to the end comparing only the first
  // partialLength characters (0: whole texts). True when an item matches;
  // index receives the lowest matching position, or the insertion position.
  virtual bool FindPartial(std::string_view s, int& index, int partialLength) const;

  // Three-way comparison of two items, ignoring case under the locale.
  int LocaleStringListCompare(int index1, int index2) const;

 private:
  // Bisection over the items with compare(item) as the three-way order of
  // item against the text sought.
  template <typename Compare>
  bool Bisect(int& index, Compare compare) const;
  int CompareWith(const std::string& item, std::string_view s, std::size_t maxLen) const;

  TLocaleID FLocaleID = kNoLocale;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
  std::vector<Item> FItems;
};

// True when both lists are absent, or both present with the same count and
// every item equal to the one at the same position ignoring case under the
// locale. An absent and an empty list differ.
bool SameLocaleStringLists(TLocaleID id, const TLocaleStringList* list1,
                           const TLocaleStringList* list2);

}  // namespace vortaq
