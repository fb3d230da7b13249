// A remote SELECT's result as a cursor of the client: the same statements
// run on a local session and over loopback give the same columns and the
// same rows in the same order, read forwards with read-ahead and
// backwards, after a second execution and after preparing again; a live
// result written through the client changes the table; the server's
// result handle lives exactly as long as its statement's result; a
// connection lost in the middle of a scan gives 11276 and the scan goes
// on once the server is reachable again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/sessions/remote_client.h"
#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_pack.h"
#include "library/values/stored_value.h"
#include "server/protocol/request_codes.h"
#include "sql/statements/query_statement.h"
#include "support/error_of.h"
#include "support/fault_proxy.h"
#include "support/server_harness.h"
#include "support/test_peer.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace remote_result_cursor_test {

using testing::ErrorOf;
using testing::FaultProxy;
using testing::PeerExchange;
using testing::RawClient;
using testing::ServerHarness;
using testing::TestPeer;

constexpr std::uint16_t kSetToBeginRequest = 190;

// Integer parameter values.
struct IntParams {
  std::vector<TFieldDefinition> defs;
  std::vector<std::uint8_t> data;
  std::vector<const TFieldDefinition*> pointers;

  explicit IntParams(std::vector<std::int32_t> Values) {
    for (std::int32_t value : Values) {
      TFieldDefinition def{};
      def.FieldNum = static_cast<std::uint16_t>(defs.size() + 1);
      def.DataType = ftInteger;
      def.DataSize = 4;
      def.Offset = static_cast<std::uint16_t>(data.size());
      defs.push_back(def);
      data.push_back(1);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
      data.insert(data.end(), bytes, bytes + 4);
    }
  }
  TStatementParams View() {
    pointers.clear();
    for (const auto& def : defs) pointers.push_back(&def);
    return TStatementParams{pointers, data, {}};
  }
};

// The columns (name and type) of a result, then its rows: every value's
// bytes as hex, a BLOB's contents as text (read through the BLOB requests
// remotely).
struct Rows {
  std::vector<std::string> columns;
  std::vector<std::string> rows;
  bool operator==(const Rows&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rows& r) {
  os << "columns:";
  for (const auto& c : r.columns) os << ' ' << c;
  os << "\nrows:\n";
  for (const auto& row : r.rows) os << "  " << row << '\n';
  return os;
}

// Blobs: the current record's BLOBs are read; an entry of a block shows
// only whether it has them.
std::string RowText(TDataCursor& c, const std::uint8_t* Record, bool Blobs = true) {
  std::string row;
  for (std::uint16_t i = 1; i <= c.FieldCount(); ++i) {
    const TFieldDefinition& field = *c.GetFieldDefinitionByPos(i);
    bool blank = false;
    if (field.DataType == ftBlob) {
      c.GetField(i, Record, nullptr, blank);
      if (blank || !Blobs) {
        row += blank ? "blob:null;" : "blob;";
        continue;
      }
      std::vector<std::uint8_t> record(Record, Record + c.RecordSize());
      std::int32_t size = 0;
      c.OpenBlob(i, record.data(), TDataCursor::kBlobRead, false, false, size);
      std::string contents(static_cast<std::size_t>(size), '\0');
      std::int32_t got = 0;
      c.GetBlob(i, record.data(), 0, contents.data(), size, got, false);
      c.FreeBlob(i, record.data(), false, false);
      contents.resize(static_cast<std::size_t>(got));
      row += "blob:" + contents + ";";
      continue;
    }
    std::vector<std::uint8_t> value(field.DataSize + 64, 0);
    c.GetField(i, Record, value.data(), blank);
    if (blank) {
      row += "NULL;";
      continue;
    }
    static const char kHex[] = "0123456789abcdef";
    for (std::size_t b = 0; b < field.DataSize; ++b) {
      row += kHex[value[b] >> 4];
      row += kHex[value[b] & 15];
    }
    row += ';';
  }
  return row;
}

// Forwards from the start; checks that backwards from the end gives the
// same rows reversed.
Rows Read(TDataCursor& c) {
  Rows out;
  for (std::uint16_t i = 1; i <= c.FieldCount(); ++i) {
    const TFieldDefinition& field = *c.GetFieldDefinitionByPos(i);
    out.columns.push_back(field.FieldName.Str() + ":" + std::to_string(field.DataType));
  }
  std::vector<std::uint8_t> record(c.RecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(record.data()) == 0) out.rows.push_back(RowText(c, record.data()));
  std::vector<std::string> backwards;
  c.SetToEnd();
  while (c.GetPriorRecord(record.data()) == 0) backwards.insert(backwards.begin(), RowText(c, record.data()));
  EXPECT_EQ(backwards, out.rows);
  return out;
}

// The shop's sales: customers (with a memo) and their orders.
const char* const kSetUp[] = {
    "CREATE TABLE cli (codigo INTEGER, nome VARCHAR(20), cidade VARCHAR(20), limite FLOAT, obs MEMO, "
    "PRIMARY KEY (codigo))",
    "CREATE INDEX PorNome ON cli (nome)",
    "CREATE TABLE ped (numero INTEGER, cliente INTEGER, valor FLOAT, PRIMARY KEY (numero))",
    "INSERT INTO cli VALUES (1, 'Ana', 'Recife', 100.5, 'primeira cliente')",
    "INSERT INTO cli VALUES (2, 'Caio', 'Olinda', 80, NULL)",
    "INSERT INTO cli VALUES (3, 'Bia', 'Recife', 250.25, 'paga em dia')",
    "INSERT INTO cli VALUES (4, 'Davi', NULL, 0, NULL)",
    "INSERT INTO cli VALUES (5, 'Eva', 'Olinda', 40, 'nova')",
    "INSERT INTO ped VALUES (10, 1, 30.5)",
    "INSERT INTO ped VALUES (11, 3, 12)",
    "INSERT INTO ped VALUES (12, 1, 99.9)",
    "INSERT INTO ped VALUES (13, 5, 7.25)",
    "INSERT INTO ped VALUES (14, 2, 18)",
};

class RemoteResultCursor : public ::testing::Test {
 protected:
  RemoteResultCursor() {
    local_ = h_.engine.StartDataSession();
    local_->SetInsideEngine(true);
    localLoja_ = local_->OpenDataDirectory("Loja", h_.DatabaseFolder(), false, true, false);
    for (const char* sql : kSetUp) Run(*localLoja_, sql);
    remote_ = h_.Client();
    remoteLoja_ = remote_->OpenDataDirectory("Loja", "", false, false, true);
  }
  ~RemoteResultCursor() override {
    remote_.reset();
    h_.engine.CloseDataSession(local_);
  }

