// The table statements run: CREATE TABLE checked by an independent reader
// of the table files, CREATE and DROP INDEX, ALTER TABLE keeping the rows
// (and doing nothing when nothing changes), EMPTY, OPTIMIZE, VERIFY,
// REPAIR, DROP and RENAME with IF [NOT] EXISTS, EXPORT compared with a
// file Python's csv module writes from the same rows, an IMPORT round trip,
// saving a result to a table, and the rights SELECT ... INTO needs on a
// database server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace table_statements_test {

// Runs Command through the shell with its error output folded into the returned text, so a
// script's error report can be shown by the failing assertion. Status is what pclose returns, 0
// only for a normal exit with code 0, or -1 when no pipe could be opened.
std::string RunCommand(const std::string& Command, int& Status) {
  std::string output;
  FILE* pipe = popen((Command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    Status = -1;
    return output;
  }
  char chunk[4096];
  std::size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  // pclose waits for the command to end, so a file the command writes is complete once RunCommand
  // returns.
  Status = pclose(pipe);
  return output;
}

// Reads in binary so that comparisons cover every byte, line endings included. A file that cannot
// be opened gives an empty string, not an error.
std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0;
}

class TableStatements : public SqlDatabase {
 protected:
  // Runs Sql; the engine error it raises (code 0 when none). Rows receives
  // the rows affected.
  EVORTAQEngineError Run(const std::string& Sql, std::int32_t* Rows = nullptr) {
    // Preparing sits inside the try as well as executing, so a statement refused at either stage
    // comes back as an error code. Rows is written only after success; on failure it keeps the
    // caller's starting value.
    try {
      auto statement = Prepare(Sql);
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
      if (Rows != nullptr) *Rows = statement->RowsAffected();
    } catch (const EVORTAQEngineError& e) {
      return e;
    }
    return EVORTAQEngineError(0, {}, 0, 0);
  }
  // Returns void because ASSERT_EQ needs that. A failure leaves this helper only: the calling test
  // is marked failed but goes on with its next line.
  void MustRun(const std::string& Sql, std::int32_t* Rows = nullptr) {
    const EVORTAQEngineError e = Run(Sql, Rows);
    ASSERT_EQ(e.ErrorCode(), 0) << Sql << ": " << e.what();
  }
  bool TableExists(const std::string& Name) {
    return directory->DataTableExists(Name, false, false);
  }
  // The rows of a table in its primary order.
  std::vector<std::vector<std::string>> TableRows(const std::string& Name) {
    // Opens the table with a cursor of its own instead of a SELECT, so the check does not lean on
    // the statements under test.
    TDataCursor cursor(*directory);
    cursor.SetTableName(Name);
    cursor.OpenCursor();
    auto rows = Rows(cursor);
    // The cursor is closed before returning because later statements, DROP TABLE among them, need
    // the table exclusively.
    cursor.CloseCursor(false);
    return rows;
  }
  std::vector<std::string> TableFields(const std::string& Name) {
    TDataCursor cursor(*directory);
    cursor.SetTableName(Name);
    cursor.OpenCursor();
    auto names = FieldNames(cursor);
    cursor.CloseCursor(false);
    return names;
  }
  // Gives the kind of primary index first, "auto" or "declared", then the names of the other
  // indexes in their order. With only a declared key the result is just {"declared"}.
  std::vector<std::string> IndexNames(const std::string& Name) {
    TDataCursor cursor(*directory);
    cursor.SetTableName(Name);
    cursor.OpenCursor();
    std::vector<std::string> names;
    // Positions start at 1, and the primary index is not among them.
    for (std::uint8_t i = 1; i <= cursor.GetIndexCount(); ++i)
      names.push_back(cursor.GetIndexDefinition(i)->IndexName.Str());
    names.insert(names.begin(), cursor.GetAutoPrimaryIndex() ? "auto" : "declared");
    cursor.CloseCursor(false);
    return names;
  }
  // Three rows with a declared primary key on a. The row counts of 3 and the orders expected by
  // the tests that call this depend on exactly these rows.
  void Seed() {
    CreateTable("t", {{"a", ftInteger}, {"n", ftString, 20}}, {{"", {1}, true}});
    Insert("t", {{1, "um"}, {2, "dois"}, {3, "tres"}});
  }
};

