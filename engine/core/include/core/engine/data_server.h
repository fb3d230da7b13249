// The database server object as the engine object sees it: what Initialize
// creates for an engine of server type, and Reset frees.
//
// The server itself is built elsewhere and registers a factory here; the
// engine knows the server only through this interface and never links
// against it. Creating the server keeps the settings, prepares the main and
// administration listeners without starting them, derives the encryption
// key and reads the configuration file; freeing it stops its timers and
// both listeners and writes the configuration file. Where no factory is
// registered (a program without the server), a server engine gets no
// server object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/engine/server_configuration.h"

namespace vortaq {

class TDataEngine;

// The server settings that Initialize passes to the server's creation.
struct TDataServerSettings {
  std::string ServerName;
  std::string ServerDescription;
  std::string ServerMainAddress;
  std::int32_t ServerMainPort = 0;
  std::int32_t ServerMainThreadCacheSize = 0;
  std::string ServerAdminAddress;
  std::int32_t ServerAdminPort = 0;
  std::int32_t ServerAdminThreadCacheSize = 0;
  bool ServerEncryptedOnly = false;
  std::string ServerEncryptionPassword;
  std::string ServerConfigFileName;
  std::string ServerConfigPassword;
};

// One session of the server, as an administrator sees it.
struct TServerSessionInfo {
  std::int32_t SessionID = 0;
  double CreatedOn = 0;
  double LastConnectedOn = 0;
  std::string UserName;
  std::string UserAddress;
  bool Encrypted = false;
  std::string LastUserAddress;
};

// What the engine's administration operations reach. The defaults are
// those of an engine without a server: nothing happens, counts are 0 and
// look-ups fail.
class TDataServer {
 public:
  virtual ~TDataServer() = default;

  virtual void StartMainServer() {}
  virtual void StopMainServer() {}
  virtual void StartAdminServer() {}
  virtual void StopAdminServer() {}
  virtual double GetUTCDateTime() const { return 0; }
  // Seconds since the data port started; -1 while it is stopped.
  virtual std::int64_t GetUpTime() const { return 0; }
  virtual double GetMemoryUsage() const { return 0; }
  virtual std::int32_t GetServerSessionCount() { return 0; }
  virtual std::int32_t GetServerConnectedSessionCount() { return 0; }
  // SessionNum counts from 1.
  virtual bool GetServerSessionInfo(std::int32_t /*SessionNum*/, TServerSessionInfo& /*Info*/) { return false; }
  virtual bool DisconnectServerSession(std::int32_t /*SessionID*/) { return false; }
  virtual bool RemoveServerSession(std::int32_t /*SessionID*/) { return false; }
  // The host's log: its count, and the 416 bytes of the record Number
  // (Record is left as the caller made it without a log).
  virtual std::int32_t GetServerLogCount() { return 0; }
  virtual void GetServerLogRecord(std::int32_t /*Number*/, void* /*Record*/) {}

  // The name the engine's errors give as the remote name.
  virtual std::string ServerName() const { return {}; }
  // The configuration the administration operations change; none without
  // a server.
  virtual TDataServerConfiguration* ServerConfiguration() { return nullptr; }
  // Replaces the settings and both address lists (a time-out below 60
  // seconds becomes 60) and re-times the dead-session sweep.
  virtual void ModifyServerSettings(const TConfigServerSettings& /*Settings*/) {}
};

// Makes the server object of an engine; a failure propagates out of
// Initialize.
using TDataServerFactory = std::unique_ptr<TDataServer> (*)(TDataEngine& Engine,
                                                            const TDataServerSettings& Settings);

// Registers the server's factory (nullptr removes it).
void SetDataServerFactory(TDataServerFactory Factory);
TDataServerFactory GetDataServerFactory();

}  // namespace vortaq