  static void Run(TDataDirectory& Directory, const std::string& Sql) {
    TQueryStatement statement(Directory);
    statement.PrepareStatement(Sql);
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result);
  }

  // The statement's result after an execution, read whole.
  static Rows Select(TQueryStatement& Statement, IntParams* Params = nullptr) {
    TDataCursor* result = nullptr;
    Statement.ExecuteStatement(result, Params != nullptr ? Params->View() : TStatementParams{});
    EXPECT_NE(result, nullptr);
    if (result == nullptr) return {};
    EXPECT_EQ(result, Statement.ResultTable());
    result->SetRecordsToRead(3);
    return Read(*result);
  }

  ServerHarness h_;
  TDataSession* local_ = nullptr;
  TDataDirectory* localLoja_ = nullptr;
  std::unique_ptr<TDataSession> remote_;
  TDataDirectory* remoteLoja_ = nullptr;
};

struct SelectCase {
  const char* sql;
  std::vector<std::int32_t> params;
  // Rows the local run must give, so that an empty or wrong table fails.
  std::size_t rows;
  // The result is live when asked to be (the paths of both kinds stay
  // covered).
  bool liveWhenAsked;
};

TEST_F(RemoteResultCursor, EverySelectGivesTheLocalRowsInTheLocalOrder) {
  const SelectCase cases[] = {
      {"SELECT * FROM cli", {}, 5, true},
      {"SELECT codigo, nome FROM cli WHERE cidade = 'Recife'", {}, 2, true},
      {"SELECT * FROM cli ORDER BY nome", {}, 5, true},
      {"SELECT nome, limite * 2 AS dobro, codigo + 100 AS outro FROM cli WHERE limite > 50", {}, 3, true},
      {"SELECT c.nome, p.numero, p.valor FROM cli c, ped p WHERE p.cliente = c.codigo ORDER BY p.numero", {}, 5,
       false},
      {"SELECT c.nome, p.valor FROM cli c LEFT OUTER JOIN ped p ON p.cliente = c.codigo ORDER BY c.nome, p.valor",
       {},
       6,
       false},
      {"SELECT cidade, COUNT(*) AS n, SUM(limite) AS total FROM cli GROUP BY cidade ORDER BY cidade", {}, 3, false},
      {"SELECT DISTINCT cidade FROM cli ORDER BY cidade DESC", {}, 3, false},
      {"SELECT codigo, obs FROM cli ORDER BY codigo DESC", {}, 5, false},
      {"SELECT * FROM cli WHERE codigo > ? AND codigo < ? ORDER BY codigo", {1, 5}, 3, true},
      {"SELECT * FROM cli WHERE codigo < 0", {}, 0, true},
      {"SELECT cidade, MAX(valor) AS maior FROM cli c, ped p WHERE p.cliente = c.codigo GROUP BY cidade", {}, 2,
       false},
  };
  for (const SelectCase& test : cases) {
    for (const bool live : {true, false}) {
      SCOPED_TRACE(std::string(test.sql) + (live ? " (live)" : " (canned)"));
      TQueryStatement local(*localLoja_);
      TQueryStatement remote(*remoteLoja_);
      IntParams localParams(test.params), remoteParams(test.params);
      for (TQueryStatement* s : {&local, &remote}) {
        s->SetWantLiveResult(live);
        s->PrepareStatement(test.sql);
      }
      EXPECT_EQ(remote.IsLiveResult(), local.IsLiveResult());
      EXPECT_EQ(local.IsLiveResult(), live && test.liveWhenAsked);
      const Rows expected = Select(local, &localParams);
      EXPECT_EQ(expected.rows.size(), test.rows);
      if (std::string(test.sql).find("obs") != std::string::npos) {
        ASSERT_FALSE(expected.rows.empty());
        EXPECT_NE(expected.rows.front().find("blob:nova;"), std::string::npos);
      }
      EXPECT_EQ(Select(remote, &remoteParams), expected);
      // Once more: the same cursor takes the new execution's state.
      TDataCursor* first = remote.ResultTable();
      EXPECT_EQ(Select(remote, &remoteParams), expected);
      EXPECT_EQ(remote.ResultTable(), first);
    }
  }
}