// "key value" lines of the reader's output as a map from the first words.
std::map<std::string, std::string> Lines(const std::string& Output, int KeyWords) {
  std::map<std::string, std::string> lines;
  std::istringstream in(Output);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t at = 0;
    // Each pass moves to the next blank, so the key ends at blank number KeyWords. With KeyWords
    // 2, "data FieldCount 3" stops at position 15 and gives the key "data FieldCount" and the
    // value "3".
    for (int i = 0; i < KeyWords && at != std::string::npos; ++i) at = line.find(' ', at + 1);
    // A line with too few words has no value to split off and is dropped.
    if (at == std::string::npos) continue;
    // When a key comes twice, the later line replaces the earlier one.
    lines[line.substr(0, at)] = line.substr(at + 1);
  }
  return lines;
}

TEST_F(TableStatements, CreatedTableReadsBackFromItsFiles) {
  MustRun(
      "CREATE TABLE clientes (codigo INTEGER, nome VARCHAR(20) NOT NULL DEFAULT 'x', obs MEMO, "
      "UNIQUE NOCASE PRIMARY KEY (nome DESC, codigo) COMPRESS FULL NOKEYSTATS TEXT INDEX (obs) "
      "STOP WORDS 'de ' + 'da' SPACE CHARS '-' DESCRIPTION 'demo' INDEX PAGE SIZE 8192 USER MAJOR "
      "VERSION 3 USER MINOR VERSION 7)");
  int status = 0;
  const std::string output =
      RunCommand("python3 " TEST_DATA_DIR "/../../../cursor/tests/data/check_table_files.py " +
                     folder.System("clientes.dat") + " " + folder.System("clientes.idx") + " " +
                     folder.System(),
                 status);
  ASSERT_EQ(status, 0) << output;
  const auto data = Lines(output, 2);
  // at() throws when the reader did not print the key, so a missing line fails the test instead of
  // comparing as empty.
  EXPECT_EQ(data.at("data FieldCount"), "3");
  EXPECT_EQ(data.at("data BlobFieldCount"), "1");
  EXPECT_EQ(data.at("data IndexPageSize"), "8192");
  EXPECT_EQ(data.at("data Description"), "\"demo\"");
  EXPECT_EQ(data.at("data UserMajorVersion"), "3");
  EXPECT_EQ(data.at("data UserMinorVersion"), "7");
  EXPECT_EQ(data.at("data RecordCount"), "0");
  // Neither the primary key nor the text index counts here: the table has both and the count is
  // still 0.
  EXPECT_EQ(data.at("index IndexCount"), "0");
  // The primary key: unique, full compression, without statistics.
  EXPECT_EQ(data.at("slot 0").substr(0, 3), "\"\" ");
  // Key fields are listed by their number in the table, in key order: nome is field 2 and codigo
  // field 1, hence "2,1". The 0 for statistics comes from NOKEYSTATS.
  EXPECT_NE(data.at("slot 0").find("unique 1 compression 3 count 2 fields 2,1 statistics 0"),
            std::string::npos)
      << data.at("slot 0");
  // The text index has a slot of its own, away from the primary key's slot 0. Its one field is
  // obs, number 3, and it shows the same compression value as the primary key.
  EXPECT_NE(data.at("slot 31").find("\"Sys Text\""), std::string::npos);
  EXPECT_NE(data.at("slot 31").find("compression 3 count 1 fields 3"), std::string::npos)
      << data.at("slot 31");
  // The statement's stop words and space characters replace the defaults.
  EXPECT_EQ(Lines(output, 3).at("text stop words"), "2 da de");
  EXPECT_EQ(Lines(output, 2).at("text space"), "0000000000200000" + std::string(48, '0'));
  const auto fields = Lines(output, 2);
  // Only the start of each field line is compared; what follows the type is checked separately
  // where the statement sets it, as with the length and default of nome.
  EXPECT_EQ(fields.at("field 1").substr(0, 13), "codigo type 6");
  EXPECT_EQ(fields.at("field 2").substr(0, 11), "nome type 1");
  EXPECT_NE(fields.at("field 2").find("length 20"), std::string::npos);
  EXPECT_NE(fields.at("field 2").find("default \"x\""), std::string::npos);
  EXPECT_EQ(fields.at("field 3").substr(0, 14), "obs type 3/22 ");

  // Made again: IF NOT EXISTS skips, without it the table exists.
  MustRun("CREATE TABLE IF NOT EXISTS clientes (x INTEGER)");
  // The old field list shows that the skipped statement did not replace the table with one holding
  // only x.
  EXPECT_EQ(TableFields("clientes"), (std::vector<std::string>{"codigo", "nome", "obs"}));
  EXPECT_EQ(Run("CREATE TABLE clientes (x INTEGER)").ErrorCode(), VORTAQ_TABLEEXISTS);
}

