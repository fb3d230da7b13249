// The table component: its definition collections, opening by index name
// or field list, definitions read from the engine, the stored properties
// of a closed table, naming by path, Exists and FullTableName.
#include "components/tables/vortaq_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "components/databases/vortaq_database.h"
#include "db/classes/strings.h"
#include "support/database_support.h"
#include "support/table_dataset.h"
#include "support/table_support.h"

namespace vortaq::components {
namespace {
namespace vortaq_table_test {

using testing::DataSetTest;
using testing::EngineErrorOf;
using testing::ErrorOf;

class Table : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    Sql("CREATE TABLE os (n INTEGER, cliente INTEGER, nome VARCHAR(20) DESCRIPTION 'Nome do "
        "cliente' DEFAULT 'x', valor DECIMAL(10,2) CHARCASE UPPER, obs MEMO, PRIMARY KEY (n))");
    Sql("CREATE INDEX porcliente ON os (cliente, nome, n)");
    Sql("CREATE NOCASE INDEX pornome ON os (nome)");
    Sql("CREATE INDEX invertido ON os (cliente DESC)");
    for (int n = 1; n <= 6; ++n)
      Sql("INSERT INTO os (n, cliente, nome) VALUES (" + std::to_string(n) + ", " +
          std::to_string(n % 3) + ", 'nome " + std::to_string(7 - n) + "')");
  }
};

// --- Definition collections ---

TEST_F(Table, FieldDefinitionsTakeTheDefaultSizeOfTheirTypeAndCheckSizes) {
  TVORTAQTable table(nullptr);
  struct Case {
    db::TFieldType Type;
    int Size;
  };
  const Case cases[] = {{db::ftString, 20}, {db::ftFixedChar, 20}, {db::ftWideString, 20},
                        {db::ftBytes, 16},  {db::ftVarBytes, 16},  {db::ftBCD, 4},
                        {db::ftArray, 10},  {db::ftGuid, 38},      {db::ftInteger, 0},
                        {db::ftMemo, 0}};
  for (const Case& c : cases) {
    TVORTAQFieldDef* def = table.FieldDefs().AddFieldDef();
    def->SetSize(3);
    def->SetDataType(c.Type);
    EXPECT_EQ(def->Size(), c.Size) << c.Type;
  }
  TVORTAQFieldDef* text = table.FieldDefs().AddFieldDef();
  text->SetDataType(db::ftString);
  EXPECT_EQ(ErrorOf([&] { text->SetSize(600); }), "Invalid field size");
  // The full constructor checks before it stores anything.
  EXPECT_EQ(ErrorOf([&] {
              TVORTAQFieldDef bad(nullptr, "x", db::ftString, 513, false, "", "", "", "",
                                  fcNoChange, 0, 0);
            }),
            "Invalid field size");
  const int before = table.FieldDefs().Count();
  EXPECT_EQ(ErrorOf([&] { table.FieldDefs().Add("", db::ftInteger); }), "Field name missing");
  EXPECT_EQ(ErrorOf([&] { table.FieldDefs().Add("y", db::ftString, 900); }), "Invalid field size");
  EXPECT_EQ(table.FieldDefs().Count(), before);
  EXPECT_EQ(ErrorOf([&] { table.FieldDefs().Find("nada"); }), "Field 'nada' not found");
}

TEST_F(Table, IndexDefinitionsKeepTheirOptionsAndChooseIndexesForFieldLists) {
  TVORTAQTable table(nullptr);
  TVORTAQIndexDefs& defs = table.IndexDefs();
  defs.Updated = true;  // nothing to read: the collection is the test's
  defs.Add("", "a", {db::ixPrimary});
  defs.Add("desc", "a;b", {});
  defs.Items(1)->SetOptions({db::ixDescending});
  EXPECT_EQ(defs.Items(1)->DescFields(), "a;b");
  defs.Add("abc", "a;b;c", {});
  defs.Add("ab_nocase", "A;B", {db::ixCaseInsensitive});
  defs.Add("abx", "a;bx", {});
  EXPECT_EQ(defs.Items(0)->DisplayName(), "<Primary>");
  EXPECT_EQ(ErrorOf([&] { defs.Add("abc", "x", {}); }), "Duplicate index name 'abc'");
  EXPECT_EQ(ErrorOf([&] { defs.Find("zz"); }), "Index 'zz' not found");
  EXPECT_EQ(ErrorOf([&] { defs.FindIndexForFields("q"); }), "No index for fields 'q'");
  struct Case {
    const char* Fields;
    bool CaseInsensitive;
    const char* Expected;  // nullptr: none
  };
  const Case cases[] = {
      {"a", false, ""},                // exact pass: the primary index
      {"a;b", false, "ab_nocase"},     // exact, ignoring case; the descending one is skipped
      {"a;b", true, "ab_nocase"},      // only case-insensitive indexes
      {"a;b;c", true, nullptr},        // the only match is case-sensitive
      {"a;bx", false, "abx"},          // exact
      {"b", false, nullptr},           // no index starts with it
  };
  for (const Case& c : cases) {
    TVORTAQIndexDef* def = defs.GetIndexForFields(c.Fields, c.CaseInsensitive);
    EXPECT_EQ(def == nullptr ? "(none)" : def->Name(), c.Expected == nullptr ? "(none)" : c.Expected)
        << c.Fields;
  }
  // The prefix pass: "a;b;c" begins with "a;b" followed by ";" only after
  // the case-insensitive exact match is gone.
  defs.Delete(3);
  EXPECT_EQ(defs.GetIndexForFields("a;b", false)->Name(), "abc");
  // "a;b" is not a prefix of "a;bx".
  defs.Delete(2);
  EXPECT_EQ(defs.GetIndexForFields("a;b", false), nullptr);
  // A framework definition resets what it does not have.
  defs.Items(0)->SetCompression(icFull);
  defs.Items(0)->SetNoKeyStatistics(true);
  db::TIndexDefs plain(nullptr);
  db::TIndexDef* source = plain.Add("p", "x;y", {db::ixUnique});
  defs.Items(0)->Assign(source);
  EXPECT_EQ(defs.Items(0)->Name(), "p");
  EXPECT_EQ(defs.Items(0)->Fields(), "x;y");
  EXPECT_EQ(defs.Items(0)->Compression(), icNone);
  EXPECT_FALSE(defs.Items(0)->NoKeyStatistics());
}

// --- Opening and definitions from the engine ---

TEST_F(Table, OpensWithDefinitionsReadFromTheTable) {
  auto table = testing::LojaTable("os");
  table->Open();
  EXPECT_EQ(testing::IntegerValues(*table, "n"), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  TVORTAQFieldDefs& fields = table->FieldDefs();
  ASSERT_EQ(fields.Count(), 5);
  TVORTAQFieldDef* nome = fields.Find("nome");
  EXPECT_EQ(nome->FieldNo(), 3);
  EXPECT_EQ(nome->DataType(), db::ftString);
  EXPECT_EQ(nome->Size(), 20);
  EXPECT_EQ(nome->Description(), "Nome do cliente");
  EXPECT_EQ(nome->DefaultValue(), "x");
  EXPECT_EQ(fields.Find("valor")->CharCase(), fcUpperCase);
  // Loading the definitions is not a change of them.
  EXPECT_FALSE(table->StoreDefs());

  TVORTAQIndexDefs& indexes = table->IndexDefs();
  indexes.Update();
  ASSERT_EQ(indexes.Count(), 4);
  EXPECT_EQ(indexes.Items(0)->Name(), "");
  EXPECT_EQ(indexes.Items(0)->DisplayName(), "<Primary>");
  EXPECT_TRUE(indexes.Items(0)->Options().Contains(db::ixPrimary));
  EXPECT_TRUE(indexes.Items(0)->Options().Contains(db::ixUnique));
  EXPECT_EQ(indexes.Find("porcliente")->Fields(), "cliente;nome;n");
  EXPECT_TRUE(indexes.Find("pornome")->Options().Contains(db::ixCaseInsensitive));
  EXPECT_TRUE(indexes.Find("invertido")->Options().Contains(db::ixDescending));
  EXPECT_EQ(indexes.Find("invertido")->DescFields(), "cliente");
  db::TStringList names;
  table->GetIndexNames(names);
  ASSERT_EQ(names.Count(), 4);
  EXPECT_EQ(names.Strings(0), "");

  // Without a primary key the table is kept in record-ID order.
  Sql("CREATE TABLE solta (v INTEGER)");
  auto loose = testing::LojaTable("solta");
  loose->IndexDefs().Update();
  ASSERT_EQ(loose->IndexDefs().Count(), 1);
  EXPECT_EQ(loose->IndexDefs().Items(0)->Fields(), "RecordID");
}

TEST_F(Table, SelectsItsIndexByNameOrByFieldList) {
  auto table = testing::LojaTable("os");
  table->SetIndexFieldNames("cliente;nome");  // the prefix of porcliente
  table->Open();
  EXPECT_EQ(table->Handle()->IndexName(), "porcliente");
  EXPECT_EQ(table->IndexName(), "");
  EXPECT_EQ(testing::IntegerValues(*table, "n"), (std::vector<int>{6, 3, 4, 1, 5, 2}));
  // Open: switching works on the open table.
  table->SetIndexName("pornome");
  EXPECT_EQ(table->IndexFieldNames(), "");
  EXPECT_EQ(testing::IntegerValues(*table, "n"), (std::vector<int>{6, 5, 4, 3, 2, 1}));
  table->SetIndexFieldNames("");
  EXPECT_EQ(testing::IntegerValues(*table, "n"), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  table->Close();

  table->SetIndexFieldNames("valor");
  EXPECT_EQ(ErrorOf([&] { table->Open(); }), "No index for fields 'valor'");
  EXPECT_FALSE(table->Active());
  table->SetIndexName("nenhum");
  EXPECT_EQ(EngineErrorOf([&] { table->Open(); }), 10022);
  EXPECT_FALSE(table->Active());
  // A failed open leaves the database free.
  EXPECT_EQ(table->DBFlags(), 0);
  EXPECT_EQ(table->Database(), nullptr);

  auto unnamed = testing::LojaTable("");
  EXPECT_EQ(ErrorOf([&] { unnamed->Open(); }), "Missing table name");
  EXPECT_EQ(ErrorOf([&] { unnamed->FieldDefs().Update(); }), "Missing table name");
  EXPECT_EQ(unnamed->DBFlags(), 0);
}

TEST_F(Table, ReadOnlyTableCannotBeModified) {
  auto table = testing::LojaTable("os");
  table->SetReadOnly(true);
  table->Open();
  EXPECT_TRUE(table->ReadOnly());
  EXPECT_FALSE(table->CanModify());
  EXPECT_EQ(ErrorOf([&] { table->SetReadOnly(false); }),
            "Cannot perform this operation on an open dataset");
  EXPECT_EQ(ErrorOf([&] { table->SetTableName("x"); }),
            "Cannot perform this operation on an open dataset");
}

// A table whose file is marked read-only opens read-only whatever the
// component asked (the mark is the file's mode, which holds for root too);
// the component takes that back.
TEST_F(Table, AReadOnlyCursorFromTheEngineMakesTheComponentReadOnly) {
  const std::string data = folder.System() + "os.dat";
  ASSERT_EQ(chmod(data.c_str(), 0444), 0);
  auto table = testing::LojaTable("os");
  EXPECT_FALSE(table->ReadOnly());
  table->Open();
  EXPECT_TRUE(table->Handle()->ReadOnly());
  EXPECT_TRUE(table->ReadOnly());
  EXPECT_FALSE(table->CanModify());
  EXPECT_THROW(table->Edit(), std::exception);
  table->Close();
  ASSERT_EQ(chmod(data.c_str(), 0644), 0);
  // It stays what the engine said until the application asks otherwise.
  EXPECT_TRUE(table->ReadOnly());
  table->SetReadOnly(false);
  table->Open();
  EXPECT_FALSE(table->ReadOnly());
  EXPECT_TRUE(table->CanModify());
}

TEST_F(Table, PropertiesOfAClosedTableLeaveNoLockAndNoDatabaseInUse) {
  Sql("CREATE TABLE seq (id AUTOINC, v INTEGER, PRIMARY KEY (id))");
  Sql("INSERT INTO seq (v) VALUES (1)");
  Sql("INSERT INTO seq (v) VALUES (2)");
  auto table = testing::LojaTable("seq");
  EXPECT_EQ(table->LastAutoIncValue(), 2);
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(table->DBFlags(), 0);
  EXPECT_EQ(table->Database(), nullptr);
  EXPECT_EQ(testing::FolderLockedBy(folder.System()), "");
  EXPECT_EQ(table->IndexPageSize(), 4096);
  EXPECT_FALSE(table->Encrypted());
  table->FieldDefs().Update();
  EXPECT_EQ(table->FieldDefs().Count(), 2);
  table->IndexDefs().Update();
  EXPECT_EQ(table->IndexDefs().Count(), 1);
  EXPECT_EQ(table->DBFlags(), 0);
  EXPECT_EQ(testing::FolderLockedBy(folder.System()), "");
  // The stop-word list is the table's own, the same on every read.
  db::TStrings* first = &table->TextIndexStopWords();
  EXPECT_EQ(first, &table->TextIndexStopWords());
  EXPECT_EQ(table->DBFlags(), 0);
  // A missing table: the engine's error, and still nothing held.
  auto missing = testing::LojaTable("nada");
  EXPECT_NE(EngineErrorOf([&] { missing->LastAutoIncValue(); }), 0);
  EXPECT_EQ(missing->DBFlags(), 0);
  EXPECT_FALSE(missing->Exists());
  EXPECT_TRUE(table->Exists());
  table->Open();
  EXPECT_TRUE(table->Exists());
  EXPECT_EQ(table->PhysicalRecordCount(), 2);
}

TEST_F(Table, PathInTableNameSplitsIntoDatabaseAndTable) {
  auto table = std::make_unique<TVORTAQTable>(nullptr);
  std::string base = folder.System();
  if (base.back() == '/') base.pop_back();
  const std::string path = base + "/os";
  table->SetTableName(path);
  EXPECT_EQ(table->TableName(), "os");
  std::string folderName = folder.System();
  for (char& c : folderName)
    if (c == '/') c = '\\';
  if (folderName.back() == '\\') folderName.pop_back();
  EXPECT_EQ(table->DatabaseName(), folderName);
  table->Open();
  EXPECT_EQ(testing::IntegerValues(*table, "n").size(), 6u);
  EXPECT_EQ(table->FullTableName(), folderName + "\\os");
  table->Close();
  auto named = testing::LojaTable("os");
  named->Open();
  std::string directory = database->Directory();
  EXPECT_EQ(named->FullTableName(), directory + (directory.back() == '\\' ? "" : "\\") + "os");
}

}  // namespace vortaq_table_test
}  // namespace
}  // namespace vortaq::components
