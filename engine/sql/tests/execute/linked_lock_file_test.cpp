// A database folder whose lock file is a link (another user may have put
// it there to redirect the locks): the engine never opens it, so the
// database is read-only, and a change refused for that says which file
// and why, not only that access was denied.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/engine_error.h"
#include "support/process_database.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace linked_lock_file_test {

TEST(LinkedLockFile, AChangeRefusedNamesTheLockFileAndTheReason) {
  TempFolder folder, privateFolder, elsewhere;
  ASSERT_TRUE(folder.ok() && privateFolder.ok() && elsewhere.ok());
  ASSERT_EQ(InChild([&] {
              TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
              db.Run("CREATE TABLE z (n INTEGER, PRIMARY KEY (n))");
              db.Run("INSERT INTO z VALUES (1)");
              return true;
            }),
            0);
  const std::string lock = folder.System("vortaq.lck");
  std::filesystem::rename(lock, elsewhere.System("vortaq.lck"));
  std::filesystem::create_symlink(elsewhere.System("vortaq.lck"), lock);
  const std::string target = ReadSystemFile(elsewhere.System("vortaq.lck"));

  TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
  try {
    db.Run("INSERT INTO z VALUES (2)");
    ADD_FAILURE() << "the row went in through a linked lock file";
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), VORTAQ_OSEACCES);
    const std::string text = e.what();
    EXPECT_NE(text.find("'z'"), std::string::npos) << text;
    EXPECT_NE(text.find(lock), std::string::npos) << text;
    EXPECT_NE(text.find("is a link"), std::string::npos) << text;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(lock));
  EXPECT_EQ(ReadSystemFile(elsewhere.System("vortaq.lck")), target) << "written through the link";
}

}  // namespace linked_lock_file_test
}  // namespace
}  // namespace vortaq::testing
