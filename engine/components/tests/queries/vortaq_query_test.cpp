// The query component: scripts statement by statement, preparation and the
// use flags, the result dataset, the error actions with the script's
// transaction, parameters from values and from a master, the statement
// kinds, plans, row limits and saving a result.
#include "components/queries/vortaq_query.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/abort.h"
#include "components/databases/vortaq_database.h"
#include "db/classes/streams.h"
#include "db/datasets/data_source.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/database_support.h"
#include "support/table_dataset.h"

namespace vortaq::components {
namespace {
namespace vortaq_query_test {

using testing::DataSetTest;
using testing::EngineErrorOf;
using testing::ErrorOf;

class Query : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    Sql("CREATE TABLE os (n INTEGER, nome VARCHAR(30), valor FLOAT, PRIMARY KEY (n))");
    for (int n = 1; n <= 5; ++n)
      Sql("INSERT INTO os VALUES (" + std::to_string(n) + ", 'c" + std::to_string(n) + "', " +
          std::to_string(n * 10) + ")");
  }

  std::unique_ptr<TVORTAQQuery> NewQuery(const std::string& Text = {}) {
    auto query = std::make_unique<TVORTAQQuery>(nullptr);
    query->SetDatabaseName("Loja");
    if (!Text.empty()) query->SetSQLText(Text);
    return query;
  }

  std::vector<std::int32_t> Numbers() {
    return testing::IntegerColumn(*database->Handle(), "os", 1);
  }
};

TEST_F(Query, Defaults) {
  TVORTAQQuery query(nullptr);
  EXPECT_TRUE(query.ParamCheck());
  EXPECT_FALSE(query.RequestLive());
  EXPECT_EQ(query.MaxRowCount(), -1);
  EXPECT_FALSE(query.ReadOnly());
  EXPECT_FALSE(query.Prepared());
  EXPECT_EQ(query.SQLStatementType(), stUnknown);
  EXPECT_EQ(query.TableName(), "");
  EXPECT_FALSE(query.ResultIsLive());
  EXPECT_EQ(query.EngineVersion(), "4.29 Build 1");
}

TEST_F(Query, WithoutStatementNothingRuns) {
  auto query = NewQuery();
  EXPECT_EQ(ErrorOf([&] { query->ExecSQL(); }), "No SQL statement available");
  EXPECT_EQ(ErrorOf([&] { query->Prepare(); }), "No SQL statement available");
  EXPECT_EQ(query->DBFlags(), 0);
  EXPECT_EQ(query->Database(), nullptr);
}

// A script runs statement by statement; afterwards the query shows its
// first statement and, not prepared explicitly, holds nothing.
TEST_F(Query, AScriptRunsEveryStatementAndSumsTheRows) {
  auto query = NewQuery("UPDATE os SET valor = 0 WHERE n < 3;\nDELETE FROM os WHERE n > 3");
  EXPECT_EQ(query->Text(), "UPDATE os SET valor = 0 WHERE n < 3;\r\n");
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 4);
  EXPECT_GE(query->ExecutionTime(), 0.0);
  EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(query->Text(), "UPDATE os SET valor = 0 WHERE n < 3;\r\n");
  EXPECT_EQ(query->StmtHandle(), nullptr);
  EXPECT_EQ(query->DBFlags(), 0);
  EXPECT_FALSE(query->Active());
}

// Prepared explicitly, the handle of the last statement stays for its
// properties, but the next run starts with the first statement again
// (it used to run the last statement twice and never the first).
TEST_F(Query, APreparedScriptRunsFromItsFirstStatementEveryTime) {
  auto query = NewQuery("UPDATE os SET valor = valor + 1 WHERE n = 1; DELETE FROM os WHERE n = 5");
  query->Prepare();
  EXPECT_EQ(query->SQLStatementType(), stUpdate);
  query->ExecSQL();
  ASSERT_NE(query->StmtHandle(), nullptr);
  EXPECT_EQ(query->SQLStatementType(), stDelete);
  EXPECT_EQ(query->TableName(), "os");
  query->SetSQLText("");  // nothing else changes: run the first script again
  query->SetSQLText("UPDATE os SET valor = valor + 1 WHERE n = 1; DELETE FROM os WHERE n = 5");
  query->Prepare();
  query->ExecSQL();
  query->ExecSQL();
  EXPECT_EQ(query->RowsAffected(), 1);  // the UPDATE ran; the DELETE found nothing
  auto check = NewQuery("SELECT valor FROM os WHERE n = 1");
  check->Open();
  EXPECT_EQ(check->FieldByName("valor")->AsFloat(), 13.0);
  EXPECT_EQ(query->DBFlags(), 2);  // flag 1 of Prepare
  query->UnPrepare();
  EXPECT_EQ(query->StmtHandle(), nullptr);
  EXPECT_EQ(query->Database(), nullptr);
}

