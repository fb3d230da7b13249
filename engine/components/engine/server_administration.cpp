// The engine component's server administration: forwarders to the engine
// object's operations of the same names, converting texts, rights and
// event days on the way.
#include <cstring>

#include "base/short_string.h"
#include "components/engine/vortaq_engine.h"
#include "core/engine/data_engine.h"
#include "db/values/engine_text.h"

namespace vortaq::components {
namespace {

std::string In(const std::string& Value) { return CutShortText(db::ToEngineText(Value)); }
std::string Out(const std::string& Value) { return db::FromEngineText(Value); }

void FillList(db::TStrings& List, const std::vector<std::string>& Names) {
  List.BeginUpdate();
  try {
    List.Clear();
    for (const std::string& name : Names) List.Add(Out(name));
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

std::vector<std::string> EngineList(const db::TStrings& List) {
  std::vector<std::string> names;
  for (int i = 0; i < List.Count(); ++i) names.push_back(In(List[i]));
  return names;
}

TEventValues EventOf(const std::string& Description, TEventRunType RunType, TDateTime StartDate,
                     TDateTime EndDate, TDateTime StartTime, TDateTime EndTime,
                     std::uint16_t Interval, const TEventDays& Days, TEventDayOfMonth DayOfMonth,
                     TEventDayOfWeek DayOfWeek, const TEventMonths& Months) {
  return {In(Description), RunType, StartDate, EndDate, StartTime, EndTime, Interval, Days,
          DayOfMonth, DayOfWeek, Months};
}

}  // namespace

void TVORTAQEngine::GetServerUserNames(db::TStrings& List) {
  CheckActive();
  std::vector<std::string> names;
  FHandle->GetServerUserNames(names);
  FillList(List, names);
}

void TVORTAQEngine::GetServerUser(const std::string& UserName, std::string& UserPassword,
                                  std::string& UserDescription, bool& IsAdministrator,
                                  std::uint16_t& MaxConnections) {
  CheckActive();
  std::string password, description;
  FHandle->GetServerUser(In(UserName), password, description, IsAdministrator, MaxConnections);
  UserPassword = Out(password);
  UserDescription = Out(description);
}

void TVORTAQEngine::AddServerUser(const std::string& UserName, const std::string& UserPassword,
                                  const std::string& UserDescription, bool IsAdministrator,
                                  std::uint16_t MaxConnections) {
  CheckActive();
  FHandle->AddServerUser(In(UserName), In(UserPassword), In(UserDescription), IsAdministrator,
                         MaxConnections);
}

void TVORTAQEngine::ModifyServerUser(const std::string& UserName, const std::string& UserPassword,
                                     const std::string& UserDescription, bool IsAdministrator,
                                     std::uint16_t MaxConnections) {
  CheckActive();
  FHandle->ModifyServerUser(In(UserName), In(UserPassword), In(UserDescription), IsAdministrator,
                            MaxConnections);
}

void TVORTAQEngine::ModifyServerUserPassword(const std::string& UserName,
                                             const std::string& UserPassword) {
  CheckActive();
  FHandle->ModifyServerUserPassword(In(UserName), In(UserPassword));
}

void TVORTAQEngine::DeleteServerUser(const std::string& UserName) {
  CheckActive();
  FHandle->DeleteServerUser(In(UserName));
}

void TVORTAQEngine::GetServerDatabaseNames(db::TStrings& List) {
  CheckActive();
  std::vector<std::string> names;
  FHandle->GetServerDatabaseNames(names);
  FillList(List, names);
}

void TVORTAQEngine::GetServerDatabase(const std::string& DatabaseName,
                                      std::string& DatabaseDescription, std::string& ServerPath) {
  CheckActive();
  std::string description, path;
  FHandle->GetServerDatabase(In(DatabaseName), description, path);
  DatabaseDescription = Out(description);
  ServerPath = Out(path);
}

void TVORTAQEngine::AddServerDatabase(const std::string& DatabaseName,
                                      const std::string& DatabaseDescription,
                                      const std::string& ServerPath) {
  CheckActive();
  FHandle->AddServerDatabase(In(DatabaseName), In(DatabaseDescription), In(ServerPath));
}

void TVORTAQEngine::ModifyServerDatabase(const std::string& DatabaseName,
                                         const std::string& DatabaseDescription,
                                         const std::string& ServerPath) {
  CheckActive();
  FHandle->ModifyServerDatabase(In(DatabaseName), In(DatabaseDescription), In(ServerPath));
}

void TVORTAQEngine::DeleteServerDatabase(const std::string& DatabaseName) {
  CheckActive();
  FHandle->DeleteServerDatabase(In(DatabaseName));
}

void TVORTAQEngine::GetServerDatabaseUserNames(const std::string& DatabaseName,
                                               db::TStrings& List) {
  CheckActive();
  std::vector<std::string> names;
  FHandle->GetServerDatabaseUserNames(In(DatabaseName), names);
  FillList(List, names);
}

void TVORTAQEngine::GetServerDatabaseUser(const std::string& DatabaseName,
                                          const std::string& AuthorizedUser,
                                          TDatabaseRights& UserRights) {
  CheckActive();
  UserRights = {};
  std::uint32_t rights = 0;
  FHandle->GetServerDatabaseUser(In(DatabaseName), In(AuthorizedUser), rights);
  UserRights = WordToDatabaseRights(rights);
}

void TVORTAQEngine::AddServerDatabaseUser(const std::string& DatabaseName,
                                          const std::string& AuthorizedUser,
                                          TDatabaseRights RightsToAssign) {
  CheckActive();
  FHandle->AddServerDatabaseUser(In(DatabaseName), In(AuthorizedUser),
                                 DatabaseRightsToWord(RightsToAssign));
}

void TVORTAQEngine::ModifyServerDatabaseUser(const std::string& DatabaseName,
                                             const std::string& AuthorizedUser,
                                             TDatabaseRights RightsToAssign) {
  CheckActive();
  FHandle->ModifyServerDatabaseUser(In(DatabaseName), In(AuthorizedUser),
                                    DatabaseRightsToWord(RightsToAssign));
}

void TVORTAQEngine::DeleteServerDatabaseUser(const std::string& DatabaseName,
                                             const std::string& AuthorizedUser) {
  CheckActive();
  FHandle->DeleteServerDatabaseUser(In(DatabaseName), In(AuthorizedUser));
}

void TVORTAQEngine::GetServerProcedureNames(db::TStrings& List) {
  CheckActive();
  std::vector<std::string> names;
  FHandle->GetServerProcedureNames(names);
  FillList(List, names);
}

void TVORTAQEngine::GetServerProcedure(const std::string& ProcedureName,
                                       std::string& ProcedureDescription) {
  CheckActive();
  std::string description;
  FHandle->GetServerProcedure(In(ProcedureName), description);
  ProcedureDescription = Out(description);
}

void TVORTAQEngine::AddServerProcedure(const std::string& ProcedureName,
                                       const std::string& ProcedureDescription) {
  CheckActive();
  FHandle->AddServerProcedure(In(ProcedureName), In(ProcedureDescription));
}

void TVORTAQEngine::ModifyServerProcedure(const std::string& ProcedureName,
                                          const std::string& ProcedureDescription) {
  CheckActive();
  FHandle->ModifyServerProcedure(In(ProcedureName), In(ProcedureDescription));
}

void TVORTAQEngine::DeleteServerProcedure(const std::string& ProcedureName) {
  CheckActive();
  FHandle->DeleteServerProcedure(In(ProcedureName));
}

void TVORTAQEngine::GetServerProcedureUserNames(const std::string& ProcedureName,
                                                db::TStrings& List) {
  CheckActive();
  std::vector<std::string> names;
  FHandle->GetServerProcedureUserNames(In(ProcedureName), names);
  FillList(List, names);
}

void TVORTAQEngine::GetServerProcedureUser(const std::string& ProcedureName,
                                           const std::string& AuthorizedUser,
                                           TProcedureRights& UserRights) {
  CheckActive();
  UserRights = {};
  std::uint32_t rights = 0;
  FHandle->GetServerProcedureUser(In(ProcedureName), In(AuthorizedUser), rights);
  UserRights = WordToProcedureRights(rights);
}

void TVORTAQEngine::AddServerProcedureUser(const std::string& ProcedureName,
                                           const std::string& AuthorizedUser,
                                           TProcedureRights RightsToAssign) {
  CheckActive();
  FHandle->AddServerProcedureUser(In(ProcedureName), In(AuthorizedUser),
                                  ProcedureRightsToWord(RightsToAssign));
}

void TVORTAQEngine::ModifyServerProcedureUser(const std::string& ProcedureName,
                                              const std::string& AuthorizedUser,
                                              TProcedureRights RightsToAssign) {
  CheckActive();
  FHandle->ModifyServerProcedureUser(In(ProcedureName), In(AuthorizedUser),
                                     ProcedureRightsToWord(RightsToAssign));
}

void TVORTAQEngine::DeleteServerProcedureUser(const std::string& ProcedureName,
                                              const std::string& AuthorizedUser) {
  CheckActive();
  FHandle->DeleteServerProcedureUser(In(ProcedureName), In(AuthorizedUser));
}

void TVORTAQEngine::GetServerEventNames(db::TStrings& List) {
  CheckActive();
  std::vector<std::string> names;
  FHandle->GetServerEventNames(names);
  FillList(List, names);
}

void TVORTAQEngine::GetServerEvent(const std::string& EventName, std::string& EventDescription,
                                   TEventRunType& EventRunType, TDateTime& EventStartDate,
                                   TDateTime& EventEndDate, TDateTime& EventStartTime,
                                   TDateTime& EventEndTime, std::uint16_t& EventInterval,
                                   TEventDays& EventDays, TEventDayOfMonth& EventDayOfMonth,
                                   TEventDayOfWeek& EventDayOfWeek, TEventMonths& EventMonths,
                                   TDateTime& EventLastRun) {
  CheckActive();
  TConfigEvent event;
  FHandle->GetServerEvent(In(EventName), event);
  const TEventValues v = ComponentEvent(event);
  EventDescription = Out(v.Description);
  EventRunType = v.RunType;
  EventStartDate = v.StartDate;
  EventEndDate = v.EndDate;
  EventStartTime = v.StartTime;
  EventEndTime = v.EndTime;
  EventInterval = v.Interval;
  EventDays = v.Days;
  EventDayOfMonth = v.DayOfMonth;
  EventDayOfWeek = v.DayOfWeek;
  EventMonths = v.Months;
  EventLastRun = event.LastRun;
}

void TVORTAQEngine::AddServerEvent(const std::string& EventName,
                                   const std::string& EventDescription,
                                   TEventRunType EventRunType, TDateTime EventStartDate,
                                   TDateTime EventEndDate, TDateTime EventStartTime,
                                   TDateTime EventEndTime, std::uint16_t EventInterval,
                                   const TEventDays& EventDays, TEventDayOfMonth EventDayOfMonth,
                                   TEventDayOfWeek EventDayOfWeek,
                                   const TEventMonths& EventMonths) {
  CheckActive();
  FHandle->AddServerEvent(
      In(EventName),
      EngineEvent(EventOf(EventDescription, EventRunType, EventStartDate, EventEndDate,
                          EventStartTime, EventEndTime, EventInterval, EventDays,
                          EventDayOfMonth, EventDayOfWeek, EventMonths)));
}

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
      In(EventName),
      EngineEvent(EventOf(EventDescription, EventRunType, EventStartDate, EventEndDate,
                          EventStartTime, EventEndTime, EventInterval, EventDays,
                          EventDayOfMonth, EventDayOfWeek, EventMonths)));
}

void TVORTAQEngine::DeleteServerEvent(const std::string& EventName) {
  CheckActive();
  FHandle->DeleteServerEvent(In(EventName));
}

void TVORTAQEngine::GetServerConfig(bool& DenyLogins, std::uint16_t& MaxConnections,
                                    std::uint16_t& ConnectTimeout,
                                    std::uint16_t& DeadSessionInterval,
                                    std::uint16_t& DeadSessionExpires,
                                    std::uint16_t& MaxDeadSessions, std::string& TempDirectory,
                                    db::TStrings& AuthorizedAddresses,
                                    db::TStrings& BlockedAddresses) {
  CheckActive();
  AuthorizedAddresses.Clear();
  BlockedAddresses.Clear();
  TConfigServerSettings settings;
  // A client engine leaves the values as they were and the lists empty.
  if (!FHandle->IsServer()) return;
  FHandle->GetServerConfig(settings);
  DenyLogins = settings.DenyLogins;
  MaxConnections = settings.MaxConnections;
  ConnectTimeout = settings.Timeout;
  DeadSessionInterval = settings.DeadSessionInterval;
  DeadSessionExpires = settings.DeadSessionExpires;
  MaxDeadSessions = settings.MaxDeadSessions;
  TempDirectory = Out(settings.TemporaryDirectory);
  FillList(AuthorizedAddresses, settings.AuthorizedAddresses);
  FillList(BlockedAddresses, settings.BlockedAddresses);
}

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
  settings.Timeout = ConnectTimeout;
  settings.DeadSessionInterval = DeadSessionInterval;
  settings.DeadSessionExpires = DeadSessionExpires;
  settings.MaxDeadSessions = MaxDeadSessions;
  settings.TemporaryDirectory = In(TempDirectory);
  settings.AuthorizedAddresses = EngineList(AuthorizedAddresses);
  settings.BlockedAddresses = EngineList(BlockedAddresses);
  FHandle->ModifyServerConfig(settings);
}

std::int32_t TVORTAQEngine::GetServerLogCount() {
  CheckActive();
  return FHandle->GetServerLogCount();
}

TLogRecord TVORTAQEngine::GetServerLogRecord(std::int32_t Number) {
  CheckActive();
  TLogRecord record;
  FHandle->GetServerLogRecord(Number, &record);
  return record;
}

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

std::int32_t TVORTAQEngine::GetServerSessionCount() {
  CheckActive();
  return FHandle->GetServerSessionCount();
}

std::int32_t TVORTAQEngine::GetServerConnectedSessionCount() {
  CheckActive();
  return FHandle->GetServerConnectedSessionCount();
}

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
  UserName = Out(info.UserName);
  UserAddress = Out(info.UserAddress);
  Encrypted = info.Encrypted;
  LastUserAddress = Out(info.LastUserAddress);
  return true;
}

bool TVORTAQEngine::DisconnectServerSession(std::int32_t SessionID) {
  CheckActive();
  return FHandle->DisconnectServerSession(SessionID);
}

bool TVORTAQEngine::RemoveServerSession(std::int32_t SessionID) {
  CheckActive();
  return FHandle->RemoveServerSession(SessionID);
}

}  // namespace vortaq::components
