// The stored form of an index page: its 13-byte header and the packed forms
// of its key area, with the key counts of the four key compressions.
//
// A page is IndexPageSize bytes of the index file: the header, then the key
// area of BufferSize = IndexPageSize - 13 bytes. Integers are little-endian.
//
//   offset  width  header field
//     0       1    PageType        0 root with children, 1 branch, 2 leaf,
//                                  3 root that is the only leaf, 4 data
//     1       2    NumberOfKeys    entries on the page
//     3       4    LeftNumber      left neighbour on the level; 0 none
//     7       4    RightNumber     right neighbour, or the next data page
//                                  (or the next free page); 0 none
//    11       2    CompressedSize  packed bytes of a compressed leaf, else 0
//
// In memory a page holds NumberOfKeys entries of KeySize + 10 bytes, in key
// order: the key, its number (a leaf's record number, a branch entry's
// child page), the lower-key count (keys below a branch entry, when key
// statistics are kept), the leading count L and the trailing count T.
//
// On disk the entries follow each other from the start of the key area:
//
//   page                              entry                         bytes
//   branch, key statistics            key, child, lower-key count   K + 8
//   branch, no key statistics         key, child                    K + 4
//   leaf, icNone                      key, record                   K + 4
//   leaf, icDuplicateByte             L, key[L..K-1], record        K - L + 5
//   leaf, icTrailingByte              T, key[0..K-T-1], record      K - T + 5
//   leaf, icFull                      L, T, key[L..K-T-1], record   K - L - T + 6
//   data page                         BufferSize raw bytes
//
// where K is KeySize and key[a..b] means bytes a to b of the key. In a
// non-unique index the last 4 key bytes tell equal keys apart (the record
// ID): the trailing zeros are then counted before them and left out there,
// while the 4 bytes stay stored ("split" form) whenever K - L is at least 5;
// otherwise T is 0 and the forms above hold as they stand.
//
// Counts: L is the number of leading bytes an entry's key shares with the
// previous entry's key (0 for the first entry, and under icTrailingByte);
// T the number of zero bytes at the end of the key, counted over at most
// K - L bytes (K - L - 4 before the suffix of a non-unique key), and 0
// under icDuplicateByte. Both are at most 254.
//
// The unpacker trusts nothing it reads: every entry must lie inside the key
// area and every count must fit the key, else the page is corrupt. The
// packer refuses entries whose counts do not fit the key, or that do not
// fit the key area, instead of writing beyond it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vortaq {

// Page types.
inline constexpr std::uint8_t kRootPage = 0;
inline constexpr std::uint8_t kBranchPage = 1;
inline constexpr std::uint8_t kLeafPage = 2;
inline constexpr std::uint8_t kRootLeafPage = 3;
inline constexpr std::uint8_t kDataPage = 4;

// Key compressions (an index definition's KeyCompressionType).
enum TIndexCompression : std::uint8_t {
  icNone = 0,
  icDuplicateByte = 1,
  icTrailingByte = 2,
  icFull = 3,
};

#pragma pack(push, 1)
struct TPageHeader {
  std::uint8_t PageType;
  std::uint16_t NumberOfKeys;
  std::int32_t LeftNumber;
  std::int32_t RightNumber;
  std::uint16_t CompressedSize;
};
#pragma pack(pop)

static_assert(sizeof(TPageHeader) == 13);
static_assert(offsetof(TPageHeader, NumberOfKeys) == 1);
static_assert(offsetof(TPageHeader, LeftNumber) == 3);
static_assert(offsetof(TPageHeader, RightNumber) == 7);
static_assert(offsetof(TPageHeader, CompressedSize) == 11);

inline constexpr std::int32_t kPageHeaderSize = 13;

