// TList, an ordered list of untyped pointers that owns nothing, and TBits,
// a growable bit set whose OpenBit finds the lowest clear bit. Indexes out
// of range raise EListError "List index out of bounds (n)" and
// EBitsError "Bits index out of range".
#pragma once

#include <cstdint>
#include <vector>

namespace vortaq::db {

class TList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  void* Items(int index) const;
  void SetItem(int index, void* item);
  void* operator[](int index) const { return Items(index); }

  int Add(void* item);
  void Insert(int index, void* item);
  void Delete(int index);
  // Removes the first occurrence; its former index, or -1.
  int Remove(void* item);
  void* Extract(void* item);
  int IndexOf(const void* item) const;
  void Exchange(int index1, int index2);
  void Move(int curIndex, int newIndex);
  void* First() const { return Items(0); }
  void* Last() const { return Items(Count() - 1); }
  void Clear() { items_.clear(); }
  // Drops the null entries.
  void Pack();

 private:
  void Check(int index) const;
  std::vector<void*> items_;
};

class TBits {
 public:
  int Size() const { return static_cast<int>(bits_.size()); }
  void SetSize(int size);
  // Reading past the end gives false; writing past it grows the set.
  bool Bits(int index) const;
  void SetBit(int index, bool value);
  // The lowest clear bit, or Size when every bit is set.
  int OpenBit() const;

 private:
  std::vector<bool> bits_;
};

}  // namespace vortaq::db
