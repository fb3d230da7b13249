// The parsed statement: its defaults, the right each kind needs, plan
// lines, children and extra tables.
#include "sql/statements/data_query.h"

#include <gtest/gtest.h>

#include <string>

#include "base/engine_error.h"
#include "sql/statements/query_statement.h"
#include "support/sql_bench.h"

namespace vortaq {
namespace {
namespace data_query_test {

using testing::TFakeDirectory;

// Examines the object a statement's text is parsed into, as far as it shows without real tables.
// The query is reached through a TQueryStatement on a fake directory, which is declared first so
// that it outlives the statement. Some tests call the query's methods directly, others fill it
// through PrepareStatement. The statement handle shares state with its query: it receives the plan
// lines and holds new queries until a parent takes them.
TEST(DataQuery, ANewStatementHoldsItsDefaults) {
  TFakeDirectory directory;
  TQueryStatement statement(directory);
  const TDataQuery& q = *statement.DataQuery();
  EXPECT_EQ(q.QueryType(), qtNone);
  // Minus one marks a row limit, TOP count, range end or last autoinc value that was not given, so
  // a test against zero would not find it.
  EXPECT_EQ(q.MaxNumOfRows(), -1);
  EXPECT_EQ(q.SubSelectType(), stNone);
  EXPECT_EQ(q.MergeType(), mtNone);
  EXPECT_EQ(q.IndexPageSize(), 4096);
  EXPECT_EQ(q.BlobBlockSize(), 512);
  EXPECT_EQ(q.UserMajorVersion(), 1);
  EXPECT_EQ(q.UserMinorVersion(), 0);
  EXPECT_EQ(q.LastAutoInc(), -1);
  EXPECT_EQ(q.TopRows(), -1);
  EXPECT_EQ(q.RangeStart(), -1);
  EXPECT_EQ(q.RangeEnd(), -1);
  EXPECT_EQ(q.LocaleID(), 0u);
  EXPECT_EQ(q.DateFormat().View(), "yyyy-mm-dd");
  EXPECT_EQ(q.TimeFormat().View(), "hh:mm:ss.zzz ampm");
  EXPECT_EQ(q.DecSeparator(), '.');
  EXPECT_EQ(q.Delimiter(), '\0');
  EXPECT_TRUE(q.StopWords().empty());
  EXPECT_EQ(CharSetToStr(q.SpaceChars()), "");
  EXPECT_EQ(CharSetToStr(q.IncludeChars()), "");
  EXPECT_EQ(q.TransactionTables(), nullptr);
  EXPECT_EQ(q.Fields(), nullptr);
  EXPECT_FALSE(q.OrderByCaseInsensitive());
  EXPECT_FALSE(q.WantLiveResult());
  EXPECT_FALSE(q.IsOpen());
  EXPECT_EQ(q.ParentQuery(), nullptr);
  EXPECT_EQ(q.MasterSourceTable(), nullptr);
  EXPECT_EQ(q.ResultCursor(), nullptr);
  EXPECT_EQ(q.DataDirectory(), &directory);
  // Values and their "set" flags are separate: the page size already reads 4096 while its flag is
  // false, which lets a default be told from the same number written in a statement.
  for (bool set : {q.EncryptedSet(), q.LocaleIDSet(), q.IndexPageSizeSet(), q.BlobBlockSizeSet(),
                   q.DescriptionSet(), q.UserMajorVersionSet(), q.UserMinorVersionSet(),
                   q.CommitIntervalSet(), q.StopWordsSet(), q.SpaceCharsSet(), q.IncludeCharsSet()})
    EXPECT_FALSE(set);
}

TEST(DataQuery, EachKindNeedsItsRight) {
  struct {
    // A plain byte and not the enumeration, so that a number without a name, such as 23, can be
    // passed too.
    std::uint8_t Kind;
    const char* Name;
    // An empty optional means that no right is needed, as for the transaction statements; it is
    // not a refusal.
    std::optional<TDatabaseRight> Right;
  } const cases[] = {
      {qtSelect, "SELECT", drRead},
      {qtInsert, "INSERT", drInsert},
      {qtUpdate, "UPDATE", drUpdate},
      {qtDelete, "DELETE", drDelete},
      {qtCreateTable, "CREATE TABLE", drCreate},
      {qtAlterTable, "ALTER TABLE", drAlter},
      {qtEmptyTable, "EMPTY TABLE", drDelete},
      {qtOptimizeTable, "OPTIMIZE TABLE", drMaintain},
      {qtExportTable, "EXPORT TABLE", drRead},
      {qtImportTable, "IMPORT TABLE", drInsert},
      {qtVerifyTable, "VERIFY TABLE", drMaintain},
      {qtRepairTable, "REPAIR TABLE", drMaintain},
      {qtUpgradeTable, "UPGRADE TABLE", drMaintain},
      {qtDropTable, "DROP TABLE", drDrop},
      {qtRenameTable, "RENAME TABLE", drRename},
      {qtCreateIndex, "CREATE INDEX", drCreate},
      {qtDropIndex, "DROP INDEX", drDrop},
      {qtStartTransaction, "START TRANSACTION", std::nullopt},
      {qtRollback, "ROLLBACK", std::nullopt},
      {qtCommit, "COMMIT", std::nullopt},
      {qtBackup, "BACKUP", drBackup},
      {qtRestore, "RESTORE", drRestore},
      {qtNone, "", std::nullopt},
      {23, "", std::nullopt},
  };
  for (const auto& c : cases) {
    // The right follows what is done to the rows: EMPTY TABLE needs the delete right, EXPORT TABLE
    // reads and IMPORT TABLE inserts. An unknown kind gives an empty name and no right.
    EXPECT_EQ(QueryRight(c.Kind), c.Right) << int(c.Kind);
    EXPECT_EQ(QueryTypeName(c.Kind), c.Name) << int(c.Kind);
  }
}

TEST(DataQuery, RightsAreCheckedOnTheDatabaseGiven) {
  TFakeDirectory home, other;
  // The statement belongs to home, but the refusal is set on other: the error below can come only
  // from checking the directory passed in.
  other.Refused = drDelete;
  TQueryStatement statement(home);
  const struct {
    const char* Sql;
    std::vector<TDatabaseRight> Checked;
  } cases[] = {
      {"SELECT a FROM t", {drRead}},
      {"EMPTY TABLE t", {drDelete}},
      {"START TRANSACTION", {}},
      {"ROLLBACK", {}},
      {"COMMIT", {}},
  };
  for (const auto& c : cases) {
    statement.PrepareStatement(c.Sql);
    // Cleared after preparing, so that the list holds just what CheckQueryRights asks for.
    home.CheckedRights.clear();
    statement.DataQuery()->CheckQueryRights(home);
    EXPECT_EQ(home.CheckedRights, c.Checked) << c.Sql;
  }
  statement.PrepareStatement("DELETE FROM t");
  try {
    statement.DataQuery()->CheckQueryRights(other);
    ADD_FAILURE();
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), VORTAQ_NOTSUFFTABLERIGHTS);
  }
  // The last case, COMMIT, left this list empty, so an entry here would mean that the DELETE was
  // checked against the statement's own directory.
  EXPECT_TRUE(home.CheckedRights.empty());
}

TEST(DataQuery, PlanLinesAreWrappedIntoOneEntryEach) {
  TFakeDirectory directory;
  TQueryStatement statement(directory);
  TDataQuery& q = *statement.DataQuery();
  // There is no space to break at, so the line stays whole although it is longer than 80
  // characters.
  const std::string unbroken(200, 'x');
  std::string words;
  // Ten words of 8 characters and twenty of 9, spaces included, make 260 characters, well over one
  // line of 80.
  for (int i = 0; i < 30; ++i) words += "column" + std::to_string(i) + " ";
  q.AddPlanLine(unbroken);
  q.AddPlanLine(words);
  q.AddPlanLine("");
  ASSERT_EQ(statement.Plan().size(), 3u);
  EXPECT_EQ(statement.Plan()[0], unbroken);
  EXPECT_NE(statement.Plan()[1].find("\r\n"), std::string::npos);
  // Each pass measures one line and steps over its two-character break. The last line has no
  // break, so its end is the text's size and the next start lies beyond it, which ends the loop.
  for (std::size_t at = 0, end; at < statement.Plan()[1].size(); at = end + 2) {
    end = statement.Plan()[1].find("\r\n", at);
    if (end == std::string::npos) end = statement.Plan()[1].size();
    EXPECT_LE(end - at, 80u);
  }
  // An empty line still takes an entry of its own.
  EXPECT_EQ(statement.Plan()[2], "");
}

TEST(DataQuery, ChildrenAreTakenOnlyFromTheHandle) {
  TFakeDirectory directory;
  TQueryStatement statement(directory);
  TDataQuery& root = *statement.DataQuery();
  // The handle keeps the new query until a parent takes it, so this raw pointer must not be
  // deleted here.
  auto* pending = static_cast<TDataQuery*>(statement.CreateQuery());
  pending->SetSubSelect();
  // Ownership moves from the handle to root. The second call finds nothing left to take, and root
  // was not made by CreateQuery, so neither adds a child; a double entry would free the query
  // twice.
  root.AddSubQuery(pending);
  ASSERT_EQ(root.SubQueries().size(), 1u);
  EXPECT_EQ(root.SubQueries()[0].get(), pending);
  EXPECT_EQ(pending->SubSelectType(), stSubSelect);
  EXPECT_TRUE(pending->WantLiveResult());
  // Taken once; a second time, and the root itself, are left alone.
  root.AddSubQuery(pending);
  root.AddSubQuery(&root);
  EXPECT_EQ(root.SubQueries().size(), 1u);
  // A query the handle keeps and nobody took is freed with the handle.
  statement.CreateQuery();
}

TEST(DataQuery, ExtraTablesAreNamedAndOwned) {
  TFakeDirectory directory;
  TQueryStatement statement(directory);
  TDataQuery& q = *statement.DataQuery();
  // The folder and the extension are stripped from the source name, and no cursor is opened by
  // adding the table.
  TExpSourceTable* table = q.AddExtraTable("db\\orders.dat");
  ASSERT_EQ(q.ExtraTables().size(), 1u);
  EXPECT_EQ(table, q.ExtraTables()[0].get());
  EXPECT_EQ(table->SourceTableName(), "orders");
  EXPECT_EQ(table->SourceCursor(), nullptr);
}

TEST(DataQuery, SubSelectFiltersNeedAnExecutedStatement) {
  TFakeDirectory directory;
  TQueryStatement statement(directory);
  try {
    // The statement was neither prepared nor run, so the call has to end in the error with its
    // null filter.
    statement.DataQuery()->BuildSubSelectFilter(nullptr);
    ADD_FAILURE();
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLEXEC);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message free.
    EXPECT_EQ(e.ErrorMessage().rfind("Internal error: ", 0), 0u);
  }
}

