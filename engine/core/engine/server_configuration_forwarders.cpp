// The engine's administration operations on the configuration of the
// database server it hosts: each forwards to the server's configuration and
// turns a false result into the configuration's engine error. On an engine
// without a server they do nothing (lists stay empty).
#include "core/engine/data_engine.h"
#include "library/text/locale_compare.h"

namespace vortaq {

namespace {

// Gate for the operations below: null means there is nothing to administer, and they return
// without raising. A result other than null also proves that Engine.Server() is not null, which
// the error helpers and ModifyServerConfig rely on.
TDataServerConfiguration* ConfigOf(const TDataEngine& Engine) {
  if (!Engine.IsServer() || Engine.Server() == nullptr) return nullptr;
  return Engine.Server()->ServerConfiguration();
}

// The error's names start with the server as the remote name.
TErrorNames ServerNames(const TDataEngine& Engine) {
  TErrorNames names;
  // Server() is dereferenced unchecked, so the raise helpers may be called only after ConfigOf has
  // returned a configuration.
  names.RemoteName = Engine.Server()->ServerName();
  return names;
}

// The helpers are marked noreturn because Engine.RaiseError leaves by exception. Callers depend on
// it: they carry on after the call as if the failed case were gone, with no return or else of
// their own.
[[noreturn]] void RaiseUser(TDataEngine& Engine, std::uint16_t Code, std::string_view User) {
  TErrorNames names = ServerNames(Engine);
  names.UserName = std::string(User);
  Engine.RaiseError(Code, names);
}

// User stays empty when the failure concerns the database itself; the operations on database users
// pass it, so the error then names both the database and the user.
[[noreturn]] void RaiseDatabase(TDataEngine& Engine, std::uint16_t Code, std::string_view Database,
                                std::string_view User = {}) {
  TErrorNames names = ServerNames(Engine);
  names.DatabaseName = std::string(Database);
  names.UserName = std::string(User);
  Engine.RaiseError(Code, names);
}

// Same scheme as RaiseDatabase, with the procedure in place of the database: User is filled in
// only by the operations on a procedure's users.
[[noreturn]] void RaiseProcedure(TDataEngine& Engine, std::uint16_t Code, std::string_view Procedure,
                                 std::string_view User = {}) {
  TErrorNames names = ServerNames(Engine);
  names.ProcedureName = std::string(Procedure);
  names.UserName = std::string(User);
  Engine.RaiseError(Code, names);
}

[[noreturn]] void RaiseEvent(TDataEngine& Engine, std::uint16_t Code, std::string_view Event) {
  TErrorNames names = ServerNames(Engine);
  names.EventName = std::string(Event);
  Engine.RaiseError(Code, names);
}

// These codes are not one unbroken run: 11302 has no constant here. Take a code by its name, never
// by counting on from a neighbour.
constexpr std::uint16_t kInvalidProcedure = 11299;
constexpr std::uint16_t kNoProcedure = 11300;
constexpr std::uint16_t kDuplicateProcedure = 11301;
constexpr std::uint16_t kNoProcedureUser = 11303;
constexpr std::uint16_t kDuplicateProcedureUser = 11304;
constexpr std::uint16_t kInvalidEvent = 11305;
constexpr std::uint16_t kNoEvent = 11306;
constexpr std::uint16_t kDuplicateEvent = 11307;

// Names refused to AddServerDatabase before the configuration is asked. An empty name counts as
// reserved too, so "" and "Memory" both end in VORTAQ_REMOTEINVDB.
bool ReservedDatabaseName(std::string_view Name) {
  return Name.empty() || AnsiSameText(Name, "Memory") || AnsiSameText(Name, "Remote_Query");
}

}  // namespace

// --- Users ------------------------------------------------------------------------

void TDataEngine::GetServerUserNames(std::vector<std::string>& List) {
  // Cleared before the lookup, so that a list reused by the caller does not keep old names when
  // there is no server.
  List.clear();
  if (TDataServerConfiguration* c = ConfigOf(*this)) List = c->GetUserList();
}

void TDataEngine::GetServerUser(std::string_view UserName, std::string& UserPassword, std::string& UserDescription,
                                bool& IsAdministrator, std::uint16_t& MaxConnections) {
  TDataServerConfiguration* c = ConfigOf(*this);
  if (c == nullptr) return;
  // The lookup fills a local first. If it fails, the raise comes before the four assignments and
  // the caller's variables keep their values; without a configuration they are left alone as well.
  TConfigUser user;
  if (!c->GetUser(UserName, user)) RaiseUser(*this, VORTAQ_REMOTENOUSER, UserName);
  UserPassword = user.Password;
  UserDescription = user.Description;
  IsAdministrator = user.Administrator;
  MaxConnections = user.MaxConnections;
}

void TDataEngine::AddServerUser(std::string_view UserName, std::string_view UserPassword,
                                std::string_view UserDescription, bool IsAdministrator,
                                std::uint16_t MaxConnections) {
  TDataServerConfiguration* c = ConfigOf(*this);
  if (c == nullptr) return;
  // Tested ahead of AddUser, whose false is reported as a duplicate: an empty name would otherwise
  // risk the wrong error. Without a server even an empty name passes silently, as the
  // configuration check comes first.
  if (UserName.empty()) RaiseUser(*this, VORTAQ_REMOTEINVUSER, UserName);
  if (!c->AddUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections)) {
    RaiseUser(*this, VORTAQ_REMOTEDUPUSER, UserName);
  }
}

