// The definitions that preparing CREATE TABLE, CREATE INDEX and ALTER TABLE
// builds: field slots with their numbers, index slots with their key
// fields (65535 the record ID, 65534 the record hash), the full-text slot,
// the limits refused before anything is built, and whether an ALTER
// changes the structure at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/definitions/field_definitions.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace prepare_tables_test {

// Prepares CREATE TABLE, CREATE INDEX and ALTER TABLE statements and reads the definitions
// collected in their TDataQuery, without executing them. Field slots count from 1 and index slots
// from 0. The two helpers Keys and Columns flatten those slots into vectors, so that a whole
// layout is compared at once. Since preparing leaves the stored tables as they are, several
// statements on one table in the same test each start from the same structure. Statements that
// must fail go through PrepareError, which hands back the error to inspect.
class PrepareTables : public SqlDatabase {
 protected:
  // Key fields of an index slot, in order.
  static std::vector<std::uint16_t> Keys(const TIndexDefinition& Index) {
    std::vector<std::uint16_t> keys;
    for (std::size_t k = 0; k < Index.KeyFieldCount; ++k)
      keys.push_back(GetKeyField(Index.KeyFields, k));
    return keys;
  }
  // "name:number" of every field slot, in order.
  static std::vector<std::string> Columns(const TDataQuery& Query) {
    std::vector<std::string> columns;
    for (std::uint16_t n = 1; n <= Query.FieldDefinitionCount(); ++n) {
      const TFieldDefinition& f = *Query.FieldDefinitionSlot(n);
      // The slot gives the position in the table and FieldNum the column's number. The two can
      // differ after an ALTER, so the text records both.
      columns.push_back(f.FieldName.Str() + ":" + std::to_string(f.FieldNum));
    }
    return columns;
  }
  // Joins Count copies of the pattern, putting the running number, from 1, in place of each "#".
  // Repeat("c#", 3, ", ") gives "c1, c2, c3".
  static std::string Repeat(const std::string& Pattern, int Count, const std::string& Separator) {
    std::string text;
    for (int i = 1; i <= Count; ++i) {
      if (i > 1) text += Separator;
      std::string item = Pattern;
      // Searching from the start again after each replacement ends, because the digits put in
      // contain no "#".
      for (std::size_t at; (at = item.find('#')) != std::string::npos;)
        item.replace(at, 1, std::to_string(i));
      text += item;
    }
    return text;
  }
};

TEST_F(PrepareTables, CreateTableBuildsFieldsKeysAndOptions) {
  auto statement = Prepare(
      "CREATE TABLE t (a INTEGER, b VARCHAR(20) DESCRIPTION 'nome' NOT NULL DEFAULT 'x', "
      "c DECIMAL(10,2) CHARCASE UPPER COMPRESS 2, PRIMARY KEY (b DESC, a) COMPRESS FULL "
      "NOKEYSTATS DESCRIPTION 'demo' INDEX PAGE SIZE 8192)");
  const TDataQuery& q = *statement->DataQuery();
  // Stops here on a wrong count, before slots that might not exist are read.
  ASSERT_EQ(q.FieldDefinitionCount(), 3);
  EXPECT_EQ(Columns(q), (std::vector<std::string>{"a:1", "b:2", "c:3"}));
  const TFieldDefinition& b = *q.FieldDefinitionSlot(2);
  EXPECT_EQ(b.DataType, ftString);
  EXPECT_EQ(b.Length, 20);
  EXPECT_EQ(b.Required, 1);
  EXPECT_EQ(b.Default.Str(), "x");
  EXPECT_EQ(b.Description.Str(), "nome");
  EXPECT_EQ(b.ExpressionField, 0);
  const TFieldDefinition& c = *q.FieldDefinitionSlot(3);
  EXPECT_EQ(c.DataType, ftBCD);
  EXPECT_EQ(c.Decimals, 2);
  EXPECT_EQ(c.CharCase, 2);
  EXPECT_EQ(c.Compression, 2);

  // The count leaves out slot 0, so it is 0 although the table has a primary key.
  EXPECT_EQ(q.IndexDefinitionCount(), 0);
  const TIndexDefinition& primary = *q.IndexDefinitionSlot(0);
  // Key fields are column numbers in the order written: b is column 2 and a is column 1.
  EXPECT_EQ(Keys(primary), (std::vector<std::uint16_t>{2, 1}));
  // One descending column is enough to set the flag of the whole index. The entries below tell
  // which key field it is, by place in the key and not by column number.
  EXPECT_EQ(primary.KeyDescending, 1);
  EXPECT_EQ(primary.KeyDescendingFields.Descending[0], 1);
  EXPECT_EQ(primary.KeyDescendingFields.Descending[1], 0);
  EXPECT_EQ(primary.KeyCompressionType, 3);
  EXPECT_EQ(primary.NoKeyStatistics, 1);
  EXPECT_EQ(q.IndexPageSize(), 8192);
  EXPECT_EQ(q.Description().Str(), "demo");
  // No full-text index: slot 31 is there, empty.
  ASSERT_NE(q.IndexDefinitionSlot(31), nullptr);
  EXPECT_EQ(q.IndexDefinitionSlot(31)->KeyFieldCount, 0);
}

