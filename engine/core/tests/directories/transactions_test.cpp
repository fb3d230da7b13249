// Transactions of a database directory: within one process through two
// sessions (whose locks conflict like two processes'), and between real
// processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/locks/lock_file.h"
#include "core/sessions/data_session.h"
#include "core/tables/data_table.h"
#include "library/os/files.h"
#include "support/directory_tables.h"
#include "support/raised.h"
#include "testing/refused_writes.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace transactions_test {

using testing::AddCustomer;
using testing::ErrorOf;
using testing::MakeCustomers;
using testing::OpenCustomers;
using testing::ReadCustomerCode;
using testing::ReadSystemFile;
using testing::SetCustomerCode;
using testing::TempFolder;
using testing::WriteSystemFile;

class TransactionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    engine_.Initialize("vortaq.lck");
    // Refused locks fail fast.
    engine_.SetTransLockRetries(2);
    engine_.SetTransLockWaitTime(1);
    engine_.SetWriteLockRetries(2);
    engine_.SetWriteLockWaitTime(1);
    engine_.SetReadLockRetries(2);
    engine_.SetReadLockWaitTime(1);
    a_ = Session();
    b_ = Session();
    dirA_ = Open(*a_);
    dirB_ = Open(*b_);
    MakeCustomers(*dirA_, "Clientes", 3);
    MakeCustomers(*dirA_, "Ordens", 3);
  }

  std::unique_ptr<TDataSession> Session() {
    auto session = std::make_unique<TDataSession>(engine_);
    session->SetLockRetries(1);
    session->SetLockWait(1);
    return session;
  }
  TDataDirectory* Open(TDataSession& Session) {
    return Session.OpenDataDirectory("Loja", folder_.Engine(), false, false, false);
  }
  std::string Bytes(const std::string& Name) const { return ReadSystemFile(folder_.System(Name)); }

  TempFolder folder_;
  TDataEngine engine_;
  std::unique_ptr<TDataSession> a_, b_;
  TDataDirectory* dirA_ = nullptr;
  TDataDirectory* dirB_ = nullptr;
};

const std::vector<std::string> kBoth{"Clientes", "Ordens"};
const std::vector<std::string> kBothReversed{"Ordens.dat", " clientes"};

TEST_F(TransactionsTest, ARestrictedTransactionTakesItsTablesInSlotOrderWhateverTheNamingOrder) {
  // Slots come with the first shared open: Clientes 1, Ordens 2.
  dirB_->CloseDataTable(OpenCustomers(*dirB_, "Clientes"), {});
  dirB_->CloseDataTable(OpenCustomers(*dirB_, "Ordens"), {});
  dirA_->StartTransaction(false, &kBothReversed);
  ASSERT_TRUE(dirA_->InTransaction());
  EXPECT_TRUE(dirA_->RestrictedTransaction());
  ASSERT_EQ(dirA_->TransactionDataTableCount(), 2u);
  // Nobody had them open: the transaction opened them itself.
  EXPECT_EQ(dirA_->TransactionDataTableList(0)->TableName(), "clientes");
  EXPECT_EQ(dirA_->TransactionDataTableList(1)->TableName(), "Ordens");
  EXPECT_LT(dirA_->TransactionDataTableList(0)->DataTableLocks()->TableID(),
            dirA_->TransactionDataTableList(1)->DataTableLocks()->TableID());
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(dirA_->TransactionDataTableList(i)->InTransaction());
    EXPECT_EQ(dirA_->TransactionDataTableList(i)->UseCount(), 0);
  }
  // The other session cannot start over the same tables, in either order.
  EXPECT_EQ(ErrorOf([&] { dirB_->StartTransaction(false, &kBoth); }), VORTAQ_TRANSLOCK);
  EXPECT_FALSE(dirB_->InTransaction());
  EXPECT_EQ(dirB_->DataTableCount(), 0u);

  dirA_->CommitTransaction(false, true, false);
  EXPECT_FALSE(dirA_->InTransaction());
  EXPECT_EQ(dirA_->DataTableCount(), 0u);
  dirB_->StartTransaction(false, &kBoth);
  EXPECT_TRUE(dirB_->InTransaction());
  dirB_->RollbackTransaction(false);
}