void TDataEngine::ModifyServerUser(std::string_view UserName, std::string_view UserPassword,
                                   std::string_view UserDescription, bool IsAdministrator,
                                   std::uint16_t MaxConnections) {
  TDataServerConfiguration* c = ConfigOf(*this);
  if (c == nullptr) return;
  // ModifyUser gives only true or false, so the reason for a refusal has to be found afterwards by
  // looking the user up.
  if (!c->ModifyUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections)) {
    // A user that is there was refused: it holds the last administrator rights.
    TConfigUser user;
    RaiseUser(*this, c->GetUser(UserName, user) ? VORTAQ_REMOTELASTADMIN : VORTAQ_REMOTENOUSER, UserName);
  }
}

void TDataEngine::ModifyServerUserPassword(std::string_view UserName, std::string_view UserPassword) {
  TDataServerConfiguration* c = ConfigOf(*this);
  // The single false result maps to one code here, unlike in ModifyServerUser: setting a password
  // leaves the administrator flag out of the call, so no second lookup is made.
  if (c != nullptr && !c->ModifyUserPassword(UserName, UserPassword)) {
    RaiseUser(*this, VORTAQ_REMOTENOUSER, UserName);
  }
}

void TDataEngine::DeleteServerUser(std::string_view UserName) {
  TDataServerConfiguration* c = ConfigOf(*this);
  if (c != nullptr && !c->DeleteUser(UserName)) {
    TConfigUser user;
    // Same choice as in ModifyServerUser: a user still found after the refused delete gives
    // VORTAQ_REMOTELASTADMIN, an unknown one VORTAQ_REMOTENOUSER. The lookup must follow the
    // delete, since it explains the refusal.
    RaiseUser(*this, c->GetUser(UserName, user) ? VORTAQ_REMOTELASTADMIN : VORTAQ_REMOTENOUSER, UserName);
  }
}

// --- Databases --------------------------------------------------------------------

void TDataEngine::GetServerDatabaseNames(std::vector<std::string>& List) {
  List.clear();
  if (TDataServerConfiguration* c = ConfigOf(*this)) List = c->GetAllDatabaseList();
}

void TDataEngine::GetServerDatabase(std::string_view DatabaseName, std::string& DatabaseDescription,
                                    std::string& ServerPath) {
  TDataServerConfiguration* c = ConfigOf(*this);
  // The caller's strings go straight to the configuration, with no local copies in between as
  // GetServerUser has. Do not count on their contents after an exception.
  if (c != nullptr && !c->GetDatabase(DatabaseName, DatabaseDescription, ServerPath)) {
    RaiseDatabase(*this, VORTAQ_REMOTENODB, DatabaseName);
  }
}

