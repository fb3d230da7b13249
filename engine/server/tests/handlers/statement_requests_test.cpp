// SQL statements and server procedures through the engine's own remote
// sessions against the server: one workload run locally and remotely gives
// the same kinds, counts and table contents; parse errors keep their
// positions; callbacks and transactions reach the client; a connection
// dropped in mid-statement leaves the session usable; parameter lists
// keep their limits both ways.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/sessions/parameter_list.h"
#include "core/tables/data_table.h"
#include "cursor/cursor/data_cursor.h"
#include "server/handlers/server_thread.h"
#include "server/protocol/request_codes.h"
#include "sql/statements/query_statement.h"
#include "support/error_of.h"
#include "support/fault_proxy.h"
#include "support/server_harness.h"
#include "testing/refused_writes.h"

namespace vortaq {
namespace {
namespace statement_requests_test {

using testing::ErrorOf;
using testing::RawClient;
using testing::ServerHarness;

constexpr std::uint16_t kProcedureRequest = 1251;

// Parameter values built by hand: integers and texts.
struct Params {
  std::vector<TFieldDefinition> defs;
  std::vector<std::uint8_t> data;
  // Holds addresses of elements of defs. A later Add may move those elements, so View has to be
  // called again after it.
  std::vector<const TFieldDefinition*> pointers;

  // A value takes one flag byte, 1 for present and 0 for null, and then Size bytes; Offset names
  // the flag byte. Text followed by Int gives offsets 0 and 22 and 27 bytes in total. Size bytes
  // are copied from Value even for a null, so Value must be readable in both cases.
  void Add(std::uint8_t Type, std::uint16_t Size, const void* Value, bool Null = false) {
    TFieldDefinition def{};
    def.FieldNum = static_cast<std::uint16_t>(defs.size() + 1);
    def.DataType = Type;
    def.DataSize = Size;
    def.Offset = static_cast<std::uint16_t>(data.size());
    defs.push_back(def);
    data.push_back(Null ? 0 : 1);
    const auto* bytes = static_cast<const std::uint8_t*>(Value);
    data.insert(data.end(), bytes, bytes + Size);
  }
  void Int(std::int32_t Value) { Add(ftInteger, 4, &Value); }
  // The buffer is 21 zero bytes and at most 20 are copied, so a closing zero is left whatever the
  // length, and longer text is cut. "alicate" fills 7 bytes and leaves 14 zeros.
  void Text(const std::string& Value) {
    std::vector<char> bytes(21, 0);
    std::memcpy(bytes.data(), Value.data(), std::min<std::size_t>(Value.size(), 20));
    Add(ftString, 21, bytes.data());
  }
  // The pointers are rebuilt on each call because defs may have moved. Keep this object alive and
  // unchanged while the view is in use. Blobs is left empty; a caller with a BLOB sets it on the
  // returned view.
  TStatementParams View() {
    pointers.clear();
    for (const auto& def : defs) pointers.push_back(&def);
    return TStatementParams{pointers, data, {}};
  }
};

// What one statement did, as the client sees it.
struct Outcome {
  int type = 0;
  std::int32_t rows = 0;
  std::string table;
  std::int32_t parameters = 0;
  // Stays -1 for statements other than a SELECT. RunSql stores -2 when a local SELECT hands back
  // no cursor, so that case shows up as a mismatch.
  std::int32_t count = -1;  // a SELECT's rows
  std::string plan;
  // Compares the members one by one, the plan text included, so a remote run has to report the
  // same plan as a local one.
  bool operator==(const Outcome&) const = default;
};

// Lets a failed comparison print both outcomes in readable form. It sits in the same namespace as
// Outcome so that the test library finds it.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "{type " << o.type << ", rows " << o.rows << ", table '" << o.table << "', params "
            << o.parameters << ", count " << o.count << ", plan\n" << o.plan << "}";
}

// Runs one statement from prepare to result on either kind of directory. What the caller needs is
// copied into the Outcome before the statement goes out of scope.
Outcome RunSql(TDataDirectory& Directory, const std::string& Sql, Params* Values = nullptr) {
  TQueryStatement statement(Directory);
  statement.PrepareStatement(Sql);
  TDataCursor* result = nullptr;
  Outcome o;
  statement.ExecuteStatement(result, Values != nullptr ? Values->View() : TStatementParams{}, true, &o.plan);
  o.type = statement.StatementType();
  o.rows = statement.RowsAffected();
  o.table = statement.TableName();
  o.parameters = statement.ParametersCount();
  // Only the times may differ.
  o.plan = std::regex_replace(o.plan, std::regex("in [0-9.,]+ seconds"), "in # seconds");
  // A plan's "in 0.015 seconds" has become "in # seconds" by now. A remote SELECT takes its row
  // count from the result information the server sent, a local one from the cursor it was handed.
  if (o.type == qtSelect) {
    o.count = statement.IsRemote() ? statement.RemoteResult().RecordCount
                                   : (result != nullptr ? result->GetRecordCount() : -2);
  }
  return o;
}

// Every visible row of a table, each value's bytes as hex, in the table's
// physical order.
std::vector<std::string> Dump(TDataDirectory& Directory, const std::string& Table) {
  TDataCursor cursor(Directory, true);
  cursor.SetTableName(Table);
  cursor.OpenCursor(true);
  std::vector<std::string> rows;
  // Sized from the opened cursor; the loop reads record after record into this one buffer.
  std::vector<std::uint8_t> record(cursor.RecordSize());
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    std::string row;
    for (std::uint16_t i = 1; i <= cursor.FieldCount(); ++i) {
      const TFieldDefinition& field = *cursor.GetFieldDefinitionByPos(i);
      // Hidden and BLOB columns are left out, so equal dumps say nothing about memo contents.
      if (field.Hidden != 0 || field.DataType == ftBlob) continue;
      // The buffer has 64 bytes of room beyond the field's size, but only DataSize bytes go into
      // the dump.
      std::vector<std::uint8_t> value(field.DataSize + 64, 0);
      bool blank = false;
      cursor.GetField(i, record.data(), value.data(), blank);
      row += field.FieldName.Str() + "=";
      // A null is written as a word of its own, so it cannot pass for a value whose bytes are
      // zero.
      if (blank) {
        row += "NULL;";
        continue;
      }
      static const char kHex[] = "0123456789abcdef";
      // High half first: the byte 0x2A gives "2a".
      for (std::size_t b = 0; b < field.DataSize; ++b) {
        row += kHex[value[b] >> 4];
        row += kHex[value[b] & 15];
      }
      row += ';';
    }
    rows.push_back(row);
  }
  cursor.CloseCursor(false);
  return rows;
}

// A local database beside the server's, in the same engine.
struct LocalDatabase {
  // Keeps a reference to the harness's engine, so the harness must outlive this object. Given the
  // name of the server's own folder, it opens the same files beside the server; create_directories
  // leaves an existing folder as it is.
  explicit LocalDatabase(ServerHarness& H, const std::string& Folder) : engine(H.engine) {
    std::filesystem::create_directories(H.folder.System(Folder));
    session = engine.StartDataSession();
    session->SetInsideEngine(true);
    directory = session->OpenDataDirectory(Folder, H.folder.Engine(Folder) + "\\", false, true, false);
  }
  // The directory was opened through the session, so it is closed first.
  ~LocalDatabase() {
    session->CloseDataDirectory(directory, true);
    engine.CloseDataSession(session);
  }
  TDataEngine& engine;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
};

// The workload: tables made, filled, changed and queried.
const char* const kWorkload[] = {
    "CREATE TABLE itens (k INTEGER, g INTEGER, descr VARCHAR(20), preco FLOAT, PRIMARY KEY (k))",
    "CREATE TABLE grupos (g INTEGER, nome VARCHAR(20))",
    "INSERT INTO itens VALUES (1, 1, 'parafuso', 1.5)",
    "INSERT INTO itens VALUES (2, 2, 'porca', 0.25)",
    "INSERT INTO itens VALUES (3, 2, 'arruela', 0.1)",
    "INSERT INTO itens VALUES (4, 1, 'prego', 0.05)",
    "INSERT INTO itens VALUES (5, 3, 'broca', 12)",
    "INSERT INTO grupos VALUES (1, 'fixadores')",
    "INSERT INTO grupos VALUES (2, 'roscas')",
    "INSERT INTO grupos VALUES (3, 'ferramentas')",
    "UPDATE itens SET preco = preco * 2 WHERE g = 2",
    "DELETE FROM itens WHERE k = 4",
    "SELECT * FROM itens",
    "SELECT i.k, g.nome FROM itens i INNER JOIN grupos g ON i.g = g.g WHERE g.g < 3",
    "SELECT g, COUNT(*), SUM(preco) FROM itens GROUP BY g",
    "SELECT descr, preco FROM itens ORDER BY preco DESC",
    "SELECT * FROM itens WHERE k > 100",
    "CREATE INDEX porgrupo ON itens (g)",
    "START TRANSACTION",
    "INSERT INTO itens VALUES (6, 3, 'serra', 30)",
    "ROLLBACK",
    "START TRANSACTION",
    "UPDATE itens SET descr = 'porca sextavada' WHERE k = 2",
    "COMMIT",
    "CREATE TABLE rascunho (x INTEGER)",
    "DROP TABLE rascunho",
    "SELECT COUNT(*) FROM itens",
};

TEST(StatementRequests, TheWorkloadGivesTheSameResultsLocallyAndRemotely) {
  ServerHarness h;
  LocalDatabase local(h, "local");
  auto client = h.Client();
  TDataDirectory* loja = client->OpenDataDirectory("Loja", "", false, false, true);

  // Order matters, since later statements work on what earlier ones left. Each one runs on both
  // sides before the next, so the trace names the first statement where the two part.
  for (const char* sql : kWorkload) {
    SCOPED_TRACE(sql);
    const Outcome here = RunSql(*local.directory, sql);
    const Outcome there = RunSql(*loja, sql);
    EXPECT_EQ(there, here);
  }
  // Parameters travel with their values.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const std::string sql = "UPDATE itens SET descr = ? WHERE k = ?";
    // Each side gets its own parameter set, filled in the order of the question marks: the text
    // goes to descr and the 5 to k.
    Params a, b;
    a.Text("alicate");
    a.Int(5);
    b.Text("alicate");
    b.Int(5);
    EXPECT_EQ(RunSql(*loja, sql, &b), RunSql(*local.directory, sql, &a));
  }
  // The workload's transactions ended by ROLLBACK and COMMIT, and the client's directory has to
  // show neither as still open.
  EXPECT_FALSE(loja->InTransaction());
  client->CloseDataDirectory(loja, false);