// Offsets inside an in-memory entry, after its KeySize key bytes.
inline constexpr std::int32_t kEntryNumberOffset = 0;
inline constexpr std::int32_t kEntryLowerKeyCountOffset = 4;
inline constexpr std::int32_t kEntryLeadingOffset = 8;
inline constexpr std::int32_t kEntryTrailingOffset = 9;
inline constexpr std::int32_t kEntryExtraSize = 10;

// The largest leading or trailing count.
inline constexpr std::uint8_t kMaxKeyCount = 254;

void LoadPageHeader(const std::uint8_t* Image, TPageHeader& Header);
void StorePageHeader(const TPageHeader& Header, std::uint8_t* Image);

// The four key parameters a page takes from its index definition.
struct TPageKeys {
  std::uint16_t KeySize = 0;
  bool KeyUnique = false;
  std::uint8_t KeyCompressionType = icNone;
  bool NoKeyStatistics = false;
};

inline bool IsBranchPage(std::uint8_t PageType) {
  return PageType < kLeafPage;
}
inline bool IsLeafPage(std::uint8_t PageType) {
  return PageType == kLeafPage || PageType == kRootLeafPage;
}

// Bytes of one in-memory entry.
inline std::int32_t PageEntrySize(std::uint16_t KeySize) {
  return std::int32_t{KeySize} + kEntryExtraSize;
}

// On (the default), the entries of a page without key compression are
// packed and unpacked with short inline copies; off, each entry's bytes
// go through the library's copy and fill of a length known only at run
// time. Process-wide.
void SetShortEntryCopies(bool On);

// A leaf page of an index with key compression (an unknown compression
// value counts as none).
bool IsCompressedLeaf(const TPageKeys& Keys, std::uint8_t PageType);

// L of a key against the previous key (icDuplicateByte and icFull).
std::uint8_t LeadingCount(const TPageKeys& Keys, const std::uint8_t* Key,
                          const std::uint8_t* PreviousKey);
// T of a key whose leading count is L (icTrailingByte and icFull).
std::uint8_t TrailingCount(const TPageKeys& Keys, const std::uint8_t* Key, std::uint8_t L);

// The packed size of an entry with counts L and T on a page of the type
// (the table above); the counts that the page's form does not use are
// ignored. Negative when the counts do not fit the key.
std::int32_t PackedEntrySize(const TPageKeys& Keys, std::uint8_t PageType, std::uint8_t L,
                             std::uint8_t T);

// The smallest packed size any valid entry of such a page can have: bounds
// NumberOfKeys before anything is unpacked.
std::int32_t MinimumPackedEntrySize(const TPageKeys& Keys, std::uint8_t PageType);

// BufferSize div (KeySize + 8) on a branch page with key statistics,
// BufferSize div (KeySize + 4) on every other page.
std::int32_t MaximumPageKeys(const TPageKeys& Keys, std::uint8_t PageType, std::int32_t BufferSize);

// Packs Count in-memory entries of a page of the type into KeyArea
// (AreaSize bytes; bytes after the last entry are left alone). The first
// entry is packed with L = 0 whatever it holds. Returns the bytes used, or
// -1 when an entry's counts do not fit the key or the entries do not fit
// the area. Not for data pages.
std::int32_t PackPageKeys(const TPageKeys& Keys, std::uint8_t PageType, std::int32_t Count,
                          const std::uint8_t* Entries, std::uint8_t* KeyArea,
                          std::int32_t AreaSize);

// Unpacks Count entries from KeyArea (AreaSize bytes) into Entries (Count
// in-memory entries). Bytes an entry does not carry on this page become 0
// (a branch entry's lower-key count without key statistics, the counts of
// a page that does not use them). False when the page is corrupt: a count
// that does not fit the key, or an entry beyond the area. Not for data
// pages.
bool UnpackPageKeys(const TPageKeys& Keys, std::uint8_t PageType, std::int32_t Count,
                    const std::uint8_t* KeyArea, std::int32_t AreaSize, std::uint8_t* Entries);

}  // namespace vortaq