TEST_F(RemoteResultCursor, AResultOnATableTheClientHasOpenReadsAsAnyOther) {
  // The table is open twice on the client already, so its own use count
  // no longer says whether the structure comes with the result.
  TDataCursor open1(*remoteLoja_), open2(*remoteLoja_);
  for (TDataCursor* c : {&open1, &open2}) {
    c->SetTableName("cli");
    c->OpenCursor();
  }
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "canned");
    TQueryStatement local(*localLoja_);
    TQueryStatement remote(*remoteLoja_);
    for (TQueryStatement* s : {&local, &remote}) {
      s->SetWantLiveResult(live);
      s->PrepareStatement("SELECT codigo, nome, cidade FROM cli WHERE codigo <> 3");
    }
    const Rows expected = Select(local);
    EXPECT_EQ(expected.rows.size(), 4u);
    EXPECT_EQ(Select(remote), expected);
  }
  EXPECT_EQ(Read(open1), Read(open2));
  EXPECT_EQ(Read(open1).rows.size(), 5u);
}

TEST_F(RemoteResultCursor, PreparingAgainGivesTheNewResultAndASecondExecutionSeesNewRows) {
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "canned");
    TQueryStatement local(*localLoja_);
    TQueryStatement remote(*remoteLoja_);
    for (TQueryStatement* s : {&local, &remote}) {
      s->SetWantLiveResult(live);
      s->PrepareStatement("SELECT codigo, nome FROM cli WHERE cidade = 'Olinda'");
    }
    EXPECT_EQ(Select(remote), Select(local));
    for (TQueryStatement* s : {&local, &remote}) s->PrepareStatement("SELECT numero, valor FROM ped ORDER BY valor");
    const Rows orders = Select(local);
    ASSERT_FALSE(orders.rows.empty());
    EXPECT_EQ(Select(remote), orders);

    // A row added between two executions is in the second.
    Run(*localLoja_, live ? "INSERT INTO ped VALUES (15, 4, 1)" : "INSERT INTO ped VALUES (16, 4, 2)");
    const Rows more = Select(local);
    ASSERT_EQ(more.rows.size(), orders.rows.size() + 1);
    EXPECT_EQ(Select(remote), more);
  }
}