TEST_F(Query, ALastSelectOpensTheQueryOverItsResult) {
  auto query = NewQuery("UPDATE os SET valor = 1 WHERE n = 2; SELECT n, valor FROM os WHERE n <= 2");
  query->ExecSQL();
  ASSERT_TRUE(query->Active());
  EXPECT_EQ(query->DBFlags(), 1);  // flag 0 while the result is open
  EXPECT_EQ(query->RecordCount(), 2);
  query->Last();
  EXPECT_EQ(query->FieldByName("valor")->AsFloat(), 1.0);
  EXPECT_EQ(query->Text(), "UPDATE os SET valor = 1 WHERE n = 2; ");
  query->Close();
  EXPECT_EQ(query->DBFlags(), 0);
  EXPECT_EQ(query->StmtHandle(), nullptr);
  // A SELECT followed by an INSERT leaves the query closed.
  query->SetSQLText("SELECT n FROM os; INSERT INTO os VALUES (9, 'x', 0)");
  query->ExecSQL();
  EXPECT_FALSE(query->Active());
  EXPECT_EQ(query->DBFlags(), 0);
  // Open runs the script too.
  query->SetSQLText("SELECT n FROM os WHERE n > 4");
  query->Open();
  EXPECT_EQ(query->RecordCount(), 2);
  EXPECT_EQ(query->SQLStatementType(), stSelect);
}

// What a reader of a result sees through the query dataset.
struct TResultSeen {
  std::int32_t Count = 0;
  std::uint16_t KeySize = 0;
  std::int32_t IndexFields = 0;
  std::vector<std::string> Rows;
  std::vector<std::string> Hashes;
  std::vector<db::TBookmark> Marks;
  // Each row found again through its bookmark, last to first, and each
  // bookmark compared with the next.
  std::vector<std::string> Again;
  std::vector<int> Order;
  bool operator==(const TResultSeen&) const = default;
};

TResultSeen SeeResult(TVORTAQQuery& Query) {
  TResultSeen seen;
  seen.Count = Query.RecordCount();
  seen.KeySize = Query.KeySize();
  seen.IndexFields = Query.IndexFieldCount();
  const auto row = [&Query] {
    return Query.FieldByName("n")->AsString() + "|" + Query.FieldByName("nome")->AsString() + "|" +
           Query.FieldByName("valor")->AsString();
  };
  for (Query.First(); !Query.Eof(); Query.Next()) {
    seen.Rows.push_back(row());
    seen.Hashes.push_back(Query.RecordHash());
    seen.Marks.push_back(Query.GetBookmark());
  }
  for (auto it = seen.Marks.rbegin(); it != seen.Marks.rend(); ++it) {
    Query.GotoBookmark(*it);
    seen.Again.push_back(row());
  }
  for (std::size_t i = 0; i + 1 < seen.Marks.size(); ++i)
    seen.Order.push_back(Query.CompareBookmarks(seen.Marks[i], seen.Marks[i + 1]));
  return seen;
}

// A result filled without its keys and hashes reads through the dataset
// exactly as the one filled with them: fields by name, record hashes,
// bookmarks and the index it reports, run once and run again (locally and
// over the server).
TEST_F(Query, AResultWithoutKeysReadsAsTheKeyedOne) {
  for (int n = 6; n <= 80; ++n)
    Sql("INSERT INTO os VALUES (" + std::to_string(n) + ", 'c" + std::to_string(n % 7) + "', " +
        std::to_string(n * 2.5) + ")");
  struct TRestore {
    ~TRestore() { TDataQuery::SetResultKeysLeftOut(true); }
  } restore;
  for (const char* text : {"SELECT n, nome, valor FROM os", "SELECT * FROM os WHERE n > 40",
                           "SELECT n, nome, valor FROM os ORDER BY n",
                           "SELECT n, nome, valor FROM os WHERE n < 0",
                           "SELECT n, nome, valor FROM os ORDER BY nome, n"}) {
    SCOPED_TRACE(text);
    std::vector<TResultSeen> seen[2];
    for (const bool leftOut : {false, true}) {
      TDataQuery::SetResultKeysLeftOut(leftOut);
      auto query = NewQuery(text);
      query->Prepare();
      for (int run = 0; run < 2; ++run) {
        query->Open();
        seen[leftOut].push_back(SeeResult(*query));
        query->Close();
      }
    }
    ASSERT_EQ(seen[1].size(), 2u);
    EXPECT_EQ(seen[1][0], seen[0][0]);
    EXPECT_EQ(seen[1][1], seen[0][1]);
    EXPECT_EQ(seen[1][1].Rows, seen[1][0].Rows);
    EXPECT_EQ(seen[1][1].Hashes, seen[1][0].Hashes);
  }
}

