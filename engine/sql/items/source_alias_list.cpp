// The sorted list of correlation names.
#include "sql/items/source_alias_list.h"

#include <algorithm>

#include "library/text/locale_compare.h"

namespace vortaq {

// Keeps names sorted so that they can be found by binary search. Sort, Find and Add share this
// comparison, which looks at the first 255 bytes only, so longer names that differ later count as
// equal. Find and Add need FItems already in this order.
int CompareSourceAliasNames(std::string_view A, std::string_view B) {
  return AnsiCompareShortText(A.substr(0, 255), B.substr(0, 255));
}

int TSourceAliasStringList::CompareSourceAliases(std::size_t Index1, std::size_t Index2) const {
  return CompareSourceAliasNames(FItems[Index1], FItems[Index2]);
}

void TSourceAliasStringList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(), [](const std::string& a, const std::string& b) {
    return CompareSourceAliasNames(a, b) < 0;
  });
}

// Without a match, Index is where Name belongs: "D" in A, C, E gives 2. With duplicates accepted,
// the search goes on to the first equal item.
bool TSourceAliasStringList::Find(std::string_view Name, std::size_t& Index) const {
  std::size_t low = 0;
  std::size_t high = FItems.size();  // the answer lies in [low, high]
  bool found = false;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int c = CompareSourceAliasNames(FItems[middle], Name);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle;
      if (c == 0) {
        found = true;
        // Without duplicates any equal item will do.
        if (!AcceptDuplicates) {
          low = middle;
          break;
        }
      }
    }
  }
  Index = low;
  return found;
}

std::size_t TSourceAliasStringList::Add(std::string_view Name) {
  std::size_t index = 0;
  // A refused duplicate returns the existing item's index and keeps its spelling.
  if (Find(Name, index) && !AcceptDuplicates) return index;
  FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(index), std::string(Name));
  return index;
}

}  // namespace vortaq