// A row limit set on a prepared statement holds for its next execution,
// remotely as locally.
TEST_F(RemoteResultCursor, ARowLimitChangedAfterThePreparationLimitsTheNextExecution) {
  TQueryStatement local(*localLoja_);
  TQueryStatement remote(*remoteLoja_);
  for (TQueryStatement* s : {&local, &remote}) s->PrepareStatement("SELECT numero, valor FROM ped ORDER BY valor");
  const Rows all = Select(local);
  ASSERT_GT(all.rows.size(), 2u);
  EXPECT_EQ(Select(remote), all);
  for (const std::int32_t limit : {2, 0, -1}) {
    SCOPED_TRACE(limit);
    for (TQueryStatement* s : {&local, &remote}) s->SetMaxNumOfRows(limit);
    const Rows limited = Select(local);
    EXPECT_EQ(limited.rows.size(), limit < 0 ? all.rows.size() : static_cast<std::size_t>(limit));
    EXPECT_EQ(Select(remote), limited);
  }
}

TEST_F(RemoteResultCursor, ALiveResultWrittenThroughTheClientChangesTheTable) {
  TQueryStatement remote(*remoteLoja_);
  remote.SetWantLiveResult(true);
  remote.PrepareStatement("SELECT codigo, nome FROM cli WHERE cidade = 'Recife' ORDER BY codigo");
  ASSERT_TRUE(remote.IsLiveResult());
  TDataCursor* result = nullptr;
  remote.ExecuteStatement(result);
  ASSERT_NE(result, nullptr);
  EXPECT_FALSE(result->ReadOnly());
  std::vector<std::uint8_t> record(result->RecordSize());
  result->SetToBegin();
  ASSERT_EQ(result->GetNextRecord(record.data()), 0);
  result->PutField(2, record.data(), "Ana Maria");
  result->ModifyRecord(record.data());
  ASSERT_EQ(result->GetNextRecord(record.data()), 0);
  result->DeleteRecord(record.data());

  TQueryStatement check(*localLoja_);
  check.PrepareStatement("SELECT codigo, nome FROM cli WHERE cidade = 'Recife' ORDER BY codigo");
  const Rows rows = Select(check);
  ASSERT_EQ(rows.rows.size(), 1u);
  TQueryStatement named(*localLoja_);
  named.PrepareStatement("SELECT codigo FROM cli WHERE nome = 'Ana Maria'");
  EXPECT_EQ(Select(named).rows.size(), 1u);
  // The client's cursor sees its own writes.
  EXPECT_EQ(Read(*result), rows);
}

// What blocks, a filter, another index and a range give on a result: the
// same transcript on both sessions.
std::vector<std::string> Exercise(TDataCursor& c, bool Live) {
  std::vector<std::string> out;
  const std::size_t size = c.RecordSize();
  std::vector<std::uint8_t> records(10 * size);
  std::vector<std::uint8_t> bookmarks(10 * std::size_t{kKeyBufferSize});
  std::int32_t n = 2;
  out.push_back("first " + std::to_string(c.ReadFirstRecordBlock(n, records.data(), bookmarks.data())));
  for (std::int32_t i = 0; i < n; ++i) out.push_back(RowText(c, records.data() + i * size, false));
  n = 10;
  out.push_back("next " + std::to_string(c.ReadNextRecordBlock(n, records.data(), bookmarks.data())));
  for (std::int32_t i = 0; i < n; ++i) out.push_back(RowText(c, records.data() + i * size, false));

  TFilter* filter = nullptr;
  c.AddFilter(0, "cidade = 'Recife' or limite < 50", nullptr, nullptr, {}, filter);
  c.ActivateFilter(filter);
  out.push_back("filtered " + std::to_string(c.GetRecordCount()));
  for (const std::string& row : Read(c).rows) out.push_back(row);
  c.DropFilter(filter);
  out.push_back("unfiltered " + std::to_string(Read(c).rows.size()));
  if (!Live) return out;

  c.SetIndexName("PorNome");
  for (const std::string& row : Read(c).rows) out.push_back("by name " + row);
  c.SetIndexName("");
  std::vector<std::uint8_t> low(size, 0), high(size, 0);
  const std::int32_t from = 2, to = 4;
  c.PutField(1, low.data(), &from);
  c.PutField(1, high.data(), &to);
  c.SetRange(false, low.data(), 1, high.data(), 1);
  out.push_back("range " + std::to_string(c.GetRecordCount()));
  for (const std::string& row : Read(c).rows) out.push_back(row);
  c.ResetRange();
  out.push_back("whole " + std::to_string(c.GetRecordCount()));
  return out;
}

