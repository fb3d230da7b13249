// TServerSession: one client's session on the database server's data port.
//
// It owns an engine session (TDataSession) on which every request of that
// client runs, and outlives its connection: when a logged-in connection
// breaks, the session, with its open databases and transactions, waits as
// a dead session until the same client process takes it back (reconnect)
// or the server removes it.
//
// Handles. The session's own handle and the handles of the databases it
// opened are random non-zero values below 2^31, drawn from the system's
// random source: a client cannot guess another session's handle, and a
// handle is only ever looked up among the objects of this session, never
// used as an address.
//
// Ownership and threads: the server object keeps its sessions in a list
// under its session lock, and every field below the engine session is
// read and written under that lock. The engine session and the directory
// table are used only by the connection thread the session is attached to
// (Thread), or by the server once no thread is attached.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vortaq {

class TDataEngine;
class TDataSession;
class TDataDirectory;
class TDataCursor;
class TDataTable;
class TServerThread;
class TQueryStatement;
class TMessageMemory;
class TMemoryAccount;

// What one session may hold open when the server sets no other bound:
// cursors and statements together, and BLOBs over all its cursors. The
// shop's program holds a few dozen of each.
inline constexpr std::size_t kDefaultMaxSessionCursors = 1024;
inline constexpr std::size_t kDefaultMaxSessionBlobs = 256;

// A random value in [1, 2^31).
std::uint32_t NewRandomHandle();
// Equal texts, ignoring letter case, compared in time independent of
// where they differ.
bool SameSecretText(const std::string& A, const std::string& B);

class TServerSession {
 public:
  // Starts an engine session whose private folder is TemporaryDirectory.
  TServerSession(TDataEngine& Engine, std::uint32_t Handle, const std::string& TemporaryDirectory);
  // Closes the engine session (its databases, tables and transactions).
  ~TServerSession();

  TServerSession(const TServerSession&) = delete;
  TServerSession& operator=(const TServerSession&) = delete;

  std::uint32_t Handle() const { return FHandle; }
  TDataSession& DataSession() const { return *FDataSession; }

  // --- Databases the client opened ----------------------------------------------
  // The handle of an open directory: the one it already has, else a new one.
  std::uint32_t DirectoryHandle(TDataDirectory* Directory);
  // The directory of a handle of this session; null when there is none.
  TDataDirectory* FindDirectory(std::uint32_t Handle) const;
  // Drops handles whose directory the engine session no longer lists.
  void ForgetClosedDirectories();

  // --- Cursors the client created -------------------------------------------------
  // The bounds of what the session holds open (the server's settings).
  std::size_t MaxCursors = kDefaultMaxSessionCursors;
  std::size_t MaxBlobs = kDefaultMaxSessionBlobs;
  // 11012 when the session's live cursors and statements are MaxCursors
  // already; before a cursor or statement is made.
  void CheckCursorRoom() const;
  // A new handle for a cursor of one of the session's directories.
  std::uint32_t AddCursor(TDataCursor* Cursor, TDataDirectory* Directory);
  // The cursor of a handle of this session while its directory still
  // lists it; null otherwise (a closed directory freed its cursors).
  TDataCursor* FindCursor(std::uint32_t Handle) const;
  // The handle of a cursor of this session; 0 when it has none.
  std::uint32_t CursorHandle(const TDataCursor* Cursor) const;
  void RemoveCursor(std::uint32_t Handle);
  // A new handle for the result cursor of a statement of this session
  // (the statement owns the cursor); the statement's previous result
  // handle goes. FindCursor gives the cursor only while the statement
  // lives and still has it as its result; it goes with the statement.
  std::uint32_t AddResultCursor(const TQueryStatement& Statement, TDataCursor* Cursor);
  // True for a handle of a statement's result: the client may neither
  // close nor free it.
  bool IsResultCursor(std::uint32_t Handle) const;
  // The database of the live statement whose result Cursor is; null for a
  // cursor the client created.
  TDataDirectory* ResultDatabase(const TDataCursor& Cursor) const;
  // After a reconnect the client may send again a request whose first
  // sending moved a cursor: every cursor takes the client's position from
  // its next request.
  void UnsynchCursors();
  // A dead session's hold on other clients: rolls back every transaction
  // of the engine session and releases the record and table locks of its
  // tables. True when a transaction was rolled back. Only while no thread
  // is attached. The record locks it releases outside a transaction are
  // remembered: the client that comes back still believes it holds them.
  bool RollBackDeadWork();
  // For a write of Record of Table: 11315 when the grace released the
  // session's lock on it and the session has not locked it again (another
  // client may have changed it meanwhile). The mark goes either way.
  void CheckReleasedRecordLock(const TDataTable& Table, std::int32_t Record);

