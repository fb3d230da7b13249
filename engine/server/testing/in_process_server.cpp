/*
 * Brings up a server inside the calling process in two stages: the start-up settings go in through
 * Engine.Initialize, then the timeout, dead-session sweep and temporary folder are changed in the
 * configuration of the server that results.
 */
#include "server/testing/in_process_server.h"

#include <filesystem>
#include <stdexcept>

#include "server/config/configuration.h"

namespace vortaq::testing {

TDatabaseServer& StartInProcessServer(TDataEngine& Engine, const std::string& ConfigFile,
                                      const std::string& TempFolder,
                                      const TInProcessServerOptions& Options) {
  std::filesystem::create_directories(TempFolder);
  Engine.SetIsServer(true);
  TDataServerSettings settings;
  settings.ServerName = "DBSRVR";
  settings.ServerDescription = Options.Description;
  settings.ServerMainAddress = "127.0.0.1";
  settings.ServerMainThreadCacheSize = Options.MainThreadCache;
  settings.ServerAdminAddress = "127.0.0.1";
  settings.ServerAdminThreadCacheSize = 1;
  settings.ServerEncryptedOnly = Options.EncryptedOnly;
  settings.ServerEncryptionPassword = Options.WirePassword;
  settings.ServerConfigFileName = ConfigFile;
  Engine.Initialize("vortaq.lck", settings);
  if (Options.FastLocks) {
    Engine.SetTransLockRetries(2);
    Engine.SetTransLockWaitTime(1);
    Engine.SetWriteLockRetries(2);
    Engine.SetWriteLockWaitTime(1);
  }
  // Null when Engine has no server or one of another class; either way the caller gets an
  // exception, not a reference.
  auto* server = dynamic_cast<TDatabaseServer*>(Engine.Server());
  if (server == nullptr) throw std::runtime_error("the engine made no database server");
  TConfiguration& config = server->Configuration();
  // A copy: the edits reach the server only through ModifyServer, and the fields not touched here
  // go back as they were.
  TConfigServerSettings s = config.GetServer();
  s.Timeout = Options.Timeout;
  if (!Options.SweepDeadSessions) s.DeadSessionInterval = 0;
  s.TemporaryDirectory = TempFolder;
  config.ModifyServer(s);
  return *server;
}

}  // namespace vortaq::testing
