// TPage: one page of an index file in the block cache, its keys held
// unpacked.
//
// The stored form and the in-memory entries are in index_page_format.h.
// A page takes its four key parameters (KeySize, KeyUnique,
// KeyCompressionType, NoKeyStatistics) from the index definition it is
// initialised for, keeps its 13-byte header in FHeader and its entries in
// the buffer, uncompressed, so that the B-tree code binary-searches and
// compares them in place; packing and unpacking happen only when the cache
// writes or reads the page. The same page carries raw data (type 4).
//
// Invariants:
//  1. The buffer's used size is NumberOfKeys * (KeySize + 10) on every page
//     but a data page, whose used size is BufferSize.
//  2. On a compressed leaf the first entry's L is 0, and every L, T and
//     CompressedSize are current whenever the page may be written: the
//     cursor calls AdjustCompressedSize after each insert and before each
//     delete, and after moving entries AdjustCompressedSize(1, true) on the
//     receiving page and CalculateCompressedSize on both.
//  3. The cursor splits a page as soon as PageDataOverflowed is true, so no
//     overflowed page is written. Should one be, Write raises the index
//     file's 8965 rather than write beyond the page.
//
// Read trusts nothing: a NumberOfKeys the key area cannot hold, a count
// that does not fit the key, or an entry running past the page raises 8965
// (the index file's BufferError) and leaves the page empty. In an encrypted
// table Read deciphers the stored page in place and Write enciphers the
// copy it makes; the entries stay plain.
//
// Positions of entries (KeyCounter) count from 1. Readers of a position
// outside 1 .. NumberOfKeys get nothing (a null key, a number 0); changes
// at such a position are ignored, except that inserting or deleting there
// is a corrupt tree and raises 8965.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/buffers/buffer.h"
#include "core/tables/index_page_format.h"
#include "library/values/stored_value.h"

namespace vortaq {

class TIndexFile;

class TPage : public TBuffer {
 public:
  explicit TPage(TIndexFile& Owner);

  // Resizes to the other page's used size, takes its dirty flag, number and
  // bytes, then its header and key parameters.
  void Copy(const TBuffer& BufferToCopy) override;
  // Zeroes the buffer and the header, clean and empty; takes the key
  // parameters of the index definition at DefinitionPos (0 .. 31), or zero
  // for a page of no index (128, 255 or any other position).
  void Initialize(std::uint8_t DefinitionPos) override;
  // Initialize for a page just constructed, whose buffer is zeros already
  // (a cursor's page at every open): the buffer is not zeroed again.
  void InitializeNew(std::uint8_t DefinitionPos);
  // Initialize without zeroing the buffer: Read writes every byte of the
  // used size it leaves (a data page's area; each entry of a key page
  // whole), a failed Read leaves the size 0, and only InsertKey grows a
  // page, writing the entry it adds. Bytes past the used size are never
  // read, so none of them needs a value.
  void InitializeForRead(std::uint8_t DefinitionPos) override;
  void Read(std::uint8_t* ReadBuffer) override;
  void Write(std::uint8_t* WriteBuffer) override;

  // A data page's used size: BufferSize.
  void AllocateBuffer();

  // The key of entry KeyCounter; null outside 1 .. NumberOfKeys.
  // In line: every probe of a page search reads one.
  std::uint8_t* GetKey(std::int32_t KeyCounter) {
    return ValidPosition(KeyCounter) ? Entry(KeyCounter) : nullptr;
  }
  // A new entry after entry KeyCounter (0 puts it first) holding the first
  // KeySize bytes of NewBuffer, its other bytes zero; KeyCounter becomes
  // its position. The caller sets its number and lower-key count and, on a
  // compressed leaf, calls AdjustCompressedSize.
  void InsertKey(const void* NewBuffer, std::int32_t& KeyCounter);
  // Puts entries last on a leaf, in order, each as InsertKey at the end,
  // its number set and AdjustCompressedSize would put it, as long as the
  // page does not overflow: the entries that would overflow it stay out.
  // Each of Entries is KeySize key bytes followed by the 4-byte record
  // number, sorted after the page's last key. Returns how many went in
  // (0 on any page but a leaf).
  std::size_t AppendLeafEntries(std::span<const std::uint8_t* const> Entries);
  // Overwrites the key of entry KeyCounter; the counts stay.
  void UpdateKey(const void* NewBuffer, std::int32_t KeyCounter);
  // Removes entry KeyCounter; KeyCounter stays, or becomes NumberOfKeys
  // when it is now beyond the last entry.
  void DeleteKey(std::int32_t& KeyCounter);