  // What the server's database holds now is what the local one holds.
  LocalDatabase served(h, "loja");
  // This reads the server's folder directly, past the protocol, so the comparison covers what was
  // stored and not only what was reported.
  for (const char* table : {"itens", "grupos"}) {
    SCOPED_TRACE(table);
    const auto expected = Dump(*local.directory, table);
    // Two empty dumps would also be equal, so the size is checked first. Five rows went into
    // itens, k = 4 was deleted and k = 6 was rolled back, which leaves 4.
    EXPECT_EQ(expected.size(), std::string(table) == "itens" ? 4u : 3u);
    EXPECT_EQ(Dump(*served.directory, table), expected);
  }
}

TEST(StatementRequests, LiveResultsCarryTheUsersRightsAndCannedOnesAllRights) {
  ServerHarness h;
  auto bia = h.Client("bia", "senha");
  TDataDirectory* loja = bia->OpenDataDirectory("Loja", "", false, false, true);
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live);
    TQueryStatement statement(*loja);
    statement.SetWantLiveResult(live);
    statement.PrepareStatement("SELECT * FROM Clientes WHERE Codigo > 1");
    // The information is there once the statement is prepared; nothing has been executed yet.
    const TRemoteResultInfo& result = statement.RemoteResult();
    ASSERT_TRUE(result.Valid);
    EXPECT_EQ(result.Live, live);
    EXPECT_EQ(statement.IsLiveResult(), live);
    // One comparison serves both passes: the live result is read-only for this user, and the
    // canned one is not.
    EXPECT_EQ(result.ReadOnly, live);
    EXPECT_EQ(result.TableFields.size(), 2u);
    // A live result also names the database it lies in and carries a handle for it.
    if (live) {
      EXPECT_EQ(result.DirectoryName, "Loja");
      EXPECT_NE(result.DirectoryHandle, 0);
    }
    TDataCursor* rows = nullptr;
    statement.ExecuteStatement(rows);
    // A live result counts its rows when the cursor requests ask.
    if (!live) {
      // Of the three rows in Clientes, two have a Codigo above 1.
      EXPECT_EQ(statement.RemoteResult().RecordCount, 2);
    }
  }
  // Saving a result needs the create right.
  {
    TQueryStatement statement(*loja);
    statement.PrepareStatement("SELECT * FROM Clientes");
    TDataCursor* rows = nullptr;
    statement.ExecuteStatement(rows);
    std::string database = "Loja", table = "Copia";
    // The same user may run the query; it is the saving that is refused.
    EXPECT_EQ(ErrorOf([&] { statement.SaveResultToTable(database, table, false); }), VORTAQ_REMOTENOTAUTH);
  }
  bia->CloseDataDirectory(loja, false);

  auto ann = h.Client();
  loja = ann->OpenDataDirectory("Loja", "", false, false, true);
  {
    // The inner block frees the statement before its directory is closed further down.
    TQueryStatement statement(*loja);
    statement.PrepareStatement("SELECT * FROM Clientes WHERE Codigo < 3");
    TDataCursor* rows = nullptr;
    statement.ExecuteStatement(rows);
    std::string database = "Loja", table = "Copia";
    statement.SaveResultToTable(database, table, false);
  }
  // The saved table holds just the rows the filter let through, those with Codigo 1 and 2.
  EXPECT_EQ(RunSql(*loja, "SELECT * FROM Copia").count, 2);
  ann->CloseDataDirectory(loja, false);
}