TEST_F(TransactionsTest, StartingAgainIsIgnoredAndCommitOrRollbackOutsideOneDoNothing) {
  dirA_->CommitTransaction(true, true, false);
  dirA_->RollbackTransaction(false);
  dirA_->StartTransaction(false, &kBoth);
  dirA_->StartTransaction(false, nullptr);
  EXPECT_TRUE(dirA_->RestrictedTransaction());
  EXPECT_EQ(dirA_->TransactionDataTableCount(), 2u);
  dirA_->RollbackTransaction(false);
  EXPECT_FALSE(dirA_->InTransaction());
}

TEST_F(TransactionsTest, CommittedChangesReachTheFilesAndTheOtherSessionNoticesThem) {
  TDataTable* seen = OpenCustomers(*dirB_, "Clientes");
  EXPECT_EQ(ReadCustomerCode(*seen, 1), 1);

  TDataTable* clientes = OpenCustomers(*dirA_, "Clientes");
  dirA_->StartTransaction(false, &kBoth);
  const std::string before = Bytes("Clientes.dat");
  SetCustomerCode(*clientes, 1, 100);
  AddCustomer(*clientes, 4, "Novo");
  // Nothing is written before the commit.
  EXPECT_EQ(Bytes("Clientes.dat"), before);
  EXPECT_EQ(ReadCustomerCode(*seen, 1), 1);

  dirA_->CommitTransaction(false, true, false);
  EXPECT_NE(Bytes("Clientes.dat"), before);
  // The still-open table of the other session notices at its next lock.
  EXPECT_TRUE(seen->ReadLockTable());
  seen->ReadUnlockTable();
  EXPECT_EQ(ReadCustomerCode(*seen, 1), 100);
  EXPECT_EQ(seen->RecordCount(), 4);
  EXPECT_EQ(ReadCustomerCode(*seen, 4), 4);
  // The table with a cursor stays; the one the transaction opened is gone.
  EXPECT_EQ(dirA_->DataTableCount(), 1u);
}

TEST_F(TransactionsTest, ARollbackLeavesTheFilesAsTheyWereAndReReadsTheHeaders) {
  TDataTable* seen = OpenCustomers(*dirB_, "Ordens");
  EXPECT_EQ(ReadCustomerCode(*seen, 2), 2);
  const std::string data = Bytes("Ordens.dat");
  const std::string index = Bytes("Ordens.idx");

  TDataTable* ordens = OpenCustomers(*dirA_, "Ordens");
  dirA_->StartTransaction(false, nullptr);
  EXPECT_FALSE(dirA_->RestrictedTransaction());
  SetCustomerCode(*ordens, 2, 200);
  AddCustomer(*ordens, 4, "Desfeito");
  EXPECT_EQ(ordens->RecordCount(), 4);
  dirA_->RollbackTransaction(false);

  EXPECT_EQ(Bytes("Ordens.dat"), data);
  EXPECT_EQ(Bytes("Ordens.idx"), index);
  EXPECT_EQ(ordens->RecordCount(), 3);
  EXPECT_EQ(ReadCustomerCode(*ordens, 2), 2);
  // The other session sees no change.
  EXPECT_FALSE(seen->ReadLockTable());
  seen->ReadUnlockTable();
  EXPECT_EQ(ReadCustomerCode(*seen, 2), 2);
}

TEST_F(TransactionsTest, AFullTransactionLocksTheWholeDatabaseUntilItEnds) {
  TDataTable* clientes = OpenCustomers(*dirA_, "Clientes");
  dirA_->StartTransaction(false, nullptr);
  // A table opened meanwhile joins; a result set does not.
  TDataTable* ordens = OpenCustomers(*dirA_, "Ordens");
  EXPECT_TRUE(clientes->InTransaction());
  EXPECT_TRUE(ordens->InTransaction());
  MakeCustomers(*dirB_, "Resultado");
  TDataTable* result = dirA_->OpenDataTable("Resultado", "", {.IsResultSet = true});
  EXPECT_FALSE(result->InTransaction());

  // Another session can neither write nor start a transaction of its own.
  TDataTable* other = OpenCustomers(*dirB_, "Ordens");
  EXPECT_EQ(ErrorOf([&] { SetCustomerCode(*other, 1, 9); }), VORTAQ_WRITELOCK);
  EXPECT_EQ(ErrorOf([&] { dirB_->StartTransaction(false, &kBoth); }), VORTAQ_TRANSLOCK);
  EXPECT_EQ(ErrorOf([&] { dirB_->StartTransaction(false, nullptr); }), VORTAQ_TRANSLOCK);
  EXPECT_FALSE(dirB_->InTransaction());

  SetCustomerCode(*ordens, 3, 300);
  dirA_->CommitTransaction(false, true, false);
  EXPECT_EQ(ReadCustomerCode(*other, 3), 300);
  SetCustomerCode(*other, 1, 9);
  EXPECT_EQ(ReadCustomerCode(*ordens, 1), 9);
}

