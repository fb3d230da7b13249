// Transactions over several tables between processes: a transfer moves an
// amount from an account of acc1 to the same account of acc2 and logs it
// in a third table, in one transaction (restricted, naming the tables in
// either order, or full). Whatever happens, the tables must hold whole
// transfers only: for every account, what acc1 lost, acc2 gained and the
// log recorded are one and the same sum.
//   - A process killed (SIGKILL) at each write of its COMMIT in turn (a
//     sample of the writes; every one with VORTAQ_LONG_TESTS=1).
//   - Two processes transferring in opposite table orders, killed at
//     random many times: every transfer whose COMMIT returned is there.
//   - A COMMIT, or a write beside a transaction, that cannot write (the
//     files may not grow: setrlimit(RLIMIT_FSIZE), SIGXFSZ ignored): the
//     engine's error, the transaction ended rolled back, every lock free at
//     once, later writes sound, and the tables verify with exactly the
//     rows they had.
// Each process has an engine, a session and files of its own; nothing of
// the parent's is open when it forks.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library/os/files.h"
#include "support/process_database.h"
#include "testing/long_tests.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace transaction_processes_test {

constexpr int kAccounts = 8;
constexpr int kOpening = 100000;
const std::vector<std::string> kTables{"acc1", "acc2", "log"};

// Processes take turns on the tables: table locks wait about a minute.
constexpr TProcessLockWaits kTurns{255, 50, true};
// A process that must find every lock free gives up at once.
constexpr TProcessLockWaits kAtOnce{};

void Seed(const std::string& Folder, const std::string& Private, int LogRows) {
  TProcessDatabase db(Folder, Private, kAtOnce);
  for (const char* name : {"acc1", "acc2"}) {
    db.Run(std::string("CREATE TABLE ") + name +
           " (id INTEGER, bal INTEGER, note VARCHAR(30), PRIMARY KEY (id))");
    db.Run(std::string("CREATE INDEX ") + name + "bal ON " + name + " (bal)");
  }
  db.Run("CREATE TABLE log (n INTEGER, who INTEGER, id INTEGER, amount INTEGER, memo MEMO, "
         "PRIMARY KEY (n))");
  db.Run("CREATE INDEX logid ON log (id)");
  for (int id = 1; id <= kAccounts; ++id) {
    db.Run("INSERT INTO acc1 VALUES (" + std::to_string(id) + ", " + std::to_string(kOpening) +
           ", 'aberta')");
    db.Run("INSERT INTO acc2 VALUES (" + std::to_string(id) + ", 0, 'aberta')");
  }
  // Transfers of nothing, so that the log is bigger than any journal.
  db.Run("START TRANSACTION WITH log");
  for (int n = 1; n <= LogRows; ++n) {
    db.Run("INSERT INTO log VALUES (" + std::to_string(-n) + ", 9, 1, 0, 'abertura')");
  }
  db.Run("COMMIT");
}

// How a process runs its transfers.
struct TShape {
  bool full = false;
  // The order the restricted transaction names the tables in.
  std::vector<std::string> order = kTables;
};

// Transfer n: from account n mod 8 + 1 of acc1 to the same of acc2.
void Transfer(TProcessDatabase& Db, int N, int Who, const TShape& Shape,
              const std::function<void()>& BeforeCommit = nullptr) {
  const std::string id = std::to_string(N % kAccounts + 1);
  const std::string amount = std::to_string(N % 7 + 1);
  std::string start = "START TRANSACTION";
  if (!Shape.full) {
    start += " WITH ";
    for (std::size_t i = 0; i < Shape.order.size(); ++i)
      start += (i > 0 ? ", " : "") + Shape.order[i];
  }
  Db.Run(start);
  try {
    Db.Run("UPDATE acc1 SET bal = bal - " + amount + ", note = 'saida " + std::to_string(N) +
           "' WHERE id = " + id);
    Db.Run("UPDATE acc2 SET bal = bal + " + amount + " WHERE id = " + id);
    Db.Run("INSERT INTO log VALUES (" + std::to_string(N) + ", " + std::to_string(Who) + ", " +
           id + ", " + amount + ", 'transferencia " + std::string(40 + N % 300, 'x') + "')");
    if (BeforeCommit) BeforeCommit();
    Db.Run("COMMIT");
  } catch (...) {
    if (Db.directory->InTransaction()) Db.Run("ROLLBACK");
    throw;
  }
}

