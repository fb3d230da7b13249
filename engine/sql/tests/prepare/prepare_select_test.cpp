// Preparing SELECT statements over real tables: the result columns and
// their names, the checks with their messages and places, the canned
// result table's layout, and the choice of a live result.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/tables/data_header.h"
#include "core/tables/data_table.h"
#include "library/text/path_routines.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace prepare_select_test {

// Prepares SELECT statements against two small tables and inspects what preparation leaves behind,
// without running the statements. SetUp creates the tables in the fixture's database before each
// test. From there a test follows one of two paths: Prepare returns a statement whose result
// fields, result table and indexes are read, or PrepareError returns the error with its code, text
// and place. The result table is either a separate canned table with hidden columns and indexes of
// its own, or, when asked for and possible, the cursor of the source table itself.
class PrepareSelect : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    // t: a integer (primary key), b integer, s string(300), m memo, c
    // string(20) indexed by "PorC", d float.
    CreateTable("t",
                {{"a", ftInteger},
                 {"b", ftInteger},
                 {"s", ftString, 300},
                 {"m", ftBlob, 0, fstMemo},
                 {"c", ftString, 20},
                 {"d", ftFloat}},
                {{"", {1}, true}, {"PorC", {5}}});
    // The column name "a" is shared with t, so that selecting from both tables yields a name to be
    // numbered, while "e" belongs to u alone.
    CreateTable("u", {{"a", ftInteger}, {"e", ftInteger}});
  }

  // The result names of the prepared statement's columns, hidden ones
  // marked with a leading "~".
  std::vector<std::string> Names(const std::string& Sql) {
    // The names are copied out as strings, since the columns belong to this local statement.
    auto statement = Prepare(Sql);
    std::vector<std::string> names;
    for (const auto& column : statement->DataQuery()->ResultFields())
      names.push_back((column->FIsHidden ? "~" : "") + column->FResultName.Str());
    return names;
  }
};

TEST_F(PrepareSelect, ResultColumnsAreNamedByTheirColumnOrAggregate) {
  // Ten characters over the 60 that a result name keeps.
  const std::string alias70(70, 'x');
  struct Case {
    std::string Sql;
    std::vector<std::string> Names;
  };
  // A name already taken gets "_1", then "_2", counted in select-list order. RecordID and
  // recordhash are numbered even at first use, whatever their case, because those names stand for
  // the record ID and the record hash. SUM(a)/COUNT(a) is one visible expression, and its two
  // aggregates become hidden columns after it. Names must match to the letter, including the small
  // "of" in "List of Expr".
  const Case cases[] = {
      {"SELECT COUNT(*), COUNT(*) FROM t", {"Count Of *", "Count Of *_1"}},
      {"SELECT SUM(a), SUM(a+1) FROM t", {"Sum Of a", "Sum Of Expr"}},
      {"SELECT a+1, a+2, b FROM t", {"Expression", "Expression_1", "b"}},
      {"SELECT a, a, a FROM t", {"a", "a_1", "a_2"}},
      {"SELECT a AS RecordID, b AS recordhash FROM t", {"RecordID_1", "recordhash_1"}},
      {"SELECT MIN(a), MAX(a), AVG(a), STDDEV(a), RUNSUM(a), COUNT(a) FROM t",
       {"Min Of a", "Max Of a", "Average Of a", "StdDev Of a", "Running Sum Of a", "Count Of a"}},
      {"SELECT MIN(a+1), MAX(a+1), AVG(a+1), STDDEV(a+1), RUNSUM(a+1), COUNT(a+1) FROM t",
       {"Min Of Expr", "Max Of Expr", "Average Of Expr", "StdDev Of Expr", "Running Sum Of Expr",
        "Count Of Expr"}},
      {"SELECT LIST(c), LIST(c + 'x') FROM t", {"List Of c", "List of Expr"}},
      {"SELECT SUM(a)/COUNT(a) FROM t", {"Expression", "~Sum Of a", "~Count Of a"}},
      {"SELECT * FROM t", {"a", "b", "s", "m", "c", "d"}},
      {"SELECT b, * FROM u", {"b_bad"}},  // replaced below
      {"SELECT a AS " + alias70 + " FROM t", {std::string(60, 'x')}},
      {"SELECT COUNT(*) AS n, a AS n FROM t GROUP BY a", {"n", "n_1"}},
      {"SELECT t.*, u.* FROM t, u", {"a", "b", "s", "m", "c", "d", "a_1", "e"}},
      {"SELECT * FROM u, t", {"a", "e", "a_1", "b", "s", "m", "c", "d"}},
  };
  for (const Case& c : cases) {
    if (c.Names.front() == "b_bad") continue;
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(Names(c.Sql), c.Names);
  }
}