// The files that EXPORT and IMPORT name are the server's and follow the
// rule of the files the cursor requests name: an ordinary user's stay
// inside the table's database folder (absolute names and ".." are 11288
// naming the database); an administrator's are taken as given.
TEST(StatementRequests, SqlExportAndImportFilesFollowTheServersRuleForFiles) {
  ServerHarness h;
  auto ann = h.Client();
  TDataDirectory* loja = ann->OpenDataDirectory("Loja", "", false, false, true);
  RunSql(*loja, "CREATE TABLE Itens (Codigo INTEGER, Nome VARCHAR(30))");
  for (const char* row : {"(1, 'lixa')", "(2, 'cola')", "(3, 'prego')"})
    RunSql(*loja, std::string("INSERT INTO Itens VALUES ") + row);
  // Lies beside the database folder, not in it. From inside loja the two relative names below lead
  // to this same file.
  const std::string outside = h.folder.Engine("fora.txt");
  // An absolute name, then a climb with each kind of separator. With both statements that makes
  // six refusals.
  for (const std::string& name : {outside, std::string("..\\fora.txt"), std::string("../fora.txt")}) {
    for (const std::string& sql : {"EXPORT TABLE Itens TO \"" + name + "\"",
                                  "IMPORT TABLE Itens FROM \"" + name + "\""}) {
      SCOPED_TRACE(sql);
      TErrorNames names;
      EXPECT_EQ(ErrorOf([&] { RunSql(*loja, sql); }, &names), VORTAQ_REMOTENOTAUTH);
      // The error has to name the database and the user, not just carry the code.
      EXPECT_EQ(names.DatabaseName, "Loja");
      EXPECT_EQ(names.UserName, "ann");
    }
  }
  // A refused export must not have created the file before it was refused. The three names lead to
  // one place, so one check covers them.
  EXPECT_FALSE(std::filesystem::exists(h.folder.System("fora.txt")));
  EXPECT_EQ(RunSql(*loja, "EXPORT TABLE Itens TO \"dentro.txt\"").rows, 3);
  EXPECT_TRUE(std::filesystem::exists(h.folder.System("loja/dentro.txt")));
  RunSql(*loja, "CREATE TABLE Volta (Codigo INTEGER, Nome VARCHAR(30))");
  EXPECT_EQ(RunSql(*loja, "IMPORT TABLE Volta FROM \"dentro.txt\"").rows, 3);
  // The join matches both columns, so a count of 3 shows that the values came back from the file
  // and not merely the number of rows.
  EXPECT_EQ(RunSql(*loja, "SELECT * FROM Volta v, Itens i WHERE v.Codigo = i.Codigo AND v.Nome = i.Nome").count, 3);
  ann->CloseDataDirectory(loja, false);

  auto root = h.Client("root", "raiz");
  loja = root->OpenDataDirectory("Loja", "", false, false, true);
  // Comes last because it creates the very file whose absence was checked above.
  EXPECT_EQ(RunSql(*loja, "EXPORT TABLE Itens TO \"" + outside + "\"").rows, 3);
  EXPECT_TRUE(std::filesystem::exists(h.folder.System("fora.txt")));
  root->CloseDataDirectory(loja, false);
}

TEST(StatementRequests, ParseErrorsKeepTheirCodeAndPositionRemotely) {
  ServerHarness h;
  LocalDatabase local(h, "local");
  auto client = h.Client();
  TDataDirectory* loja = client->OpenDataDirectory("Loja", "", false, false, true);
  // The first text breaks off on its second line, so the line number has to be carried as well as
  // the column.
  for (const char* sql : {"SELECT *\n  FROM Clientes WHERE", "SELEC 1", "SELECT * FROM Clientes WHERE (1"}) {
    SCOPED_TRACE(sql);
    TErrorNames here, there;
    TQueryStatement a(*local.directory), b(*loja);
    // The same start offsets, 3 and 7, go to both sides. A remote prepare that dropped them would
    // report another place than the local one.
    const auto localCode = ErrorOf([&] { a.PrepareStatement(sql, 3, 7); }, &here);
    const auto remoteCode = ErrorOf([&] { b.PrepareStatement(sql, 3, 7); }, &there);
    EXPECT_EQ(localCode, VORTAQ_SQLPARSE);
    EXPECT_EQ(remoteCode, localCode);
    EXPECT_EQ(there.Line, here.Line);
    EXPECT_EQ(there.Column, here.Column);
    // The handle stays good for the next text.
    EXPECT_EQ(RunSql(*loja, "SELECT * FROM Clientes").count, 3);
  }
  // The server logs the statement's text with the error.
  bool logged = false;
  // The third text is looked for in the whole log, whatever line it is on; if it is missing, the
  // log is printed below.
  for (const std::string& line : h.LogTexts()) logged = logged || line.find("Additional info [SELECT * FROM Clientes WHERE (1]") != std::string::npos;
  EXPECT_TRUE(logged) << ::testing::PrintToString(h.LogTexts());
  client->CloseDataDirectory(loja, false);
}

// A chain of RIGHT OUTER joins that cannot be turned round, sent by a
// logged-in client, is answered with the SQL error that names the join,
// at its place; the server goes on serving that client and the others.
TEST(StatementRequests, ARightJoinChainThatCannotTurnRoundIsAnsweredWithAnError) {
  ServerHarness h;
  auto client = h.Client();
  // A second client keeps the same database open throughout, to show that a failed prepare does
  // not disturb it.
  auto other = h.Client("bia", "senha");
  TDataDirectory* loja = client->OpenDataDirectory("Loja", "", false, false, true);
  TDataDirectory* seen = other->OpenDataDirectory("Loja", "", false, false, true);
  const char* const statements[] = {
      "SELECT a1.Codigo FROM Clientes a1 LEFT OUTER JOIN Clientes a2 ON ((\"Codigo\" < "
      "\"Codigo\")) LEFT OUTER JOIN Clientes a3 ON ((\"Codigo\" < \"Codigo\")) RIGHT JOIN "
      "Clientes a4 ON ((\"Codigo\" < \"Codigo\")) RIGHT JOIN Clientes a5 ON ((\"Codigo\" < "
      "\"Codigo\")) JOIN Clientes a6 ON ((\"Codigo\" < Codigo))",
      "INSERT INTO Ordens SELECT a1.* FROM Clientes a1 LEFT OUTER JOIN Clientes a2 ON "
      "(\"Codigo\" < \"Codigo\") RIGHT JOIN Clientes a4 ON (\"Codigo\" < \"Codigo\") RIGHT "
      "JOIN Clientes a5 ON (\"Codigo\" < \"Codigo\")",
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    TErrorNames names;
    TQueryStatement statement(*loja);
    EXPECT_EQ(ErrorOf([&] { statement.PrepareStatement(sql); }, &names), VORTAQ_SQLPARSE);
    // In both texts the join that gets named is the last RIGHT JOIN, the one of a5.
    EXPECT_NE(names.Message.find("RIGHT OUTER JOIN of table correlation name a5"),
              std::string::npos)
        << names.Message;
    // Both texts are a single line, so the line must be 1. A column beyond 1 shows that the error
    // points into the text and not at its start.
    EXPECT_EQ(names.Line, 1);
    EXPECT_GT(names.Column, 1);
    EXPECT_EQ(RunSql(*loja, "SELECT * FROM Clientes").count, 3);
    // Ordens keeps its two rows, so the refused INSERT with its SELECT added nothing.
    EXPECT_EQ(RunSql(*seen, "SELECT * FROM Ordens").count, 2);
  }
  EXPECT_EQ(h.server->GetServerConnectedSessionCount(), 2);
  client->CloseDataDirectory(loja, false);
  other->CloseDataDirectory(seen, false);
}