// What the tables hold, checked whole: every table verifies, and per
// account acc1's loss, acc2's gain and the log's sum agree. The numbers of
// the transfers logged.
std::set<int> CheckTransfers(const std::string& Folder, const std::string& Private,
                             const std::string& Case) {
  TProcessDatabase db(Folder, Private, kAtOnce);
  for (const std::string& name : kTables) {
    std::string log;
    EXPECT_TRUE(TableVerifies(*db.directory, name, &log)) << Case << ": " << name << "\n" << log;
  }
  std::map<std::string, long> lost, gained, logged;
  for (const auto& row : TableRows(*db.directory, "acc1")) lost[row[0]] = kOpening - std::stol(row[1]);
  for (const auto& row : TableRows(*db.directory, "acc2")) gained[row[0]] = std::stol(row[1]);
  std::set<int> numbers;
  for (const auto& row : TableRows(*db.directory, "log")) {
    const int n = std::stoi(row[0]);
    if (n < 0) continue;
    numbers.insert(n);
    logged[row[2]] += std::stol(row[3]);
  }
  EXPECT_EQ(lost.size(), static_cast<std::size_t>(kAccounts)) << Case;
  for (const auto& [id, sum] : lost) {
    EXPECT_EQ(sum, gained[id]) << Case << ": account " << id;
    EXPECT_EQ(sum, logged[id]) << Case << ": account " << id;
  }
  EXPECT_EQ(LockedBySomeone(db.engine, Folder, Private, kTables), "") << Case;
  return numbers;
}

// The write hook of a child: the Kth write from now writes half its bytes,
// and the process dies on the spot.
std::atomic<int> gWritesLeft{0};

ssize_t DyingPwrite(int Fd, const void* Buffer, size_t Count, off_t Offset) {
  if (--gWritesLeft == 0) {
    (void)!::pwrite(Fd, Buffer, Count / 2, Offset);
    raise(SIGKILL);
  }
  return ::pwrite(Fd, Buffer, Count, Offset);
}

class TransactionProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(privateFolder.ok());
  }

  TempFolder folder;
  TempFolder privateFolder;
};

std::set<std::string> FileNames(const std::string& Folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder))
    names.insert(entry.path().filename().string());
  return names;
}

// Commit records left in the folder.
int CommitRecords(const std::string& Folder) {
  int count = 0;
  for (const std::string& name : FileNames(Folder)) count += name.ends_with(".jtx") ? 1 : 0;
  return count;
}

TEST_F(TransactionProcesses, AKillAtAnyWriteOfTheCommitLeavesTheWholeTransferOrNone) {
  Seed(folder.Engine(), privateFolder.Engine(), 20);
  const TShape shapes[] = {
      {false, {"acc1", "acc2", "log"}}, {false, {"log", "acc2", "acc1"}}, {true, {}}};
  for (std::size_t s = 0; s < std::size(shapes); ++s) {
    bool finished = false;
    bool killedOnce = false;
    // The writes of the commit in turn (a sample of them; every one in the
    // long form), until one round gets past them all.
    const SampledWalk sample(3, {1});
    for (int kill = 1; kill <= 500 && !finished; ++kill) {
      if (!sample.Takes(kill)) continue;
      const int n = 1000 * static_cast<int>(s + 1) + kill;
      const std::string what =
          "shape " + std::to_string(s) + ", killed at write " + std::to_string(kill);
      const int status = InChild([&] {
        TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kAtOnce);
        Transfer(db, n, 0, shapes[s], [&] {
          gWritesLeft = kill;
          OSSetPwriteForTesting(DyingPwrite);
        });
        return true;
      });
      const bool killed = status == 100 + SIGKILL;
      ASSERT_TRUE(killed || status == 0) << what << ": status " << status;
      killedOnce = killedOnce || killed;
      finished = !killed;
      const std::set<int> numbers = CheckTransfers(folder.Engine(), privateFolder.Engine(), what);
      if (finished) {
        EXPECT_EQ(numbers.count(n), 1u) << what;
      }
      // Every table was opened: every journal taken up, every record gone.
      EXPECT_EQ(CommitRecords(folder.System()), 0) << what;
      if (HasFailure()) return;
    }
    EXPECT_TRUE(killedOnce) << s;
    EXPECT_TRUE(finished) << s;
  }
}