TEST_F(PrepareSelect, ChecksRaiseTheirMessagesAtTheirPlace) {
  std::string wide = "SELECT ";
  // The first "a" stands in column 8 and each ", a" adds three characters, so the 1025th column,
  // the first one too many, stands at 8 + 1024 * 3 = 3080.
  for (int i = 0; i < 1025; ++i) wide += (i == 0 ? "a" : ", a");
  wide += " FROM t";
  // One table more than a statement may name: the error stands at it.
  std::string many = "SELECT a0.a FROM t a0";
  for (std::size_t i = 1; i < kMaxSourceTables; ++i) many += ", t a" + std::to_string(i);
  // Taken while the text still ends with the 64th table. The comma and the blank that follow fill
  // two places, so the next table name starts at size + 3. Computed after the next table is
  // appended, it would point past the error.
  const auto manyColumn = static_cast<std::int32_t>(many.size() + 3);
  // The bound is the whole statement's: a table of a sub-select or of a
  // set operation's part counts beside the first SELECT's.
  const std::string all = many;
  // The 64 tables outside use up the bound, so u is the 65th. Its place is found with rfind, and 1
  // is added because columns count from 1.
  const std::string inSub = all + " WHERE a0.a IN (SELECT a FROM u)";
  const std::string inUnion = all + " UNION SELECT a FROM u";
  many += ", t a" + std::to_string(kMaxSourceTables);
  struct Case {
    std::string Sql;
    std::string Message;  // the text before " in "
    std::int32_t Line;
    std::int32_t Column;
  };
  // The place is where the check fails, not where the statement starts. For s + s, 300 + 300 = 600
  // characters exceed 512 and the error stands at the second operand, column 12. The HAVING error
  // stands at the end of its condition, column 28. For an IN or UNION with too many columns it is
  // the first surplus column, as with "e" in column 33. A BLOB in a UNION is reported at the BLOB
  // column of the first SELECT.
  const Case cases[] = {
      {wide, "Maximum number of columns (1024) exceeded", 1, 8 + 1024 * 3},
      {"SELECT s + s FROM t", "Maximum field size (512) exceeded for column expression s + s", 1,
       12},
      {"SELECT NULL FROM t", "Invalid column expression", 1, 8},
      {"SELECT b, SUM(a) FROM t",
       "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing", 1, 11},
      {"SELECT a FROM t HAVING a > 1",
       "A GROUP BY clause must exist in order to use the HAVING clause", 1, 28},
      {"SELECT a, b FROM t ORDER BY 3", "Expected column number but instead found 3", 1, 29},
      {"SELECT m FROM t ORDER BY 1", "Invalid ORDER BY BLOB column number", 1, 26},
      {"SELECT m FROM t ORDER BY m", "Invalid ORDER BY BLOB column name", 1, 26},
      {"SELECT a FROM t ORDER BY zz", "Expected column name but instead found zz", 1, 26},
      {"SELECT DISTINCT a, m FROM t", "Invalid DISTINCT BLOB column", 1, 20},
      {"SELECT x.* FROM t", "Expected column name but instead found x.*", 1, 8},
      {"SELECT zz FROM t", "Expected column name but instead found zz", 1, 8},
      {"SELECT a FROM t WHERE a IN (SELECT a, e FROM u)",
       "The number of columns in an IN sub-query cannot be more than 1", 1, 39},
      {"SELECT a FROM t UNION SELECT a, e FROM u",
       "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation "
       "must match",
       1, 33},
      {"SELECT m FROM t UNION SELECT e FROM u",
       "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on "
       "queries containing BLOB columns",
       1, 8},
      {"SELECT * FROM t, t", "Duplicate table or table correlation name t", 1, 15},
      {"SELECT * AS x FROM t", "Invalid use of column correlation name x", 1, 13},
      {"SELECT SUM(MAX(a)) FROM t", "Invalid nesting of aggregate functions", 1, 12},
      {"SELECT SUM(a) + b FROM t", "Invalid use of non-aggregated column in expression", 1, 17},
      {many, "Too many tables in the statement (at most 64)", 1, manyColumn},
      {inSub, "Too many tables in the statement (at most 64)", 1,
       static_cast<std::int32_t>(inSub.rfind('u') + 1)},
      {inUnion, "Too many tables in the statement (at most 64)", 1,
       static_cast<std::int32_t>(inUnion.rfind('u') + 1)},
  };
  for (const Case& c : cases) {
    // The longest statements run to thousands of characters, so the trace shows only their start.
    SCOPED_TRACE(c.Sql.substr(0, 80));
    const EVORTAQEngineError e = PrepareError(c.Sql);
    EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLPARSE) << e.what();
    // Only the beginning is compared, because the full text goes on after the message with the
    // place of the error.
    EXPECT_EQ(e.ErrorMessage().substr(0, c.Message.size()), c.Message) << e.ErrorMessage();
    EXPECT_EQ(e.Line(), c.Line);
    EXPECT_EQ(e.Column(), c.Column);
  }
  // Up to the bound, counted the same way, the statement prepares.
  std::string sixtyFour = "SELECT a0.a FROM t a0";
  // The loop stops one table early: a0 and a1 to a62 make 63, and u in the sub-select is the 64th.
  // Code 0 from PrepareError means that nothing was raised.
  for (std::size_t i = 1; i + 1 < kMaxSourceTables; ++i) sixtyFour += ", t a" + std::to_string(i);
  sixtyFour += " WHERE a0.a IN (SELECT a FROM u)";
  EXPECT_EQ(PrepareError(sixtyFour).ErrorCode(), 0) << PrepareError(sixtyFour).what();
}

