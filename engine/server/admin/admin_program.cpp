#include "server/admin/admin_program.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "core/engine/data_server.h"
#include "core/sessions/data_session.h"
#include "library/text/locale_compare.h"
#include "library/values/date_time_text.h"
#include "base/engine_error.h"
#include "server/admin/admin_password.h"
#include "server/admin/administrator_recovery.h"
#include "server/admin/database_rights_text.h"
#include "server/client/remote_connection.h"
#include "server/config/configuration.h"
#include "server/host/host_log.h"
#include "server/host/host_settings.h"
#include "server/host/server_program.h"
#include "server/server/log_record.h"

namespace vortaq {

namespace {

constexpr char kProgram[] = "vortaq-dbadmin";
constexpr char kAdminPasswordVariable[] = "VORTAQ_ADMIN_PASSWORD";
constexpr char kNewPasswordVariable[] = "VORTAQ_NEW_PASSWORD";
constexpr char kRecoverCommand[] = "recover-administrator";

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kUsageError = 2;
constexpr int kNoServer = 3;
constexpr int kNotRecovered = 4;

constexpr char kUsage[] =
    "Usage: vortaq-dbadmin [connection options] COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  password USER                 change USER's password\n"
    "  users                         list the users (name, administrator or user,\n"
    "                                connections allowed, description)\n"
    "  add-user USER [--administrator] [--description TEXT] [--max-connections N]\n"
    "  remove-user USER              (never the last administrator)\n"
    "  databases                     list the databases and their folders\n"
    "  add-database NAME FOLDER [--description TEXT]\n"
    "                                the folder is the server's, made when missing\n"
    "  remove-database NAME          the server stops serving it; its files stay\n"
    "  rights DATABASE               list who may use DATABASE, and how\n"
    "  grant DATABASE USER RIGHTS    give USER (a name, or a pattern with *) RIGHTS on\n"
    "                                DATABASE: all, or a comma list of read, insert,\n"
    "                                update, delete, create, alter, drop, rename,\n"
    "                                maintain, backup, restore\n"
    "  revoke DATABASE USER\n"
    "  sessions                      list the sessions of the data port (id, user,\n"
    "                                connected or disconnected, address, encrypted or\n"
    "                                plain, created, last connected)\n"
    "  disconnect ID                 close a session's connection\n"
    "  log [--last N]                the last N records of the server's log (50)\n"
    "\n"
    "On the server's machine, with the server stopped, as root or the owner of the\n"
    "configuration file (no connection is made; --settings names the server's\n"
    "settings, /etc/vortaq/dbserver.ini by default):\n"
    "  recover-administrator USER    make USER (added when missing) an administrator\n"
    "                                with a new password, in the configuration file\n"
    "\n"
    "Connection options:\n"
    "  --settings FILE        the server's settings: the administration port's address\n"
    "                         and port, and its encryption password file\n"
    "  --address ADDRESS      the server's address (127.0.0.1)\n"
    "  --port N               the administration port (12006)\n"
    "  --user NAME            the administrator to log in as (Admin)\n"
    "  --password-file FILE   the administrator's password\n"
    "  --new-password-file FILE  the new password of password and add-user\n"
    "\n"
    "Passwords never come from the command line. The administrator's password is\n"
    "read from --password-file, else VORTAQ_ADMIN_PASSWORD, else asked on the\n"
    "terminal; a new password from --new-password-file, else VORTAQ_NEW_PASSWORD,\n"
    "else asked twice. The encryption password is the settings' file, else\n"
    "VORTAQ_WIRE_PASSWORD, else the engine's default.\n"
    "\n"
    "Exit codes: 0 done, 1 the server refused the command, 2 a wrong command line\n"
    "or an unreadable password, 3 no server or a refused log-in (4: the\n"
    "configuration file could not be changed).\n";

struct TOptions {
  std::string Settings;
  std::string Address;
  std::int32_t Port = 0;
  std::string User = kDefaultAdminName;
  std::string PasswordFile;
  std::string NewPasswordFile;
  bool Administrator = false;
  std::string Description;
  std::int32_t MaxConnections = 100;
  std::int32_t Last = 50;
  std::string Command;
  std::vector<std::string> Arguments;
};

// A failure of the command line or of reading a password.
struct TUsageError {
  std::string Text;
};

bool ReadNumber(const std::string& Text, std::int32_t Low, std::int32_t High, std::int32_t& Value) {
  const char* end = Text.data() + Text.size();
  const auto [p, error] = std::from_chars(Text.data(), end, Value);
  return error == std::errc() && p == end && !Text.empty() && Value >= Low && Value <= High;
}

TOptions ReadOptions(int argc, char** argv) {
  TOptions o;
  std::map<std::string, std::string*> texts{{"--settings", &o.Settings},
                                           {"--address", &o.Address},
                                           {"--user", &o.User},
                                           {"--password-file", &o.PasswordFile},
                                           {"--new-password-file", &o.NewPasswordFile},
                                           {"--description", &o.Description}};
  struct TNumber {
    std::int32_t* Value;
    std::int32_t Low, High;
  };
  std::map<std::string, TNumber> numbers{{"--port", {&o.Port, 1, 65535}},
                                         {"--max-connections", {&o.MaxConnections, 0, 65535}},
                                         {"--last", {&o.Last, 1, 1000000}}};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--administrator") {
      o.Administrator = true;
      continue;
    }
    const bool text = texts.count(a) != 0, number = numbers.count(a) != 0;
    if (text || number) {
      if (i + 1 >= argc) throw TUsageError{a + " needs a value"};
      const std::string value = argv[++i];
      if (text) {
        *texts[a] = value;
      } else if (const TNumber& n = numbers[a]; !ReadNumber(value, n.Low, n.High, *n.Value)) {
        throw TUsageError{a + " takes a number from " + std::to_string(n.Low) + " to " +
                          std::to_string(n.High) + ", not \"" + value + "\""};
      }
    } else if (a.size() > 1 && a[0] == '-') {
      if (a == "--password" || a == "--new-password")
        throw TUsageError{"passwords are not taken from the command line: use " + a + "-file"};
      throw TUsageError{"unknown option " + a};
    } else if (o.Command.empty()) {
      o.Command = a;
    } else {
      o.Arguments.push_back(a);
    }
  }
  if (o.Command.empty()) throw TUsageError{"no command given"};
  return o;
}

