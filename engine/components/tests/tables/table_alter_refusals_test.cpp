// ALTER through the table component (TVORTAQTable::AlterTable) refuses as
// the SQL statement does: while another process holds the table
// exclusively it fails with the engine's table-in-use error (11013), and
// over a data or index file that is not a table's with the engine's error
// for such a file; either way the table's files are left as they were.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/engine_error.h"
#include "components/databases/vortaq_database.h"
#include "components/engine/engine_unit.h"
#include "components/sessions/vortaq_session.h"
#include "components/tables/vortaq_table.h"
#include "support/database_support.h"
#include "support/table_holder.h"
#include "support/table_support.h"
#include "support/unit_fixture.h"
#include "testing/table_files.h"
#include "testing/temp_folder.h"

namespace vortaq::components {
namespace {
namespace table_alter_refusals_test {

using testing::EngineErrorOf;

class TableAlterRefusals : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(privateFolder.ok());
    InitializeComponentsUnit();
    {
      TVORTAQDatabase setup(nullptr);
      Place(setup);
      testing::RunSql(*setup.Handle(), "CREATE TABLE os (n INTEGER, nome VARCHAR(20), PRIMARY KEY (n))");
      testing::RunSql(*setup.Handle(), "CREATE INDEX pornome ON os (nome)");
      testing::RunSql(*setup.Handle(), "INSERT INTO os (n, nome) VALUES (1, 'um')");
    }
    FinalizeComponentsUnit();
  }

  void Place(TVORTAQDatabase& Database) {
    GetDefaultSession()->SetPrivateDir(privateFolder.System());
    Database.SetDatabaseName("Loja");
    Database.SetDirectory(folder.System());
    Database.Open();
  }

  std::map<std::string, std::string> Files() { return ::vortaq::testing::FolderFiles(folder.System()); }

  // The component's alter to the Portuguese locale, its definitions given
  // (a damaged table has none to read); the engine error, 0 on success.
  std::uint16_t Alter() {
    InitializeComponentsUnit();
    std::uint16_t code = 0;
    {
      TVORTAQDatabase database(nullptr);
      Place(database);
      auto table = testing::LojaTable("os");
      table->FieldDefs().Add("n", db::ftInteger, 0, true, "", "", "", "", fcNoChange, 0, 1);
      table->FieldDefs().Add("nome", db::ftString, 20, false, "", "", "", "", fcNoChange, 0, 2);
      table->IndexDefs().Add("", "n", {db::ixPrimary, db::ixUnique});
      table->IndexDefs().Add("pornome", "nome", {});
      TTableSettings settings;
      settings.LocaleID = 1046;
      code = EngineErrorOf([&] { table->AlterTable(settings, true); });
    }
    FinalizeComponentsUnit();
    return code;
  }

  ::vortaq::testing::TempFolder folder, privateFolder;
};

TEST_F(TableAlterRefusals, ATableAnotherProcessHoldsExclusivelyIsNotAlteredAndTheErrorSaysSo) {
  testing::TTableHolder holder([this](TVORTAQDatabase& Database) { Place(Database); }, "os");
  ASSERT_TRUE(holder.Holding());
  const auto files = Files();
  EXPECT_EQ(Alter(), VORTAQ_OSEACCES);
  EXPECT_EQ(Files(), files);
  EXPECT_EQ(holder.Release(), 0);
  // Once let go, the same alter does its work.
  EXPECT_EQ(Alter(), 0);
  EXPECT_NE(Files(), files);
}

TEST_F(TableAlterRefusals, GarbageDataOrIndexFilesAreNotAlteredAndTheErrorSaysSo) {
  const auto sound = Files();
  const ::vortaq::testing::TTableFiles table = ::vortaq::testing::TableFilesOf(sound, "os");
  ASSERT_FALSE(table.Data.empty());
  ASSERT_FALSE(table.Index.empty());
  for (const std::string& damaged : {table.Data, table.Index}) {
    SCOPED_TRACE(damaged);
    for (const auto& [name, bytes] : sound) ::vortaq::testing::WriteSystemFile(folder.System(name), bytes);
    ::vortaq::testing::WriteSystemFile(folder.System(damaged), ::vortaq::testing::GarbledBytes(sound.at(damaged)));
    const auto files = Files();
    const std::uint16_t code = Alter();
    EXPECT_TRUE(code == VORTAQ_BADSIGNATURE || code == VORTAQ_HEADERCORRUPT || code == VORTAQ_FILECORRUPT ||
                code == VORTAQ_INDEXCORRUPT)
        << code;
    EXPECT_EQ(Files(), files);
  }
}

}  // namespace table_alter_refusals_test
}  // namespace
}  // namespace vortaq::components