TEST_F(RemoteResultCursor, BlocksFiltersIndexesAndRangesOnTheResultAreTheServers) {
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "canned");
    TQueryStatement local(*localLoja_);
    TQueryStatement remote(*remoteLoja_);
    std::vector<std::string> transcripts[2];
    int i = 0;
    for (TQueryStatement* s : {&local, &remote}) {
      s->SetWantLiveResult(live);
      s->PrepareStatement("SELECT * FROM cli");
      TDataCursor* result = nullptr;
      s->ExecuteStatement(result);
      ASSERT_NE(result, nullptr);
      result->SetRecordsToRead(2);
      transcripts[i++] = Exercise(*result, live);
    }
    EXPECT_EQ(transcripts[1], transcripts[0]);
    EXPECT_NE(std::find(transcripts[0].begin(), transcripts[0].end(), "filtered 4"), transcripts[0].end());
    if (live) {
      EXPECT_NE(std::find(transcripts[0].begin(), transcripts[0].end(), "range 3"), transcripts[0].end());
    }

    // The next execution starts the result afresh: no filter of the
    // client's is left in effect.
    TFilter* filter = nullptr;
    TDataCursor* result = remote.ResultTable();
    result->AddFilter(0, "codigo = 1", nullptr, nullptr, {}, filter);
    result->ActivateFilter(filter);
    EXPECT_EQ(result->GetRecordCount(), 1);
    TDataCursor* again = nullptr;
    remote.ExecuteStatement(again);
    EXPECT_EQ(again, result);
    EXPECT_EQ(again->FilterCount(), 0u);
  }
}

// A request on the server's cursor handle Handle through Session: its error
// code, 0 when it succeeded.
std::uint16_t SetToBeginOn(TDataSession& Session, std::int32_t Handle) {
  return ErrorOf([&] {
    TRemoteRequest request(Session, kSetToBeginRequest);
    request.PackInt32(Handle);
    request.Exchange();
  });
}

TEST_F(RemoteResultCursor, TheServersHandleLivesAsLongAsTheStatementsResult) {
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "canned");
    auto statement = std::make_unique<TQueryStatement>(*remoteLoja_);
    statement->SetWantLiveResult(live);
    statement->PrepareStatement("SELECT * FROM cli");
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    ASSERT_NE(result, nullptr);
    const std::int32_t first = result->RemoteID();
    EXPECT_EQ(SetToBeginOn(*remote_, first), 0);
    // The client may neither close nor free a statement's result.
    EXPECT_EQ(ErrorOf([&] {
                TRemoteRequest request(*remote_, REQUEST_FREECURSOR);
                request.PackInt32(first);
                request.Exchange();
              }),
              VORTAQ_REMOTEINVREQUEST);
    EXPECT_EQ(ErrorOf([&] {
                TRemoteRequest request(*remote_, REQUEST_CLOSECURSOR);
                request.PackInt32(first);
                request.Exchange();
              }),
              VORTAQ_REMOTEINVREQUEST);
    EXPECT_EQ(Read(*result).rows.size(), 5u);

    // Preparing again gives a new handle; the old one names nothing.
    statement->PrepareStatement("SELECT * FROM ped");
    const std::int32_t second = statement->ResultTable()->RemoteID();
    EXPECT_NE(second, first);
    EXPECT_EQ(SetToBeginOn(*remote_, first), VORTAQ_REMOTEINVREQUEST);
    EXPECT_EQ(SetToBeginOn(*remote_, second), 0);

    statement.reset();
    EXPECT_EQ(SetToBeginOn(*remote_, second), VORTAQ_REMOTEINVREQUEST);
    // The session goes on.
    TQueryStatement again(*remoteLoja_);
    again.SetWantLiveResult(live);
    again.PrepareStatement("SELECT * FROM ped");
    EXPECT_EQ(Select(again).rows.size(), 5u);
  }
}

