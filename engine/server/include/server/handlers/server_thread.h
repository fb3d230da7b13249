// TServerThread: the data port's side of one connection: the handshake,
// the session it serves and the handlers of the session, directory and
// transaction requests. The listener runs Serve on the connection's
// thread; everything here runs on that thread except CloseConnection.
//
// Dispatch order: ping (no reply); reconnect; connect; a session must be
// attached (else 11308); login; the session must be logged in (else
// 11308); a session whose user's password changed or who was removed
// since the log-in is answered 11287 and ends, and one whose user may no
// longer read a database it has open 11288 and ends, while other changes
// of rights take effect on its open databases (checked at each request
// after a change of the configuration, nested requests served while a
// callback waits included, and again when a callback's wait ends, so
// the interrupted request fails the same way); a reconnect to a session
// whose user was removed or whose password changed is refused with 11287
// and the session ends; a session
// whose transaction the server rolled back while it was
// dead answers its first request 11315 (a rollback excepted); the
// request's handler, or 11308 for a code without one. A
// callback response that arrives when no callback waits gets no reply at
// all, so the stream stays in step with the client.
//
// Rules the handlers keep:
//  1. Connect and reconnect are accepted only while the connection has no
//     session; login only while the session has no user.
//  2. Every handle is looked up among the objects of this connection's
//     session; an unknown one is 11308.
//  3. Database names map to folders only through the configuration;
//     backup and restore files of users who are not administrators are
//     confined to the database's own folder (the temporary folder for
//     "Memory"), also when an SQL statement names them for import or
//     export: absolute names and ".." are refused with 11288.
//  4. A handler reads all its items before it calls the engine.
//  5. While a server callback waits for the client's answer, connect,
//     reconnect, login, logout and the closing of a database are refused
//     with 11308: the interrupted request still uses what they would free.
//  6. A commit on a database without a transaction is refused with 11315:
//     clients commit only what they believe open, so the server lost it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/sessions/admin_request_codes.h"
#include "server/connection/connection_exchange.h"

namespace vortaq {

class TDatabaseServer;
class TServerSession;
class TStreamSocket;
class TDataDirectory;
struct TLogClient;

// The thread is its exchange's log sink, so an error answered to a request
// is logged with the request, user and address of this connection.
class TServerThread final : public TServerLogSink {
 public:
  TServerThread(TDatabaseServer& Server, TStreamSocket& Socket);
  ~TServerThread() override;

  TServerThread(const TServerThread&) = delete;
  TServerThread& operator=(const TServerThread&) = delete;

  // The connection loop; returns when the connection has ended and the
  // session has been detached or freed.
  void Serve();
  // Any thread: ends the connection (the loop sees the end of its stream).
  void CloseConnection();

  TDatabaseServer& Server() const { return FServer; }
  TServerSession* Session() const { return FSession; }
  void SetSession(TServerSession* Value) { FSession = Value; }
  const std::string& ClientAddress() const { return FClientAddress; }
  const std::string& ClientProcess() const { return FClientProcess; }
  std::int32_t ClientThread() const { return FClientThread; }
  bool ClientEncrypted() const { return FClientEncrypted; }
  std::int64_t ClientVersion() const { return FClientVersion; }
  std::int32_t ThreadID() const { return FThreadID; }
  // The exchange while the connection is served (for server callbacks).
  TConnectionExchange* Exchange() const { return FExchange; }

  // A log record about this connection.
  void Log(TLogCategory Category, TLogEventType EventType, const std::string& Text,
           const std::string* User = nullptr, std::uint32_t Session = 0);
  void LogEvent(TLogCategory Category, TLogEventType EventType, const std::string& Text) override {
    Log(Category, EventType, Text);
  }

  // The user's rights on a directory of the session, else 11288.
  void CheckRight(TDataDirectory& Directory, std::uint8_t Right);
  // The folder of a database name for the session's user (11294 when
  // unknown or not allowed); "Memory" maps to the client's process text.
  std::string DatabasePath(const std::string& Name);
  // A file name (backup, import, export) the session's user may use on
  // Directory: as given for an administrator, else inside its folder.
  std::string ConfinedFileName(TDataDirectory& Directory, const std::string& Name);

 private:
  void HandleReceive(TConnectionExchange& X, std::uint16_t Code);
  // Handshake (server_thread.cpp).
  void HandleConnect(TConnectionExchange& X);
  void HandleReconnect(TConnectionExchange& X);
  void HandleLogin(TConnectionExchange& X);
  void HandleLogout(TConnectionExchange& X);
  // Session, directory and transaction requests (session_requests.cpp,
  // directory_requests.cpp); false for a code they do not handle.
  bool HandleSessionRequest(TConnectionExchange& X, std::uint16_t Code);
  bool HandleDirectoryRequest(TConnectionExchange& X, std::uint16_t Code);
  // Cursor and single-record requests (cursor_requests.cpp).
  bool HandleCursorRequest(TConnectionExchange& X, std::uint16_t Code);
  // Record blocks, table maintenance and indexes, BLOBs, and filters
  // (block_requests.cpp, maintenance_requests.cpp, blob_requests.cpp,
  // filter_requests.cpp); false for a code they do not handle.
  bool HandleBlockRequest(TConnectionExchange& X, std::uint16_t Code);
  bool HandleMaintenanceRequest(TConnectionExchange& X, std::uint16_t Code);
  bool HandleBlobRequest(TConnectionExchange& X, std::uint16_t Code);
  bool HandleFilterRequest(TConnectionExchange& X, std::uint16_t Code);
  // Statement and server procedure requests (statement_requests.cpp).
  bool HandleStatementRequest(TConnectionExchange& X, std::uint16_t Code);
  // The dispatch's check of the user's credentials and rights (raises,
  // and has the session freed when its connection ends after the reply).
  void CheckCredentials(TConnectionExchange& X);
  TDataDirectory& UnpackDirectory(TConnectionExchange& X);
  std::vector<std::string> UnpackNames(TConnectionExchange& X);
  bool IsAdministrator();

  TDatabaseServer& FServer;
  TStreamSocket& FSocket;
  TConnectionExchange* FExchange = nullptr;
  TServerSession* FSession = nullptr;
  std::string FClientAddress;
  std::string FClientProcess;
  std::int32_t FClientThread = 0;
  int FFailedLogins = 0;
  // The refusal that ended the session (CheckCredentials), said again to
  // every request still running on it.
  std::uint16_t FRefusedCode = 0;
  std::string FRefusedDatabase;
  bool FClientEncrypted = false;
  std::int64_t FClientVersion = 0;
  std::int32_t FThreadID = 0;
};

}  // namespace vortaq
