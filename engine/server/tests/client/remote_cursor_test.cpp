// Cursors of a remote session against the in-process server on loopback:
// the same test bodies run on a local session of the database folder and
// on a remote one, and must see the same records, counts, bookmarks and
// ends. Then what only the remote cursor has: read-ahead served from its
// own copy of a reply (request counts), the handle checks of the server,
// and a connection cut in the middle of a scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/transfer/table_stream.h"
#include "library/values/stored_value.h"
#include "server/client/remote_connection.h"
#include "server/protocol/request_codes.h"
#include "support/error_of.h"
#include "support/fault_proxy.h"
#include "support/server_harness.h"
#include "support/session_kinds.h"
#include "support/table_builders.h"

namespace vortaq {
namespace {
namespace remote_cursor_test {

using testing::ErrorOf;
using testing::FaultProxy;
using testing::KindName;
using testing::RawClient;
using testing::ServerHarness;
using testing::SessionKind;
using testing::SessionKinds;

// A session of the kind asked for on the harness's database "Loja", and
// cursors on its tables: Clientes3 (3 records) and Pedidos (2), and those
// a test adds.
class CursorSessions : public SessionKinds {
 protected:
  CursorSessions() {
    h_.MakeFilledTable("Clientes3", 3);
    h_.MakeFilledTable("Pedidos", 2);
    Connect();
  }

  TDataCursor& Open(const std::string& Table, std::int32_t RecordsToRead = 1) {
    TDataCursor& c = NewCursor(Table);
    c.SetRecordsToRead(RecordsToRead);
    c.OpenCursor();
    return c;
  }