TEST(StatementRequests, TransactionsAreMirroredOnTheClientsDirectory) {
  ServerHarness h;
  auto client = h.Client();
  TDataDirectory* loja = client->OpenDataDirectory("Loja", "", false, false, true);
  RunSql(*loja, "CREATE TABLE contas (n INTEGER, saldo INTEGER)");
  for (int n = 1; n <= 3; ++n) RunSql(*loja, "INSERT INTO contas VALUES (" + std::to_string(n) + ", 100)");
  RunSql(*loja, "START TRANSACTION");
  EXPECT_TRUE(loja->InTransaction());
  // The delete reports 3 rows inside the transaction, and after the rollback the 3 are back. The
  // next transaction deletes n = 1 and commits, which leaves 2.
  EXPECT_EQ(RunSql(*loja, "DELETE FROM contas").rows, 3);
  RunSql(*loja, "ROLLBACK");
  EXPECT_FALSE(loja->InTransaction());
  EXPECT_EQ(RunSql(*loja, "SELECT * FROM contas").count, 3);
  RunSql(*loja, "START TRANSACTION");
  RunSql(*loja, "DELETE FROM contas WHERE n = 1");
  RunSql(*loja, "COMMIT");
  EXPECT_FALSE(loja->InTransaction());
  EXPECT_EQ(RunSql(*loja, "SELECT * FROM contas").count, 2);
  // A transaction over named tables is mirrored too.
  RunSql(*loja, "START TRANSACTION WITH contas");
  EXPECT_TRUE(loja->InTransaction());
  // Deletes both remaining rows; the count of 2 further down shows that the rollback also worked
  // for the named table.
  RunSql(*loja, "DELETE FROM contas");
  RunSql(*loja, "ROLLBACK");
  EXPECT_FALSE(loja->InTransaction());
  EXPECT_EQ(RunSql(*loja, "SELECT * FROM contas").count, 2);
  client->CloseDataDirectory(loja, false);
}

// The server's Loja with an empty table contas, open in a remote session
// and in a local session beside the server.
struct ServedAccounts {
  // Runs after the members below are initialised, so loja is already open here.
  ServedAccounts() {
    RunSql(*loja, "CREATE TABLE contas (n INTEGER, saldo INTEGER)");
  }
  // Runs before the members are destroyed, so the client is still there to close its directory.
  ~ServedAccounts() { client->CloseDataDirectory(loja, false); }
  // The order of these members matters: the others are made from the harness, and loja from
  // client. Destruction goes the other way, so the client and the local session are gone before
  // the server and its engine.
  ServerHarness h;
  LocalDatabase beside{h, "loja"};
  std::unique_ptr<TDataSession> client = h.Client();
  TDataDirectory* loja = client->OpenDataDirectory("Loja", "", false, false, true);
};

// A COMMIT the server cannot write, sent as SQL or as the directory's
// call, comes back as the write error naming the table and the condition
// and ends the transaction rolled back on the server and in the client's
// mirror alike. The ROLLBACK that follows, by SQL or by the directory's
// call, succeeds and does nothing, and both sides forget the failure: a
// second ROLLBACK finds no transaction.
TEST(StatementRequests, ARollbackAfterARemoteCommitThatFailedSucceedsAndDoesNothing) {
  ServedAccounts served;
  TDataDirectory* loja = served.loja;
  LocalDatabase& beside = served.beside;
  RunSql(*loja, "INSERT INTO contas VALUES (1, 100)");
  // Element 0 commits and element 1 rolls back, here and in byCall. The cases below hold
  // references into these two arrays, so the arrays must stay alive through the loop.
  const std::function<void()> bySql[] = {[&] { RunSql(*loja, "COMMIT"); },
                                         [&] { RunSql(*loja, "ROLLBACK"); }};
  const std::function<void()> byCall[] = {[&] { loja->CommitTransaction(false, true, false); },
                                          [&] { loja->RollbackTransaction(false); }};
  const struct {
    const char* Name;
    const std::function<void()>& Commit;
    const std::function<void()>& Rollback;
  } cases[] = {
      {"SQL, then SQL", bySql[0], bySql[1]},
      {"SQL, then the directory", bySql[0], byCall[1]},
      {"the directory, then SQL", byCall[0], bySql[1]},
      {"the directory, then the directory", byCall[0], byCall[1]},
  };
  // The next number to insert, and one more than the rows in the table: 1 row with next at 2, then
  // 2 rows with next at 3. The four rounds end with 5 rows and next at 6.
  int next = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RunSql(*loja, "START TRANSACTION");
    // Row 100 belongs to the commit that fails, so it must not turn up in a later count.
    RunSql(*loja, "INSERT INTO contas VALUES (100, 0)");
    TErrorNames names;
    {
      ::vortaq::testing::TRefusedWrites full(ENOSPC);
      // The refusal is limited to this block and ends at its closing brace, so the statements that
      // follow can write again.
      EXPECT_EQ(ErrorOf(c.Commit, &names), VORTAQ_WRITEERR);
    }
    EXPECT_EQ(names.TableName, "contas");
    EXPECT_EQ(names.Message, "the disk is full");
    EXPECT_FALSE(loja->InTransaction());
    // The client remembers the failure until the next rollback, which is how that rollback can
    // succeed with no transaction running.
    EXPECT_TRUE(loja->CommitFailed());
    // The server's transaction ended too: its lock is free for another.
    RunSql(*beside.directory, "START TRANSACTION");
    // Frees the lock again for the rest of the round. Had the server's transaction still held it,
    // the START TRANSACTION above would have failed.
    RunSql(*beside.directory, "ROLLBACK");

    EXPECT_EQ(ErrorOf(c.Rollback), 0);
    EXPECT_FALSE(loja->InTransaction());
    EXPECT_FALSE(loja->CommitFailed());
    TErrorNames again;
    // The first rollback used up the remembered failure, so this one gets the ordinary error for a
    // missing transaction.
    EXPECT_EQ(ErrorOf([&] { RunSql(*loja, "ROLLBACK"); }, &again), VORTAQ_SQLEXEC);
    EXPECT_EQ(again.Message, "No transaction in progress for Loja database");
    // Row 100 is gone, and the rows committed in earlier rounds are still there.
    EXPECT_EQ(RunSql(*loja, "SELECT * FROM contas").count, next - 1);
    // The next transaction starts and commits as ever.
    RunSql(*loja, "START TRANSACTION");
    EXPECT_TRUE(loja->InTransaction());
    RunSql(*loja, "INSERT INTO contas VALUES (" + std::to_string(next++) + ", 0)");
    // The same commit that failed above, now with writes allowed again.
    c.Commit();
    EXPECT_FALSE(loja->InTransaction());
    EXPECT_EQ(RunSql(*loja, "SELECT * FROM contas").count, next - 1);
  }
}

