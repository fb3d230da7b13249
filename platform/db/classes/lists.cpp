// TList and TBits.
#include "db/classes/lists.h"

#include <algorithm>
#include <string>

#include "db/classes/exceptions.h"
#include "db/classes/messages.h"

namespace vortaq::db {

// Provides a list of untyped pointers and a set of bits that grows on demand. The list checks
// indexes before it touches its storage and doesn't free what the pointers refer to, so that stays
// with the caller. The bit set refuses negative indexes, but reads past its end as false and grows
// when written there.
void TList::Check(int index) const {
  if (index < 0 || index >= Count())
    throw EListError(Fmt(msg::kListIndexError, {std::to_string(index)}));
}

void* TList::Items(int index) const {
  Check(index);
  return items_[static_cast<std::size_t>(index)];
}

void TList::SetItem(int index, void* item) {
  Check(index);
  items_[static_cast<std::size_t>(index)] = item;
}

int TList::Add(void* item) {
  items_.push_back(item);
  return Count() - 1;
}

// Has its own check because an index equal to Count() is valid here and appends.
void TList::Insert(int index, void* item) {
  if (index < 0 || index > Count())
    throw EListError(Fmt(msg::kListIndexError, {std::to_string(index)}));
  items_.insert(items_.begin() + index, item);
}

void TList::Delete(int index) {
  Check(index);
  items_.erase(items_.begin() + index);
}

// Removes the first match only and returns the index it had, or -1 if it wasn't found.
int TList::Remove(void* item) {
  const int i = IndexOf(item);
  if (i >= 0) Delete(i);
  return i;
}

void* TList::Extract(void* item) {
  return Remove(item) >= 0 ? item : nullptr;
}

int TList::IndexOf(const void* item) const {
  const auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TList::Exchange(int index1, int index2) {
  Check(index1);
  Check(index2);
  std::swap(items_[static_cast<std::size_t>(index1)], items_[static_cast<std::size_t>(index2)]);
}

// newIndex counts after the removal: Move(0, 2) on A B C D gives B C A D. Equal indexes return
// before the range check.
void TList::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  Check(curIndex);
  Check(newIndex);
  void* item = items_[static_cast<std::size_t>(curIndex)];
  items_.erase(items_.begin() + curIndex);
  items_.insert(items_.begin() + newIndex, item);
}

// Later items move down, so indexes held from before no longer fit.
void TList::Pack() {
  items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
}

void TBits::SetSize(int size) {
  if (size < 0) throw EBitsError(std::string(msg::kBitsIndexError));
  bits_.resize(static_cast<std::size_t>(size), false);
}

bool TBits::Bits(int index) const {
  if (index < 0) throw EBitsError(std::string(msg::kBitsIndexError));
  return index < Size() && bits_[static_cast<std::size_t>(index)];
}

void TBits::SetBit(int index, bool value) {
  if (index < 0) throw EBitsError(std::string(msg::kBitsIndexError));
  // Even a false value grows the set: SetBit(5, false) on an empty one gives size 6.
  if (index >= Size()) SetSize(index + 1);
  bits_[static_cast<std::size_t>(index)] = value;
}

// With all bits set the result is Size(), an index that SetBit accepts by growing.
int TBits::OpenBit() const {
  for (std::size_t i = 0; i < bits_.size(); ++i)
    if (!bits_[i]) return static_cast<int>(i);
  return Size();
}

}  // namespace vortaq::db