// A worker's transfers, numbered from First, until it is killed: table
// order by Who, every fourth transfer in a full transaction. Each transfer
// whose COMMIT returned is written to Done, flushed, before the next.
int Worker(const std::string& Folder, const std::string& Private, int Who, int First,
           const std::string& Done) {
  TProcessDatabase db(Folder, Private, kTurns);
  const int out = ::open(Done.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (out < 0) return 2;
  TShape shape;
  if (Who == 1) shape.order = {"log", "acc2", "acc1"};
  for (int n = First;; ++n) {
    shape.full = n % 4 == 0;
    Transfer(db, n, Who, shape);
    const std::string line = std::to_string(n) + "\n";
    if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 2;
    ::fsync(out);
  }
}

pid_t StartWorker(const std::string& Folder, const std::string& Private, int Who, int First,
                  const std::string& Done) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 3;
    try {
      code = Worker(Folder, Private, Who, First, Done);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "worker %d: %s\n", Who, e.what());
    }
    std::fflush(nullptr);
    _exit(code);
  }
  return pid;
}

TEST_F(TransactionProcesses, TwoProcessesKilledAtRandomLoseNoCommittedTransfer) {
  Seed(folder.Engine(), privateFolder.Engine(), 20);
  // VORTAQ_TRANSFER_KILLS asks for a longer run.
  const char* asked = std::getenv("VORTAQ_TRANSFER_KILLS");
  const int kills = asked != nullptr ? std::atoi(asked) : 40;
  std::mt19937 random(20261212);
  const std::string done[2] = {folder.System("done0.txt"), folder.System("done1.txt")};
  pid_t workers[2];
  std::uintmax_t doneAtStart[2] = {0, 0};
  int incarnation = 0;
  auto doneSize = [&](int Who) {
    std::error_code missing;
    const std::uintmax_t size = std::filesystem::file_size(done[Who], missing);
    return missing ? std::uintmax_t{0} : size;
  };
  auto start = [&](int Who) {
    ++incarnation;
    doneAtStart[Who] = doneSize(Who);
    workers[Who] = StartWorker(folder.Engine(), privateFolder.Engine(), Who,
                               Who * 1000000 + incarnation * 1000, done[Who]);
  };
  start(0);
  start(1);
  for (int k = 0; k < kills; ++k) {
    const int who = static_cast<int>(random() % 2);
    // The kill falls a random time after the worker's first transfer
    // returned, however long a loaded machine takes to start it.
    for (int waited = 0; doneSize(who) == doneAtStart[who] && waited < 30000; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + random() % 40));
    kill(workers[who], SIGKILL);
    int status = 0;
    waitpid(workers[who], &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "worker " << who << " ended by itself: " << status;
    start(who);
  }
  for (pid_t worker : workers) {
    kill(worker, SIGKILL);
    waitpid(worker, nullptr, 0);
  }
  const std::set<int> numbers =
      CheckTransfers(folder.Engine(), privateFolder.Engine(), "after the kills");
  std::size_t returned = 0;
  for (const std::string& name : done) {
    std::ifstream in(name);
    for (int n; in >> n; ++returned) EXPECT_EQ(numbers.count(n), 1u) << "transfer " << n;
  }
  EXPECT_GT(returned, 0u);
  EXPECT_GE(numbers.size(), returned);
}

// A transfer that cannot write, because no file of the database may grow
// past the log's data file: by the COMMIT, or (Beside) by the log's INSERT
// beside a restricted transaction of the two account tables.
struct TDiskCase {
  const char* Name;
  int LogRows;
  bool Full;
  bool Beside;
};