TEST(DataQuery, AStatementWithEveryKindOfPartIsFreedWhole) {
  // Sub-selects, merges, joins, hidden columns, definitions and options:
  // the sanitizers see that everything is freed once.
  TFakeDirectory directory;
  for (const char* sql : {
           "SELECT DISTINCT a, SUM(b) / COUNT(b) AS r, LIST(c, ';') FROM t x JOIN u ON x.k = u.k "
           "LEFT JOIN v ON u.j = v.j, w WHERE a IN (SELECT k FROM z WHERE z.q = ?) AND b = ? "
           "GROUP BY a HAVING SUM(b) > 1 UNION ALL (SELECT 1, 2, 3 FROM y) ORDER BY 1 TOP 5",
           "INSERT INTO t (a, b) SELECT c, d FROM u WHERE e IN (SELECT f FROM v) UNION SELECT "
           "g, h FROM w COMMIT INTERVAL 5",
           "CREATE TABLE t (a INTEGER PRIMARY KEY, b MEMO UNIQUE, CONSTRAINT c PRIMARY KEY (a) "
           "TEXT INDEX (b) STOP WORDS 'a b' SPACE CHARS ' ' INCLUDE CHARS 'x')",
           "ALTER TABLE t ADD c INTEGER, REDEFINE a b VARCHAR(3), DROP d, DROP PRIMARY KEY",
           "EXPORT TABLE t TO x COLUMNS (a, b)",
           "START TRANSACTION WITH a, b, c",
       }) {
    // Made inside the loop, so each parsed tree is destroyed before the next text. Nothing is
    // compared: a text that does not parse throws and fails the test.
    TQueryStatement statement(directory);
    statement.PrepareStatement(sql);
  }
}

}  // namespace data_query_test
}  // namespace
}  // namespace vortaq