std::string DateTimeText(double Value) {
  return Value == 0 ? std::string("-") : FormatDateTime("yyyy-mm-dd hh:nn:ss", Value);
}

// The connection to the administration port, logged in.
class TAdminConnection {
 public:
  explicit TAdminConnection(const TOptions& Options) {
    THostSettings settings;
    std::string error;
    if (!Options.Settings.empty() && !ReadHostSettings(Options.Settings, settings, error))
      throw TUsageError{error};
    std::string wire;
    std::vector<std::string> warnings;
    if (!ReadWirePassword(settings, wire, error, warnings)) throw TUsageError{error};
    for (const std::string& w : warnings) std::cerr << kProgram << ": warning: " << w << "\n";
    const std::string address = !Options.Address.empty()           ? Options.Address
                                : !settings.AdminAddress.empty() ? settings.AdminAddress
                                                                 : "127.0.0.1";
    const std::int32_t port = Options.Port != 0 ? Options.Port : settings.AdminPort;
    std::string password;
    if (!ReadAdminPassword({Options.PasswordFile, kAdminPasswordVariable,
                            "Password of " + Options.User + " on " + address + ": ", false},
                           password, error))
      throw TUsageError{error};

    RegisterRemoteClient();
    FEngine.Initialize("vortaq.lck");
    FSession = std::make_unique<TDataSession>(FEngine);
    FSession->SetIsRemote(true);
    // The administration port serves enciphered connections only.
    FSession->SetIsEncrypted(true);
    FSession->SetEncryptPassword(wire);
    FSession->SetTimeOut(60);
    TRemoteClient* client = FSession->RemoteClient();
    client->SetAddress(address);
    client->SetPort(static_cast<std::uint16_t>(port));
    client->SetUserName(Options.User);
    client->SetPassword(password);
    FSession->Connect();
    FSession->Login();
  }
  ~TAdminConnection() {
    try {
      if (FSession && FSession->Connected()) FSession->Logout();
    } catch (...) {
      // The command's work is done; a lost log-out leaves a detached
      // session the server sweeps.
    }
    FSession.reset();
    FEngine.Reset();
  }
  TDataSession& operator*() { return *FSession; }
  TDataSession* operator->() { return FSession.get(); }