const TDiskCase kDiskCases[] = {
    {"restricted, the journals cannot be written", 0, false, false},
    {"full, the journals cannot be written", 0, true, false},
    {"restricted, the files cannot grow", 3000, false, false},
    {"full, the files cannot grow", 3000, true, false},
    {"an insert beside a restricted transaction", 3000, false, true},
};

TEST_F(TransactionProcesses, ACommitThatCannotWriteEndsRolledBackAndHoldsNoLock) {
  // Seeded once per size of the log, and copied into each case's folders.
  struct TSeeded {
    TempFolder data, temporary;
  };
  std::map<int, TSeeded> seeded;
  for (const TDiskCase& c : kDiskCases) {
    SCOPED_TRACE(c.Name);
    auto [made, fresh] = seeded.try_emplace(c.LogRows);
    if (fresh) Seed(made->second.data.Engine(), made->second.temporary.Engine(), c.LogRows);
    TempFolder data;
    TempFolder temporary;
    CopyFolderFiles(made->second.data, data);
    CopyFolderFiles(made->second.temporary, temporary);
    const std::set<std::string> files = FileNames(data.System());
    const std::uintmax_t size = std::filesystem::file_size(data.System("log.dat"));
    const int status = InChild([&] {
      TProcessDatabase db(data.Engine(), temporary.Engine(), kAtOnce);
      std::map<std::string, TRows> before;
      for (const std::string& name : kTables) before[name] = TableRows(*db.directory, name);
      signal(SIGXFSZ, SIG_IGN);
      const rlimit full{static_cast<rlim_t>(size), static_cast<rlim_t>(size)};
      setrlimit(RLIMIT_FSIZE, &full);
      std::string failure;
      try {
        if (c.Beside) {
          db.Run("START TRANSACTION WITH acc2, acc1");
          db.Run("UPDATE acc1 SET bal = bal - 5 WHERE id = 2");
          db.Run("UPDATE acc2 SET bal = bal + 5 WHERE id = 2");
          db.Run("INSERT INTO log VALUES (7, 0, 2, 5, '" + std::string(2000, 'y') + "')");
          db.Run("COMMIT");
        } else {
          Transfer(db, 7, 0, TShape{c.Full, {"log", "acc1", "acc2"}});
        }
      } catch (const EVORTAQEngineError& e) {
        failure = e.what();
      }
      bool sound = true;
      auto check = [&sound](bool Holds, const std::string& What) {
        if (!Holds) std::fprintf(stderr, "child: %s\n", What.c_str());
        sound = sound && Holds;
      };
      check(!failure.empty(), "nothing failed");
      if (c.Beside && db.directory->InTransaction()) db.Run("ROLLBACK");
      check(!db.directory->InTransaction(), "the transaction did not end");
      // No lock is left: neither another session nor this one waits.
      db.engine.SetTransLockRetries(0);
      db.engine.SetWriteLockRetries(0);
      db.engine.SetReadLockRetries(0);
      const std::string locked =
          LockedBySomeone(db.engine, data.Engine(), temporary.Engine(), kTables);
      check(locked.empty(), "a lock stayed: " + locked);
      db.Run("START TRANSACTION");
      db.Run("COMMIT");
      // A later write that needs no room lands, and only it.
      db.Run("UPDATE acc1 SET note = 'depois' WHERE id = 1");
      const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &none);
      for (auto& row : before["acc1"]) {
        if (row[0] == "1") row[2] = "depois";
      }
      for (const std::string& name : kTables) {
        check(TableRows(*db.directory, name) == before[name], name + "'s rows changed");
        std::string log;
        check(TableVerifies(*db.directory, name, &log), name + " does not verify:\n" + log);
      }
      return sound;
    });
    EXPECT_EQ(status, 0);
    // Another process finds the same, and nothing left beside the tables.
    const std::set<int> numbers = CheckTransfers(data.Engine(), temporary.Engine(), c.Name);
    EXPECT_TRUE(numbers.empty());
    EXPECT_EQ(FileNames(data.System()), files);
  }
}

}  // namespace transaction_processes_test
}  // namespace
}  // namespace vortaq::testing
