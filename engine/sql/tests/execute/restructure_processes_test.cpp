// A table restructured over and over by one process (ALTER TABLE, OPTIMIZE
// TABLE, EMPTY TABLE with its refill, REPAIR TABLE, a RESTORE of a backup)
// while two other processes open, read and close it; the restructuring
// process is killed (SIGKILL) at random writes, or at random steps of its
// swaps, and a new one goes on. Each process has the engine's defaults.
//   - A reader gets the table old or new, whole (40 rows, or none between
//     an EMPTY TABLE and its refill), or "in use" (11013): never "does not
//     exist", never an error of a write.
//   - Every statement that returns did its work; one that fails says the
//     table was in use.
//   - After every kill the table's files are there, and it opens, reads
//     whole and verifies.
// And REPAIR TABLE and a RESTORE killed at each of their writes in turn.
// Short by default; VORTAQ_LONG_TESTS=1 kills many more times and walks
// every write.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "base/engine_error.h"
#include "core/tables/table_swap.h"
#include "cursor/cursor/data_cursor.h"
#include "library/os/files.h"
#include "sql/statements/query_statement.h"
#include "support/process_database.h"
#include "testing/child_process.h"
#include "testing/long_tests.h"
#include "testing/shared_object.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace restructure_processes_test {

constexpr int kRows = 40;

// What the processes found, in memory shared by all of them.
struct TTally {
  std::atomic<bool> done{false};
  std::atomic<int> round{0};       // the next restructuring round, over all processes
  std::atomic<int> statements{0};  // restructuring statements that returned
  std::atomic<int> inUse{0};       // ... that failed "in use"
  std::atomic<int> reads{0};
  std::atomic<int> readsInUse{0};
  std::atomic<int> refusedOpens{0};  // tables refused until repaired
  std::atomic<int> bad{0};  // a wrong verdict, a wrong read or an error but "in use"
  char firstBad[200] = {};
};

void NoteBad(TTally& Tally, const std::string& What) {
  if (Tally.bad.fetch_add(1) == 0) {
    std::snprintf(Tally.firstBad, sizeof Tally.firstBad, "%s", What.c_str());
  }
}

// The rows of the table and the fields of its records.
struct TRead {
  int Rows = 0;
  int Fields = 0;
};

TRead Read(TProcessDatabase& Db) {
  TQueryStatement statement(*Db.directory);
  statement.SetWantLiveResult(false);
  statement.PrepareStatement("SELECT * FROM z");
  TDataCursor* result = nullptr;
  statement.ExecuteStatement(result);
  TRead read;
  if (result == nullptr) return read;
  read.Fields = result->FieldCount();
  std::vector<std::uint8_t> record(result->RecordSize());
  result->SetToBegin();
  while (result->GetNextRecord(record.data()) == 0) ++read.Rows;
  return read;
}

bool InUse(const EVORTAQEngineError& E) {
  return E.ErrorCode() == VORTAQ_OSEACCES || E.ErrorCode() == VORTAQ_LOCKED;
}

void Refill(TProcessDatabase& Db) {
  Db.Run("START TRANSACTION WITH z");
  try {
    for (int id = 1; id <= kRows; ++id) {
      Db.Run("INSERT INTO z (id, v) VALUES (" + std::to_string(id) + ", 'linha " +
             std::to_string(id) + "')");
    }
    Db.Run("COMMIT");
  } catch (...) {
    if (Db.directory->InTransaction()) Db.directory->RollbackTransaction(false);
    throw;
  }
}

// The kill armed in a restructuring process: at its Nth write to the disk
// from now, or at the Nth step of a swap.
std::atomic<int> gWritesLeft{0};
int gKillAtStep = 0;

bool gTorn = true;

ssize_t DyingPwrite(int Fd, const void* Buffer, size_t Count, off_t Offset) {
  if (--gWritesLeft == 0) {
    // Torn: a write past a page stops at the boundary, a shorter one at
    // its half; whole: written, then the end.
    constexpr off_t kPage = 4096;
    const off_t firstPageEnd = (Offset / kPage + 1) * kPage;
    size_t written = Count;
    if (gTorn) {
      written = Offset + static_cast<off_t>(Count) > firstPageEnd
                    ? static_cast<size_t>(firstPageEnd - Offset)
                    : Count / 2;
    }
    (void)!::pwrite(Fd, Buffer, written, Offset);
    raise(SIGKILL);
  }
  return ::pwrite(Fd, Buffer, Count, Offset);
}

