// A table emptied and filled again by another process, the same way, comes
// back at the same file sizes and, by the same number of commits, at the
// same change count as before: a process that read it before must read the
// new rows, not the blocks it kept of the old ones, and must never write an
// old row back into the new contents. The file times are made coarse here
// (as FAT, exFAT, network shares and small ext2 inodes keep them), so that
// the files look unchanged to anything that compares their times.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/buffers/shared_block_cache.h"
#include "core/files/file_registry.h"
#include "library/os/files.h"
#include "support/line_worker.h"
#include "support/process_database.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace refilled_table_test {

constexpr int kRows = 40;

// File times that never move, put back whatever a test does.
class TFrozenFileTimes {
 public:
  TFrozenFileTimes() { OSSetFileTimeStepForTesting(INT64_MAX); }
  ~TFrozenFileTimes() { OSSetFileTimeStepForTesting(0); }
  TFrozenFileTimes(const TFrozenFileTimes&) = delete;
  TFrozenFileTimes& operator=(const TFrozenFileTimes&) = delete;
};

std::string InsertOf(int Id, const std::string& Tag) {
  return "INSERT INTO n (id, name, qty) VALUES (" + std::to_string(Id) + ", '" + Tag + " " +
         std::to_string(Id) + "', 0)";
}

// Empties the table and fills it again with kRows rows named after Tag,
// each INSERT a commit of its own or all of them one transaction.
void Refill(TProcessDatabase& Db, const std::string& Tag, bool InOneTransaction) {
  Db.Run("EMPTY TABLE n");
  if (InOneTransaction) Db.directory->StartTransaction(false);
  for (int id = 1; id <= kRows; ++id) Db.Run(InsertOf(id, Tag));
  if (InOneTransaction) Db.directory->CommitTransaction(true, true, false);
}

std::string Text(const TRows& Rows) {
  std::string text;
  for (const auto& row : Rows) {
    for (const std::string& cell : row) text += cell + "\t";
    text += "\n";
  }
  return text;
}

// What another process (a TLineWorker) answers: it empties and refills the
// table (a line "refill TAG" or "refill-tx TAG"), runs a statement, or
// answers the rows as a process that never saw the table ("rows").
std::string Answer(TProcessDatabase& Db, const std::string& Line) {
  if (Line == "rows") return Text(TableRows(*Db.directory, "n"));
  if (Line.rfind("refill ", 0) == 0) {
    Refill(Db, Line.substr(7), false);
    return "";
  }
  if (Line.rfind("refill-tx ", 0) == 0) {
    Refill(Db, Line.substr(10), true);
    return "";
  }
  return std::to_string(Db.Run(Line)) + "\n";
}

class RefilledTable : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(privateFolder.ok());
    const int status = InChild([&] {
      TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
      db.Run("CREATE TABLE n (id INTEGER NOT NULL, name CHAR(20), qty INTEGER, PRIMARY KEY (id))");
      return true;
    });
    ASSERT_EQ(status, 0);
  }

  TempFolder folder;
  TempFolder privateFolder;
};

// With the engine's defaults (the shared cache on, the blocks of a closed
// table kept for its next open), each way of refilling.
TEST_F(RefilledTable, AProcessThatReadTheOldRowsReadsAndWritesTheNewOnes) {
  const TFrozenFileTimes frozen;
  for (const char* refill : {"refill", "refill-tx"}) {
    SCOPED_TRACE(refill);
    const std::string verb = refill;
    TLineWorker worker(folder.Engine(), privateFolder.Engine(), Answer);
    ASSERT_EQ(worker.Ask(verb + " old"), "");
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
    const std::string old = Text(TableRows(*db.directory, "n"));
    EXPECT_EQ(old, worker.Ask("rows"));
    EXPECT_NE(old.find("old 7"), std::string::npos);

    ASSERT_EQ(worker.Ask(verb + " new"), "");
    const std::string now = worker.Ask("rows");
    EXPECT_NE(now, old);
    EXPECT_EQ(Text(TableRows(*db.directory, "n")), now);
    // A row changed from what this process reads of it now keeps the rest
    // of the new row.
    EXPECT_EQ(db.Run("UPDATE n SET qty = qty + 1 WHERE id = 7"), 1);
    const std::string updated = worker.Ask("rows");
    EXPECT_NE(updated.find("7\tnew 7\t1\t"), std::string::npos) << updated;
    EXPECT_EQ(updated.find("old"), std::string::npos) << updated;
    EXPECT_EQ(Text(TableRows(*db.directory, "n")), updated);
  }
}

}  // namespace refilled_table_test
}  // namespace
}  // namespace vortaq::testing