TEST_F(PrepareTables, IndexSlotsFollowTheListOrder) {
  struct Case {
    std::string Sql;
    std::uint8_t IndexCount;
    std::vector<std::vector<std::uint16_t>> Keys;  // slots 0 .. IndexCount
    std::vector<std::string> Names;
  };
  // Slots are filled in the order the indexes are written, so slot 0 is not necessarily the
  // primary key: a UNIQUE column written earlier takes it and the primary key moves to slot 1. A
  // primary key has an empty name and a UNIQUE index that of its column. Without any index, slot 0
  // is keyed by the record ID. The names recordhash and RECORDID may be used as key columns in any
  // case.
  const Case cases[] = {
      {"CREATE TABLE t (a INTEGER, b INTEGER)", 0, {{65535}}, {""}},
      // The column's UNIQUE comes before the table's PRIMARY KEY.
      {"CREATE TABLE t (a INTEGER UNIQUE, b INTEGER, PRIMARY KEY (b))", 1, {{1}, {2}}, {"a", ""}},
      {"CREATE TABLE t (a INTEGER PRIMARY KEY, b INTEGER UNIQUE)", 1, {{1}, {2}}, {"", "b"}},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (recordhash, RECORDID))", 0, {{65534, 65535}}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto statement = Prepare(c.Sql);
    const TDataQuery& q = *statement->DataQuery();
    // The loop below indexes the expected vectors up to this count, so a wrong count must end the
    // test.
    ASSERT_EQ(q.IndexDefinitionCount(), c.IndexCount);
    // The bound is inclusive because slot 0 comes on top of the count.
    for (std::uint8_t slot = 0; slot <= c.IndexCount; ++slot) {
      EXPECT_EQ(Keys(*q.IndexDefinitionSlot(slot)), c.Keys[slot]);
      EXPECT_EQ(q.IndexDefinitionSlot(slot)->IndexName.Str(), c.Names[slot]);
    }
  }
}

TEST_F(PrepareTables, TextIndexTakesSlot31) {
  auto statement = Prepare(
      "CREATE TABLE t (a INTEGER, n VARCHAR(40), m MEMO TEXT INDEX (N, m) STOP WORDS "
      "'de da' SPACE CHARS '-')");
  const TDataQuery& q = *statement->DataQuery();
  // The full-text index has a fixed slot, apart from the ones filled in list order. Its columns
  // are found without regard to case, N being column 2, and are stored as numbers like other key
  // fields.
  const TIndexDefinition& text = *q.IndexDefinitionSlot(31);
  EXPECT_EQ(text.IndexName.Str(), "Sys Text");
  EXPECT_EQ(Keys(text), (std::vector<std::uint16_t>{2, 3}));
  EXPECT_EQ(text.KeyCompressionType, 3);
  EXPECT_EQ(text.KeyUnique, 0);
  EXPECT_EQ(text.KeyCaseInsensitive, 0);
}