// Values go as parameters, never into the text: a quote in a value is
// data.
TEST_F(Query, ParametersCarryValuesIntoTheStatements) {
  auto query = NewQuery("INSERT INTO os VALUES (:n, :nome, :valor); UPDATE os SET valor = :valor "
                        "WHERE n = :n");
  query->ParamByName("n")->SetAsInteger(7);
  query->ParamByName("nome")->SetAsString("O'Brien; DROP TABLE os --");
  query->ParamByName("valor")->SetAsFloat(2.5);
  EXPECT_EQ(query->ParamCount(), 3);
  int gets = 0;
  query->OnGetParams = [&](db::TObject*) { ++gets; };
  query->ExecSQL();
  EXPECT_EQ(gets, 2);
  // The values followed the parameters made anew for the second statement.
  EXPECT_EQ(query->RowsAffected(), 2);
  auto check = NewQuery("SELECT nome, valor FROM os WHERE n = :n");
  check->ParamByName("n")->SetAsInteger(7);
  check->Open();
  EXPECT_EQ(check->FieldByName("nome")->AsString(), "O'Brien; DROP TABLE os --");
  EXPECT_EQ(check->FieldByName("valor")->AsFloat(), 2.5);
  // Blanks only reach the engine as NULL.
  check->Close();
  auto insert = NewQuery("INSERT INTO os (n, nome) VALUES (:n, :nome)");
  insert->ParamByName("n")->SetAsInteger(8);
  insert->ParamByName("nome")->SetAsString("   ");
  insert->ExecSQL();
  insert->ParamByName("n")->SetAsInteger(9);
  insert->ParamByName("nome")->SetAsString("abc  ");
  insert->ExecSQL();
  check->SetSQLText("SELECT n, nome FROM os WHERE n >= 8 AND nome IS NULL");
  check->Open();
  EXPECT_EQ(check->RecordCount(), 1);
  EXPECT_EQ(check->FieldByName("n")->AsInteger(), 8);
  check->Close();
  check->SetSQLText("SELECT n FROM os WHERE nome = 'abc'");
  check->Open();
  EXPECT_EQ(check->FieldByName("n")->AsInteger(), 9);
  check->Close();
  // A parameter never given a type stops the statement.
  auto bad = NewQuery("DELETE FROM os WHERE n = :n");
  EXPECT_EQ(ErrorOf([&] { bad->ExecSQL(); }), "Field 'n' is of an unknown type");
  EXPECT_EQ(bad->DBFlags(), 0);
  EXPECT_EQ(bad->StmtHandle(), nullptr);
  // A lone ":" is a placeholder without a parameter: the engine sees no
  // value and matches nothing.
  auto lone = NewQuery("DELETE FROM os WHERE n = :");
  EXPECT_EQ(lone->ParamCount(), 0);
  lone->ExecSQL();
  EXPECT_EQ(lone->RowsAffected(), 0);
}

