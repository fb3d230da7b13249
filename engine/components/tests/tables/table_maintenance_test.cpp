// Table maintenance through the table component: engine definitions built
// from the collections, create and alter, indexes, the whole-table
// operations with their events, locks, delimited import and export (read
// back by Python's csv module) and table streams; and that every failure
// leaves neither the database bound nor a cursor or lock behind, also when
// another process holds the table.
#include "components/tables/table_definitions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/sessions/vortaq_session.h"
#include "components/tables/vortaq_table.h"
#include "db/classes/streams.h"
#include "db/classes/strings.h"
#include "support/database_support.h"
#include "support/table_dataset.h"
#include "support/table_holder.h"
#include "support/table_support.h"

namespace vortaq::components {
namespace {
namespace table_maintenance_test {

using testing::EngineErrorOf;
using testing::ErrorOf;

// Gives each test one table with a secondary index and three rows, and the means to see what an
// operation leaves behind. A test usually takes Cursors() first, runs operations on a table
// component, and passes the count to ExpectNothingHeld. Rows reads a table back through a
// component of its own, so the state of the component under test cannot colour the result.
class Maintenance : public testing::DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    Sql("CREATE TABLE os (n INTEGER, nome VARCHAR(20), valor DECIMAL(10,2), quando DATE, "
        "PRIMARY KEY (n))");
    Sql("CREATE INDEX pornome ON os (nome)");
    // The rows are chosen for the export and the index tests. Row 2 has a semicolon and quotes
    // inside its text and two NULLs, row 3 a negative decimal. By nome the order is dois, tres,
    // um, so n reads 2, 3, 1 on pornome and 1, 2, 3 on the primary key, which tells the tests
    // which index is in use.
    const char* rows[] = {"(1, 'um', 1.5, '2023-03-15')", "(2, 'dois; \"x\"', NULL, NULL)",
                          "(3, 'tres', -2.25, '1999-12-31')"};
    for (const char* row : rows)
      Sql(std::string("INSERT INTO os (n, nome, valor, quando) VALUES ") + row);
  }

  // The cursors open on the database's folder.
  std::size_t Cursors() const { return database->Handle()->DataCursorCount(); }

  // What a failed or finished operation must leave: no use flag, no
  // database bound, no cursor beyond Before and no lock on the folder.
  void ExpectNothingHeld(TVORTAQTable& Table, std::size_t Before) {
    // Holds for a closed table only: an open one keeps a flag for its cursor, so tests close the
    // table before they call this.
    EXPECT_EQ(Table.DBFlags(), 0);
    EXPECT_EQ(Table.Database(), nullptr);
    // Compared with a count taken earlier and not with zero, so cursors that were already open do
    // not matter.
    EXPECT_EQ(Cursors(), Before);
    EXPECT_EQ(testing::FolderLockedBy(folder.System()), "");
  }

