// Record blocks on a local cursor: reads from either end and from the
// middle with their results at the ends, bookmarks that are gone, and the
// per-record statuses of refresh, add, update and delete. Linked into the
// record buffers' test program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "library/values/stored_value.h"
#include "support/cursor_fixture.h"
#include "support/record_writes.h"

namespace vortaq::testing {
namespace {

constexpr std::uint16_t kCodigo = 1;  // auto-increment, primary
constexpr std::uint16_t kNome = 2;    // unique "PorNome"
constexpr std::uint16_t kObs = 3;     // memo

class RecordBlocks : public CursorFixture {
 protected:
  void SetUp() override {
    CursorFixture::SetUp();
    TTableDefinition t;
    t.AddField("Codigo", ftInteger, 0, fstAutoInc);
    t.AddField("Nome", ftString, 20).Required = 1;
    t.AddField("Obs", ftBlob, 0, fstMemo);
    t.SetIndex(0, "", {kCodigo}, true);
    t.SetIndex(1, "PorNome", {kNome}, true);
    TCreateTableParams params;
    params.BlobBlockSize = 64;
    TDataCursor& maker = Cursor("Blocos");
    maker.SetExclusive(true);
    maker.CreateTable(params, false, t.FieldCount(), t.FieldList(), 1, t.IndexList(), false);
  }

  TDataCursor& Open(std::int32_t Records) {
    TDataCursor& c = Cursor("Blocos");
    c.OpenCursor();
    for (std::int32_t i = 1; i <= Records; ++i) {
      TRecordBytes record = NewRecord(c);
      PutText(c, record, kNome, Name(i));
      c.AppendRecord(record.data());
    }
    c.SetToBegin();
    return c;
  }

  static std::string Name(std::int32_t i) {
    char text[16];
    std::snprintf(text, sizeof text, "N%03d", i);
    return text;
  }

  // A block of Capacity entries for cursor c.
  struct TBlock {
    TBlock(TDataCursor& c, std::int32_t Capacity)
        : recordSize(c.RecordSize()),
          bookmarkSize(c.GetBookmarkSize()),
          records(static_cast<std::size_t>(Capacity) * recordSize, 0xEE),
          bookmarks(static_cast<std::size_t>(Capacity) * bookmarkSize, 0xEE) {}
    std::uint8_t* Record(std::int32_t i) { return records.data() + static_cast<std::size_t>(i) * recordSize; }
    std::uint8_t* Bookmark(std::int32_t i) { return bookmarks.data() + static_cast<std::size_t>(i) * bookmarkSize; }
    TRecordBytes Copy(std::int32_t i) { return TRecordBytes(Record(i), Record(i) + recordSize); }
    std::size_t recordSize;
    std::size_t bookmarkSize;
    TRecordBytes records;
    TRecordBytes bookmarks;
  };

  // The codes of the first n entries.
  std::vector<std::int32_t> Codes(TDataCursor& c, TBlock& Block, std::int32_t n) {
    std::vector<std::int32_t> codes;
    for (std::int32_t i = 0; i < n; ++i) codes.push_back(GetInteger(c, Block.Copy(i), kCodigo));
    return codes;
  }

  static std::vector<std::int32_t> Range(std::int32_t From, std::int32_t To) {
    std::vector<std::int32_t> values;
    for (std::int32_t i = From; i <= To; ++i) values.push_back(i);
    return values;
  }

