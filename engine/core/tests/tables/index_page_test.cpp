/*
 * Exercises how an index page keeps its keys in memory, packs them into a fixed-size block and
 * reads that block back. The fixture joins an engine, a fake table, a data file and an index file,
 * and hands out pages through NewPage. Tests then mostly change a page through InsertSorted and
 * Delete, which keep the entries and the packed-size bookkeeping in step, and turn it into bytes
 * with Stored. Results are compared with plain models, with counts computed afresh, with a second
 * page that read the same bytes, and with an outside script. Page size and encryption live in the
 * shared data header, so changing them also affects how existing pages are read and written.
 */
#include "core/tables/index_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/tables/data_file.h"
#include "core/tables/index_file.h"
#include "support/table_fakes.h"
#include "support/test_data.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace index_page_test {

using Bytes = std::vector<std::uint8_t>;
using testing::TempFolder;
using testing::TFakeTable;

// Turns a raised engine error into its code so a test can compare it; 0 means that nothing was
// raised. Other exception types are not caught here and make the test fail through the framework.
template <typename F>
std::uint16_t CodeOf(F&& operation) {
  try {
    operation();
  } catch (const EVORTAQEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// Lower-case hex, high nibble first, so the byte 0x4B gives "4b". An empty range gives "-" because
// the case lines of the reference test are split at blanks, and an empty field would shift the
// ones after it.
std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out.empty() ? "-" : out;
}

// Pages of one index file whose data header gives the page size; every
// page is made for definition slot 1, which each test sets to the key
// parameters it wants.
class IndexPage : public ::testing::Test {
 protected:
  IndexPage() : table_(engine_), data_(table_, &engine_), index_(table_, data_, &engine_) {}

  void SetUp() override {
    engine_.Initialize("vortaq.lck");
    SetPageSize(4096);
  }

  // Starts from default settings on every call, so leaving out the second argument also switches
  // encryption off. Pages made earlier follow the new values at their next Read or Write.
  void SetPageSize(std::int32_t size, bool encrypted = false) {
    TDataHeaderSettings settings;
    settings.IndexPageSize = size;
    settings.Encrypted = encrypted;
    data_.UpdateHeader(settings);
  }

  // The definition has to be in slot 1 before Initialize, which copies the key parameters from it
  // into the page. A later call overwrites the slot, but a page already initialized keeps the
  // parameters it took.
  std::unique_ptr<TPage> NewPage(const TPageKeys& keys, std::uint8_t pageType) {
    TIndexDefinition definition{};
    definition.IndexName.Assign("Nome");
    definition.KeySize = keys.KeySize;
    definition.KeyUnique = keys.KeyUnique ? 1 : 0;
    definition.KeyCompressionType = keys.KeyCompressionType;
    definition.NoKeyStatistics = keys.NoKeyStatistics ? 1 : 0;
    index_.SetIndexDefinition(1, definition);
    // CreateBuffer returns an owning pointer to a more general type. Its ownership is released and
    // taken over in the same statement, so the page still has exactly one owner.
    std::unique_ptr<TPage> page(static_cast<TPage*>(index_.CreateBuffer().release()));
    page->Initialize(1);
    page->SetPageType(pageType);
    return page;
  }

  // The page's stored form.
  Bytes Stored(TPage& page) {
    // The filler is neither zero nor likely page content, so a byte that Write failed to set would
    // show up in a comparison, for instance in the unused tail that the empty-page test expects to
    // be zero.
    Bytes out(static_cast<std::size_t>(index_.IndexPageSize()), 0xCC);
    page.Write(out.data());
    return out;
  }

  // Inserts a key at its sorted place as the cursor does, with its number,
  // and keeps the counts current.
  std::int32_t InsertSorted(TPage& page, const Bytes& key, std::int32_t number) {
    // Counts the keys that sort before the new one, which is also the position to insert after.
    // With AAAA and CCCC on the page, BBBB stops at 1 and InsertKey moves the position on to 2. An
    // equal key ends the search too, so a duplicate goes in front of its twin.
    std::int32_t at = 0;
    while (at < page.NumberOfKeys() &&
           std::memcmp(page.GetKey(at + 1), key.data(), page.KeySize()) < 0) {
      ++at;
    }
    page.InsertKey(key.data(), at);
    page.SetRecordNumber(at, number);
    // Must follow the insertion: the adjustment works on the entry at its final place, and the
    // entry behind it now has a new predecessor to share leading bytes with.
    page.AdjustCompressedSize(at, true);
    return at;
  }

  // The mirror image of InsertSorted: the size is adjusted while the entry and its neighbours are
  // still in place, and only then is the entry removed. The position is taken by value, so the
  // fallback DeleteKey makes at the end of the page does not reach the caller.
  void Delete(TPage& page, std::int32_t at) {
    page.AdjustCompressedSize(at, false);
    page.DeleteKey(at);
  }

  // Declaration order matters: the table is built on the engine, the data file on the table, and
  // the index file on both files. Members are built from top to bottom and destroyed in reverse,
  // so what an object refers to outlives it.
  TDataEngine engine_;
  TFakeTable table_;
  TDataFile data_;
  TIndexFile index_;
};

// A key of the index: a few letters then zeros, and for a non-unique
// index the record ID in its key form.
Bytes RandomKey(std::mt19937& rng, const TPageKeys& keys, std::uint32_t id) {
  // A non-unique key gives its last four bytes to the record ID, so its KeySize must be at least
  // 4; at exactly 4 no room for letters remains.
  const std::int32_t body = keys.KeyUnique ? keys.KeySize : keys.KeySize - 4;
  Bytes key(keys.KeySize, 0);
  const std::int32_t letters = body > 0 ? static_cast<std::int32_t>(rng() % (body + 1)) : 0;
  // The letter A is twice as likely as B, and the rest of the body stays zero. Neighbouring sorted
  // keys therefore often share leading bytes and end in zeros, which is what the two compression
  // counts measure.
  for (std::int32_t i = 0; i < letters; ++i) key[i] = static_cast<std::uint8_t>("AAB"[rng() % 3]);
  if (!keys.KeyUnique) {
    // Flipping the top bit and storing the high byte first makes memcmp order signed IDs
    // correctly. ID 1 becomes 80 00 00 01, which sorts after any negative ID. Distinct IDs also
    // keep non-unique keys distinct when their letters agree.
    const std::uint32_t form = id ^ 0x80000000u;
    for (int i = 0; i < 4; ++i) key[body + i] = static_cast<std::uint8_t>(form >> (24 - 8 * i));
  }
  return key;
}

TEST_F(IndexPage, InitializeTakesTheKeyParametersOfItsDefinition) {
  auto page = NewPage({26, false, icFull, true}, kLeafPage);
  EXPECT_EQ(page->KeySize(), 26);
  EXPECT_FALSE(page->KeyUnique());
  EXPECT_EQ(page->KeyCompressionType(), icFull);
  EXPECT_TRUE(page->NoKeyStatistics());
  // The same page is initialized again, so this also checks that the parameters of the earlier
  // definition are cleared and not merely left at their defaults.
  for (std::uint8_t position : {kNoIndexPosition, kNoIndexPosition2}) {
    page->Initialize(position);
    EXPECT_EQ(page->KeySize(), 0);
    EXPECT_FALSE(page->KeyUnique());
    EXPECT_EQ(page->KeyCompressionType(), icNone);
    EXPECT_FALSE(page->NoKeyStatistics());
    EXPECT_EQ(page->NumberOfKeys(), 0);
    EXPECT_EQ(page->PageType(), 0);
    EXPECT_EQ(page->Size(), 0);
    EXPECT_FALSE(page->IsDirty());
  }
}

// Positions count from 1. InsertKey takes the position to insert after and moves it to the new
// entry, while DeleteKey leaves it on the entry that slides into the gap.
TEST_F(IndexPage, InsertAndDeleteKeepEntriesInPlace) {
  auto page = NewPage({4, true, icNone, false}, kLeafPage);
  std::int32_t at = 0;
  page->InsertKey("CCCC", at);
  EXPECT_EQ(at, 1);
  page->SetRecordNumber(at, 3);
  at = 0;
  page->InsertKey("AAAA", at);  // KeyCounter 0 puts the key first
  EXPECT_EQ(at, 1);
  page->SetRecordNumber(at, 1);
  at = 1;
  page->InsertKey("BBBB", at);
  EXPECT_EQ(at, 2);
  page->SetRecordNumber(at, 2);
  ASSERT_EQ(page->NumberOfKeys(), 3);
  // In memory an entry takes the key plus ten bytes, here 4 + 10 = 14, whatever the compression
  // would save in the stored form.
  EXPECT_EQ(page->Size(), 3 * 14);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(page->GetKey(2)), 4), "BBBB");
  EXPECT_EQ(page->GetRecordNumber(3), 3);
  // Reading outside 1 to NumberOfKeys is tolerated and gives null or 0, unlike inserting or
  // deleting there, which raises an error further down.
  EXPECT_EQ(page->GetKey(0), nullptr);
  EXPECT_EQ(page->GetKey(4), nullptr);
  EXPECT_EQ(page->GetRecordNumber(4), 0);

  // Replaces only the key bytes; the record number of the entry must survive.
  page->UpdateKey("BBBZ", 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(page->GetKey(2)), 4), "BBBZ");
  EXPECT_EQ(page->GetRecordNumber(2), 2);

  at = 1;
  page->DeleteKey(at);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(page->GetRecordNumber(1), 2);
  at = 2;  // the last entry: the position falls back to the new last one
  page->DeleteKey(at);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(page->NumberOfKeys(), 1);
  EXPECT_EQ(page->Size(), 14);

  // Inserting or deleting outside the page is a corrupt tree.
  at = 3;
  EXPECT_EQ(CodeOf([&] { page->InsertKey("XXXX", at); }), VORTAQ_INDEXCORRUPT);
  at = 2;
  EXPECT_EQ(CodeOf([&] { page->DeleteKey(at); }), VORTAQ_INDEXCORRUPT);
}