// A COMMIT the server refuses for a lock leaves its transaction as it was,
// and so the client's mirror: once the lock is free the same COMMIT, as
// SQL or as the directory's call, reaches the server and commits.
TEST(StatementRequests, ARemoteCommitRefusedForALockLeavesTheTransactionRunning) {
  ServedAccounts served;
  TDataDirectory* loja = served.loja;
  LocalDatabase& beside = served.beside;
  const struct {
    const char* Name;
    std::function<void()> Commit;
  } cases[] = {
      {"by SQL", [&] { RunSql(*loja, "COMMIT"); }},
      {"by the directory", [&] { loja->CommitTransaction(false, true, false); }},
  };
  // Rows committed so far. Each case inserts and commits one, so the last check expects 1 and then
  // 2.
  std::int32_t rows = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RunSql(*loja, "START TRANSACTION WITH contas");
    RunSql(*loja, "INSERT INTO contas VALUES (1, 0)");
    // A reader beside the server holds the table's read lock.
    TDataTable* reader = beside.directory->OpenDataTable("contas", "contas", {});
    // A commit has to write the table, which it cannot do while another session holds this lock.
    reader->ReadLockTable();
    EXPECT_EQ(ErrorOf(c.Commit), VORTAQ_WRITELOCK);
    // Here the transaction goes on and no failure is remembered, unlike after a write error.
    EXPECT_TRUE(loja->InTransaction());
    EXPECT_FALSE(loja->CommitFailed());
    reader->ReadUnlockTable();
    // Nothing is inserted again before this second try, so the row that arrives is the one from
    // the refused commit.
    EXPECT_EQ(ErrorOf(c.Commit), 0);
    EXPECT_FALSE(loja->InTransaction());
    beside.directory->CloseDataTable(reader, {});
    // Counted through the session beside the server, so the row is seen by someone other than the
    // one who committed it.
    EXPECT_EQ(RunSql(*beside.directory, "SELECT * FROM contas").count, ++rows);
  }
}

// Receives abort progress callbacks, counts them and keeps their percentages. The statement holds
// only its address, so it must be declared before the statement and outlive it.
struct Relay {
  int calls = 0;
  std::vector<std::uint16_t> percents;
  std::function<void()> onCall;
  // A plain function, as the callback type needs; the client data carries the object's address and
  // is cast back here. Setting abort to false lets the statement go on.
  static void Abort(TStatementClientData d, std::uint16_t percent, bool& abort) {
    auto* self = reinterpret_cast<Relay*>(d);
    ++self->calls;
    self->percents.push_back(percent);
    abort = false;
    // Comes last, so the call is already counted when the hook cuts the connection. An empty
    // function would throw if called, hence the test.
    if (self->onCall) self->onCall();
  }
};

TEST(StatementRequests, AbortProgressReachesTheClientOnlyWhenAsked) {
  ServerHarness h;
  auto client = h.Client();
  TDataDirectory* loja = client->OpenDataDirectory("Loja", "", false, false, true);
  Relay relay;
  {
    TQueryStatement statement(*loja);
    statement.SetAbortProgressCallback(reinterpret_cast<TStatementClientData>(&relay), &Relay::Abort);
    statement.PrepareStatement("UPDATE Clientes SET Codigo = Codigo + 10");
    TDataCursor* result = nullptr;
    // The callback is registered, but the last argument does not ask for progress, so no call may
    // arrive.
    statement.ExecuteStatement(result, {}, false, nullptr, false);
    EXPECT_EQ(relay.calls, 0);
    // Runs the same prepared update again, this time asking for progress. The codes have by then
    // gone up by 20, and the 3 rows checked below are this run's.
    statement.ExecuteStatement(result, {}, false, nullptr, true);
    // The number of reports is not fixed, so the test holds only that there is at least one and
    // that the last one says 100.
    EXPECT_GE(relay.calls, 1);
    ASSERT_FALSE(relay.percents.empty());
    EXPECT_EQ(relay.percents.back(), 100);
    EXPECT_EQ(statement.RowsAffected(), 3);
  }
  client->CloseDataDirectory(loja, false);
}

TEST(StatementRequests, AConnectionDroppedInMidStatementLeavesTheSessionUsable) {
  ServerHarness h;
  testing::FaultProxy proxy(h.Port());
  // The client connects to the proxy's port, so its connection can be cut while the server and the
  // session's state stay up.
  auto client = h.Client("ann", "segredo", proxy.Port());
  TDataDirectory* loja = client->OpenDataDirectory("Loja", "", false, false, true);
  Relay relay;
  relay.onCall = [&] {
    // The network goes while the server waits for the answer, and stays
    // away for the one reconnect.
    proxy.refuse = true;
    // New connections are refused before the old ones are dropped. The other way round, the
    // reconnect could slip in between and the statement would not fail.
    proxy.DropAll();
  };
  {
    TQueryStatement statement(*loja);
    statement.SetAbortProgressCallback(reinterpret_cast<TStatementClientData>(&relay), &Relay::Abort);
    statement.PrepareStatement("UPDATE Clientes SET Codigo = Codigo + 10");
    TDataCursor* result = nullptr;
    EXPECT_EQ(ErrorOf([&] { statement.ExecuteStatement(result, {}, false, nullptr, true); }),
              VORTAQ_REMOTECOMMLOST);
    // One call and no more: the answer to it never gets back to the server over the cut
    // connection.
    EXPECT_EQ(relay.calls, 1);
    // Freeing the handle without a connection raises nothing.
  }
  // Opened again only after the inner block has ended, so the statement was freed while the
  // network was still away.
  proxy.refuse = false;
  relay.onCall = nullptr;
  // The next statement reconnects to the same session and its database.
  EXPECT_EQ(RunSql(*loja, "SELECT * FROM Clientes WHERE Codigo > 10").count, 3);
  // The query above found 3 rows over 10, so the update was completed on the server although its
  // answer was lost. This one puts the codes back and shows that the session can still write.
  EXPECT_EQ(RunSql(*loja, "UPDATE Clientes SET Codigo = Codigo - 10").rows, 3);
  client->CloseDataDirectory(loja, false);
}