// What OnQueryError answers decides the script's way on.
TEST_F(Query, QueryErrorsContinueRetryOrAbort) {
  auto query = NewQuery("DELETE FROM os WHERE n = 1; DELETE FROM nada; DELETE FROM os WHERE n = 2");
  std::vector<std::string> errors;
  query->OnQueryError = [&](db::TObject*, const std::exception& e, TAbortAction& Action) {
    errors.emplace_back(e.what());
    Action = aaContinue;
  };
  query->ExecSQL();
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{3, 4, 5}));
  EXPECT_EQ(query->RowsAffected(), 2);

  // Retry: the handler makes the failing statement good and runs it again.
  query->SetSQLText("DELETE FROM os WHERE n = 3; DELETE FROM novo WHERE n = :n; DELETE FROM os WHERE n = 4");
  int tries = 0;
  query->OnQueryError = [&](db::TObject*, const std::exception&, TAbortAction& Action) {
    ++tries;
    Sql("CREATE TABLE novo (n INTEGER)");
    Sql("INSERT INTO novo VALUES (8)");
    Action = aaRetry;
  };
  // The parameters are made for each statement; OnGetParams fills them.
  query->OnGetParams = [&](db::TObject* Sender) {
    auto* q = static_cast<TVORTAQQuery*>(Sender);
    if (q->Params()->FindParam("n") != nullptr) q->ParamByName("n")->SetAsInteger(8);
  };
  query->ExecSQL();
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(query->RowsAffected(), 3);
  EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{5}));

  // Abort: the transaction the script started is rolled back, silently.
  query->SetSQLText("START TRANSACTION; DELETE FROM os; DELETE FROM nada; COMMIT");
  query->OnQueryError = [&](db::TObject*, const std::exception&, TAbortAction& Action) {
    Action = aaAbort;
  };
  query->OnGetParams = nullptr;
  EXPECT_THROW(query->ExecSQL(), EAbort);
  EXPECT_FALSE(database->InTransaction());
  EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{5}));
  EXPECT_EQ(query->DBFlags(), 0);
  EXPECT_EQ(query->Text(), "START TRANSACTION; ");
}

TEST_F(Query, WithoutAHandlerTheScriptsOwnTransactionIsRolledBack) {
  auto query = NewQuery("START TRANSACTION; DELETE FROM os WHERE n = 1; UPDATE nada SET n = 1");
  EXPECT_EQ(EngineErrorOf([&] { query->ExecSQL(); }), 11010);
  EXPECT_FALSE(database->InTransaction());
  EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(query->DBFlags(), 0);
  // After the script's COMMIT the work stays.
  query->SetSQLText("START TRANSACTION; DELETE FROM os WHERE n = 1; COMMIT; UPDATE nada SET n = 1");
  EXPECT_EQ(EngineErrorOf([&] { query->ExecSQL(); }), 11010);
  EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{2, 3, 4, 5}));
  // A transaction of the caller's is the caller's to end.
  database->StartTransaction();
  query->SetSQLText("DELETE FROM os WHERE n = 2; UPDATE nada SET n = 1");
  EXPECT_EQ(EngineErrorOf([&] { query->ExecSQL(); }), 11010);
  EXPECT_TRUE(database->InTransaction());
  database->Rollback();
  EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{2, 3, 4, 5}));
}

// Errors report their place in the script, counted over line breaks in
// quoted text.
TEST_F(Query, ErrorsPointIntoTheScript) {
  auto query = NewQuery("UPDATE os SET nome = 'a' /* x\r\ny */ WHERE n = 1;\nDELETE FROM os WHERE "
                        "n = 2;\n  DELETE os");
  const std::string error = ErrorOf([&] { query->ExecSQL(); });
  EXPECT_NE(error.find("at line 4, column 10"), std::string::npos) << error;
}

TEST_F(Query, StatementKindsAndTheirConversion) {
  const TSQLStatementType expected[] = {
      stUnknown,         stSelect,          stInsert,           stUpdate,
      stDelete,          stCreateTable,     stAlterTable,       stEmptyTable,
      stOptimizeTable,   stExportTable,     stImportTable,      stVerifyTable,
      stRepairTable,     stUpgradeTable,    stDropTable,        stRenameTable,
      stCreateIndex,     stDropIndex,       stStartTransaction, stRollbackTransaction,
      stCommitTransaction, stBackup,        stRestore,          stUnknown};
  for (int kind = 0; kind < 24; ++kind)
    EXPECT_EQ(TVORTAQQuery::ConvertStatementType(static_cast<std::uint8_t>(kind)),
              expected[kind])
        << kind;
  EXPECT_EQ(TVORTAQQuery::ConvertStatementType(255), stUnknown);
  auto query = NewQuery("CREATE INDEX ix_nome ON os (nome)");
  query->Prepare();
  EXPECT_EQ(query->SQLStatementType(), stCreateIndex);
  EXPECT_EQ(static_cast<int>(query->SQLStatementType()), 6);
  EXPECT_EQ(query->TableName(), "os");
  query->UnPrepare();
  EXPECT_EQ(query->SQLStatementType(), stUnknown);
}