TEST_F(TableStatements, WithoutAKeyThePrimaryIndexIsTheRecordID) {
  MustRun("CREATE TABLE t (a INTEGER)");
  EXPECT_EQ(IndexNames("t"), (std::vector<std::string>{"auto"}));
}

TEST_F(TableStatements, EncryptedTableOpensOnlyWithItsPassword) {
  MustRun("CREATE TABLE e (a INTEGER ENCRYPTED WITH 'segredo')");
  // The session knew the password only while the table was made.
  EXPECT_FALSE(session->CheckForPassword("segredo"));
  TDataCursor cursor(*directory);
  cursor.SetTableName("e");
  // The failed open leaves the cursor usable: the same object opens once the password has been
  // added.
  EXPECT_THROW(cursor.OpenCursor(), EVORTAQEngineError);
  // The password stays with the session from here on, which also lets the ALTER below and the
  // reopening after it read the table.
  session->AddPassword("segredo");
  cursor.OpenCursor();
  EXPECT_TRUE(cursor.Encrypted());
  cursor.CloseCursor(false);
  // ALTER keeps the encryption it is not told about.
  MustRun("ALTER TABLE e ADD b INTEGER");
  cursor.OpenCursor();
  EXPECT_TRUE(cursor.Encrypted());
  EXPECT_EQ(cursor.FieldCount(), 2);
  cursor.CloseCursor(false);
}