void KillAtStep(int Step) {
  if (Step == gKillAtStep) raise(SIGKILL);
}

// One statement of round Round; its verdict checked against the table.
void Restructure(TProcessDatabase& Db, const std::string& Backup, int Round, TTally& Tally) {
  const auto verdict = [&](const std::function<bool()>& Statement, const std::string& Name) {
    bool done = false;
    try {
      done = Statement();
    } catch (const EVORTAQEngineError& e) {
      if (Db.directory->InTransaction()) Db.directory->RollbackTransaction(false);
      if (InUse(e)) {
        ++Tally.inUse;
        return;
      }
      NoteBad(Tally, Name + ": " + e.what());
      return;
    }
    if (done) ++Tally.statements;
  };
  TRead before;
  try {
    before = Read(Db);
    if (before.Rows == 0) Refill(Db);
  } catch (const EVORTAQEngineError& e) {
    if (!InUse(e)) NoteBad(Tally, std::string("restructurer's read: ") + e.what());
    return;
  }
  switch (Round % 5) {
    case 0: {
      const bool add = before.Fields == 2;
      verdict(
          [&] {
            Db.Run(add ? "ALTER TABLE z ADD extra INTEGER" : "ALTER TABLE z DROP extra");
            const TRead after = Read(Db);
            if (after.Fields != (add ? 3 : 2) || after.Rows != kRows) {
              NoteBad(Tally, "ALTER returned, the table has " + std::to_string(after.Fields) +
                                 " fields and " + std::to_string(after.Rows) + " rows");
            }
            return true;
          },
          "ALTER TABLE");
      break;
    }
    case 1:
      verdict([&] { return Db.Run("OPTIMIZE TABLE z NOBACKUP") >= 0; }, "OPTIMIZE TABLE");
      break;
    case 2:
      verdict(
          [&] {
            Db.Run("EMPTY TABLE z");
            Refill(Db);
            return true;
          },
          "EMPTY TABLE");
      break;
    case 3:
      verdict([&] { return Db.Run("REPAIR TABLE z") >= 0; }, "REPAIR TABLE");
      break;
    default:
      // A refused restore leaves the table as it was: the reads check it.
      verdict([&] { return Db.directory->Restore(Backup, {"z"}, false, false); }, "RESTORE");
      break;
  }
}

// Restructures round after round until killed, or Rounds rounds.
int Restructurer(const TempFolder& Folder, const TempFolder& Private, const std::string& Backup,
                 TTally& Tally, int Rounds, int Seed) {
  std::mt19937 random(static_cast<unsigned>(Seed));
  TProcessDatabase db(Folder.Engine(), Private.Engine(), {});
  if (random() % 3 == 0) {
    gKillAtStep = 1 + static_cast<int>(random() % 14);
    SetTableSwapStepHook(KillAtStep);
  } else {
    gWritesLeft = 1 + static_cast<int>(random() % 80);
    gTorn = random() % 2 == 0;
    OSSetPwriteForTesting(DyingPwrite);
  }
  for (int n = 0; n < Rounds; ++n) Restructure(db, Backup, Tally.round.fetch_add(1), Tally);
  return 0;
}