TEST(StatementRequests, HandlesAreOnlyGoodForTheSessionThatMadeThem) {
  ServerHarness h;
  RawClient a(h.engine, h.Port()), b(h.engine, h.Port());
  ASSERT_EQ(a.Connect(42900, false, "A", 1), 0);
  ASSERT_EQ(a.Login("ann", "segredo"), 0);
  ASSERT_EQ(b.Connect(42900, false, "B", 2), 0);
  ASSERT_EQ(b.Login("ann", "segredo"), 0);
  ASSERT_EQ(a.Request(REQUEST_OPENDATADIR, [](TMessageWriter& w) {
    w.PackText("Loja");
    w.PackBoolean(false);
  }), 0);
  // Items are unpacked in the order they were packed; a directory's handle is the first in this
  // reply.
  const std::int32_t directory = a.Reply().UnpackInt32();
  ASSERT_EQ(a.Request(REQUEST_CREATESTMT, [&](TMessageWriter& w) { w.PackInt32(directory); }), 0);
  const std::int32_t statement = a.Reply().UnpackInt32();
  // Both clients are logged in as the same user, so the refusal rests on the session and not on
  // the user's rights.
  EXPECT_EQ(b.Request(REQUEST_CREATESTMT, [&](TMessageWriter& w) { w.PackInt32(directory); }),
            VORTAQ_REMOTEINVREQUEST);
  EXPECT_EQ(b.Request(REQUEST_FREESTMT, [&](TMessageWriter& w) { w.PackInt32(statement); }),
            VORTAQ_REMOTEINVREQUEST);
  // A 4.08 client's prepare has no offsets.
  RawClient old(h.engine, h.Port());
  ASSERT_EQ(old.Connect(40800, false, "C", 3), 0);
  ASSERT_EQ(old.Login("ann", "segredo"), 0);
  // This older version sends just the name; RawPrepare below adds a flag from 4.17 on.
  ASSERT_EQ(old.Request(REQUEST_OPENDATADIR, [](TMessageWriter& w) { w.PackText("Loja"); }), 0);
  const std::int32_t oldDirectory = old.Reply().UnpackInt32();
  ASSERT_EQ(old.Request(REQUEST_CREATESTMT, [&](TMessageWriter& w) { w.PackInt32(oldDirectory); }), 0);
  const std::int32_t oldStatement = old.Reply().UnpackInt32();
  const std::string sql = "DELETE FROM Ordens";
  // Handle, length of the text, its bytes, a flag and a number. From 4.09 on two offsets follow,
  // as RawPrepare shows.
  ASSERT_EQ(old.Request(REQUEST_PREPARESTMT, [&](TMessageWriter& w) {
    w.PackInt32(oldStatement);
    w.PackInt32(static_cast<std::int32_t>(sql.size()));
    w.Pack(sql.data(), static_cast<std::int32_t>(sql.size()));
    w.PackBoolean(false);
    w.PackInt32(-1);
  }), 0);
  EXPECT_EQ(old.Reply().UnpackByte(), qtDelete);
  // The three flags are read only to get past them to the parameter count.
  old.Reply().UnpackBoolean();
  old.Reply().UnpackBoolean();
  old.Reply().UnpackBoolean();
  EXPECT_EQ(old.Reply().UnpackInt32(), 0);  // parameters: a 4.08 client gets them
  EXPECT_EQ(old.Reply().UnpackText(), "Ordens");
  // An SQL length beyond the message is refused, the connection intact.
  EXPECT_EQ(a.Request(REQUEST_PREPARESTMT, [&](TMessageWriter& w) {
    w.PackInt32(statement);
    // Claims 1,073,741,824 bytes while a single one follows.
    w.PackInt32(1 << 30);
    w.Pack("x", 1);
  }), VORTAQ_UNCOMPRESS);
  // Succeeds because the refused prepare left both the connection and the handle in place. The
  // second try finds the handle gone.
  EXPECT_EQ(a.Request(REQUEST_FREESTMT, [&](TMessageWriter& w) { w.PackInt32(statement); }), 0);
  EXPECT_EQ(a.Request(REQUEST_FREESTMT, [&](TMessageWriter& w) { w.PackInt32(statement); }),
            VORTAQ_REMOTEINVREQUEST);
}

// Every step and log line a statement reported.
struct Lines {
  std::vector<std::string> lines;
  static void Step(TStatementClientData d, std::string& step, std::uint16_t percent) {
    reinterpret_cast<Lines*>(d)->lines.push_back(step + " " + std::to_string(percent));
  }
  // A line's clock time is when each run got there: the local and the
  // remote run may cross a second apart.
  static void Log(TStatementClientData d, std::string& line) {
    // Built once, on the first call. "9:05:07" and "10:05:07" both become "hh:mm:ss", as the hour
    // may have one or two digits.
    static const std::regex clock("[0-9]{1,2}:[0-9]{2}:[0-9]{2}");
    // The "log " prefix tells log lines from steps in the one list, which also keeps the order in
    // which they came.
    reinterpret_cast<Lines*>(d)->lines.push_back("log " + std::regex_replace(line, clock, "hh:mm:ss"));
  }
};

// Runs VERIFY TABLE on notas and returns what the callbacks collected, in order. The table must
// exist.
std::vector<std::string> Verify(TDataDirectory& Directory, bool Log) {
  // Declared before the statement, which holds its address, and so destroyed after it.
  Lines seen;
  TQueryStatement statement(Directory);
  const auto data = reinterpret_cast<TStatementClientData>(&seen);
  statement.SetSteppedProgressCallback(data, &Lines::Step);
  if (Log) statement.SetLogCallback(data, &Lines::Log);
  statement.PrepareStatement("VERIFY TABLE notas");
  TDataCursor* result = nullptr;
  // The last argument asks for log lines and goes together with the callback set above; without
  // Log neither is given.
  statement.ExecuteStatement(result, {}, false, nullptr, true, false, Log);
  return seen.lines;
}