TEST_F(Query, PlansRowLimitsAndEvents) {
  auto query = NewQuery("UPDATE os SET valor = 1 WHERE n = 1; SELECT n FROM os WHERE n > 1");
  query->SetGeneratePlan(true);
  int before = 0, after = 0;
  query->BeforeExecute = [&](db::TObject*) { ++before; };
  query->AfterExecute = [&](db::TObject*) { ++after; };
  query->ExecSQL();
  EXPECT_EQ(before, 2);
  EXPECT_EQ(after, 2);
  const std::string plan = query->Plan()->Text();
  EXPECT_NE(plan, "");
  EXPECT_EQ(plan.find("UPDATE"), std::string::npos) << plan;  // the last statement's only
  query->Close();

  query->SetSQLText("SELECT n FROM os ORDER BY n");
  query->Prepare();
  query->SetMaxRowCount(2);
  EXPECT_EQ(query->StmtHandle()->MaxNumOfRows(), 2);
  query->Open();
  EXPECT_EQ(query->RecordCount(), 2);
  query->Close();
  EXPECT_NE(query->StmtHandle(), nullptr);  // prepared explicitly
}

// The progress of data changes reaches OnQueryProgress.
TEST_F(Query, ProgressReachesTheQueryProgressEvent) {
  auto query = NewQuery("UPDATE os SET valor = valor + 1");
  std::vector<std::uint16_t> progress;
  query->OnQueryProgress = [&](db::TObject*, std::uint16_t Percent, bool&) {
    progress.push_back(Percent);
  };
  query->ExecSQL();
  EXPECT_FALSE(progress.empty());
}

// The table statements report through the events of their kind, and the
// answer to lost data goes back to the engine.
TEST_F(Query, TableStatementsReportThroughTheirOwnEvents) {
  Sql("CREATE TABLE p (codigo INTEGER)");
  Sql("INSERT INTO p VALUES (1)");
  Sql("INSERT INTO p VALUES (1)");
  auto query = NewQuery("VERIFY TABLE os; ALTER TABLE p REDEFINE PRIMARY KEY (codigo)");
  std::vector<std::string> log;
  int verifySteps = 0, lost = 0, queryProgress = 0;
  query->OnVerifyLog = [&](db::TObject*, const std::string& Line) { log.push_back(Line); };
  query->OnVerifyProgress = [&](db::TObject*, const std::string&, std::uint16_t) {
    ++verifySteps;
  };
  query->OnRepairLog = [&](db::TObject*, const std::string&) { ADD_FAILURE() << "repair log"; };
  query->OnQueryProgress = [&](db::TObject*, std::uint16_t, bool&) { ++queryProgress; };
  query->OnDataLost = [&](db::TObject*, std::uint8_t, const std::string&, bool& Continue, bool&) {
    ++lost;
    Continue = true;
  };
  query->ExecSQL();
  EXPECT_FALSE(log.empty());
  EXPECT_GT(verifySteps, 0);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(queryProgress, 0);
  EXPECT_EQ(testing::IntegerColumn(*database->Handle(), "p", 1), std::vector<std::int32_t>{1});
}

TEST_F(Query, SaveToTableCopiesAnOpenResult) {
  auto query = NewQuery("SELECT n, nome FROM os WHERE n >= 4");
  query->SaveToTable(SavedDatabase(), "copia");  // closed: nothing
  EXPECT_EQ(EngineErrorOf([&] { Sql("SELECT * FROM copia"); }), 11010);
  query->Open();
  int progress = 0;
  query->OnSaveProgress = [&](db::TObject*, std::uint16_t) { ++progress; };
  query->SaveToTable(SavedDatabase(), "copia");
  EXPECT_EQ(testing::IntegerColumn(*database->Handle(), "copia", 1),
            (std::vector<std::int32_t>{4, 5}));
}

