// The engine component's server administration: forwarders to the engine
// object's operations of the same names, converting texts, rights and
// event days on the way.
#include <cstring>

#include "components/engine/vortaq_engine.h"
#include "core/engine/data_engine.h"

namespace vortaq::components {

// The name lists share one pattern: a lambda fetches the engine's names into a vector, and
// FillAdminList carries them over to List. CheckActive comes first, so if it raises, List has not
// been touched.
void TVORTAQEngine::GetServerUserNames(db::TStrings& List) {
  CheckActive();
  FillAdminList(List, [&](std::vector<std::string>& names) { FHandle->GetServerUserNames(names); });
}

// Password and description arrive in locals and are converted only after the call, so if the
// engine throws, the caller's two texts keep their values. IsAdministrator and MaxConnections are
// handed to the engine directly and have no such buffer.
void TVORTAQEngine::GetServerUser(const std::string& UserName, std::string& UserPassword,
                                  std::string& UserDescription, bool& IsAdministrator,
                                  std::uint16_t& MaxConnections) {
  CheckActive();
  std::string password, description;
  FHandle->GetServerUser(AdminIn(UserName), password, description, IsAdministrator, MaxConnections);
  UserPassword = AdminOut(password);
  UserDescription = AdminOut(description);
}

// The three texts pass through AdminIn; the administrator flag and the connection limit go on
// unchanged.
void TVORTAQEngine::AddServerUser(const std::string& UserName, const std::string& UserPassword,
                                  const std::string& UserDescription, bool IsAdministrator,
                                  std::uint16_t MaxConnections) {
  CheckActive();
  FHandle->AddServerUser(AdminIn(UserName), AdminIn(UserPassword), AdminIn(UserDescription),
                         IsAdministrator, MaxConnections);
}

// UserName picks the user, and there is no parameter for a new name, so a rename cannot be
// expressed here. Every other field is sent on each call; a caller who wants to change one of them
// passes the present values for the rest, which GetServerUser supplies.
void TVORTAQEngine::ModifyServerUser(const std::string& UserName, const std::string& UserPassword,
                                     const std::string& UserDescription, bool IsAdministrator,
                                     std::uint16_t MaxConnections) {
  CheckActive();
  FHandle->ModifyServerUser(AdminIn(UserName), AdminIn(UserPassword), AdminIn(UserDescription),
                            IsAdministrator, MaxConnections);
}

// Sends the name and password alone, so the caller need not know the description, the
// administrator flag or the connection limit that ModifyServerUser asks for.
void TVORTAQEngine::ModifyServerUserPassword(const std::string& UserName,
                                             const std::string& UserPassword) {
  CheckActive();
  FHandle->ModifyServerUserPassword(AdminIn(UserName), AdminIn(UserPassword));
}

void TVORTAQEngine::DeleteServerUser(const std::string& UserName) {
  CheckActive();
  FHandle->DeleteServerUser(AdminIn(UserName));
}

void TVORTAQEngine::GetServerDatabaseNames(db::TStrings& List) {
  CheckActive();
  FillAdminList(List,
                [&](std::vector<std::string>& names) { FHandle->GetServerDatabaseNames(names); });
}

// Both results go through locals, so DatabaseDescription and ServerPath change only once the
// engine has answered.
void TVORTAQEngine::GetServerDatabase(const std::string& DatabaseName,
                                      std::string& DatabaseDescription, std::string& ServerPath) {
  CheckActive();
  std::string description, path;
  FHandle->GetServerDatabase(AdminIn(DatabaseName), description, path);
  DatabaseDescription = AdminOut(description);
  ServerPath = AdminOut(path);
}

// ServerPath is converted as text like the other two; this method does not test whether the path
// exists.
void TVORTAQEngine::AddServerDatabase(const std::string& DatabaseName,
                                      const std::string& DatabaseDescription,
                                      const std::string& ServerPath) {
  CheckActive();
  FHandle->AddServerDatabase(AdminIn(DatabaseName), AdminIn(DatabaseDescription),
                             AdminIn(ServerPath));
}

// Description and path are both sent each time, so changing one means passing the current value of
// the other, as read by GetServerDatabase.
void TVORTAQEngine::ModifyServerDatabase(const std::string& DatabaseName,
                                         const std::string& DatabaseDescription,
                                         const std::string& ServerPath) {
  CheckActive();
  FHandle->ModifyServerDatabase(AdminIn(DatabaseName), AdminIn(DatabaseDescription),
                                AdminIn(ServerPath));
}

void TVORTAQEngine::DeleteServerDatabase(const std::string& DatabaseName) {
  CheckActive();
  FHandle->DeleteServerDatabase(AdminIn(DatabaseName));
}

// DatabaseName is captured by reference and converted inside the lambda, so the conversion happens
// when FillAdminList runs the fetch, not before.
void TVORTAQEngine::GetServerDatabaseUserNames(const std::string& DatabaseName,
                                               db::TStrings& List) {
  CheckActive();
  FillAdminList(List, [&](std::vector<std::string>& names) {
    FHandle->GetServerDatabaseUserNames(AdminIn(DatabaseName), names);
  });
}

void TVORTAQEngine::GetServerDatabaseUser(const std::string& DatabaseName,
                                          const std::string& AuthorizedUser,
                                          TDatabaseRights& UserRights) {
  CheckActive();
  // The rights are emptied before the lookup, so a throwing call leaves the caller with no rights
  // instead of those of a user read earlier into the same variable. GetServerUser differs here:
  // its texts keep their old values.
  UserRights = {};
  std::uint32_t rights = 0;
  FHandle->GetServerDatabaseUser(AdminIn(DatabaseName), AdminIn(AuthorizedUser), rights);
  UserRights = WordToDatabaseRights(rights);
}

// The engine takes rights as one integer word, so the set is packed by DatabaseRightsToWord;
// GetServerDatabaseUser unpacks the same form with WordToDatabaseRights. A change to one
// conversion needs the matching change in the other.
void TVORTAQEngine::AddServerDatabaseUser(const std::string& DatabaseName,
                                          const std::string& AuthorizedUser,
                                          TDatabaseRights RightsToAssign) {
  CheckActive();
  FHandle->AddServerDatabaseUser(AdminIn(DatabaseName), AdminIn(AuthorizedUser),
                                 DatabaseRightsToWord(RightsToAssign));
}

// RightsToAssign is sent as given and is not merged here with the rights the user already holds.
// To add a single right, read the present set with GetServerDatabaseUser, extend it and pass the
// whole.
void TVORTAQEngine::ModifyServerDatabaseUser(const std::string& DatabaseName,
                                             const std::string& AuthorizedUser,
                                             TDatabaseRights RightsToAssign) {
  CheckActive();
  FHandle->ModifyServerDatabaseUser(AdminIn(DatabaseName), AdminIn(AuthorizedUser),
                                    DatabaseRightsToWord(RightsToAssign));
}

// Takes the pair of database and user, and so concerns that user's entry for this one database;
// DeleteServerUser takes the user name alone.
void TVORTAQEngine::DeleteServerDatabaseUser(const std::string& DatabaseName,
                                             const std::string& AuthorizedUser) {
  CheckActive();
  FHandle->DeleteServerDatabaseUser(AdminIn(DatabaseName), AdminIn(AuthorizedUser));
}

void TVORTAQEngine::GetServerProcedureNames(db::TStrings& List) {
  CheckActive();
  FillAdminList(List,
                [&](std::vector<std::string>& names) { FHandle->GetServerProcedureNames(names); });
}

// The description is the only detail returned for a procedure. It goes through a local, so a
// failed lookup leaves ProcedureDescription unchanged.
void TVORTAQEngine::GetServerProcedure(const std::string& ProcedureName,
                                       std::string& ProcedureDescription) {
  CheckActive();
  std::string description;
  FHandle->GetServerProcedure(AdminIn(ProcedureName), description);
  ProcedureDescription = AdminOut(description);
}

void TVORTAQEngine::AddServerProcedure(const std::string& ProcedureName,
                                       const std::string& ProcedureDescription) {
  CheckActive();
  FHandle->AddServerProcedure(AdminIn(ProcedureName), AdminIn(ProcedureDescription));
}

// ProcedureName is the key and only the description can be given anew.
void TVORTAQEngine::ModifyServerProcedure(const std::string& ProcedureName,
                                          const std::string& ProcedureDescription) {
  CheckActive();
  FHandle->ModifyServerProcedure(AdminIn(ProcedureName), AdminIn(ProcedureDescription));
}

void TVORTAQEngine::DeleteServerProcedure(const std::string& ProcedureName) {
  CheckActive();
  FHandle->DeleteServerProcedure(AdminIn(ProcedureName));
}

// As with the database users, the procedure name is converted inside the lambda at the time of the
// fetch.
void TVORTAQEngine::GetServerProcedureUserNames(const std::string& ProcedureName,
                                                db::TStrings& List) {
  CheckActive();
  FillAdminList(List, [&](std::vector<std::string>& names) {
    FHandle->GetServerProcedureUserNames(AdminIn(ProcedureName), names);
  });
}

void TVORTAQEngine::GetServerProcedureUser(const std::string& ProcedureName,
                                           const std::string& AuthorizedUser,
                                           TProcedureRights& UserRights) {
  CheckActive();
  // Emptied first for the same reason as the database rights: a failed lookup must not leave an
  // earlier user's rights standing in the variable.
  UserRights = {};
  std::uint32_t rights = 0;
  FHandle->GetServerProcedureUser(AdminIn(ProcedureName), AdminIn(AuthorizedUser), rights);
  UserRights = WordToProcedureRights(rights);
}

// Procedure rights have their own type and their own conversion pair. They must not go through the
// database rights functions, although both end as an integer word for the engine.
void TVORTAQEngine::AddServerProcedureUser(const std::string& ProcedureName,
                                           const std::string& AuthorizedUser,
                                           TProcedureRights RightsToAssign) {
  CheckActive();
  FHandle->AddServerProcedureUser(AdminIn(ProcedureName), AdminIn(AuthorizedUser),
                                  ProcedureRightsToWord(RightsToAssign));
}

// The set is passed on whole, without merging, so rights that should stay must be included in
// RightsToAssign.
void TVORTAQEngine::ModifyServerProcedureUser(const std::string& ProcedureName,
                                              const std::string& AuthorizedUser,
                                              TProcedureRights RightsToAssign) {
  CheckActive();
  FHandle->ModifyServerProcedureUser(AdminIn(ProcedureName), AdminIn(AuthorizedUser),
                                     ProcedureRightsToWord(RightsToAssign));
}

void TVORTAQEngine::DeleteServerProcedureUser(const std::string& ProcedureName,
                                              const std::string& AuthorizedUser) {
  CheckActive();
  FHandle->DeleteServerProcedureUser(AdminIn(ProcedureName), AdminIn(AuthorizedUser));
}

void TVORTAQEngine::GetServerEventNames(db::TStrings& List) {
  CheckActive();
  FillAdminList(List,
                [&](std::vector<std::string>& names) { FHandle->GetServerEventNames(names); });
}

// The engine fills one TConfigEvent, and PutComponentEvent spreads it over the twelve output
// parameters. Nothing of the caller's is written until the fetch has succeeded.
void TVORTAQEngine::GetServerEvent(const std::string& EventName, std::string& EventDescription,
                                   TEventRunType& EventRunType, TDateTime& EventStartDate,
                                   TDateTime& EventEndDate, TDateTime& EventStartTime,
                                   TDateTime& EventEndTime, std::uint16_t& EventInterval,
                                   TEventDays& EventDays, TEventDayOfMonth& EventDayOfMonth,
                                   TEventDayOfWeek& EventDayOfWeek, TEventMonths& EventMonths,
                                   TDateTime& EventLastRun) {
  CheckActive();
  TConfigEvent event;
  FHandle->GetServerEvent(AdminIn(EventName), event);
  // The order of the arguments matters: start date, end date, start time and end time share the
  // type TDateTime, so two of them swapped would still compile.
  PutComponentEvent(event, EventDescription, EventRunType, EventStartDate, EventEndDate,
                    EventStartTime, EventEndTime, EventInterval, EventDays, EventDayOfMonth,
                    EventDayOfWeek, EventMonths, EventLastRun);
}

// EngineEventOf gathers the separate values into the engine's event form, the reverse of
// PutComponentEvent. The name travels beside the event, not in it. There is no last-run parameter,
// since that value is only read, through GetServerEvent.
void TVORTAQEngine::AddServerEvent(const std::string& EventName,
                                   const std::string& EventDescription,
                                   TEventRunType EventRunType, TDateTime EventStartDate,
                                   TDateTime EventEndDate, TDateTime EventStartTime,
                                   TDateTime EventEndTime, std::uint16_t EventInterval,
                                   const TEventDays& EventDays, TEventDayOfMonth EventDayOfMonth,
                                   TEventDayOfWeek EventDayOfWeek,
                                   const TEventMonths& EventMonths) {
  CheckActive();
  FHandle->AddServerEvent(AdminIn(EventName),
                          EngineEventOf(EventDescription, EventRunType, EventStartDate,
                                        EventEndDate, EventStartTime, EventEndTime, EventInterval,
                                        EventDays, EventDayOfMonth, EventDayOfWeek, EventMonths));
}

// The event is rebuilt in full from the parameters, so each schedule value must be supplied even
// when only one is to change. A new field in the schedule has to be added here, in AddServerEvent
// and in GetServerEvent alike.
void TVORTAQEngine::ModifyServerEvent(const std::string& EventName,
                                      const std::string& EventDescription,
                                      TEventRunType EventRunType, TDateTime EventStartDate,
                                      TDateTime EventEndDate, TDateTime EventStartTime,
                                      TDateTime EventEndTime, std::uint16_t EventInterval,
                                      const TEventDays& EventDays,
                                      TEventDayOfMonth EventDayOfMonth,
                                      TEventDayOfWeek EventDayOfWeek,
                                      const TEventMonths& EventMonths) {
  CheckActive();
  FHandle->ModifyServerEvent(
      AdminIn(EventName), EngineEventOf(EventDescription, EventRunType, EventStartDate,
                                        EventEndDate, EventStartTime, EventEndTime, EventInterval,
                                        EventDays, EventDayOfMonth, EventDayOfWeek, EventMonths));
}

void TVORTAQEngine::DeleteServerEvent(const std::string& EventName) {
  CheckActive();
  FHandle->DeleteServerEvent(AdminIn(EventName));
}

void TVORTAQEngine::GetServerConfig(bool& DenyLogins, std::uint16_t& MaxConnections,
                                    std::uint16_t& ConnectTimeout,
                                    std::uint16_t& DeadSessionInterval,
                                    std::uint16_t& DeadSessionExpires,
                                    std::uint16_t& MaxDeadSessions, std::string& TempDirectory,
                                    db::TStrings& AuthorizedAddresses,
                                    db::TStrings& BlockedAddresses) {
  CheckActive();
  // Both lists are cleared before the server test and the fetch, so they are empty after the early
  // return and also when the fetch throws.
  AuthorizedAddresses.Clear();
  BlockedAddresses.Clear();
  TConfigServerSettings settings;
  // A client engine leaves the values as they were and the lists empty.
  if (!FHandle->IsServer()) return;
  // Settings are read whole into a local, so if this throws, the plain values still hold what the
  // caller passed in, although the lists are already empty.
  FHandle->GetServerConfig(settings);
  DenyLogins = settings.DenyLogins;
  MaxConnections = settings.MaxConnections;
  ConnectTimeout = settings.Timeout;
  DeadSessionInterval = settings.DeadSessionInterval;
  DeadSessionExpires = settings.DeadSessionExpires;
  MaxDeadSessions = settings.MaxDeadSessions;
  TempDirectory = AdminOut(settings.TemporaryDirectory);
  // These lambdas only copy from the settings already fetched; they reuse FillAdminList to fill
  // the caller's list without asking the engine again.
  FillAdminList(AuthorizedAddresses,
                [&](std::vector<std::string>& names) { names = settings.AuthorizedAddresses; });
  FillAdminList(BlockedAddresses,
                [&](std::vector<std::string>& names) { names = settings.BlockedAddresses; });
}

// Builds a complete settings record and sends it in one call, so every value must be meaningful,
// including those the caller does not mean to change. Unlike GetServerConfig, there is no IsServer
// test: on a client engine the call still goes to the engine object. Values taken from
// GetServerConfig on such an engine are just the caller's own, with empty lists.
void TVORTAQEngine::ModifyServerConfig(bool DenyLogins, std::uint16_t MaxConnections,
                                       std::uint16_t ConnectTimeout,
                                       std::uint16_t DeadSessionInterval,
                                       std::uint16_t DeadSessionExpires,
                                       std::uint16_t MaxDeadSessions,
                                       const std::string& TempDirectory,
                                       const db::TStrings& AuthorizedAddresses,
                                       const db::TStrings& BlockedAddresses) {
  CheckActive();
  TConfigServerSettings settings;
  settings.DenyLogins = DenyLogins;
  settings.MaxConnections = MaxConnections;
  // The parameter ConnectTimeout is the record's Timeout field; GetServerConfig maps it back the
  // same way.
  settings.Timeout = ConnectTimeout;
  settings.DeadSessionInterval = DeadSessionInterval;
  settings.DeadSessionExpires = DeadSessionExpires;
  settings.MaxDeadSessions = MaxDeadSessions;
  settings.TemporaryDirectory = AdminIn(TempDirectory);
  // AdminInList is the counterpart of FillAdminList for the way in: it turns a component list into
  // the form the record holds.
  settings.AuthorizedAddresses = AdminInList(AuthorizedAddresses);
  settings.BlockedAddresses = AdminInList(BlockedAddresses);
  FHandle->ModifyServerConfig(settings);
}

std::int32_t TVORTAQEngine::GetServerLogCount() {
  CheckActive();
  return FHandle->GetServerLogCount();
}

// Number goes to the engine unchecked by this method, and the record it fills is returned by
// value, so the caller owns its copy.
TLogRecord TVORTAQEngine::GetServerLogRecord(std::int32_t Number) {
  CheckActive();
  TLogRecord record;
  FHandle->GetServerLogRecord(Number, &record);
  return record;
}

// The main server and the administration server are started and stopped by separate calls; neither
// method here touches the other server.
void TVORTAQEngine::StartMainServer() {
  CheckActive();
  FHandle->StartMainServer();
}

void TVORTAQEngine::StopMainServer() {
  CheckActive();
  FHandle->StopMainServer();
}

void TVORTAQEngine::StartAdminServer() {
  CheckActive();
  FHandle->StartAdminServer();
}

void TVORTAQEngine::StopAdminServer() {
  CheckActive();
  FHandle->StopAdminServer();
}

// The engine's value is returned as it is, with no conversion to local time.
TDateTime TVORTAQEngine::GetServerUTCDateTime() {
  CheckActive();
  return FHandle->GetServerUTCDateTime();
}

std::int64_t TVORTAQEngine::GetServerUpTime() {
  CheckActive();
  return FHandle->GetServerUpTime();
}

double TVORTAQEngine::GetServerMemoryUsage() {
  CheckActive();
  return FHandle->GetServerMemoryUsage();
}

// This count and the connected count below are separate engine calls, so sessions may come or go
// between them and the two numbers need not agree.
std::int32_t TVORTAQEngine::GetServerSessionCount() {
  CheckActive();
  return FHandle->GetServerSessionCount();
}

std::int32_t TVORTAQEngine::GetServerConnectedSessionCount() {
  CheckActive();
  return FHandle->GetServerConnectedSessionCount();
}

// SessionNum selects the session to look up, while SessionID is an output. The other session calls
// take the ID: if number 2 yields ID 57, it is 57 that goes to DisconnectServerSession. On false
// none of the outputs has been written, so they must not be read as a result.
bool TVORTAQEngine::GetServerSessionInfo(std::int32_t SessionNum, std::int32_t& SessionID,
                                         TDateTime& CreatedOn, TDateTime& LastConnectedOn,
                                         std::string& UserName, std::string& UserAddress,
                                         bool& Encrypted, std::string& LastUserAddress) {
  CheckActive();
  TServerSessionInfo info;
  if (!FHandle->GetServerSessionInfo(SessionNum, info)) return false;
  SessionID = info.SessionID;
  CreatedOn = info.CreatedOn;
  LastConnectedOn = info.LastConnectedOn;
  UserName = AdminOut(info.UserName);
  UserAddress = AdminOut(info.UserAddress);
  Encrypted = info.Encrypted;
  LastUserAddress = AdminOut(info.LastUserAddress);
  return true;
}

// Expects the SessionID reported by GetServerSessionInfo, not the SessionNum used to look it up.
// The engine's yes or no is returned, so a caller has to test it.
bool TVORTAQEngine::DisconnectServerSession(std::int32_t SessionID) {
  CheckActive();
  return FHandle->DisconnectServerSession(SessionID);
}

// A separate engine operation from DisconnectServerSession, taking the same kind of ID; this
// method does not disconnect the session first.
bool TVORTAQEngine::RemoveServerSession(std::int32_t SessionID) {
  CheckActive();
  return FHandle->RemoveServerSession(SessionID);
}

}  // namespace vortaq::components