TEST_F(TransactionsTest, ARecordUnlockedInsideATransactionStaysLockedUntilItsEnd) {
  TDataTable* mine = OpenCustomers(*dirA_, "Clientes");
  TDataTable* theirs = OpenCustomers(*dirB_, "Clientes");
  dirA_->StartTransaction(false, &kBoth);
  mine->LockRecord(2);
  mine->UnlockRecord(2);
  EXPECT_TRUE(mine->CheckForTransactionRecordLock(2));
  EXPECT_EQ(ErrorOf([&] { theirs->LockRecord(2); }), VORTAQ_RECLOCKFAILED);
  // Locked again in the same transaction without waiting.
  mine->LockRecord(2);
  mine->UnlockRecord(2);
  dirA_->CommitTransaction(false, true, false);
  EXPECT_FALSE(mine->CheckForTransactionRecordLock(2));
  theirs->LockRecord(2);
  theirs->UnlockRecord(2);
}

TEST_F(TransactionsTest, ACommitThatKeepsItsLocksWritesAndStaysInTheTransaction) {
  TDataTable* clientes = OpenCustomers(*dirA_, "Clientes");
  dirA_->StartTransaction(false, &kBoth);
  SetCustomerCode(*clientes, 3, 33);
  dirA_->CommitTransaction(false, false, false);
  EXPECT_TRUE(dirA_->InTransaction());
  EXPECT_TRUE(clientes->InTransaction());
  EXPECT_EQ(ErrorOf([&] { dirB_->StartTransaction(false, &kBoth); }), VORTAQ_TRANSLOCK);
  TDataTable* seen = OpenCustomers(*dirB_, "Clientes");
  EXPECT_EQ(ReadCustomerCode(*seen, 3), 33);
  dirA_->CheckTransaction();
  EXPECT_FALSE(dirA_->InTransaction());
}

// A rollback after a commit that kept the transaction drops only what
// followed that commit, in either kind of transaction.
TEST_F(TransactionsTest, ARollbackAfterACommitThatKeptTheTransactionKeepsWhatItCommitted) {
  for (const auto& [restricted, name] : {std::pair{true, "Ordens"}, std::pair{false, "Clientes"}}) {
    SCOPED_TRACE(name);
    TDataTable* table = OpenCustomers(*dirA_, name);
    dirA_->StartTransaction(false, restricted ? &kBoth : nullptr);
    SetCustomerCode(*table, 2, 20);
    AddCustomer(*table, 4, "Mantido");
    dirA_->CommitTransaction(false, false, false);
    const std::string data = Bytes(std::string(name) + ".dat");
    const std::string index = Bytes(std::string(name) + ".idx");
    SetCustomerCode(*table, 2, 200);
    SetCustomerCode(*table, 4, 400);
    AddCustomer(*table, 5, "Desfeito");
    dirA_->RollbackTransaction(false);

    EXPECT_FALSE(dirA_->InTransaction());
    EXPECT_EQ(Bytes(std::string(name) + ".dat"), data);
    EXPECT_EQ(Bytes(std::string(name) + ".idx"), index);
    EXPECT_EQ(table->RecordCount(), 4);
    EXPECT_EQ(ReadCustomerCode(*table, 2), 20);
    EXPECT_EQ(ReadCustomerCode(*table, 4), 4);
    TDataTable* seen = OpenCustomers(*dirB_, name);
    EXPECT_EQ(ReadCustomerCode(*seen, 2), 20);
    EXPECT_EQ(seen->RecordCount(), 4);
  }
}