TEST(StatementRequests, MemoParametersAndVerifyLinesMatchALocalRun) {
  ServerHarness h;
  LocalDatabase local(h, "local");
  auto client = h.Client();
  TDataDirectory* loja = client->OpenDataDirectory("Loja", "", false, false, true);
  // Longer than the 65535 a 16-bit length can hold, so the length has to travel in a wider field.
  const std::string text(70000, 'm');
  for (TDataDirectory* directory : {local.directory, loja}) {
    SCOPED_TRACE(directory == loja ? "remote" : "local");
    RunSql(*directory, "CREATE TABLE notas (n INTEGER, texto MEMO)");
    // A memo parameter: its slot names the BLOB by position.
    Params values;
    values.Int(1);
    TFieldDefinition memo{};
    memo.FieldNum = 2;
    memo.DataType = ftBlob;
    memo.SubType = fstMemo;
    memo.DataSize = 8;
    // The integer before it took 5 bytes, so this slot starts at offset 5.
    memo.Offset = static_cast<std::uint16_t>(values.data.size());
    values.defs.push_back(memo);
    const std::uint32_t length = static_cast<std::uint32_t>(text.size()), id = 1;
    // The slot is a flag byte, the length and the BLOB's number, both low byte first: 01, then 70
    // 11 01 00 for 70000, then 01 00 00 00 for the first BLOB.
    values.data.push_back(1);
    for (int b = 0; b < 4; ++b) values.data.push_back(static_cast<std::uint8_t>(length >> (8 * b)));
    for (int b = 0; b < 4; ++b) values.data.push_back(static_cast<std::uint8_t>(id >> (8 * b)));
    const TParamBlob blob{reinterpret_cast<const std::uint8_t*>(text.data()), length};
    TQueryStatement statement(*directory);
    statement.PrepareStatement("INSERT INTO notas VALUES (?, ?)");
    TStatementParams view = values.View();
    // The view refers to the local blob, which in turn points into text, so both must last until
    // the statement has been executed.
    view.Blobs = std::span<const TParamBlob>(&blob, 1);
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result, view);
    EXPECT_EQ(statement.RowsAffected(), 1);
    // The length is worked out where the table lies, so this shows that the whole memo arrived
    // there.
    EXPECT_EQ(RunSql(*directory, "SELECT n FROM notas WHERE LENGTH(texto) = 70000").count, 1);
  }
  // The server relays the log only when asked.
  const auto here = Verify(*local.directory, true);
  // Without this, two runs that reported nothing would count as equal.
  EXPECT_FALSE(here.empty());
  EXPECT_EQ(Verify(*loja, true), here);
  const auto quiet = Verify(*loja, false);
  EXPECT_FALSE(quiet.empty());
  // rfind from position 0 gives 0 exactly when the line begins with "log ".
  for (const std::string& line : quiet) EXPECT_NE(line.rfind("log ", 0), 0u) << line;
  client->CloseDataDirectory(loja, false);
}

// Prepares Sql on a new statement of a raw client that opened Loja; the
// statement's handle.
std::int32_t RawPrepare(RawClient& C, std::int64_t Version, const std::string& Sql) {
  // Uses EXPECT rather than ASSERT because ASSERT returns without a value, which a function with a
  // result cannot do.
  EXPECT_EQ(C.Connect(Version, false, "R", 4), 0);
  EXPECT_EQ(C.Login("ann", "segredo"), 0);
  EXPECT_EQ(C.Request(REQUEST_OPENDATADIR, [&](TMessageWriter& w) {
    w.PackText("Loja");
    if (Version >= 41700) w.PackBoolean(false);
  }), 0);
  const std::int32_t directory = C.Reply().UnpackInt32();
  EXPECT_EQ(C.Request(REQUEST_CREATESTMT, [&](TMessageWriter& w) { w.PackInt32(directory); }), 0);
  const std::int32_t statement = C.Reply().UnpackInt32();
  EXPECT_EQ(C.Request(REQUEST_PREPARESTMT, [&](TMessageWriter& w) {
    w.PackInt32(statement);
    w.PackInt32(static_cast<std::int32_t>(Sql.size()));
    w.Pack(Sql.data(), static_cast<std::int32_t>(Sql.size()));
    w.PackBoolean(false);
    w.PackInt32(-1);
    // The offsets are sent as 1 and 1.
    if (Version >= 40900) {
      w.PackInt32(1);
      w.PackInt32(1);
    }
  }), 0);
  return statement;
}

TEST(StatementRequests, OlderClientsGetTheItemsOfTheirVersion) {
  ServerHarness h;
  {
    // 4.06: the tables a transaction names; no plan flag is read.
    RawClient c(h.engine, h.Port());
    const std::int32_t statement = RawPrepare(c, 40600, "START TRANSACTION WITH Clientes, Ordens");
    ASSERT_EQ(c.Request(REQUEST_EXECUTESTMT, [&](TMessageWriter& w) {
      w.PackInt32(statement);
      // No parameters. This older form ends after three flags, where the 4.29 request further down
      // sends four.
      w.PackWord(0);
      w.PackBoolean(false);
      w.PackBoolean(false);
      w.PackBoolean(false);
    }), 0);
    c.Reply().UnpackDouble();
    EXPECT_EQ(c.Reply().UnpackInt32(), 0);
    // The number of tables comes first and then their names, in the order the statement gave them.
    EXPECT_EQ(c.Reply().UnpackInt32(), 2);
    EXPECT_EQ(c.Reply().UnpackText(), "Clientes");
    EXPECT_EQ(c.Reply().UnpackText(), "Ordens");
    // Nothing may follow the names: a client of this version would not expect another item.
    EXPECT_EQ(c.Reply().RemainingSize(), 0);
  }
  {
    // 4.10: no plan, only the result's cursor state.
    RawClient c(h.engine, h.Port());
    const std::int32_t statement = RawPrepare(c, 41000, "SELECT * FROM Clientes");
    ASSERT_EQ(c.Request(REQUEST_EXECUTESTMT, [&](TMessageWriter& w) {
      w.PackInt32(statement);
      w.PackWord(0);
      w.PackBoolean(false);
      w.PackBoolean(false);
      w.PackBoolean(false);
    }), 0);
    c.Reply().UnpackDouble();
    c.Reply().UnpackInt32();
    int items = 0;
    // Counts the items by skipping them, whatever their types.
    while (c.Reply().RemainingSize() > 0) {
      c.Reply().SkipUnpack();
      ++items;
    }
    EXPECT_EQ(items, 10);  // seven numbers, the bookmark, BOF and EOF
  }
}