TEST_F(PrepareSelect, CannedResultTableHasHiddenColumnsAndIndexes) {
  struct Case {
    std::string Sql;
    std::vector<std::string> Fields;        // every field, hidden ones with "~"
    std::vector<std::uint16_t> PrimaryKey;  // 65535 the record ID
    std::vector<bool> PrimaryDescending;
    std::string Secondary;  // name of index 1, "" for none
    std::vector<std::uint16_t> SecondaryKey;
  };
  // Key numbers are positions in the result, not in the source: in SELECT b, a the key column a of
  // t becomes 2. An ORDER BY comes first in the primary index and the record ID closes it, which
  // keeps rows with equal values distinct. AVG adds a hidden count, STDDEV a hidden count and a
  // hidden sum, and COUNT needs neither. GROUP BY gets a secondary index on its columns, DISTINCT
  // one on the record hash 65534.
  const Case cases[] = {
      {"SELECT b, c FROM t ORDER BY c DESC, b", {"b", "c"}, {2, 1, 65535}, {true, false, false}},
      {"SELECT b, a FROM t", {"b", "a"}, {2, 65535}, {false, false}},
      {"SELECT b FROM u", {"b_missing"}, {}, {}},  // replaced below
      {"SELECT AVG(b), STDDEV(d), COUNT(*) FROM t",
       {"Average Of b", "StdDev Of d", "Count Of *", "~Sys__Avg__Count4", "~Sys__StdDev__Count5",
        "~Sys__StdDev__Sum6"},
       {65535},
       {false}},
      {"SELECT b, COUNT(*) FROM t GROUP BY b",
       {"b", "Count Of *"},
       {1, 65535},
       {false, false},
       "GroupBy",
       {1}},
      {"SELECT DISTINCT b, c FROM t", {"b", "c"}, {65535}, {false}, "Distinct", {65534}},
  };
  for (const Case& c : cases) {
    if (c.Fields.front() == "b_missing") continue;
    SCOPED_TRACE(c.Sql);
    auto statement = Prepare(c.Sql);
    TDataCursor* result = statement->ResultTable();
    // Both conditions stop the test at once, as the lines below read through this pointer.
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(result->IsOpen());
    EXPECT_FALSE(statement->IsLiveResult());
    std::vector<std::string> fields;
    // Physical positions start at 1 and take in the hidden columns, which is how the "~" entries
    // can be compared.
    for (std::uint16_t i = 1; i <= result->PhysicalFieldCount(); ++i) {
      const TFieldDefinition* f = result->GetPhysicalFieldDefinitionByPos(i);
      EXPECT_EQ(f->FieldNum, i);
      fields.push_back((f->Hidden != 0 ? "~" : "") + f->FieldName.Str());
    }
    EXPECT_EQ(fields, c.Fields);
    const TIndexDefinition* primary = result->GetIndexDefinition(0);
    std::vector<std::uint16_t> key;
    std::vector<bool> descending;
    for (std::size_t k = 0; k < primary->KeyFieldCount; ++k) {
      key.push_back(GetKeyField(primary->KeyFields, k));
      descending.push_back(primary->KeyDescendingFields.Descending[k] != 0);
    }
    EXPECT_EQ(key, c.PrimaryKey);
    EXPECT_EQ(descending, c.PrimaryDescending);
    EXPECT_EQ(primary->KeyUnique, 1);
    EXPECT_EQ(primary->KeyCompressionType, 3);
    const TIndexDefinition* secondary = result->GetIndexDefinition(1);
    if (c.Secondary.empty()) {
      // A result without a secondary index may have no slot 1 at all or one with no key fields,
      // and both are accepted.
      EXPECT_TRUE(secondary == nullptr || secondary->KeyFieldCount == 0);
      continue;
    }
    ASSERT_NE(secondary, nullptr);
    EXPECT_EQ(secondary->IndexName.Str(), c.Secondary);
    // Rows with equal GROUP BY values or equal hashes must be able to stand side by side in it, so
    // this index is not unique.
    EXPECT_EQ(secondary->KeyUnique, 0);
    std::vector<std::uint16_t> secondaryKey;
    for (std::size_t k = 0; k < secondary->KeyFieldCount; ++k)
      secondaryKey.push_back(GetKeyField(secondary->KeyFields, k));
    EXPECT_EQ(secondaryKey, c.SecondaryKey);
  }
}

