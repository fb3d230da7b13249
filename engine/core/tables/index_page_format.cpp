#include "core/tables/index_page_format.h"
#include "base/fast_paths.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "library/keys/index_keys.h"
#include "library/values/stored_value.h"

namespace vortaq {

namespace {

std::uint16_t LoadLE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void StoreLE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Short copies of a few to a few hundred bytes, in 8-byte steps: the
// compiler would otherwise turn a copy of unknown length into a string
// instruction whose start-up costs more than the copy.
void CopyKeyBytes(std::uint8_t* To, const std::uint8_t* From, std::int32_t Count) {
  for (; Count >= 8; Count -= 8, To += 8, From += 8) {
    std::uint64_t word;
    std::memcpy(&word, From, 8);
    std::memcpy(To, &word, 8);
  }
  for (; Count > 0; --Count) *To++ = *From++;
}

void ZeroKeyBytes(std::uint8_t* To, std::int32_t Count) {
  for (; Count >= 8; Count -= 8, To += 8) std::memset(To, 0, 8);
  for (; Count > 0; --Count) *To++ = 0;
}

// The same for the fixed parts of a page's entries, with no byte loop:
// a count of 8 or more moves whole words and one last word that overlaps
// the one before it, a smaller one two overlapping halves. The counts stay
// the same along a page, so each branch is taken the same way throughout.
void CopyEntryBytes(std::uint8_t* To, const std::uint8_t* From, std::int32_t Count) {
  if (Count >= 8) {
    const std::int32_t last = Count - 8;
    for (std::int32_t at = 0; at < last; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, From + at, 8);
      std::memcpy(To + at, &word, 8);
    }
    std::uint64_t word;
    std::memcpy(&word, From + last, 8);
    std::memcpy(To + last, &word, 8);
  } else if (Count >= 4) {
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, From, 4);
    std::memcpy(&high, From + Count - 4, 4);
    std::memcpy(To, &low, 4);
    std::memcpy(To + Count - 4, &high, 4);
  } else if (Count > 0) {
    const std::uint8_t first = From[0];
    const std::uint8_t middle = From[Count / 2];
    const std::uint8_t end = From[Count - 1];
    To[0] = first;
    To[Count / 2] = middle;
    To[Count - 1] = end;
  }
}

void ZeroEntryBytes(std::uint8_t* To, std::int32_t Count) {
  if (Count >= 8) {
    const std::int32_t last = Count - 8;
    for (std::int32_t at = 0; at < last; at += 8) std::memset(To + at, 0, 8);
    std::memset(To + last, 0, 8);
  } else if (Count >= 4) {
    std::memset(To, 0, 4);
    std::memset(To + Count - 4, 0, 4);
  } else if (Count > 0) {
    To[0] = 0;
    To[Count / 2] = 0;
    To[Count - 1] = 0;
  }
}

// The entries of a page without key compression, Count of them, from the
// stored ones of Per bytes each. An entry of at most Words words is made
// from the Words words stored at its place, masked past its Per bytes:
// the words run on into the next entry's room (written whole after it)
// and read on into the next stored entry or the unused rest of the area,
// so the last few entries, whose words would pass the entries' room or
// the area, take the exact copies.
template <int Words>
void UnpackPlainWords(std::int32_t Count, std::int32_t Per, std::int32_t EntrySize,
                      const std::uint8_t* KeyArea, std::int32_t AreaSize,
                      std::uint8_t* Entries) {
  constexpr std::int64_t kWindow = 8 * Words;
  std::uint8_t maskBytes[kWindow];
  for (std::int32_t b = 0; b < kWindow; ++b) maskBytes[b] = b < Per ? 0xFF : 0;
  std::uint64_t mask[Words];
  std::memcpy(mask, maskBytes, sizeof mask);
  const std::int64_t room = std::int64_t{Count} * EntrySize;
  std::int64_t windowed = 0;
  if (AreaSize >= kWindow && room >= kWindow) {
    windowed = std::min<std::int64_t>({Count, (AreaSize - kWindow) / Per + 1,
                                       (room - kWindow) / EntrySize + 1});
  }
  const std::uint8_t* from = KeyArea;
  std::uint8_t* to = Entries;
  for (std::int64_t i = 0; i < windowed; ++i, from += Per, to += EntrySize) {
    for (int j = 0; j < Words; ++j) {
      std::uint64_t word;
      std::memcpy(&word, from + 8 * j, 8);
      word &= mask[j];
      std::memcpy(to + 8 * j, &word, 8);
    }
  }
  for (std::int64_t i = windowed; i < Count; ++i, from += Per, to += EntrySize) {
    CopyEntryBytes(to, from, Per);
    ZeroEntryBytes(to + Per, EntrySize - Per);
  }
}

