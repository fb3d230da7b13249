// Record bitmaps: a set of record numbers kept as a bit string.
//
// Record n (counted from 1) is bit (n - 1) mod 32 of 32-bit word
// (n - 1) div 32, the least significant bit of a word first. The bitmap
// covers NumOfBits records; record 0, negative numbers and numbers above
// NumOfBits have no bit: they read as deselected and setting them changes
// nothing (the owner grows the bitmap first).
//
// A bitmap keeps its words in one of two forms, invisible to its users:
//  - dense: every word in the buffer, as a plain bit string;
//  - sparse: a background (every word empty, or every word full) and a
//    short list of the words that differ from it, sorted by word number.
// Clearing, selecting all, inverting, copying, combining two sparse
// bitmaps, counting and searching cost in proportion to the listed words,
// not to the number of records: a filter re-bound for each outer row of a
// join touches only the few words its keys select. A bitmap turns dense
// when its list outgrows a sixteenth of its words (plus two); ClearBits,
// SetBits and Assign from a sparse source make it sparse again.
//
// Invariants:
//  1. Every bit above NumOfBits reads as 0: in dense form the last word's
//     unused bits are 0; in sparse form the listed last word is stored
//     masked and the background's last word is the mask.
//  2. In sparse form the list is sorted by word number, without repeats,
//     every listed word lies below NumOfWords, and no listed word equals
//     the background's word at its place.
//  3. In dense form the words 0 to NumOfWords - 1 are valid; the buffer's
//     words beyond them are not, and are cleared when the bitmap grows.
//
// The buffer only grows, except that a size of 0 releases it, so resizing a
// filter bitmap again and again does not reallocate; it holds at least
// NumOfWords words in either form, and it is not cleared when allocated:
// a bitmap made for a moment (a temporary of the optimizer) costs no
// writing of words it never uses. A released buffer goes to a few kept by
// its thread, which its next bitmaps take before asking the allocator (the
// filters of a statement's cursors come and go with every run).
//
// A bitmap has no lock; its owner serialises all access to it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vortaq {

class TRecordsBitmap {
 public:
  TRecordsBitmap() = default;  // no records, no buffer
  ~TRecordsBitmap();
  TRecordsBitmap(const TRecordsBitmap&) = delete;
  TRecordsBitmap& operator=(const TRecordsBitmap&) = delete;

  // Released buffers kept by this thread for its next bitmaps.
  static std::size_t KeptBuffers();

  std::int32_t NumOfBits() const { return FNumOfBits; }
  // Resizes; records 1 to the new size keep their bits. A negative size
  // counts as 0.
  void SetNumOfBits(std::int32_t value);

  std::int32_t NumOfWords() const { return static_cast<std::int32_t>(FNumOfWords); }
  // The bits in use in the last word when it is not full, else 0.
  std::int32_t EdgeBits() const { return static_cast<std::int32_t>(FEdgeBits); }
  std::uint32_t AllocatedBits() const { return FAllocatedBits; }
  // Bytes held by the buffer, never less than 4 × NumOfWords.
  std::size_t BitmapSize() const { return FCapacity * sizeof(std::uint32_t); }
  // Whether the words are kept as a short list (for tests and benchmarks).
  bool IsSparse() const { return !FDense; }

