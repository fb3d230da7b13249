/*
 * Holds what one remote client has open in the engine: directories, cursors and statements, each
 * known to the client by a random handle. Lookups check that the engine object still exists before
 * handing out its pointer, because closing a directory can free cursors and statements while their
 * handles remain here. The session also charges the memory of open blobs to a shared account, and
 * remembers record locks released while the connection was broken, so that a returning client
 * learns of the loss.
 */
#include "server/sessions/server_session.h"

#include <sys/random.h>

#include <cctype>
#include <filesystem>
#include <random>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/tables/data_table.h"
#include "cursor/cursor/data_cursor.h"
#include "library/os/paths.h"
#include "library/os/process.h"
#include "server/connection/request_memory.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/statement_directory.h"

namespace vortaq {

std::uint32_t NewRandomHandle() {
  for (;;) {
    std::uint32_t value = 0;
    if (::getrandom(&value, sizeof(value), 0) != static_cast<ssize_t>(sizeof(value))) {
      static thread_local std::mt19937 fallback{std::random_device{}()};
      value = fallback();
    }
    // Clears the top bit, so a handle also fits a signed 32-bit integer. Zero is drawn again,
    // which leaves it free to mean "no handle", as in CursorHandle.
    value &= 0x7FFFFFFFu;
    if (value != 0) return value;
  }
}

bool SameSecretText(const std::string& A, const std::string& B) {
  // Differences are gathered instead of returning at the first one, so the time does not show
  // where the texts part. Letter case is ignored: "abc" equals "ABC". A different length sets the
  // flag at once, yet the loop still runs over the longer text.
  unsigned difference = A.size() == B.size() ? 0u : 1u;
  const std::size_t n = std::max(A.size(), B.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char a = i < A.size() ? static_cast<unsigned char>(A[i]) : 0;
    const unsigned char b = i < B.size() ? static_cast<unsigned char>(B[i]) : 0;
    difference |= static_cast<unsigned>(std::toupper(a) ^ std::toupper(b));
  }
  return difference == 0;
}

TServerSession::TServerSession(TDataEngine& Engine, std::uint32_t Handle, const std::string& TemporaryDirectory)
    : FEngine(Engine), FHandle(Handle), FDataSession(Engine.StartDataSession()) {
  Created = LastConnected = OSGetLocalDateTime();
  LastConnectedClock = std::chrono::steady_clock::now();
  if (!TemporaryDirectory.empty()) {
    // The configuration keeps an engine path ("\tmp\" by default), which the
    // file system would read as one relative name.
    std::string folder;
    if (!EnginePathToSystemPath(TemporaryDirectory, folder)) folder = TemporaryDirectory;
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(folder, error);
    // If no absolute path can be formed, the folder is passed on as it stands.
    FDataSession->SetPrivateDirectory(error ? folder : full.lexically_normal().string());
  }
}

TServerSession::~TServerSession() {
  // The directories free their statements as the engine session closes.
  FStatements.clear();
  FCursors.clear();
  FDirectories.clear();
  FEngine.CloseDataSession(FDataSession);
  GiveBlobCharge();
}

void TServerSession::CheckCursorRoom() const {
  std::size_t open = 0;
  for (const auto& [handle, entry] : FCursors) {
    // Result cursors are skipped, as their statement is counted in the next loop. Handles whose
    // object is gone take no room.
    if (entry.Statement == 0 && FindCursor(handle) != nullptr) ++open;
  }
  for (const auto& [handle, registered] : FStatements) {
    if (TSafeObject::IsObject(registered, TSafeObjectKind::Statement)) ++open;
  }
  // Reaching the maximum already raises the error, so the check belongs before opening: with
  // MaxCursors - 1 open, one more passes.
  if (open < MaxCursors) return;
  TErrorNames names;
  names.TableName = "(" + std::to_string(MaxCursors) + " open in this session)";
  FEngine.RaiseError(VORTAQ_OSEMFILE, names);
}

std::size_t TServerSession::OpenBlobCount() const {
  std::size_t count = 0;
  for (const auto& [handle, entry] : FCursors) {
    if (const TDataCursor* cursor = FindCursor(handle)) count += cursor->OpenBlobCount();
  }
  return count;
}

std::int64_t TServerSession::OpenBlobBytes() const {
  std::int64_t bytes = 0;
  for (const auto& [handle, entry] : FCursors) {
    if (const TDataCursor* cursor = FindCursor(handle)) bytes += cursor->OpenBlobBytes();
  }
  return bytes;
}

bool TServerSession::ChargeBlobs(TMessageMemory& Memory, const std::shared_ptr<TMemoryAccount>& Account,
                                 std::int64_t Extra) {
  // A session taken back from another address is charged anew.
  if (FBlobMemory != nullptr && (FBlobMemory != &Memory || FBlobAccount != Account)) GiveBlobCharge();
  // Replaced only now, because GiveBlobCharge needs the former memory and account to return the
  // old charge to them.
  FBlobMemory = &Memory;
  FBlobAccount = Account;
  // Brings the charge to what the open blobs hold plus Extra, settling only the difference. With
  // 100 charged, 80 open and Extra 50, wanted is 130 and 30 more are taken; with Extra 0, wanted
  // is 80 and 20 are given back.
  const std::int64_t wanted = OpenBlobBytes() + Extra;
  if (wanted <= FBlobCharge) {
    Memory.Give(FBlobCharge - wanted, Account.get());
    FBlobCharge = wanted;
    return true;
  }
  const std::int64_t more = wanted - FBlobCharge;
  if (Extra > 0) {
    // All or nothing: on refusal the recorded charge stays as it was, and the caller must not go
    // on to load the extra bytes.
    if (Memory.Take(more, more, Account.get()) != more) return false;
  } else {
    // Held already: counted, so that other requests see it.
    Memory.Force(more, Account.get());
  }
  FBlobCharge = wanted;
  return true;
}

// Returns the whole charge and forgets the account. A second call does nothing, so the destructor
// can call it whether or not anything was charged.
void TServerSession::GiveBlobCharge() {
  if (FBlobMemory != nullptr && FBlobCharge > 0) FBlobMemory->Give(FBlobCharge, FBlobAccount.get());
  FBlobCharge = 0;
  FBlobMemory = nullptr;
  FBlobAccount.reset();
}

std::uint32_t TServerSession::DirectoryHandle(TDataDirectory* Directory) {
  // A directory already known keeps its handle, so asking twice gives the client the same number.
  for (const auto& [handle, directory] : FDirectories) {
    if (directory == Directory) return handle;
  }
  std::uint32_t handle = NewRandomHandle();
  while (FDirectories.count(handle) != 0) handle = NewRandomHandle();
  FDirectories.emplace(handle, Directory);
  return handle;
}

TDataDirectory* TServerSession::FindDirectory(std::uint32_t Handle) const {
  const auto it = FDirectories.find(Handle);
  return it == FDirectories.end() ? nullptr : it->second;
}

void TServerSession::ForgetClosedDirectories() {
  for (auto it = FDirectories.begin(); it != FDirectories.end();) {
    bool listed = false;
    for (std::size_t i = 0; i < FDataSession->DataDirectoryCount(); ++i) {
      // Only the addresses are compared. The stored pointer may belong to a directory already
      // closed and must not be followed.
      listed = listed || FDataSession->DataDirectoryList(i) == it->second;
    }
    it = listed ? std::next(it) : FDirectories.erase(it);
  }
}

std::vector<TDataDirectory*> TServerSession::OpenDirectories() const {
  std::vector<TDataDirectory*> open;
  for (const auto& [handle, directory] : FDirectories) {
    for (std::size_t i = 0; i < FDataSession->DataDirectoryCount(); ++i) {
      if (FDataSession->DataDirectoryList(i) == directory) {
        open.push_back(directory);
        break;
      }
    }
  }
  return open;
}

std::uint32_t TServerSession::AddCursor(TDataCursor* Cursor, TDataDirectory* Directory) {
  // The handle must differ from those of the open directories too, not just from other cursors.
  std::uint32_t handle = NewRandomHandle();
  while (FCursors.count(handle) != 0 || FDirectories.count(handle) != 0) handle = NewRandomHandle();
  FCursors.emplace(handle, TCursorEntry{Cursor, Directory});
  return handle;
}

void TServerSession::UnsynchCursors() {
  for (const auto& [handle, entry] : FCursors) {
    // FindCursor filters out cursors that are gone, so the entry's own pointer is never used
    // directly.
    if (TDataCursor* cursor = FindCursor(handle)) cursor->SetServerSynched(false);
  }
}

// Returns the cursor only when it is proved to be still open, otherwise null. The order matters:
// Directory is followed only after the engine session has listed it, since the stored pointer may
// have outlived its object.
TDataCursor* TServerSession::FindCursor(std::uint32_t Handle) const {
  const auto it = FCursors.find(Handle);
  if (it == FCursors.end()) return nullptr;
  if (it->second.Statement != 0) {
    // A result cursor lives as long as its statement still has it as result table; running the
    // statement again may replace it.
    const TQueryStatement* statement = TSafeObject::FindObject<TQueryStatement>(it->second.Statement);
    return statement != nullptr && statement->ResultTable() == it->second.Cursor ? it->second.Cursor : nullptr;
  }
  bool live = false;
  for (const auto& [handle, directory] : FDirectories) live = live || directory == it->second.Directory;
  if (!live) return nullptr;
  for (std::size_t i = 0; i < FDataSession->DataDirectoryCount(); ++i) {
    if (FDataSession->DataDirectoryList(i) == it->second.Directory) {
      return it->second.Directory->HasDataCursor(it->second.Cursor) ? it->second.Cursor : nullptr;
    }
  }
  return nullptr;
}

// Returns 0 when the cursor has no entry, a value that NewRandomHandle never gives out.
std::uint32_t TServerSession::CursorHandle(const TDataCursor* Cursor) const {
  for (const auto& [handle, entry] : FCursors) {
    if (entry.Cursor == Cursor) return handle;
  }
  return 0;
}

void TServerSession::RemoveCursor(std::uint32_t Handle) {
  FCursors.erase(Handle);
}

std::uint32_t TServerSession::AddResultCursor(const TQueryStatement& Statement, TDataCursor* Cursor) {
  // A statement has one result cursor at a time, so the handle of its former result stops working
  // here. The entry is tied to the statement's own engine handle, not to the one the client knows.
  RemoveResultCursors(Statement.Handle());
  std::uint32_t handle = NewRandomHandle();
  while (FCursors.count(handle) != 0 || FDirectories.count(handle) != 0) handle = NewRandomHandle();
  FCursors.emplace(handle, TCursorEntry{Cursor, nullptr, Statement.Handle()});
  return handle;
}

bool TServerSession::IsResultCursor(std::uint32_t Handle) const {
  const auto it = FCursors.find(Handle);
  return it != FCursors.end() && it->second.Statement != 0;
}

TDataDirectory* TServerSession::ResultDatabase(const TDataCursor& Cursor) const {
  for (const auto& [handle, entry] : FCursors) {
    if (entry.Cursor != &Cursor || entry.Statement == 0) continue;
    const auto* statement = TSafeObject::FindObject<TQueryStatement>(entry.Statement);
    // Null if the statement has been freed, and also for cursors that are no statement's result.
    return statement != nullptr ? statement->DataDirectory().CoreDirectory() : nullptr;
  }
  return nullptr;
}

void TServerSession::RemoveResultCursors(std::uint32_t Statement) {
  // Ordinary cursors carry 0 in Statement, so callers must pass a real statement handle; 0 would
  // remove them all.
  std::erase_if(FCursors, [&](const auto& Entry) { return Entry.second.Statement == Statement; });
}

std::uint32_t TServerSession::AddStatement(TQueryStatement* Statement) {
  // Handles of statements freed with their directory go first, with
  // their results'.
  for (auto it = FStatements.begin(); it != FStatements.end();) {
    if (TSafeObject::IsObject(it->second, TSafeObjectKind::Statement)) {
      ++it;
    } else {
      RemoveResultCursors(it->second);
      it = FStatements.erase(it);
    }
  }
  std::uint32_t handle = NewRandomHandle();
  while (FStatements.count(handle) != 0) handle = NewRandomHandle();
  // Two handles are in play: the random one goes to the client, and the engine's own is stored, so
  // that a freed statement is noticed when looked up.
  FStatements.emplace(handle, Statement->Handle());
  return handle;
}

TQueryStatement* TServerSession::FindStatement(std::uint32_t Handle) const {
  const auto it = FStatements.find(Handle);
  return it == FStatements.end() ? nullptr : TSafeObject::FindObject<TQueryStatement>(it->second);
}

void TServerSession::FreeStatement(std::uint32_t Handle) {
  const auto it = FStatements.find(Handle);
  if (it == FStatements.end()) return;
  // Copied first, because erasing the entry makes the iterator invalid. Result cursors go before
  // the statement itself, so no entry is left naming a freed one.
  const std::uint32_t registered = it->second;
  FStatements.erase(it);
  RemoveResultCursors(registered);
  TQueryStatement::FreeStatement(registered);
}

namespace {
// A table as the released locks name it: the same table opened again
// by the returning client is the same.
std::string ReleasedLockTable(const TDataTable& Table) {
  // The zero character keeps the two names apart: without it, "ab" with "c" would read the same as
  // "a" with "bc".
  return Table.ProperDataDirectoryName() + '\0' + Table.TableName();
}
}  // namespace

// Ends what a lost connection left behind: open transactions are rolled back and record locks
// released. The result tells only of transactions; released locks are noted in
// FReleasedRecordLocks and reported later by CheckReleasedRecordLock.
bool TServerSession::RollBackDeadWork() {
  bool rolledBack = false;
  for (std::size_t i = 0; i < FDataSession->DataDirectoryCount(); ++i) {
    TDataDirectory& directory = *FDataSession->DataDirectoryList(i);
    if (directory.InTransaction()) {
      directory.RollbackTransaction(true);
      rolledBack = true;
    }
    for (std::size_t t = 0; t < directory.DataTableCount(); ++t) {
      TDataTable& table = *directory.DataTableList(t);
      std::int32_t record = 0;
      // The locks have to be read before UnlockAll, which would leave nothing to note.
      while (table.RecordLocks().GetNextBitsSet(record, 1)) {
        FReleasedRecordLocks.emplace(ReleasedLockTable(table), record);
      }
      table.UnlockAll(false);
    }
  }
  return rolledBack;
}

// Raises an error if the client counts on a lock that RollBackDeadWork took away. Does nothing for
// records not noted there.
void TServerSession::CheckReleasedRecordLock(const TDataTable& Table, std::int32_t Record) {
  if (FReleasedRecordLocks.empty()) return;
  const auto it = FReleasedRecordLocks.find({ReleasedLockTable(Table), Record});
  if (it == FReleasedRecordLocks.end()) return;
  // Removed before the error is raised, so the client is told once and a new attempt can go
  // through.
  FReleasedRecordLocks.erase(it);
  // The record has been locked again since, so there is no loss to report.
  if (Table.RecordIsLocked(Record)) return;
  TErrorNames names;
  names.TableName = Table.ProperTableName();
  names.Message = "the lock on record " + std::to_string(Record) + " of the table '" +
                  Table.ProperTableName() + "' was released while the connection was broken";
  FEngine.RaiseError(VORTAQ_REMOTEWORKLOST, names);
}

}  // namespace vortaq