  // Each row as "n|nome|valor|quando" through a fresh table component.
  std::vector<std::string> Rows(const std::string& Name) {
    auto table = testing::LojaTable(Name);
    table->Open();
    std::vector<std::string> rows;
    for (table->First(); !table->Eof(); table->Next()) {
      std::string row;
      for (int i = 0; i < table->FieldCount(); ++i)
        row += (i ? "|" : "") + table->Fields()[i]->AsString();
      // A NULL adds nothing between its bars, so row 2 becomes 2|dois; "x"|| while row 1 becomes
      // 1|um|1,5|15/03/2023.
      rows.push_back(row);
    }
    return rows;
  }
};

// --- Engine definitions ---

TEST_F(Maintenance, FieldDefinitionsCarryLengthsDecimalsAndCutTexts) {
  // The table is never opened. The definitions are built from the collections alone, so no
  // database takes part in the checks.
  TVORTAQTable table(nullptr);
  TVORTAQFieldDefs& fields = table.FieldDefs();
  fields.Updated = true;
  // Both texts are longer than the definition can hold: the name is cut to 60 characters, the
  // default and the description to 100. The cut is silent and raises no error.
  const std::string longName(70, 'n');
  const std::string longText(120, 't');
  fields.Add(longName, db::ftString, 30, true, longText, "a", "z", longText, fcUpperCase, 2, 7);
  fields.Add("g", db::ftGuid);
  fields.Add("b", db::ftBCD, 3);
  fields.Add("f", db::ftFixedChar, 5);
  fields.Add("m", db::ftMemo);
  struct Case {
    int Index;
    std::uint8_t DataType, SubType;
    std::uint16_t Length;
    std::uint8_t Decimals;
  };
  // Each case reads index, data type, subtype, length, decimals. String, guid and fixed char share
  // one data type and differ in the subtype. The guid was added without a size and still gets a
  // length of 38, while the 3 given to the BCD field goes into the decimals and leaves its length
  // at 0.
  const Case cases[] = {
      {0, 1, 0, 30, 0}, {1, 1, 50, 38, 0}, {2, 8, 0, 0, 3}, {3, 1, 31, 5, 0}, {4, 3, 22, 0, 0}};
  for (const Case& c : cases) {
    const TFieldDefinition def = BuildFieldDefinition(*fields.Items(c.Index));
    // The unary plus turns the small integers into int, so a failure prints a number and not a
    // character.
    EXPECT_EQ(+def.DataType, c.DataType) << c.Index;
    EXPECT_EQ(+def.SubType, c.SubType) << c.Index;
    EXPECT_EQ(+def.Length, c.Length) << c.Index;
    EXPECT_EQ(+def.Decimals, c.Decimals) << c.Index;
  }
  const TFieldDefinition first = BuildFieldDefinition(*fields.Items(0));
  EXPECT_EQ(+first.FieldNum, 7);
  EXPECT_EQ(first.FieldName.View(), longName.substr(0, 60));
  EXPECT_EQ(first.Default.View(), longText.substr(0, 100));
  EXPECT_EQ(first.Description.View(), longText.substr(0, 100));
  EXPECT_EQ(first.Minimum.View(), "a");
  EXPECT_EQ(first.Maximum.View(), "z");
  EXPECT_EQ(+first.Required, 1);
  EXPECT_EQ(+first.CharCase, 2);
  EXPECT_EQ(+first.Compression, 2);
}

TEST_F(Maintenance, IndexDefinitionsNumberKeyFieldsAndMarkDescendingOnes) {
  TVORTAQTable table(nullptr);
  TVORTAQFieldDefs& fields = table.FieldDefs();
  fields.Updated = true;
  // The numbers 4 and 9 differ from the positions 0 and 1, so a mix-up of position and field
  // number would show in the key.
  fields.Add("a", db::ftInteger, 0, false, "", "", "", "", fcNoChange, 0, 4);
  fields.Add("b", db::ftInteger, 0, false, "", "", "", "", fcNoChange, 0, 9);
  // Names in the lists are trimmed and matched without regard to case. The key list gives 9 for b,
  // 0xFFFF for RECORDID, 4 for a and 0xFFFE for recordhash. The descending list is matched by name
  // and not by position, so "a;RecordID" marks the third and the second key field.
  TIndexDefinition index = BuildIndexDefinition(
      fields, std::string(70, 'i'), "b; RECORDID;a;recordhash",
      {db::ixUnique, db::ixCaseInsensitive}, "a;RecordID", icTrailingByte, true);
  EXPECT_EQ(index.IndexName.View(), std::string(60, 'i'));
  ASSERT_EQ(+index.KeyFieldCount, 4);
  const std::uint16_t numbers[] = {9, 0xFFFF, 4, 0xFFFE};
  const std::uint8_t descending[] = {0, 1, 1, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(+index.KeyFields.Fields[i], numbers[i]) << i;
    EXPECT_EQ(+index.KeyDescendingFields.Descending[i], descending[i]) << i;
  }
  EXPECT_EQ(+index.KeyUnique, 1);
  EXPECT_EQ(+index.KeyCaseInsensitive, 1);
  // Descending order is marked per key field. The flag of the whole key stays 0 even with two of
  // the four fields descending.
  EXPECT_EQ(+index.KeyDescending, 0);
  EXPECT_EQ(+index.KeyCompressionType, +icTrailingByte);
  EXPECT_EQ(+index.NoKeyStatistics, 1);
  // At most 128 key fields are taken.
  std::string many = "a";
  // The list has 141 names. Those past the limit are dropped without an error, whereas an unknown
  // name, as below, raises one.
  for (int i = 0; i < 140; ++i) many += ";b";
  EXPECT_EQ(+BuildIndexDefinition(fields, "x", many, {}, "", icNone, false).KeyFieldCount, 128);
  EXPECT_EQ(ErrorOf([&] { BuildIndexDefinition(fields, "x", "a;c", {}, "", icNone, false); }),
            "Field 'c' not found");
}

// --- Create and alter ---

TEST_F(Maintenance, CreateTablePutsThePrimaryIndexFirstAndTheTextIndexLast) {
  const std::size_t before = Cursors();
  auto table = testing::LojaTable("novo");
  TVORTAQFieldDefs& fields = table->FieldDefs();
  // The number 40 is given on purpose: creating the table numbers the fields by position, so
  // codigo ends up as 1.
  fields.Add("codigo", db::ftInteger, 0, false, "", "", "", "", fcNoChange, 0, 40);
  fields.Add("nome", db::ftString, 30);
  fields.Add("obs", db::ftMemo);
  TVORTAQIndexDefs& indexes = table->IndexDefs();
  indexes.Add("pornome", "nome", {db::ixCaseInsensitive});
  // The primary index is added second, so its place at the front afterwards is the work of
  // CreateTable, which reorders the collection itself.
  indexes.Add("", "codigo", {db::ixPrimary, db::ixUnique});
  TTableSettings settings;
  settings.Description = "Tabela nova";
  settings.UserMajorVersion = 3;
  settings.TextIndexFields = "nome;obs";
  table->CreateTable(settings);
  ExpectNothingHeld(*table, before);
  // The collections as created: fields numbered 1 .. n, the primary first.
  EXPECT_EQ(fields.Items(0)->FieldNo(), 1);
  EXPECT_EQ(fields.Items(2)->FieldNo(), 3);
  EXPECT_EQ(indexes.Items(0)->Fields(), "codigo");
  EXPECT_EQ(indexes.Items(1)->Name(), "pornome");

  EXPECT_EQ(table->Description(), "Tabela nova");
  EXPECT_EQ(table->UserMajorVersion(), 3);
  EXPECT_EQ(table->TextIndexFields(), "nome;obs");
  // Update reads the definitions back from the new table, so the checks after it speak of what was
  // stored and no longer of what was asked for.
  table->IndexDefs().Update();
  // The text index is reported through TextIndexFields and is not among the definitions, hence two
  // and not three.
  ASSERT_EQ(table->IndexDefs().Count(), 2);
  EXPECT_EQ(table->IndexDefs().Items(0)->Fields(), "codigo");
  EXPECT_EQ(table->IndexDefs().Items(1)->Name(), "pornome");
  EXPECT_TRUE(table->IndexDefs().Items(1)->Options().Contains(db::ixCaseInsensitive));

  // Without a primary definition every index is a secondary one and the
  // table keeps record-ID order.
  auto loose = testing::LojaTable("solta");
  loose->FieldDefs().Add("v", db::ftInteger);
  loose->IndexDefs().Add("porv", "v", {});
  loose->CreateTable();
  loose->IndexDefs().Update();
  // One index was defined and two come back: the record-ID order stands first, in the place a
  // primary key would have.
  ASSERT_EQ(loose->IndexDefs().Count(), 2);
  EXPECT_EQ(loose->IndexDefs().Items(0)->Fields(), "RecordID");
  EXPECT_EQ(loose->IndexDefs().Items(1)->Name(), "porv");

  // The closed-table rule and a second primary index.
  auto twice = testing::LojaTable("dupla");
  twice->FieldDefs().Add("v", db::ftInteger);
  twice->IndexDefs().Add("", "v", {db::ixPrimary});
  twice->IndexDefs().Add("p2", "v", {db::ixPrimary});
  EXPECT_EQ(ErrorOf([&] { twice->CreateTable(); }), "Only one primary index allowed per table");
  // The refusal must come without a half-made table, so the name is still free afterwards.
  EXPECT_FALSE(twice->Exists());
  ExpectNothingHeld(*twice, before);
  auto open = testing::LojaTable("os");
  open->Open();
  EXPECT_EQ(ErrorOf([&] { open->CreateTable(); }),
            "Cannot perform this operation on an open dataset");
}

TEST_F(Maintenance, CreateTableWithoutItsOwnDefinitionsTakesTheFrameworksOnes) {
  auto table = testing::LojaTable("simples");
  // The qualified call reaches the collection of the base class, which the table's own FieldDefs
  // hides. The table's own collection stays empty, and that makes CreateTable take the other one.
  table->db::TDataSet::FieldDefs().Add("codigo", db::ftInteger, 0, true);
  table->db::TDataSet::FieldDefs().Add("nome", db::ftString, 12);
  table->CreateTable();
  table->Open();
  ASSERT_EQ(table->FieldCount(), 2);
  EXPECT_EQ(table->Fields()[1]->FieldName(), "nome");
  EXPECT_EQ(table->Fields()[1]->Size(), 12);
  EXPECT_TRUE(table->Fields()[0]->Required());
}

TEST_F(Maintenance, CreateTableRefusesTooManyFieldsOrIndexesBeforeAnythingIsMade) {
  const std::size_t before = Cursors();
  struct Case {
    int Fields, Indexes;
    std::uint16_t Code;
  };
  // Each limit is tried on both sides: 1023 fields and 30 secondary indexes pass, one more of
  // either is refused with a code of its own. A code of 0 stands for no error.
  const Case cases[] = {{1024, 0, 9492}, {1023, 0, 0}, {2, 31, 9487}, {2, 30, 0}};
  for (const Case& c : cases) {
    const std::string name = "t" + std::to_string(c.Fields) + "_" + std::to_string(c.Indexes);
    auto table = testing::LojaTable(name);
    for (int i = 0; i < c.Fields; ++i)
      table->FieldDefs().Add("f" + std::to_string(i), db::ftSmallint);
    for (int i = 0; i < c.Indexes; ++i)
      table->IndexDefs().Add("i" + std::to_string(i), i % 2 ? "f0" : "f1", {});
    EXPECT_EQ(EngineErrorOf([&] { table->CreateTable(); }), c.Code) << name;
    // The table exists exactly when no error was expected, so a refused definition has made
    // nothing.
    EXPECT_EQ(table->Exists(), c.Code == 0) << name;
    ExpectNothingHeld(*table, before);
  }
}

TEST_F(Maintenance, AlterTableNumbersNewFieldsAfterTheHighestAndKeepsTheData) {
  auto table = testing::LojaTable("os");
  // The collections are loaded from the table first, so the alteration describes the four existing
  // fields and indexes plus the one change.
  table->FieldDefs().Update();
  table->IndexDefs().Update();
  TVORTAQFieldDefs& fields = table->FieldDefs();
  ASSERT_EQ(fields.Count(), 4);
  // A new field between existing ones.
  fields.Insert(1, "extra", db::ftInteger);
  // A field number of 0 marks a field that the table does not have yet.
  EXPECT_EQ(fields.Items(1)->FieldNo(), 0);
  TTableSettings settings;
  settings.Description = "alterada";
  std::vector<std::uint16_t> progress;
  table->OnAlterProgress = [&](db::TObject* Sender, std::uint16_t Percent) {
    EXPECT_EQ(Sender, table.get());
    progress.push_back(Percent);
  };
  table->AlterTable(settings);
  EXPECT_FALSE(progress.empty());
  // The highest number in use was 4, so the new field gets 5 although it stands second. The old
  // fields keep their numbers, and their data stays with them.
  EXPECT_EQ(fields.Items(1)->FieldNo(), 5);
  EXPECT_EQ(table->DBFlags(), 0);
  // The new column stands second and is empty in each row. The other values are those of SetUp.
  EXPECT_EQ(Rows("os"), (std::vector<std::string>{"1||um|1,5|15/03/2023", "2||dois; \"x\"||",
                                                  "3||tres|-2,25|31/12/1999"}));
  EXPECT_EQ(table->Description(), "alterada");
}

// --- Indexes ---

TEST_F(Maintenance, IndexesAddedAndDeletedOnAnOpenTable) {
  auto table = testing::LojaTable("os");
  table->SetIndexName("pornome");
  table->SetExclusive(true);
  table->Open();
  // No list of descending fields is given, so ixDescending applies to the whole key, and both
  // fields come back in DescFields.
  table->AddIndex("invertido", "n;nome", {db::ixDescending});
  table->IndexDefs().Update();
  TVORTAQIndexDef* invertido = table->IndexDefs().Find("invertido");
  EXPECT_EQ(invertido->DescFields(), "n;nome");
  // The table stays on its own index after another one came.
  EXPECT_EQ(table->Handle()->IndexName(), "pornome");
  // In order of nome: dois, tres, um.
  EXPECT_EQ(testing::IntegerValues(*table, "n"), (std::vector<int>{2, 3, 1}));
  table->SetIndexName("invertido");
  EXPECT_EQ(testing::IntegerValues(*table, "n"), (std::vector<int>{3, 2, 1}));
  // Deleting another index keeps the table on its own.
  table->DeleteIndex("pornome");
  EXPECT_EQ(table->IndexName(), "invertido");
  EXPECT_EQ(testing::IntegerValues(*table, "n"), (std::vector<int>{3, 2, 1}));
  // Deleting the current one returns it to the primary index.
  table->DeleteIndex("INVERTIDO");
  EXPECT_EQ(table->IndexName(), "");
  EXPECT_EQ(table->Handle()->IndexName(), "");
  EXPECT_EQ(testing::IntegerValues(*table, "n"), (std::vector<int>{1, 2, 3}));
  table->IndexDefs().Update();
  EXPECT_EQ(table->IndexDefs().Count(), 1);
  EXPECT_EQ(table->DBFlags(), 1);  // only the open cursor's flag
}

TEST_F(Maintenance, IndexFailuresOnAClosedTableLeaveNothingBehind) {
  const std::size_t before = Cursors();
  auto table = testing::LojaTable("os");
  EXPECT_EQ(EngineErrorOf([&] { table->DeleteIndex("nada"); }), 10022);
  ExpectNothingHeld(*table, before);
  // The unknown field is found by the component and not by the engine, so the error is a message
  // without an engine code. The database was bound by then or not, but it must be free afterwards.
  EXPECT_EQ(ErrorOf([&] { table->AddIndex("x", "nada", {}); }), "Field 'nada' not found");
  ExpectNothingHeld(*table, before);
  std::vector<std::uint8_t> causes;
  // Setting Continue to false tells the engine to stop at the first loss, so exactly one cause is
  // recorded below.
  table->OnDataLost = [&](db::TObject*, std::uint8_t Cause, const std::string&, bool& Continue,
                          bool&) {
    causes.push_back(Cause);
    Continue = false;
  };
  // Row 1 is already called 'um', so a unique index on nome cannot hold both rows.
  Sql("INSERT INTO os (n, nome) VALUES (4, 'um')");
  // A unique key met twice: without the event the engine's error; with
  // it the event is asked, says stop, and the table stays as it was.
  auto plain = testing::LojaTable("os");
  EXPECT_EQ(EngineErrorOf([&] { plain->AddIndex("unico", "nome", {db::ixUnique}); }), 9729);
  ExpectNothingHeld(*plain, before);
  // With a handler assigned the stop is the handler's decision, so AddIndex returns without an
  // exception. A caller learns of it only through the event or by looking at the indexes.
  table->AddIndex("unico", "nome", {db::ixUnique});
  EXPECT_EQ(causes, std::vector<std::uint8_t>{dlKeyViolation});
  ExpectNothingHeld(*table, before);
  table->IndexDefs().Update();
  // The primary index and pornome; nothing of unico remains.
  EXPECT_EQ(table->IndexDefs().Count(), 2);
  table->AddIndex("pornomeenum", "nome;n", {});
  // Takes away the secondary indexes pornome and pornomeenum. The primary one stays, hence a count
  // of 1.
  table->DeleteAllIndexes();
  table->IndexDefs().Update();
  EXPECT_EQ(table->IndexDefs().Count(), 1);
  ExpectNothingHeld(*table, before);
}

// --- Whole-table operations ---

TEST_F(Maintenance, WholeTableOperationsRelayTheirEventsOnlyWhenAssigned) {
  const std::size_t before = Cursors();
  auto table = testing::LojaTable("os");
  // Nothing assigned: nothing relayed, and the operations work.
  EXPECT_TRUE(table->VerifyTable());
  EXPECT_TRUE(table->RepairTable(true));
  table->OptimizeTable("pornome", true);
  ExpectNothingHeld(*table, before);

  std::vector<std::string> log;
  int steps = 0;
  table->OnVerifyLog = [&](db::TObject* Sender, const std::string& Line) {
    EXPECT_EQ(Sender, table.get());
    log.push_back(Line);
  };
  table->OnVerifyProgress = [&](db::TObject*, const std::string&, std::uint16_t) { ++steps; };
  EXPECT_TRUE(table->VerifyTable());
  EXPECT_FALSE(log.empty());
  EXPECT_GT(steps, 0);
  // The repair has its own events: the verify ones stay silent.
  log.clear();
  // Log and counter are cleared while the verify handlers stay assigned, so anything the repair
  // sent to them would show up.
  steps = 0;
  std::vector<std::string> repairLog;
  table->OnRepairLog = [&](db::TObject*, const std::string& Line) { repairLog.push_back(Line); };
  EXPECT_TRUE(table->RepairTable());
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(steps, 0);
  EXPECT_FALSE(repairLog.empty());
  std::vector<std::string> upgradeLog;
  table->OnUpgradeLog = [&](db::TObject*, const std::string& Line) { upgradeLog.push_back(Line); };
  table->UpgradeTable();  // already current: left alone with a log line
  EXPECT_FALSE(upgradeLog.empty());
  ExpectNothingHeld(*table, before);

  int copied = 0;
  table->OnCopyProgress = [&](db::TObject*, std::uint16_t) { ++copied; };
  table->CopyTable("", "copia");
  EXPECT_GT(copied, 0);
  EXPECT_EQ(Rows("copia"), Rows("os"));
  auto copy = testing::LojaTable("copia");
  // The component follows its table: TableName changes with the rename, and the DeleteTable
  // further down therefore removes the table under its new name.
  copy->RenameTable("renomeada");
  EXPECT_EQ(copy->TableName(), "renomeada");
  EXPECT_FALSE(testing::LojaTable("copia")->Exists());
  EXPECT_EQ(Rows("renomeada"), Rows("os"));
  copy->DeleteTable();
  EXPECT_FALSE(copy->Exists());
  ExpectNothingHeld(*copy, before);

  // Open: the table's own cursor; the view follows the emptied table.
  table->Open();
  // The copy is made while the table is open, and the table can still be read from end to end
  // afterwards.
  table->CopyTable("", "copia2");
  EXPECT_EQ(testing::IntegerValues(*table, "n"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ErrorOf([&] { table->VerifyTable(); }),
            "Cannot perform this operation on an open dataset");
  table->Close();
  table->SetExclusive(true);
  table->Open();
  // Emptied through the open component, which must show no records at once, without being
  // reopened.
  table->EmptyTable();
  EXPECT_TRUE(table->Eof());
  EXPECT_EQ(table->RecordCount(), 0);
  table->Close();
  EXPECT_EQ(Rows("os").size(), 0u);
  // copia2 was made before the table was emptied and shares no rows with it.
  EXPECT_EQ(Rows("copia2").size(), 3u);
}

// --- Locks ---

TEST_F(Maintenance, TableRecordAndSemaphoreLocksNeedAnOpenTable) {
  auto table = testing::LojaTable("os");
  EXPECT_EQ(ErrorOf([&] { table->LockSemaphore(1); }),
            "Cannot perform this operation on a closed dataset");
  EXPECT_EQ(ErrorOf([&] { table->LockTable(); }),
            "Cannot perform this operation on a closed dataset");
  table->Open();
  // A second component on the same table in the same process. Semaphores belong to the open table
  // and not to the process, so the two can shut each other out.
  auto other = testing::LojaTable("os");
  other->Open();
  EXPECT_FALSE(table->TableIsLocked());
  table->LockTable();
  EXPECT_TRUE(table->TableIsLocked());
  table->UnlockTable();
  EXPECT_FALSE(table->TableIsLocked());
  for (int semaphore : {1, 1024}) {
    EXPECT_TRUE(table->LockSemaphore(semaphore)) << semaphore;
    // The second table is refused while the first holds the semaphore, and gets it as soon as that
    // one lets go. Each round releases what it took, so the next number starts free.
    EXPECT_FALSE(other->LockSemaphore(semaphore)) << semaphore;
    EXPECT_TRUE(table->UnlockSemaphore(semaphore)) << semaphore;
    EXPECT_TRUE(other->LockSemaphore(semaphore)) << semaphore;
    EXPECT_TRUE(other->UnlockSemaphore(semaphore)) << semaphore;
  }
  EXPECT_FALSE(table->RecordIsLocked());
  table->Next();
  table->Edit();
  // The edit is on the second record while the other table still stands on the first.
  // RecordIsLocked asks about the caller's own current record, so the answer is no.
  EXPECT_FALSE(other->RecordIsLocked());
  table->Cancel();
}

// --- Import, export and streams ---

// The rows of a delimited file as Python's csv module reads them, fields
// joined by "|", with each date reformatted by datetime from DateFormat.
std::vector<std::string> PythonCsv(const std::string& File, char Delimiter, int DateColumn) {
  // A reader from outside the project checks the export, so an error made alike in export and
  // import cannot hide. The script takes the file, the delimiter and the date column as its
  // arguments 1 to 3. A date column beyond the end of the row is skipped, so a large number such
  // as 9 turns the reformatting off. The heading 'quando' is passed through as it is.
  const std::string command =
      std::string("python3 -c \"import csv,sys,datetime\n") +
      "for r in csv.reader(open(sys.argv[1], newline='', encoding='cp1252'), "
      "delimiter=sys.argv[2]):\n"
      " c=int(sys.argv[3])\n"
      " if c < len(r) and r[c] and r[c] != 'quando': r[c]=datetime.datetime.strptime(r[c], "
      "'%d/%m/%Y').strftime('%Y-%m-%d')\n"
      " print('|'.join(r))\" '" +
      File + "' '" + std::string(1, Delimiter) + "' " + std::to_string(DateColumn);
  std::vector<std::string> rows;
  FILE* pipe = popen(command.c_str(), "r");
  // The empty result differs from what the tests expect, so a command that cannot be started fails
  // the comparison and does not pass unseen.
  if (pipe == nullptr) return rows;
  // A line must fit into this buffer, or it would come back as two rows. The rows used here are
  // far shorter.
  char line[512] = {};
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    rows.push_back(text);
  }
  pclose(pipe);
  return rows;
}

TEST_F(Maintenance, ExportReadByPythonsCsvAndImportedAgainEqual) {
  const std::size_t before = Cursors();
  auto table = testing::LojaTable("os");
  // Through a server the files are the server's, in the database's folder.
  const std::string file = TransferFile("saida.txt");
  int exported = 0;
  table->OnExportProgress = [&](db::TObject*, std::uint16_t) { ++exported; };
  // The result counts records; the header line is not among them.
  EXPECT_EQ(table->ExportTable(file, ';', true, nullptr, "dd/mm/yyyy", "hh:nn:ss", ','), 3);
  ExpectNothingHeld(*table, before);
  EXPECT_GT(exported, 0);
  // Row 2 comes back whole although its text contains the delimiter and quotes, so the export must
  // have quoted it in the way the csv module reads. NULLs arrive as empty fields.
  EXPECT_EQ(PythonCsv(folder.System("saida.txt"), ';', 3),
            (std::vector<std::string>{"n|nome|valor|quando", "1|um|1,5|2023-03-15",
                                      "2|dois; \"x\"||", "3|tres|-2,25|1999-12-31"}));
  // A chosen list, no header; an unknown name is the engine's 9985.
  db::TStringList names;
  // The order of the list is the order of the columns, here the reverse of the table's own.
  names.Add("nome");
  names.Add("n");
  EXPECT_EQ(table->ExportTable(TransferFile("nomes.txt"), ',', false, &names), 3);
  EXPECT_EQ(PythonCsv(folder.System("nomes.txt"), ',', 9),
            (std::vector<std::string>{"um|1", "dois; \"x\"|2", "tres|3"}));
  names.Add("nada");
  EXPECT_EQ(
      EngineErrorOf([&] { table->ExportTable(TransferFile("x.txt"), ',', false, &names); }),
      9985);
  ExpectNothingHeld(*table, before);
  // More columns than a table can have, refused before any is looked up.
  db::TStringList tooMany;
  // The name n exists, so no lookup could fail on it. The code is the one CreateTable gives for
  // too many fields, and the import answers the same way.
  for (int i = 0; i < 1024; ++i) tooMany.Add("n");
  EXPECT_EQ(
      EngineErrorOf([&] { table->ExportTable(TransferFile("x.txt"), ',', false, &tooMany); }),
      9492);
  EXPECT_EQ(EngineErrorOf([&] { table->ImportTable(file, ';', false, &tooMany); }), 9492);
  ExpectNothingHeld(*table, before);

  // Into an empty copy: with headers the list is ignored.
  Sql("CREATE TABLE volta (n INTEGER, nome VARCHAR(20), valor DECIMAL(10,2), quando DATE, "
      "PRIMARY KEY (n))");
  auto back = testing::LojaTable("volta");
  db::TStringList ignored;
  // No field has this name. All three rows still arrive complete because the header line names the
  // columns.
  ignored.Add("nada");
  EXPECT_EQ(back->ImportTable(file, ';', true, &ignored, "dd/mm/yyyy", "hh:nn:ss", ','), 3);
  EXPECT_EQ(Rows("volta"), Rows("os"));
  ExpectNothingHeld(*back, before);
  // Without headers a name the table lacks leaves its column out; the open
  // table shows the new rows.
  back->EmptyTable();
  // Opened before the import, so the check below reads through a view that was there before the
  // rows were.
  back->Open();
  db::TStringList columns;
  // The list names the columns of the file by position. The first holds the texts but is called
  // 'outro' here, so it is skipped; the second goes into n.
  columns.Add("outro");
  columns.Add("n");
  EXPECT_EQ(back->ImportTable(TransferFile("nomes.txt"), ',', false, &columns), 3);
  EXPECT_EQ(testing::IntegerValues(*back, "n"), (std::vector<int>{1, 2, 3}));
  // The column left out stays empty in the imported rows, though the file had a text for it.
  EXPECT_EQ(back->FieldByName("nome")->AsString(), "");
}

TEST_F(Maintenance, StreamSavedAndLoadedIntoAnEmptyCopyKeepsEveryRecordHash) {
  const std::size_t before = Cursors();
  // The same columns and key as os, since the stream is loaded into a table that already exists.
  Sql("CREATE TABLE vazia (n INTEGER, nome VARCHAR(20), valor DECIMAL(10,2), quando DATE, "
      "PRIMARY KEY (n))");
  auto table = testing::LojaTable("os");
  db::TMemoryStream stream;
  // Eleven bytes of older content, which the save has to replace and not merely write after.
  stream.WriteBuffer("lixo antigo", 11);
  int saved = 0;
  table->OnSaveToStreamProgress = [&](db::TObject*, std::uint16_t) { ++saved; };
  table->SaveToStream(stream);
  EXPECT_GT(saved, 0);
  ExpectNothingHeld(*table, before);
  // The old bytes are gone: the stream holds the table stream alone.
  db::TMemoryStream again;
  table->SaveToStream(again);
  // The second stream started empty. Equal bytes show that nothing of the old content was left in
  // the first.
  EXPECT_EQ(stream.Bytes(), again.Bytes());

  auto copy = testing::LojaTable("vazia");
  copy->Open();
  // The table is open and shows the loaded rows without being reopened. The test does not rewind
  // the stream between the save and the load.
  copy->LoadFromStream(stream);
  EXPECT_EQ(testing::IntegerValues(*copy, "n"), (std::vector<int>{1, 2, 3}));
  table->Open();
  // Both tables move in step. The Eof check after the loop catches a copy with more records than
  // the original.
  for (table->First(), copy->First(); !table->Eof(); table->Next(), copy->Next())
    EXPECT_EQ(copy->RecordHash(), table->RecordHash()) << table->FieldByName("n")->AsInteger();
  EXPECT_TRUE(copy->Eof());
  // Closed so that the flag of the open cursor does not count as something left behind by the
  // failed load.
  copy->Close();
  table->Close();
  // A stream that is not one: the engine's error, nothing held.
  db::TMemoryStream junk;
  // Plain text without its terminating zero. The test asks only for some engine error and ties
  // itself to no code.
  junk.WriteBuffer("nao e um stream", 15);
  EXPECT_NE(EngineErrorOf([&] { copy->LoadFromStream(junk); }), 0);
  ExpectNothingHeld(*copy, before);
}

// --- Failures ---

TEST_F(Maintenance, FailuresLeaveNoCursorFlagOrLockBehind) {
  const std::size_t before = Cursors();
  auto missing = testing::LojaTable("nada");
  // Each action meets a table that does not exist. The state is checked after every single one, so
  // a leak is reported next to the action that caused it and is not carried on to the next.
  const std::vector<std::pair<const char*, std::function<void()>>> actions = {
      {"DeleteTable", [&] { missing->DeleteTable(); }},
      {"RenameTable", [&] { missing->RenameTable("outra"); }},
      {"EmptyTable", [&] { missing->EmptyTable(); }},
      {"CopyTable", [&] { missing->CopyTable("", "outra"); }},
      {"OptimizeTable", [&] { missing->OptimizeTable(); }},
      {"VerifyTable", [&] { missing->VerifyTable(); }},
      {"RepairTable", [&] { missing->RepairTable(); }},
      {"UpgradeTable", [&] { missing->UpgradeTable(); }},
      {"AddIndex", [&] { missing->AddIndex("x", "RecordID", {}); }},
      {"DeleteIndex", [&] { missing->DeleteIndex("x"); }},
      {"ExportTable", [&] { missing->ExportTable(folder.System() + "x.txt"); }},
      {"SaveToStream", [&] {
         db::TMemoryStream s;
         missing->SaveToStream(s);
       }}};
  for (const auto& [name, action] : actions) {
    EXPECT_NE(EngineErrorOf(action), 0) << name;
    ExpectNothingHeld(*missing, before);
  }
  // The failed RenameTable must not have changed the name that the component goes by.
  EXPECT_EQ(missing->TableName(), "nada");
  // A bad filter: the open fails and gives everything back.
  auto filtered = testing::LojaTable("os");
  // The expression cannot be parsed, and that only comes out while the table is being opened. By
  // then there may be a cursor and a bound database to give back.
  filtered->SetFilter("n = = 1");
  filtered->SetFiltered(true);
  EXPECT_NE(EngineErrorOf([&] { filtered->Open(); }), 0);
  EXPECT_FALSE(filtered->Active());
  ExpectNothingHeld(*filtered, before);
  // A bad index name on the open table: the table stays as it was.
  auto open = testing::LojaTable("os");
  open->SetIndexName("pornome");
  open->SetExclusive(true);
  open->Open();
  // On an open table the failure must not cost anything either: the flag of its cursor is still
  // set and the records still come in the order of pornome.
  EXPECT_EQ(EngineErrorOf([&] { open->DeleteIndex("nada"); }), 10022);
  EXPECT_EQ(open->DBFlags(), 1);
  EXPECT_EQ(testing::IntegerValues(*open, "n"), (std::vector<int>{2, 3, 1}));
  open->Close();
  ExpectNothingHeld(*open, before);
}

// Another process holds the table exclusively: every operation that needs
// it fails with the engine's error and leaves nothing behind here.
TEST(MaintenanceProcesses, ATableHeldByAnotherProcessLeavesNothingBehind) {
  ::vortaq::testing::TempFolder folder, privateFolder;
  ASSERT_TRUE(folder.ok());
  ASSERT_TRUE(privateFolder.ok());
  // Used twice over: by this process for its own databases and by the holder, so both open the
  // same folder under the same name.
  const auto place = [&](TVORTAQDatabase& Database) {
    GetDefaultSession()->SetPrivateDir(privateFolder.System());
    Database.SetDatabaseName("Loja");
    Database.SetDirectory(folder.System());
    Database.Open();
  };
  // The components are started and shut down around the setup, so nothing of it is open when the
  // holder takes the table. The inner block makes sure that the database is destroyed before the
  // unit is finalized; the second block below follows the same order.
  InitializeComponentsUnit();
  {
    TVORTAQDatabase setup(nullptr);
    place(setup);
    testing::RunSql(*setup.Handle(), "CREATE TABLE os (n INTEGER, PRIMARY KEY (n))");
    testing::RunSql(*setup.Handle(), "INSERT INTO os (n) VALUES (1)");
  }
  FinalizeComponentsUnit();
  testing::TTableHolder holder(place, "os");
  // If the holder did not really have the table, the errors expected below would have no cause, so
  // the test stops here.
  ASSERT_TRUE(holder.Holding());
  InitializeComponentsUnit();
  {
    TVORTAQDatabase database(nullptr);
    place(database);
    const std::size_t before = database.Handle()->DataCursorCount();
    auto table = testing::LojaTable("os");
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"DeleteTable", [&] { table->DeleteTable(); }},
        {"EmptyTable", [&] { table->EmptyTable(); }},
        {"VerifyTable", [&] { table->VerifyTable(); }},
        {"AddIndex", [&] { table->AddIndex("x", "n", {}); }},
        {"ExportTable", [&] { table->ExportTable(folder.System() + "x.txt"); }},
        {"Open", [&] { table->Open(); }}};
    // The checks are written out because ExpectNothingHeld belongs to the fixture, which this test
    // does not use.
    for (const auto& [name, action] : actions) {
      EXPECT_NE(EngineErrorOf(action), 0) << name;
      EXPECT_EQ(table->DBFlags(), 0) << name;
      EXPECT_EQ(table->Database(), nullptr) << name;
      EXPECT_EQ(database.Handle()->DataCursorCount(), before) << name;
    }
    // The holder must end without an error. The same component is then used again, which shows
    // that the failures left it in working order.
    EXPECT_EQ(holder.Release(), 0);
    // Once it is gone the same operations work.
    EXPECT_TRUE(table->VerifyTable());
    table->EmptyTable();
    EXPECT_EQ(table->DBFlags(), 0);
  }
  FinalizeComponentsUnit();
}

}  // namespace table_maintenance_test
}  // namespace
}  // namespace vortaq::components