TEST_F(TableStatements, IndexesAreCreatedAndDropped) {
  Seed();
  struct Step {
    std::string Sql;
    // 0 when the statement must succeed; otherwise it must fail.
    std::uint16_t Error;
    std::vector<std::string> Indexes;  // afterwards: primary kind, then names
  };
  // Each step starts from what the one before left, so their order matters. IF NOT EXISTS goes by
  // the index name alone: porn is skipped although the second statement names another field.
  // Dropping the primary key leaves the table with an automatic one, and dropping it again with IF
  // EXISTS changes nothing.
  const Step steps[] = {
      {"CREATE UNIQUE NOCASE INDEX porn ON t (n DESC)", 0, {"declared", "porn"}},
      {"CREATE INDEX IF NOT EXISTS porn ON t (a)", 0, {"declared", "porn"}},
      {"CREATE INDEX porn ON t (a)", 10027, {"declared", "porn"}},
      {"DROP INDEX t.porn", 0, {"declared"}},
      {"DROP INDEX IF EXISTS t.porn", 0, {"declared"}},
      {"DROP INDEX t.porn", 10022, {"declared"}},
      {"DROP INDEX t.PRIMARY", 0, {"auto"}},
      {"DROP INDEX IF EXISTS t.primary", 0, {"auto"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Sql);
    const EVORTAQEngineError e = Run(step.Sql);
    if (step.Error == 0) {
      EXPECT_EQ(e.ErrorCode(), 0) << e.what();
    } else {
      EXPECT_NE(e.ErrorCode(), 0);
    }
    EXPECT_EQ(IndexNames("t"), step.Indexes);
  }
  // Dropping the declared primary key must not cost any rows.
  EXPECT_EQ(TableRows("t").size(), 3u);
}

TEST_F(TableStatements, AlterKeepsTheRowsThroughTheChanges) {
  Seed();
  // One statement adds a field ahead of a and both renames and widens n, so the old values have to
  // follow their fields to new positions while x starts out null.
  MustRun("ALTER TABLE t ADD x INTEGER AT 1, REDEFINE n nome VARCHAR(30)");
  EXPECT_EQ(TableFields("t"), (std::vector<std::string>{"x", "a", "nome"}));
  EXPECT_EQ(TableRows("t"),
            (std::vector<std::vector<std::string>>{
                {"NULL", "1", "um"}, {"NULL", "2", "dois"}, {"NULL", "3", "tres"}}));
  // The rebuilt files keep to their layout, fields in their new order.
  int status = 0;
  const std::string output =
      RunCommand("python3 " TEST_DATA_DIR "/../../../cursor/tests/data/check_table_files.py " +
                     folder.System("t.dat") + " " + folder.System("t.idx") + " " + folder.System(),
                 status);
  ASSERT_EQ(status, 0) << output;
  const auto lines = Lines(output, 2);
  EXPECT_EQ(lines.at("field 1").substr(0, 7), "x type ");
  EXPECT_EQ(lines.at("field 3").substr(0, 10), "nome type ");
  EXPECT_NE(lines.at("field 3").find("length 30"), std::string::npos) << lines.at("field 3");
  EXPECT_EQ(lines.at("data RecordCount"), "3");
  MustRun("ALTER TABLE t DROP x, DROP PRIMARY KEY, ADD PRIMARY KEY (nome)");
  // The rows now come in the order of nome: dois, tres, um, hence 2, 3, 1. The old key on a would
  // give 1, 2, 3, so this order shows that the new key is in use.
  EXPECT_EQ(TableRows("t"),
            (std::vector<std::vector<std::string>>{{"2", "dois"}, {"3", "tres"}, {"1", "um"}}));
  MustRun("ALTER TABLE IF EXISTS missing ADD y INTEGER");
  EXPECT_FALSE(TableExists("missing"));
}

TEST_F(TableStatements, AlterThatChangesNothingLeavesTheFilesAlone) {
  Seed();
  const std::string before = ReadFile(folder.System("t.dat"));
  // Both clauses fall away, a being there already and zz not, which leaves the statement nothing
  // to do.
  MustRun("ALTER TABLE t ADD IF NOT EXISTS a INTEGER, DROP IF EXISTS zz NOBACKUP");
  EXPECT_EQ(ReadFile(folder.System("t.dat")), before);
  // A change of description alone does alter the file, which shows that the comparison above would
  // notice a rewrite.
  MustRun("ALTER TABLE t DESCRIPTION 'novo'");
  EXPECT_NE(ReadFile(folder.System("t.dat")), before);
}

TEST_F(TableStatements, NobackupSuppressesTheBackupFiles) {
  const std::string backup = GetDataEngine()->DataBackupExtension();
  Seed();
  // The NOBACKUP case has to come first: a backup file left by the plain ALTER would still be
  // there and break the check for its absence.
  MustRun("ALTER TABLE t ADD x VARCHAR(5) NOBACKUP");
  EXPECT_FALSE(FileExists(folder.System("t" + backup)));
  MustRun("ALTER TABLE t ADD y VARCHAR(5)");
  EXPECT_TRUE(FileExists(folder.System("t" + backup)));
  EXPECT_EQ(TableRows("t").size(), 3u);
}

TEST_F(TableStatements, MaintenanceStatementsReportTheirRows) {
  Seed();
  struct Step {
    std::string Sql;
    std::int32_t Rows;
  };
  // The steps share one table. OPTIMIZE reports its 3 rows, while VERIFY, REPAIR and UPGRADE
  // report 0 on the same rows. The first EMPTY reports the 3 it removes, and the second finds none
  // left.
  const Step steps[] = {
      {"OPTIMIZE TABLE t", 3},
      {"OPTIMIZE TABLE t NOBACKUP", 3},
      {"VERIFY TABLE t", 0},
      {"REPAIR TABLE t FORCEINDEXREBUILD", 0},
      {"UPGRADE TABLE t", 0},
      {"EMPTY TABLE t", 3},
      {"EMPTY TABLE t", 0},
      {"EMPTY TABLE IF EXISTS missing", 0},
      {"VERIFY TABLE IF EXISTS missing", 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Sql);
    // Starting at -1 makes an expected 0 prove that the count was really set.
    std::int32_t rows = -1;
    MustRun(step.Sql, &rows);
    EXPECT_EQ(rows, step.Rows);
  }
  EXPECT_TRUE(TableRows("t").empty());
  EXPECT_NE(Run("EMPTY TABLE missing").ErrorCode(), 0);
}

TEST_F(TableStatements, VerifyRelaysItsSteppedProgressAndLog) {
  Seed();
  auto statement = Prepare("VERIFY TABLE t");
  // Both callbacks reach this one object through their client data pointer, because lambdas passed
  // as callbacks here capture nothing. It has to live until the statement has run.
  struct Seen {
    int Steps = 0;
    int Logs = 0;
  } seen;
  statement->SetSteppedProgressCallback(reinterpret_cast<TStatementClientData>(&seen),
                                        [](TStatementClientData Data, std::string&, std::uint16_t) {
                                          ++reinterpret_cast<Seen*>(Data)->Steps;
                                        });
  statement->SetLogCallback(
      reinterpret_cast<TStatementClientData>(&seen),
      [](TStatementClientData Data, std::string&) { ++reinterpret_cast<Seen*>(Data)->Logs; });
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result);
  // Only that something was reported is checked; how many steps and log lines there are is left to
  // the engine.
  EXPECT_GT(seen.Steps, 0);
  EXPECT_GT(seen.Logs, 0);
}

