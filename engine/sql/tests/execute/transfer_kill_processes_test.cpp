// Transfers between the accounts of one table under kills, as a shop's
// workstations would make them: each moves an amount from one row of acct
// to another (an index on the balance), logs it in xlog and counts it in
// counter, in one transaction by SQL. Three processes only transfer; two
// more each run a transferring thread and four checking readers, sharing
// the process's block cache. A random process is killed (SIGKILL) every
// few hundred milliseconds and started again; some restarts are armed to
// kill themselves at a chosen write of theirs, half of those leaving that
// write torn.
//   - Every read of a checking reader sees the balances sum to the total,
//     and every row a balance range finds through the index lies in it.
//   - At each checkpoint (all processes killed) another process finds the
//     three tables sound, the balances summing to the total and matching
//     the log row by row, the counter equal to the log's rows, and every
//     transfer whose COMMIT returned in the log.
// A short run by default; VORTAQ_LONG_TESTS=1 makes thousands of kills
// (VORTAQ_TRANSFER_KILL_ROUNDS sets their number). Runs end on kills done.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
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
namespace transfer_kill_processes_test {

constexpr int kAccounts = 200;
constexpr int kOpening = 1000;
constexpr long kTotal = static_cast<long>(kAccounts) * kOpening;
const std::vector<std::string> kTables{"acct", "xlog", "counter"};
constexpr int kTransferOnly = 3;
constexpr int kMixed = 2;
constexpr int kWorkers = kTransferOnly + kMixed;
constexpr int kReadersPerMixed = 4;
// Transfers whose COMMIT returned, remembered for the checkpoints.
constexpr std::size_t kMostRemembered = std::size_t{1} << 21;
// Transfer numbers are handed out in blocks, so no two incarnations share one.
constexpr int kBlock = 1000;

// What the processes found, in memory shared by all of them.
struct TTally {
  std::atomic<int> nextBlock{1};
  std::atomic<long> transfers{0};
  std::atomic<long> reads{0};
  std::atomic<int> faults{0};
  std::atomic<int> progress[kWorkers];
  std::atomic<std::size_t> remembered{0};
  char firstFault[512];
  std::atomic<bool> faultTaken{false};
  int committed[kMostRemembered];
};

void Fault(TTally& Tally, const std::string& What) {
  ++Tally.faults;
  if (!Tally.faultTaken.exchange(true)) {
    std::snprintf(Tally.firstFault, sizeof Tally.firstFault, "%s", What.c_str());
  }
}

// Lock refusals and "in use" are the others' turns, never faults.
bool Refusal(std::uint16_t Code) {
  switch (Code) {
    case VORTAQ_READLOCK:
    case VORTAQ_WRITELOCK:
    case VORTAQ_TRANSLOCK:
    case VORTAQ_LOCKED:
    case VORTAQ_RECLOCKFAILED:
    case VORTAQ_OSEACCES:
      return true;
    default:
      return false;
  }
}

std::vector<std::vector<std::string>> Rows(TDataDirectory& Directory, const std::string& Text) {
  TQueryStatement statement(Directory);
  statement.SetWantLiveResult(false);
  statement.PrepareStatement(Text);
  TDataCursor* result = nullptr;
  statement.ExecuteStatement(result);
  std::vector<std::vector<std::string>> rows;
  if (result == nullptr) return rows;
  std::vector<std::uint8_t> record(result->RecordSize());
  result->SetToBegin();
  while (result->GetNextRecord(record.data()) == 0) {
    std::vector<std::string> row;
    for (int f = 1; f <= result->FieldCount(); ++f) row.push_back(FieldText(*result, f, record.data()));
    rows.push_back(std::move(row));
  }
  return rows;
}

void Seed(const std::string& Folder, const std::string& Private) {
  TProcessDatabase db(Folder, Private, {});
  db.Run("CREATE TABLE acct (id INTEGER, bal INTEGER, note VARCHAR(30), PRIMARY KEY (id))");
  db.Run("CREATE INDEX acctbal ON acct (bal)");
  db.Run("CREATE TABLE xlog (n INTEGER, src INTEGER, dst INTEGER, amount INTEGER, memo VARCHAR(80), "
         "PRIMARY KEY (n))");
  db.Run("CREATE TABLE counter (id INTEGER, n INTEGER, PRIMARY KEY (id))");
  db.Run("START TRANSACTION");
  for (int id = 1; id <= kAccounts; ++id) {
    db.Run("INSERT INTO acct VALUES (" + std::to_string(id) + ", " + std::to_string(kOpening) +
           ", 'aberta')");
  }
  db.Run("INSERT INTO counter VALUES (1, 0)");
  db.Run("COMMIT");
}

// The write hook of an armed process: its Kth write from the start (torn:
// half its bytes) is its last.
std::atomic<int> gWritesLeft{0};
std::atomic<bool> gTorn{false};

ssize_t DyingPwrite(int Fd, const void* Buffer, size_t Count, off_t Offset) {
  if (--gWritesLeft == 0) {
    if (gTorn) (void)!::pwrite(Fd, Buffer, Count / 2, Offset);
    raise(SIGKILL);
  }
  return ::pwrite(Fd, Buffer, Count, Offset);
}

// One transfer, restricted to the three tables (in an order drawn) or
// full; the caller knows it committed when it returns.
void Transfer(TDataDirectory& Directory, int N, std::mt19937& Random) {
  const int from = 1 + static_cast<int>(Random() % kAccounts);
  int to = 1 + static_cast<int>(Random() % (kAccounts - 1));
  if (to >= from) ++to;
  const std::string amount = std::to_string(1 + Random() % 50);
  if (Random() % 4 == 0) {
    Directory.StartTransaction(false);
  } else {
    std::vector<std::string> order = kTables;
    std::shuffle(order.begin(), order.end(), Random);
    Directory.StartTransaction(false, &order);
  }
  auto run = [&](const std::string& Text) {
    TQueryStatement statement(Directory);
    statement.PrepareStatement(Text);
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result);
  };
  try {
    run("UPDATE acct SET bal = bal - " + amount + ", note = 'saida " + std::to_string(N) +
        "' WHERE id = " + std::to_string(from));
    run("UPDATE acct SET bal = bal + " + amount + " WHERE id = " + std::to_string(to));
    run("INSERT INTO xlog VALUES (" + std::to_string(N) + ", " + std::to_string(from) + ", " +
        std::to_string(to) + ", " + amount + ", 'transferencia " + std::to_string(N) + "')");
    run("UPDATE counter SET n = n + 1 WHERE id = 1");
    Directory.CommitTransaction(false, true, false);
  } catch (...) {
    if (Directory.InTransaction()) Directory.RollbackTransaction(false);
    throw;
  }
}

