// Statements whose results need a temporary table, when the session's
// private folder is one every user may write (the system's /tmp): each
// user's tables go to a folder of that user's own beneath it, so a lock
// file another user's process left there does not stop them, and a folder
// another user placed at that name (or a link) is refused, naming it,
// before anything is written through it. Another user is the child of a
// fork that takes uid and gid 65534; the tests need root and are skipped
// otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "base/engine_error.h"
#include "base/fast_paths.h"
#include "library/os/private_folder.h"
#include "support/process_database.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace temporary_folder_test {

constexpr uid_t kNobody = 65534;

struct stat Lstat(const std::string& Path) {
  struct stat info {};
  if (::lstat(Path.c_str(), &info) != 0) info.st_mode = 0;
  return info;
}

// A shared folder like /tmp, and a database folder the other user owns.
class TemporaryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_TRUE(folder_.ok());
    ASSERT_EQ(::chmod(folder_.System().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Shared().c_str(), 0700), 0);
    ASSERT_EQ(::chmod(Shared().c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(folder_.System("loja").c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder_.System("loja").c_str(), kNobody, kNobody), 0);
  }
  std::string Shared() const { return folder_.System("tmp"); }

  TempFolder folder_;
};

void Fill(TProcessDatabase& Db) {
  Db.Run("CREATE TABLE ordens (n INTEGER, cliente VARCHAR(20), PRIMARY KEY (n))");
  for (int n = 1; n <= 3; ++n) {
    Db.Run("INSERT INTO ordens VALUES (" + std::to_string(n) + ", 'cliente " +
           std::to_string(n) + "')");
  }
}

// The rows of the table read through a result table in the private folder.
std::int32_t RowsThroughATemporaryTable(TProcessDatabase& Db) {
  return Db.Run("SELECT cliente, n FROM ordens ORDER BY cliente DESC", false);
}

TEST_F(TemporaryFolder, AnotherUsersLockFileInTheSharedFolderDoesNotStopTemporaryTables) {
  // Left by a process of root, as an engine that kept its lock file in the
  // shared folder itself did: update count 1, no tables.
  const std::string stale = Shared() + "/vortaq.lck";
  WriteSystemFile(stale, std::string("\x01\x00\x00\x00\x04\x00\x00\x00", 8));
  ASSERT_EQ(::chmod(stale.c_str(), 0644), 0);

  const std::string shared = folder_.Engine("tmp");
  const std::string loja = folder_.Engine("loja");
  const int status = InChild([&] {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return false;
    TProcessDatabase db(loja, shared, {});
    Fill(db);
    const std::int32_t rows = RowsThroughATemporaryTable(db);
    if (rows != 3) std::fprintf(stderr, "child: %d rows\n", rows);
    return rows == 3;
  });
  EXPECT_EQ(status, 0);

  const std::string own = Shared() + "/vortaq-" + std::to_string(kNobody);
  const struct stat info = Lstat(own);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_TRUE(S_ISREG(Lstat(own + "/vortaq.lck").st_mode));
  EXPECT_EQ(Lstat(stale).st_uid, 0u) << "the other user's file is left alone";
}

TEST_F(TemporaryFolder, APerUserFolderAnotherUserPlacedIsRefusedNamingIt) {
  const std::string own = Shared() + "/" + OSPrivateFolderName();
  const std::string elsewhere = folder_.System("elsewhere");
  const struct {
    const char* Name;
    std::function<void()> Place;
    const char* Reason;
  } cases[] = {
      {"a folder of another user",
       [&] {
         ASSERT_EQ(::mkdir(own.c_str(), 0777), 0);
         ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
       },
       "belongs to another user"},
      {"a link to a folder anyone may write",
       [&] {
         ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
         ASSERT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
         ASSERT_EQ(::symlink(elsewhere.c_str(), own.c_str()), 0);
       },
       "is a link"},
  };
  TProcessDatabase db(folder_.Engine("loja"), folder_.Engine("tmp"), {});
  Fill(db);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(own);
    std::filesystem::remove_all(elsewhere);
    c.Place();
    try {
      RowsThroughATemporaryTable(db);
      ADD_FAILURE() << "the statement ran through the placed folder";
    } catch (const EVORTAQEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), VORTAQ_OSEACCES);
      EXPECT_NE(e.ErrorMessage().find(c.Reason), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(own), std::string::npos) << e.what();
      // The shared folder as the system names it, never in the engine's form.
      EXPECT_NE(std::string(e.what()).find("'" + Shared()), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\\'), std::string::npos) << e.what();
    }
    std::error_code error;
    EXPECT_TRUE(std::filesystem::is_empty(own, error)) << "nothing was written through it";
    EXPECT_FALSE(std::filesystem::exists(Shared() + "/vortaq.lck"));
  }
}

// A session that used its per-user folder keeps it for the next result;
// a folder changed after that (opened to others, swapped for a link or for
// another user's folder) is refused at the next statement all the same,
// and the folder made anew serves again. With the recheck of the kept
// folder on and off.
TEST_F(TemporaryFolder, AFolderChangedAfterAStatementIsRefusedAtTheNext) {
  const std::string own = Shared() + "/" + OSPrivateFolderName();
  const std::string moved = Shared() + "/moved";
  const std::string elsewhere = folder_.System("elsewhere");
  const struct {
    const char* Name;
    std::function<void()> Change;
    const char* Reason;
  } cases[] = {
      {"opened to others", [&] { ASSERT_EQ(::chmod(own.c_str(), 0777), 0); },
       "open to other users"},
      {"swapped for a link",
       [&] {
         ASSERT_EQ(::rename(own.c_str(), moved.c_str()), 0);
         ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
         ASSERT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
         ASSERT_EQ(::symlink(elsewhere.c_str(), own.c_str()), 0);
       },
       "is a link"},
      {"swapped for another user's folder",
       [&] {
         ASSERT_EQ(::rename(own.c_str(), moved.c_str()), 0);
         ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
         ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
       },
       "belongs to another user"},
  };
  for (const bool rechecked : {true, false}) {
    const TFastPathsKept kept;
    SetFastPath(TFastPath::PrivateFolderRechecked, rechecked);
    TProcessDatabase db(folder_.Engine("loja"), folder_.Engine("tmp"), {});
    if (rechecked) Fill(db);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (rechecked ? ", rechecked" : ", looked at afresh"));
      std::filesystem::remove_all(own);
      std::filesystem::remove_all(moved);
      std::filesystem::remove_all(elsewhere);
      ASSERT_EQ(RowsThroughATemporaryTable(db), 3);
      ASSERT_EQ(RowsThroughATemporaryTable(db), 3);
      c.Change();
      try {
        RowsThroughATemporaryTable(db);
        ADD_FAILURE() << "the statement ran through the changed folder";
      } catch (const EVORTAQEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), VORTAQ_OSEACCES);
        EXPECT_NE(e.ErrorMessage().find(c.Reason), std::string::npos) << e.what();
      }
      std::filesystem::remove_all(own);
      EXPECT_EQ(RowsThroughATemporaryTable(db), 3);
    }
  }
}

}  // namespace temporary_folder_test
}  // namespace
}  // namespace vortaq::testing