TEST_F(TableStatements, DropAndRenameFollowTheirTables) {
  Seed();
  struct Step {
    std::string Sql;
    bool Fails;
    bool T, U;  // which tables exist afterwards
  };
  // The steps run in order on the same tables. After the first rename t is gone, so the IF EXISTS
  // forms skip quietly and the plain ones fail, and u stays untouched until the last step drops
  // it.
  const Step steps[] = {
      {"RENAME TABLE t TO u", false, false, true},
      {"RENAME TABLE IF EXISTS t TO v", false, false, true},
      {"RENAME TABLE t TO v", true, false, true},
      {"DROP TABLE IF EXISTS t", false, false, true},
      {"DROP TABLE t", true, false, true},
      {"DROP TABLE u", false, false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Sql);
    std::int32_t rows = -1;
    const EVORTAQEngineError e = Run(step.Sql, &rows);
    EXPECT_EQ(e.ErrorCode() != 0, step.Fails) << e.what();
    // A failed statement leaves rows at -1, so the count is compared only after success.
    if (!step.Fails) {
      EXPECT_EQ(rows, 0);
    }
    EXPECT_EQ(TableExists("t"), step.T);
    EXPECT_EQ(TableExists("u"), step.U);
  }
}

TEST_F(TableStatements, ExportMatchesTheFilePythonWrites) {
  CreateTable("p", {{"codigo", ftInteger}, {"nome", ftString, 30}, {"preco", ftFloat}});
  // The values cover what a writer must quote or leave out: the delimiter inside a text, double
  // quotes, nulls in a text and in a number, and a negative fraction.
  Insert("p", {{1, "caneta, azul", 2.5}, {2, "disse \"oi\"", nullptr}, {3, nullptr, -0.25}});
  struct Case {
    std::string Options;
    std::string Json;
  };
  // Json repeats the inserted rows by hand in the column order the options ask for. A change to
  // the inserted rows must be made in both cases too.
  const Case cases[] = {
      {"",
       R"({"delimiter": ",", "header": null, "rows": [[1, "caneta, azul", 2.5],
           [2, "disse \"oi\"", null], [3, null, -0.25]]})"},
      {" DELIMITER ';' WITH HEADERS COLUMNS (preco, codigo)",
       R"({"delimiter": ";", "header": ["preco", "codigo"], "rows": [[2.5, 1], [null, 2],
           [-0.25, 3]]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Options);
    const std::string exported = folder.System("p.csv");
    const std::string expected = folder.System("expected.csv");
    const std::string json = folder.System("rows.json");
    // The unnamed stream closes at the end of this statement, so the JSON is on disk before Python
    // reads it.
    std::ofstream(json) << c.Json;
    std::int32_t rows = 0;
    // Removes the file of the previous case, so that each comparison is made on a file this case
    // exported.
    std::remove(exported.c_str());
    MustRun("EXPORT TABLE p TO \"" + exported + "\"" + c.Options, &rows);
    EXPECT_EQ(rows, 3);
    int status = 0;
    const std::string output = RunCommand(
        "python3 " TEST_DATA_DIR "/write_export_csv.py " + json + " " + expected, status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(ReadFile(exported), ReadFile(expected));
  }
}