TEST_F(TransactionsTest, ATableWhoseWriteLockIsRefusedStaysInTheTransaction) {
  TDataTable* clientes = OpenCustomers(*dirA_, "Clientes");
  dirA_->StartTransaction(false, &kBoth);
  SetCustomerCode(*clientes, 1, 11);
  // A reader of the other session holds the table's read lock.
  TDataTable* reader = OpenCustomers(*dirB_, "Clientes");
  reader->ReadLockTable();
  EXPECT_EQ(ErrorOf([&] { dirA_->CommitTransaction(false, true, false); }), VORTAQ_WRITELOCK);
  EXPECT_TRUE(dirA_->InTransaction());
  EXPECT_TRUE(clientes->InTransaction());
  reader->ReadUnlockTable();
  dirA_->CommitTransaction(false, true, false);
  EXPECT_FALSE(dirA_->InTransaction());
  EXPECT_EQ(ReadCustomerCode(*reader, 1), 11);
}

// A commit that cannot write ends the transaction rolled back, holding
// nothing, and the directory remembers it until the next start or rollback.
TEST_F(TransactionsTest, ACommitThatFailedIsRememberedUntilTheNextStartOrRollback) {
  TDataTable* clientes = OpenCustomers(*dirA_, "Clientes");
  const struct {
    const char* Name;
    const std::vector<std::string>* Tables;
    bool ThenRollback;
  } cases[] = {
      {"full, then a rollback", nullptr, true},
      {"restricted, then a rollback", &kBoth, true},
      {"full, then a start", nullptr, false},
      {"restricted, then a start", &kBoth, false},
  };
  std::int32_t code = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_FALSE(dirA_->CommitFailed());
    dirA_->StartTransaction(false, c.Tables);
    SetCustomerCode(*clientes, 1, 99);
    {
      testing::TRefusedWrites full(ENOSPC);
      EXPECT_EQ(ErrorOf([&] { dirA_->CommitTransaction(false, true, false); }), VORTAQ_WRITEERR);
    }
    EXPECT_FALSE(dirA_->InTransaction());
    EXPECT_TRUE(dirA_->CommitFailed());
    EXPECT_FALSE(clientes->InTransaction());
    EXPECT_EQ(ReadCustomerCode(*clientes, 1), code);
    // Nothing is held: the other session's full transaction starts.
    dirB_->StartTransaction(false);
    dirB_->RollbackTransaction(false);
    if (c.ThenRollback) {
      dirA_->RollbackTransaction(false);
      EXPECT_FALSE(dirA_->CommitFailed());
    } else {
      dirA_->StartTransaction(false, c.Tables);
      EXPECT_FALSE(dirA_->CommitFailed());
      EXPECT_TRUE(dirA_->InTransaction());
      SetCustomerCode(*clientes, 1, ++code);
      dirA_->CommitTransaction(false, true, false);
    }
    EXPECT_FALSE(dirA_->InTransaction());
    EXPECT_EQ(ReadCustomerCode(*clientes, 1), code);
  }
}

TEST_F(TransactionsTest, AFailedStartLeavesTheDirectoryIdleAndHoldingNothing) {
  const std::vector<std::string> withMissing{"Clientes", "Inexistente"};
  EXPECT_EQ(ErrorOf([&] { dirA_->StartTransaction(false, &withMissing); }), VORTAQ_OSENOENT);
  EXPECT_FALSE(dirA_->InTransaction());
  EXPECT_EQ(dirA_->DataTableCount(), 0u);
  dirB_->StartTransaction(false, nullptr);
  // The full transaction of the other session keeps this one from starting;
  // nothing is left behind by the refusal.
  EXPECT_EQ(ErrorOf([&] { dirA_->StartTransaction(false, nullptr); }), VORTAQ_TRANSLOCK);
  EXPECT_EQ(ErrorOf([&] { dirA_->StartTransaction(false, &kBoth); }), VORTAQ_TRANSLOCK);
  EXPECT_FALSE(dirA_->InTransaction());
  EXPECT_EQ(dirA_->DataTableCount(), 0u);
  dirB_->CommitTransaction(true, true, false);
  dirA_->StartTransaction(false, &kBoth);
  dirA_->CommitTransaction(true, true, false);
}

TEST_F(TransactionsTest, ATableInATransactionCannotBeDeletedOrRenamed) {
  dirA_->StartTransaction(false, &kBoth);
  EXPECT_EQ(ErrorOf([&] { dirA_->DeleteDataTable("Clientes"); }), VORTAQ_OSEACCES);
  EXPECT_EQ(ErrorOf([&] { dirA_->RenameDataTable("Ordens", *dirA_, "X", false); }),
            VORTAQ_OSEACCES);
  dirA_->CommitTransaction(false, true, false);
  EXPECT_TRUE(std::filesystem::exists(folder_.System("Clientes.dat")));
}