bool UsesLeading(std::uint8_t Compression) {
  return Compression == icDuplicateByte || Compression == icFull;
}

bool UsesTrailing(std::uint8_t Compression) {
  return Compression == icTrailingByte || Compression == icFull;
}

// How one entry of a compressed leaf lies on disk: the count bytes, then
// key[L .. L + Middle - 1], then (split) the key's last 4 bytes, then the
// record number. The T zero bytes between the middle and the suffix (or the
// end of the key) are left out.
struct TLeafForm {
  std::int32_t L = 0;
  std::int32_t T = 0;
  std::int32_t CountBytes = 0;
  std::int32_t Middle = 0;
  bool Split = false;

  std::int32_t Size() const { return CountBytes + Middle + (Split ? 4 : 0) + 4; }
};

// False when the counts do not fit a key of this index.
bool MakeLeafForm(const TPageKeys& Keys, std::int32_t L, std::int32_t T, TLeafForm& Form) {
  const std::int32_t k = Keys.KeySize;
  const std::uint8_t c = Keys.KeyCompressionType;
  Form.L = UsesLeading(c) ? L : 0;
  Form.T = UsesTrailing(c) ? T : 0;
  Form.CountBytes = (UsesLeading(c) ? 1 : 0) + (UsesTrailing(c) ? 1 : 0);
  if (Form.L > k || Form.T > k || Form.L + Form.T > k) return false;
  Form.Split = !Keys.KeyUnique && k - Form.L >= 5;
  Form.Middle = k - Form.L - Form.T - (Form.Split ? 4 : 0);
  return Form.Middle >= 0;
}

}  // namespace

void LoadPageHeader(const std::uint8_t* Image, TPageHeader& Header) {
  Header.PageType = Image[0];
  Header.NumberOfKeys = LoadLE16(Image + 1);
  Header.LeftNumber = static_cast<std::int32_t>(LoadLE32(Image + 3));
  Header.RightNumber = static_cast<std::int32_t>(LoadLE32(Image + 7));
  Header.CompressedSize = LoadLE16(Image + 11);
}

void StorePageHeader(const TPageHeader& Header, std::uint8_t* Image) {
  Image[0] = Header.PageType;
  StoreLE16(Image + 1, Header.NumberOfKeys);
  StoreLE32(Image + 3, static_cast<std::uint32_t>(Header.LeftNumber));
  StoreLE32(Image + 7, static_cast<std::uint32_t>(Header.RightNumber));
  StoreLE16(Image + 11, Header.CompressedSize);
}

void SetShortEntryCopies(bool On) {
  SetFastPath(TFastPath::ShortEntryCopies, On);
}

bool IsCompressedLeaf(const TPageKeys& Keys, std::uint8_t PageType) {
  return IsLeafPage(PageType) && Keys.KeyCompressionType >= icDuplicateByte &&
         Keys.KeyCompressionType <= icFull;
}

std::uint8_t LeadingCount(const TPageKeys& Keys, const std::uint8_t* Key,
                          const std::uint8_t* PreviousKey) {
  return static_cast<std::uint8_t>(SamePrefixLength(Key, PreviousKey, Keys.KeySize));
}