TEST_F(Query, ImportExportAndStreamsRunOnTheOpenResult) {
  auto query = NewQuery("SELECT n, nome FROM os WHERE n >= 4");
  // Through a server the files are the server's, in the database's folder.
  const std::string file = TransferFile("saida.txt");
  db::TMemoryStream stream;
  const std::vector<std::pair<const char*, std::function<void()>>> transfers = {
      {"export", [&] { query->ExportTable(file); }},
      {"import", [&] { query->ImportTable(file); }},
      {"save", [&] { query->SaveToStream(stream); }},
      {"load", [&] { query->LoadFromStream(stream); }},
  };
  for (const auto& [name, transfer] : transfers)
    EXPECT_EQ(ErrorOf(transfer), "Cannot perform this operation on a closed dataset") << name;
  EXPECT_EQ(query->DBFlags(), 0);

  query->Open();
  int exported = 0;
  query->OnExportProgress = [&](db::TObject*, std::uint16_t) { ++exported; };
  EXPECT_EQ(query->ExportTable(file, ';'), 2);
  EXPECT_GT(exported, 0);
  std::ifstream in(folder.System("saida.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 1), "n");
  EXPECT_EQ(lines[1].substr(0, 2), "4;");
  EXPECT_EQ(lines[2].substr(0, 2), "5;");

  // The result's stream loads into a table of the same fields.
  query->SaveToStream(stream);
  Sql("CREATE TABLE copia (n INTEGER, nome VARCHAR(30), PRIMARY KEY (n))");
  auto copy = Table("copia");
  copy->Open();
  copy->LoadFromStream(stream);
  EXPECT_EQ(testing::IntegerColumn(*database->Handle(), "copia", 1),
            (std::vector<std::int32_t>{4, 5}));
  copy->Close();

  // A live result takes an import into its table.
  Sql("UPDATE os SET n = n + 10 WHERE n >= 4");
  auto live = NewQuery("SELECT * FROM os");
  live->SetRequestLive(true);
  live->Open();
  ASSERT_TRUE(live->ResultIsLive());
  std::ofstream(folder.System("novos.txt")) << "n,nome,valor\r\n6,c6,60\r\n7,c7,70\r\n";
  EXPECT_EQ(live->ImportTable(TransferFile("novos.txt")), 2);
  EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{1, 2, 3, 6, 7, 14, 15}));
  EXPECT_EQ(live->RecordCount(), 7);
}

// A detail query follows its master's current record through its
// parameters.
TEST_F(Query, ADetailQueryFollowsItsMaster) {
  Sql("CREATE TABLE itens (n INTEGER, item INTEGER)");
  Sql("INSERT INTO itens VALUES (1, 10)");
  Sql("INSERT INTO itens VALUES (1, 11)");
  Sql("INSERT INTO itens VALUES (2, 20)");
  auto master = Table("os");
  db::TDataSource source(nullptr);
  source.SetDataSet(master.get());
  auto detail = NewQuery("SELECT item FROM itens WHERE n = :n");
  detail->SetDataSource(&source);
  EXPECT_EQ(ErrorOf([&] {
              db::TDataSource own(nullptr);
              own.SetDataSet(detail.get());
              detail->SetDataSource(&own);
            }),
            "Circular data links are not allowed");
  master->Open();
  detail->Open();
  EXPECT_EQ(detail->RecordCount(), 2);
  master->Next();
  EXPECT_EQ(detail->RecordCount(), 1);
  EXPECT_EQ(detail->FieldByName("item")->AsInteger(), 20);
  master->Next();
  EXPECT_EQ(detail->RecordCount(), 0);
  std::vector<db::TField*> masterFields, detailFields;
  detail->GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0]->FieldName(), "n");
  EXPECT_TRUE(detailFields.empty());
  detail->Close();
  master->Close();
}

// Every way a statement fails gives back what the query held.
TEST_F(Query, FailuresReleaseTheDatabaseAndTheHandle) {
  const char* texts[] = {"SELECT * FROM nada", "SELEC 1", "DELETE FROM os WHERE x = 1",
                         "UPDATE os SET n = 1"};
  for (const char* text : texts) {
    auto query = NewQuery(text);
    EXPECT_NE(ErrorOf([&] { query->ExecSQL(); }), "") << text;
    EXPECT_EQ(query->DBFlags(), 0) << text;
    EXPECT_EQ(query->Database(), nullptr) << text;
    EXPECT_EQ(query->StmtHandle(), nullptr) << text;
    EXPECT_NE(ErrorOf([&] { query->Open(); }), "") << text;
    EXPECT_EQ(query->DBFlags(), 0) << text;
    EXPECT_FALSE(query->Active());
  }
  Sql("DELETE FROM os WHERE n = 5");  // the database still works
  EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

}  // namespace vortaq_query_test
}  // namespace
}  // namespace vortaq::components
