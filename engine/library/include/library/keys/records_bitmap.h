// Record bitmaps: a set of record numbers kept as a bit string.
//
// Record n (counted from 1) is bit (n - 1) mod 32 of 32-bit word
// (n - 1) div 32, the least significant bit of a word first. The bitmap
// covers NumOfBits records; record 0, negative numbers and numbers above
// NumOfBits have no bit: they read as deselected and setting them changes
// nothing (the owner grows the bitmap first).
//
// Invariant: every bit above NumOfBits, in the last word and in any word the
// buffer still holds beyond NumOfWords, is 0. Every operation keeps it, so
// searches and counts never look at the edge, and a bitmap that grows again
// shows the records above its smaller size deselected.
//
// The buffer only grows, except that a size of 0 releases it, so resizing a
// filter bitmap again and again does not reallocate. Searches and counts
// walk whole words, so sparse and dense selections cost 32 records a step.
//
// A bitmap has no lock; its owner serialises all access to it.
#pragma once

#include <cstdint>
#include <vector>

namespace vortaq {

class TRecordsBitmap {
 public:
  TRecordsBitmap() = default;  // no records, no buffer
  TRecordsBitmap(const TRecordsBitmap&) = delete;
  TRecordsBitmap& operator=(const TRecordsBitmap&) = delete;

  std::int32_t NumOfBits() const { return FNumOfBits; }
  // Resizes; records 1 to the new size keep their bits. A negative size
  // counts as 0.
  void SetNumOfBits(std::int32_t value);

  std::int32_t NumOfWords() const { return static_cast<std::int32_t>(FNumOfWords); }
  // The bits in use in the last word when it is not full, else 0.
  std::int32_t EdgeBits() const { return static_cast<std::int32_t>(FEdgeBits); }
  std::uint32_t AllocatedBits() const { return FAllocatedBits; }
  // Bytes held by the buffer, never less than 4 × NumOfWords.
  std::size_t BitmapSize() const { return FBitmap.size() * sizeof(std::uint32_t); }

  bool IsBitSet(std::int32_t n) const;
  void SetBit(std::int32_t n);
  void ClearBit(std::int32_t n);

  std::int32_t GetTotalBitsSet() const;

  // True when at least NumBits records after record Value are selected;
  // Value then becomes the NumBits-th of them. Value 0 (or less) starts
  // before the first record. False, with Value unchanged, when there are
  // fewer or NumBits is below 1.
  bool GetNextBitsSet(std::int32_t& value, std::int32_t numBits) const;
  // The same backwards: Value becomes the NumBits-th selected record before
  // it. Always false for Value 1 or less.
  bool GetPreviousBitsSet(std::int32_t& value, std::int32_t numBits) const;

  // Combine each of records 1 to NumOfBits with the same record of Source.
  // Source should cover at least as many records; records it does not cover
  // count as deselected there.
  void AndBits(const TRecordsBitmap& source);
  void OrBits(const TRecordsBitmap& source);
  void XorBits(const TRecordsBitmap& source);
  // Inverts records 1 to NumOfBits.
  void NotBits();
  void ClearBits();
  // Selects records 1 to NumOfBits.
  void SetBits();
  // Takes Source's size and selection.
  void Assign(const TRecordsBitmap& source);

 private:
  // Mask of the bits in use in the last word.
  std::uint32_t LastWordMask() const { return FEdgeBits == 0 ? ~0u : (1u << FEdgeBits) - 1; }
  std::uint32_t SourceWord(const TRecordsBitmap& source, std::uint32_t w) const {
    return w < source.FNumOfWords ? source.FBitmap[w] : 0;
  }
  void GrowBuffer(std::uint32_t words);

  std::vector<std::uint32_t> FBitmap;
  std::int32_t FNumOfBits = 0;
  std::uint32_t FAllocatedBits = 0;  // FNumOfBits rounded up to a multiple of 32
  std::uint32_t FEdgeBits = 0;       // FNumOfBits mod 32
  std::uint32_t FNumOfWords = 0;     // FAllocatedBits / 32
};

}  // namespace vortaq
