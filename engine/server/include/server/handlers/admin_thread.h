// TAdminThread: the administration port's side of one connection: its
// handshake (encryption always required, administrators only), logout, the
// end of the connection, and the requests that manage the configuration
// and the server. The listener runs Serve on the connection's thread;
// everything here runs on that thread except CloseConnection.
//
// Dispatch order: ping (no reply); reconnect; connect; a session must be
// attached (else 11308); login; the session must be logged in (else
// 11308); logout; after a change of the configuration, a session whose
// user's password changed or who was removed since the log-in is answered
// 11287 and one whose user is no longer an administrator 11289, and it
// ends; 40 is answered 0 without reading its items; the request's
// handler, or 11308 for a code without one (data-port codes included).
// Rules the handlers keep:
//  1. Connect and reconnect only while the connection has no session;
//     login only while the session has no user.
//  2. A configuration request that fails raises the configuration's
//     engine error, which goes back as the error reply; nothing changes.
//  3. Refused reconnects count towards the server's per-address throttle.
#pragma once

#include <cstdint>
#include <string>

#include "server/config/configuration.h"
#include "server/connection/connection_exchange.h"

namespace vortaq {

class TDatabaseServer;
class TStreamSocket;

// The thread is its exchange's log sink, as on the data port.
class TAdminThread final : public TServerLogSink {
 public:
  TAdminThread(TDatabaseServer& Server, TStreamSocket& Socket);

  TAdminThread(const TAdminThread&) = delete;
  TAdminThread& operator=(const TAdminThread&) = delete;

  // The connection loop; returns when the connection has ended and its
  // session has been detached or freed.
  void Serve();
  // Any thread: ends the connection.
  void CloseConnection();
  void LogEvent(TLogCategory Category, TLogEventType EventType, const std::string& Text) override {
    Log(Category, EventType, Text);
  }

 private:
  void Log(TLogCategory Category, TLogEventType EventType, const std::string& Text, std::uint32_t Session = 0,
           const std::string* User = nullptr);
  void HandleReceive(TConnectionExchange& X, std::uint16_t Code);
  void HandleConnect(TConnectionExchange& X);
  void HandleReconnect(TConnectionExchange& X);
  void HandleLogin(TConnectionExchange& X);
  void HandleLogout(TConnectionExchange& X);
  // Raises, with the session gone, when its user's credentials or rights
  // changed since the log-in.
  void CheckCredentials(TConnectionExchange& X);
  // admin_requests.cpp; false for a code without a handler.
  bool HandleConfigurationRequest(TConnectionExchange& X, std::uint16_t Code);
  bool HandleServerRequest(TConnectionExchange& X, std::uint16_t Code);

  TDatabaseServer& FServer;
  TStreamSocket& FSocket;
  TConnectionExchange* FExchange = nullptr;
  std::uint32_t FSession = 0;  // 0: none attached
  std::string FUserName;       // empty until login
  // The configuration's stamp of the user at log-in, and the change count
  // the session last checked against.
  std::uint64_t FUserStamp = 0;
  std::uint64_t FSeenChange = 0;
  std::string FClientAddress;
  std::string FClientProcess;
  std::int32_t FClientThread = 0;
  int FFailedLogins = 0;
  bool FClientEncrypted = false;
  std::int64_t FClientVersion = 0;
  std::int32_t FThreadID = 0;
};

}  // namespace vortaq