void TDataEngine::AddServerDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                                    std::string_view ServerPath) {
  TDataServerConfiguration* c = ConfigOf(*this);
  if (c == nullptr) return;
  if (ReservedDatabaseName(DatabaseName)) RaiseDatabase(*this, VORTAQ_REMOTEINVDB, DatabaseName);
  // Starts as false, so a refusal that does not set the flag is reported as a name clash. Only a
  // refusal with the flag set turns into VORTAQ_REMOTEINVDB, the code that reserved names get as
  // well.
  bool directoryError = false;
  if (!c->AddDatabase(DatabaseName, DatabaseDescription, ServerPath, directoryError)) {
    RaiseDatabase(*this, directoryError ? VORTAQ_REMOTEINVDB : VORTAQ_REMOTEDUPDB, DatabaseName);
  }
}

void TDataEngine::ModifyServerDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                                       std::string_view ServerPath) {
  TDataServerConfiguration* c = ConfigOf(*this);
  if (c == nullptr) return;
  bool directoryError = false;
  // The flag splits the failures as in AddServerDatabase, but the other case differs: with the
  // flag false the error is VORTAQ_REMOTENODB, as a change needs an existing entry where an
  // addition needs a free name.
  if (!c->ModifyDatabase(DatabaseName, DatabaseDescription, ServerPath, directoryError)) {
    RaiseDatabase(*this, directoryError ? VORTAQ_REMOTEINVDB : VORTAQ_REMOTENODB, DatabaseName);
  }
}

void TDataEngine::DeleteServerDatabase(std::string_view DatabaseName) {
  TDataServerConfiguration* c = ConfigOf(*this);
  if (c != nullptr && !c->DeleteDatabase(DatabaseName)) RaiseDatabase(*this, VORTAQ_REMOTENODB, DatabaseName);
}

void TDataEngine::GetServerDatabaseUserNames(std::string_view DatabaseName, std::vector<std::string>& List) {
  List.clear();
  TDataServerConfiguration* c = ConfigOf(*this);
  // A false result is taken to mean an unknown database, so this calls ConfigOf directly and needs
  // no separate existence check through DatabaseConfig.
  if (c != nullptr && !c->GetDatabaseUserList(DatabaseName, List)) {
    RaiseDatabase(*this, VORTAQ_REMOTENODB, DatabaseName);
  }
}

namespace {

// The database must exist before its user entries are looked at.
TDataServerConfiguration* DatabaseConfig(TDataEngine& Engine, std::string_view DatabaseName) {
  // Null still means no server and no error; a missing database leaves by exception. The four
  // operations on a database user therefore test for null alone, and a false result from their own
  // call can be blamed on the user entry.
  TDataServerConfiguration* c = ConfigOf(Engine);
  if (c == nullptr) return nullptr;
  // Needed only because GetDatabase has to write somewhere; both values are dropped, as the lookup
  // serves purely as an existence test.
  std::string description, path;
  if (!c->GetDatabase(DatabaseName, description, path)) RaiseDatabase(Engine, VORTAQ_REMOTENODB, DatabaseName);
  return c;
}

// Counterpart of DatabaseConfig for procedures: kNoProcedure is raised here, which leaves the user
// codes to the callers.
TDataServerConfiguration* ProcedureConfig(TDataEngine& Engine, std::string_view ProcedureName) {
  TDataServerConfiguration* c = ConfigOf(Engine);
  if (c == nullptr) return nullptr;
  std::string description;
  if (!c->GetProcedure(ProcedureName, description)) RaiseProcedure(Engine, kNoProcedure, ProcedureName);
  return c;
}

}  // namespace

void TDataEngine::GetServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                        std::uint32_t& UserRights) {
  TDataServerConfiguration* c = DatabaseConfig(*this, DatabaseName);
  // The database is known to exist at this point, so the error names the user together with it.
  // With an unknown database DatabaseConfig has already raised VORTAQ_REMOTENODB, without a user
  // name.
  if (c != nullptr && !c->GetDatabaseUser(DatabaseName, AuthorizedUser, UserRights)) {
    RaiseDatabase(*this, VORTAQ_REMOTENODBUSER, DatabaseName, AuthorizedUser);
  }
}