TEST_F(IndexPage, APageFilledKeyByKeyKeepsEveryEntryThroughItsGrowths) {
  // Word keys (long, fully compressed, packing to a few bytes) and short
  // plain keys: the page's memory grows in steps while keys arrive in no
  // order, never past what the key area can hold; entries, their numbers
  // and the stored form survive every step.
  const std::int32_t area = 4096 - kPageHeaderSize;
  for (const TPageKeys keys : {TPageKeys{68, false, icFull, true}, TPageKeys{4, true, icNone, false},
                               TPageKeys{20, false, icDuplicateByte, false}}) {
    SCOPED_TRACE(keys.KeySize);
    auto page = NewPage(keys, kLeafPage);
    std::mt19937 rng(keys.KeySize);
    std::vector<std::pair<Bytes, std::int32_t>> model;
    // An upper bound on memory: the number of smallest possible packed entries that fit the key
    // area, plus one because the loop stops only after the key that overflows, times the unpacked
    // entry size. The 4096 in the check below allows for a first allocation larger than a few
    // entries need.
    const std::int64_t most =
        (area / MinimumPackedEntrySize(keys, kLeafPage) + 1) * std::int64_t{PageEntrySize(keys.KeySize)};
    for (std::int32_t n = 1; !page->PageDataOverflowed(); ++n) {
      Bytes key = RandomKey(rng, keys, static_cast<std::uint32_t>(n));
      if (keys.KeyUnique) {
        // Letters alone would give too few different keys: up to four of A or B followed by zeros
        // makes 1 + 2 + 4 + 8 + 16 = 31 values, while this page takes hundreds. Random bytes fill
        // the whole 4-byte key instead.
        for (int i = 0; i < 4; ++i) key[i] = static_cast<std::uint8_t>(rng());
        if (std::any_of(model.begin(), model.end(), [&](auto& e) { return e.first == key; })) {
          continue;
        }
      }
      InsertSorted(*page, key, n);
      model.emplace_back(key, n);
      ASSERT_GE(page->BufferSize(), page->Size());
      ASSERT_LE(page->BufferSize(), std::max<std::int64_t>(most, 4096));
    }
    // Puts the model in the page's own byte order, so that entry k of the page, counted from 1,
    // matches element k - 1 of the model.
    std::stable_sort(model.begin(), model.end(), [&](auto& a, auto& b) {
      return std::memcmp(a.first.data(), b.first.data(), a.first.size()) < 0;
    });
    // Drop the key that overflowed: the rest must fit the stored form.
    std::int32_t last = 0;
    const std::int32_t dropped = static_cast<std::int32_t>(model.size());
    for (std::int32_t k = 1; k <= page->NumberOfKeys(); ++k) {
      if (page->GetRecordNumber(k) == dropped) last = k;
    }
    Delete(*page, last);
    model.erase(std::find_if(model.begin(), model.end(), [&](auto& e) { return e.second == dropped; }));
    ASSERT_FALSE(page->PageDataOverflowed());
    ASSERT_EQ(page->NumberOfKeys(), static_cast<std::int32_t>(model.size()));
    // The second page is filled purely from the stored bytes, so comparing both pages with the
    // model tells a mistake in memory growth from one in packing or unpacking.
    auto reread = NewPage(keys, kLeafPage);
    Bytes stored = Stored(*page);
    reread->Read(stored.data());
    for (std::int32_t k = 1; k <= page->NumberOfKeys(); ++k) {
      const auto& [key, number] = model[static_cast<std::size_t>(k - 1)];
      ASSERT_EQ(Hex(page->GetKey(k), key.size()), Hex(key.data(), key.size())) << k;
      ASSERT_EQ(Hex(reread->GetKey(k), key.size()), Hex(key.data(), key.size())) << k;
      EXPECT_EQ(page->GetRecordNumber(k), number);
      EXPECT_EQ(reread->GetRecordNumber(k), number);
    }
  }
}