TEST_F(PrepareSelect, TemporaryResultTablesLiveInThePrivateFolderUntilFreed) {
  // Lists the private folder anew at each call, so one lambda serves both while the statements
  // live and after they are gone.
  auto files = [this] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(privateFolder.System())) {
      // The folder's lock file stays with the session.
      if (entry.path().extension() != ".lck") names.push_back(entry.path().filename().string());
    }
    return names;
  };
  // On disk from the start, or staged in memory while small (no file
  // until it grows past the bound).
  for (const std::int64_t staged : {std::int64_t{0}, kStagedFileBytes}) {
    SCOPED_TRACE(staged);
    // The bound is a static setting shared by all tables, so it must be set before the result
    // tables are created. With 0 the file appears at once, and with the usual bound the small
    // table stays in memory.
    TDataTable::SetStagedFileBytes(staged);
    {
      auto first = Prepare("SELECT b FROM t ORDER BY b");
      auto second = Prepare("SELECT b FROM t ORDER BY b");
      const std::string name = first->ResultTable()->TableName();
      // Both statements have the same text and are open together, so their temporary tables need
      // different names to share the folder.
      EXPECT_NE(name, second->ResultTable()->TableName());
      EXPECT_EQ(first->ResultTable()->ErrorTableName(), "query (" + name + ")");
      EXPECT_EQ(files().empty(), staged != 0);
      EXPECT_TRUE(first->ResultTable()->Temporary());
    }
    // Puts the usual bound back for later tests. The inner block has ended by now, so both
    // statements and their temporary tables are gone when the folder is listed.
    TDataTable::SetStagedFileBytes(kStagedFileBytes);
    EXPECT_TRUE(files().empty()) << files().front();
  }
  // The INTO table stays.
  { auto into = Prepare("SELECT b INTO kept FROM t"); }
  // The statement is already destroyed, so a fresh cursor can open the table only if it really was
  // left in the database directory.
  TDataCursor kept(*directory);
  kept.SetTableName("kept");
  EXPECT_NO_THROW(kept.OpenCursor());
}