std::uint8_t TrailingCount(const TPageKeys& Keys, const std::uint8_t* Key, std::uint8_t L) {
  const std::int32_t rest = std::int32_t{Keys.KeySize} - L;
  if (Keys.KeyUnique) {
    if (rest <= 0) return 0;
    return static_cast<std::uint8_t>(ZeroSuffixLength(Key + Keys.KeySize - 1, rest));
  }
  if (rest < 5) return 0;
  return static_cast<std::uint8_t>(ZeroSuffixLength(Key + Keys.KeySize - 5, rest - 4));
}

std::int32_t PackedEntrySize(const TPageKeys& Keys, std::uint8_t PageType, std::uint8_t L,
                             std::uint8_t T) {
  const std::int32_t k = Keys.KeySize;
  if (IsBranchPage(PageType)) return k + (Keys.NoKeyStatistics ? 4 : 8);
  if (!IsCompressedLeaf(Keys, PageType)) return k + 4;
  TLeafForm form;
  if (!MakeLeafForm(Keys, L, T, form)) return -1;
  return form.Size();
}

std::int32_t MinimumPackedEntrySize(const TPageKeys& Keys, std::uint8_t PageType) {
  const std::int32_t k = Keys.KeySize;
  if (!IsCompressedLeaf(Keys, PageType)) return PackedEntrySize(Keys, PageType, 0, 0);
  const std::uint8_t c = Keys.KeyCompressionType;
  const std::int32_t saved =
      (UsesLeading(c) ? kMaxKeyCount : 0) + (UsesTrailing(c) ? kMaxKeyCount : 0);
  const std::int32_t countBytes = (UsesLeading(c) ? 1 : 0) + (UsesTrailing(c) ? 1 : 0);
  return std::max(k - saved, 0) + countBytes + 4;
}

std::int32_t MaximumPageKeys(const TPageKeys& Keys, std::uint8_t PageType,
                             std::int32_t BufferSize) {
  const std::int32_t k = Keys.KeySize;
  const std::int32_t per = IsBranchPage(PageType) && !Keys.NoKeyStatistics ? k + 8 : k + 4;
  return BufferSize > 0 ? BufferSize / per : 0;
}

std::int32_t PackPageKeys(const TPageKeys& Keys, std::uint8_t PageType, std::int32_t Count,
                          const std::uint8_t* Entries, std::uint8_t* KeyArea,
                          std::int32_t AreaSize) {
  const std::int32_t k = Keys.KeySize;
  const std::int32_t entrySize = PageEntrySize(Keys.KeySize);
  if (Count <= 0) return 0;
  if (!IsCompressedLeaf(Keys, PageType)) {
    const std::int32_t per = PackedEntrySize(Keys, PageType, 0, 0);
    if (std::int64_t{per} * Count > AreaSize) return -1;
    if (FastPathOn(TFastPath::ShortEntryCopies)) {
      for (std::int32_t i = 0; i < Count; ++i)
        CopyEntryBytes(KeyArea + std::int64_t{i} * per, Entries + std::int64_t{i} * entrySize, per);
      return per * Count;
    }
    for (std::int32_t i = 0; i < Count; ++i)
      std::memcpy(KeyArea + std::int64_t{i} * per, Entries + std::int64_t{i} * entrySize,
                  static_cast<std::size_t>(per));
    return per * Count;
  }
  const std::uint8_t c = Keys.KeyCompressionType;
  std::int32_t at = 0;
  for (std::int32_t i = 0; i < Count; ++i) {
    const std::uint8_t* entry = Entries + std::int64_t{i} * entrySize;
    const std::uint8_t* key = entry;
    const std::int32_t l = i == 0 ? 0 : entry[k + kEntryLeadingOffset];
    TLeafForm form;
    if (!MakeLeafForm(Keys, l, entry[k + kEntryTrailingOffset], form)) return -1;
    if (form.Size() > AreaSize - at) return -1;
    std::uint8_t* out = KeyArea + at;
    if (UsesLeading(c)) *out++ = static_cast<std::uint8_t>(form.L);
    if (UsesTrailing(c)) *out++ = static_cast<std::uint8_t>(form.T);
    CopyKeyBytes(out, key + form.L, form.Middle);
    out += form.Middle;
    if (form.Split) {
      std::memcpy(out, key + k - 4, 4);
      out += 4;
    }
    std::memcpy(out, entry + k + kEntryNumberOffset, 4);
    at += form.Size();
  }
  return at;
}

