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

class TDataServer {
 public:
  virtual ~TDataServer() = default;
};

// Makes the server object of an engine; a failure propagates out of
// Initialize.
using TDataServerFactory = std::unique_ptr<TDataServer> (*)(TDataEngine& Engine,
                                                            const TDataServerSettings& Settings);

// Registers the server's factory (nullptr removes it).
void SetDataServerFactory(TDataServerFactory Factory);
TDataServerFactory GetDataServerFactory();

}  // namespace vortaq