// Transfers until killed; each one committed is remembered.
void Transfers(TDataDirectory& Directory, TTally& Tally, int Worker, std::uint32_t Seed) {
  std::mt19937 random(Seed);
  int block = Tally.nextBlock.fetch_add(1);
  int next = 0;
  for (;;) {
    if (next == kBlock) {
      block = Tally.nextBlock.fetch_add(1);
      next = 0;
    }
    const int n = block * kBlock + next++;
    try {
      Transfer(Directory, n, random);
    } catch (const EVORTAQEngineError& e) {
      if (!Refusal(e.ErrorCode())) Fault(Tally, std::string("a transfer: ") + e.what());
      std::this_thread::sleep_for(std::chrono::milliseconds(1 + random() % 5));
      continue;
    }
    const std::size_t at = Tally.remembered.fetch_add(1);
    if (at < kMostRemembered) Tally.committed[at] = n;
    ++Tally.transfers;
    ++Tally.progress[Worker];
  }
}

// Reads until killed: the balances' sum, whole and through the index, and a
// balance range through the index holding only rows within it.
void Reads(TDataDirectory& Directory, TTally& Tally, std::uint32_t Seed) {
  std::mt19937 random(Seed);
  for (int n = 0;; ++n) {
    try {
      switch (n % 3) {
        case 0: {
          const auto rows = Rows(Directory, "SELECT SUM(bal), COUNT(*) FROM acct");
          if (rows.size() != 1 || std::stol(rows[0][0]) != kTotal ||
              std::stoi(rows[0][1]) != kAccounts) {
            Fault(Tally, "a read of acct: sum " + (rows.empty() ? "-" : rows[0][0]) + " of " +
                             std::to_string(kTotal));
          }
          break;
        }
        case 1: {
          const auto rows =
              Rows(Directory, "SELECT id, bal FROM acct WHERE bal >= -1000000000 ORDER BY bal");
          long sum = 0;
          std::set<std::string> ids;
          for (const auto& row : rows) {
            sum += std::stol(row[1]);
            ids.insert(row[0]);
          }
          if (rows.size() != static_cast<std::size_t>(kAccounts) || ids.size() != rows.size() ||
              sum != kTotal) {
            Fault(Tally, "a read of acct by its balance: " + std::to_string(rows.size()) +
                             " rows, sum " + std::to_string(sum));
          }
          break;
        }
        default: {
          const int low = kOpening - 60 + static_cast<int>(random() % 120);
          const int high = low + static_cast<int>(random() % 40);
          const auto rows = Rows(Directory, "SELECT id, bal FROM acct WHERE bal BETWEEN " +
                                                std::to_string(low) + " AND " +
                                                std::to_string(high));
          for (const auto& row : rows) {
            const int bal = std::stoi(row[1]);
            if (bal < low || bal > high) {
              Fault(Tally, "account " + row[0] + " with " + row[1] + " read between " +
                               std::to_string(low) + " and " + std::to_string(high));
            }
          }
          break;
        }
      }
      ++Tally.reads;
      // A gap between reads, or readers of other processes that come and
      // go without one would keep the writers waiting for the write range.
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 8));
    } catch (const EVORTAQEngineError& e) {
      if (!Refusal(e.ErrorCode())) Fault(Tally, std::string("a read: ") + e.what());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// A worker process: its transfers, and in a mixed one the readers beside
// them, each thread with a session of its own on the process's engine.
int Worker(const TempFolder& Folder, const TempFolder& Private, TTally& Tally, int Which,
           int ArmedAt, bool Torn) {
  if (ArmedAt > 0) {
    gWritesLeft = ArmedAt;
    gTorn = Torn;
    OSSetPwriteForTesting(DyingPwrite);
  }
  const std::uint32_t seed = std::random_device{}();
  TDataEngine engine;
  engine.Initialize("vortaq.lck");
  // Processes take turns on the tables: locks wait about a minute.
  engine.SetReadLockRetries(60000);
  engine.SetReadLockWaitTime(1);
  engine.SetWriteLockRetries(60000);
  engine.SetWriteLockWaitTime(1);
  engine.SetTransLockRetries(60000);
  engine.SetTransLockWaitTime(1);
  const int threads = Which >= kTransferOnly ? 1 + kReadersPerMixed : 1;
  std::vector<TDataDirectory*> directories;
  for (int t = 0; t < threads; ++t) {
    TDataSession* session = engine.StartDataSession();
    session->SetLockRetries(255);
    session->SetLockWait(10);
    session->SetPrivateDirectory(Private.Engine());
    directories.push_back(session->OpenDataDirectory("Loja", Folder.Engine(), false, false, false));
  }
  std::vector<std::thread> readers;
  for (int t = 1; t < threads; ++t) {
    readers.emplace_back([&, t] { Reads(*directories[t], Tally, seed + t); });
  }
  Transfers(*directories[0], Tally, Which, seed);
  return 0;  // never: killed
}

// The checkpoint, by a process that never saw the tables: empty when all
// holds, else what does not.
std::string Check(const TempFolder& Folder, const TempFolder& Private, TTally& Tally) {
  std::string found;
  const int status = InChild([&] {
    TProcessDatabase db(Folder.Engine(), Private.Engine(), {});
    std::string faults;
    for (const std::string& name : kTables) {
      std::string log;
      if (!TableVerifies(*db.directory, name, &log)) faults += name + " does not verify: " + log + "\n";
    }
    std::map<int, long> expected;
    for (int id = 1; id <= kAccounts; ++id) expected[id] = kOpening;
    std::set<int> logged;
    for (const auto& row : TableRows(*db.directory, "xlog")) {
      const long amount = std::stol(row[3]);
      expected[std::stoi(row[1])] -= amount;
      expected[std::stoi(row[2])] += amount;
      logged.insert(std::stoi(row[0]));
    }
    long sum = 0;
    for (const auto& row : TableRows(*db.directory, "acct")) {
      const int id = std::stoi(row[0]);
      const long bal = std::stol(row[1]);
      sum += bal;
      if (expected[id] != bal) {
        faults += "account " + row[0] + " holds " + row[1] + ", the log says " +
                  std::to_string(expected[id]) + "\n";
      }
    }
    if (sum != kTotal) faults += "the balances sum to " + std::to_string(sum) + "\n";
    const auto counter = TableRows(*db.directory, "counter");
    if (counter.size() != 1 || std::stoul(counter[0][1]) != logged.size()) {
      faults += "the counter says " + (counter.empty() ? "-" : counter[0][1]) + ", the log has " +
                std::to_string(logged.size()) + "\n";
    }
    const std::size_t remembered = std::min(Tally.remembered.load(), kMostRemembered);
    for (std::size_t i = 0; i < remembered; ++i) {
      // 0: its worker was killed between taking the place and filling it.
      if (Tally.committed[i] != 0 && logged.count(Tally.committed[i]) == 0) {
        faults += "transfer " + std::to_string(Tally.committed[i]) + " committed, not logged\n";
      }
    }
    if (!LockedBySomeone(db.engine, Folder.Engine(), Private.Engine(), kTables).empty()) {
      faults += "a lock stayed\n";
    }
    if (!faults.empty()) std::fprintf(stderr, "%s", faults.substr(0, 4000).c_str());
    return faults.empty();
  });
  if (status != 0) found = "the checkpoint's process ended with " + std::to_string(status);
  return found;
}

class TransferKillProcesses : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(privateFolder.ok());
    ASSERT_EQ(InChild([&] {
                Seed(folder.Engine(), privateFolder.Engine());
                return true;
              }),
              0);
    ASSERT_TRUE(tally.ok());
  }

  TempFolder folder;
  TempFolder privateFolder;
  TSharedObject<TTally> tally;
};

