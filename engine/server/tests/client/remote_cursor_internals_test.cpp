// A remote cursor's public internals: the members that work on the table's
// own files, pages, caches and bitmaps have no request, and on a remote
// cursor they must refuse with 11308 before touching anything, leaving the
// cursor where it stood and usable.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "library/keys/records_bitmap.h"
#include "library/values/stored_value.h"
#include "support/server_harness.h"

namespace vortaq {
namespace {
namespace remote_cursor_internals_test {

using testing::ServerHarness;

// Calls a table of cursor members one after another on a single remote cursor and checks after
// each call that the refusal left no trace. The rows are closures over shared buffers, and nothing
// in them runs until the loop at the end of the test. That loop expects the cursor on the record
// with code 3 at the start of a row and puts it back there before the next, so the rows can stand
// in any order. The helper here reads a record's code, which is how the checks tell which record
// the cursor is on.
std::int32_t Code(TDataCursor& c, const std::uint8_t* Record) {
  // The value starts one byte past the field's Offset, hence the + 1; field definitions are
  // numbered from 1.
  return static_cast<std::int32_t>(LoadLE32(Record + c.GetFieldDefinition(1)->Offset + 1));
}

// Wrong codes, counts and positions are mostly EXPECTs, so one bad member doesn't hide the next.
// The ASSERTs guard reads that later steps depend on, and a failed one ends the whole test with
// the remaining members untried. In that case the locals are destroyed in reverse order, the
// cursor before the session and the session before the harness.
TEST(RemoteCursorInternals, RefuseWith11308AndLeaveTheCursorUsable) {
  ServerHarness h;
  // Five records with codes 1 to 5, so the third has neighbours on both sides and a slip either
  // way shows up as another code.
  h.MakeFilledTable("Pequena", 5);
  auto session = h.Client();
  TDataDirectory* loja = session->OpenDataDirectory("Loja", "", false, false, true);
  // Held by pointer so that the test can destroy the cursor before it closes the directory the
  // cursor was built on.
  auto cursor = std::make_unique<TDataCursor>(*loja);
  TDataCursor& c = *cursor;
  c.SetTableName("Pequena");
  c.OpenCursor();

  // Both start zeroed. Once the loop runs, record holds the third record, while other is
  // overwritten by the checks after each member and so holds that same record from the second row
  // on.
  std::vector<std::uint8_t> record(c.RecordSize()), other(c.RecordSize());
  std::array<std::uint8_t, kKeyBufferSize> key{}, key2{};
  // Room for two keys, the low and high end of the single range that the
  // ScanSortedRangesIntoBitmap row announces with its count of 1.
  std::vector<std::uint8_t> ranges(2 * kKeyBufferSize);
  TRecordsBitmap bitmap;
  TKeyFields fields{};
  // Field 1 is the code field; the other entries stay 0, and the LocateByFilter row passes a field
  // count of 1 to match.
  fields.Fields[0] = 1;
  // These scalars only fill parameters and the test never checks their values, which is why one
  // row can pass i32 several times.
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  bool flag = false;
  TRecord* slot = nullptr;
  TBlock* block = nullptr;
  // Handed over while still null, so SetKeyBitsUpTo has to refuse before it makes any use of the
  // page.
  TPage* page = nullptr;

  // To cover another member, add a row. The lambdas capture by reference, so whatever they use
  // must be declared above this array and outlive the loop.
  const struct {
    const char* name;
    std::function<void()> call;
  } members[] = {
      // Positioning steps of the local navigation.
      {"MoveBy", [&] { c.MoveBy(1); }},
      {"SetToFirstKey", [&] { c.SetToFirstKey(); }},
      {"SetToLastKey", [&] { c.SetToLastKey(); }},
      {"RepositionByKey", [&] { c.RepositionByKey(); }},
      {"SnapPhysicalPosition", [&] { c.SnapPhysicalPosition(); }},
      {"SetToPhysicalRecordNumber", [&] { c.SetToPhysicalRecordNumber(1); }},
      {"SetToSequenceNumber", [&] { c.SetToSequenceNumber(1); }},
      {"RefreshCurrentRecord", [&] { c.RefreshCurrentRecord(0); }},
      {"SetCurrentRecord", [&] { c.SetCurrentRecord(1); }},
      {"VerifyBookmarkPosition", [&] { c.VerifyBookmarkPosition(key.data(), false, false); }},
      {"VerifyCurrentRecord", [&] { c.VerifyCurrentRecord(0); }},
      {"RepositionCurrentRecord", [&] { c.RepositionCurrentRecord(); }},
      {"RefreshRange", [&] { c.RefreshRange(); }},
      {"RefreshRangeAndFilters", [&] { c.RefreshRangeAndFilters(); }},
      {"RefreshRangeAndFilterUpdate", [&] { c.RefreshRangeAndFilterUpdate(1, record.data(), nullptr); }},
      {"RefreshRangeAndFilterDelete", [&] { c.RefreshRangeAndFilterDelete(1, record.data()); }},
      // No request selects an index that has no name to ask for.
      {"SetIndexPos (physical order)", [&] { c.SetIndexPos(kPhysicalOrderIndexPos); }},
      {"SetIndexPos (full-text index)", [&] { c.SetIndexPos(kTextIndexSlot); }},
      // The B-tree.
      {"GetRootPageNumber", [&] { c.GetRootPageNumber(); }},
      {"SetRootPageNumber", [&] { c.SetRootPageNumber(7); }},
      {"GetNextFreePageNumber", [&] { c.GetNextFreePageNumber(); }},
      {"SetNextFreePageNumber", [&] { c.SetNextFreePageNumber(7); }},
      {"AddKey", [&] { c.AddKey(key.data(), 1); }},
      {"InsertKeyIntoTree", [&] { c.InsertKeyIntoTree(key.data(), 1); }},
      {"AddSortedKeys", [&] { const std::uint8_t* e = key.data(); c.AddSortedKeys({&e, 1}); }},
      {"RemoveKey", [&] { c.RemoveKey(key.data()); }},
      {"ReplaceKey", [&] { c.ReplaceKey(key.data(), key2.data(), 1); }},
      {"DeleteKeyFromTree", [&] { c.DeleteKeyFromTree(key.data()); }},
      {"IsDuplicateKey", [&] { c.IsDuplicateKey(key.data()); }},
      {"KeyExists", [&] { c.KeyExists(key.data()); }},
      {"ExactSearchKey", [&] { c.ExactSearchKey(key.data()); }},
      {"PositionOnKey", [&] { c.PositionOnKey(key.data(), flag); }},
      {"GetCurrentKey", [&] { c.GetCurrentKey(); }},
      {"SearchKey", [&] { c.SearchKey(key.data(), true, false); }},
      {"SetKeyBitsUpTo", [&] { c.SetKeyBitsUpTo(page, bitmap, flag, i32, key.data()); }},
      {"VerifyKey", [&] { c.VerifyKey(key.data(), 1); }},
      {"VerifyIndexPage", [&] { c.VerifyIndexPage(1, nullptr, 0); }},
      {"CountKeysInRange", [&] { c.CountKeysInRange(key.data(), key2.data()); }},
      {"ScanRangeIntoBitmap", [&] { c.ScanRangeIntoBitmap(key.data(), key2.data(), bitmap); }},
      {"ScanSortedRangesIntoBitmap", [&] { c.ScanSortedRangesIntoBitmap(ranges.data(), 1, bitmap); }},
      {"ChangeToIndexForFields", [&] { c.ChangeToIndexForFields(1, false, true); }},
      {"ExactFind", [&] { c.ExactFind(record.data(), other.data()); }},
      {"CompareFind", [&] { c.CompareFind(record.data(), 1); }},
      {"LocateByIndex", [&] { c.LocateByIndex(0, record.data(), other.data(), 0, false, 1); }},
      {"LocateByFilter", [&] { c.LocateByFilter(1, fields, other.data(), 0, false, record.data()); }},
      // Range and filter bitmaps and the filter key list.
      {"BuildRangeBitmap", [&] { c.BuildRangeBitmap(); }},
      {"BuildFilterBitmaps", [&] { c.BuildFilterBitmaps(); }},
      {"CombineFilterBitmaps", [&] { c.CombineFilterBitmaps(); }},
      {"UpdateRecordInFilters", [&] { c.UpdateRecordInFilters(1, record.data()); }},
      {"DeleteRecordInFilters", [&] { c.DeleteRecordInFilters(1); }},
      {"VerifyRecordInFilters", [&] { c.VerifyRecordInFilters(1, record.data()); }},
      {"BuildFilterKeys", [&] { c.BuildFilterKeys(); }},
      {"UpdateFilterKey", [&] { c.UpdateFilterKey(1, record.data(), nullptr); }},
      {"DeleteFilterKey", [&] { c.DeleteFilterKey(record.data()); }},
      {"MoveByFilterKeys", [&] { c.MoveByFilterKeys(1); }},
      {"SetToEndFilterKey", [&] { c.SetToEndFilterKey(true); }},
      {"SearchFilterKeys", [&] { c.SearchFilterKeys(key.data(), true, flag); }},
      {"SetToSequenceNumberFilterKeys", [&] { c.SetToSequenceNumberFilterKeys(1); }},
      {"ScanRecordsIntoBitmap", [&] { c.ScanRecordsIntoBitmap(bitmap, nullptr, nullptr, 0, TExpOperator{}); }},
      {"RemoveDeletedFromBitmap", [&] { c.RemoveDeletedFromBitmap(bitmap); }},
      // Record slots, BLOB blocks and the table's counters.
      {"GetRecord", [&] { c.GetRecord(1, false, false, 0, slot); }},
      {"GetFreeRecord", [&] { c.GetFreeRecord(slot); }},
      {"NextRecordID", [&] { c.NextRecordID(); }},
      {"NextBlobSignature", [&] { c.NextBlobSignature(); }},
      {"IncRecordCount", [&] { c.IncRecordCount(); }},
      {"DecRecordCount", [&] { c.DecRecordCount(); }},
      {"GetBlock", [&] { c.GetBlock(1, 1, block); }},
      {"DeleteAllBlobs", [&] { c.DeleteAllBlobs(record.data()); }},
      {"UpdateBlobSignatures", [&] { c.UpdateBlobSignatures(record.data(), false); }},
      {"WriteBlobBuffers", [&] { c.WriteBlobBuffers(); }},
      {"GetBlobSpaceUsed", [&] { c.GetBlobSpaceUsed(); }},
      {"VerifyBlobChain", [&] { i32 = 1; c.VerifyBlobChain(true, i32, false, 1, 1, 1); }},
      {"BeginDeferredKeys", [&] { c.BeginDeferredKeys(); }},
      // Full-text words.
      {"AddRecordWords", [&] { c.AddRecordWords(record.data()); }},
      {"DeleteRecordWords", [&] { c.DeleteRecordWords(record.data()); }},
      {"UpdateRecordWords", [&] { c.UpdateRecordWords(record.data(), other.data()); }},
      {"IndexRecordWords", [&] { c.IndexRecordWords(record.data()); }},
      {"VerifyRecordWords", [&] { c.VerifyRecordWords(record.data()); }},
      {"AddWords", [&] { c.AddWords(2, "Nome", 1, 1, "palavra"); }},
      {"ReadTextIndexParams", [&] { c.ReadTextIndexParams(); }},
      // Index upkeep, headers, files and change detection.
      {"RebuildPrimaryIndex", [&] { c.RebuildPrimaryIndex(); }},
      {"RebuildMissingIndex", [&] { c.RebuildMissingIndex(); }},
      {"EmptyIndex", [&] { c.EmptyIndex(); }},
      {"GetIndexSpaceStats", [&] { c.GetIndexSpaceStats(0, i32, i64, i32, i64, i32); }},
      {"GetIndexFreeSpaceStats", [&] { c.GetIndexFreeSpaceStats(0, i32, i64, i32, i64); }},
      {"SetIndexDefinition", [&] { c.SetIndexDefinition(1, *c.GetIndexDefinition(0)); }},
      {"UpdateIndexDefinition", [&] { c.UpdateIndexDefinition(0, *c.GetIndexDefinition(0)); }},
      {"UpdateDataHeader", [&] { c.UpdateDataHeader(0, 0, 0, false, "", "", 1024, 512, -1); }},
      {"RepairHeaders", [&] { bool a = false, b = false, d = false; c.RepairHeaders(true, a, b, d); }},
      {"InternalBackupTable", [&] { c.InternalBackupTable(); }},
      {"DataFileSize", [&] { c.DataFileSize(); }},
      {"IndexFileSize", [&] { c.IndexFileSize(); }},
      {"BlobFileSize", [&] { c.BlobFileSize(); }},
      {"SynchLastUpdateStamps", [&] { c.SynchLastUpdateStamps(); }},
      {"DetectChanges", [&] { c.DetectChanges(); }},
  };

  // On the third record.
  c.SetToBegin();
  // Three reads from the start pass codes 1 and 2 and stop on 3.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(c.GetNextRecord(record.data()), 0);
  ASSERT_EQ(Code(c, record.data()), 3);
  // Taken before the first member runs, so a call that did its work would differ from it:
  // IncRecordCount would give 6 against 5.
  const std::int32_t count = c.GetRecordCount();
  for (const auto& m : members) {
    SCOPED_TRACE(m.name);
    // Reset for each row; a code left from the row before would make a member that simply returned
    // look refused.
    std::uint16_t code = 0;
    try {
      // Only engine errors are caught. An exception of another type leaves the loop and fails the
      // test at once.
      m.call();
    } catch (const EVORTAQEngineError& e) {
      code = e.ErrorCode();
      // The message is checked as well as the code: it must mention the database server.
      EXPECT_NE(std::string(e.what()).find("database server"), std::string::npos) << e.what();
    }
    // A 0 here means that the member returned without throwing.
    EXPECT_EQ(code, VORTAQ_REMOTEINVREQUEST);
    // Nothing moved or changed: the same record, the same count, and the
    // next record follows.
    ASSERT_EQ(c.GetCurrentRecord(other.data(), false), 0);
    // A MoveBy(1) that was carried out would give 4 here, and a SetToSequenceNumber(1) would give
    // 1.
    EXPECT_EQ(Code(c, other.data()), 3);
    EXPECT_EQ(c.GetRecordCount(), count);
    // Position 0 is the index the cursor opened on; the SetIndexPos rows would change it if they
    // were obeyed.
    EXPECT_EQ(c.IndexPos(), 0);
    // Reading the current record doesn't prove that stepping still works, so the cursor also goes
    // one forward, to 4.
    ASSERT_EQ(c.GetNextRecord(other.data()), 0);
    EXPECT_EQ(Code(c, other.data()), 4);
    // Steps back to 3 for the next row; without it, that row's first check would find 4 and blame
    // the wrong member.
    ASSERT_EQ(c.GetPriorRecord(other.data()), 0);
  }
  // And a whole walk still reads every record.
  std::vector<std::int32_t> codes;
  c.SetToBegin();
  while (c.GetNextRecord(record.data()) == 0) codes.push_back(Code(c, record.data()));
  // Comparing the codes in order catches a record lost, repeated or out of place, which an
  // unchanged record count would not reveal.
  EXPECT_EQ(codes, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  // The cursor goes first, while its directory is still open.
  cursor.reset();
  session->CloseDataDirectory(loja, false);
}

}  // namespace remote_cursor_internals_test
}  // namespace
}  // namespace vortaq
