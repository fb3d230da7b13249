// A database server in this process for tests: an engine made a server
// engine listening on loopback ports the system chooses, its configuration
// file and temporary folder where the caller says. The caller registers the
// server factory, adds users and databases and starts the ports.
#pragma once

#include <cstdint>
#include <string>

#include "core/engine/data_engine.h"
#include "server/server/database_server.h"

namespace vortaq::testing {

struct TInProcessServerOptions {
  std::string Description = "Servidor de testes";
  std::string WirePassword = "brimwastoke";
  std::int32_t MainThreadCache = 2;
  bool EncryptedOnly = false;
  // Seconds a request's connection may stay silent.
  std::uint16_t Timeout = 60;
  // Dead sessions swept by the server's own thread; off, the tests sweep.
  bool SweepDeadSessions = false;
  // Lock conflicts fail at once instead of waiting out the engine's retries.
  bool FastLocks = true;
};

// Initializes Engine as the server; ConfigFile and TempFolder are system
// paths (the folder is made).
TDatabaseServer& StartInProcessServer(TDataEngine& Engine, const std::string& ConfigFile,
                                      const std::string& TempFolder,
                                      const TInProcessServerOptions& Options = {});

}  // namespace vortaq::testing
