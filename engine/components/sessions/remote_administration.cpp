// The session component's remote administration of a database server:
// forwarders to the engine session's requests, converting texts, rights
// and event days on the way.
#include "base/short_string.h"
#include "components/sessions/vortaq_session.h"
#include "core/sessions/data_session.h"
#include "db/values/engine_text.h"

namespace vortaq::components {
namespace {

std::string In(const std::string& Value) { return CutShortText(db::ToEngineText(Value)); }
std::string Out(const std::string& Value) { return db::FromEngineText(Value); }

// Clears List, lets Fill fill the engine's list and copies it over.
template <class F>
void FillList(db::TStrings& List, F&& Fill) {
  List.Clear();
  std::vector<std::string> names;
  Fill(names);
  List.BeginUpdate();
  try {
    for (const std::string& name : names) List.Add(Out(name));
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

TConfigEvent EventOf(const std::string& Description, TEventRunType RunType, TDateTime StartDate,
                     TDateTime EndDate, TDateTime StartTime, TDateTime EndTime,
                     std::uint16_t Interval, const TEventDays& Days, TEventDayOfMonth DayOfMonth,
                     TEventDayOfWeek DayOfWeek, const TEventMonths& Months) {
  return EngineEvent({In(Description), RunType, StartDate, EndDate, StartTime, EndTime, Interval,
                      Days, DayOfMonth, DayOfWeek, Months});
}

}  // namespace

TDataSession& TVORTAQSession::AdminSession() const {
  CheckActive();
  return *FHandle;
}

void TVORTAQSession::GetRemoteUserNames(db::TStrings& List) {
  TDataSession& s = AdminSession();
  FillList(List, [&](std::vector<std::string>& names) { s.GetRemoteUserNames(names); });
}

void TVORTAQSession::GetRemoteUser(const std::string& UserName, std::string& UserPassword,
                                   std::string& UserDescription, bool& IsAdministrator,
                                   std::uint16_t& MaxConnections) {
  TDataSession& s = AdminSession();
  std::string password, description;
  s.GetRemoteUser(In(UserName), password, description, IsAdministrator, MaxConnections);
  UserPassword = Out(password);
  UserDescription = Out(description);
}

void TVORTAQSession::AddRemoteUser(const std::string& UserName, const std::string& UserPassword,
                                   const std::string& UserDescription, bool IsAdministrator,
                                   std::uint16_t MaxConnections) {
  AdminSession().AddRemoteUser(In(UserName), In(UserPassword), In(UserDescription),
                               IsAdministrator, MaxConnections);
}

void TVORTAQSession::ModifyRemoteUser(const std::string& UserName,
                                      const std::string& UserPassword,
                                      const std::string& UserDescription, bool IsAdministrator,
                                      std::uint16_t MaxConnections) {
  AdminSession().ModifyRemoteUser(In(UserName), In(UserPassword), In(UserDescription),
                                  IsAdministrator, MaxConnections);
}

void TVORTAQSession::ModifyRemoteUserPassword(const std::string& UserName,
                                              const std::string& UserPassword) {
  AdminSession().ModifyRemoteUserPassword(In(UserName), In(UserPassword));
}

void TVORTAQSession::DeleteRemoteUser(const std::string& UserName) {
  AdminSession().DeleteRemoteUser(In(UserName));
}

void TVORTAQSession::GetRemoteDatabaseNames(db::TStrings& List) {
  TDataSession& s = AdminSession();
  FillList(List, [&](std::vector<std::string>& names) { s.GetRemoteDatabaseNames(names); });
}

void TVORTAQSession::GetRemoteDatabase(const std::string& DatabaseName,
                                       std::string& DatabaseDescription,
                                       std::string& ServerPath) {
  TDataSession& s = AdminSession();
  std::string description, path;
  s.GetRemoteDatabase(In(DatabaseName), description, path);
  DatabaseDescription = Out(description);
  ServerPath = Out(path);
}

void TVORTAQSession::AddRemoteDatabase(const std::string& DatabaseName,
                                       const std::string& DatabaseDescription,
                                       const std::string& ServerPath) {
  AdminSession().AddRemoteDatabase(In(DatabaseName), In(DatabaseDescription), In(ServerPath));
}

void TVORTAQSession::ModifyRemoteDatabase(const std::string& DatabaseName,
                                          const std::string& DatabaseDescription,
                                          const std::string& ServerPath) {
  AdminSession().ModifyRemoteDatabase(In(DatabaseName), In(DatabaseDescription), In(ServerPath));
}

void TVORTAQSession::DeleteRemoteDatabase(const std::string& DatabaseName) {
  AdminSession().DeleteRemoteDatabase(In(DatabaseName));
}

void TVORTAQSession::GetRemoteDatabaseUserNames(const std::string& DatabaseName,
                                                db::TStrings& List) {
  TDataSession& s = AdminSession();
  FillList(List, [&](std::vector<std::string>& names) {
    s.GetRemoteDatabaseUserNames(In(DatabaseName), names);
  });
}

void TVORTAQSession::GetRemoteDatabaseUser(const std::string& DatabaseName,
                                           const std::string& AuthorizedUser,
                                           TDatabaseRights& UserRights) {
  TDataSession& s = AdminSession();
  UserRights = {};
  std::uint32_t rights = 0;
  s.GetRemoteDatabaseUser(In(DatabaseName), In(AuthorizedUser), rights);
  UserRights = WordToDatabaseRights(rights);
}

void TVORTAQSession::AddRemoteDatabaseUser(const std::string& DatabaseName,
                                           const std::string& AuthorizedUser,
                                           TDatabaseRights RightsToAssign) {
  AdminSession().AddRemoteDatabaseUser(In(DatabaseName), In(AuthorizedUser),
                                       DatabaseRightsToWord(RightsToAssign));
}

void TVORTAQSession::ModifyRemoteDatabaseUser(const std::string& DatabaseName,
                                              const std::string& AuthorizedUser,
                                              TDatabaseRights RightsToAssign) {
  AdminSession().ModifyRemoteDatabaseUser(In(DatabaseName), In(AuthorizedUser),
                                          DatabaseRightsToWord(RightsToAssign));
}

void TVORTAQSession::DeleteRemoteDatabaseUser(const std::string& DatabaseName,
                                              const std::string& AuthorizedUser) {
  AdminSession().DeleteRemoteDatabaseUser(In(DatabaseName), In(AuthorizedUser));
}

void TVORTAQSession::GetRemoteProcedureNames(db::TStrings& List) {
  TDataSession& s = AdminSession();
  FillList(List, [&](std::vector<std::string>& names) { s.GetRemoteProcedureNames(names); });
}

void TVORTAQSession::GetRemoteProcedure(const std::string& ProcedureName,
                                        std::string& ProcedureDescription) {
  TDataSession& s = AdminSession();
  std::string description;
  s.GetRemoteProcedure(In(ProcedureName), description);
  ProcedureDescription = Out(description);
}

void TVORTAQSession::AddRemoteProcedure(const std::string& ProcedureName,
                                        const std::string& ProcedureDescription) {
  AdminSession().AddRemoteProcedure(In(ProcedureName), In(ProcedureDescription));
}

void TVORTAQSession::ModifyRemoteProcedure(const std::string& ProcedureName,
                                           const std::string& ProcedureDescription) {
  AdminSession().ModifyRemoteProcedure(In(ProcedureName), In(ProcedureDescription));
}

void TVORTAQSession::DeleteRemoteProcedure(const std::string& ProcedureName) {
  AdminSession().DeleteRemoteProcedure(In(ProcedureName));
}

void TVORTAQSession::GetRemoteProcedureUserNames(const std::string& ProcedureName,
                                                 db::TStrings& List) {
  TDataSession& s = AdminSession();
  FillList(List, [&](std::vector<std::string>& names) {
    s.GetRemoteProcedureUserNames(In(ProcedureName), names);
  });
}

void TVORTAQSession::GetRemoteProcedureUser(const std::string& ProcedureName,
                                            const std::string& AuthorizedUser,
                                            TProcedureRights& UserRights) {
  TDataSession& s = AdminSession();
  UserRights = {};
  std::uint32_t rights = 0;
  s.GetRemoteProcedureUser(In(ProcedureName), In(AuthorizedUser), rights);
  UserRights = WordToProcedureRights(rights);
}

void TVORTAQSession::AddRemoteProcedureUser(const std::string& ProcedureName,
                                            const std::string& AuthorizedUser,
                                            TProcedureRights RightsToAssign) {
  AdminSession().AddRemoteProcedureUser(In(ProcedureName), In(AuthorizedUser),
                                        ProcedureRightsToWord(RightsToAssign));
}

void TVORTAQSession::ModifyRemoteProcedureUser(const std::string& ProcedureName,
                                               const std::string& AuthorizedUser,
                                               TProcedureRights RightsToAssign) {
  AdminSession().ModifyRemoteProcedureUser(In(ProcedureName), In(AuthorizedUser),
                                           ProcedureRightsToWord(RightsToAssign));
}

void TVORTAQSession::DeleteRemoteProcedureUser(const std::string& ProcedureName,
                                               const std::string& AuthorizedUser) {
  AdminSession().DeleteRemoteProcedureUser(In(ProcedureName), In(AuthorizedUser));
}

void TVORTAQSession::GetRemoteEventNames(db::TStrings& List) {
  TDataSession& s = AdminSession();
  FillList(List, [&](std::vector<std::string>& names) { s.GetRemoteEventNames(names); });
}

void TVORTAQSession::GetRemoteEvent(const std::string& EventName, std::string& EventDescription,
                                    TEventRunType& EventRunType, TDateTime& EventStartDate,
                                    TDateTime& EventEndDate, TDateTime& EventStartTime,
                                    TDateTime& EventEndTime, std::uint16_t& EventInterval,
                                    TEventDays& EventDays, TEventDayOfMonth& EventDayOfMonth,
                                    TEventDayOfWeek& EventDayOfWeek, TEventMonths& EventMonths,
                                    TDateTime& EventLastRun) {
  TDataSession& s = AdminSession();
  if (!s.IsRemote()) {
    EventDescription.clear();
    return;
  }
  TConfigEvent event;
  s.GetRemoteEvent(In(EventName), event);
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

void TVORTAQSession::AddRemoteEvent(const std::string& EventName,
                                    const std::string& EventDescription,
                                    TEventRunType EventRunType, TDateTime EventStartDate,
                                    TDateTime EventEndDate, TDateTime EventStartTime,
                                    TDateTime EventEndTime, std::uint16_t EventInterval,
                                    const TEventDays& EventDays, TEventDayOfMonth EventDayOfMonth,
                                    TEventDayOfWeek EventDayOfWeek,
                                    const TEventMonths& EventMonths) {
  AdminSession().AddRemoteEvent(
      In(EventName), EventOf(EventDescription, EventRunType, EventStartDate, EventEndDate,
                             EventStartTime, EventEndTime, EventInterval, EventDays,
                             EventDayOfMonth, EventDayOfWeek, EventMonths));
}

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
      In(EventName), EventOf(EventDescription, EventRunType, EventStartDate, EventEndDate,
                             EventStartTime, EventEndTime, EventInterval, EventDays,
                             EventDayOfMonth, EventDayOfWeek, EventMonths));
}

void TVORTAQSession::DeleteRemoteEvent(const std::string& EventName) {
  AdminSession().DeleteRemoteEvent(In(EventName));
}

void TVORTAQSession::GetRemoteConfig(bool& DenyLogins, std::uint16_t& MaxConnections,
                                     std::uint16_t& ConnectTimeout,
                                     std::uint16_t& DeadSessionInterval,
                                     std::uint16_t& DeadSessionExpires,
                                     std::uint16_t& MaxDeadSessions, std::string& TempDirectory,
                                     db::TStrings& AuthorizedAddresses,
                                     db::TStrings& BlockedAddresses) {
  TDataSession& s = AdminSession();
  AuthorizedAddresses.Clear();
  BlockedAddresses.Clear();
  if (!s.IsRemote()) return;
  TConfigServerSettings settings;
  s.GetRemoteConfig(settings);
  DenyLogins = settings.DenyLogins;
  MaxConnections = settings.MaxConnections;
  ConnectTimeout = settings.Timeout;
  DeadSessionInterval = settings.DeadSessionInterval;
  DeadSessionExpires = settings.DeadSessionExpires;
  MaxDeadSessions = settings.MaxDeadSessions;
  TempDirectory = Out(settings.TemporaryDirectory);
  FillList(AuthorizedAddresses,
           [&](std::vector<std::string>& names) { names = settings.AuthorizedAddresses; });
  FillList(BlockedAddresses,
           [&](std::vector<std::string>& names) { names = settings.BlockedAddresses; });
}

void TVORTAQSession::ModifyRemoteConfig(bool DenyLogins, std::uint16_t MaxConnections,
                                        std::uint16_t ConnectTimeout,
                                        std::uint16_t DeadSessionInterval,
                                        std::uint16_t DeadSessionExpires,
                                        std::uint16_t MaxDeadSessions,
                                        const std::string& TempDirectory,
                                        const db::TStrings& AuthorizedAddresses,
                                        const db::TStrings& BlockedAddresses) {
  TDataSession& s = AdminSession();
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
  s.ModifyRemoteConfig(settings);
}

std::int32_t TVORTAQSession::GetRemoteLogCount() { return AdminSession().GetRemoteLogCount(); }

TLogRecord TVORTAQSession::GetRemoteLogRecord(std::int32_t Number) {
  TDataSession& s = AdminSession();
  TLogRecord record{};
  s.GetRemoteLogRecord(Number, &record);
  return record;
}

void TVORTAQSession::StartRemoteServer() { AdminSession().StartRemoteServer(); }
void TVORTAQSession::StopRemoteServer() { AdminSession().StopRemoteServer(); }

std::string TVORTAQSession::GetRemoteEngineVersion() {
  return Out(AdminSession().GetRemoteEngineVersion());
}

TDateTime TVORTAQSession::GetRemoteDateTime() { return AdminSession().GetRemoteDateTime(); }
TDateTime TVORTAQSession::GetRemoteUTCDateTime() { return AdminSession().GetRemoteUTCDateTime(); }
std::int64_t TVORTAQSession::GetRemoteUpTime() { return AdminSession().GetRemoteUpTime(); }
double TVORTAQSession::GetRemoteMemoryUsage() { return AdminSession().GetRemoteMemoryUsage(); }

std::string TVORTAQSession::GetRemoteServerName() {
  return Out(AdminSession().GetRemoteServerName());
}

std::string TVORTAQSession::GetRemoteServerDescription() {
  return Out(AdminSession().GetRemoteServerDescription());
}

std::string TVORTAQSession::GetRemoteMainAddress() {
  return Out(AdminSession().GetRemoteMainAddress());
}

std::int32_t TVORTAQSession::GetRemoteMainPort() { return AdminSession().GetRemoteMainPort(); }

std::int32_t TVORTAQSession::GetRemoteMainThreadCacheSize() {
  return AdminSession().GetRemoteMainThreadCacheSize();
}

std::string TVORTAQSession::GetRemoteAdminAddress() {
  return Out(AdminSession().GetRemoteAdminAddress());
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

bool TVORTAQSession::GetRemoteSessionInfo(std::int32_t SessionNum, std::int32_t& SessionID,
                                          TDateTime& CreatedOn, TDateTime& LastConnectedOn,
                                          std::string& UserName, std::string& UserAddress,
                                          bool& Encrypted, std::string& LastUserAddress) {
  TDataSession& s = AdminSession();
  TServerSessionInfo info;
  if (!s.GetRemoteSessionInfo(SessionNum, info)) return false;
  SessionID = info.SessionID;
  CreatedOn = info.CreatedOn;
  LastConnectedOn = info.LastConnectedOn;
  UserName = Out(info.UserName);
  UserAddress = Out(info.UserAddress);
  Encrypted = info.Encrypted;
  LastUserAddress = Out(info.LastUserAddress);
  return true;
}

bool TVORTAQSession::DisconnectRemoteSession(std::int32_t SessionID) {
  return AdminSession().DisconnectRemoteSession(SessionID);
}

bool TVORTAQSession::RemoveRemoteSession(std::int32_t SessionID) {
  return AdminSession().RemoveRemoteSession(SessionID);
}

void TVORTAQSession::RemoveAllRemoteMemoryTables() {
  AdminSession().RemoveAllRemoteMemoryTables();
}

}  // namespace vortaq::components