TEST_F(TableStatements, ImportReadsBackWhatExportWrote) {
  CreateTable("p", {{"codigo", ftInteger}, {"nome", ftString, 30}, {"preco", ftFloat}});
  Insert("p", {{1, "caneta, azul", 2.5}, {2, "disse \"oi\"", nullptr}, {3, nullptr, -0.25}});
  CreateTable("q", {{"codigo", ftInteger}, {"nome", ftString, 30}, {"preco", ftFloat}});
  const std::string file = folder.System("p.txt");
  // DECIMAL ',' writes 2.5 as 2,5, which does not clash with the delimiter '|'. The IMPORT must
  // name the same delimiter, header and decimal options to read the values back.
  MustRun("EXPORT TABLE p TO \"" + file + "\" DELIMITER '|' WITH HEADERS DECIMAL ','");
  std::int32_t rows = 0;
  MustRun("IMPORT TABLE q FROM \"" + file + "\" DELIMITER '|' WITH HEADERS DECIMAL ','", &rows);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(TableRows("q"), TableRows("p"));

  // A column list maps the file's columns onto the named fields.
  CreateTable("r", {{"nome", ftString, 30}, {"codigo", ftInteger}});
  const std::string two = folder.System("two.txt");
  // The list gives the order of the columns in the file, codigo then nome, while r declares nome
  // first. Importing by position alone would put the numbers into nome.
  MustRun("EXPORT TABLE p TO \"" + two + "\" COLUMNS (codigo, nome)");
  MustRun("IMPORT TABLE r FROM \"" + two + "\" COLUMNS (codigo, nome)", &rows);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(TableRows("r"), (std::vector<std::vector<std::string>>{
                                {"caneta, azul", "1"}, {"disse \"oi\"", "2"}, {"NULL", "3"}}));
}