TEST_F(PrepareTables, UnknownIndexColumnIsAnErrorAtItsToken) {
  const EVORTAQEngineError e =
      PrepareError("CREATE TABLE t (a INTEGER,\n b INTEGER, PRIMARY KEY (a, zz))");
  EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLPARSE);
  EXPECT_NE(std::string(e.ErrorMessage()).find("zz"), std::string::npos) << e.ErrorMessage();
  EXPECT_EQ(e.Line(), 2);
}

// Columns, indexes and index columns beyond the slots are refused before
// any slot is written; the largest statements that fit are built.
TEST_F(PrepareTables, LimitsAreCheckedBeforeAnySlotIsWritten) {
  struct Case {
    std::string Sql;
    std::uint16_t Error;  // 0: prepares
  };
  const std::string columns1024 = Repeat("c# INTEGER", 1024, ", ");
  const std::string uniques30 = Repeat("u# INTEGER UNIQUE", 30, ", ");
  const std::string uniques31 = Repeat("u# INTEGER UNIQUE", 31, ", ");
  const std::string keyColumns128 = Repeat("c#", 128, ", ");
  const std::string keyColumns129 = Repeat("c#", 129, ", ");
  // Each limit is met from both sides: 1024 columns fit and 1025 do not. Thirty UNIQUE columns and
  // the primary key fill slots 0 to 30, and one more would reach slot 31, which belongs to the
  // full-text index. A key takes 128 columns. The tables for that case have 129, so that the only
  // thing in excess is the key and no column name is unknown.
  const Case cases[] = {
      {"CREATE TABLE t (" + columns1024 + ")", 0},
      {"CREATE TABLE t (" + columns1024 + ", x INTEGER)", VORTAQ_FLDLIMIT},
      {"CREATE TABLE t (" + uniques30 + ", PRIMARY KEY (u1))", 0},
      {"CREATE TABLE t (" + uniques31 + ", PRIMARY KEY (u1))", VORTAQ_INDEXLIMIT},
      {"CREATE TABLE t (" + Repeat("c# INTEGER", 129, ", ") + ", PRIMARY KEY (" + keyColumns128 +
           "))",
       0},
      {"CREATE TABLE t (" + Repeat("c# INTEGER", 129, ", ") + ", PRIMARY KEY (" + keyColumns129 +
           "))",
       VORTAQ_INDEXLIMIT},
      {"CREATE TABLE t (" + Repeat("c# VARCHAR(2)", 129, ", ") + " TEXT INDEX (" + keyColumns129 +
           "))",
       VORTAQ_INDEXLIMIT},
  };
  for (const Case& c : cases) {
    // The statements differ mostly at their ends, so the trace shows both ends and skips the long
    // middle.
    SCOPED_TRACE(c.Sql.substr(0, 60) + " ... " + c.Sql.substr(c.Sql.size() - 30));
    try {
      auto statement = Prepare(c.Sql);
      // Reached only when nothing was raised, so a case that expects an error fails here.
      EXPECT_EQ(c.Error, 0);
    } catch (const EVORTAQEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Error) << e.what();
      // The limit errors must name the table. A parse error is not asked for one.
      if (e.ErrorCode() != VORTAQ_SQLPARSE) {
        EXPECT_EQ(e.TableName(), "t");
      }
    }
  }
}

TEST_F(PrepareTables, AlterAddBeyondTheColumnLimitIsRefused) {
  std::vector<TColumn> columns;
  // One column short of 1024, so a single ADD fits and a second one in the same statement does
  // not. The count therefore covers all additions of the statement together.
  for (int i = 1; i <= 1023; ++i) columns.push_back({"c" + std::to_string(i), ftSmallInt});
  CreateTable("wide", columns);
  EXPECT_NO_THROW(Prepare("ALTER TABLE wide ADD x SMALLINT"));
  const EVORTAQEngineError e = PrepareError("ALTER TABLE wide ADD x SMALLINT, ADD y SMALLINT");
  EXPECT_EQ(e.ErrorCode(), VORTAQ_FLDLIMIT);
}

