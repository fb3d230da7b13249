// A table emptied and filled again, round after round, by one process while
// others read it and change its rows, each process with the engine's
// defaults (the shared block cache on, the blocks of a closed table kept
// for its next open) and file times that never move, as coarse file
// systems give them within a second: the files then look unchanged to
// anything that compares their times, and only the engine's own marks
// can tell the rounds apart.
//   - Every row carries the round that wrote it. A SELECT holds the
//     table's read lock for its run, so each read must show rows of one
//     round only, never of a round older than one it knew to be whole.
//   - The writer sets a row's mark from the round the row itself carries:
//     a row it read stale would carry its old round back into the table,
//     which the refiller counts before each emptying and the test after.
//   - The refiller is killed (SIGKILL) part way through a few rounds; the
//     next refiller opens the table and goes on, and the table verifies
//     at the end with the last round's rows only.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_error.h"
#include "cursor/cursor/data_cursor.h"
#include "library/os/files.h"
#include "sql/statements/query_statement.h"
#include "support/process_database.h"
#include "support/sql_database.h"
#include "testing/child_process.h"
#include "testing/long_tests.h"
#include "testing/shared_object.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace refilled_table_processes_test {

constexpr int kRows = 40;
constexpr int kReaders = 3;

// What the processes found, in memory shared by all of them.
struct TTally {
  std::atomic<int> committedRound{0};  // the last round whose rows are all in
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  std::atomic<int> reads{0};
  std::atomic<int> stale{0};        // a round older than one known whole
  std::atomic<int> mixed{0};        // rows of two rounds in one read
  std::atomic<int> wrong{0};        // a row unlike any the rounds wrote
  std::atomic<int> writtenBack{0};  // rows of another round found after a refill
  std::atomic<int> updates{0};
};

// File times that never move in this process and every child it forks,
// put back whatever the test does.
class TFrozenFileTimes {
 public:
  TFrozenFileTimes() { OSSetFileTimeStepForTesting(INT64_MAX); }
  ~TFrozenFileTimes() { OSSetFileTimeStepForTesting(0); }
  TFrozenFileTimes(const TFrozenFileTimes&) = delete;
  TFrozenFileTimes& operator=(const TFrozenFileTimes&) = delete;
};

struct TRow {
  int Id = 0;
  int Round = 0;
  std::string Name;
  int Mark = 0;
};

std::string NameOf(int Round, int Id) {
  return "r" + std::to_string(Round) + "-" + std::to_string(Id);
}

// The rows of a canned SELECT of id, rnd, name and mark, read under the
// table's read lock the statement holds for its run.
std::vector<TRow> Select(TProcessDatabase& Db, const std::string& Text) {
  TQueryStatement statement(*Db.directory);
  statement.SetWantLiveResult(false);
  statement.PrepareStatement(Text);
  TDataCursor* result = nullptr;
  statement.ExecuteStatement(result);
  std::vector<TRow> rows;
  if (result == nullptr) return rows;
  std::vector<std::uint8_t> record(result->RecordSize());
  result->SetToBegin();
  while (result->GetNextRecord(record.data()) == 0) {
    TRow row;
    row.Id = std::stoi(FieldText(*result, 1, record.data()));
    row.Round = std::stoi(FieldText(*result, 2, record.data()));
    row.Name = FieldText(*result, 3, record.data());
    row.Mark = std::stoi(FieldText(*result, 4, record.data()));
    rows.push_back(std::move(row));
  }
  return rows;
}

// A row as some round wrote it and the writer changed it: its name and
// mark agree with its round.
bool Sound(const TRow& Row) {
  return Row.Id >= 1 && Row.Id <= kRows && Row.Name == NameOf(Row.Round, Row.Id) &&
         (Row.Mark == 0 || Row.Mark == Row.Round);
}

// Rounds First to Last: each empties the table (EMPTY TABLE or DELETE)
// and fills it with kRows rows of its round, one INSERT a commit or all
// in one transaction (with the DELETE). Before it empties, it counts the
// rows of any round but the last (written back by a stale writer). In
// round Kill.Round it kills itself before the INSERT of Kill.Id.
struct TKill {
  int Round = -1;
  int Id = 0;
};

// A step that waits on the others gives up only after this long: a hang,
// never a slow machine.
constexpr auto kHang = std::chrono::minutes(3);