  static std::int32_t Code(TDataCursor& c, const std::uint8_t* Record) {
    return static_cast<std::int32_t>(LoadLE32(Record + c.GetFieldDefinition(1)->Offset + 1));
  }
  static std::string Name(TDataCursor& c, const std::uint8_t* Record) {
    const TFieldDefinition& f = *c.GetFieldDefinition(2);
    const char* text = reinterpret_cast<const char*>(Record + f.Offset + 1);
    return std::string(text, strnlen(text, f.DataSize));
  }
  // The names MakeFilledTable gives Count customers, in name order.
  static std::vector<std::string> SortedNames(int Count) {
    std::vector<std::string> sorted;
    for (int i = 1; i <= Count; ++i) sorted.push_back("Cliente " + std::to_string(i));
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  // Codes read from the start with Next, or from the end with Prior.
  static std::vector<std::int32_t> Walk(TDataCursor& c, bool Forward) {
    std::vector<std::int32_t> codes;
    std::vector<std::uint8_t> r(c.RecordSize());
    if (Forward) {
      c.SetToBegin();
      while (c.GetNextRecord(r.data()) == 0) codes.push_back(Code(c, r.data()));
    } else {
      c.SetToEnd();
      while (c.GetPriorRecord(r.data()) == 0) codes.push_back(Code(c, r.data()));
    }
    return codes;
  }
  static void PutCustomer(TDataCursor& c, std::uint8_t* Record, std::int32_t Code,
                          const std::string& Name) {
    std::memset(Record, 0, c.RecordSize());
    c.PutField(1, Record, &Code);
    c.PutField(2, Record, Name.c_str());
  }
};

INSTANTIATE_TEST_SUITE_P(Both, CursorSessions,
                         ::testing::Values(SessionKind::Local, SessionKind::Remote), KindName);

TEST_P(CursorSessions, OpensWithTheTablesStructureAndWalksBothWays) {
  TDataCursor& c = Open("Clientes3");
  EXPECT_EQ(c.FieldCount(), 2);
  EXPECT_EQ(c.GetFieldDefinition(2)->FieldName.Str(), "Nome");
  EXPECT_EQ(c.Description(), "Clientes da loja");
  EXPECT_EQ(c.GetRecordCount(), 3);
  EXPECT_EQ(c.TotalRecordCount(), 3);
  EXPECT_EQ(Walk(c, true), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_TRUE(c.IsEOF());
  EXPECT_EQ(Walk(c, false), (std::vector<std::int32_t>{3, 2, 1}));
  EXPECT_TRUE(c.IsBOF());
}

TEST_P(CursorSessions, AClosedCursorReadsTheNamedTablesHeader) {
  cursors_.push_back(std::make_unique<TDataCursor>(*directory_));
  TDataCursor& c = *cursors_.back();
  c.SetTableName("Pedidos");
  EXPECT_EQ(c.Description(), "Clientes da loja");
  EXPECT_EQ(c.UserMajorVersion(), 1);
  EXPECT_EQ(c.UserMinorVersion(), 2);
  EXPECT_EQ(c.IndexPageSize(), 1024);
  c.SetTableName("Nenhuma");
  EXPECT_NE(ErrorOf([&] { c.Description(); }), 0);
}

TEST_P(CursorSessions, EndsGiveTheirResultsWithTheBufferZeroed) {
  TDataCursor& c = Open("Pedidos");
  std::vector<std::uint8_t> r(c.RecordSize(), 0xEE);
  c.SetToEnd();
  EXPECT_EQ(c.GetNextRecord(r.data()), VORTAQ_EOF);
  EXPECT_EQ(r, std::vector<std::uint8_t>(c.RecordSize(), 0));
  EXPECT_EQ(c.GetPriorRecord(r.data()), 0);
  EXPECT_EQ(Code(c, r.data()), 2);
  EXPECT_EQ(c.GetCurrentRecord(r.data(), false), 0);
  EXPECT_EQ(Code(c, r.data()), 2);
  EXPECT_EQ(c.GetRecordNumber(), 2);
  EXPECT_EQ(c.GetPriorRecord(r.data()), 0);
  EXPECT_EQ(c.GetPriorRecord(r.data()), VORTAQ_BOF);
  EXPECT_TRUE(c.IsBOF());
}

TEST_P(CursorSessions, ASecondCursorOfTheTableSharesItsStructure) {
  TDataCursor& a = Open("Clientes3");
  TDataCursor& b = Open("Clientes3");
  EXPECT_EQ(b.RecordSize(), a.RecordSize());
  EXPECT_EQ(Walk(b, true), (std::vector<std::int32_t>{1, 2, 3}));
  // Put on the other's record.
  std::vector<std::uint8_t> r(a.RecordSize());
  a.SetToBegin();
  a.GetNextRecord(r.data());
  a.GetNextRecord(r.data());
  b.SetToDataCursor(a);
  EXPECT_EQ(b.GetCurrentRecord(r.data(), false), 0);
  EXPECT_EQ(Code(b, r.data()), 2);
}

TEST_P(CursorSessions, RecordNumbersAndBookmarksFindTheirRecords) {
  h_.MakeFilledTable("Muitos", 40);
  TDataCursor& c = Open("Muitos", 10);
  std::vector<std::uint8_t> r(c.RecordSize());
  ASSERT_TRUE(c.SetToRecordNumber(17));
  ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
  EXPECT_EQ(Code(c, r.data()), 17);
  std::array<std::uint8_t, 64> mark{};
  c.GetBookmark(mark.data());
  c.SetToBegin();
  EXPECT_TRUE(c.SetToBookmark(mark.data(), false, false));
  ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
  EXPECT_EQ(Code(c, r.data()), 17);
  EXPECT_EQ(c.GetRecordNumber(), 17);
  EXPECT_FALSE(c.SetToRecordNumber(41));
  EXPECT_EQ(Walk(c, true), Range(1, 40));
  EXPECT_EQ(Walk(c, false).size(), 40u);
}

TEST_P(CursorSessions, WritesAreSeenByAnotherCursor) {
  h_.MakeFilledTable("Novos", 2);
  TDataCursor& c = Open("Novos");
  TDataCursor& other = Open("Novos");
  std::vector<std::uint8_t> r(c.RecordSize());
  PutCustomer(c, r.data(), 50, "Ana");
  c.AppendRecord(r.data());
  EXPECT_EQ(c.GetRecordCount(), 3);
  other.Refresh();
  EXPECT_EQ(Walk(other, true), (std::vector<std::int32_t>{1, 2, 50}));

  // Change the first record, then delete the second.
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
  std::int32_t code = 10;
  c.PutField(1, r.data(), &code);
  c.ModifyRecord(r.data());
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(Code(c, r.data()), 2);
  c.DeleteRecord(r.data());
  EXPECT_EQ(c.GetRecordCount(), 2);
  EXPECT_EQ(Walk(other, true), (std::vector<std::int32_t>{10, 50}));
  EXPECT_EQ(Walk(c, false), (std::vector<std::int32_t>{50, 10}));
}

TEST_P(CursorSessions, AStaleEditIsRefused) {
  h_.MakeFilledTable("Disputa", 1);
  TDataCursor& a = Open("Disputa");
  TDataCursor& b = Open("Disputa");
  std::vector<std::uint8_t> ra(a.RecordSize()), rb(b.RecordSize());
  a.SetToBegin();
  ASSERT_EQ(a.GetNextRecord(ra.data()), 0);
  b.SetToBegin();
  ASSERT_EQ(b.GetNextRecord(rb.data()), 0);
  ASSERT_EQ(b.GetCurrentRecord(rb.data(), true), 0);
  std::int32_t code = 9;
  b.PutField(1, rb.data(), &code);
  b.ModifyRecord(rb.data());
  // A's copy is from before B's change.
  EXPECT_EQ(ErrorOf([&] { a.GetCurrentRecord(ra.data(), true); }), VORTAQ_KEYORRECDELETED);
}

TEST_P(CursorSessions, LocksSemaphoresSizeAndFlushes) {
  TDataCursor& c = Open("Clientes3");
  TDataCursor& other = Open("Clientes3");
  EXPECT_TRUE(c.LockSemaphore(5));
  EXPECT_TRUE(c.UnlockSemaphore(5));
  c.LockTable();
  EXPECT_TRUE(c.TableIsLocked());
  c.UnlockTable();
  EXPECT_FALSE(c.TableIsLocked());
  other.LockTable();
  other.UnlockTable();
  c.FlushBuffers(true, false, true, false, false);
  c.FlushOSBuffers();
  EXPECT_GT(c.TableSize(), 0);
}

TEST_P(CursorSessions, FindLocateRangesAndAnotherIndex) {
  h_.MakeFilledTable("Nomes", 25, true);
  TDataCursor& c = Open("Nomes", 5);
  std::vector<std::uint8_t> r(c.RecordSize());
  const std::vector<std::string> sorted = SortedNames(25);

  c.SetIndexName("PorNome");
  EXPECT_EQ(c.IndexPos(), 1);
  std::vector<std::string> names;
  c.SetToBegin();
  while (c.GetNextRecord(r.data()) == 0) names.push_back(Name(c, r.data()));
  EXPECT_EQ(names, sorted);

  // Find by a record's key, and a soft seek that lands on the next name.
  PutCustomer(c, r.data(), 0, "Cliente 7");
  std::vector<std::uint8_t> found(c.RecordSize());
  EXPECT_TRUE(c.Find(false, r.data(), 1, false, 0, found.data()));
  EXPECT_EQ(Code(c, found.data()), 7);
  PutCustomer(c, r.data(), 0, "Cliente 75");
  EXPECT_FALSE(c.Find(false, r.data(), 1, false, 0, found.data()));
  c.Find(false, r.data(), 1, true, 0, found.data());  // nearest: on the next name
  EXPECT_EQ(Name(c, found.data()), "Cliente 8");

  // Locate by the code, which no index leads with.
  TKeyFields fields{};
  fields.Fields[0] = 1;
  PutCustomer(c, r.data(), 12, "");
  EXPECT_TRUE(c.Locate(1, fields, r.data(), false, 0, found.data()));
  EXPECT_EQ(Name(c, found.data()), "Cliente 12");
  PutCustomer(c, r.data(), 99, "");
  EXPECT_FALSE(c.Locate(1, fields, r.data(), false, 0, found.data()));

  // A range over the names from "Cliente 2" to "Cliente 3".
  std::vector<std::uint8_t> low(c.RecordSize()), high(c.RecordSize());
  PutCustomer(c, low.data(), 0, "Cliente 2");
  PutCustomer(c, high.data(), 0, "Cliente 3");
  c.SetRange(false, low.data(), 0, high.data(), 0);
  std::vector<std::string> inRange;
  for (const std::string& n : sorted) {
    if (n >= "Cliente 2" && n <= "Cliente 3") inRange.push_back(n);
  }
  names.clear();
  c.SetToBegin();
  while (c.GetNextRecord(r.data()) == 0) names.push_back(Name(c, r.data()));
  EXPECT_EQ(names, inRange);
  EXPECT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(inRange.size()));
  c.ResetRange();
  EXPECT_EQ(c.GetRecordCount(), 25);
}

// Selecting by position: the index's name and position are the cursor's
// after it, the range goes, the current record stays and the walk follows
// the new order, on either session. A position beyond the table's indexes
// is refused with 10022, the cursor where it stood.
TEST_P(CursorSessions, AnIndexIsSelectedByPositionKeepingTheRecord) {
  h_.MakeFilledTable("Nomes", 25, true);
  TDataCursor& c = Open("Nomes", 5);
  std::vector<std::uint8_t> r(c.RecordSize());
  const std::vector<std::string> sorted = SortedNames(25);
  const std::string primaryName = c.DataTable()->GetIndexDefinition(0)->IndexName.Str();

  c.SetIndexPos(1);
  EXPECT_EQ(c.IndexPos(), 1);
  EXPECT_EQ(c.IndexName(), "PorNome");
  std::vector<std::string> names;
  c.SetToBegin();
  while (c.GetNextRecord(r.data()) == 0) names.push_back(Name(c, r.data()));
  EXPECT_EQ(names, sorted);

  // Names from "Cliente 2" to "Cliente 3" (2, 20 .. 25, 3), standing on 21.
  std::vector<std::uint8_t> low(c.RecordSize()), high(c.RecordSize());
  PutCustomer(c, low.data(), 0, "Cliente 2");
  PutCustomer(c, high.data(), 0, "Cliente 3");
  c.SetRange(false, low.data(), 1, high.data(), 1);
  ASSERT_EQ(c.GetRecordCount(), 8);
  c.SetToBegin();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  ASSERT_EQ(Code(c, r.data()), 21);
  // Selecting the current position again changes nothing: the range stays.
  c.SetIndexPos(1);
  EXPECT_EQ(c.GetRecordCount(), 8);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(Code(c, r.data()), 22);
  ASSERT_EQ(c.GetPriorRecord(r.data()), 0);
  ASSERT_EQ(Code(c, r.data()), 21);

  c.SetIndexPos(0);
  EXPECT_EQ(c.IndexPos(), 0);
  EXPECT_EQ(c.IndexName(), primaryName);
  EXPECT_EQ(c.GetRecordCount(), 25);
  ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
  EXPECT_EQ(Code(c, r.data()), 21);
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(Code(c, r.data()), 22);
  ASSERT_EQ(c.GetPriorRecord(r.data()), 0);
  ASSERT_EQ(c.GetPriorRecord(r.data()), 0);
  EXPECT_EQ(Code(c, r.data()), 20);
  EXPECT_EQ(Walk(c, true), Range(1, 25));
  std::vector<std::int32_t> backwards = Range(1, 25);
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(Walk(c, false), backwards);

  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  for (const std::uint8_t bad : {std::uint8_t{2}, std::uint8_t{30}}) {
    SCOPED_TRACE(static_cast<int>(bad));
    EXPECT_EQ(ErrorOf([&] { c.SetIndexPos(bad); }), VORTAQ_INVALIDINDEXNAME);
    EXPECT_EQ(c.IndexPos(), 0);
    EXPECT_EQ(c.IndexName(), primaryName);
    ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
    EXPECT_EQ(Code(c, r.data()), 1);
    ASSERT_EQ(c.GetNextRecord(r.data()), 0);
    EXPECT_EQ(Code(c, r.data()), 2);
    ASSERT_EQ(c.GetPriorRecord(r.data()), 0);
  }
}

// A unique index over two equal names: refused with a key violation by a
// cursor with no data-lost handler, every record kept; with violations
// suppressed, built without the second of them.
TEST_P(CursorSessions, AUniqueIndexOverDuplicatesFailsUnlessViolationsAreSuppressed) {
  struct Case {
    const char* name;
    bool suppress;
    std::uint16_t error;
    std::int32_t records;
  };
  for (const Case& k : {Case{"refused", false, 9729, 4}, Case{"suppressed", true, 0, 3}}) {
    SCOPED_TRACE(k.name);
    const std::string table = std::string("Dup") + k.name;
    h_.MakeFilledTable(table, 3);
    TDataCursor& c = NewCursor(table);
    c.SetExclusive(true);
    c.OpenCursor();
    std::vector<std::uint8_t> r(c.RecordSize());
    PutCustomer(c, r.data(), 4, "Cliente 2");
    c.AppendRecord(r.data());
    TIndexDefinition unique = testing::CustomerIndexes()[1];
    unique.IndexName.Assign("NomeUnico");
    unique.KeyUnique = 1;
    EXPECT_EQ(ErrorOf([&] { c.AddSecondaryIndex(unique, k.suppress, false, true); }), k.error);
    EXPECT_EQ(c.GetIndexCount(), k.error == 0 ? 1 : 0);
    EXPECT_EQ(c.GetRecordCount(), k.records);
    EXPECT_EQ(Walk(c, true), k.error == 0 ? Range(1, 3) : Range(1, 4));
  }
}

// A forced refresh keeps the cursor on its record; a remote cursor's is
// done by its server.
TEST_P(CursorSessions, AForcedRefreshKeepsTheCurrentRecord) {
  TDataCursor& c = Open("Clientes3");
  ASSERT_TRUE(c.SetToRecordNumber(2));
  c.ForceRefresh();
  std::vector<std::uint8_t> r(c.RecordSize());
  ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
  EXPECT_EQ(Code(c, r.data()), 2);
  EXPECT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(Code(c, r.data()), 3);
}

// Records loaded from a copy stream are read at once by the remote cursor
// that loaded them, with the numbers the stream kept.
TEST_P(CursorSessions, ACopyStreamLoadIsReadBackAtOnce) {
  // A local copy load leaves the refresh to its caller (the cached-updates
  // fill refreshes only once the copy is marked).
  if (GetParam() == SessionKind::Local) GTEST_SKIP() << "a local copy load does not refresh";
  TDataCursor& c = NewCursor("Clientes3");
  c.SetExclusive(true);
  c.OpenCursor();
  std::vector<std::uint8_t> stream;
  c.SaveToStream(stream, kStreamCopy, false);
  c.EmptyTable();
  ASSERT_TRUE(Walk(c, true).empty());
  c.LoadFromStream(stream.data(), static_cast<std::int32_t>(stream.size()), kStreamCopy, false,
                   false);
  EXPECT_EQ(Walk(c, true), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(Walk(c, false), (std::vector<std::int32_t>{3, 2, 1}));
}

// Import and export give the number of records they read or wrote on
// either session. A failed import keeps the lines before the failure,
// and the cursor that ran it sees them at once.
TEST_P(CursorSessions, ImportAndExportCountTheirRecordsAndAFailedImportShowsWhatItAdded) {
  h_.MakeFilledTable("Vazia", 0);
  // A remote user names files inside the database's folder.
  const std::string folder = Remote() ? "" : h_.DatabaseFolder();
  TDataCursor& source = Open("Clientes3");
  const auto fields = [](TDataCursor& c) {
    return std::vector<TFieldDefinition*>{c.GetFieldDefinition(1), c.GetFieldDefinition(2)};
  };
  EXPECT_EQ(source.ExportTable(folder + "tres.txt", ';', 2, fields(source), "", "", ',', true, false), 3);
  TDataCursor& target = Open("Vazia");
  EXPECT_EQ(target.ExportTable(folder + "nada.txt", ';', 2, fields(target), "", "", ',', false, false), 0);
  EXPECT_EQ(target.ImportTable(folder + "tres.txt", ';', 0, {}, "", "", ',', true, false), 3);
  EXPECT_EQ(Walk(target, true), Range(1, 3));

  testing::WriteSystemFile(h_.folder.System("loja/falha.txt"), "7;SETE\r\n8;OITO\r\nx;ERRO\r\n9;NOVE\r\n");
  EXPECT_EQ(ErrorOf([&] {
              target.ImportTable(folder + "falha.txt", ';', 2, fields(target), "", "", ',', false, false);
            }),
            VORTAQ_IMPORTERROR);
  EXPECT_EQ(target.GetRecordCount(), 5);
  EXPECT_EQ(Walk(target, true), (std::vector<std::int32_t>{1, 2, 3, 7, 8}));
  EXPECT_EQ(Walk(Open("Vazia"), false), (std::vector<std::int32_t>{8, 7, 3, 2, 1}));
}

// Repair and upgrade refuse a shared or read-only cursor before anything
// else, whichever the session.
TEST_P(CursorSessions, RepairAndUpgradeCheckTheCursorFirst) {
  struct Case {
    const char* name;
    bool exclusive;
    bool readOnly;
    bool upgrade;
    std::uint16_t error;
  };
  for (const Case& k : {Case{"shared repair", false, false, false, 10253},
                        Case{"read-only repair", true, true, false, 11013},
                        Case{"shared upgrade", false, false, true, 10253},
                        Case{"read-only upgrade", true, true, true, 11013}}) {
    SCOPED_TRACE(k.name);
    TDataCursor& c = NewCursor("Clientes3");
    c.SetExclusive(k.exclusive);
    c.SetReadOnly(k.readOnly);
    EXPECT_EQ(ErrorOf([&] {
                if (k.upgrade) {
                  c.UpgradeTable(false, false);
                } else {
                  c.RepairTable(false, false, false, false, false, false);
                }
              }),
              k.error);
  }
  EXPECT_EQ(Walk(Open("Clientes3"), true), Range(1, 3));
}

// A browse of a table (a remote one reads ahead in growing blocks) leaves
// its records free for another session to delete or edit; only a lock the
// browsing session asked for, an edit under way or a table lock, keeps the
// other out, and only until it lets go. A delete of a record its own
// cursor holds for an edit is refused whether anybody browsed or not: that
// lock is the deleting cursor's, which cancels the edit first.
TEST_P(CursorSessions, AScanLeavesItsRecordsToAnotherSessionsDeleteAndEdit) {
  enum Hold { kNothing, kRecordEdit, kTableLock };
  enum Write { kDelete, kEdit, kDeleteWhileEditing };
  struct Case {
    const char* name;
    bool scan;
    Hold hold;
    Write write;
    std::uint16_t error;  // of the first try; the second runs through
  };
  constexpr std::int32_t kRecords = 500;
  constexpr std::int32_t kTarget = 350;
  // The scanner's next read looks at the file for the other's write.
  session_->SetStrictChangeDetection(true);
  int tableNumber = 0;
  for (const Case& k :
       {Case{"delete after a scan", true, kNothing, kDelete, 0},
        Case{"edit after a scan", true, kNothing, kEdit, 0},
        Case{"delete while the scanner edits", true, kRecordEdit, kDelete, VORTAQ_RECLOCKFAILED},
        Case{"edit while the scanner edits", true, kRecordEdit, kEdit, VORTAQ_RECLOCKFAILED},
        Case{"delete under the scanner's table lock", true, kTableLock, kDelete,
             VORTAQ_RECLOCKFAILED},
        Case{"edit under the scanner's table lock", true, kTableLock, kEdit, VORTAQ_RECLOCKFAILED},
        Case{"own edit lock, after a scan", true, kNothing, kDeleteWhileEditing,
             VORTAQ_RECLOCKFAILED},
        Case{"own edit lock, no scan", false, kNothing, kDeleteWhileEditing,
             VORTAQ_RECLOCKFAILED}}) {
    for (const SessionKind writer : {SessionKind::Remote, SessionKind::Local}) {
      SCOPED_TRACE(std::string(k.name) + ", writer " +
                   (writer == SessionKind::Local ? "local" : "remote"));
      const std::string table = "Varrida" + std::to_string(tableNumber++);
      h_.MakeFilledTable(table, kRecords);
      TDataCursor& c = Open(table, 3);
      std::vector<std::uint8_t> r(c.RecordSize());
      if (k.scan) {
        ASSERT_EQ(Walk(c, true), Range(1, kRecords));
        ASSERT_EQ(Walk(c, false).size(), static_cast<std::size_t>(kRecords));
        // Left in the middle of a forward scan, as a browse on screen is.
        c.SetToBegin();
        for (int i = 0; i < 200; ++i) ASSERT_EQ(c.GetNextRecord(r.data()), 0);
      }
      if (k.hold == kRecordEdit) {
        ASSERT_TRUE(c.SetToRecordNumber(kTarget));
        ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
        ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
      } else if (k.hold == kTableLock) {
        c.LockTable();
      }

      std::unique_ptr<TDataSession> remoteWriter;
      TDataSession* other = nullptr;
      TDataDirectory* loja = nullptr;
      if (writer == SessionKind::Remote) {
        remoteWriter = h_.Client();
        other = remoteWriter.get();
      } else {
        other = h_.engine.StartDataSession();
        other->SetInsideEngine(true);
      }
      other->SetLockRetries(1);
      other->SetLockWait(1);
      if (writer == SessionKind::Remote) {
        loja = other->OpenDataDirectory("Loja", "", false, false, true);
      } else {
        loja = other->OpenDataDirectory("Loja", h_.DatabaseFolder(), false, true, false);
      }
      {
        TDataCursor w(*loja);
        w.SetTableName(table);
        w.OpenCursor();
        std::vector<std::uint8_t> wr(w.RecordSize());
        ASSERT_TRUE(w.SetToRecordNumber(kTarget));
        ASSERT_EQ(w.GetCurrentRecord(wr.data(), false), 0);
        ASSERT_EQ(Code(w, wr.data()), kTarget);
        const auto write = [&] {
          if (k.write == kEdit) {
            ASSERT_EQ(w.GetCurrentRecord(wr.data(), true), 0);
            w.PutField(2, wr.data(), "Editado");
            w.ModifyRecord(wr.data(), true);
            return;
          }
          if (k.write == kDeleteWhileEditing) {
            ASSERT_EQ(w.GetCurrentRecord(wr.data(), true), 0);
          }
          w.DeleteRecord(wr.data());
        };
        EXPECT_EQ(ErrorOf(write), k.error);
        if (k.error != 0) {
          // Let go of the lock that refused the write: the scanner's, or the
          // writer's own edit.
          if (k.hold == kRecordEdit) c.CancelRecord();
          if (k.hold == kTableLock) c.UnlockTable();
          if (k.write == kDeleteWhileEditing) w.CancelRecord();
          ASSERT_TRUE(w.SetToRecordNumber(kTarget));
          ASSERT_EQ(w.GetCurrentRecord(wr.data(), false), 0);
          const Write again = k.write == kDeleteWhileEditing ? kDelete : k.write;
          EXPECT_EQ(ErrorOf([&] {
                      if (again == kEdit) {
                        ASSERT_EQ(w.GetCurrentRecord(wr.data(), true), 0);
                        w.PutField(2, wr.data(), "Editado");
                        w.ModifyRecord(wr.data(), true);
                      } else {
                        w.DeleteRecord(wr.data());
                      }
                    }),
                    0);
        }
      }
      other->CloseDataDirectory(loja, false);
      if (writer == SessionKind::Local) h_.engine.CloseDataSession(other);
      remoteWriter.reset();

      // The scanner sees the write at its next scan.
      std::vector<std::int32_t> codes = Walk(c, true);
      if (k.write == kEdit) {
        ASSERT_EQ(codes, Range(1, kRecords));
        ASSERT_TRUE(c.SetToRecordNumber(kTarget));
        ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
        EXPECT_EQ(Name(c, r.data()), "Editado");
      } else {
        std::vector<std::int32_t> left = Range(1, kRecords);
        left.erase(left.begin() + (kTarget - 1));
        EXPECT_EQ(codes, left);
        EXPECT_EQ(c.GetRecordCount(), kRecords - 1);
      }
    }
  }
}

// --- Remote only ------------------------------------------------------------------------

class RemoteCursor : public ::testing::Test {
 protected:
  RemoteCursor() {
    h_.MakeFilledTable("Grande", 25);
    session_ = h_.Client();
    directory_ = session_->OpenDataDirectory("Loja", "", false, false, true);
  }
  ~RemoteCursor() override {
    cursors_.clear();
    session_.reset();
  }
  TDataCursor& Open(const std::string& Table, std::int32_t RecordsToRead) {
    cursors_.push_back(std::make_unique<TDataCursor>(*directory_));
    TDataCursor& c = *cursors_.back();
    c.SetTableName(Table);
    c.SetRecordsToRead(RecordsToRead);
    c.OpenCursor();
    return c;
  }
  static std::int32_t Code(TDataCursor& c, const std::uint8_t* Record) {
    return static_cast<std::int32_t>(LoadLE32(Record + c.GetFieldDefinition(1)->Offset + 1));
  }
  static std::string Name(TDataCursor& c, const std::uint8_t* Record) {
    const TFieldDefinition& f = *c.GetFieldDefinition(2);
    const char* text = reinterpret_cast<const char*>(Record + f.Offset + 1);
    return std::string(text, strnlen(text, f.DataSize));
  }

  ServerHarness h_;
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* directory_ = nullptr;
  std::vector<std::unique_ptr<TDataCursor>> cursors_;
};

TEST_F(RemoteCursor, TenNextCallsAreOneRequest) {
  TDataCursor& c = Open("Grande", 10);
  std::vector<std::uint8_t> r(c.RecordSize());
  c.SetToBegin();
  const std::int64_t before = c.RemoteRequestCount();
  for (int i = 1; i <= 10; ++i) {
    ASSERT_EQ(c.GetNextRecord(r.data()), 0);
    EXPECT_EQ(Code(c, r.data()), i);
    EXPECT_EQ(c.GetRecordNumber(), i);
  }
  EXPECT_EQ(c.RemoteRequestCount() - before, 1);
  // The eleventh needs the next reply.
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(Code(c, r.data()), 11);
  EXPECT_EQ(c.RemoteRequestCount() - before, 2);
}

TEST_F(RemoteCursor, AScanOfTwentyFiveRecordsTakesTwoRequestsAndEndsOnce) {
  TDataCursor& c = Open("Grande", 10);
  std::vector<std::uint8_t> r(c.RecordSize());
  c.SetToBegin();
  const std::int64_t before = c.RemoteRequestCount();
  std::vector<std::int32_t> codes;
  while (c.GetNextRecord(r.data()) == 0) codes.push_back(Code(c, r.data()));
  EXPECT_EQ(codes.size(), 25u);
  EXPECT_EQ(codes.back(), 25);
  // 10 records, then a block twice as large: 15 records and the end.
  EXPECT_EQ(c.RemoteRequestCount() - before, 2);
  EXPECT_TRUE(c.IsEOF());
  // At the end a further Next asks again and still finds the end.
  EXPECT_EQ(c.GetNextRecord(r.data()), VORTAQ_EOF);
}

// Each block a scan uses up whole makes the next one twice as large; one
// record a request stays that.
TEST_F(RemoteCursor, AScanAsksForLargerBlocksAsItUsesThemUp) {
  struct Case {
    std::int32_t recordsToRead;
    bool forward;
    std::int64_t requests;
  };
  for (const Case& k : {Case{1, true, 26}, Case{4, true, 3}, Case{10, true, 2}, Case{30, true, 1},
                        Case{4, false, 3}, Case{10, false, 2}}) {
    SCOPED_TRACE(std::to_string(k.recordsToRead) + (k.forward ? " forward" : " backward"));
    TDataCursor& c = Open("Grande", k.recordsToRead);
    std::vector<std::uint8_t> r(c.RecordSize());
    if (k.forward) {
      c.SetToBegin();
    } else {
      c.SetToEnd();
    }
    const std::int64_t before = c.RemoteRequestCount();
    std::vector<std::int32_t> codes;
    while ((k.forward ? c.GetNextRecord(r.data()) : c.GetPriorRecord(r.data())) == 0) {
      codes.push_back(Code(c, r.data()));
      EXPECT_EQ(c.GetRecordNumber(), codes.back());
    }
    std::vector<std::int32_t> expected;
    for (std::int32_t i = 1; i <= 25; ++i) expected.push_back(k.forward ? i : 26 - i);
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(c.RemoteRequestCount() - before, k.requests);
  }
}

// A block longer than the server reads under one hold of the table's read
// lock comes whole and in order, and leaves the table free for a writer.
TEST_F(RemoteCursor, ABlockOfManyRecordsComesInOneReplyAndLeavesNoLockBehind) {
  h_.MakeFilledTable("Muitos", 1100);
  TDataCursor& c = Open("Muitos", 1100);
  std::vector<std::uint8_t> r(c.RecordSize());
  c.SetToBegin();
  const std::int64_t before = c.RemoteRequestCount();
  std::int32_t expected = 0;
  while (c.GetNextRecord(r.data()) == 0) ASSERT_EQ(Code(c, r.data()), ++expected);
  EXPECT_EQ(expected, 1100);
  // 1100 records, then the end in a block of its own.
  EXPECT_EQ(c.RemoteRequestCount() - before, 2);
  auto other = h_.Client();
  TDataDirectory* loja = other->OpenDataDirectory("Loja", "", false, false, true);
  {
    TDataCursor writer(*loja);
    writer.SetTableName("Muitos");
    writer.OpenCursor();
    std::vector<std::uint8_t> w(writer.RecordSize());
    ASSERT_TRUE(writer.SetToRecordNumber(300));
    ASSERT_EQ(writer.GetCurrentRecord(w.data(), false), 0);
    ASSERT_EQ(writer.GetCurrentRecord(w.data(), true), 0);
    writer.PutField(2, w.data(), "Mudado");
    writer.ModifyRecord(w.data());
  }
  other->CloseDataDirectory(loja, false);
  ASSERT_TRUE(c.SetToRecordNumber(300));
  ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
  EXPECT_EQ(Name(c, r.data()), "Mudado");
}

// Replies kept by the connection and handed to the cursor's copy read the
// same records as replies copied: forward and backward, in blocks that grow
// past what a connection keeps, with an error reply between the scans.
TEST_F(RemoteCursor, KeptAndCopiedRepliesReadTheSame) {
  h_.MakeFilledTable("Milhares", 4000);
  struct Restore {
    bool kept = TRemoteConnection::KeptReplies();
    ~Restore() { TRemoteConnection::SetKeptReplies(kept); }
  } restore;
  std::vector<std::int32_t> forward;
  std::vector<std::int32_t> backward;
  for (std::int32_t i = 1; i <= 4000; ++i) {
    forward.push_back(i);
    backward.push_back(4001 - i);
  }
  std::uint16_t missingTable = 0;
  for (const bool kept : {true, false}) {
    TRemoteConnection::SetKeptReplies(kept);
    // 4000 records a block is a reply of more than 512 KiB.
    for (const std::int32_t recordsToRead : {100, 4000}) {
      SCOPED_TRACE(std::string(kept ? "kept " : "copied ") + std::to_string(recordsToRead));
      TDataCursor& c = Open("Milhares", recordsToRead);
      std::vector<std::uint8_t> r(c.RecordSize());
      for (const bool ahead : {true, false}) {
        std::vector<std::int32_t> codes;
        if (ahead) {
          c.SetToBegin();
          while (c.GetNextRecord(r.data()) == 0) codes.push_back(Code(c, r.data()));
        } else {
          c.SetToEnd();
          while (c.GetPriorRecord(r.data()) == 0) codes.push_back(Code(c, r.data()));
        }
        EXPECT_EQ(codes, ahead ? forward : backward);
        EXPECT_EQ(Name(c, r.data()), "");
        cursors_.push_back(std::make_unique<TDataCursor>(*directory_));
        TDataCursor& missing = *cursors_.back();
        missing.SetTableName("NaoExiste");
        const std::uint16_t code = ErrorOf([&] { missing.OpenCursor(); });
        EXPECT_NE(code, 0);
        if (missingTable == 0) missingTable = code;
        EXPECT_EQ(code, missingTable);
      }
      ASSERT_TRUE(c.SetToRecordNumber(1234));
      ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
      EXPECT_EQ(Code(c, r.data()), 1234);
      EXPECT_EQ(c.GetRecordCount(), 4000);
    }
  }
}

// A read-ahead group read in one pass leaves what reading its items one by
// one leaves after every read, and so does a group whose cursor state the
// server took and packed in one pass: the result, the record, the numbers,
// the bookmark (a record number, and a key of an index), the table's
// counts and the ends, forward and backward, in blocks that grow past a
// few hundred records, with a record deleted and others added by another
// session between two walks, and over a range and a filter.
TEST_F(RemoteCursor, GroupsReadInOnePassLeaveWhatItemByItemLeaves) {
  struct Restore {
    bool onePass = RemoteGroupsInOnePass();
    bool state = CursorStateInOnePass();
    ~Restore() {
      SetRemoteGroupsInOnePass(onePass);
      SetCursorStateInOnePass(state);
    }
  } restore;
  const auto hex = [](const std::vector<std::uint8_t>& Bytes) {
    std::string text;
    char two[3];
    for (const std::uint8_t b : Bytes) {
      std::snprintf(two, sizeof two, "%02x", b);
      text += two;
    }
    return text;
  };
  // Another session deletes record 350, or adds a record of code Code.
  const auto change = [&](const std::string& Table, bool Add, std::int32_t Code) {
    auto other = h_.Client();
    TDataDirectory* loja = other->OpenDataDirectory("Loja", "", false, false, true);
    {
      TDataCursor writer(*loja);
      writer.SetTableName(Table);
      writer.OpenCursor();
      std::vector<std::uint8_t> w(writer.RecordSize());
      if (Add) {
        writer.InitRecord(w.data());
        writer.PutField(1, w.data(), &Code);
        writer.PutField(2, w.data(), ("Cliente novo " + std::to_string(Code)).c_str());
        writer.AppendRecord(w.data());
      } else {
        ASSERT_TRUE(writer.SetToRecordNumber(350));
        // Read without the edit lock: the delete takes its own.
        ASSERT_EQ(writer.GetCurrentRecord(w.data(), false), 0);
        writer.DeleteRecord(w.data());
      }
    }
    other->CloseDataDirectory(loja, false);
  };
  // Item by item; groups read in one pass; and the state in one pass too.
  std::vector<std::string> seen[3];
  for (int way = 0; way < 3; ++way) {
    const std::string table = "Nomes" + std::to_string(way);
    h_.MakeFilledTable(table, 700, true);
    SetRemoteGroupsInOnePass(way > 0);
    SetCursorStateInOnePass(way > 1);
    std::vector<std::string>& log = seen[way];
    for (const std::string index : {"", "PorNome", "range", "filter"}) {
      TDataCursor& c = Open(table, 3);
      if (index != "") c.SetIndexName("PorNome");
      std::vector<std::uint8_t> r(c.RecordSize());
      if (index == "range") {
        std::vector<std::uint8_t> low(c.RecordSize()), high(c.RecordSize());
        c.PutField(2, low.data(), "Cliente 2");
        c.PutField(2, high.data(), "Cliente 3");
        c.SetRange(false, low.data(), 1, high.data(), 1);
      } else if (index == "filter") {
        TFilter* filter = nullptr;
        c.AddFilter(0, "Codigo > 600 or Codigo < 40", nullptr, nullptr, {}, filter);
        c.ActivateFilter(filter);
      }
      std::vector<std::uint8_t> bookmark(c.GetBookmarkSize());
      for (const bool forward : {true, false, true}) {
        if (forward) {
          c.SetToBegin();
        } else {
          c.SetToEnd();
        }
        std::uint16_t result = 0;
        do {
          result = forward ? c.GetNextRecord(r.data()) : c.GetPriorRecord(r.data());
          c.GetBookmark(bookmark.data());
          log.push_back(std::to_string(result) + " " + std::to_string(c.GetRecordNumber()) + " " +
                        std::to_string(c.GetPhysicalRecordNumber()) + " " +
                        std::to_string(c.GetRecordCount()) + " " +
                        std::to_string(c.PhysicalRecordsUsed()) + " " +
                        std::to_string(c.TotalRecordCount()) + " " + std::to_string(c.IsBOF()) +
                        std::to_string(c.IsEOF()) + " " + hex(bookmark) + " " + hex(r));
        } while (result == 0);
        if (!forward) {
          change(table, !index.empty(), 5000 + static_cast<std::int32_t>(log.size() % 1000));
        }
      }
    }
  }
  EXPECT_GT(seen[0].size(), 4000u);
  for (int way = 1; way < 3; ++way) {
    SCOPED_TRACE(way);
    ASSERT_EQ(seen[0].size(), seen[way].size());
    for (std::size_t i = 0; i < seen[0].size(); ++i) ASSERT_EQ(seen[0][i], seen[way][i]) << "read " << i;
  }
}

// A scan begun again, or turned round, starts from RecordsToRead.
TEST_F(RemoteCursor, ABlockSizeGrownByAScanIsNotKeptByTheNext) {
  TDataCursor& c = Open("Grande", 4);
  std::vector<std::uint8_t> r(c.RecordSize());
  c.SetToBegin();
  for (int i = 0; i < 12; ++i) ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  // Blocks of 4 and 8 used up; from the start again, 4 records a block.
  c.SetToBegin();
  std::int64_t before = c.RemoteRequestCount();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(Code(c, r.data()), 5);
  EXPECT_EQ(c.RemoteRequestCount() - before, 2);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  // Backward from record 8: 4 records, then another request.
  before = c.RemoteRequestCount();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(c.GetPriorRecord(r.data()), 0);
  EXPECT_EQ(Code(c, r.data()), 3);
  EXPECT_EQ(c.RemoteRequestCount() - before, 2);
}

// Another session's committed change shows in the next block fetched, however
// large the blocks have grown.
TEST_F(RemoteCursor, AChangeCommittedElsewhereShowsInTheNextBlock) {
  auto other = h_.Client();
  TDataDirectory* loja = other->OpenDataDirectory("Loja", "", false, false, true);
  {
    TDataCursor writer(*loja);
    writer.SetTableName("Grande");
    writer.OpenCursor();
    std::vector<std::uint8_t> w(writer.RecordSize());
    const auto rename = [&](std::int32_t Number, const std::string& Name) {
      ASSERT_TRUE(writer.SetToRecordNumber(Number));
      ASSERT_EQ(writer.GetCurrentRecord(w.data(), false), 0);
      ASSERT_EQ(writer.GetCurrentRecord(w.data(), true), 0);
      writer.PutField(2, w.data(), Name.c_str());
      writer.ModifyRecord(w.data());
    };
    TDataCursor& c = Open("Grande", 4);
    std::vector<std::uint8_t> r(c.RecordSize());
    c.SetToBegin();
    // Blocks of 4 and 8: records 1 to 12.
    for (int i = 1; i <= 12; ++i) {
      ASSERT_EQ(c.GetNextRecord(r.data()), 0);
      if (i == 4) rename(5, "Mudado 5");
      if (i == 12) rename(13, "Mudado 13");
      if (i == 5) {
        EXPECT_EQ(Name(c, r.data()), "Mudado 5");
      }
    }
    ASSERT_EQ(c.GetNextRecord(r.data()), 0);
    EXPECT_EQ(Code(c, r.data()), 13);
    EXPECT_EQ(Name(c, r.data()), "Mudado 13");
  }
  other->CloseDataDirectory(loja, false);
}

TEST_F(RemoteCursor, RequestsThatLeaveThePositionKeepTheReadAhead) {
  TDataCursor& c = Open("Grande", 10);
  std::vector<std::uint8_t> r(c.RecordSize());
  c.SetToBegin();
  const std::int64_t before = c.RemoteRequestCount();
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  c.FlushBuffers(false, false, false, false, false);
  EXPECT_TRUE(c.LockSemaphore(3));
  EXPECT_TRUE(c.UnlockSemaphore(3));
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(Code(c, r.data()), 2);
  // One read, the flush and two semaphores.
  EXPECT_EQ(c.RemoteRequestCount() - before, 4);
}

TEST_F(RemoteCursor, APriorOrASetToBeginInBetweenAsksAgain) {
  TDataCursor& c = Open("Grande", 10);
  std::vector<std::uint8_t> r(c.RecordSize());
  c.SetToBegin();
  for (int i = 0; i < 4; ++i) ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  const std::int64_t before = c.RemoteRequestCount();
  ASSERT_EQ(c.GetPriorRecord(r.data()), 0);
  EXPECT_EQ(Code(c, r.data()), 3);
  ASSERT_EQ(c.GetPriorRecord(r.data()), 0);
  EXPECT_EQ(Code(c, r.data()), 2);
  EXPECT_EQ(c.RemoteRequestCount() - before, 1);
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  EXPECT_EQ(Code(c, r.data()), 1);
  // The prior reply is not reused for Next, nor the Next one after SetToBegin.
  EXPECT_EQ(c.RemoteRequestCount() - before, 3);
}

TEST_F(RemoteCursor, AConnectionCutBetweenReadsIsRestoredAndTheScanGoesOn) {
  FaultProxy proxy(h_.Port());
  auto session = h_.Client("ann", "segredo", proxy.Port());
  TDataDirectory* loja = session->OpenDataDirectory("Loja", "", false, false, true);
  {
    TDataCursor c(*loja);
    c.SetTableName("Grande");
    c.SetRecordsToRead(4);
    c.OpenCursor();
    std::vector<std::uint8_t> r(c.RecordSize());
    std::vector<std::int32_t> codes;
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0) {
      codes.push_back(Code(c, r.data()));
      // Blocks of 4, 8 and 16 begin at records 1, 5 and 13: a cut before
      // each of the last two.
      if (codes.size() == 2 || codes.size() == 6) proxy.DropAll();
    }
    std::vector<std::int32_t> all;
    for (int i = 1; i <= 25; ++i) all.push_back(i);
    EXPECT_EQ(codes, all);
    EXPECT_GE(proxy.Connections(), 3);
  }
  session->CloseDataDirectory(loja, false);
}

// A reply lost after the server carried the request out: a read is asked
// again behind the caller's back, a write is not (it would be done twice)
// and reports the lost connection; the next request reconnects.
TEST_F(RemoteCursor, ALostReplyIsAskedAgainOnlyForARequestThatChangesNothing) {
  FaultProxy proxy(h_.Port());
  auto session = h_.Client("ann", "segredo", proxy.Port());
  TDataDirectory* loja = session->OpenDataDirectory("Loja", "", false, false, true);
  {
    TDataCursor c(*loja);
    c.SetTableName("Grande");
    c.OpenCursor();
    std::vector<std::uint8_t> r(c.RecordSize());
    c.SetToBegin();
    proxy.dropNextReply = true;
    ASSERT_EQ(c.GetNextRecord(r.data()), 0);
    EXPECT_EQ(Code(c, r.data()), 1);
    ASSERT_EQ(c.GetNextRecord(r.data()), 0);
    EXPECT_EQ(Code(c, r.data()), 2);
    EXPECT_EQ(proxy.Connections(), 2);

    const struct {
      const char* name;
      std::function<void()> write;
      std::int32_t countAfter;
    } cases[] = {
        {"append",
         [&] {
           std::vector<std::uint8_t> n(c.RecordSize(), 0);
           const std::int32_t code = 26;
           c.PutField(1, n.data(), &code);
           c.PutField(2, n.data(), "Cliente novo");
           c.AppendRecord(n.data(), true, true, false, false, false);
         },
         26},
        {"delete",
         [&] {
           c.SetToBegin();
           ASSERT_EQ(c.GetNextRecord(r.data()), 0);
           proxy.dropNextReply = true;
           c.DeleteRecord(r.data(), true);
         },
         25},
    };
    for (const auto& k : cases) {
      SCOPED_TRACE(k.name);
      proxy.dropNextReply = true;
      EXPECT_EQ(ErrorOf(k.write), VORTAQ_REMOTECOMMLOST);
      // Done once: the next request reconnects and finds it so.
      c.Refresh();
      EXPECT_EQ(c.GetRecordCount(), k.countAfter);
    }
    c.SetToBegin();
    ASSERT_EQ(c.GetNextRecord(r.data()), 0);
    EXPECT_EQ(Code(c, r.data()), 2);

    // A connection the server closed while the client was idle is restored
    // before a write goes out: nothing is lost and nothing is refused.
    proxy.DropAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the close crosses loopback
    std::vector<std::uint8_t> n(c.RecordSize(), 0);
    const std::int32_t code = 27;
    c.PutField(1, n.data(), &code);
    c.AppendRecord(n.data(), true, true, false, false, false);
    c.Refresh();
    EXPECT_EQ(c.GetRecordCount(), 26);
  }
  session->CloseDataDirectory(loja, false);
}

TEST_F(RemoteCursor, AServerOutOfReachGives11276AndHoldsNoLock) {
  FaultProxy proxy(h_.Port());
  auto session = h_.Client("ann", "segredo", proxy.Port());
  TDataDirectory* loja = session->OpenDataDirectory("Loja", "", false, false, true);
  {
    TDataCursor c(*loja);
    c.SetTableName("Grande");
    c.OpenCursor();
    proxy.refuse = true;
    proxy.DropAll();
    EXPECT_EQ(ErrorOf([&] { c.LockTable(); }), VORTAQ_REMOTECOMMLOST);
    EXPECT_FALSE(c.TableIsLocked());
    proxy.refuse = false;
    // Back in reach: the next request reconnects, and another session can
    // take the table lock, so the failed one holds none on the server.
    c.SetToBegin();
    TDataCursor& other = Open("Grande", 1);
    other.LockTable();
    EXPECT_TRUE(other.TableIsLocked());
    other.UnlockTable();
  }
  session->CloseDataDirectory(loja, false);
}

TEST(RemoteCursorHandles, ACursorHandleIsGoodOnlyForItsSession) {
  ServerHarness h;
  RawClient a(h.engine, h.Port()), b(h.engine, h.Port());
  ASSERT_EQ(a.Connect(42900, false, "A", 1), 0);
  ASSERT_EQ(a.Login("ann", "segredo"), 0);
  ASSERT_EQ(b.Connect(42900, false, "B", 2), 0);
  ASSERT_EQ(b.Login("ann", "segredo"), 0);
  auto openDir = [](RawClient& c) {
    EXPECT_EQ(c.Request(REQUEST_OPENDATADIR, [](TMessageWriter& w) {
      w.PackText("Loja");
      w.PackBoolean(false);
    }), 0);
    return c.Reply().UnpackInt32();
  };
  const std::int32_t dirA = openDir(a);
  ASSERT_EQ(a.Request(REQUEST_CREATECURSOR, [&](TMessageWriter& w) { w.PackInt32(dirA); }), 0);
  const std::int32_t cursor = a.Reply().UnpackInt32();
  EXPECT_NE(cursor, 0);
  const std::int32_t dirB = openDir(b);
  // Another session's directory and cursor are unknown here.
  EXPECT_EQ(b.Request(REQUEST_CREATECURSOR, [&](TMessageWriter& w) { w.PackInt32(dirA); }), VORTAQ_REMOTEINVREQUEST);
  EXPECT_EQ(b.Request(REQUEST_CLOSECURSOR, [&](TMessageWriter& w) { w.PackInt32(cursor); }), VORTAQ_REMOTEINVREQUEST);
  EXPECT_EQ(b.Request(REQUEST_FREECURSOR, [&](TMessageWriter& w) { w.PackInt32(cursor); }), VORTAQ_REMOTEINVREQUEST);
  (void)dirB;
  // Open, then a bookmark of the wrong size is refused as malformed.
  ASSERT_EQ(a.Request(REQUEST_OPENCURSOR, [&](TMessageWriter& w) {
    w.PackInt32(cursor);
    w.PackText("Clientes");
    w.PackBoolean(false);
    w.PackBoolean(false);
  }), 0);
  EXPECT_EQ(a.Request(340, [&](TMessageWriter& w) {
    w.PackInt32(cursor);
    w.PackInt32(1);  // a 4-byte item where the primary key's bookmark is longer
    w.PackBoolean(false);
    w.PackBoolean(false);
  }), VORTAQ_UNCOMPRESS);
  EXPECT_EQ(a.Request(REQUEST_FREECURSOR, [&](TMessageWriter& w) { w.PackInt32(cursor); }), 0);
  EXPECT_EQ(a.Request(REQUEST_CLOSECURSOR, [&](TMessageWriter& w) { w.PackInt32(cursor); }), VORTAQ_REMOTEINVREQUEST);
}

TEST(RemoteCursorRights, AReaderSeesTheTableReadOnlyAndTheServerRefusesItsWrites) {
  ServerHarness h;
  h.MakeFilledTable("Leitura", 2);
  auto bia = h.Client("bia", "senha");
  TDataDirectory* loja = bia->OpenDataDirectory("Loja", "", false, false, true);
  {
    TDataCursor c(*loja);
    c.SetTableName("Leitura");
    c.OpenCursor();
    EXPECT_TRUE(c.ReadOnly());
    std::vector<std::uint8_t> r(c.RecordSize());
    c.SetToBegin();
    ASSERT_EQ(c.GetNextRecord(r.data()), 0);
    EXPECT_NE(ErrorOf([&] { c.AppendRecord(r.data()); }), 0);
  }
  bia->CloseDataDirectory(loja, false);

  // Past the client's own check, the server refuses too.
  RawClient raw(h.engine, h.Port());
  ASSERT_EQ(raw.Connect(42900, false, "R", 3), 0);
  ASSERT_EQ(raw.Login("bia", "senha"), 0);
  ASSERT_EQ(raw.Request(REQUEST_OPENDATADIR, [](TMessageWriter& w) {
    w.PackText("Loja");
    w.PackBoolean(false);
  }), 0);
  const std::int32_t dir = raw.Reply().UnpackInt32();
  ASSERT_EQ(raw.Request(REQUEST_CREATECURSOR, [&](TMessageWriter& w) { w.PackInt32(dir); }), 0);
  const std::int32_t cursor = raw.Reply().UnpackInt32();
  for (std::uint16_t code : {std::uint16_t{270}, std::uint16_t{280}, std::uint16_t{290}}) {
    EXPECT_EQ(raw.Request(code, [&](TMessageWriter& w) { w.PackInt32(cursor); }), VORTAQ_REMOTENOTAUTH)
        << code;
  }
}

}  // namespace remote_cursor_test
}  // namespace
}  // namespace vortaq