TEST(StatementRequests, AStatementWaitingForACallbackCannotBeFreedOrRerun) {
  ServerHarness h;
  RawClient c(h.engine, h.Port());
  const std::int32_t statement = RawPrepare(c, 42900, "UPDATE Ordens SET Codigo = Codigo + 1");
  // Kept as a function because the same request is sent twice: once to start the statement and
  // once while it waits.
  auto execute = [&](TMessageWriter& w) {
    w.PackInt32(statement);
    w.PackWord(0);
    w.PackBoolean(false);
    w.PackBoolean(true);  // abort progress wanted
    w.PackBoolean(false);
    w.PackBoolean(false);
  };
  // The server answers with a question instead of a result. The execution stays suspended until a
  // callback response arrives, and the connection can carry other requests meanwhile.
  ASSERT_EQ(c.Request(REQUEST_EXECUTESTMT, execute), VORTAQ_REMOTECALLBACK);
  EXPECT_EQ(c.Reply().UnpackWord(), CALLBACK_ABORTPROGRESS);
  // Nested requests on the waiting statement are refused...
  EXPECT_EQ(c.Request(REQUEST_FREESTMT, [&](TMessageWriter& w) { w.PackInt32(statement); }),
            VORTAQ_REMOTEINVREQUEST);
  EXPECT_EQ(c.Request(REQUEST_EXECUTESTMT, execute), VORTAQ_REMOTEINVREQUEST);
  // ...and once answered, the execution ends as usual.
  auto answer = [](TMessageWriter& w) { w.PackBoolean(false); };
  int code = c.Request(REQUEST_CALLBACKRESPONSE, answer);
  // The number of questions is not fixed. The bound of 100 keeps a server that goes on asking from
  // holding the test forever.
  for (int more = 0; code == VORTAQ_REMOTECALLBACK && more < 100; ++more) {
    EXPECT_EQ(c.Reply().UnpackWord(), CALLBACK_ABORTPROGRESS);
    code = c.Request(REQUEST_CALLBACKRESPONSE, answer);
  }
  // The last response brings the reply of the execution itself, read here like an ordinary one: a
  // number to skip, then the 2 rows changed.
  ASSERT_EQ(code, 0);
  c.Reply().UnpackDouble();
  EXPECT_EQ(c.Reply().UnpackInt32(), 2);
  EXPECT_EQ(c.Request(REQUEST_FREESTMT, [&](TMessageWriter& w) { w.PackInt32(statement); }), 0);
}

// --- Server procedures ----------------------------------------------------------------

// Hands back its input, and one more integer: the number of parameters.
bool Echo(TClientData, TDataSession*, std::string& Name, TServerProcedureParams& Params) {
  // Any other name is reported as not handled.
  if (Name != "Eco") return false;
  // Definitions, data and BLOBs are copied together, so the caller can compare what returns byte
  // for byte.
  Params.Output = Params.Input;
  return true;
}

// Builds Count integers with the values 0, 7, 14 and so on, each in 5 bytes: a flag and four value
// bytes, low byte first. The third has offset 10 and the bytes 01 0E 00 00 00. With 1023
// parameters the last offset is 5110, well within its 16 bits.
TParameterList Integers(std::size_t Count) {
  TParameterList list;
  for (std::size_t i = 0; i < Count; ++i) {
    TFieldDefinition def{};
    def.FieldNum = static_cast<std::uint16_t>(i + 1);
    def.DataType = ftInteger;
    def.DataSize = 4;
    def.Offset = static_cast<std::uint16_t>(list.Data.size());
    list.Definitions.push_back(def);
    list.Data.push_back(1);
    const auto value = static_cast<std::uint32_t>(i * 7);
    for (int b = 0; b < 4; ++b) list.Data.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
  }
  return list;
}

TEST(StatementRequests, ProceduresTakeAndGiveAtMost1023Parameters) {
  ServerHarness h;
  // The procedure is entered in the configuration, ann gets the right to execute it, and the
  // callback does the work. No right is given to bia, which the end of the test relies on.
  h.Config().AddProcedure("Eco", "devolve");
  h.Config().AddProcedureUser("Eco", "ann", prExecuteRight);
  h.engine.SetServerProcedureCallback(0, &Echo);
  auto client = h.Client();

  // A BLOB travels as its own item.
  TParameterList in = Integers(2);
  TFieldDefinition blob{};
  blob.FieldNum = 3;
  blob.DataType = ftBlob;
  blob.DataSize = 8;
  // Two integers of 5 bytes come first, so this is 10.
  blob.Offset = static_cast<std::uint16_t>(in.Data.size());
  in.Definitions.push_back(blob);
  in.Blobs.push_back(std::vector<std::uint8_t>(100000, 0x5A));
  // Flag 1, then A0 86 01 00, which is 100000 with the low byte first, then BLOB number 1.
  const std::uint8_t slot[9] = {1, 0xA0, 0x86, 0x01, 0x00, 1, 0, 0, 0};
  in.Data.insert(in.Data.end(), slot, slot + 9);
  TParameterList out;
  client->CallRemoteProcedure("Eco", in, out);
  ASSERT_EQ(out.Count(), 3u);
  // The data includes the BLOB's slot, so its length and number have to come back unchanged too.
  EXPECT_EQ(out.Data, in.Data);
  ASSERT_EQ(out.Blobs.size(), 1u);
  EXPECT_EQ(out.Blobs[0], in.Blobs[0]);

  in = Integers(kMaxParameters);
  // Exactly at the limit, which still has to pass in both directions.
  client->CallRemoteProcedure("Eco", in, out);
  EXPECT_EQ(out.Count(), kMaxParameters);
  EXPECT_EQ(out.Data, in.Data);

  in = Integers(kMaxParameters + 1);
  EXPECT_EQ(ErrorOf([&] { client->CallRemoteProcedure("Eco", in, out); }), VORTAQ_REMOTEINVREQUEST);
  // The list still held the previous call's parameters, so a count of 0 shows that a failed call
  // empties it.
  EXPECT_EQ(out.Count(), 0u);
  // The server refuses a longer list from a client that sends one anyway.
  RawClient raw(h.engine, h.Port());
  ASSERT_EQ(raw.Connect(), 0);
  ASSERT_EQ(raw.Login("ann", "segredo"), 0);
  // Just the name and a count one too high are sent, with no parameters after them, so the refusal
  // has to come from the count alone.
  EXPECT_EQ(raw.Request(kProcedureRequest, [&](TMessageWriter& w) {
    w.PackText("Eco");
    w.PackWord(static_cast<std::uint16_t>(kMaxParameters + 1));
  }), VORTAQ_REMOTEINVREQUEST);

  // Configured but not allowed, or not configured: 11300.
  auto bia = h.Client("bia", "senha");
  in = Integers(1);
  // The two cases share one code, so the caller cannot tell a missing right from a missing
  // procedure.
  EXPECT_EQ(ErrorOf([&] { bia->CallRemoteProcedure("Eco", in, out); }), 11300);
  EXPECT_EQ(ErrorOf([&] { client->CallRemoteProcedure("Nenhum", in, out); }), 11300);
  // The session is still good.
  client->CallRemoteProcedure("Eco", in, out);
  EXPECT_EQ(out.Count(), 1u);
  h.engine.SetServerProcedureCallback(0, nullptr);
}

}  // namespace statement_requests_test
}  // namespace
}  // namespace vortaq
