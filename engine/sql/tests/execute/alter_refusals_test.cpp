// ALTER TABLE that cannot do its work says so: while another process holds
// the table exclusively it fails with the engine's table-in-use error
// (11013), and over a data or index file that is not a table's it fails
// with the engine's error for such a file (12036, or a corruption error);
// either way the table's files are left as they were (the locale the
// statement asked for is not taken).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "cursor/cursor/data_cursor.h"
#include "support/process_database.h"
#include "testing/child_process.h"
#include "testing/table_files.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace alter_refusals_test {

constexpr TProcessLockWaits kBrief{2, 1, false};

class AlterRefusals : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(privateFolder.ok());
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kBrief);
    db.Run("CREATE TABLE t (k INTEGER, nome VARCHAR(30), PRIMARY KEY (k))");
    db.Run("CREATE INDEX ByNome ON t (nome)");
    for (const char* row : {"1, 'JOSE'", "2, 'JOAO'", "3, 'ANGELA'"})
      db.Run(std::string("INSERT INTO t VALUES (") + row + ")");
  }

  std::map<std::string, std::string> Files() { return FolderFiles(folder.System()); }

  // The error code of ALTER TABLE to the Portuguese locale; 0 when it
  // reported success.
  std::uint16_t Alter() {
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kBrief);
    try {
      db.Run("ALTER TABLE t LOCALE CODE 1046 NOBACKUP");
    } catch (const EVORTAQEngineError& e) {
      return e.ErrorCode();
    }
    return 0;
  }

  std::uint32_t Locale() {
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kBrief);
    TDataCursor c(*db.directory);
    c.SetTableName("t");
    c.OpenCursor();
    const std::uint32_t id = c.LocaleID();
    c.CloseCursor(false);
    return id;
  }

  TempFolder folder, privateFolder, signals;
};

TEST_F(AlterRefusals, ATableAnotherProcessHoldsExclusivelyIsNotAlteredAndTheErrorSaysSo) {
  const std::uint32_t before = Locale();
  ASSERT_NE(before, 1046u);
  const pid_t holder = StartChild([&] {
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kBrief);
    TDataCursor c(*db.directory);
    c.SetTableName("t");
    c.SetExclusive(true);
    c.OpenCursor();
    WriteSystemFile(signals.System("held"), "");
    for (int i = 0; i < 3000 && !std::filesystem::exists(signals.System("go")); ++i) usleep(10000);
    c.CloseCursor(false);
    return 0;
  });
  for (int i = 0; i < 3000 && !std::filesystem::exists(signals.System("held")); ++i) usleep(10000);
  const auto files = Files();
  EXPECT_EQ(Alter(), VORTAQ_OSEACCES);
  WriteSystemFile(signals.System("go"), "");
  EXPECT_EQ(FinishChild(holder), 0);
  EXPECT_EQ(Files(), files);
  EXPECT_EQ(Locale(), before);
  // Once let go, the same statement takes the locale.
  EXPECT_EQ(Alter(), 0);
  EXPECT_EQ(Locale(), 1046u);
}

// A data or index file overwritten with bytes that are no table's: the
// alter fails with the engine's corruption error and writes nothing.
TEST_F(AlterRefusals, GarbageDataOrIndexFilesAreNotAlteredAndTheErrorSaysSo) {
  const auto sound = Files();
  const TTableFiles table = TableFilesOf(sound, "t");
  ASSERT_FALSE(table.Data.empty());
  ASSERT_FALSE(table.Index.empty());
  for (const std::string& damaged : {table.Data, table.Index}) {
    SCOPED_TRACE(damaged);
    for (const auto& [name, bytes] : sound) WriteSystemFile(folder.System(name), bytes);
    WriteSystemFile(folder.System(damaged), GarbledBytes(sound.at(damaged)));
    const auto files = Files();
    const std::uint16_t code = Alter();
    EXPECT_TRUE(code == VORTAQ_BADSIGNATURE || code == VORTAQ_HEADERCORRUPT ||
                code == VORTAQ_FILECORRUPT || code == VORTAQ_INDEXCORRUPT)
        << code;
    EXPECT_EQ(Files(), files);
  }
}

// Dropping a column that an index holds is refused before anything is
// written, and the refusal names the column and the index; with the index
// gone first, in the same statement, the column goes.
TEST_F(AlterRefusals, DroppingAColumnAnIndexHoldsNamesTheColumnAndTheIndex) {
  struct Case {
    const char* Sql;
    std::vector<std::string> Named;
  };
  const Case cases[] = {
      {"ALTER TABLE t DROP nome", {"nome", "ByNome"}},
      {"ALTER TABLE t DROP k", {"k", "primary key"}},
  };
  const auto files = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kBrief);
    try {
      db.Run(c.Sql);
      ADD_FAILURE() << "the column was dropped";
    } catch (const EVORTAQEngineError& e) {
      const std::string message = e.ErrorMessage();
      for (const std::string& name : c.Named) {
        EXPECT_NE(message.find(name), std::string::npos) << message;
      }
    }
    EXPECT_EQ(Files(), files);
  }
  TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kBrief);
  db.Run("ALTER TABLE t DROP PRIMARY KEY, DROP k NOBACKUP");
  TDataCursor c(*db.directory);
  c.SetTableName("t");
  c.OpenCursor();
  EXPECT_EQ(c.FieldCount(), 1);
  EXPECT_EQ(c.TotalRecordCount(), 3);
  c.CloseCursor(false);
}

}  // namespace alter_refusals_test
}  // namespace
}  // namespace vortaq::testing