  // A field-value block: Codigo (blank when 0: the counter gives it), Nome
  // (or blank), Obs given as BLOB contents 0.
  static TRecordBytes Values(TDataCursor& c, const std::string& Nome, std::size_t ObsSize,
                             std::int32_t Codigo = 0) {
    TRecordBytes block(c.FieldValueBlockSize(), 0);
    std::uint8_t* p = block.data();
    p[0] = Codigo != 0 ? 1 : 0;
    StoreLE32(p + 1, static_cast<std::uint32_t>(Codigo));
    p += c.GetFieldDefinitionByPos(kCodigo)->DataSize + 1;
    p[0] = Nome.empty() ? 0 : 1;
    std::memcpy(p + 1, Nome.c_str(), Nome.size() + 1);
    p += c.GetFieldDefinitionByPos(kNome)->DataSize + 1;
    p[0] = ObsSize > 0 ? 1 : 0;
    StoreLE32(p + 1, static_cast<std::uint32_t>(ObsSize));
    StoreLE32(p + 5, 0);
    return block;
  }
};

// Reads in every direction fill the arrays from the front in ascending
// order, with the result of the end they reached.
TEST_F(RecordBlocks, ReadsFillFromTheFrontInAscendingOrder) {
  TDataCursor& c = Open(30);
  struct TCase {
    const char* what;
    std::function<std::uint16_t(TDataCursor&, std::int32_t&, TBlock&)> read;
    std::int32_t capacity;
    std::uint16_t result;
    std::vector<std::int32_t> codes;
  };
  const std::vector<TCase> cases = {
      {"first 10", [](TDataCursor& k, std::int32_t& n, TBlock& b) { return k.ReadFirstRecordBlock(n, b.records.data(), b.bookmarks.data()); }, 10, 0, Range(1, 10)},
      {"first 50 of 30", [](TDataCursor& k, std::int32_t& n, TBlock& b) { return k.ReadFirstRecordBlock(n, b.records.data(), b.bookmarks.data()); }, 50, VORTAQ_EOF, Range(1, 30)},
      {"last 10", [](TDataCursor& k, std::int32_t& n, TBlock& b) { return k.ReadLastRecordBlock(n, b.records.data(), b.bookmarks.data()); }, 10, 0, Range(21, 30)},
      {"last 50 of 30", [](TDataCursor& k, std::int32_t& n, TBlock& b) { return k.ReadLastRecordBlock(n, b.records.data(), b.bookmarks.data()); }, 50, VORTAQ_BOF, Range(1, 30)},
      {"absolute 7", [](TDataCursor& k, std::int32_t& n, TBlock& b) { return k.ReadAbsoluteRecordBlock(7, n, b.records.data(), b.bookmarks.data()); }, 5, 0, Range(7, 11)},
      {"absolute 1", [](TDataCursor& k, std::int32_t& n, TBlock& b) { return k.ReadAbsoluteRecordBlock(1, n, b.records.data(), b.bookmarks.data()); }, 3, 0, Range(1, 3)},
      {"absolute 28 for 5", [](TDataCursor& k, std::int32_t& n, TBlock& b) { return k.ReadAbsoluteRecordBlock(28, n, b.records.data(), b.bookmarks.data()); }, 5, VORTAQ_EOF, Range(28, 30)},
      {"absolute past the end", [](TDataCursor& k, std::int32_t& n, TBlock& b) { return k.ReadAbsoluteRecordBlock(40, n, b.records.data(), b.bookmarks.data()); }, 5, VORTAQ_EOF, {}},
      {"nothing asked", [](TDataCursor& k, std::int32_t& n, TBlock& b) { return k.ReadFirstRecordBlock(n, b.records.data(), b.bookmarks.data()); }, 0, 0, {}},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.what);
    TBlock block(c, t.capacity);
    std::int32_t n = t.capacity;
    EXPECT_EQ(t.read(c, n, block), t.result);
    ASSERT_EQ(n, static_cast<std::int32_t>(t.codes.size()));
    EXPECT_EQ(Codes(c, block, n), t.codes);
    // Each bookmark leads back to its own record.
    for (std::int32_t i = 0; i < n; ++i) {
      ASSERT_TRUE(c.SetToBookmark(block.Bookmark(i), false));
      EXPECT_EQ(GetInteger(c, TRecordBytes(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize()), kCodigo),
                t.codes[static_cast<std::size_t>(i)]);
    }
  }
}

// 50 asked with 20 left: the 20, 8706, and the cursor after the last
// record, so that the next block is empty at once.
TEST_F(RecordBlocks, NextBlockStopsAfterTheLastRecord) {
  TDataCursor& c = Open(30);
  ASSERT_TRUE(c.SetToRecordNumber(10));
  TBlock block(c, 50);
  std::int32_t n = 50;
  EXPECT_EQ(c.ReadNextRecordBlock(n, block.records.data(), block.bookmarks.data()), VORTAQ_EOF);
  ASSERT_EQ(n, 20);
  EXPECT_EQ(Codes(c, block, n), Range(11, 30));
  EXPECT_TRUE(c.IsEOF());
  // The entry after the last one read is zeroed, the rest untouched.
  EXPECT_EQ(block.Copy(20), TRecordBytes(c.RecordSize(), 0));
  EXPECT_EQ(block.records[21 * block.recordSize], 0xEE);
  n = 50;
  EXPECT_EQ(c.ReadNextRecordBlock(n, block.records.data(), block.bookmarks.data()), VORTAQ_EOF);
  EXPECT_EQ(n, 0);
}

// 50 prior with 20 before the position: the 20 in ascending order at the
// front, 8705, the cursor before the first record.
TEST_F(RecordBlocks, PriorBlockIsShiftedToTheFront) {
  TDataCursor& c = Open(30);
  ASSERT_TRUE(c.SetToRecordNumber(21));
  TBlock block(c, 50);
  std::int32_t n = 50;
  EXPECT_EQ(c.ReadPriorRecordBlock(n, block.records.data(), block.bookmarks.data()), VORTAQ_BOF);
  ASSERT_EQ(n, 20);
  EXPECT_EQ(Codes(c, block, n), Range(1, 20));
  EXPECT_TRUE(c.IsBOF());
  // A block that fits: consecutive prior blocks walk back without gaps.
  c.SetToEnd();
  std::vector<std::int32_t> seen;
  for (int round = 0; round < 4; ++round) {
    n = 8;
    const std::uint16_t result = c.ReadPriorRecordBlock(n, block.records.data(), block.bookmarks.data());
    std::vector<std::int32_t> codes = Codes(c, block, n);
    seen.insert(seen.begin(), codes.begin(), codes.end());
    EXPECT_EQ(result, round < 3 ? 0 : VORTAQ_BOF);
  }
  EXPECT_EQ(seen, Range(1, 30));
}

// A bookmark block: the records after the bookmark's record moved by
// ReadOffset - 1; a bookmark whose record is gone gives none and 8706;
// ResetPosition returns the cursor to the bookmark.
TEST_F(RecordBlocks, BookmarkBlockAndAStaleBookmark) {
  TDataCursor& c = Open(30);
  ASSERT_TRUE(c.SetToRecordNumber(5));
  std::vector<std::uint8_t> mark(c.GetBookmarkSize());
  c.GetBookmark(mark.data());
  TBlock block(c, 4);
  std::int32_t n = 4;
  EXPECT_EQ(c.ReadBookmarkRecordBlock(1, mark.data(), true, n, block.records.data(), block.bookmarks.data()), 0);
  EXPECT_EQ(Codes(c, block, n), Range(6, 9));
  EXPECT_EQ(c.GetRecordNumber(), 5);
  n = 4;
  EXPECT_EQ(c.ReadBookmarkRecordBlock(0, mark.data(), false, n, block.records.data(), block.bookmarks.data()), 0);
  EXPECT_EQ(Codes(c, block, n), Range(5, 8));
  EXPECT_EQ(c.GetRecordNumber(), 8);

  // Record 5 goes (through another cursor): its bookmark is stale.
  TDataCursor& other = Cursor("Blocos");
  other.OpenCursor();
  ASSERT_TRUE(other.SetToBookmark(mark.data(), false));
  TRecordBytes current(c.RecordSize());
  ASSERT_EQ(other.GetCurrentRecord(current.data(), false), 0);
  other.DeleteRecord(current.data());
  n = 4;
  EXPECT_EQ(c.ReadBookmarkRecordBlock(1, mark.data(), true, n, block.records.data(), block.bookmarks.data()),
            VORTAQ_EOF);
  EXPECT_EQ(n, 0);
}

// A refresh re-reads each entry: one changed elsewhere comes back as
// stored now, one deleted comes back zeroed with status 1 and 8708.
TEST_F(RecordBlocks, RefreshGivesEachEntryItsStatus) {
  TDataCursor& c = Open(5);
  TBlock block(c, 3);
  std::int32_t n = 3;
  ASSERT_EQ(c.ReadFirstRecordBlock(n, block.records.data(), block.bookmarks.data()), 0);
  TDataCursor& other = Cursor("Blocos");
  other.OpenCursor();
  TRecordBytes record(c.RecordSize());
  ASSERT_TRUE(other.SetToBookmark(block.Bookmark(0), false));
  ASSERT_EQ(other.GetCurrentRecord(record.data(), false), 0);
  ASSERT_EQ(other.GetCurrentRecord(record.data(), true), 0);
  PutText(other, record, kNome, "MUDOU");
  other.ModifyRecord(record.data());
  ASSERT_TRUE(other.SetToBookmark(block.Bookmark(1), false));
  ASSERT_EQ(other.GetCurrentRecord(record.data(), false), 0);
  other.DeleteRecord(record.data());

  c.RefreshRecordBlock(3, block.records.data(), block.bookmarks.data());
  EXPECT_EQ(block.Record(0)[0], kBlockDone);
  EXPECT_EQ(Text(c, block.Copy(0), kNome), "MUDOU");
  EXPECT_EQ(block.Record(1)[0], kBlockNotFound);
  EXPECT_EQ(LoadLE32(block.Record(1) + 1), VORTAQ_KEYORRECDELETED);
  EXPECT_EQ(GetInteger(c, block.Copy(1), kCodigo), -1);
  EXPECT_EQ(block.Record(2)[0], kBlockDone);
  EXPECT_EQ(GetInteger(c, block.Copy(2), kCodigo), 3);
}

// A delete block with one stale client copy deletes the others and marks
// that one failed with 8708; a bookmark that is gone is status 1 with 8708.
TEST_F(RecordBlocks, DeleteBlockKeepsGoingPastAStaleCopy) {
  TDataCursor& c = Open(6);
  TBlock block(c, 4);
  std::int32_t n = 4;
  ASSERT_EQ(c.ReadFirstRecordBlock(n, block.records.data(), block.bookmarks.data()), 0);
  TDataCursor& other = Cursor("Blocos");
  other.OpenCursor();
  TRecordBytes record(c.RecordSize());
  ASSERT_TRUE(other.SetToBookmark(block.Bookmark(1), false));
  ASSERT_EQ(other.GetCurrentRecord(record.data(), false), 0);
  ASSERT_EQ(other.GetCurrentRecord(record.data(), true), 0);
  PutText(other, record, kNome, "OUTRO");
  other.ModifyRecord(record.data());
  ASSERT_TRUE(other.SetToBookmark(block.Bookmark(3), false));
  ASSERT_EQ(other.GetCurrentRecord(record.data(), false), 0);
  other.DeleteRecord(record.data());

  std::int32_t deleted = -1;
  c.DeleteRecordBlock(4, deleted, block.records.data(), block.bookmarks.data());
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(block.Record(0)[0], kBlockNotFound);
  EXPECT_EQ(block.Record(1)[0], kBlockFailed);
  EXPECT_EQ(LoadLE32(block.Record(1) + 1), VORTAQ_KEYORRECDELETED);
  EXPECT_EQ(block.Record(2)[0], kBlockNotFound);
  EXPECT_EQ(block.Record(3)[0], kBlockNotFound);
  EXPECT_EQ(LoadLE32(block.Record(3) + 1), VORTAQ_KEYORRECDELETED);
  // What is left: record 2 (changed) and 5, 6.
  TBlock rest(c, 10);
  n = 10;
  c.ReadFirstRecordBlock(n, rest.records.data(), rest.bookmarks.data());
  EXPECT_EQ(Codes(c, rest, n), (std::vector<std::int32_t>{2, 5, 6}));
}

// An add writes the values and the BLOB, and returns the record as stored
// with its bookmark; a duplicate key fails with 9729, writes nothing and
// leaves no BLOB open.
TEST_F(RecordBlocks, AddBlockStatusesAndBlobs) {
  TDataCursor& c = Open(2);
  const std::string obs = Pattern(3000);
  const std::vector<std::vector<std::uint8_t>> contents = {std::vector<std::uint8_t>(obs.begin(), obs.end())};
  TRecordBytes values = Values(c, "NOVO", obs.size());
  TRecordBytes record = NewRecord(c);
  std::vector<std::uint8_t> bookmark(c.GetBookmarkSize());
  std::int32_t added = -1;
  c.AddRecordBlock(added, values.data(), contents, record.data(), bookmark.data());
  EXPECT_EQ(added, 1);
  EXPECT_EQ(record[0], kBlockDone);
  EXPECT_EQ(GetInteger(c, record, kCodigo), 3);
  EXPECT_EQ(c.OpenBlobCount(), 0u);
  // The record returned is the one stored, its BLOB's chain included.
  EXPECT_EQ(BlobText(c, record, kObs), obs);
  ASSERT_TRUE(c.SetToBookmark(bookmark.data(), false));
  TRecordBytes stored(c.RecordSize());
  ASSERT_EQ(c.GetCurrentRecord(stored.data(), false), 0);
  EXPECT_EQ(Text(c, stored, kNome), "NOVO");
  EXPECT_EQ(BlobText(c, stored, kObs), obs);

  // The same name again: the unique index refuses it.
  TRecordBytes again = NewRecord(c);
  added = -1;
  c.AddRecordBlock(added, values.data(), contents, again.data(), bookmark.data());
  EXPECT_EQ(added, 0);
  EXPECT_EQ(again[0], kBlockFailed);
  EXPECT_EQ(LoadLE32(again.data() + 1), VORTAQ_KEYVIOL);
  EXPECT_EQ(c.OpenBlobCount(), 0u);
  EXPECT_EQ(c.GetRecordCount(), 3);

  // A BLOB entry that names contents that were not given, or of another
  // size, fails the record instead of reading past them.
  TRecordBytes bad = Values(c, "OUTRO", obs.size() + 1);
  TRecordBytes third = NewRecord(c);
  c.AddRecordBlock(added, bad.data(), contents, third.data(), bookmark.data());
  EXPECT_EQ(third[0], kBlockFailed);
  EXPECT_EQ(LoadLE32(third.data() + 1), VORTAQ_INVALIDBLOBOFFSET);
  StoreLE32(bad.data() + bad.size() - 4, 7);
  c.AddRecordBlock(added, bad.data(), contents, third.data(), bookmark.data());
  EXPECT_EQ(third[0], kBlockFailed);
  EXPECT_EQ(c.OpenBlobCount(), 0u);
  EXPECT_EQ(c.GetRecordCount(), 3);
}

// The first record of an empty table comes back as stored, with a
// bookmark that finds it.
TEST_F(RecordBlocks, AddBlockIntoAnEmptyTable) {
  TDataCursor& c = Open(0);
  const std::string obs = Pattern(700);
  const std::vector<std::vector<std::uint8_t>> contents = {std::vector<std::uint8_t>(obs.begin(), obs.end())};
  TRecordBytes record = NewRecord(c);
  std::vector<std::uint8_t> bookmark(c.GetBookmarkSize());
  std::int32_t added = 0;
  c.AddRecordBlock(added, Values(c, "PRIMEIRO", obs.size()).data(), contents, record.data(), bookmark.data());
  ASSERT_EQ(added, 1);
  EXPECT_EQ(GetInteger(c, record, kCodigo), 1);
  EXPECT_EQ(BlobText(c, record, kObs), obs);
  TRecordBytes again(c.RecordSize());
  ASSERT_TRUE(c.SetToBookmark(bookmark.data(), false));
  ASSERT_EQ(c.GetCurrentRecord(again.data(), false), 0);
  EXPECT_EQ(Text(c, again, kNome), "PRIMEIRO");
}

// An update by bookmark: the client's copy must be current (8708 when
// another session changed it), a bookmark that is gone is status 1.
TEST_F(RecordBlocks, UpdateBlockChecksTheClientsCopy) {
  TDataCursor& c = Open(3);
  TBlock block(c, 3);
  std::int32_t n = 3;
  ASSERT_EQ(c.ReadFirstRecordBlock(n, block.records.data(), block.bookmarks.data()), 0);
  const std::vector<std::vector<std::uint8_t>> contents = {{'x', 'y'}};

  TRecordBytes copy = block.Copy(0);
  std::vector<std::uint8_t> bookmark(block.Bookmark(0), block.Bookmark(0) + block.bookmarkSize);
  std::int32_t updated = -1;
  c.UpdateRecordBlock(updated, Values(c, "TROCADO", 2, 1).data(), contents, copy.data(), bookmark.data());
  EXPECT_EQ(updated, 1);
  EXPECT_EQ(copy[0], kBlockDone);
  EXPECT_EQ(Text(c, copy, kNome), "TROCADO");
  EXPECT_EQ(BlobText(c, copy, kObs), "xy");
  EXPECT_EQ(c.OpenBlobCount(), 0u);

  // The stale copy (as read before the update) is refused.
  TRecordBytes stale = block.Copy(0);
  c.UpdateRecordBlock(updated, Values(c, "DE NOVO", 0, 1).data(), contents, stale.data(), bookmark.data());
  EXPECT_EQ(updated, 0);
  EXPECT_EQ(stale[0], kBlockFailed);
  EXPECT_EQ(LoadLE32(stale.data() + 1), VORTAQ_KEYORRECDELETED);
  // A duplicate name fails and the edit ends: the next update works.
  TRecordBytes second = block.Copy(1);
  std::vector<std::uint8_t> secondMark(block.Bookmark(1), block.Bookmark(1) + block.bookmarkSize);
  c.UpdateRecordBlock(updated, Values(c, "TROCADO", 0, 2).data(), contents, second.data(), secondMark.data());
  EXPECT_EQ(second[0], kBlockFailed);
  EXPECT_EQ(LoadLE32(second.data() + 1), VORTAQ_KEYVIOL);
  second = block.Copy(1);
  c.UpdateRecordBlock(updated, Values(c, "SEGUNDO", 0, 2).data(), contents, second.data(), secondMark.data());
  EXPECT_EQ(second[0], kBlockDone) << LoadLE32(second.data() + 1);
  EXPECT_EQ(c.OpenBlobCount(), 0u);

  // Another session deletes the third record: its update is status 1.
  TDataCursor& other = Cursor("Blocos");
  other.OpenCursor();
  TRecordBytes third = block.Copy(2);
  std::vector<std::uint8_t> thirdMark(block.Bookmark(2), block.Bookmark(2) + block.bookmarkSize);
  ASSERT_TRUE(other.SetToBookmark(thirdMark.data(), false));
  other.DeleteRecord(third.data());
  c.UpdateRecordBlock(updated, Values(c, "TERCEIRO", 0, 3).data(), contents, third.data(), thirdMark.data());
  EXPECT_EQ(updated, 0);
  EXPECT_EQ(third[0], kBlockNotFound);
  EXPECT_EQ(LoadLE32(third.data() + 1), VORTAQ_KEYORRECDELETED);
}

}  // namespace
}  // namespace vortaq::testing