TEST_F(TransferKillProcesses, NoTransferIsCommittedInPartAndNoneCommittedIsLost) {
  const char* asked = std::getenv("VORTAQ_TRANSFER_KILL_ROUNDS");
  const int kills = asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : ByLength(8, 3000);
  const int checkEvery = ByLength(4, 100);
  const char* seeded = std::getenv("VORTAQ_TRANSFER_KILL_SEED");
  const std::uint32_t seed = seeded != nullptr ? static_cast<std::uint32_t>(std::atoi(seeded))
                                               : std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  pid_t workers[kWorkers] = {};
  int armed = 0, selfKilled = 0;
  auto start = [&](int Which) {
    int armedAt = 0;
    bool torn = false;
    if (random() % 10 < 3) {
      armedAt = 1 + static_cast<int>(random() % 300);
      torn = random() % 2 == 0;
      ++armed;
    }
    tally->progress[Which] = 0;
    workers[Which] = StartChild([&] {
      return Worker(folder, privateFolder, *tally, Which, armedAt, torn);
    });
  };
  auto stopAll = [&] {
    for (pid_t& worker : workers) {
      if (worker == 0) continue;
      kill(worker, SIGKILL);
      waitpid(worker, nullptr, 0);
      worker = 0;
    }
  };
  // A worker that ended by itself (armed, or failed) starts again.
  auto restartEnded = [&] {
    for (int w = 0; w < kWorkers; ++w) {
      int status = 0;
      if (workers[w] == 0 || waitpid(workers[w], &status, WNOHANG) != workers[w]) continue;
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        ++selfKilled;
      } else {
        Fault(*tally, "worker " + std::to_string(w) + " ended with " + std::to_string(status));
      }
      start(w);
    }
  };
  // Whatever stops the test, no worker outlives it.
  struct TStopAll {
    std::function<void()> Stop;
    ~TStopAll() { Stop(); }
  } stopAtEnd{stopAll};
  for (int w = 0; w < kWorkers; ++w) start(w);
  // A hang, not a slow machine, fails: each kill waits for its victim's
  // first transfer at most this long.
  const auto kHang = std::chrono::minutes(5);
  int done = 0;
  for (int k = 1; k <= kills && tally->faults.load() == 0; ++k) {
    done = k;
    const int victim = static_cast<int>(random() % kWorkers);
    const auto waitFrom = std::chrono::steady_clock::now();
    while (tally->progress[victim].load() == 0) {
      restartEnded();
      ASSERT_LT(std::chrono::steady_clock::now() - waitFrom, kHang)
          << "worker " << victim << " made no transfer";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The readers too have done their part before the last kill.
    while (k == kills && tally->reads.load() == 0) {
      restartEnded();
      ASSERT_LT(std::chrono::steady_clock::now() - waitFrom, kHang) << "no read was made";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 300));
    restartEnded();
    kill(workers[victim], SIGKILL);
    waitpid(workers[victim], nullptr, 0);
    workers[victim] = 0;
    if (k % checkEvery == 0 || k == kills) {
      stopAll();
      const std::string found = Check(folder, privateFolder, *tally);
      if (!found.empty()) Fault(*tally, "after kill " + std::to_string(k) + ": " + found);
      if (k == kills) break;
      for (int w = 0; w < kWorkers; ++w) start(w);
    } else {
      start(victim);
    }
    if (LongTests() && k % 100 == 0) {
      std::printf("%d kills, %ld transfers, %ld reads\n", k, tally->transfers.load(),
                  tally->reads.load());
      std::fflush(stdout);
    }
  }
  stopAll();
  if (tally->faults.load() > 0 && done < kills) {
    // What a reader saw: in the files still, or only in its reads?
    const std::string found = Check(folder, privateFolder, *tally);
    std::printf("after kill %d: %s\n", done, found.empty() ? "the tables are sound" : found.c_str());
  }
  std::printf("%d kills (%d armed, %d by their own hand), %ld transfers, %ld reads, %d faults\n",
              done, armed, selfKilled, tally->transfers.load(), tally->reads.load(),
              tally->faults.load());
  EXPECT_EQ(tally->faults.load(), 0) << tally->firstFault;
  EXPECT_GT(tally->transfers.load(), 0);
  EXPECT_GT(tally->reads.load(), 0);
}

}  // namespace transfer_kill_processes_test
}  // namespace
}  // namespace vortaq::testing