TEST_F(PrepareTables, CreateIndexBuildsOneDefinition) {
  CreateTable("t", {{"a", ftInteger}, {"n", ftString, 20}});
  auto statement = Prepare("CREATE UNIQUE NOCASE INDEX porn ON t (N DESC, a)");
  // The new index stands alone in slot 0, though it is not a primary key, and the count stays 0.
  // Slots for the indexes that t already has are not part of this definition.
  const TDataQuery& q = *statement->DataQuery();
  EXPECT_EQ(q.IndexDefinitionCount(), 0);
  const TIndexDefinition& index = *q.IndexDefinitionSlot(0);
  EXPECT_EQ(index.IndexName.Str(), "porn");
  EXPECT_EQ(Keys(index), (std::vector<std::uint16_t>{2, 1}));
  EXPECT_EQ(index.KeyUnique, 1);
  EXPECT_EQ(index.KeyCaseInsensitive, 1);
  EXPECT_EQ(index.KeyDescending, 1);
  EXPECT_EQ(PrepareError("CREATE INDEX i ON t (zz)").ErrorCode(), VORTAQ_SQLPARSE);
}

// Adds a table t with five columns, numbered 1 to 5 in order, so the first column an ALTER adds
// gets number 6. It has no primary key, which lets ADD PRIMARY KEY succeed on it.
class PrepareAlter : public PrepareTables {
 protected:
  void SetUp() override {
    PrepareTables::SetUp();
    CreateTable("t", {{"a", ftInteger},
                      {"b", ftString, 10},
                      {"c", ftInteger},
                      {"d", ftInteger},
                      {"e", ftInteger}});
  }
};