TEST_F(IndexPage, HeaderSettersDirtyThePageOnlyOnChange) {
  auto page = NewPage({4, true, icNone, false}, kLeafPage);
  // Making the page has already gone through setters, so the flag is cleared first. Setting the
  // values the page already has must then leave it clear.
  page->SetIsDirty(false);
  page->SetPageType(kLeafPage);
  page->SetLeftNumber(0);
  page->SetRightNumber(0);
  page->SetNumberOfKeys(0);
  EXPECT_FALSE(page->IsDirty());
  page->SetRightNumber(9);
  EXPECT_TRUE(page->IsDirty());
  page->SetIsDirty(false);
  page->SetNumberOfKeys(2);
  EXPECT_TRUE(page->IsDirty());
  // Size follows the key count directly: 2 entries of 14 bytes, although no key was inserted.
  EXPECT_EQ(page->Size(), 28);
}

// On a leaf each entry counts as one key and a set count is ignored. On a branch the counts are
// stored per entry, unless the index keeps no key statistics, in which case they read as 0 and
// setting them does not dirty the page.
TEST_F(IndexPage, LowerKeyCountsOfLeavesAndBranches) {
  auto leaf = NewPage({4, true, icNone, false}, kRootLeafPage);
  for (const char* key : {"AAAA", "BBBB", "CCCC"}) InsertSorted(*leaf, Bytes(key, key + 4), 1);
  leaf->SetLowerKeyCount(2, 50);
  for (std::int32_t i = 1; i <= 3; ++i) EXPECT_EQ(leaf->GetLowerKeyCount(i), 1);
  EXPECT_EQ(leaf->TotalLowerKeyCount(), 3);
  // Sums the entries before the given one, so position 3 on the leaf gives 1 + 1 = 2.
  EXPECT_EQ(leaf->GetPageKeyCount(3), 2);

  auto branch = NewPage({4, true, icNone, false}, kRootPage);
  EXPECT_EQ(branch->GetLowerKeyCount(1), 0);  // no keys
  for (const char* key : {"AAAA", "BBBB", "CCCC"}) InsertSorted(*branch, Bytes(key, key + 4), 7);
  branch->SetLowerKeyCount(1, 10);
  branch->SetLowerKeyCount(2, 20);
  branch->SetLowerKeyCount(3, 30);
  branch->IncLowerKeyCount(2);
  branch->DecLowerKeyCount(3);
  EXPECT_EQ(branch->GetLowerKeyCount(2), 21);
  EXPECT_EQ(branch->TotalLowerKeyCount(), 10 + 21 + 29);
  EXPECT_EQ(branch->GetPageKeyCount(1), 0);
  // The counts before entry 3 are 10 and the incremented 21, hence 31; entry 3 itself, now 29, is
  // left out.
  EXPECT_EQ(branch->GetPageKeyCount(3), 31);

  auto noStats = NewPage({4, true, icNone, true}, kBranchPage);
  InsertSorted(*noStats, Bytes(4, 'A'), 7);
  noStats->SetIsDirty(false);
  noStats->SetLowerKeyCount(1, 10);
  noStats->IncLowerKeyCount(1);
  EXPECT_EQ(noStats->GetLowerKeyCount(1), 0);
  EXPECT_FALSE(noStats->IsDirty());
}