int Refiller(const TempFolder& Folder, const TempFolder& Private, TTally& Tally, int First,
             int Last, TKill Kill) {
  TProcessDatabase db(Folder.Engine(), Private.Engine(), {});
  for (int round = First; round <= Last; ++round) {
    // Every other round empties and refills in one transaction, which
    // comes back to the same stamp at the same sizes each time, unless a
    // change came between.
    static constexpr bool kEmpty[] = {true, true, true, false, true, false};
    static constexpr bool kOneTransaction[] = {true, false, true, false, true, true};
    const bool empty = kEmpty[round % 6];
    const bool oneTransaction = kOneTransaction[round % 6];
    const auto emptyingFrom = std::chrono::steady_clock::now();
    for (;;) {
      try {
        if (!empty && oneTransaction) db.Run("START TRANSACTION WITH n");
        // The first round of a refiller may find what a killed one left of
        // the round after the last whole one.
        const int before = Tally.committedRound.load();
        for (const TRow& row : Select(db, "SELECT id, rnd, name, mark FROM n")) {
          const bool left = round == First && row.Round > before && row.Round < First;
          if ((row.Round != before && !left) || !Sound(row)) ++Tally.writtenBack;
        }
        if (empty) {
          db.Run("EMPTY TABLE n");
        } else {
          db.Run("DELETE FROM n");
        }
        break;
      } catch (const EVORTAQEngineError&) {
        // Another process has the table open (EMPTY TABLE wants it alone)
        // or holds a lock a while: the emptying starts again.
        if (db.directory->InTransaction()) db.directory->RollbackTransaction(false);
        if (std::chrono::steady_clock::now() - emptyingFrom > kHang) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (empty && oneTransaction) db.Run("START TRANSACTION WITH n");
    for (int id = 1; id <= kRows; ++id) {
      if (round == Kill.Round && id == Kill.Id) raise(SIGKILL);
      db.Run("INSERT INTO n (id, rnd, name, mark) VALUES (" + std::to_string(id) + ", " +
             std::to_string(round) + ", '" + NameOf(round, id) + "', 0)");
    }
    if (oneTransaction) db.Run("COMMIT");
    const int readsBefore = Tally.reads.load();
    Tally.committedRound.store(round);
    ++Tally.rounds;
    // The whole round stays a moment for the others to read, and until one
    // of them has, however slowly the machine runs them.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto readFrom = std::chrono::steady_clock::now();
    while (Tally.reads.load() == readsBefore &&
           std::chrono::steady_clock::now() - readFrom < kHang) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return 0;
}

// A pause after a read or a change: short ones leave the table free for
// EMPTY TABLE, which wants it alone, now and then; long ones close the
// table across whole rounds, after which the blocks kept of it must not
// count again.
void Pause(std::mt19937& Random, int Longer = 1) {
  static constexpr int kMs[] = {0, 0, 25, 60, 150};
  const int ms = kMs[Random() % std::size(kMs)] * Longer;
  if (ms == 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// Reads the table in turns of three statements until the refillers are
// done: all of it, in key order, a key range.
int Reader(const TempFolder& Folder, const TempFolder& Private, TTally& Tally, int Which) {
  static const char* const kReads[] = {
      "SELECT id, rnd, name, mark FROM n",
      "SELECT id, rnd, name, mark FROM n ORDER BY id",
      "SELECT id, rnd, name, mark FROM n WHERE id BETWEEN 5 AND 35",
  };
  TProcessDatabase db(Folder.Engine(), Private.Engine(), {});
  std::mt19937 random(std::random_device{}());
  int newest = 0;
  for (int n = Which; !Tally.done.load(); ++n) {
    const int whole = Tally.committedRound.load();
    std::vector<TRow> rows;
    try {
      rows = Select(db, kReads[n % 3]);
    } catch (const EVORTAQEngineError&) {
      continue;  // the refiller has the table alone
    }
    ++Tally.reads;
    Pause(random);
    std::set<int> rounds;
    std::set<int> ids;
    for (const TRow& row : rows) {
      rounds.insert(row.Round);
      if (!Sound(row) || !ids.insert(row.Id).second) ++Tally.wrong;
    }
    if (rounds.size() > 1) ++Tally.mixed;
    if (!rounds.empty()) {
      if (*rounds.begin() < std::max(newest, whole)) ++Tally.stale;
      newest = std::max(newest, *rounds.rbegin());
    }
  }
  return 0;
}

// Sets a random row's mark from its own round until the refillers are
// done.
int Writer(const TempFolder& Folder, const TempFolder& Private, TTally& Tally) {
  TProcessDatabase db(Folder.Engine(), Private.Engine(), {});
  std::mt19937 random(std::random_device{}());
  while (!Tally.done.load()) {
    const int id = 1 + static_cast<int>(random() % kRows);
    try {
      Tally.updates += db.Run("UPDATE n SET mark = rnd WHERE id = " + std::to_string(id));
    } catch (const EVORTAQEngineError&) {
      // Locked or held alone by the refiller: the next one.
    }
    // Rarer than the reads: a change moves the stamp a refill would
    // otherwise come back to.
    Pause(random, 4);
  }
  return 0;
}

class RefilledTableProcesses : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(privateFolder.ok());
    const int status = InChild([&] {
      TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
      db.Run(
          "CREATE TABLE n (id INTEGER NOT NULL, rnd INTEGER, name CHAR(20), mark INTEGER, "
          "PRIMARY KEY (id))");
      return true;
    });
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(tally.ok());
  }

  TempFolder folder;
  TempFolder privateFolder;
  TSharedObject<TTally> tally;
};

TEST_F(RefilledTableProcesses, NoReadSeesAnOldRoundAndNoOldRowIsWrittenBack) {
  const TFrozenFileTimes frozen;
  // Rounds, not seconds: past the last kill on any machine.
  const int rounds = ByLength(12, 6000);
  // Where the refiller is killed, each time followed by another: amid
  // single INSERTs, in a refill's transaction (after EMPTY TABLE, after a
  // DELETE), right after EMPTY TABLE.
  const std::vector<TKill> kills{{1, 20}, {5, 40}, {6, 30}, {10, 1}};

  std::vector<pid_t> others;
  for (int r = 0; r < kReaders; ++r) {
    others.push_back(StartChild([&] { return Reader(folder, privateFolder, *tally, r); }));
  }
  others.push_back(StartChild([&] { return Writer(folder, privateFolder, *tally); }));

  int first = 1;
  int killed = 0;
  for (std::size_t k = 0;; ++k) {
    const TKill kill = k < kills.size() ? kills[k] : TKill{};
    const pid_t refiller = StartChild([&] {
      return Refiller(folder, privateFolder, *tally, first, rounds, kill);
    });
    const int status = FinishChild(refiller);
    if (kill.Round < 0 || status != 100 + SIGKILL) {
      EXPECT_EQ(status, 0);
      break;
    }
    ++killed;
    first = kill.Round + 1;
  }
  // The writer has changed a row at least once before the others stop.
  const auto updatesFrom = std::chrono::steady_clock::now();
  while (tally->updates.load() == 0 && std::chrono::steady_clock::now() - updatesFrom < kHang) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  tally->done.store(true);
  for (const pid_t other : others) EXPECT_EQ(FinishChild(other), 0);

  // The last rows, read by a process that never saw the table.
  const int last = tally->committedRound.load();
  const int status = InChild([&] {
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
    bool sound = TableVerifies(*db.directory, "n");
    const std::vector<TRow> rows = Select(db, "SELECT id, rnd, name, mark FROM n");
    sound = sound && rows.size() == static_cast<std::size_t>(kRows);
    for (const TRow& row : rows) {
      if (row.Round != last || !Sound(row)) ++tally->writtenBack;
    }
    return sound;
  });
  EXPECT_EQ(status, 0) << "the table after the last round";

  std::printf("rounds %d (%d killed), reads %d, updates %d: %d stale, %d mixed, %d unsound, %d written back\n",
              tally->rounds.load(), killed, tally->reads.load(), tally->updates.load(),
              tally->stale.load(), tally->mixed.load(), tally->wrong.load(),
              tally->writtenBack.load());
  EXPECT_GT(tally->rounds.load(), 4);
  EXPECT_GT(killed, 0);
  EXPECT_GT(tally->reads.load(), 0);
  EXPECT_GT(tally->updates.load(), 0);
  EXPECT_EQ(tally->stale.load(), 0);
  EXPECT_EQ(tally->mixed.load(), 0);
  EXPECT_EQ(tally->wrong.load(), 0);
  EXPECT_EQ(tally->writtenBack.load(), 0);
}

}  // namespace refilled_table_processes_test
}  // namespace
}  // namespace vortaq::testing