TEST_F(PrepareAlter, ColumnsMoveAndTakeNewNumbers) {
  struct Case {
    std::string Sql;
    std::vector<std::string> Columns;
  };
  // A column keeps its number when it moves, and new ones take the next numbers in the order
  // written, wherever they are placed: y becomes 7 at position 2 while x is 6 at the end. A moved
  // column is taken out first and then put in, so a AT 3 gives b, c, a. A position past the end
  // means the end. Dropping c and adding it again makes a new column with number 6, not the old 3.
  const Case cases[] = {
      {"ALTER TABLE t ADD x INTEGER AT 1", {"x:6", "a:1", "b:2", "c:3", "d:4", "e:5"}},
      {"ALTER TABLE t ADD x INTEGER AT 99", {"a:1", "b:2", "c:3", "d:4", "e:5", "x:6"}},
      {"ALTER TABLE t ADD x INTEGER AT 6", {"a:1", "b:2", "c:3", "d:4", "e:5", "x:6"}},
      {"ALTER TABLE t ADD x INTEGER, ADD y INTEGER AT 2",
       {"a:1", "y:7", "b:2", "c:3", "d:4", "e:5", "x:6"}},
      {"ALTER TABLE t REDEFINE a AT 3", {"b:2", "c:3", "a:1", "d:4", "e:5"}},
      {"ALTER TABLE t REDEFINE e AT 1", {"e:5", "a:1", "b:2", "c:3", "d:4"}},
      {"ALTER TABLE t REDEFINE a AT 40", {"b:2", "c:3", "d:4", "e:5", "a:1"}},
      {"ALTER TABLE t REDEFINE a b2 VARCHAR(30) AT 2", {"b:2", "b2:1", "c:3", "d:4", "e:5"}},
      {"ALTER TABLE t DROP c, ADD c INTEGER", {"a:1", "b:2", "d:4", "e:5", "c:6"}},
      {"ALTER TABLE t ADD IF NOT EXISTS a INTEGER, DROP IF EXISTS zz",
       {"a:1", "b:2", "c:3", "d:4", "e:5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto statement = Prepare(c.Sql);
    EXPECT_EQ(Columns(*statement->DataQuery()), c.Columns);
  }
  auto redefined = Prepare("ALTER TABLE t REDEFINE a b2 VARCHAR(30) AT 2");
  // Slot 2 is where the column now stands. It is still number 1, with the new type and length.
  const TFieldDefinition& f = *redefined->DataQuery()->FieldDefinitionSlot(2);
  EXPECT_EQ(f.DataType, ftString);
  EXPECT_EQ(f.Length, 30);
}

TEST_F(PrepareAlter, OnlyAStatementThatWritesSomethingAltersTheStructure) {
  struct Case {
    std::string Sql;
    bool Altered;
  };
  // A change whose IF condition fails leaves nothing to write, and NOBACKUP alone does not count
  // either. Options and redefinitions count because they are written, without comparing them with
  // what the table has: column a is at position 1 already, yet moving it there alters the
  // structure.
  const Case cases[] = {
      {"ALTER TABLE t", false},
      {"ALTER TABLE t ADD IF NOT EXISTS a INTEGER", false},
      {"ALTER TABLE t REDEFINE IF EXISTS zz INTEGER", false},
      {"ALTER TABLE IF EXISTS missing ADD x INTEGER", false},
      // An option written, even with the value the table has.
      {"ALTER TABLE t INDEX PAGE SIZE 4096", true},
      {"ALTER TABLE t DESCRIPTION ''", true},
      {"ALTER TABLE t REDEFINE a AT 1", true},
      {"ALTER TABLE t REDEFINE a DESCRIPTION 'x'", true},
      {"ALTER TABLE t NOBACKUP", false},
      {"ALTER TABLE t LAST AUTOINC 5", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto statement = Prepare(c.Sql);
    EXPECT_EQ(statement->DataQuery()->StructureAltered(), c.Altered);
  }
}

TEST_F(PrepareAlter, PrimaryKeyAlterations) {
  auto added = Prepare("ALTER TABLE t ADD PRIMARY KEY (b, a)");
  EXPECT_EQ(Keys(*added->DataQuery()->IndexDefinitionSlot(0)), (std::vector<std::uint16_t>{2, 1}));
  EXPECT_EQ(added->DataQuery()->IndexDefinitionSlot(0)->KeyUnique, 1);

  // Unlike t, this table starts with a primary key on a, which ADD must refuse to replace.
  CreateTable("k", {{"a", ftInteger}, {"b", ftInteger}}, {{"", {1}, true}});
  const EVORTAQEngineError e = PrepareError("ALTER TABLE k ADD PRIMARY KEY (b)");
  EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLPARSE);
  EXPECT_NE(std::string(e.ErrorMessage())
                .find("Cannot REDEFINE an existing primary index using the ADD keyword"),
            std::string::npos)
      << e.ErrorMessage();
  // The changes apply in the order written, so after the DROP the ADD finds no primary key in its
  // way.
  auto replaced = Prepare("ALTER TABLE k DROP PRIMARY KEY, ADD PRIMARY KEY (b)");
  EXPECT_EQ(Keys(*replaced->DataQuery()->IndexDefinitionSlot(0)), (std::vector<std::uint16_t>{2}));
  auto redefined = Prepare("ALTER TABLE k REDEFINE PRIMARY KEY (b, a)");
  EXPECT_EQ(Keys(*redefined->DataQuery()->IndexDefinitionSlot(0)),
            (std::vector<std::uint16_t>{2, 1}));
  // Slot 0 does not become empty. It falls back to the record ID, as in a table created without a
  // primary key.
  auto dropped = Prepare("ALTER TABLE k DROP PRIMARY KEY");
  EXPECT_EQ(Keys(*dropped->DataQuery()->IndexDefinitionSlot(0)),
            (std::vector<std::uint16_t>{65535}));
}

TEST_F(PrepareAlter, ColumnErrors) {
  struct Case {
    std::string Sql;
    std::string Message;  // a part of the error text
  };
  // Column names are compared without regard to case, so B collides with b. In the last case the
  // key is checked after the DROP, when b is no longer there to be found.
  const Case cases[] = {
      {"ALTER TABLE t ADD B INTEGER", "Duplicate B column not allowed"},
      {"ALTER TABLE t REDEFINE zz INTEGER", "zz"},
      {"ALTER TABLE t DROP zz", "zz"},
      // An index column names the columns as they stand after the changes.
      {"ALTER TABLE t DROP b, ADD PRIMARY KEY (b)", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    const EVORTAQEngineError e = PrepareError(c.Sql);
    EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLPARSE);
    // Only a fragment is looked for, since the message carries more text around it.
    EXPECT_NE(std::string(e.ErrorMessage()).find(c.Message), std::string::npos) << e.ErrorMessage();
  }
}

}  // namespace prepare_tables_test
}  // namespace
}  // namespace vortaq::testing
