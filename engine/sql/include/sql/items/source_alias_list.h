// TSourceAliasStringList: a sorted list of table correlation names.
//
// Names compare as short texts (cut at 255 characters), ignoring case under
// the user's locale (CompareSourceAliases). The list is kept sorted by Add;
// Sort re-sorts it after the order rule changed hands. Find is a binary
// search: without duplicates it stops at an equal name, with duplicates it
// goes on to the first of the equal names; an absent name gives its
// insertion point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vortaq {

class TSourceAliasStringList {
 public:
  // Whether Add keeps a name equal to one already listed.
  bool AcceptDuplicates = false;

  std::size_t Count() const { return FItems.size(); }
  const std::string& operator[](std::size_t Index) const { return FItems[Index]; }

  // Inserts the name at its sorted place and returns that index; a name
  // already listed is not added again unless duplicates are accepted (the
  // index of the listed one is returned).
  std::size_t Add(std::string_view Name);
  void Clear() { FItems.clear(); }

  void Sort();
  bool Find(std::string_view Name, std::size_t& Index) const;

  // Compares item Index1 with item Index2.
  int CompareSourceAliases(std::size_t Index1, std::size_t Index2) const;

 private:
  std::vector<std::string> FItems;
};

// -1, 0 or 1 for two correlation names cut at 255 characters, ignoring case
// under the user's locale.
int CompareSourceAliasNames(std::string_view A, std::string_view B);

}  // namespace vortaq