TEST_F(TransactionsTest, AReadOnlyDatabaseIgnoresTransactions) {
  b_->CloseDataDirectory(dirB_, false);
  a_->CloseDataDirectory(dirA_, false);
  WriteSystemFile(folder_.System("vortaq.lck"), std::string("\x01\x00\x00", 3));
  TDataDirectory* dir = Open(*a_);
  ASSERT_TRUE(dir->ReadOnly());
  EXPECT_EQ(ErrorOf([&] { dir->StartTransaction(false, &kBoth); }), 0);
  EXPECT_FALSE(dir->InTransaction());
  EXPECT_EQ(ErrorOf([&] { dir->CommitTransaction(true, true, false); }), 0);
  EXPECT_EQ(ErrorOf([&] { dir->RollbackTransaction(false); }), 0);
}

TEST_F(TransactionsTest, FreeingADirectoryRollsItsTransactionBack) {
  TDataTable* clientes = OpenCustomers(*dirA_, "Clientes");
  dirA_->StartTransaction(false, nullptr);
  SetCustomerCode(*clientes, 1, 111);
  a_->CloseDataDirectory(dirA_, false);
  TDataTable* seen = OpenCustomers(*dirB_, "Clientes");
  EXPECT_EQ(ReadCustomerCode(*seen, 1), 1);
  dirB_->StartTransaction(false, nullptr);
  dirB_->RollbackTransaction(false);
}

// --- Between processes ---------------------------------------------------------------

// Runs Body in a child process of its own (engine, session, files) and
// returns its exit status as waitpid gives it. Nothing of the parent's is
// open while it forks.
int RunInChild(const std::function<int()>& Body) {
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 3;
    try {
      code = Body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

class TransactionProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    TDataEngine engine;
    engine.Initialize("vortaq.lck");
    TDataSession session(engine);
    TDataDirectory* dir = session.OpenDataDirectory("Loja", folder_.Engine(), false, false, false);
    MakeCustomers(*dir, "Clientes", 6);
    MakeCustomers(*dir, "Ordens", 6);
  }

  TempFolder folder_;
};

// Each round adds one to record 1 of both tables inside a restricted
// transaction that names them in the order given. The tables stay open
// across rounds, so each start must notice the other process's commits.
int CountUp(const std::string& Folder, const std::vector<std::string>& Order, int Rounds) {
  TDataEngine engine;
  engine.Initialize("vortaq.lck");
  TDataSession session(engine);
  TDataDirectory* dir = session.OpenDataDirectory("Loja", Folder, false, false, false);
  std::vector<TDataTable*> tables;
  for (const std::string& name : Order) tables.push_back(OpenCustomers(*dir, name));
  for (int round = 0; round < Rounds; ++round) {
    dir->StartTransaction(false, &Order);
    for (TDataTable* table : tables) {
      SetCustomerCode(*table, 1, ReadCustomerCode(*table, 1) + 1);
    }
    dir->CommitTransaction(false, true, false);
  }
  return 0;
}