TEST_F(RemoteResultCursor, ClosingTheDatabaseFreesItsStatementsWithTheirResults) {
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "canned");
    auto session = h_.Client();
    TDataDirectory* loja = session->OpenDataDirectory("Loja", "", false, false, true);
    // The database owns the statement from here.
    auto* statement = new TQueryStatement(*loja);
    statement->SetWantLiveResult(live);
    statement->PrepareStatement("SELECT * FROM cli WHERE codigo > 2");
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    ASSERT_NE(result, nullptr);
    const std::int32_t handle = result->RemoteID();
    EXPECT_EQ(Read(*result).rows.size(), 3u);
    EXPECT_EQ(session->DataDirectoryCount(), live ? 1u : 2u);

    session->CloseDataDirectory(loja, false);
    EXPECT_EQ(session->DataDirectoryCount(), 0u);
    EXPECT_EQ(SetToBeginOn(*session, handle), VORTAQ_REMOTEINVREQUEST);
    // The session goes on.
    loja = session->OpenDataDirectory("Loja", "", false, false, true);
    {
      TQueryStatement again(*loja);
      again.SetWantLiveResult(live);
      again.PrepareStatement("SELECT * FROM cli WHERE codigo > 2");
      EXPECT_EQ(Select(again).rows.size(), 3u);
    }
    session->CloseDataDirectory(loja, false);
  }
}

TEST_F(RemoteResultCursor, AFailedPreparationLeavesNoResult) {
  TQueryStatement statement(*remoteLoja_);
  statement.PrepareStatement("SELECT * FROM cli");
  TDataCursor* result = nullptr;
  statement.ExecuteStatement(result);
  ASSERT_NE(result, nullptr);
  const std::int32_t handle = result->RemoteID();
  EXPECT_EQ(ErrorOf([&] { statement.PrepareStatement("SELECT * FROM cli WHERE"); }), VORTAQ_SQLPARSE);
  EXPECT_EQ(statement.ResultTable(), nullptr);
  EXPECT_EQ(SetToBeginOn(*remote_, handle), VORTAQ_REMOTEINVREQUEST);
  // Only the database object of the session is left.
  EXPECT_EQ(remote_->DataDirectoryCount(), 1u);
}

TEST_F(RemoteResultCursor, AResultHandleIsGoodOnlyForItsSession) {
  TQueryStatement statement(*remoteLoja_);
  statement.PrepareStatement("SELECT * FROM cli");
  TDataCursor* result = nullptr;
  statement.ExecuteStatement(result);
  ASSERT_NE(result, nullptr);
  auto other = h_.Client();
  EXPECT_EQ(SetToBeginOn(*other, result->RemoteID()), VORTAQ_REMOTEINVREQUEST);
  EXPECT_EQ(SetToBeginOn(*remote_, result->RemoteID()), 0);
}

// Every row of a table of Directory, sorted, under the result's columns.
Rows TableRows(TDataDirectory& Directory, const std::string& Table) {
  TDataCursor cursor(Directory);
  cursor.SetTableName(Table);
  cursor.OpenCursor();
  Rows rows = Read(cursor);
  cursor.CloseCursor(true);
  std::sort(rows.rows.begin(), rows.rows.end());
  return rows;
}

// Writes every column of the cursor's rows to File, with a header line.
std::int32_t ExportAll(TDataCursor& Cursor, const std::string& File) {
  std::vector<TFieldDefinition*> fields;
  for (std::uint16_t i = 1; i <= Cursor.FieldCount(); ++i) fields.push_back(Cursor.GetFieldDefinitionByPos(i));
  return Cursor.ExportTable(File, ';', static_cast<std::uint16_t>(fields.size()), fields, "dd/mm/yyyy", "hh:nn",
                            ',', true, false);
}