// Opens, reads and closes the table until the test is done.
int Reader(const TempFolder& Folder, const TempFolder& Private, TTally& Tally) {
  TProcessDatabase db(Folder.Engine(), Private.Engine(), {});
  while (!Tally.done.load()) {
    try {
      const TRead read = Read(db);
      ++Tally.reads;
      if (read.Rows != 0 && read.Rows != kRows) {
        NoteBad(Tally, "a reader found " + std::to_string(read.Rows) + " rows");
      }
    } catch (const EVORTAQEngineError& e) {
      if (InUse(e)) {
        ++Tally.readsInUse;
      } else {
        NoteBad(Tally, std::string("a reader: ") + e.what());
      }
    } catch (const std::exception& e) {
      NoteBad(Tally, std::string("a reader: ") + e.what());
    }
    // A moment with the table closed: the restructurer wants it alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

class RestructureProcesses : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(privateFolder.ok());
    backup = folder.Engine("z_0.bkp");
    const int status = InChild([&] {
      TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
      db.Run("CREATE TABLE z (id INTEGER NOT NULL, v VARCHAR(20), PRIMARY KEY (id))");
      db.Run("CREATE INDEX byv ON z (v)");
      Refill(db);
      return db.directory->Backup(backup, "z", 0, {"z"}, false, false);
    });
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(tally.ok());
  }

  // The table as a fresh process finds it: its files there, whole rows,
  // and a verification without a fault. Empty when so, else what is wrong.
  std::string Check() {
    std::string problem;
    const int status = InChild([&] {
      TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
      // The readers keep the table busy: "in use" is tried again.
      for (int tries = 0;; ++tries) {
        try {
          const TRead read = Read(db);
          if (read.Rows != 0 && read.Rows != kRows) return false;
          if (!std::filesystem::exists(folder.System("z.dat")) ||
              !std::filesystem::exists(folder.System("z.idx")) ||
              std::filesystem::exists(folder.System("z.swp"))) {
            return false;
          }
          return TableVerifies(*db.directory, "z");
        } catch (const EVORTAQEngineError& e) {
          if (!InUse(e) || tries == 20000) throw;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    });
    if (status != 0) problem = "the table after a kill: status " + std::to_string(status);
    return problem;
  }

  TempFolder folder;
  TempFolder privateFolder;
  std::string backup;
  TSharedObject<TTally> tally;
};

TEST_F(RestructureProcesses, KilledRestructuringLeavesTheTableWholeForItsReaders) {
  const int kills = ByLength(2, 150);
  pid_t readers[2];
  for (pid_t& reader : readers) {
    reader = StartChild([&] { return Reader(folder, privateFolder, *tally); });
    ASSERT_GT(reader, 0);
  }
  int killed = 0;
  int runs = 0;
  std::string problem;
  // A generous cap, met only when the restructurer never dies.
  for (; killed < kills && runs < kills * 20 && problem.empty(); ++runs) {
    const int seed = 1000 + runs;
    const pid_t child = StartChild([&] {
      return Restructurer(folder, privateFolder, backup, *tally, 6, seed);
    });
    const int ended = FinishChild(child);
    if (ended == 100 + SIGKILL) {
      ++killed;
    } else if (ended != 0) {
      problem = "a restructurer ended with " + std::to_string(ended);
    }
    if (problem.empty()) problem = Check();
  }
  tally->done = true;
  for (const pid_t reader : readers) EXPECT_EQ(FinishChild(reader), 0);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(killed, kills);
  EXPECT_EQ(tally->bad.load(), 0) << tally->firstBad;
  EXPECT_GT(tally->statements.load(), 0);
  EXPECT_GT(tally->reads.load(), 0);
  std::printf("%d kills in %d runs; %d statements done, %d in use; %d reads, %d in use\n", killed,
              runs, tally->statements.load(), tally->inUse.load(), tally->reads.load(),
              tally->readsInUse.load());
}

// REPAIR TABLE (its indexes rebuilt) and a RESTORE, each killed at each
// of its writes in turn, torn and whole: the table is as before or as
// the operation leaves it, or refused with a message that asks for REPAIR
// TABLE (which then brings every row back); never fewer rows.
TEST_F(RestructureProcesses, RepairAndRestoreKilledAtEachWriteLeaveTheTableWholeOrRefused) {
  // The table before a restore holds half the rows: the backup all.
  const auto halve = [&] {
    return InChild([&] {
      TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
      db.Run("DELETE FROM z WHERE id > " + std::to_string(kRows / 2));
      return true;
    });
  };
  int walked = 0;
  for (const bool restore : {false, true}) {
    for (const bool torn : {true, false}) {
      const SampledWalk walk(3, {1, 2, 5});
      // A generous cap: the walk ends at the first write it does not reach.
      for (int kill = 1; kill < 400; ++kill) {
        if (!walk.Takes(kill)) continue;
        if (restore) {
          ASSERT_EQ(halve(), 0);
        }
        const int ended = InChild([&] {
          TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
          gTorn = torn;
          gWritesLeft = kill;
          OSSetPwriteForTesting(DyingPwrite);
          if (restore) return db.directory->Restore(backup, {"z"}, false, false);
          db.Run("REPAIR TABLE z FORCEINDEXREBUILD");
          return true;
        });
        ++walked;
        std::string found;
        const int checked = InChild([&] {
          TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
          TRead read;
          try {
            read = Read(db);
          } catch (const EVORTAQEngineError& e) {
            if (restore || e.ErrorCode() != VORTAQ_INDEXCORRUPT ||
                e.ErrorMessage().find("REPAIR TABLE") == std::string::npos) {
              throw;
            }
            db.Run("REPAIR TABLE z");
            read = Read(db);
            if (read.Rows != kRows) return false;
            ++tally->refusedOpens;
            return TableVerifies(*db.directory, "z");
          }
          const bool rows = restore ? read.Rows == kRows || read.Rows == kRows / 2
                                    : read.Rows == kRows;
          return rows && TableVerifies(*db.directory, "z");
        });
        ASSERT_EQ(checked, 0) << (restore ? "restore" : "repair") << (torn ? " torn" : " whole")
                              << " killed at write " << kill;
        if (ended != 100 + SIGKILL) break;  // done before that write
        // The restore's table as it was for the next kill.
        if (restore) {
          ASSERT_EQ(InChild([&] {
                      TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
                      return db.directory->Restore(backup, {"z"}, false, false);
                    }),
                    0);
        }
      }
    }
  }
  EXPECT_GT(walked, 8);
  std::printf("%d kills walked, %d refused until repaired\n", walked, tally->refusedOpens.load());
}

// REPAIR TABLE of a table whose indexes outgrow the repairing process's
// index cache, so that its rebuild writes pages of half-built trees: killed
// at each write in turn, torn and whole, the table that follows is whole
// (as before, or rebuilt), or refused with a message that asks for REPAIR
// TABLE, which then brings every row back with indexes that verify. A
// half-built index taken for a whole one would lose rows to its readers.
TEST_F(RestructureProcesses, RepairKilledInsideItsIndexRebuildIsRefusedUntilRepaired) {
  constexpr int kBigRows = 30;
  ASSERT_EQ(InChild([&] {
              TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
              db.Run("CREATE TABLE big (id INTEGER NOT NULL, v VARCHAR(60), PRIMARY KEY (id))");
              db.Run("CREATE INDEX bigv ON big (v)");
              db.Run("START TRANSACTION WITH big");
              for (int id = 1; id <= kBigRows; ++id) {
                db.Run("INSERT INTO big (id, v) VALUES (" + std::to_string(id) + ", '" +
                       std::string(40, static_cast<char>('a' + id % 26)) + std::to_string(id) +
                       "')");
              }
              db.Run("COMMIT");
              return true;
            }),
            0);
  const auto rows = [](TProcessDatabase& Db) {
    TQueryStatement statement(*Db.directory);
    statement.SetWantLiveResult(false);
    statement.PrepareStatement("SELECT * FROM big ORDER BY v");
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result);
    int n = 0;
    if (result == nullptr) return n;
    std::vector<std::uint8_t> record(result->RecordSize());
    result->SetToBegin();
    while (result->GetNextRecord(record.data()) == 0) ++n;
    return n;
  };
  int walked = 0;
  int reached = 0;  // the first write a repair does not reach
  for (const bool torn : {true, false}) {
    const SampledWalk walk(50, {1, 2});
    // A generous cap: the walk ends at the first write it does not reach.
    for (int kill = 1; kill < 4000; ++kill) {
      if (!walk.Takes(kill)) continue;
      const int ended = InChild([&] {
        TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
        // A few index pages: the rebuild writes trees it has not finished.
        db.engine.SetMaxIndexBufferSize(1);
        gTorn = torn;
        gWritesLeft = kill;
        OSSetPwriteForTesting(DyingPwrite);
        db.Run("REPAIR TABLE big FORCEINDEXREBUILD");
        return true;
      });
      const int checked = InChild([&] {
        TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
        try {
          if (rows(db) != kBigRows) return false;
        } catch (const EVORTAQEngineError& e) {
          if (e.ErrorCode() != VORTAQ_INDEXCORRUPT ||
              e.ErrorMessage().find("REPAIR TABLE") == std::string::npos) {
            throw;
          }
          db.Run("REPAIR TABLE big");
          if (rows(db) != kBigRows) return false;
          ++tally->refusedOpens;
        }
        return TableVerifies(*db.directory, "big");
      });
      ASSERT_EQ(checked, 0) << (torn ? "torn" : "whole") << " kill at write " << kill;
      if (ended != 100 + SIGKILL) {
        ASSERT_EQ(ended, 0);
        reached = kill;
        break;
      }
      ++walked;
    }
  }
  // The fixture is worth its time only if kills fell inside the rebuild.
  EXPECT_GT(tally->refusedOpens.load(), 0);
  std::printf("%d kills walked, up to write %d; %d refused until repaired\n", walked, reached,
              tally->refusedOpens.load());
}

}  // namespace restructure_processes_test
}  // namespace
}  // namespace vortaq::testing