// Failing statements leave no cursor open behind: the table can still be
// dropped, which needs it exclusively.
TEST_F(TableStatements, FailuresCloseWhatTheyOpened) {
  CreateTable("p", {{"codigo", ftInteger}});
  // The two equal values are what makes the unique index below fail.
  Insert("p", {{1}, {1}});
  const std::string file = folder.System("x.csv");
  struct Case {
    std::string Sql;
    // Every case must fail; 0 accepts any engine error, another value asks for that very code.
    std::uint16_t Error;
  };
  const Case cases[] = {
      {"EXPORT TABLE p TO \"" + file + "\" COLUMNS (codigo, zz)", VORTAQ_OUTOFRANGE},
      {"IMPORT TABLE p FROM \"" + file + "\" COLUMNS (zz)", VORTAQ_OUTOFRANGE},
      {"IMPORT TABLE p FROM \"" + folder.System("missing.csv") + "\"", 0},
      {"CREATE UNIQUE INDEX u ON p (codigo)", VORTAQ_KEYVIOL},
      {"DROP INDEX p.zz", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    const EVORTAQEngineError e = Run(c.Sql);
    if (c.Error != 0) {
      EXPECT_EQ(e.ErrorCode(), c.Error) << e.what();
    } else {
      EXPECT_NE(e.ErrorCode(), 0);
    }
  }
  EXPECT_EQ(TableRows("p").size(), 2u);
  // This is the real check: a cursor left open by any of the failed statements would keep the DROP
  // from getting the table exclusively.
  MustRun("DROP TABLE p");
  EXPECT_FALSE(TableExists("p"));
}

// A record that a new unique key cannot hold goes only when the data-lost
// callback agrees; without one CREATE INDEX fails and keeps every record.
TEST_F(TableStatements, RecordsAreLostOnlyWithConsent) {
  struct Case {
    std::string Sql;
    int Answer;  // -1 no callback, 0 stop, 1 go on
    bool Fails;
    std::size_t Rows;
  };
  // Without a callback the violation is raised as an error. Answering stop ends the statement
  // without an error and keeps both records, and answering go on loses one of the two equal ones.
  const Case cases[] = {
      {"CREATE UNIQUE INDEX u ON p (codigo)", -1, true, 2},
      {"CREATE UNIQUE INDEX u ON p (codigo)", 0, false, 2},
      {"CREATE UNIQUE INDEX u ON p (codigo)", 1, false, 1},
      {"ALTER TABLE p ADD PRIMARY KEY (codigo)", 0, false, 2},
      {"ALTER TABLE p ADD PRIMARY KEY (codigo)", 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql + " answer " + std::to_string(c.Answer));
    // Each case starts from a fresh p, since the one before may have left it with an index or a
    // record less.
    if (TableExists("p")) MustRun("DROP TABLE p");
    CreateTable("p", {{"codigo", ftInteger}});
    Insert("p", {{1}, {1}});
    auto statement = Prepare(c.Sql);
    int asked = 0;
    // Carries the answer to give and the counter to raise through the single client data pointer.
    struct Answer {
      int Value;
      int* Asked;
    } answer{c.Answer, &asked};
    if (c.Answer >= 0) {
      statement->SetDataLostCallback(
          reinterpret_cast<TStatementClientData>(&answer),
          [](TStatementClientData Data, std::uint8_t, std::string&, bool& Continue, bool&) {
            auto& a = *reinterpret_cast<Answer*>(Data);
            ++*a.Asked;
            Continue = a.Value == 1;
          });
    }
    TDataCursor* result = nullptr;
    bool failed = false;
    try {
      statement->ExecuteStatement(result);
    } catch (const EVORTAQEngineError& e) {
      failed = true;
      EXPECT_EQ(e.ErrorCode(), VORTAQ_KEYVIOL) << e.what();
    }
    EXPECT_EQ(failed, c.Fails);
    // Of two equal records only one is in the way of the key, so the callback is asked once
    // whichever way it answers.
    EXPECT_EQ(asked, c.Answer >= 0 ? 1 : 0);
    EXPECT_EQ(TableRows("p").size(), c.Rows);
  }
}

TEST_F(TableStatements, ExportWithoutColumnsLeavesTheListAbsent) {
  Seed();
  auto statement = Prepare("EXPORT TABLE t TO \"" + folder.System("t.csv") + "\"");
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result);
  // The run must work out the full field list without storing it in the query, where it would look
  // like a COLUMNS clause.
  EXPECT_EQ(statement->DataQuery()->Fields(), nullptr);
  EXPECT_EQ(statement->RowsAffected(), 3);
  // A second run lists every field again.
  statement->ExecuteStatement(result);
  EXPECT_EQ(statement->RowsAffected(), 3);
}

TEST_F(TableStatements, SavedResultBecomesATable) {
  Seed();
  // The canned result is saved first and the live one second, so the second pass also saves over
  // the salvo table the first one made.
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live);
    auto statement = Prepare("SELECT n, a FROM t WHERE a >= 2", live);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    // An empty database name would be the result's own (the private
    // folder for a canned result).
    std::string database = folder.Engine();
    std::string table = "salvo";
    statement->SaveResultToTable(database, table, false);
    EXPECT_EQ(TableFields("salvo"), (std::vector<std::string>{"n", "a"}));
    auto rows = TableRows("salvo");
    // The SELECT has no ORDER BY, so the rows are sorted before they are compared.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"dois", "2"}, {"tres", "3"}}));
  }
  // This statement is only prepared, never run, so salvo is not dropped. It has no result to save,
  // and SaveResultToTable must throw.
  auto insert = Prepare("DROP TABLE salvo");
  std::string database;
  std::string table = "x";
  EXPECT_THROW(insert->SaveResultToTable(database, table, false), EVORTAQEngineError);
}