TEST_F(IndexPage, MaximumKeysAndOverflow) {
  // 4096-byte pages: 4083 bytes of keys.
  EXPECT_EQ(NewPage({20, true, icNone, false}, kBranchPage)->MaximumKeys(), 145);
  // With statistics a stored branch entry takes 20 + 4 + 4 = 28 bytes, and 4083 / 28 gives 145.
  // Without the count it takes 24, and 4083 / 24 gives 170.
  EXPECT_EQ(NewPage({20, true, icNone, true}, kBranchPage)->MaximumKeys(), 170);
  // A leaf stores no lower count, so it also uses 24 bytes. The maximum ignores compression, which
  // is why the compressed leaf further down may hold more keys than its plain maximum.
  EXPECT_EQ(NewPage({20, true, icFull, false}, kLeafPage)->MaximumKeys(), 170);

  SetPageSize(512);  // 499 bytes: 20 entries of 24 bytes
  auto plain = NewPage({20, true, icNone, false}, kLeafPage);
  for (std::uint32_t i = 0; i < 20; ++i) {
    Bytes key(20, 'K');
    key[19] = static_cast<std::uint8_t>(i);
    InsertSorted(*plain, key, 1);
  }
  EXPECT_FALSE(plain->PageDataOverflowed());
  // The 21st entry needs 21 * 24 = 504 bytes, more than 499. The page accepts it in memory and
  // only reports the overflow; it is writing the page that raises the error.
  InsertSorted(*plain, Bytes(20, 'Z'), 1);
  EXPECT_TRUE(plain->PageDataOverflowed());
  EXPECT_EQ(CodeOf([&] { Stored(*plain); }), VORTAQ_INDEXCORRUPT);

  // A compressed leaf overflows by its packed size, whatever its count.
  auto packed = NewPage({20, true, icFull, false}, kLeafPage);
  std::int32_t i = 0;
  while (!packed->PageDataOverflowed()) {
    Bytes key(20, 0);
    // High byte first, so the keys arrive in ascending order and the newest is always the last
    // entry. Removing that last entry below therefore undoes exactly the step that overflowed.
    key[0] = static_cast<std::uint8_t>(i / 256);
    key[1] = static_cast<std::uint8_t>(i % 256);
    InsertSorted(*packed, key, ++i);
  }
  EXPECT_GT(packed->NumberOfKeys(), 21);
  EXPECT_GT(packed->CompressedSize(), 499);
  EXPECT_EQ(CodeOf([&] { Stored(*packed); }), VORTAQ_INDEXCORRUPT);
  std::int32_t last = packed->NumberOfKeys();
  Delete(*packed, last);
  EXPECT_FALSE(packed->PageDataOverflowed());
  EXPECT_EQ(CodeOf([&] { Stored(*packed); }), 0);
}