 private:
  TDataEngine FEngine;
  std::unique_ptr<TDataSession> FSession;
};

std::string NewPassword(const TOptions& Options, const std::string& User) {
  std::string password, error;
  if (!ReadAdminPassword({Options.NewPasswordFile, kNewPasswordVariable,
                          "New password of " + User + ": ", true},
                         password, error))
    throw TUsageError{error};
  return password;
}

// The administration port changes a user whole: the rest of the user is
// read first and given back unchanged.
void ChangePassword(TDataSession& S, const TOptions& O, const std::string& User) {
  std::string password, description;
  bool administrator = false;
  std::uint16_t connections = 0;
  S.GetRemoteUser(User, password, description, administrator, connections);
  S.ModifyRemoteUser(User, NewPassword(O, User), description, administrator, connections);
}

void ListUsers(TDataSession& S) {
  std::vector<std::string> names;
  S.GetRemoteUserNames(names);
  for (const std::string& name : names) {
    std::string password, description;
    bool administrator = false;
    std::uint16_t connections = 0;
    S.GetRemoteUser(name, password, description, administrator, connections);
    std::cout << name << "\t" << (administrator ? "administrator" : "user") << "\t" << connections
              << "\t" << description << "\n";
  }
}

void ListDatabases(TDataSession& S) {
  std::vector<std::string> names;
  S.GetRemoteDatabaseNames(names);
  for (const std::string& name : names) {
    std::string description, folder;
    S.GetRemoteDatabase(name, description, folder);
    // The server keeps its folders with backslashes.
    for (char& c : folder) c = c == '\\' ? '/' : c;
    std::cout << name << "\t" << folder << "\t" << description << "\n";
  }
}

void ListRights(TDataSession& S, const std::string& Database) {
  std::vector<std::string> users;
  S.GetRemoteDatabaseUserNames(Database, users);
  for (const std::string& user : users) {
    std::uint32_t rights = 0;
    S.GetRemoteDatabaseUser(Database, user, rights);
    std::cout << user << "\t" << DatabaseRightsText(rights) << "\n";
  }
}

void Grant(TDataSession& S, const std::string& Database, const std::string& User,
           std::uint32_t Rights) {
  std::vector<std::string> users;
  S.GetRemoteDatabaseUserNames(Database, users);
  bool present = false;
  for (const std::string& u : users) present = present || AnsiSameText(u, User);
  if (present) {
    S.ModifyRemoteDatabaseUser(Database, User, Rights);
  } else {
    S.AddRemoteDatabaseUser(Database, User, Rights);
  }
}

void ListSessions(TDataSession& S) {
  const std::int32_t count = S.GetRemoteSessionCount();
  for (std::int32_t n = 1; n <= count; ++n) {
    TServerSessionInfo info;
    if (!S.GetRemoteSessionInfo(n, info)) continue;
    const bool attached = !info.UserAddress.empty();
    std::cout << info.SessionID << "\t" << (info.UserName.empty() ? "-" : info.UserName) << "\t"
              << (attached ? "connected" : "disconnected") << "\t"
              << (attached ? info.UserAddress : info.LastUserAddress) << "\t"
              << (info.Encrypted ? "encrypted" : "plain") << "\t" << DateTimeText(info.CreatedOn)
              << "\t" << DateTimeText(info.LastConnectedOn) << "\n";
  }
}