  // The record number of a leaf entry, the child page of a branch entry.
  // In line: a walk reads several per step (its read-ahead and prefetch).
  std::int32_t GetRecordNumber(std::int32_t KeyCounter) const {
    if (!ValidPosition(KeyCounter)) return 0;
    return static_cast<std::int32_t>(LoadLE32(Entry(KeyCounter) + FKeySize + kEntryNumberOffset));
  }
  void SetRecordNumber(std::int32_t KeyCounter, std::int32_t Value);
  // 1 on a leaf (any type above 1), 0 on a page without keys, else the
  // entry's lower-key count.
  std::int32_t GetLowerKeyCount(std::int32_t KeyCounter) const;
  // No effect on a leaf, without key statistics or without keys.
  void SetLowerKeyCount(std::int32_t KeyCounter, std::int32_t Value);
  void IncLowerKeyCount(std::int32_t KeyCounter);
  void DecLowerKeyCount(std::int32_t KeyCounter);
  // Keys in the page's subtree: NumberOfKeys on a leaf, the sum of the
  // lower-key counts on a branch page.
  std::int32_t TotalLowerKeyCount() const;
  // Keys before entry KeyCounter in the page's subtree.
  std::int32_t GetPageKeyCount(std::int32_t KeyCounter) const;
  // Keys from entry KeyCounter (at least 1) to the last in the page's
  // subtree: with TotalLowerKeyCount known, the shorter sum.
  std::int32_t GetPageKeyCountFrom(std::int32_t KeyCounter) const;

  std::int32_t MaximumKeys();
  // A branch or uncompressed leaf with more than MaximumKeys entries, or a
  // compressed leaf whose CompressedSize exceeds BufferSize.
  bool PageDataOverflowed();
  // Keeps L, T and CompressedSize current: after entry KeyCounter was
  // inserted (Inserted) or before it is deleted. On any page but a
  // compressed leaf it only sets CompressedSize to 0.
  void AdjustCompressedSize(std::int32_t KeyCounter, bool Inserted);
  // CompressedSize := the packed size of all entries with their stored
  // counts (0 on any page but a compressed leaf).
  void CalculateCompressedSize();

  std::uint8_t PageType() const { return FHeader.PageType; }
  void SetPageType(std::uint8_t Value);
  std::uint16_t CompressedSize() const { return FHeader.CompressedSize; }
  std::uint16_t NumberOfKeys() const { return FHeader.NumberOfKeys; }
  // Also sizes the used buffer for Value entries.
  void SetNumberOfKeys(std::uint16_t Value);
  // Room for Count entries at once (at most what the page can hold and
  // one more), for a page about to be filled key by key.
  void ReserveKeys(std::int32_t Count);
  std::int32_t LeftNumber() const { return FHeader.LeftNumber; }
  void SetLeftNumber(std::int32_t Value);
  std::int32_t RightNumber() const { return FHeader.RightNumber; }
  void SetRightNumber(std::int32_t Value);
  std::uint16_t KeySize() const { return FKeySize; }
  bool KeyUnique() const { return FKeyUnique; }
  std::uint8_t KeyCompressionType() const { return FKeyCompressionType; }
  bool NoKeyStatistics() const { return FNoKeyStatistics; }
  TPageKeys Keys() const { return {FKeySize, FKeyUnique, FKeyCompressionType, FNoKeyStatistics}; }

 private:
  TIndexFile& IndexFile() const;
  // The header cleared, the size 0, the key parameters of the definition
  // at DefinitionPos (Initialize's part after the buffer).
  void TakeDefinition(std::uint8_t DefinitionPos);
  std::int32_t EntrySize() const { return PageEntrySize(FKeySize); }
  // The most bytes the entries of a page can take in memory: the most its
  // key area holds and the one that overflows it.
  std::int64_t MostEntryBytes() const;
  std::uint8_t* Entry(std::int32_t KeyCounter) {
    return Buffer() + std::int64_t{KeyCounter - 1} * EntrySize();
  }
  const std::uint8_t* Entry(std::int32_t KeyCounter) const {
    return Buffer() + std::int64_t{KeyCounter - 1} * EntrySize();
  }
  bool ValidPosition(std::int32_t KeyCounter) const {
    return KeyCounter >= 1 && KeyCounter <= FHeader.NumberOfKeys;
  }
  // The packed size of entry KeyCounter with its stored counts.
  std::int32_t StoredEntrySize(std::int32_t KeyCounter) const;
  // L and T of entry KeyCounter recomputed against entry Previous (0: none).
  void RecountEntry(std::int32_t KeyCounter, std::int32_t Previous);
  void SetCompressedSize(std::int64_t Value);
  // The stored page size, checked to hold at least the header.
  std::int32_t CheckedPageSize();
  [[noreturn]] void Corrupt();

  TPageHeader FHeader{};
  std::uint16_t FKeySize = 0;
  bool FKeyUnique = false;
  std::uint8_t FKeyCompressionType = icNone;
  bool FNoKeyStatistics = false;
};

}  // namespace vortaq