  // Inline for the dense form, which filters and lock bitmaps ask per record.
  bool IsBitSet(std::int32_t n) const {
    if (n <= 0 || n > FNumOfBits) return false;
    const auto i = static_cast<std::uint32_t>(n - 1);
    if (FDense) return (FBitmap[i / 32] >> (i % 32)) & 1u;
    return (WordAt(i / 32) >> (i % 32)) & 1u;
  }
  // The dense form's words (NumOfWords of them, invariant 3), null in the
  // sparse form: a walk testing many records in a row reads them without
  // the checks of IsBitSet.
  const std::uint32_t* DenseWords() const { return FDense ? FBitmap.get() : nullptr; }
  // In line for the dense form too: a range of keys sets one bit per key.
  void SetBit(std::int32_t n) {
    if (n <= 0 || n > FNumOfBits) return;
    const auto i = static_cast<std::uint32_t>(n - 1);
    if (FDense) {
      FBitmap[i / 32] |= 1u << (i % 32);
      return;
    }
    PutSparseBit(i / 32, 1u << (i % 32), true);
  }
  void ClearBit(std::int32_t n);
  // Word W in either form: records 32W + 1 to 32W + 32, the lowest bit
  // first; 0 for a word the bitmap does not cover.
  std::uint32_t GetWord(std::int32_t w) const {
    if (w < 0 || static_cast<std::uint32_t>(w) >= FNumOfWords) return 0;
    return FDense ? FBitmap[static_cast<std::uint32_t>(w)] : WordAt(static_cast<std::uint32_t>(w));
  }

  std::int32_t GetTotalBitsSet() const;

  // True when at least NumBits records after record Value are selected;
  // Value then becomes the NumBits-th of them. Value 0 (or less) starts
  // before the first record. False, with Value unchanged, when there are
  // fewer or NumBits is below 1.
  bool GetNextBitsSet(std::int32_t& value, std::int32_t numBits) const;
  // The same backwards: Value becomes the NumBits-th selected record before
  // it. Always false for Value 1 or less.
  bool GetPreviousBitsSet(std::int32_t& value, std::int32_t numBits) const;
  // Up to Max selected records after Value into Out, ascending; Value
  // becomes the last one taken. Returns how many were taken: fewer than Max
  // only when no selected record is left after them.
  std::size_t TakeNextBitsSet(std::int32_t& value, std::int32_t* out, std::size_t max) const;
  // Deselects records From to To (clipped to 1 to NumOfBits).
  void ClearRange(std::int32_t from, std::int32_t to);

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
  struct TEntry {
    std::uint32_t Word;  // word number
    std::uint32_t Bits;
  };
  enum class TOp { And, Or, Xor };

  // Mask of the bits in use in the last word.
  std::uint32_t LastWordMask() const { return FEdgeBits == 0 ? ~0u : (1u << FEdgeBits) - 1; }
  // The sparse background's word number W.
  std::uint32_t BackgroundWord(std::uint32_t w) const {
    if (!FFull) return 0;
    return w + 1 == FNumOfWords ? LastWordMask() : ~0u;
  }
  // Word W in either form (W below NumOfWords).
  std::uint32_t WordAt(std::uint32_t w) const;
  // The list position of the first entry whose word number is not below W.
  std::size_t LowerEntry(std::uint32_t w) const;
  std::size_t SparseLimit() const { return FNumOfWords / 16 + 2; }
  void GrowBuffer(std::uint32_t words);
  void MakeDense();
  void MakeEmptySparse(bool full);
  // Sets word W (sparse form) to Bits, keeping the list's invariants.
  void PutSparseWord(std::uint32_t w, std::uint32_t bits);
  // Sets (On) or clears Bit of word W (sparse form), the same way.
  void PutSparseBit(std::uint32_t w, std::uint32_t bit, bool on);
  void Combine(const TRecordsBitmap& source, TOp op);
  void CombineSparse(const TRecordsBitmap& source, TOp op);

  std::unique_ptr<std::uint32_t[]> FBitmap;
  std::size_t FCapacity = 0;  // words the buffer holds
  std::vector<TEntry> FEntries;
  std::vector<TEntry> FScratch;  // the list being merged into, kept for its capacity
  // The list position LowerEntry found last: a walk's next answer is there
  // or just after it. Only a hint (reads keep it, so it is mutable).
  mutable std::size_t FHint = 0;
  bool FDense = false;
  bool FFull = false;  // the sparse background: every word selected
  std::int32_t FNumOfBits = 0;
  std::uint32_t FAllocatedBits = 0;  // FNumOfBits rounded up to a multiple of 32
  std::uint32_t FEdgeBits = 0;       // FNumOfBits mod 32
  std::uint32_t FNumOfWords = 0;     // FAllocatedBits / 32
};

}  // namespace vortaq