void ShowLog(TDataSession& S, std::int32_t Last) {
  const std::int32_t count = S.GetRemoteLogCount();
  THostLog format;
  for (std::int32_t n = count > Last ? count - Last + 1 : 1; n <= count; ++n) {
    TDataLogRecord record;
    S.GetRemoteLogRecord(n, &record);
    std::cout << format.Format(record) << "\n";
  }
}

struct TCommand {
  std::size_t Arguments;
  std::function<void(TDataSession&, const TOptions&)> Run;
};

const std::map<std::string, TCommand>& Commands() {
  static const std::map<std::string, TCommand> commands{
      {"password",
       {1,
        [](TDataSession& S, const TOptions& O) {
          ChangePassword(S, O, O.Arguments[0]);
          std::cout << "Password of " << O.Arguments[0] << " changed.\n";
        }}},
      {"users", {0, [](TDataSession& S, const TOptions&) { ListUsers(S); }}},
      {"add-user",
       {1,
        [](TDataSession& S, const TOptions& O) {
          S.AddRemoteUser(O.Arguments[0], NewPassword(O, O.Arguments[0]), O.Description,
                          O.Administrator, static_cast<std::uint16_t>(O.MaxConnections));
          std::cout << "User " << O.Arguments[0] << " added ("
                    << (O.Administrator ? "administrator" : "user") << ", at most " << O.MaxConnections
                    << " connections); grant gives it rights on a database.\n";
        }}},
      {"remove-user",
       {1,
        [](TDataSession& S, const TOptions& O) {
          S.DeleteRemoteUser(O.Arguments[0]);
          std::cout << "User " << O.Arguments[0] << " removed.\n";
        }}},
      {"databases", {0, [](TDataSession& S, const TOptions&) { ListDatabases(S); }}},
      {"add-database",
       {2,
        [](TDataSession& S, const TOptions& O) {
          S.AddRemoteDatabase(O.Arguments[0], O.Description, O.Arguments[1]);
          std::cout << "Database " << O.Arguments[0] << " added: " << O.Arguments[1] << "\n";
        }}},
      {"remove-database",
       {1,
        [](TDataSession& S, const TOptions& O) {
          S.DeleteRemoteDatabase(O.Arguments[0]);
          std::cout << "Database " << O.Arguments[0] << " removed; its files stay.\n";
        }}},
      {"rights", {1, [](TDataSession& S, const TOptions& O) { ListRights(S, O.Arguments[0]); }}},
      {"grant",
       {3,
        [](TDataSession& S, const TOptions& O) {
          std::uint32_t rights = 0;
          std::string error;
          if (!ReadDatabaseRights(O.Arguments[2], rights, error)) throw TUsageError{error};
          Grant(S, O.Arguments[0], O.Arguments[1], rights);
          std::cout << O.Arguments[1] << " may use " << O.Arguments[0] << ": "
                    << DatabaseRightsText(rights) << "\n";
        }}},
      {"revoke",
       {2,
        [](TDataSession& S, const TOptions& O) {
          S.DeleteRemoteDatabaseUser(O.Arguments[0], O.Arguments[1]);
          std::cout << "Rights of " << O.Arguments[1] << " on " << O.Arguments[0] << " removed.\n";
        }}},
      {"sessions", {0, [](TDataSession& S, const TOptions&) { ListSessions(S); }}},
      {"disconnect",
       {1,
        [](TDataSession& S, const TOptions& O) {
          std::int32_t id = 0;
          if (!ReadNumber(O.Arguments[0], 1, INT32_MAX, id))
            throw TUsageError{"a session id is a number, not \"" + O.Arguments[0] + "\""};
          if (!S.DisconnectRemoteSession(id))
            throw std::runtime_error("the server has no session " + O.Arguments[0]);
          std::cout << "Session " << O.Arguments[0] << " disconnected.\n";
        }}},
      {"log", {0, [](TDataSession& S, const TOptions& O) { ShowLog(S, O.Last); }}},
  };
  return commands;
}