TEST_F(TransactionProcesses, OppositeNamingOrdersNeitherDeadlockNorLoseACommit) {
  constexpr int kRounds = 100;
  const std::string path = folder_.Engine();
  pid_t children[2];
  const std::vector<std::string> orders[2] = {{"Clientes", "Ordens"}, {"Ordens", "Clientes"}};
  for (int i = 0; i < 2; ++i) {
    children[i] = fork();
    if (children[i] == 0) {
      int code = 3;
      try {
        code = CountUp(path, orders[i], kRounds);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child %d: %s\n", i, e.what());
      }
      _exit(code);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  TDataEngine engine;
  engine.Initialize("vortaq.lck");
  TDataSession session(engine);
  TDataDirectory* dir = session.OpenDataDirectory("Loja", path, false, false, false);
  for (const char* name : {"Clientes", "Ordens"}) {
    TDataTable* table = OpenCustomers(*dir, name);
    EXPECT_EQ(ReadCustomerCode(*table, 1), 1 + 2 * kRounds) << name;
    EXPECT_EQ(ReadCustomerCode(*table, 2), 2) << name;
  }
}

// The write hook of the child: the Kth write of the commit writes half its
// bytes, and the process dies on the spot.
std::atomic<int> gWritesLeft{0};

ssize_t DyingPwrite(int Fd, const void* Buffer, size_t Count, off_t Offset) {
  if (--gWritesLeft == 0) {
    ::pwrite(Fd, Buffer, Count / 2, Offset);
    raise(SIGKILL);
  }
  return ::pwrite(Fd, Buffer, Count, Offset);
}

// Changes records here and there in both tables and appends to both, so
// that the commit writes several runs and headers, then commits with the
// write hook armed to die at write Kill.
int CommitAndDie(const std::string& Folder, int Kill) {
  TDataEngine engine;
  engine.Initialize("vortaq.lck");
  TDataSession session(engine);
  TDataDirectory* dir = session.OpenDataDirectory("Loja", Folder, false, false, false);
  const std::vector<std::string> both{"Clientes", "Ordens"};
  dir->StartTransaction(false, &both);
  for (const std::string& name : both) {
    TDataTable* table = OpenCustomers(*dir, name);
    for (std::int32_t record : {1, 3, 5}) SetCustomerCode(*table, record, 1000 + record);
    for (std::int32_t code = 7; code < 107; ++code) AddCustomer(*table, code, "Novo");
  }
  gWritesLeft = Kill;
  OSSetPwriteForTesting(DyingPwrite);
  dir->CommitTransaction(true, true, false);
  OSSetPwriteForTesting(nullptr);
  return 0;
}

// Opens the table with the strict header checks and tells whether it holds
// whole commits only: the six records it was made with, or some number of
// complete commits of CommitAndDie (each: records 1, 3 and 5 changed, 100
// appended). Multi-table commits need not be whole across the two tables.
void ExpectWholeCommits(TDataDirectory& Directory, const std::string& Name, int Kill) {
  TDataTable* table = nullptr;
  try {
    table = OpenCustomers(Directory, Name);
    table->DataFile().CheckHeader();
    table->IndexFile().CheckHeader();
  } catch (const EVORTAQEngineError& e) {
    ADD_FAILURE() << Name << ", kill at write " << Kill << ": " << e.what();
    if (table != nullptr) Directory.CloseDataTable(table, {});
    return;
  }
  const std::int32_t count = table->RecordCount();
  const bool committed = count > 6;
  EXPECT_EQ((count - 6) % 100, 0) << Name << ", kill at write " << Kill;
  for (std::int32_t record = 1; record <= 6; ++record) {
    const std::int32_t expected = committed && record % 2 == 1 ? 1000 + record : record;
    EXPECT_EQ(ReadCustomerCode(*table, record), expected)
        << Name << " record " << record << ", kill at write " << Kill;
  }
  Directory.CloseDataTable(table, {});
}

TEST_F(TransactionProcesses, AProcessKilledMidCommitLeavesNoLockAndWholeCommits) {
  const std::string path = folder_.Engine();
  bool killedMidCommit = false;
  // Every write of the commit in turn, until one round gets past them all.
  bool finished = false;
  for (int kill = 1; kill <= 400 && !finished; ++kill) {
    const int status = RunInChild([&] { return CommitAndDie(path, kill); });
    // Past the commit's last write the child finishes normally.
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << kill;
    killedMidCommit = killedMidCommit || killed;
    finished = !killed;

    TDataEngine engine;
    engine.Initialize("vortaq.lck");
    // A lock left behind would be refused at once.
    engine.SetTransLockRetries(0);
    engine.SetWriteLockRetries(0);
    engine.SetReadLockRetries(0);
    TDataSession session(engine);
    TDataDirectory* dir = session.OpenDataDirectory("Loja", path, false, false, false);
    for (const char* name : {"Clientes", "Ordens"}) ExpectWholeCommits(*dir, name, kill);
    dir->StartTransaction(false, nullptr);
    for (const char* name : {"Clientes", "Ordens"}) OpenCustomers(*dir, name);
    dir->CommitTransaction(false, true, false);
    const std::vector<std::string> both{"Clientes", "Ordens"};
    dir->StartTransaction(false, &both);
    dir->CommitTransaction(false, true, false);
  }
  EXPECT_TRUE(killedMidCommit);
  EXPECT_TRUE(finished);
}

}  // namespace transactions_test
}  // namespace
}  // namespace vortaq