// Through the server a result's export is the server's file and a saved
// result the server's table. A user who is not an administrator names the
// file inside the statement's database, also for a canned result, which
// lies in the session's scratch folder; the file holds what the local
// export of the same result holds. Saved without a database name, the
// table goes to the statement's database; either way it has the result's
// rows when the folder is read locally.
TEST_F(RemoteResultCursor, AnExportOrASavedTableOfAResultIsTheLocalOneInTheServersDatabase) {
  const char* const sql = "SELECT codigo, nome, cidade, limite FROM cli WHERE codigo <> 3 ORDER BY codigo";
  TDataDirectory* outra = local_->OpenDataDirectory("Outra", h_.folder.Engine("outra") + "\\", false, true, false);
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "canned");
    const std::string kind = live ? "vivo" : "fixo";
    TQueryStatement local(*localLoja_);
    TQueryStatement remote(*remoteLoja_);
    for (TQueryStatement* s : {&local, &remote}) {
      s->SetWantLiveResult(live);
      s->PrepareStatement(sql);
    }
    ASSERT_EQ(remote.IsLiveResult(), live);
    Rows expected = Select(local);
    ASSERT_EQ(expected.rows.size(), 4u);
    std::sort(expected.rows.begin(), expected.rows.end());
    ASSERT_NE(remote.ResultTable(), nullptr);
    Select(remote);

    EXPECT_EQ(ExportAll(*local.ResultTable(), h_.folder.Engine(kind + ".txt")), 4);
    EXPECT_EQ(ExportAll(*remote.ResultTable(), kind + ".txt"), 4);
    const std::string wanted = testing::ReadSystemFile(h_.folder.System(kind + ".txt"));
    EXPECT_NE(wanted.find("\"Davi\";;0\r\n"), std::string::npos) << wanted;
    EXPECT_EQ(testing::ReadSystemFile(h_.folder.System("loja/" + kind + ".txt")), wanted);
    try {
      ExportAll(*remote.ResultTable(), h_.folder.Engine("fora.txt"));
      ADD_FAILURE() << "a file outside the database was written";
    } catch (const EVORTAQEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), VORTAQ_REMOTENOTAUTH);
      EXPECT_EQ(e.DatabaseName(), "Loja");
    }
    EXPECT_FALSE(std::filesystem::exists(h_.folder.System("fora.txt")));

    struct Target {
      std::string database;
      TDataDirectory* folder;
    };
    for (const Target& into : {Target{"Loja", localLoja_}, Target{"", localLoja_}, Target{"Outra", outra}}) {
      SCOPED_TRACE("into '" + into.database + "'");
      std::string database = into.database;
      std::string table = kind + (into.database.empty() ? "_sem" : "_com");
      remote.SaveResultToTable(database, table, false);
      EXPECT_EQ(TableRows(*into.folder, table), expected);
    }
  }
  local_->CloseDataDirectory(outra, false);
}

TEST_F(RemoteResultCursor, AConnectionLostInAScanGives11276AndTheScanGoesOnAfterwards) {
  FaultProxy proxy(h_.Port());
  auto session = h_.Client("ann", "segredo", proxy.Port());
  TDataDirectory* loja = session->OpenDataDirectory("Loja", "", false, false, true);
  TQueryStatement local(*localLoja_);
  local.PrepareStatement("SELECT c.nome, p.numero FROM cli c, ped p WHERE p.cliente = c.codigo ORDER BY p.numero");
  const Rows expected = Select(local);
  ASSERT_EQ(expected.rows.size(), 5u);
  {
    TQueryStatement statement(*loja);
    statement.PrepareStatement(
        "SELECT c.nome, p.numero FROM cli c, ped p WHERE p.cliente = c.codigo ORDER BY p.numero");
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result);
    ASSERT_NE(result, nullptr);
    std::vector<std::uint8_t> record(result->RecordSize());
    std::vector<std::string> seen;
    result->SetToBegin();
    ASSERT_EQ(result->GetNextRecord(record.data()), 0);
    seen.push_back(RowText(*result, record.data()));
    ASSERT_EQ(result->GetNextRecord(record.data()), 0);
    seen.push_back(RowText(*result, record.data()));

    proxy.refuse = true;
    proxy.DropAll();
    EXPECT_EQ(ErrorOf([&] { result->GetNextRecord(record.data()); }), VORTAQ_REMOTECOMMLOST);

    proxy.refuse = false;
    // The server kept the session: the scan goes on where it stood.
    while (result->GetNextRecord(record.data()) == 0) seen.push_back(RowText(*result, record.data()));
    EXPECT_EQ(seen, expected.rows);
    EXPECT_EQ(Read(*result), expected);
  }
  session->CloseDataDirectory(loja, false);
}

// The items of a live prepare reply of Sql as a client of Version gets
// them from the server.
std::vector<std::string> PrepareReply(ServerHarness& H, std::int64_t Version, const std::string& Sql) {
  RawClient c(H.engine, H.Port());
  EXPECT_EQ(c.Connect(Version, false, "R", 4), 0);
  EXPECT_EQ(c.Login("ann", "segredo"), 0);
  EXPECT_EQ(c.Request(REQUEST_OPENDATADIR, [&](TMessageWriter& w) {
    w.PackText("Loja");
    if (Version >= 41700) w.PackBoolean(false);
  }), 0);
  const std::int32_t directory = c.Reply().UnpackInt32();
  EXPECT_EQ(c.Request(REQUEST_CREATESTMT, [&](TMessageWriter& w) { w.PackInt32(directory); }), 0);
  const std::int32_t statement = c.Reply().UnpackInt32();
  EXPECT_EQ(c.Request(REQUEST_PREPARESTMT, [&](TMessageWriter& w) {
    w.PackInt32(statement);
    w.PackInt32(static_cast<std::int32_t>(Sql.size()));
    w.Pack(Sql.data(), static_cast<std::int32_t>(Sql.size()));
    w.PackBoolean(true);
    w.PackInt32(-1);
    if (Version >= 40900) {
      w.PackInt32(1);
      w.PackInt32(1);
    }
  }), 0);
  std::vector<std::string> items;
  while (c.Reply().RemainingSize() > 0) {
    std::string item(static_cast<std::size_t>(c.Reply().RemainingSize()), '\0');
    item.resize(static_cast<std::size_t>(c.Reply().Unpack(item.data(), static_cast<std::int32_t>(item.size()))));
    items.push_back(item);
  }
  return items;
}