void TDataEngine::AddServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                        std::uint32_t RightsToAssign) {
  TDataServerConfiguration* c = DatabaseConfig(*this, DatabaseName);
  // Adding reads a refusal the opposite way from get, modify and delete: the entry is there
  // already, hence the duplicate code.
  if (c != nullptr && !c->AddDatabaseUser(DatabaseName, AuthorizedUser, RightsToAssign)) {
    RaiseDatabase(*this, VORTAQ_REMOTEDUPDBUSER, DatabaseName, AuthorizedUser);
  }
}

void TDataEngine::ModifyServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                           std::uint32_t RightsToAssign) {
  TDataServerConfiguration* c = DatabaseConfig(*this, DatabaseName);
  if (c != nullptr && !c->ModifyDatabaseUser(DatabaseName, AuthorizedUser, RightsToAssign)) {
    RaiseDatabase(*this, VORTAQ_REMOTENODBUSER, DatabaseName, AuthorizedUser);
  }
}

void TDataEngine::DeleteServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser) {
  TDataServerConfiguration* c = DatabaseConfig(*this, DatabaseName);
  if (c != nullptr && !c->DeleteDatabaseUser(DatabaseName, AuthorizedUser)) {
    RaiseDatabase(*this, VORTAQ_REMOTENODBUSER, DatabaseName, AuthorizedUser);
  }
}

// --- Procedures -------------------------------------------------------------------

void TDataEngine::GetServerProcedureNames(std::vector<std::string>& List) {
  List.clear();
  if (TDataServerConfiguration* c = ConfigOf(*this)) List = c->GetAllProcedureList();
}

void TDataEngine::GetServerProcedure(std::string_view ProcedureName, std::string& ProcedureDescription) {
  TDataServerConfiguration* c = ConfigOf(*this);
  if (c != nullptr && !c->GetProcedure(ProcedureName, ProcedureDescription)) {
    RaiseProcedure(*this, kNoProcedure, ProcedureName);
  }
}

void TDataEngine::AddServerProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) {
  TDataServerConfiguration* c = ConfigOf(*this);
  if (c == nullptr) return;
  // Raised before AddProcedure runs, so that its false result can stand for a duplicate name
  // alone.
  if (ProcedureName.empty()) RaiseProcedure(*this, kInvalidProcedure, ProcedureName);
  if (!c->AddProcedure(ProcedureName, ProcedureDescription)) {
    RaiseProcedure(*this, kDuplicateProcedure, ProcedureName);
  }
}

void TDataEngine::ModifyServerProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) {
  TDataServerConfiguration* c = ConfigOf(*this);
  if (c != nullptr && !c->ModifyProcedure(ProcedureName, ProcedureDescription)) {
    RaiseProcedure(*this, kNoProcedure, ProcedureName);
  }
}

void TDataEngine::DeleteServerProcedure(std::string_view ProcedureName) {
  TDataServerConfiguration* c = ConfigOf(*this);
  if (c != nullptr && !c->DeleteProcedure(ProcedureName)) RaiseProcedure(*this, kNoProcedure, ProcedureName);
}

void TDataEngine::GetServerProcedureUserNames(std::string_view ProcedureName, std::vector<std::string>& List) {
  List.clear();
  TDataServerConfiguration* c = ConfigOf(*this);
  // As with the database user list, the one false result stands for the unknown procedure itself,
  // so ProcedureConfig is not needed.
  if (c != nullptr && !c->GetProcedureUserList(ProcedureName, List)) {
    RaiseProcedure(*this, kNoProcedure, ProcedureName);
  }
}