// Random inserts and deletes on every kind of compressed leaf: after each
// change the incrementally kept counts and CompressedSize equal those
// computed afresh from the keys, and CompressedSize is the packed size.
TEST_F(IndexPage, CountsAreKeptIncrementally) {
  std::mt19937 rng(21);
  for (std::uint8_t compression : {icDuplicateByte, icTrailingByte, icFull}) {
    for (bool unique : {true, false}) {
      // The largest size is longer than a one-byte count can express, so it also covers keys whose
      // shared or trailing run could exceed that range.
      for (std::uint16_t keySize : {5, 9, 40, 300}) {
        SCOPED_TRACE(std::to_string(compression) + (unique ? " unique " : " non-unique ") +
                     std::to_string(keySize));
        const TPageKeys keys{keySize, unique, compression, false};
        auto page = NewPage(keys, kLeafPage);
        std::uint32_t id = 0;
        for (int step = 0; step < 300; ++step) {
          if (page->NumberOfKeys() > 0 && rng() % 3 == 0) {
            Delete(*page, 1 + static_cast<std::int32_t>(rng() % page->NumberOfKeys()));
          } else {
            ++id;
            InsertSorted(*page, RandomKey(rng, keys, id), static_cast<std::int32_t>(id));
          }
          std::int64_t sum = 0;
          for (std::int32_t e = 1; e <= page->NumberOfKeys(); ++e) {
            const std::uint8_t* key = page->GetKey(e);
            const bool usesL = compression != icTrailingByte;
            // The first entry has no predecessor and so no shared leading bytes. Trailing-byte
            // compression alone does not use L, duplicate-byte compression alone does not use T,
            // and full compression uses both.
            const std::uint8_t l =
                usesL && e > 1 ? LeadingCount(keys, key, page->GetKey(e - 1)) : 0;
            const std::uint8_t t = compression != icDuplicateByte ? TrailingCount(keys, key, l) : 0;
            // Both counts are kept in the entry itself, in its last two bytes, so for a 5-byte key
            // they sit at offsets 13 and 14.
            ASSERT_EQ(key[keySize + 8], l) << "entry " << e;
            ASSERT_EQ(key[keySize + 9], t) << "entry " << e;
            sum += PackedEntrySize(keys, kLeafPage, l, t);
          }
          // The kept size stops at 65535 rather than wrapping, so a page far past its limit cannot
          // appear to fit.
          ASSERT_EQ(page->CompressedSize(), std::min<std::int64_t>(sum, 0xFFFF));
          // An overflowed page cannot be packed into 4083 bytes, so it gives up its last entry and
          // skips the packing check for this step.
          if (page->PageDataOverflowed()) {
            Delete(*page, page->NumberOfKeys());
            continue;
          }
          Bytes area(4083);
          ASSERT_EQ(PackPageKeys(keys, kLeafPage, page->NumberOfKeys(), page->Buffer(), area.data(),
                                 4083),
                    page->CompressedSize());
        }
        const std::int32_t kept = page->CompressedSize();
        page->CalculateCompressedSize();
        EXPECT_EQ(page->CompressedSize(), kept);
      }
    }
  }
}

// Only compressed leaves keep a packed size. Branches stay uncompressed even when the index asks
// for full compression, and recalculating must not change that.
TEST_F(IndexPage, CompressedSizeIsZeroOffCompressedLeaves) {
  for (std::uint8_t type : {kRootPage, kBranchPage}) {
    auto page = NewPage({8, true, icFull, false}, type);
    InsertSorted(*page, Bytes(8, 'A'), 2);
    InsertSorted(*page, Bytes(8, 'B'), 3);
    EXPECT_EQ(page->CompressedSize(), 0);
    page->CalculateCompressedSize();
    EXPECT_EQ(page->CompressedSize(), 0);
  }
  auto plain = NewPage({8, true, icNone, false}, kLeafPage);
  InsertSorted(*plain, Bytes(8, 'A'), 2);
  EXPECT_EQ(plain->CompressedSize(), 0);
}