// On a database server SELECT ... INTO creates, and may replace, a table:
// it needs the create right, and the drop right too when the table exists.
class IntoRights : public TableStatements {
 protected:
  // The table is seeded before server mode and the callbacks are set, because held is still 0 and
  // would grant nothing.
  void SetUp() override {
    TableStatements::SetUp();
    Seed();
    engine->SetIsServer(true);
    const auto self = reinterpret_cast<TClientData>(this);
    session->SetCheckRightsCallback(self, &CheckRights);
    // The server's one database, "Loja", is the test's folder.
    session->SetGetPathCallback(self, [](TClientData Data, std::string&, std::string& Path) {
      Path = reinterpret_cast<IntoRights*>(Data)->folder.Engine();
      return true;
    });
    // The rights mask and CheckRights both answer from held, so a test changes what is granted in
    // one place.
    session->SetGetRightsCallback(self, [](TClientData Data, std::string&, std::uint32_t& Rights) {
      Rights = reinterpret_cast<IntoRights*>(Data)->held;
      return true;
    });
  }
  void TearDown() override {
    // Server mode is set on the engine and not on the session, so it is switched off before the
    // base class cleans up.
    engine->SetIsServer(false);
    TableStatements::TearDown();
  }
  // The right is noted before it is tested, so asked lists refused requests too. Right number n is
  // granted by bit n of held, and a missing one raises an engine error instead of returning false.
  static bool CheckRights(TClientData ClientData, TDataDirectory*, std::uint8_t Right) {
    auto& self = *reinterpret_cast<IntoRights*>(ClientData);
    self.asked.push_back(Right);
    if ((self.held & (1u << Right)) == 0) GetDataEngine()->RaiseError(VORTAQ_OSEACCES);
    return true;
  }
  std::vector<std::uint8_t> asked;
  std::uint32_t held = 0;
};

TEST_F(IntoRights, CreateAndDropAreAsked) {
  struct Case {
    std::string Sql;
    std::uint32_t Held;
    bool Allowed;
    std::vector<std::uint8_t> Asked;
  };
  const std::uint32_t read = 1u << drRead;
  const std::uint32_t create = 1u << drCreate;
  const std::uint32_t drop = 1u << drDrop;
  // The cases build on each other: the second makes novo, so the later ones are asked for the drop
  // right as well. In the first, create is refused and nothing more is asked. The last names the
  // source table itself as the target, which must be refused with t intact.
  const Case cases[] = {
      {"SELECT a INTO novo FROM t", read, false, {drCreate}},
      {"SELECT a INTO novo FROM t", read | create, true, {drCreate}},
      // novo exists now.
      {"SELECT a INTO novo FROM t", read | create, false, {drCreate, drDrop}},
      {"SELECT a INTO novo FROM t", read | create | drop, true, {drCreate, drDrop}},
      {"SELECT a INTO t FROM t", read | create, false, {drCreate, drDrop}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql + " held " + std::to_string(c.Held));
    held = c.Held;
    asked.clear();
    try {
      // The rights are asked while preparing, and the target table is made there too: no case
      // executes its statement, yet novo exists after the second one.
      auto statement = Prepare(c.Sql);
      EXPECT_TRUE(c.Allowed);
    } catch (const EVORTAQEngineError& e) {
      EXPECT_FALSE(c.Allowed) << e.what();
    }
    // The rights of the INTO table, after those of the source table.
    std::vector<std::uint8_t> into;
    for (std::uint8_t right : asked)
      if (right != drRead) into.push_back(right);
    EXPECT_EQ(into, c.Asked);
  }
  EXPECT_EQ(TableRows("t").size(), 3u);
}

TEST_F(IntoRights, SavingOverATableNeedsTheDropRight) {
  held = (1u << drRead) | (1u << drCreate);
  auto statement = Prepare("SELECT a FROM t");
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result);
  // The path callback turns this name into the test's folder.
  std::string database = "Loja";
  std::string table = "copia";
  statement->SaveResultToTable(database, table, false);
  EXPECT_EQ(TableRows("copia").size(), 3u);
  // copia exists now: replacing it is refused without the drop right.
  asked.clear();
  // The refused save must leave both copia and the statement's result in place, as the last save
  // uses the same result without running the statement again.
  EXPECT_THROW(statement->SaveResultToTable(database, table, false), EVORTAQEngineError);
  // asked was cleared just before, so a drop right found here was asked for by the refused save.
  EXPECT_NE(std::find(asked.begin(), asked.end(), drDrop), asked.end());
  held |= 1u << drDrop;
  statement->SaveResultToTable(database, table, false);
  EXPECT_EQ(TableRows("copia").size(), 3u);
}

}  // namespace table_statements_test
}  // namespace
}  // namespace vortaq::testing