  // --- State under the server's session lock -----------------------------------
  double Created = 0;        // local date-time
  double LastConnected = 0;  // local date-time
  // For ages: immune to clock steps.
  std::chrono::steady_clock::time_point LastConnectedClock;
  TServerThread* Thread = nullptr;
  std::string UserName;
  std::string UserAddress;
  std::string LastAddress;
  std::string UserProcess;
  std::int32_t UserThread = 0;
  bool IsEncrypted = false;
  // Whether the last connection was encrypted, kept while detached as
  // LastAddress is: a dead session still shows what it was.
  bool LastEncrypted = false;
  // An administrator asked for the session to go while a thread used it;
  // that thread removes it when its connection ends.
  bool RemoveRequested = false;
  // Set while dead, when its transaction was rolled back: the first
  // request after the client takes the session back is answered 11315
  // (a rollback excepted), and the mark goes.
  bool WorkLost = false;
  void* UserData = nullptr;

  // --- The user's credentials, as the attached thread last checked them -----------
  // The configuration's stamp of the user at log-in, and its change count
  // when the session last looked at its rights; used only by the thread
  // attached to the session.
  std::uint64_t UserStamp = 0;
  std::uint64_t SeenConfigChange = 0;
  // The directories the client opened by handle (still open).
  std::vector<TDataDirectory*> OpenDirectories() const;

  // --- What the open BLOBs hold ----------------------------------------------------
  // The BLOBs open in the session's live cursors, and their bytes.
  std::size_t OpenBlobCount() const;
  std::int64_t OpenBlobBytes() const;
  // Charges the message memory (and Account's share) for what the open
  // BLOBs hold plus Extra bytes about to be read into a new one; false,
  // with nothing more charged, when that does not fit. With Extra 0 the
  // charge just follows the BLOBs (what was freed goes back, what grew is
  // counted). What is charged goes back as the BLOBs close and when the
  // session goes.
  bool ChargeBlobs(TMessageMemory& Memory, const std::shared_ptr<TMemoryAccount>& Account, std::int64_t Extra);
  std::int64_t BlobCharge() const { return FBlobCharge; }

  // --- The BLOB the last request opened ----------------------------------------
  // Kept from an open until the session's next request. A reconnect marks
  // it: the first request after it may be the same open sent again because
  // its reply was lost, and it is then given this BLOB once more instead of
  // a second one that the client would never know of nor free.
  struct TOpenedBlob {
    std::uint32_t Cursor = 0;
    // Field number, record, mode and flags as the request carried them.
    std::vector<std::uint8_t> Items;
    std::int32_t Handle = 0;
    bool Reconnected = false;
  };
  TOpenedBlob LastOpenedBlob;

  // --- Statements the client created ---------------------------------------------
  // A new handle for a statement of one of the session's directories (the
  // directory owns the statement and frees it when it closes).
  std::uint32_t AddStatement(TQueryStatement* Statement);
  // The statement of a handle of this session while it lives; null
  // otherwise.
  TQueryStatement* FindStatement(std::uint32_t Handle) const;
  // Frees the statement (when it still lives) and forgets its handle.
  void FreeStatement(std::uint32_t Handle);

 private:
  TDataEngine& FEngine;
  // Statement handles and the registry handles of their statements.
  std::map<std::uint32_t, std::uint32_t> FStatements;
  std::uint32_t FHandle;
  TDataSession* FDataSession;
  std::map<std::uint32_t, TDataDirectory*> FDirectories;
  struct TCursorEntry {
    TDataCursor* Cursor;
    TDataDirectory* Directory;
    // The registry handle of the statement whose result it is; 0 for a
    // cursor the client created.
    std::uint32_t Statement = 0;
  };
  void RemoveResultCursors(std::uint32_t Statement);
  std::map<std::uint32_t, TCursorEntry> FCursors;
  TMessageMemory* FBlobMemory = nullptr;
  std::shared_ptr<TMemoryAccount> FBlobAccount;
  std::int64_t FBlobCharge = 0;
  void GiveBlobCharge();
  // Record locks the grace released: (table's folder and name, record).
  std::set<std::pair<std::string, std::int32_t>> FReleasedRecordLocks;
};

}  // namespace vortaq
