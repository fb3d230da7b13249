/*
 * Checks the byte form of index pages: the 13-byte page header and the key area behind it, packed
 * from fixed-size entries in memory and unpacked again. An entry in memory takes KeySize + 10
 * bytes: the key, a 4-byte number, a 4-byte lower-key count and the counts L and T. On a
 * compressed leaf, L bytes shared with the previous key and T trailing zeros are left out of the
 * stored key. Entries builds the memory form, Pack the stored form, and the tests compare both
 * with bytes written by hand, then try damaged, random and exactly full areas.
 */
#include "core/tables/index_page_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/test_data.h"

namespace vortaq {
namespace {
namespace index_page_format_test {

using Bytes = std::vector<std::uint8_t>;

// One key of exactly KeySize bytes, with the number stored after it.
struct TKey {
  Bytes key;
  std::int32_t number;
};

// In-memory entries of the keys with the counts a compressed leaf keeps.
Bytes Entries(const TPageKeys& keys, std::uint8_t pageType, const std::vector<TKey>& list) {
  const std::int32_t size = PageEntrySize(keys.KeySize);
  Bytes out(list.size() * static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::uint8_t* e = &out[i * static_cast<std::size_t>(size)];
    std::memcpy(e, list[i].key.data(), keys.KeySize);
    std::memcpy(e + keys.KeySize, &list[i].number, 4);
    // On branches and uncompressed leaves the two count bytes stay 0.
    if (!IsCompressedLeaf(keys, pageType)) continue;
    const bool l = keys.KeyCompressionType != icTrailingByte;
    const bool t = keys.KeyCompressionType != icDuplicateByte;
    // L compares with the entry just before, so the first key has 0. Trailing-byte compression
    // keeps no L, duplicate-byte compression no T, and full compression has both.
    const std::uint8_t lead = l && i > 0 ? LeadingCount(keys, e, e - size) : 0;
    e[keys.KeySize + 8] = lead;
    // T is counted only in what L leaves over, so that the two never claim the same byte.
    e[keys.KeySize + 9] = t ? TrailingCount(keys, e, lead) : 0;
  }
  return out;
}

// The default area is a 4096-byte page less its 13-byte header. A refusal by PackPageKeys comes
// back as an empty result.
Bytes Pack(const TPageKeys& keys, std::uint8_t pageType, const Bytes& entries,
           std::int32_t area = 4083) {
  const auto count = static_cast<std::int32_t>(entries.size() / PageEntrySize(keys.KeySize));
  Bytes out(static_cast<std::size_t>(area));
  const std::int32_t used = PackPageKeys(keys, pageType, count, entries.data(), out.data(), area);
  if (used < 0) return {};
  out.resize(static_cast<std::size_t>(used));
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Cuts or zero-pads the text to size: a size of 5 for "E" gives the letter and four zeros.
Bytes Text(const char* s, std::size_t size) {
  Bytes out(size);
  std::memcpy(out.data(), s, std::min(size, std::strlen(s)));
  return out;
}

// The 4-byte little-endian form of a small number, as it follows a stored key.
Bytes Rec(std::uint8_t n) {
  return {n, 0, 0, 0};
}

TEST(IndexPageFormat, HeaderFieldsLieAtTheirOffsetsLittleEndian) {
  // The fields take 1 + 2 + 4 + 4 + 2 = 13 bytes. Their digits differ so that a swapped byte
  // shows, and -2 checks the sign.
  const TPageHeader header{3, 0x0102, 0x03040506, -2, 0x0708};
  std::uint8_t image[13];
  StorePageHeader(header, image);
  const Bytes want{3, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0xFE, 0xFF, 0xFF, 0xFF, 0x08, 0x07};
  EXPECT_EQ(Bytes(image, image + 13), want);
  TPageHeader back{};
  LoadPageHeader(image, back);
  // Packed fields are compared as copies.
  EXPECT_EQ(+back.PageType, 3);
  EXPECT_EQ(+back.NumberOfKeys, 0x0102);
  EXPECT_EQ(+back.LeftNumber, 0x03040506);
  EXPECT_EQ(+back.RightNumber, -2);
  EXPECT_EQ(+back.CompressedSize, 0x0708);
}

// Three keys of a unique index of 8-byte keys: "ABCD", "ABCE", "ABCEF",
// zero-padded, on a leaf in each compression.
TEST(IndexPageFormat, UniqueLeafFormsByteForByte) {
  // Under full compression the second key has L 3 for "ABC" and T 4 for its zeros, which leaves 8
  // - 3 - 4 = 1 byte, the "E". The third shares "ABCE", ends in three zeros and stores just the
  // "F".
  const std::vector<TKey> keys{{Text("ABCD", 8), 1}, {Text("ABCE", 8), 2}, {Text("ABCEF", 8), 3}};
  struct Case {
    std::uint8_t compression;
    Bytes packed;
  } cases[] = {
      {icNone, Cat({Text("ABCD", 8), Rec(1), Text("ABCE", 8), Rec(2), Text("ABCEF", 8), Rec(3)})},
      {icDuplicateByte,
       Cat({{0}, Text("ABCD", 8), Rec(1), {3}, Text("E", 5), Rec(2), {4}, Text("F", 4), Rec(3)})},
      {icTrailingByte, Cat({{4},
                            Text("ABCD", 4),
                            Rec(1),
                            {4},
                            Text("ABCE", 4),
                            Rec(2),
                            {3},
                            Text("ABCEF", 5),
                            Rec(3)})},
      {icFull, Cat({{0, 4},
                    Text("ABCD", 4),
                    Rec(1),
                    {3, 4},
                    Text("E", 1),
                    Rec(2),
                    {4, 3},
                    Text("F", 1),
                    Rec(3)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.compression});
    const TPageKeys params{8, true, c.compression, false};
    const Bytes entries = Entries(params, kLeafPage, keys);
    EXPECT_EQ(Pack(params, kLeafPage, entries), c.packed);
    Bytes area = c.packed;
    // The unpacker gets the whole page area and must stop after three entries by the count, not at
    // the end of the packed bytes.
    area.resize(4083);
    // Filled with a value other than zero, so a padding or count byte that the unpacker fails to
    // write shows up.
    Bytes back(entries.size(), 0xEE);
    ASSERT_TRUE(UnpackPageKeys(params, kLeafPage, 3, area.data(), 4083, back.data()));
    EXPECT_EQ(back, entries);
    std::int32_t sum = 0;
    // An entry is 18 bytes here, with L at 16 and T at 17. For full compression the sizes are 10 +
    // 7 + 7 = 24.
    for (int i = 0; i < 3; ++i)
      sum += PackedEntrySize(params, kLeafPage, entries[i * 18 + 16], entries[i * 18 + 17]);
    EXPECT_EQ(sum, static_cast<std::int32_t>(c.packed.size()));
  }
}

// Non-unique 8-byte keys: 4 key bytes and the record ID. The suffix is never
// cut: the trailing zeros are counted before it, and once fewer than 5 key
// bytes are left after the shared ones, T is 0 and the bytes stay whole.
TEST(IndexPageFormat, NonUniqueLeafFormsKeepTheSuffix) {
  // Two zeros stand before the 4-byte suffix, so T is 2 and the bytes from 0x80 on are kept. The
  // zeros inside the suffix do not count.
  const Bytes k1{'A', 'B', 0, 0, 0x80, 0, 0, 1};
  const Bytes k2{'A', 'B', 0, 0, 0x90, 0, 0, 2};  // first 4 bytes equal: L = 4
  const Bytes k3{'A', 'B', 0, 0, 0x90, 0, 0, 3};  // L = 7
  const std::vector<TKey> keys{{k1, 1}, {k2, 2}, {k3, 3}};
  const Bytes suffix1{0x80, 0, 0, 1}, suffix2{0x90, 0, 0, 2};
  struct Case {
    std::uint8_t compression;
    Bytes packed;
  } cases[] = {
      {icDuplicateByte, Cat({{0}, k1, Rec(1), {4}, suffix2, Rec(2), {7}, {3}, Rec(3)})},
      {icTrailingByte, Cat({{2, 'A', 'B'},
                            suffix1,
                            Rec(1),
                            {2, 'A', 'B'},
                            suffix2,
                            Rec(2),
                            {2, 'A', 'B'},
                            {0x90, 0, 0, 3},
                            Rec(3)})},
      {icFull,
       Cat({{0, 2, 'A', 'B'}, suffix1, Rec(1), {4, 0}, suffix2, Rec(2), {7, 0, 3}, Rec(3)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.compression});
    const TPageKeys params{8, false, c.compression, false};
    // A root leaf here and a plain leaf in the test above: both store keys in the compressed form.
    const Bytes entries = Entries(params, kRootLeafPage, keys);
    EXPECT_EQ(Pack(params, kRootLeafPage, entries), c.packed);
    Bytes area = c.packed;
    area.resize(100);
    Bytes back(entries.size());
    ASSERT_TRUE(UnpackPageKeys(params, kRootLeafPage, 3, area.data(), 100, back.data()));
    EXPECT_EQ(back, entries);
  }
}

TEST(IndexPageFormat, BranchEntriesCarryTheLowerKeyCountOnlyWithStatistics) {
  const TPageKeys stats{4, true, icFull, false};
  const TPageKeys noStats{4, true, icFull, true};
  // Two entries of 14 bytes, with the key at 0, the number at 4 and the lower-key count at 8.
  Bytes entries(2 * 14, 0);
  std::memcpy(&entries[0], "AAAA", 4);
  entries[4] = 7;
  entries[8] = 20;
  std::memcpy(&entries[14], "BBBB", 4);
  entries[18] = 9;
  entries[22] = 30;
  // Full compression is asked for, yet a branch stores whole keys without L and T. An entry takes
  // 4 + 4 + 4 = 12 bytes with statistics and 8 without.
  EXPECT_EQ(Pack(stats, kBranchPage, entries),
            Cat({Text("AAAA", 4), Rec(7), Rec(20), Text("BBBB", 4), Rec(9), Rec(30)}));
  EXPECT_EQ(Pack(noStats, kRootPage, entries),
            Cat({Text("AAAA", 4), Rec(7), Text("BBBB", 4), Rec(9)}));
  // Without statistics the lower-key count reads back as 0.
  Bytes area = Pack(noStats, kRootPage, entries);
  Bytes back(entries.size(), 0xEE);
  // The area is 16 bytes, exactly two entries of 8, so a read of the missing count would run past
  // it.
  ASSERT_TRUE(UnpackPageKeys(noStats, kRootPage, 2, area.data(), 16, back.data()));
  entries[8] = entries[22] = 0;
  EXPECT_EQ(back, entries);
}

TEST(IndexPageFormat, CountsStopAt254) {
  const TPageKeys params{310, true, icDuplicateByte, false};
  std::vector<TKey> keys{{Bytes(310, 'A'), 1}, {Bytes(310, 'A'), 2}};
  // The keys first differ at byte 305, well beyond the 254 where the count has to stop.
  keys[0].key[305] = 'B';
  keys[1].key[305] = 'C';
  const Bytes entries = Entries(params, kLeafPage, keys);
  // An entry takes 310 + 10 = 320 bytes, so this is the L of the second one.
  EXPECT_EQ(entries[320 + 310 + 8], 254);
  const Bytes packed = Pack(params, kLeafPage, entries);
  // The first entry takes 315 bytes. The second stores its L, the 310 - 254 = 56 bytes from key
  // byte 254 on, and its number, although 51 of those bytes equal the first key's.
  ASSERT_EQ(packed.size(), std::size_t{1 + 310 + 4 + 1 + 56 + 4});
  EXPECT_EQ(packed[315], 254);
  EXPECT_EQ(Bytes(packed.begin() + 316, packed.begin() + 372),
            Bytes(keys[1].key.begin() + 254, keys[1].key.end()));

  const TPageKeys zeros{400, true, icTrailingByte, false};
  Bytes key(400, 0);
  key[0] = 'Z';
  // The key ends in 399 zeros, but the count stops at 254.
  EXPECT_EQ(TrailingCount(zeros, key.data(), 0), 254);
}

TEST(IndexPageFormat, MaximumKeysAndMinimumEntrySizes) {
  // A 4096-byte page holds 4083 bytes of keys.
  EXPECT_EQ(MaximumPageKeys({20, true, icNone, false}, kBranchPage, 4083), 145);
  EXPECT_EQ(MaximumPageKeys({20, true, icNone, true}, kBranchPage, 4083), 170);
  EXPECT_EQ(MaximumPageKeys({20, true, icFull, false}, kLeafPage, 4083), 170);
  EXPECT_EQ(MinimumPackedEntrySize({20, true, icFull, false}, kLeafPage), 6);
  // The least an entry can take is with the counts at their highest: 1 + (600 - 254) + 4 = 351
  // with L alone, and 2 + (600 - 508) + 4 = 98 with both.
  EXPECT_EQ(MinimumPackedEntrySize({600, true, icDuplicateByte, false}, kLeafPage), 351);
  EXPECT_EQ(MinimumPackedEntrySize({600, true, icFull, false}, kLeafPage), 98);
  EXPECT_EQ(MinimumPackedEntrySize({20, true, icFull, false}, kRootPage), 28);
}

// Damaged key areas: counts that do not fit the key and entries that run
// past the area are refused, never copied.
TEST(IndexPageFormat, CorruptKeyAreasAreRefused) {
  // Sizes are exact in these cases. In a non-unique key of 12 bytes, for example, L 2 leaves at
  // most 12 - 4 - 2 = 6 for T, so T 7 would cut into the suffix.
  struct Case {
    const char* what;
    TPageKeys keys;
    std::int32_t count;
    Bytes area;
  } cases[] = {
      {"L of KeySize + 1",
       {8, true, icDuplicateByte, false},
       2,
       Cat({{0}, Text("ABCDEFGH", 8), Rec(1), {9}, Rec(2)})},
      {"T above KeySize", {8, true, icTrailingByte, false}, 1, Cat({{9}, Rec(1)})},
      {"L + T above KeySize",
       {8, true, icFull, false},
       2,
       Cat({{0, 0}, Text("ABCDEFGH", 8), Rec(1), {5, 4}, Rec(2)})},
      {"T into the suffix", {8, false, icTrailingByte, false}, 1, Cat({{5}, {1, 2, 3}, Rec(1)})},
      {"T into the suffix after L",
       {12, false, icFull, false},
       2,
       Cat({{0, 0}, Bytes(12, 'A'), Rec(1), {2, 7}, Bytes(3, 'B'), Rec(2)})},
      {"middle beyond the area", {8, true, icDuplicateByte, false}, 1, Cat({{0}, Text("ABC", 3)})},
      {"count byte beyond the area",
       {8, true, icFull, false},
       2,
       Cat({{0, 0}, Text("ABCDEFGH", 8), Rec(1), {1}})},
      {"uncompressed entries beyond the area",
       {8, true, icNone, false},
       2,
       Cat({Text("ABCDEFGH", 8), Rec(1), Text("ABCD", 4)})},
      {"branch entries beyond the area", {8, true, icNone, false}, 1, Text("ABCDEFGH", 8)},
  };
  for (const Case& c : cases) {
    // The text of a case also selects its page type: one that starts with "branch" is unpacked as
    // a branch, the others as leaves.
    SCOPED_TRACE(c.what);
    // The area ends exactly where the bytes end.
    const std::uint8_t pageType =
        std::string(c.what).rfind("branch", 0) == 0 ? kBranchPage : kLeafPage;
    Bytes entries(static_cast<std::size_t>(c.count * PageEntrySize(c.keys.KeySize)));
    EXPECT_FALSE(UnpackPageKeys(c.keys, pageType, c.count, c.area.data(),
                                static_cast<std::int32_t>(c.area.size()), entries.data()));
  }
}

TEST(IndexPageFormat, PackingRefusesWhatDoesNotFit) {
  const TPageKeys params{8, true, icFull, false};
  // The first key takes 2 + 8 + 4 = 14 bytes. The second has T 7 and takes 2 + 1 + 4 = 7, so 21
  // bytes are needed and an area of 18 is refused.
  const Bytes entries = Entries(params, kLeafPage, {{Text("ABCDEFGH", 8), 1}, {Text("B", 8), 2}});
  std::uint8_t area[64];
  EXPECT_EQ(PackPageKeys(params, kLeafPage, 2, entries.data(), area, 18), -1);
  EXPECT_EQ(PackPageKeys(params, kLeafPage, 2, entries.data(), area, 64), 14 + 7);
  Bytes stale = entries;
  // Entry 2 starts at 18 and its L is at 16 within it. The packer must check the counts it is
  // given, since 9 exceeds the 8-byte key.
  stale[18 + 16] = 9;  // an L beyond the key
  EXPECT_EQ(PackPageKeys(params, kLeafPage, 2, stale.data(), area, 64), -1);
  // A branch entry takes 8 + 4 + 4 = 16 bytes; two need 32, one more than the area has.
  EXPECT_EQ(PackPageKeys(params, kBranchPage, 2, entries.data(), area, 31), -1);
}

// Random key areas of every form never make the unpacker read or write out
// of bounds (the sanitizers watch), whatever they hold.
TEST(IndexPageFormat, RandomKeyAreasStayInBounds) {
  // The fixed seed gives the same 3000 rounds in each run, so a failure can be repeated. The
  // braces below draw their values from left to right.
  std::mt19937 rng(18);
  for (int round = 0; round < 3000; ++round) {
    const TPageKeys keys{static_cast<std::uint16_t>(1 + rng() % 40), (rng() & 1) != 0,
                         static_cast<std::uint8_t>(rng() % 5), (rng() & 1) != 0};
    const auto pageType = static_cast<std::uint8_t>(rng() % 4);
    const std::int32_t areaSize = 1 + static_cast<std::int32_t>(rng() % 300);
    Bytes area(static_cast<std::size_t>(areaSize));
    // About three bytes in four are below 12, so counts often fit these small keys and unpacking
    // gets beyond the first entry; the rest may hold any value.
    for (auto& b : area) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : rng() % 12);
    // The highest count the area could hold at the smallest entry size; it may be 0. The entries
    // get room for just that many, so a write beyond them is caught.
    const std::int32_t count = areaSize / MinimumPackedEntrySize(keys, pageType);
    Bytes entries(static_cast<std::size_t>(count * PageEntrySize(keys.KeySize)));
    if (UnpackPageKeys(keys, pageType, count, area.data(), areaSize, entries.data())) {
      Bytes again(area.size());
      // Entries that unpacked must also pack again into an area of the same size.
      EXPECT_GE(PackPageKeys(keys, pageType, count, entries.data(), again.data(), areaSize), 0);
    }
  }
}

// Pages without key compression unpack and pack to the same bytes with
// the short entry copies on and off, for every key size whose entry is
// made from words and beyond, on leaves and branches, full or with room
// left, and write nothing past the entries: the words that run on into the
// next entry or over the area's end must stop short of both.
TEST(IndexPageFormat, ShortEntryCopiesMatchTheLibraryCopies) {
  std::mt19937 rng(7);
  struct Kind {
    std::uint8_t pageType;
    bool noKeyStatistics;
  } kinds[] = {{kLeafPage, false}, {kRootLeafPage, true}, {kBranchPage, false},
               {kRootPage, true}};
  for (std::uint16_t keySize = 1; keySize <= 40; ++keySize) {
    for (const Kind& kind : kinds) {
      const TPageKeys keys{keySize, true, icNone, kind.noKeyStatistics};
      // Pages here are uncompressed, so L and T are 0 and each stored entry has this same size.
      const std::int32_t per = PackedEntrySize(keys, kind.pageType, 0, 0);
      const std::int32_t size = PageEntrySize(keySize);
      for (const std::int32_t count : {1, 2, 3, 5, 17}) {
        // The area exactly full, then with a few bytes to spare.
        for (const std::int32_t spare : {0, 1, 7, 40}) {
          SCOPED_TRACE(::testing::Message() << "key " << keySize << " type " << int{kind.pageType}
                                          << " count " << count << " spare " << spare);
          const std::int32_t areaSize = per * count + spare;
          Bytes area(static_cast<std::size_t>(areaSize));
          // Setting the lowest bit makes each byte nonzero, so a stored byte that was dropped
          // cannot pass for zero padding.
          for (auto& b : area) b = static_cast<std::uint8_t>(rng() | 1);
          constexpr std::size_t kGuard = 24;
          const std::size_t room = static_cast<std::size_t>(count * size);
          Bytes result[2];
          for (int on = 0; on < 2; ++on) {
            SetShortEntryCopies(on != 0);
            // The guard bytes behind the last entry must keep 0xA5; a word copy that runs on too
            // far would change them.
            Bytes entries(room + kGuard, 0xA5);
            ASSERT_TRUE(UnpackPageKeys(keys, kind.pageType, count, area.data(), areaSize,
                                       entries.data()));
            for (std::size_t g = room; g < entries.size(); ++g) ASSERT_EQ(entries[g], 0xA5) << g;
            entries.resize(room);
            Bytes packed(static_cast<std::size_t>(areaSize) + kGuard, 0x5A);
            ASSERT_EQ(PackPageKeys(keys, kind.pageType, count, entries.data(), packed.data(),
                                   areaSize),
                      per * count);
            // Whichever copy is in use, packing must give back the area's bytes and leave the
            // spare ones behind them alone.
            EXPECT_TRUE(std::equal(area.begin(), area.begin() + per * count, packed.begin()));
            for (std::size_t g = static_cast<std::size_t>(per * count); g < packed.size(); ++g)
              ASSERT_EQ(packed[g], 0x5A) << g;
            result[on] = entries;
          }
          // The switch is shared by all calls, so the short copies are turned on again after each
          // pair of runs.
          SetShortEntryCopies(true);
          EXPECT_EQ(result[0], result[1]);
          // The bytes of each entry after its stored ones are zero.
          for (std::int32_t i = 0; i < count; ++i) {
            // On a leaf the stored part is the key and its number, so 6 bytes remain: the
            // lower-key count, L and T. On a branch with statistics only L and T remain.
            for (std::int32_t b = per; b < size; ++b)
              ASSERT_EQ(result[1][static_cast<std::size_t>(i * size + b)], 0) << i << " " << b;
          }
        }
      }
    }
  }
}

}  // namespace index_page_format_test
}  // namespace
}  // namespace vortaq