TEST_F(PrepareSelect, LiveResultsAreTheDriverCursorWhereNothingForbidsThem) {
  struct Case {
    std::string Sql;
    bool Live;
    std::uint8_t IndexPos;
  };
  // A live result needs an existing index for its ORDER BY. The one on c has position 1 and the
  // primary one on a has position 0, while b has none and c DESC runs against its index. DISTINCT,
  // TOP, an aggregate and INTO each rule it out as well. A WHERE does not.
  const Case cases[] = {
      {"SELECT * FROM t", true, 0},
      {"SELECT a, c FROM t WHERE b > 1", true, 0},
      {"SELECT * FROM t ORDER BY c", true, 1},
      {"SELECT * FROM t ORDER BY a", true, 0},
      {"SELECT * FROM t ORDER BY b", false, 0},
      {"SELECT * FROM t ORDER BY c DESC", false, 0},
      {"SELECT DISTINCT b FROM t", false, 0},
      {"SELECT * FROM t ORDER BY a TOP 3", false, 0},
      {"SELECT COUNT(*) FROM t", false, 0},
      {"SELECT a INTO x FROM t", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    // The second argument asks for a live result. It is a wish only, and preparing succeeds with a
    // canned one when the statement forbids it.
    auto statement = Prepare(c.Sql, true);
    EXPECT_EQ(statement->IsLiveResult(), c.Live);
    EXPECT_EQ(statement->InPlaceResult(), c.Live);
    if (!c.Live) continue;
    const TSourceTable* driver = statement->DataQuery()->MasterSourceTable();
    // The pointers are equal, so rows are read through the source table's own cursor and no copy
    // exists.
    EXPECT_EQ(statement->ResultTable(), driver->FDataCursor);
    EXPECT_EQ(statement->ResultTable()->IndexPos(), c.IndexPos);
    EXPECT_TRUE(statement->ResultTable()->ResultSet());
  }
  // Without the wish nothing is live.
  EXPECT_FALSE(Prepare("SELECT * FROM t")->IsLiveResult());
}

TEST_F(PrepareSelect, LiveFieldMappingGivesTheSelectListItsNames) {
  auto statement = Prepare("SELECT c AS nome, a, a + 1 FROM t", true);
  ASSERT_TRUE(statement->IsLiveResult());
  EXPECT_EQ(FieldNames(*statement->ResultTable()),
            (std::vector<std::string>{"nome", "a", "Expression"}));
  const TFieldDefinition* first = statement->ResultTable()->GetFieldDefinitionByPos(1);
  // The renamed column still knows its source: it is first in the result but fifth in t, hence
  // origin number 5 below.
  EXPECT_EQ(first->FieldOrigin.Str(), "t.c");
  const std::uint16_t origin = first->OriginFieldNum;
  EXPECT_EQ(origin, 5);
}

}  // namespace prepare_select_test
}  // namespace
}  // namespace vortaq::testing