int Report(const std::string& Text, int Status) {
  std::cerr << kProgram << ": " << Text << "\n";
  return Status;
}

// A code the connect and log-in exchanges never answer: a reply that was
// deciphered with the wrong password (mostly one that then does not
// inflate).
bool UnreadableReply(std::uint16_t Code) {
  switch (Code) {
    case VORTAQ_REMOTECOMMLOST:
    case VORTAQ_REMOTEENCRYPTREQ:
    case VORTAQ_REMOTECONNECT:
    case VORTAQ_REMOTENOLOGIN:
    case VORTAQ_REMOTEMAXCONNECT:
    case VORTAQ_REMOTEADDRESSBLOCK:
    case VORTAQ_REMOTEVERSION:
    case VORTAQ_REMOTEINVLOGIN:
    case VORTAQ_REMOTENOTADMIN:
    case VORTAQ_REMOTELOGINLOCKED:
      return false;
    default:
      return true;
  }
}

int RecoverLocally(const TOptions& Options) {
  if (Options.Arguments.size() != 1) {
    std::cerr << kProgram << ": " << kRecoverCommand << " takes 1 argument(s)\n\n" << kUsage;
    return kUsageError;
  }
  const std::string& user = Options.Arguments[0];
  std::string done, error;
  bool recovered = false;
  try {
    recovered = RecoverAdministrator(
        Options.Settings.empty() ? std::string(kDefaultSettingsPath) : Options.Settings, user,
        [&] {
          std::string password, why;
          if (!ReadAdminPassword(
                  {Options.NewPasswordFile, kNewPasswordVariable, "New password of " + user + ": ", true}, password,
                  why)) {
            throw TUsageError{why};
          }
          return password;
        },
        done, error);
  } catch (const TUsageError& e) {
    return Report(e.Text, kUsageError);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!recovered) return Report(error, kNotRecovered);
  std::cout << done << "\n";
  return kDone;
}

}  // namespace

int AdminProgramMain(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::cout << kUsage;
      return kDone;
    }
  }
  TOptions options;
  const TCommand* command = nullptr;
  try {
    options = ReadOptions(argc, argv);
    if (options.Command == kRecoverCommand) return RecoverLocally(options);
    const auto found = Commands().find(options.Command);
    if (found == Commands().end()) throw TUsageError{"unknown command " + options.Command};
    command = &found->second;
    if (options.Arguments.size() != command->Arguments)
      throw TUsageError{options.Command + " takes " + std::to_string(command->Arguments) +
                        " argument(s)"};
  } catch (const TUsageError& e) {
    std::cerr << kProgram << ": " << e.Text << "\n\n" << kUsage;
    return kUsageError;
  }
  std::unique_ptr<TAdminConnection> connection;
  try {
    connection = std::make_unique<TAdminConnection>(options);
  } catch (const TUsageError& e) {
    return Report(e.Text, kUsageError);
  } catch (const EVORTAQEngineError& e) {
    if (UnreadableReply(e.ErrorCode())) {
      return Report("the server's replies cannot be read: the encryption password is not the server's (give "
                    "--settings with the server's settings, whose encryption_password_file holds it, or "
                    "VORTAQ_WIRE_PASSWORD; engine error " + std::to_string(e.ErrorCode()) + ")",
                    kNoServer);
    }
    return Report(e.what(), kNoServer);
  } catch (const std::exception& e) {
    return Report(e.what(), kNoServer);
  }
  try {
    command->Run(**connection, options);
  } catch (const TUsageError& e) {
    return Report(e.Text, kUsageError);
  } catch (const std::exception& e) {
    return Report(e.what(), kRefused);
  }
  return kDone;
}

}  // namespace vortaq
