// The session component's remote administration of a database server:
// forwarders to the engine session's requests, converting texts, rights
// and event days on the way.
#include "components/sessions/vortaq_session.h"
#include "core/sessions/data_session.h"

namespace vortaq::components {

// The single way to the engine session for the methods below. CheckActive must come before FHandle
// is dereferenced, and the reference stays owned by this component.
TDataSession& TVORTAQSession::AdminSession() const {
  CheckActive();
  return *FHandle;
}

// The engine session fills a plain string vector inside the lambda, and FillAdminList carries the
// names over to List. Fetching the session first puts the active check ahead of any work on List.
void TVORTAQSession::GetRemoteUserNames(db::TStrings& List) {
  TDataSession& s = AdminSession();
  FillAdminList(List, [&](std::vector<std::string>& names) { s.GetRemoteUserNames(names); });
}

// The two texts arrive in locals and reach the caller only after the request has returned, so an
// exception leaves the caller's strings alone. IsAdministrator and MaxConnections are handed to
// the engine directly and have no such buffer.
void TVORTAQSession::GetRemoteUser(const std::string& UserName, std::string& UserPassword,
                                   std::string& UserDescription, bool& IsAdministrator,
                                   std::uint16_t& MaxConnections) {
  TDataSession& s = AdminSession();
  std::string password, description;
  s.GetRemoteUser(AdminIn(UserName), password, description, IsAdministrator, MaxConnections);
  UserPassword = AdminOut(password);
  UserDescription = AdminOut(description);
}

// AdminIn converts each text on its way to the engine, as AdminOut does for texts coming back; the
// flag and the connection limit pass unchanged.
void TVORTAQSession::AddRemoteUser(const std::string& UserName, const std::string& UserPassword,
                                   const std::string& UserDescription, bool IsAdministrator,
                                   std::uint16_t MaxConnections) {
  AdminSession().AddRemoteUser(AdminIn(UserName), AdminIn(UserPassword), AdminIn(UserDescription),
                               IsAdministrator, MaxConnections);
}

// Passes the complete set of values, with no means to mark one as unchanged. A caller who wants to
// alter one value has to supply the others too, for instance as read by GetRemoteUser.
void TVORTAQSession::ModifyRemoteUser(const std::string& UserName,
                                      const std::string& UserPassword,
                                      const std::string& UserDescription, bool IsAdministrator,
                                      std::uint16_t MaxConnections) {
  AdminSession().ModifyRemoteUser(AdminIn(UserName), AdminIn(UserPassword),
                                  AdminIn(UserDescription), IsAdministrator, MaxConnections);
}

// Needs only the name and the new password, so the caller does not have to know the description,
// administrator flag or connection limit.
void TVORTAQSession::ModifyRemoteUserPassword(const std::string& UserName,
                                              const std::string& UserPassword) {
  AdminSession().ModifyRemoteUserPassword(AdminIn(UserName), AdminIn(UserPassword));
}

// Nothing is returned, so the caller sees a failure only if the engine session throws.
void TVORTAQSession::DeleteRemoteUser(const std::string& UserName) {
  AdminSession().DeleteRemoteUser(AdminIn(UserName));
}

// Follows the same path as GetRemoteUserNames, with the database list as the source.
void TVORTAQSession::GetRemoteDatabaseNames(db::TStrings& List) {
  TDataSession& s = AdminSession();
  FillAdminList(List, [&](std::vector<std::string>& names) { s.GetRemoteDatabaseNames(names); });
}

// Both results are held in engine text until the request has succeeded; only then are the caller's
// description and path replaced.
void TVORTAQSession::GetRemoteDatabase(const std::string& DatabaseName,
                                       std::string& DatabaseDescription,
                                       std::string& ServerPath) {
  TDataSession& s = AdminSession();
  std::string description, path;
  s.GetRemoteDatabase(AdminIn(DatabaseName), description, path);
  DatabaseDescription = AdminOut(description);
  ServerPath = AdminOut(path);
}

// The server path is converted like any other text and is not checked here for form or existence.
void TVORTAQSession::AddRemoteDatabase(const std::string& DatabaseName,
                                       const std::string& DatabaseDescription,
                                       const std::string& ServerPath) {
  AdminSession().AddRemoteDatabase(AdminIn(DatabaseName), AdminIn(DatabaseDescription),
                                   AdminIn(ServerPath));
}

// Description and path are sent together, so changing one means passing the present value of the
// other.
void TVORTAQSession::ModifyRemoteDatabase(const std::string& DatabaseName,
                                          const std::string& DatabaseDescription,
                                          const std::string& ServerPath) {
  AdminSession().ModifyRemoteDatabase(AdminIn(DatabaseName), AdminIn(DatabaseDescription),
                                      AdminIn(ServerPath));
}

void TVORTAQSession::DeleteRemoteDatabase(const std::string& DatabaseName) {
  AdminSession().DeleteRemoteDatabase(AdminIn(DatabaseName));
}

// The lambda captures DatabaseName by reference and converts it when it runs, which works because
// the reference lives until this method returns.
void TVORTAQSession::GetRemoteDatabaseUserNames(const std::string& DatabaseName,
                                                db::TStrings& List) {
  TDataSession& s = AdminSession();
  FillAdminList(List, [&](std::vector<std::string>& names) {
    s.GetRemoteDatabaseUserNames(AdminIn(DatabaseName), names);
  });
}

// The rights travel as an integer word and are turned into the component's set type at the end.
void TVORTAQSession::GetRemoteDatabaseUser(const std::string& DatabaseName,
                                           const std::string& AuthorizedUser,
                                           TDatabaseRights& UserRights) {
  TDataSession& s = AdminSession();
  // The caller's set is emptied before the request, so if the engine throws, no rights from an
  // earlier call remain in it. The word starts at 0 for the same reason: it holds a defined value
  // even if the engine writes nothing.
  UserRights = {};
  std::uint32_t rights = 0;
  s.GetRemoteDatabaseUser(AdminIn(DatabaseName), AdminIn(AuthorizedUser), rights);
  UserRights = WordToDatabaseRights(rights);
}

// DatabaseRightsToWord is the counterpart of the conversion in GetRemoteDatabaseUser; a change to
// one mapping has to be matched in the other.
void TVORTAQSession::AddRemoteDatabaseUser(const std::string& DatabaseName,
                                           const std::string& AuthorizedUser,
                                           TDatabaseRights RightsToAssign) {
  AdminSession().AddRemoteDatabaseUser(AdminIn(DatabaseName), AdminIn(AuthorizedUser),
                                       DatabaseRightsToWord(RightsToAssign));
}

// RightsToAssign is passed as a whole set, not as rights to add or take away. To add one right,
// read the present set, include the new one and send the result.
void TVORTAQSession::ModifyRemoteDatabaseUser(const std::string& DatabaseName,
                                              const std::string& AuthorizedUser,
                                              TDatabaseRights RightsToAssign) {
  AdminSession().ModifyRemoteDatabaseUser(AdminIn(DatabaseName), AdminIn(AuthorizedUser),
                                          DatabaseRightsToWord(RightsToAssign));
}

// Takes both names, because an authorization belongs to a pair of database and user; the user's
// own entry is handled by DeleteRemoteUser.
void TVORTAQSession::DeleteRemoteDatabaseUser(const std::string& DatabaseName,
                                              const std::string& AuthorizedUser) {
  AdminSession().DeleteRemoteDatabaseUser(AdminIn(DatabaseName), AdminIn(AuthorizedUser));
}

// Here too the session is fetched outside the lambda, so an inactive component is noticed before
// the list is filled.
void TVORTAQSession::GetRemoteProcedureNames(db::TStrings& List) {
  TDataSession& s = AdminSession();
  FillAdminList(List, [&](std::vector<std::string>& names) { s.GetRemoteProcedureNames(names); });
}

// The description passes through a local in engine text, so the caller's string changes only after
// a successful request.
void TVORTAQSession::GetRemoteProcedure(const std::string& ProcedureName,
                                        std::string& ProcedureDescription) {
  TDataSession& s = AdminSession();
  std::string description;
  s.GetRemoteProcedure(AdminIn(ProcedureName), description);
  ProcedureDescription = AdminOut(description);
}

// Only a name and a description are sent; rights on the procedure are assigned separately through
// AddRemoteProcedureUser.
void TVORTAQSession::AddRemoteProcedure(const std::string& ProcedureName,
                                        const std::string& ProcedureDescription) {
  AdminSession().AddRemoteProcedure(AdminIn(ProcedureName), AdminIn(ProcedureDescription));
}

// ProcedureName selects the entry and the description is the only value that can be changed, so
// this call cannot rename a procedure.
void TVORTAQSession::ModifyRemoteProcedure(const std::string& ProcedureName,
                                           const std::string& ProcedureDescription) {
  AdminSession().ModifyRemoteProcedure(AdminIn(ProcedureName), AdminIn(ProcedureDescription));
}

void TVORTAQSession::DeleteRemoteProcedure(const std::string& ProcedureName) {
  AdminSession().DeleteRemoteProcedure(AdminIn(ProcedureName));
}

// Works like GetRemoteDatabaseUserNames, with the procedure name converted inside the lambda at
// the time of the request.
void TVORTAQSession::GetRemoteProcedureUserNames(const std::string& ProcedureName,
                                                 db::TStrings& List) {
  TDataSession& s = AdminSession();
  FillAdminList(List, [&](std::vector<std::string>& names) {
    s.GetRemoteProcedureUserNames(AdminIn(ProcedureName), names);
  });
}

// Procedure rights have their own set type and their own word conversion; the database versions
// must not be used in their place.
void TVORTAQSession::GetRemoteProcedureUser(const std::string& ProcedureName,
                                            const std::string& AuthorizedUser,
                                            TProcedureRights& UserRights) {
  TDataSession& s = AdminSession();
  // Emptied ahead of the request, so a failure leaves the caller with no rights instead of
  // outdated ones.
  UserRights = {};
  std::uint32_t rights = 0;
  s.GetRemoteProcedureUser(AdminIn(ProcedureName), AdminIn(AuthorizedUser), rights);
  UserRights = WordToProcedureRights(rights);
}

// The set is packed into a word by ProcedureRightsToWord, the reverse of the step that ends
// GetRemoteProcedureUser.
void TVORTAQSession::AddRemoteProcedureUser(const std::string& ProcedureName,
                                            const std::string& AuthorizedUser,
                                            TProcedureRights RightsToAssign) {
  AdminSession().AddRemoteProcedureUser(AdminIn(ProcedureName), AdminIn(AuthorizedUser),
                                        ProcedureRightsToWord(RightsToAssign));
}

// As with database users, the full set of rights is sent, so rights that should stay must be
// included.
void TVORTAQSession::ModifyRemoteProcedureUser(const std::string& ProcedureName,
                                               const std::string& AuthorizedUser,
                                               TProcedureRights RightsToAssign) {
  AdminSession().ModifyRemoteProcedureUser(AdminIn(ProcedureName), AdminIn(AuthorizedUser),
                                           ProcedureRightsToWord(RightsToAssign));
}

// Addresses the authorization by procedure and user together and forwards nothing else.
void TVORTAQSession::DeleteRemoteProcedureUser(const std::string& ProcedureName,
                                               const std::string& AuthorizedUser) {
  AdminSession().DeleteRemoteProcedureUser(AdminIn(ProcedureName), AdminIn(AuthorizedUser));
}

void TVORTAQSession::GetRemoteEventNames(db::TStrings& List) {
  TDataSession& s = AdminSession();
  FillAdminList(List, [&](std::vector<std::string>& names) { s.GetRemoteEventNames(names); });
}

// Fetches the event as one engine structure and spreads it over the twelve output parameters.
void TVORTAQSession::GetRemoteEvent(const std::string& EventName, std::string& EventDescription,
                                    TEventRunType& EventRunType, TDateTime& EventStartDate,
                                    TDateTime& EventEndDate, TDateTime& EventStartTime,
                                    TDateTime& EventEndTime, std::uint16_t& EventInterval,
                                    TEventDays& EventDays, TEventDayOfMonth& EventDayOfMonth,
                                    TEventDayOfWeek& EventDayOfWeek, TEventMonths& EventMonths,
                                    TDateTime& EventLastRun) {
  TDataSession& s = AdminSession();
  // For a session that is not remote only the description is cleared. The other outputs keep
  // whatever the caller had in them, so they should be initialized before the call.
  if (!s.IsRemote()) {
    EventDescription.clear();
    return;
  }
  TConfigEvent event;
  s.GetRemoteEvent(AdminIn(EventName), event);
  // PutComponentEvent does the conversion from the engine's form, including the days and months,
  // and runs only after the request has returned.
  PutComponentEvent(event, EventDescription, EventRunType, EventStartDate, EventEndDate,
                    EventStartTime, EventEndTime, EventInterval, EventDays, EventDayOfMonth,
                    EventDayOfWeek, EventMonths, EventLastRun);
}

// EngineEventOf builds the engine's structure from the eleven values, the reverse of
// PutComponentEvent. The name goes separately, and there is no parameter for the last run, which
// GetRemoteEvent can only report.
void TVORTAQSession::AddRemoteEvent(const std::string& EventName,
                                    const std::string& EventDescription,
                                    TEventRunType EventRunType, TDateTime EventStartDate,
                                    TDateTime EventEndDate, TDateTime EventStartTime,
                                    TDateTime EventEndTime, std::uint16_t EventInterval,
                                    const TEventDays& EventDays, TEventDayOfMonth EventDayOfMonth,
                                    TEventDayOfWeek EventDayOfWeek,
                                    const TEventMonths& EventMonths) {
  AdminSession().AddRemoteEvent(
      AdminIn(EventName), EngineEventOf(EventDescription, EventRunType, EventStartDate,
                                        EventEndDate, EventStartTime, EventEndTime, EventInterval,
                                        EventDays, EventDayOfMonth, EventDayOfWeek, EventMonths));
}

// Sends a complete event definition, built just as for AddRemoteEvent, so values that should stay
// the same have to be passed again.
void TVORTAQSession::ModifyRemoteEvent(const std::string& EventName,
                                       const std::string& EventDescription,
                                       TEventRunType EventRunType, TDateTime EventStartDate,
                                       TDateTime EventEndDate, TDateTime EventStartTime,
                                       TDateTime EventEndTime, std::uint16_t EventInterval,
                                       const TEventDays& EventDays,
                                       TEventDayOfMonth EventDayOfMonth,
                                       TEventDayOfWeek EventDayOfWeek,
                                       const TEventMonths& EventMonths) {
  AdminSession().ModifyRemoteEvent(
      AdminIn(EventName), EngineEventOf(EventDescription, EventRunType, EventStartDate,
                                        EventEndDate, EventStartTime, EventEndTime, EventInterval,
                                        EventDays, EventDayOfMonth, EventDayOfWeek, EventMonths));
}

void TVORTAQSession::DeleteRemoteEvent(const std::string& EventName) {
  AdminSession().DeleteRemoteEvent(AdminIn(EventName));
}

// Reads all server settings in one request and copies them out one by one.
void TVORTAQSession::GetRemoteConfig(bool& DenyLogins, std::uint16_t& MaxConnections,
                                     std::uint16_t& ConnectTimeout,
                                     std::uint16_t& DeadSessionInterval,
                                     std::uint16_t& DeadSessionExpires,
                                     std::uint16_t& MaxDeadSessions, std::string& TempDirectory,
                                     db::TStrings& AuthorizedAddresses,
                                     db::TStrings& BlockedAddresses) {
  TDataSession& s = AdminSession();
  // The two address lists are cleared before the remote test, so they come back empty for a
  // session that is not remote. The numbers, the flag and the directory are left untouched in that
  // case.
  AuthorizedAddresses.Clear();
  BlockedAddresses.Clear();
  if (!s.IsRemote()) return;
  TConfigServerSettings settings;
  s.GetRemoteConfig(settings);
  DenyLogins = settings.DenyLogins;
  MaxConnections = settings.MaxConnections;
  // The engine calls this value just Timeout; ModifyRemoteConfig makes the same pairing in the
  // other direction.
  ConnectTimeout = settings.Timeout;
  DeadSessionInterval = settings.DeadSessionInterval;
  DeadSessionExpires = settings.DeadSessionExpires;
  MaxDeadSessions = settings.MaxDeadSessions;
  TempDirectory = AdminOut(settings.TemporaryDirectory);
  // The lists were already delivered with the settings, so the lambda only copies them and makes
  // no further request. Going through FillAdminList gives them the same treatment as the name
  // lists.
  FillAdminList(AuthorizedAddresses,
                [&](std::vector<std::string>& names) { names = settings.AuthorizedAddresses; });
  FillAdminList(BlockedAddresses,
                [&](std::vector<std::string>& names) { names = settings.BlockedAddresses; });
}

// Collects the settings in one structure and sends them with a single call. Unlike GetRemoteConfig
// it does not test IsRemote, so the engine session decides what happens for a session that is not
// remote.
void TVORTAQSession::ModifyRemoteConfig(bool DenyLogins, std::uint16_t MaxConnections,
                                        std::uint16_t ConnectTimeout,
                                        std::uint16_t DeadSessionInterval,
                                        std::uint16_t DeadSessionExpires,
                                        std::uint16_t MaxDeadSessions,
                                        const std::string& TempDirectory,
                                        const db::TStrings& AuthorizedAddresses,
                                        const db::TStrings& BlockedAddresses) {
  TDataSession& s = AdminSession();
  // Each setting that GetRemoteConfig reads is assigned here; a setting added to one of the two
  // methods needs its counterpart in the other, or a read followed by a write would lose it.
  TConfigServerSettings settings;
  settings.DenyLogins = DenyLogins;
  settings.MaxConnections = MaxConnections;
  settings.Timeout = ConnectTimeout;
  settings.DeadSessionInterval = DeadSessionInterval;
  settings.DeadSessionExpires = DeadSessionExpires;
  settings.MaxDeadSessions = MaxDeadSessions;
  settings.TemporaryDirectory = AdminIn(TempDirectory);
  // AdminInList does for a whole list what AdminIn does for a single text.
  settings.AuthorizedAddresses = AdminInList(AuthorizedAddresses);
  settings.BlockedAddresses = AdminInList(BlockedAddresses);
  s.ModifyRemoteConfig(settings);
}

std::int32_t TVORTAQSession::GetRemoteLogCount() { return AdminSession().GetRemoteLogCount(); }

// The record starts zeroed, so members the engine does not fill read as zero. It is returned as
// the engine wrote it, with no AdminOut applied. Number is passed on without a range check.
TLogRecord TVORTAQSession::GetRemoteLogRecord(std::int32_t Number) {
  TDataSession& s = AdminSession();
  TLogRecord record{};
  s.GetRemoteLogRecord(Number, &record);
  return record;
}

void TVORTAQSession::StartRemoteServer() { AdminSession().StartRemoteServer(); }
void TVORTAQSession::StopRemoteServer() { AdminSession().StopRemoteServer(); }

// Texts about the server go through AdminOut; the dates, counts and ports in the neighbouring
// methods are returned just as the engine session gives them.
std::string TVORTAQSession::GetRemoteEngineVersion() {
  return AdminOut(AdminSession().GetRemoteEngineVersion());
}

// This and the next three calls each make their own request to the engine session, so values read
// one after another need not belong to the same instant.
TDateTime TVORTAQSession::GetRemoteDateTime() { return AdminSession().GetRemoteDateTime(); }
TDateTime TVORTAQSession::GetRemoteUTCDateTime() { return AdminSession().GetRemoteUTCDateTime(); }
std::int64_t TVORTAQSession::GetRemoteUpTime() { return AdminSession().GetRemoteUpTime(); }
double TVORTAQSession::GetRemoteMemoryUsage() { return AdminSession().GetRemoteMemoryUsage(); }

std::string TVORTAQSession::GetRemoteServerName() {
  return AdminOut(AdminSession().GetRemoteServerName());
}

std::string TVORTAQSession::GetRemoteServerDescription() {
  return AdminOut(AdminSession().GetRemoteServerDescription());
}

std::string TVORTAQSession::GetRemoteMainAddress() {
  return AdminOut(AdminSession().GetRemoteMainAddress());
}

std::int32_t TVORTAQSession::GetRemoteMainPort() { return AdminSession().GetRemoteMainPort(); }

// The main and the administration side each have their own address, port and thread cache size, so
// the values must not be mixed between the two groups.
std::int32_t TVORTAQSession::GetRemoteMainThreadCacheSize() {
  return AdminSession().GetRemoteMainThreadCacheSize();
}

std::string TVORTAQSession::GetRemoteAdminAddress() {
  return AdminOut(AdminSession().GetRemoteAdminAddress());
}

std::int32_t TVORTAQSession::GetRemoteAdminPort() { return AdminSession().GetRemoteAdminPort(); }

std::int32_t TVORTAQSession::GetRemoteAdminThreadCacheSize() {
  return AdminSession().GetRemoteAdminThreadCacheSize();
}

std::int32_t TVORTAQSession::GetRemoteSessionCount() {
  return AdminSession().GetRemoteSessionCount();
}

std::int32_t TVORTAQSession::GetRemoteConnectedSessionCount() {
  return AdminSession().GetRemoteConnectedSessionCount();
}

// SessionNum selects the entry to read, while SessionID is the identifier handed back. The
// identifier is what DisconnectRemoteSession and RemoveRemoteSession take, so passing them the
// number used here could hit a different session.
bool TVORTAQSession::GetRemoteSessionInfo(std::int32_t SessionNum, std::int32_t& SessionID,
                                          TDateTime& CreatedOn, TDateTime& LastConnectedOn,
                                          std::string& UserName, std::string& UserAddress,
                                          bool& Encrypted, std::string& LastUserAddress) {
  TDataSession& s = AdminSession();
  TServerSessionInfo info;
  // On false none of the output parameters has been written, so the caller must test the result
  // before using them.
  if (!s.GetRemoteSessionInfo(SessionNum, info)) return false;
  SessionID = info.SessionID;
  CreatedOn = info.CreatedOn;
  LastConnectedOn = info.LastConnectedOn;
  UserName = AdminOut(info.UserName);
  UserAddress = AdminOut(info.UserAddress);
  Encrypted = info.Encrypted;
  LastUserAddress = AdminOut(info.LastUserAddress);
  return true;
}

// The result is the engine session's own answer, so a caller has to check it instead of assuming
// that the session was disconnected.
bool TVORTAQSession::DisconnectRemoteSession(std::int32_t SessionID) {
  return AdminSession().DisconnectRemoteSession(SessionID);
}

// A separate request from disconnecting; this method does not call DisconnectRemoteSession first.
bool TVORTAQSession::RemoveRemoteSession(std::int32_t SessionID) {
  return AdminSession().RemoveRemoteSession(SessionID);
}

// Takes no database or table name, so the request cannot be narrowed from here.
void TVORTAQSession::RemoveAllRemoteMemoryTables() {
  AdminSession().RemoveAllRemoteMemoryTables();
}

}  // namespace vortaq::components
