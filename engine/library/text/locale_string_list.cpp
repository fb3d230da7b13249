/*
 * Keeps text and object pairs in the order of a locale's case-insensitive comparison and searches
 * them by bisection. One comparison helper serves adding, sorting and searching, so the order the
 * searches rely on is the order the other methods produce. The searches presume an ordered list:
 * items put in order by other means need Sort first.
 */
#include "library/text/locale_string_list.h"

#include <algorithm>
#include <stdexcept>

#include "library/text/locale_compare.h"

namespace vortaq {

namespace {

// A maxLen of 0 means no limit; otherwise both texts are cut to that many bytes before comparing.
int CompareIgnoringCase(TLocaleID id, std::string_view a, std::string_view b, std::size_t maxLen) {
  if (maxLen != 0) {
    a = a.substr(0, maxLen);
    b = b.substr(0, maxLen);
  }
  return LocaleCompareText(id, a, b, TextCase::Ignore);
}

}  // namespace

int TLocaleStringList::CompareWith(const std::string& item, std::string_view s,
                                   std::size_t maxLen) const {
  return CompareIgnoringCase(FLocaleID, item, s, maxLen);
}

int TLocaleStringList::Add(std::string_view s, std::intptr_t object) {
  int index = 0;
  // Find sets index on a miss too, to the place where s keeps the order. Duplicate settings other
  // than dupIgnore insert the equal text.
  if (Find(s, index) && FDuplicates == TDuplicates::dupIgnore) return index;
  FItems.insert(FItems.begin() + index, Item{std::string(s), object});
  return index;
}

void TLocaleStringList::Delete(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("TLocaleStringList::Delete");
  FItems.erase(FItems.begin() + index);
}

void TLocaleStringList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(), [this](const Item& a, const Item& b) {
    return CompareIgnoringCase(FLocaleID, a.Text, b.Text, 0) < 0;
  });
}

int TLocaleStringList::LocaleStringListCompare(int index1, int index2) const {
  return CompareIgnoringCase(FLocaleID, Strings(index1), Strings(index2), 0);
}

// The sign from compare tells where the item lies relative to the target. With dupAccept the
// search goes on left after a hit and ends on the first equal item; otherwise lo = mid passes hi
// and ends the loop at that hit.
template <typename Compare>
bool TLocaleStringList::Bisect(int& index, Compare compare) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = compare(FItems[static_cast<std::size_t>(mid)].Text);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (FDuplicates != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

bool TLocaleStringList::Find(std::string_view s, int& index) const {
  return Bisect(index, [&](const std::string& item) { return CompareWith(item, s, 0); });
}

bool TLocaleStringList::FindUsingPartials(std::string_view s, int& index) const {
  return Bisect(index, [&](const std::string& item) {
    if (item.empty() || item.back() != '*') return CompareWith(item, s, 0);
    // An item "abc*" compares over "abc" only; a lone "*" stands for every text.
    if (item.size() == 1) return 0;
    return CompareWith(item, s, item.size() - 1);
  });
}

bool TLocaleStringList::FindPartial(std::string_view s, int& index, int partialLength) const {
  // Lower-bound bisection: the lowest matching position, so that a caller
  // walking on from it sees every match.
  const std::size_t limit = partialLength > 0 ? static_cast<std::size_t>(partialLength) : 0;
  // The incoming index is the lower bound of the search, so matches before it are not seen.
  int lo = std::clamp(index, 0, Count());
  int hi = Count() - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (CompareWith(FItems[static_cast<std::size_t>(mid)].Text, s, limit) < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  index = lo;
  return lo < Count() && CompareWith(FItems[static_cast<std::size_t>(lo)].Text, s, limit) == 0;
}

bool SameLocaleStringLists(TLocaleID id, const TLocaleStringList* list1,
                           const TLocaleStringList* list2) {
  if (list1 == nullptr || list2 == nullptr) return list1 == list2;
  if (list1->Count() != list2->Count()) return false;
  for (int i = 0; i < list1->Count(); ++i)
    if (CompareIgnoringCase(id, list1->Strings(i), list2->Strings(i), 0) != 0) return false;
  return true;
}

}  // namespace vortaq