void TDataEngine::GetServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                         std::uint32_t& UserRights) {
  TDataServerConfiguration* c = ProcedureConfig(*this, ProcedureName);
  if (c != nullptr && !c->GetProcedureUser(ProcedureName, AuthorizedUser, UserRights)) {
    RaiseProcedure(*this, kNoProcedureUser, ProcedureName, AuthorizedUser);
  }
}

void TDataEngine::AddServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                         std::uint32_t RightsToAssign) {
  TDataServerConfiguration* c = ProcedureConfig(*this, ProcedureName);
  // Two failures stay apart here: an unknown procedure has left through ProcedureConfig with
  // kNoProcedure, and a user already entered gives kDuplicateProcedureUser.
  if (c != nullptr && !c->AddProcedureUser(ProcedureName, AuthorizedUser, RightsToAssign)) {
    RaiseProcedure(*this, kDuplicateProcedureUser, ProcedureName, AuthorizedUser);
  }
}

void TDataEngine::ModifyServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                            std::uint32_t RightsToAssign) {
  TDataServerConfiguration* c = ProcedureConfig(*this, ProcedureName);
  if (c != nullptr && !c->ModifyProcedureUser(ProcedureName, AuthorizedUser, RightsToAssign)) {
    RaiseProcedure(*this, kNoProcedureUser, ProcedureName, AuthorizedUser);
  }
}

void TDataEngine::DeleteServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser) {
  TDataServerConfiguration* c = ProcedureConfig(*this, ProcedureName);
  if (c != nullptr && !c->DeleteProcedureUser(ProcedureName, AuthorizedUser)) {
    RaiseProcedure(*this, kNoProcedureUser, ProcedureName, AuthorizedUser);
  }
}

// --- Events -----------------------------------------------------------------------

void TDataEngine::GetServerEventNames(std::vector<std::string>& List) {
  List.clear();
  if (TDataServerConfiguration* c = ConfigOf(*this)) List = c->GetEventList();
}

void TDataEngine::GetServerEvent(std::string_view EventName, TConfigEvent& Event) {
  TDataServerConfiguration* c = ConfigOf(*this);
  // Event is handed on directly. Without a server it is not touched, so the caller sees whatever
  // it held before the call.
  if (c != nullptr && !c->GetEvent(EventName, Event)) RaiseEvent(*this, kNoEvent, EventName);
}

void TDataEngine::AddServerEvent(std::string_view EventName, const TConfigEvent& Event) {
  TDataServerConfiguration* c = ConfigOf(*this);
  if (c == nullptr) return;
  // EventName is the key that is checked and reported; the contents of Event are passed on
  // unexamined.
  if (EventName.empty()) RaiseEvent(*this, kInvalidEvent, EventName);
  if (!c->AddEvent(EventName, Event)) RaiseEvent(*this, kDuplicateEvent, EventName);
}

void TDataEngine::ModifyServerEvent(std::string_view EventName, const TConfigEvent& Event) {
  TDataServerConfiguration* c = ConfigOf(*this);
  if (c != nullptr && !c->ModifyEvent(EventName, Event)) RaiseEvent(*this, kNoEvent, EventName);
}

void TDataEngine::DeleteServerEvent(std::string_view EventName) {
  TDataServerConfiguration* c = ConfigOf(*this);
  if (c != nullptr && !c->DeleteEvent(EventName)) RaiseEvent(*this, kNoEvent, EventName);
}

// --- Settings ---------------------------------------------------------------------

void TDataEngine::GetServerConfig(TConfigServerSettings& Settings) {
  // Defaults go in first, so without a server the caller gets a freshly initialized record and not
  // the values of an earlier call.
  Settings = TConfigServerSettings{};
  if (TDataServerConfiguration* c = ConfigOf(*this)) Settings = c->GetServer();
}

void TDataEngine::ModifyServerConfig(const TConfigServerSettings& Settings) {
  // ConfigOf serves only as the guard here: the change goes through the server object, not its
  // configuration, and no result is turned into an engine error. Server() needs no check of its
  // own, because ConfigOf returns null when it is null.
  if (ConfigOf(*this) != nullptr) Server()->ModifyServerSettings(Settings);
}

}  // namespace vortaq