// The kind byte of each token of a packed tree, in the order of the form.
std::vector<int> TokenKinds(const std::string& Tree) {
  std::vector<int> kinds;
  std::size_t pos = 0;
  while (pos + 4 <= Tree.size()) {
    for (int item = 0; item < kExpTokenPackItems && pos + 4 <= Tree.size(); ++item) {
      const std::uint32_t n = LoadLE32(reinterpret_cast<const std::uint8_t*>(Tree.data() + pos));
      if (item == 1 && n == 1 && pos + 4 < Tree.size()) kinds.push_back(static_cast<std::uint8_t>(Tree[pos + 4]));
      pos += 4 + n;
    }
  }
  return kinds;
}

TEST_F(RemoteResultCursor, ComputedColumnsTravelInTheTokenNumberingOfTheClientsVersion) {
  const std::string sql = "SELECT nome, limite * 2 AS dobro FROM cli";
  const std::vector<std::string> current = PrepareReply(h_, 42900, sql);
  const std::vector<std::string> older = PrepareReply(h_, 40500, sql);
  ASSERT_GE(current.size(), 2u);
  ASSERT_GE(older.size(), 2u);
  // The replies end with the computed column's tree: a product of a
  // column and a constant, only its kind bytes differing (binary 2 in
  // both; column 5, constant 6 now, 4 and 5 in the older numbering).
  const std::string& tree = current.back();
  const std::string& oldTree = older.back();
  EXPECT_EQ(TokenKinds(tree), (std::vector<int>{2, 5, 6}));
  EXPECT_EQ(TokenKinds(oldTree), (std::vector<int>{2, 4, 5}));
  ASSERT_EQ(oldTree.size(), tree.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < tree.size(); ++i) differing += tree[i] != oldTree[i] ? 1 : 0;
  EXPECT_EQ(differing, 2u);
  // The server's own tree kept its kinds: a current client gets them again.
  EXPECT_EQ(PrepareReply(h_, 42900, sql).back(), tree);

  // A client of a 4.05 server reads the older numbering back into its own.
  TestPeer peer(h_.engine);
  peer.version = 40500;
  peer.handler = [&](PeerExchange& x) {
    switch (x.Code()) {
      case REQUEST_OPENDATADIR:
        x.Reply(0, [](TMessageWriter& w) {
          w.PackInt32(0x0A0B0C0D);
          w.PackBoolean(false);
        });
        break;
      case REQUEST_CREATESTMT:
        x.Reply(0, [](TMessageWriter& w) { w.PackInt32(0x01020304); });
        break;
      case REQUEST_PREPARESTMT:
        x.Reply(0, [&](TMessageWriter& w) {
          for (const std::string& item : older) w.Pack(item.data(), static_cast<std::int32_t>(item.size()));
        });
        break;
      default:
        x.Reply(0);
        break;
    }
  };
  auto session = h_.Client("ann", "segredo", peer.Port());
  TDataDirectory* loja = session->OpenDataDirectory("Loja", "", false, false, true);
  {
    TQueryStatement statement(*loja);
    statement.SetWantLiveResult(true);
    statement.PrepareStatement(sql);
    TDataCursor* result = statement.ResultTable();
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->FieldCount(), 2);
    EXPECT_EQ(result->GetFieldDefinitionByPos(2)->FieldName.Str(), "dobro");
    TExpToken* received = result->GetFieldExpression(2);
    ASSERT_NE(received, nullptr);
    std::vector<std::uint8_t> packed;
    PackExpTokenTree(received, packed);
    EXPECT_EQ(std::string(packed.begin(), packed.end()), tree);
  }
  session->CloseDataDirectory(loja, false);
}

}  // namespace remote_result_cursor_test
}  // namespace
}  // namespace vortaq
