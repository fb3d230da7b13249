#include "server/host/server_program.h"
#include "server/host/stop_signals.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/engine/data_engine.h"
#include "library/os/paths.h"
#include "library/os/private_folder.h"
#include "server/client/remote_connection.h"
#include "server/config/configuration.h"
#include "server/host/config_dump.h"
#include "server/host/event_command.h"
#include "server/host/host_callbacks.h"
#include "server/host/host_log.h"
#include "server/host/host_settings.h"
#include "server/host/log_record_store.h"
#include "server/protocol/message_format.h"
#include "server/server/database_server.h"

namespace vortaq {

namespace {

constexpr char kProgram[] = "vortaq-dbserver";
constexpr char kNoAdministrator[] =
    "No administrator can log in (none has administrator rights and at least one connection), so the "
    "administration port admits no one: give one back with "
    "\"vortaq-dbadmin recover-administrator USER\" (as root, with the server stopped)";

constexpr char kUsage[] =
    "Usage: vortaq-dbserver [--settings FILE] [--check | --dump-config]\n"
    "       vortaq-dbserver --help | --version\n"
    "\n"
    "Runs the database server in the foreground until SIGTERM or SIGINT.\n"
    "  --settings FILE  the settings file (default /etc/vortaq/dbserver.ini)\n"
    "  --check          read the settings and the configuration, print a summary,\n"
    "                   exit 0 when both are good and 1 otherwise\n"
    "  --dump-config    print the configuration with its passwords masked\n"
    "Passwords are read from the files the settings name or from the variables\n"
    "VORTAQ_CONFIG_PASSWORD and VORTAQ_WIRE_PASSWORD, never from the command line.\n";

enum class TMode { Run, Check, Dump, Help, Version };

// Configuration messages while no server runs (check and dump).
class TCollectingSink final : public TServerLogSink {
 public:
  void LogEvent(TLogCategory, TLogEventType, const std::string& Text) override {
    Texts.push_back(Text);
  }
  std::vector<std::string> Texts;
};

int Fail(const std::string& Message, int Status = 1) {
  std::cerr << kProgram << ": " << Message << "\n";
  return Status;
}

std::string PortText(const std::string& Address, std::uint16_t Port) {
  return (Address.empty() ? std::string("*") : Address) + ":" + std::to_string(Port);
}

// Reads the configuration as the server would; false (with Error) when it
// exists but cannot be read.
bool ReadConfiguration(TConfiguration& Config, const THostSettings& Settings,
                       const THostSecrets& Secrets, std::string& Error) {
  Config.SetFileName(Settings.ConfigFile);
  Config.SetPassword(Secrets.ConfigPassword);
  Config.ReadFromFile();
  if (Config.FileWasUnreadable()) {
    Error = Config.FileName() +
            ": the configuration file cannot be read (wrong configuration password, or a damaged "
            "file); "
            "restore it from its \".scb\" copy or give the right password";
    return false;
  }
  return true;
}

std::vector<std::string> DefaultPasswordWarnings(const THostSecrets& Secrets) {
  std::vector<std::string> warnings;
  if (Secrets.DefaultConfigPassword)
    warnings.push_back("The configuration file is enciphered with the default password");
  if (Secrets.DefaultWirePassword)
    warnings.push_back("Connections are enciphered with the default wire password");
  return warnings;
}

// Limits under which one user's share of the request memory refuses his own
// largest requests, or leaves too little for another user's.
std::vector<std::string> RequestMemoryWarnings(const THostSettings& Settings) {
  std::vector<std::string> warnings;
  const std::int64_t largest = 3 * Settings.MaxMessage;
  const std::int64_t share = std::min(Settings.MaxMessageMemoryPerUser, Settings.MaxMessageMemory);
  if (share < largest) {
    warnings.push_back("max_message_memory_per_user is less than three times max_message: a user's largest "
                       "compressed requests will be refused");
  } else if (Settings.MaxMessageMemory - share < largest) {
    warnings.push_back("max_message_memory leaves less than three times max_message beside one user's share: "
                       "one user's requests can keep the others' largest requests out");
  }
  return warnings;
}

// An engine folder as the system names it.
std::string SystemFolderText(const std::string& Folder) {
  std::string path;
  return EnginePathToSystemPath(Folder, path) ? path : Folder;
}

// Whether this user may write Path (or make it in its folder), without
// making it: a check run as root must not leave a file the service's user
// cannot open.
bool Writable(const std::string& Path) {
  if (::access(Path.c_str(), W_OK) == 0) return true;
  if (errno != ENOENT) return false;
  std::filesystem::path folder = std::filesystem::path(Path).parent_path();
  if (folder.empty()) folder = ".";
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool CheckFolders(const THostSettings& Settings, std::string& Error);

int CheckOrDump(TMode Mode, const THostSettings& Settings, const THostSecrets& Secrets,
                const std::vector<std::string>& Warnings) {
  TDataEngine& engine = *GetDataEngine();
  TCollectingSink sink;
  TConfiguration config(engine, &sink);
  std::string error;
  if (!ReadConfiguration(config, Settings, Secrets, error)) return Fail(error);
  const bool present = std::filesystem::exists(config.FileName());
  if (Mode == TMode::Dump) {
    std::cout << "# " << config.FileName() << (present ? "" : " (not written yet: the defaults)")
              << "\n";
    DumpConfiguration(config, std::cout);
    return 0;
  }
  if (!CheckFolders(Settings, error)) return Fail(error);
  std::cout << "Settings: good\n"
            << "Data port: "
            << PortText(Settings.MainAddress, static_cast<std::uint16_t>(Settings.MainPort)) << "\n"
            << "Administration port: "
            << PortText(Settings.AdminAddress, static_cast<std::uint16_t>(Settings.AdminPort))
            << "\n"
            << "Log: " << Settings.LogText << "\n"
            << "Request memory: " << Settings.MaxMessageMemory / (1024 * 1024) << " MiB, "
            << Settings.MaxMessageMemoryPerUser / (1024 * 1024) << " MiB per user\n"
            << "Statement time limit: "
            << (Settings.StatementMilliseconds > 0
                    ? std::to_string(Settings.StatementMilliseconds) + " ms"
                    : std::string("none"))
            << "\n"
            << "Temporary folder: " << Settings.TemporaryDirectory
            << (std::filesystem::is_directory(Settings.TemporaryDirectory)
                    ? ""
                    : " (made at start)")
            << "\n"
            << "Configuration: " << config.FileName()
            << (present ? "" : " (not written yet: the defaults apply until the first change)")
            << "\n";
  for (const std::string& file : {Settings.LogText, Settings.LogRecords}) {
    if (file.empty() || file == "journal" || file == "stderr") continue;
    if (!Writable(file)) return Fail(file + ": cannot be written by this user");
  }
  const TConfiguration::TSnapshot s = config.Snapshot();
  std::cout << "Users: " << s.Users.size() << ", databases: " << s.Databases.size()
            << ", procedures: " << s.Procedures.size() << ", events: " << s.Events.size() << "\n";
  for (const auto& [name, folder] : Settings.Databases) {
    std::string description, path;
    const bool known = config.GetDatabase(name, description, path);
    std::cout << "Database " << EscapeLogText(name) << ": " << folder
              << (known ? "" : " (added to the configuration at start)")
              << (std::filesystem::is_directory(folder) ? "" : " (the folder does not exist yet)")
              << "\n";
  }
  std::vector<std::string> warnings = Warnings;
  for (const std::string& w : DefaultPasswordWarnings(Secrets)) warnings.push_back(w);
  for (const std::string& w : RequestMemoryWarnings(Settings)) warnings.push_back(w);
  if (config.WarnAboutDefaultAdministrator()) {
    warnings.push_back(std::string("The administrator \"") + kDefaultAdminName +
                       "\" still has the default password");
  }
  if (!config.HasAdministrator()) warnings.push_back(kNoAdministrator);
  for (const std::string& w : warnings) std::cout << "Warning: " << w << "\n";
  return 0;
}

// Whether this user could make Folder: its nearest existing parent is a
// folder this user may write in; false with the system's reason.
bool CanMakeFolder(const std::filesystem::path& Folder, std::string& Reason) {
  std::error_code ec;
  std::filesystem::path parent = Folder.parent_path();
  while (!parent.empty() && !std::filesystem::exists(parent, ec) && parent != parent.root_path()) {
    parent = parent.parent_path();
  }
  if (parent.empty()) parent = ".";
  if (!std::filesystem::is_directory(parent, ec)) {
    Reason = parent.string() + " is not a folder";
    return false;
  }
  if (::access(parent.c_str(), W_OK | X_OK) != 0) {
    Reason = std::strerror(errno);
    return false;
  }
  return true;
}

// The start's checks of the sessions' temporary folder: made 0700 when
// missing; a folder other users may write is not used directly: each
// session then uses this user's folder beneath it, which must be this
// user's own. Stored is the folder as the configuration keeps it, Own the
// one sessions use. With Make false nothing is made and a missing folder
// passes when this user could make it (the check run), so that --check
// refuses what the start would.
bool PrepareTemporaryFolder(const std::string& Folder, bool Make, std::string& Stored, std::string& Own,
                            std::string& Error) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(Folder, ec).lexically_normal();
  if (!std::filesystem::is_directory(full, ec)) {
    std::string reason;
    if (!Make) {
      if (!CanMakeFolder(full, reason)) {
        Error = "The temporary folder " + full.string() + " cannot be made (" + reason + ")";
        return false;
      }
    } else {
      std::filesystem::create_directories(full.parent_path(), ec);
      if (::mkdir(full.c_str(), 0700) != 0 && errno != EEXIST) {
        Error = "The temporary folder " + full.string() + " cannot be made (" + std::strerror(errno) + ")";
        return false;
      }
    }
  }
  Stored = SystemPathToEnginePath(full.string()) + "\\";
  if (Stored.size() > 255) {
    Error = "The temporary folder " + full.string() + " has a name longer than 255 characters";
    return false;
  }
  return OSPrivateFolder(Stored, Own, Error, nullptr, Make);
}

// The sessions' temporary tables go to the settings' folder (see
// PrepareTemporaryFolder); false (with Error) when it cannot be used, so
// the server says why at its start rather than failing every statement
// that needs a temporary table.
bool UseTemporaryFolder(TConfiguration& Config, const std::string& Folder, THostLog& Log,
                        std::string& Error) {
  std::string stored, own;
  if (!PrepareTemporaryFolder(Folder, true, stored, own, Error)) return false;
  Config.UseTemporaryDirectory(stored);
  if (own != stored) {
    std::error_code ec;
    const std::string shown = std::filesystem::absolute(Folder, ec).lexically_normal().string();
    Log.Line(THostLogLevel::Warning, "The temporary folder " + shown +
                                         " may be written by other users; temporary tables go to " +
                                         SystemFolderText(own));
  }
  return true;
}

// The start's checks of every folder it uses, made nothing: the temporary
// folder, and each database folder it would make.
bool CheckFolders(const THostSettings& Settings, std::string& Error) {
  std::string stored, own;
  if (!PrepareTemporaryFolder(Settings.TemporaryDirectory, false, stored, own, Error)) return false;
  for (const auto& [name, folder] : Settings.Databases) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(folder, ec).lexically_normal();
    if (std::filesystem::is_directory(full, ec)) continue;
    std::string reason;
    if (!CanMakeFolder(full, reason)) {
      Error = "cannot add the database " + name + " (" + folder + "): the folder cannot be created (" + reason + ")";
      return false;
    }
  }
  return true;
}

// The databases of the settings that the configuration does not have yet
// are added to it; false (with Error) when one cannot be.
bool AddDatabases(TConfiguration& Config, const THostSettings& Settings, THostLog& Log,
                  std::string& Error) {
  for (const auto& [name, folder] : Settings.Databases) {
    std::string description, path;
    if (Config.GetDatabase(name, description, path)) {
      const std::filesystem::path wanted = std::filesystem::absolute(folder).lexically_normal();
      std::string configured = path;
      for (char& c : configured) c = c == '\\' ? '/' : c;
      if (std::filesystem::absolute(configured).lexically_normal() != wanted) {
        Log.Line(THostLogLevel::Warning, "Database " + name + " is served from " + configured +
                                             " as the configuration says, not from " + folder);
      }
      continue;
    }
    bool directoryError = false;
    if (!Config.AddDatabase(name, "", folder, directoryError)) {
      Error = "cannot add the database " + name + " (" + folder + ")" +
              (directoryError ? ": the folder cannot be created" : "");
      return false;
    }
    Log.Line(THostLogLevel::Information, "Database " + name + " added: " + folder);
  }
  return true;
}

// Frees every session no connection uses (its transactions rolled back,
// its locks let go).
void FreeDetachedSessions(TDataEngine& Engine) {
  std::vector<std::int32_t> detached;
  TServerSessionInfo info;
  for (std::int32_t i = 1; Engine.GetServerSessionInfo(i, info); ++i) {
    if (info.UserAddress.empty()) detached.push_back(info.SessionID);
  }
  for (const std::int32_t id : detached) Engine.RemoveServerSession(id);
}

// Stops the data port. Its connections are shut down and their threads
// joined, but a thread in mid-request finishes that request first; when
// it waits for a lock that a session cut off a moment earlier holds, it
// would wait out every retry (minutes, at the engine's defaults). So,
// while the port stops, the sessions left without a connection are freed
// as they appear, which they would be anyway once the server goes.
void StopDataPort(TDataEngine& Engine) {
  std::atomic<bool> stopped{false};
  std::thread sweep([&] {
    while (!stopped) {
      FreeDetachedSessions(Engine);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  try {
    Engine.StopMainServer();
  } catch (...) {
    stopped = true;
    sweep.join();
    throw;
  }
  stopped = true;
  sweep.join();
}

int Run(const THostSettings& Settings, const THostSecrets& Secrets,
        const std::vector<std::string>& Warnings, THostProcedureHandler Procedures) {
  const int signals = BlockStopSignals();
  if (signals < 0)
    return Fail(std::string("cannot take the signals (") + std::strerror(errno) + ")");

  THostLog log;
  std::string error;
  if (!log.Open(Settings.LogText, error)) return Fail(error);
  for (const std::string& w : Warnings) log.Line(THostLogLevel::Warning, w);
  TLogRecordStore records;
  if (!records.Open(Settings.LogRecords, Settings.MaxRecords, error)) {
    log.Line(THostLogLevel::Warning, error + "; log records are kept in memory only");
  }
  TEventCommand events(Settings.EventCommandDir,
                       std::chrono::seconds(Settings.EventTimeoutSeconds));
  THostCallbacks callbacks(log, records, events, std::move(Procedures));

  TDataEngine& engine = *GetDataEngine();
  RegisterDataServer();
  RegisterRemoteClient();
  engine.SetIsServer(true);
  // One cache of the tables for every session, each session keeping just
  // its working blocks beside it; without it, each its own copy.
  TDataEngine::SetSharedCacheMegabytes(Settings.CacheMegabytes);
  if (Settings.CacheMegabytes > 0) {
    engine.SetCacheKilobytes(Settings.SessionCacheKilobytes);
  } else {
    engine.SetCacheMegabytes(Settings.TableCacheMegabytes);
  }
  callbacks.Register(engine);
  TDataServerSettings server;
  server.ServerName = Settings.Name;
  server.ServerDescription = Settings.Description;
  server.ServerMainAddress = Settings.MainAddress;
  server.ServerMainPort = Settings.MainPort;
  server.ServerMainThreadCacheSize = Settings.MainThreadCache;
  server.ServerAdminAddress = Settings.AdminAddress;
  server.ServerAdminPort = Settings.AdminPort;
  server.ServerAdminThreadCacheSize = Settings.AdminThreadCache;
  server.ServerEncryptedOnly = Settings.EncryptedOnly;
  server.ServerEncryptionPassword = Secrets.WirePassword;
  server.ServerConfigFileName = Settings.ConfigFile;
  server.ServerConfigPassword = Secrets.ConfigPassword;

  // From here on the engine holds a server whose threads call back into
  // this frame; every way out frees it first.
  auto finish = [&](int Status) {
    events.Cancel();
    try {
      engine.Reset();
    } catch (const std::exception& e) {
      log.Line(THostLogLevel::Error, std::string("Error freeing the server: ") + e.what());
      Status = Status == 0 ? 1 : Status;
    }
    log.Line(THostLogLevel::Information, callbacks.CountersText());
    THostCallbacks::Unregister(engine);
    ::close(signals);
    return Status;
  };
  try {
    engine.Initialize("vortaq.lck", server);
  } catch (const std::exception& e) {
    log.Line(THostLogLevel::Error, std::string("Cannot make the server: ") + e.what());
    return finish(Fail(std::string("cannot make the server: ") + e.what()));
  }
  auto* database = dynamic_cast<TDatabaseServer*>(engine.Server());
  if (database == nullptr) return finish(Fail("the engine made no server"));
  TConfiguration& config = database->Configuration();
  if (config.FileWasUnreadable()) {
    const std::string message =
        config.FileName() +
        ": the configuration file cannot be read (wrong configuration password, or a "
        "damaged file); not starting with the open defaults";
    log.Line(THostLogLevel::Error, message);
    return finish(Fail(message));
  }
  database->SetMessageLimit(static_cast<std::int32_t>(Settings.MaxMessage));
  database->SetRequestDeadline(Settings.RequestMilliseconds);
  database->SetStatementTimeLimit(Settings.StatementMilliseconds);
  database->SetDeadSessionLockGrace(static_cast<std::uint32_t>(Settings.DeadSessionLockGrace));
  database->SetCallbackDeadline(Settings.CallbackMilliseconds);
  database->SetSessionBounds(static_cast<std::size_t>(Settings.MaxOpenCursors),
                             static_cast<std::size_t>(Settings.MaxOpenBlobs));
  database->MessageMemory().SetBudget(Settings.MaxMessageMemory);
  database->MessageMemory().SetShare(Settings.MaxMessageMemoryPerUser > 0
                                         ? Settings.MaxMessageMemoryPerUser
                                         : DefaultMessageShare(Settings.MaxMessageMemory, Settings.MaxMessage));
  TConnectionGate::TLimits gate;
  gate.Total = static_cast<std::size_t>(Settings.MaxPendingConnections);
  gate.PerAddress = static_cast<std::size_t>(Settings.MaxPendingPerAddress);
  gate.Handshake = std::chrono::seconds(Settings.HandshakeSeconds);
  database->ConnectionGate().SetLimits(gate);
  TLoginGuard::TLimits logins;
  logins.MaxFailures = Settings.FailedLogins;
  logins.MaxAddressFailures = Settings.FailedLoginsPerAddress;
  logins.FirstDelay = std::chrono::milliseconds(Settings.FailedLoginDelayMs);
  database->LoginGuard().SetLimits(logins);
  for (const std::string& w : DefaultPasswordWarnings(Secrets)) log.Line(THostLogLevel::Warning, w);
  for (const std::string& w : RequestMemoryWarnings(Settings)) log.Line(THostLogLevel::Warning, w);
  config.WarnAboutDefaultAdministrator();
  if (!config.HasAdministrator()) log.Line(THostLogLevel::Warning, kNoAdministrator);
  if (!UseTemporaryFolder(config, Settings.TemporaryDirectory, log, error)) {
    log.Line(THostLogLevel::Error, error);
    return finish(Fail(error));
  }
  if (!AddDatabases(config, Settings, log, error)) {
    log.Line(THostLogLevel::Error, error);
    return finish(Fail(error));
  }

  const struct {
    void (TDataEngine::*Start)();
    const char* What;
    const std::string& Address;
    std::int32_t Port;
  } ports[] = {
      {&TDataEngine::StartAdminServer, "administration port", Settings.AdminAddress,
       Settings.AdminPort},
      {&TDataEngine::StartMainServer, "data port", Settings.MainAddress, Settings.MainPort}};
  for (const auto& port : ports) {
    try {
      (engine.*port.Start)();
    } catch (const std::exception& e) {
      const std::string message = std::string("cannot listen on the ") + port.What + " " +
                                  PortText(port.Address, static_cast<std::uint16_t>(port.Port)) +
                                  ": " + e.what();
      log.Line(THostLogLevel::Error, message);
      return finish(Fail(message, 2));
    }
  }
  log.Line(THostLogLevel::Information,
           "Listening: data port " + PortText(Settings.MainAddress, database->MainPort()) +
               ", administration port " + PortText(Settings.AdminAddress, database->AdminPort()));

  WaitForStopSignal(signals, log);

  events.Cancel();
  int status = 0;
  try {
    StopDataPort(engine);
    engine.StopAdminServer();
  } catch (const std::exception& e) {
    log.Line(THostLogLevel::Error, std::string("Error stopping the ports: ") + e.what());
    status = 1;
  }
  if (!config.WriteToFile()) {
    log.Line(THostLogLevel::Error, "The configuration could not be saved");
    status = 1;
  }
  status = finish(status);
  if (status == 0) log.Line(THostLogLevel::Information, "Stopped");
  return status;
}

}  // namespace

int ServerProgramMain(int argc, char** argv, THostProcedureHandler Procedures) {
  TMode mode = TMode::Run;
  std::string settingsPath = kDefaultSettingsPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--settings" && i + 1 < argc) {
      settingsPath = argv[++i];
    } else if (arg.rfind("--settings=", 0) == 0) {
      settingsPath = arg.substr(11);
    } else if (arg == "--check" && mode == TMode::Run) {
      mode = TMode::Check;
    } else if (arg == "--dump-config" && mode == TMode::Run) {
      mode = TMode::Dump;
    } else if (arg == "--help" || arg == "-h") {
      mode = TMode::Help;
    } else if (arg == "--version") {
      mode = TMode::Version;
    } else {
      std::cerr << kProgram << ": unknown or misplaced argument \"" << arg << "\"\n" << kUsage;
      return 1;
    }
  }
  if (mode == TMode::Help) {
    std::cout << kUsage;
    return 0;
  }
  if (mode == TMode::Version) {
    std::cout << kProgram << " 1.0 (engine " << kEngineVersion / 10000 << "."
              << kEngineVersion / 100 % 100 << ")\n";
    return 0;
  }

  THostSettings settings;
  std::string error;
  if (!ReadHostSettings(settingsPath, settings, error)) return Fail(error);
  THostSecrets secrets;
  std::vector<std::string> warnings;
  if (!ReadSecrets(settings, secrets, error, warnings)) return Fail(error);
  try {
    if (mode == TMode::Run) return Run(settings, secrets, warnings, std::move(Procedures));
    return CheckOrDump(mode, settings, secrets, warnings);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

}  // namespace vortaq