bool UnpackPageKeys(const TPageKeys& Keys, std::uint8_t PageType, std::int32_t Count,
                    const std::uint8_t* KeyArea, std::int32_t AreaSize, std::uint8_t* Entries) {
  const std::int32_t k = Keys.KeySize;
  const std::int32_t entrySize = PageEntrySize(Keys.KeySize);
  if (Count <= 0) return true;
  if (!IsCompressedLeaf(Keys, PageType)) {
    const std::int32_t per = PackedEntrySize(Keys, PageType, 0, 0);
    if (std::int64_t{per} * Count > AreaSize) return false;
    if (FastPathOn(TFastPath::ShortEntryCopies)) {
      switch ((entrySize + 7) / 8) {
        case 2:
          UnpackPlainWords<2>(Count, per, entrySize, KeyArea, AreaSize, Entries);
          return true;
        case 3:
          UnpackPlainWords<3>(Count, per, entrySize, KeyArea, AreaSize, Entries);
          return true;
        case 4:
          UnpackPlainWords<4>(Count, per, entrySize, KeyArea, AreaSize, Entries);
          return true;
        default:
          break;
      }
      for (std::int32_t i = 0; i < Count; ++i) {
        std::uint8_t* entry = Entries + std::int64_t{i} * entrySize;
        CopyEntryBytes(entry, KeyArea + std::int64_t{i} * per, per);
        ZeroEntryBytes(entry + per, entrySize - per);
      }
      return true;
    }
    for (std::int32_t i = 0; i < Count; ++i) {
      std::uint8_t* entry = Entries + std::int64_t{i} * entrySize;
      std::memcpy(entry, KeyArea + std::int64_t{i} * per, static_cast<std::size_t>(per));
      std::memset(entry + per, 0, static_cast<std::size_t>(entrySize - per));
    }
    return true;
  }
  const std::uint8_t c = Keys.KeyCompressionType;
  std::int32_t at = 0;
  const std::uint8_t* previous = nullptr;
  for (std::int32_t i = 0; i < Count; ++i) {
    std::uint8_t* entry = Entries + std::int64_t{i} * entrySize;
    const std::int32_t countBytes = (UsesLeading(c) ? 1 : 0) + (UsesTrailing(c) ? 1 : 0);
    if (countBytes > AreaSize - at) return false;
    const std::uint8_t* in = KeyArea + at;
    std::int32_t l = 0;
    std::int32_t t = 0;
    if (UsesLeading(c)) l = *in++;
    if (UsesTrailing(c)) t = *in++;
    if (i == 0) l = 0;
    TLeafForm form;
    if (!MakeLeafForm(Keys, l, t, form)) return false;
    if (form.Size() > AreaSize - at) return false;
    if (form.L > 0) CopyKeyBytes(entry, previous, form.L);
    CopyKeyBytes(entry + form.L, in, form.Middle);
    in += form.Middle;
    ZeroKeyBytes(entry + form.L + form.Middle, form.T);
    if (form.Split) {
      std::memcpy(entry + k - 4, in, 4);
      in += 4;
    }
    std::memcpy(entry + k + kEntryNumberOffset, in, 4);
    std::memset(entry + k + kEntryLowerKeyCountOffset, 0, 4);
    entry[k + kEntryLeadingOffset] = static_cast<std::uint8_t>(form.L);
    entry[k + kEntryTrailingOffset] = static_cast<std::uint8_t>(form.T);
    at += form.Size();
    previous = entry;
  }
  return true;
}

}  // namespace vortaq