TEST_F(IndexPage, EmptyAndDataPagesRoundTrip) {
  auto empty = NewPage({8, true, icFull, false}, kRootLeafPage);
  empty->SetLeftNumber(4);
  empty->SetRightNumber(5);
  Bytes stored = Stored(*empty);
  // The 13-byte header starts with the page type, then the key count in two bytes and the left and
  // right page numbers in four bytes each, low byte first.
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 13),
            (Bytes{3, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(
      std::all_of(stored.begin() + 13, stored.end(), [](std::uint8_t b) { return b == 0; }));
  // Made with another type and marked dirty on purpose, so the checks show that Read takes the
  // type from the stored bytes and clears the flag.
  auto back = NewPage({8, true, icFull, false}, kLeafPage);
  back->SetIsDirty(true);
  back->Read(stored.data());
  EXPECT_EQ(back->PageType(), kRootLeafPage);
  EXPECT_EQ(back->NumberOfKeys(), 0);
  EXPECT_EQ(back->Size(), 0);
  EXPECT_EQ(back->RightNumber(), 5);
  EXPECT_FALSE(back->IsDirty());

  // A data page carries BufferSize raw bytes, whatever NumberOfKeys says.
  auto data = NewPage({68, false, icFull, true}, kDataPage);
  data->AllocateBuffer();
  ASSERT_EQ(data->Size(), 4083);
  // Because 7 is odd, the pattern runs through all 256 byte values before it repeats, so shifted
  // or missing bytes would be noticed.
  for (std::int32_t i = 0; i < 4083; ++i) data->Buffer()[i] = static_cast<std::uint8_t>(i * 7);
  data->SetRightNumber(12);
  stored = Stored(*data);
  auto again = NewPage({68, false, icFull, true}, kLeafPage);
  again->Read(stored.data());
  EXPECT_EQ(again->PageType(), kDataPage);
  EXPECT_EQ(again->NumberOfKeys(), 0);
  ASSERT_EQ(again->Size(), 4083);
  EXPECT_TRUE(std::equal(again->Buffer(), again->Buffer() + 4083, data->Buffer()));
  EXPECT_EQ(again->RightNumber(), 12);
}

// Damaged pages raise 8965 and leave the page empty; nothing is read or
// allocated beyond what the page can hold.
TEST_F(IndexPage, DamagedPagesRaiseIndexCorrupt) {
  const TPageKeys keys{8, true, icDuplicateByte, false};
  auto page = NewPage(keys, kLeafPage);
  InsertSorted(*page, Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, 1);
  InsertSorted(*page, Bytes{'A', 'B', 'C', 'D', 'X', 'Y', 'Z', 'W'}, 2);
  const Bytes good = Stored(*page);
  // The first entry shares nothing and takes 1 + 8 + 4 = 13 bytes after the 13-byte header, so the
  // second begins at offset 26. It shares ABCD with the first, hence 4.
  ASSERT_EQ(good[13 + 13], 4);  // L of the second entry

  struct Case {
    const char* what;
    std::uint8_t at, value;
  } cases[] = {
      {"L of KeySize + 1", 13 + 13, 9},
      // 816 entries of at least 5 bytes would fit the 4083 bytes; the
      // zeros after the second entry read as whole 13-byte entries, which
      // run past the page.
      {"entries running past the page", 1, 0x30},
      {"NumberOfKeys beyond any page", 1, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = good;
    damaged[c.at] = c.value;
    // The key count spans two bytes, low byte first: 30 03 reads as 0x0330 = 816, and FF FF as
    // 65535.
    if (c.at == 1) damaged[2] = c.value == 0xFF ? 0xFF : 0x03;
    auto target = NewPage(keys, kLeafPage);
    EXPECT_EQ(CodeOf([&] { target->Read(damaged.data()); }), VORTAQ_INDEXCORRUPT);
    EXPECT_EQ(target->NumberOfKeys(), 0);
    EXPECT_EQ(target->Size(), 0);
  }

  // A page size that cannot hold the header.
  SetPageSize(8);
  EXPECT_EQ(CodeOf([&] { page->Read(Bytes(8).data()); }), VORTAQ_INDEXCORRUPT);
}

// A page a miss reuses is not zeroed before the read that fills it: what
// its last block left behind (more entries, a data page's bytes, a damaged
// read) must not show through. Each stored page read into a used page
// after InitializeForRead reads as into a new one.
TEST_F(IndexPage, AReusedPageReadsAsANewOne) {
  std::mt19937 rng(5);
  const TPageKeys kinds[] = {{5, true, icNone, false},
                             {12, false, icFull, false},
                             {9, true, icDuplicateByte, true}};
  for (const TPageKeys& keys : kinds) {
    SCOPED_TRACE(keys.KeySize);
    // A full page, a page of three keys and an empty one, leaves and
    // branches.
    std::vector<Bytes> stored;
    // Six images come from here and a data page makes the seventh, so each of the three key
    // layouts tries 7 * 7 = 49 pairs of old and new content.
    for (const std::uint8_t type : {kLeafPage, kBranchPage}) {
      for (const int count : {400, 3, 0}) {
        auto page = NewPage(keys, type);
        for (int i = 0; i < count && !page->PageDataOverflowed(); ++i) {
          const std::int32_t at =
              InsertSorted(*page, RandomKey(rng, keys, static_cast<std::uint32_t>(i + 1)), i + 7);
          if (type == kBranchPage) page->SetLowerKeyCount(at, i + 1);
        }
        // Write refuses an overflowed page, so the one entry too many is removed before the image
        // is taken.
        if (page->PageDataOverflowed()) {
          std::int32_t last = page->NumberOfKeys();
          Delete(*page, last);
        }
        stored.push_back(Stored(*page));
      }
    }
    auto data = NewPage(keys, kDataPage);
    data->AllocateBuffer();
    // Setting the lowest bit keeps each byte non-zero, so leftovers of this page cannot pass for
    // cleared memory.
    for (std::int32_t i = 0; i < data->Size(); ++i) data->Buffer()[i] = static_cast<std::uint8_t>(i | 1);
    stored.push_back(Stored(*data));

    auto reused = NewPage(keys, kLeafPage);
    for (const Bytes& before : stored) {
      for (const Bytes& image : stored) {
        Bytes copy = before;
        reused->Read(copy.data());
        reused->SetNumber(3);
        // Has to come between the two reads: it resets size, key count and dirty flag while the
        // old bytes may still lie in the buffer.
        reused->InitializeForRead(1);
        EXPECT_FALSE(reused->IsDirty());
        EXPECT_EQ(reused->Size(), 0);
        EXPECT_EQ(reused->NumberOfKeys(), 0);
        copy = image;
        reused->Read(copy.data());
        auto fresh = NewPage(keys, kLeafPage);
        copy = image;
        fresh->Read(copy.data());
        ASSERT_EQ(reused->Size(), fresh->Size());
        EXPECT_TRUE(reused->IsEqualTo(*fresh));
        EXPECT_EQ(reused->NumberOfKeys(), fresh->NumberOfKeys());
        // Writing the page back must give the very same image, which also catches stale bytes that
        // ended up in the stored form.
        EXPECT_EQ(Stored(*reused), image);
      }
      // A damaged page read into it leaves it empty, as in a new one.
      Bytes copy = before;
      reused->Read(copy.data());
      reused->InitializeForRead(1);
      Bytes damaged = stored.front();
      damaged[1] = 0xFF;
      damaged[2] = 0xFF;
      EXPECT_EQ(CodeOf([&] { reused->Read(damaged.data()); }), VORTAQ_INDEXCORRUPT);
      EXPECT_EQ(reused->Size(), 0);
      EXPECT_EQ(reused->NumberOfKeys(), 0);
    }
  }
}

TEST_F(IndexPage, EncryptedPagesAreEncipheredAsOneRun) {
  table_.SetPassword("segredo");
  SetPageSize(1024, true);
  const TPageKeys keys{12, false, icFull, false};
  auto page = NewPage(keys, kLeafPage);
  std::mt19937 rng(5);
  for (std::uint32_t id = 1; id <= 40; ++id)
    InsertSorted(*page, RandomKey(rng, keys, id), 100 + id);
  const Bytes stored = Stored(*page);
  // One run of the full 1024 bytes means that the header is enciphered together with the entries.
  EXPECT_EQ(table_.encipheredRuns, std::vector<std::int32_t>{1024});

  // The same page is written again with encryption off. That gives the plain form to compare with,
  // and shows that enciphering did not alter the page in memory.
  SetPageSize(1024, false);
  const Bytes plain = Stored(*page);
  EXPECT_NE(stored, plain);
  Bytes deciphered = stored;
  table_.Decrypt(deciphered.data(), 1024);
  EXPECT_EQ(deciphered, plain);

  SetPageSize(1024, true);
  Bytes input = stored;
  auto back = NewPage(keys, kLeafPage);
  back->Read(input.data());
  ASSERT_EQ(back->NumberOfKeys(), 40);
  EXPECT_TRUE(std::equal(back->Buffer(), back->Buffer() + back->Size(), page->Buffer()));
  EXPECT_EQ(back->CompressedSize(), page->CompressedSize());
}

TEST_F(IndexPage, CopyTakesHeaderKeysAndEntries) {
  auto page = NewPage({6, false, icTrailingByte, true}, kLeafPage);
  InsertSorted(*page, Bytes{'A', 0, 0x80, 0, 0, 1}, 1);
  InsertSorted(*page, Bytes{'B', 0, 0x80, 0, 0, 2}, 2);
  page->SetNumber(17);
  // Every key parameter and the page type differ from the source, so a value that Copy failed to
  // take over would show.
  auto copy = NewPage({30, true, icNone, false}, kBranchPage);
  copy->Copy(*page);
  EXPECT_EQ(copy->Number(), 17);
  EXPECT_TRUE(copy->IsDirty());
  EXPECT_EQ(copy->KeySize(), 6);
  EXPECT_EQ(copy->KeyCompressionType(), icTrailingByte);
  EXPECT_EQ(copy->PageType(), kLeafPage);
  EXPECT_EQ(copy->NumberOfKeys(), 2);
  EXPECT_EQ(copy->CompressedSize(), page->CompressedSize());
  EXPECT_EQ(Stored(*copy), Stored(*page));
}

// The reference packer and unpacker of index pages in the test data,
// written from the page layout alone, checks pages made here, and pages
// it made are read and written back here, byte for byte.
TEST_F(IndexPage, ReferencePackerAgreesBothWays) {
  // The reference script needs an interpreter; without one the test is skipped rather than failed.
  if (std::system("python3 -c pass > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string script = "python3 " + testing::DataPath("index_page_reference.py");

  // Pages built here by random inserts and deletes.
  std::mt19937 rng(2026);
  std::ostringstream cases;
  for (int round = 0; round < 300; ++round) {
    const std::int32_t pageSize = round % 3 == 0 ? 512 : 4096;
    SetPageSize(pageSize);
    const bool unique = rng() % 2 == 0;
    const std::uint16_t sizes[] = {4, 5, 8, 20, 64, 260};
    std::uint16_t keySize = sizes[rng() % 6];
    // Only a unique key may be shorter than the four bytes of a record ID, so the size 3 is tried
    // for unique keys alone.
    if (unique && keySize == 4) keySize = 3;
    const TPageKeys keys{keySize, unique, static_cast<std::uint8_t>(rng() % 4), rng() % 4 == 0};
    const std::uint8_t type = static_cast<std::uint8_t>(rng() % 4);
    auto page = NewPage(keys, type);
    page->SetLeftNumber(static_cast<std::int32_t>(rng() % 100000));
    page->SetRightNumber(static_cast<std::int32_t>(rng() % 100000));
    const std::int32_t wanted = static_cast<std::int32_t>(rng() % 400);
    std::uint32_t id = 0;
    for (std::int32_t i = 0; i < wanted; ++i) {
      if (page->NumberOfKeys() > 0 && rng() % 4 == 0) {
        Delete(*page, 1 + static_cast<std::int32_t>(rng() % page->NumberOfKeys()));
        continue;
      }
      // Shifting a 32-bit random value right by one keeps it within the positive range of a signed
      // record number.
      const std::int32_t at =
          InsertSorted(*page, RandomKey(rng, keys, ++id), static_cast<std::int32_t>(rng() >> 1));
      page->SetLowerKeyCount(at, static_cast<std::int32_t>(rng() % 5000));
      // Takes back the key just inserted, at the place InsertSorted returned, so the page fits
      // again and can be stored.
      if (page->PageDataOverflowed()) {
        Delete(*page, at);
        break;
      }
    }
    const Bytes stored = Stored(*page);
    // One line per page: the key parameters, the page size, the entries as held in memory and the
    // stored bytes. The script can thus check the packing against the unpacked entries.
    cases << keys.KeySize << ' ' << keys.KeyUnique << ' ' << int{keys.KeyCompressionType} << ' '
          << keys.NoKeyStatistics << ' ' << pageSize << ' '
          << Hex(page->Buffer(), static_cast<std::size_t>(page->Size())) << ' '
          << Hex(stored.data(), stored.size()) << '\n';
  }
  {
    // The inner block closes the stream, and so flushes the file, before the script opens it.
    std::ofstream out(folder.System("made_here.txt"));
    out << cases.str();
  }
  EXPECT_EQ(std::system((script + " check " + folder.System("made_here.txt") + " > " +
                         folder.System("report"))
                            .c_str()),
            0)
      << testing::ReadSystemFile(folder.System("report"));
  // The count in the report must match the 300 rounds, so a script that read only part of the file
  // would not pass.
  EXPECT_EQ(testing::ReadSystemFile(folder.System("report")), "ok 300\n");

  // Pages made by the reference.
  ASSERT_EQ(std::system((script + " generate 7 300 > " + folder.System("made_there.txt")).c_str()),
            0);
  std::ifstream in(folder.System("made_there.txt"));
  std::string line;
  int pages = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int keySize = 0, unique = 0, compression = 0, noStats = 0, pageSize = 0;
    std::string entries, image;
    fields >> keySize >> unique >> compression >> noStats >> pageSize >> entries >> image;
    SCOPED_TRACE("page " + std::to_string(pages + 1));
    SetPageSize(pageSize);
    const TPageKeys keys{static_cast<std::uint16_t>(keySize), unique == 1,
                         static_cast<std::uint8_t>(compression), noStats == 1};
    auto page = NewPage(keys, kLeafPage);
    Bytes stored = testing::FromHex(image);
    const Bytes original = stored;
    page->Read(stored.data());
    // Data pages hold raw bytes rather than entries, so for them only the byte-for-byte write back
    // below is checked.
    if (page->PageType() != kDataPage) {
      const Bytes want = testing::FromHex(entries);
      ASSERT_EQ(Bytes(page->Buffer(), page->Buffer() + page->Size()), want);
    }
    ASSERT_EQ(Stored(*page), original);
    ++pages;
  }
  // Without this check an empty or shortened file would pass, since the loop would simply run
  // fewer times.
  EXPECT_EQ(pages, 300);
}

}  // namespace index_page_test
}  // namespace
}  // namespace vortaq
