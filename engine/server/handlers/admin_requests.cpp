// The administration port's requests on the configuration and on the
// server object (TAdminThread's handlers). Every handler reads all its
// items, acts, and packs its reply; a refusal raises the configuration's
// engine error, which becomes the error reply.
#include <array>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/sessions/admin_request_codes.h"
#include "library/os/process.h"
#include "library/text/locale_compare.h"
#include "server/handlers/admin_thread.h"
#include "server/server/database_server.h"
#include "server/server/log_record.h"

namespace vortaq {

namespace {

constexpr std::uint16_t kInvalidProcedure = 11299;
constexpr std::uint16_t kNoProcedure = 11300;
constexpr std::uint16_t kDuplicateProcedure = 11301;
constexpr std::uint16_t kInvalidProcedureUser = 11302;
constexpr std::uint16_t kNoProcedureUser = 11303;
constexpr std::uint16_t kDuplicateProcedureUser = 11304;
constexpr std::uint16_t kInvalidEvent = 11305;
constexpr std::uint16_t kNoEvent = 11306;
constexpr std::uint16_t kDuplicateEvent = 11307;
// Clients before 4.09 send and expect no connection limit for a user.
constexpr std::int64_t kVersionUserLimit = 40900;

// The names an error may mention. Callers fill it by position, as in {user}, {{}, database}, {{},
// {}, procedure} or {{}, {}, {}, event}, so reordering the fields would put names in the wrong
// place without a compile error.
struct TNamed {
  std::string User, Database, Procedure, Event;
};

// Does not return, and the handlers rely on that: the code after a Raise runs only when the check
// passed, with no else or return in between. The server's own name is added to each error here.
[[noreturn]] void Raise(TDatabaseServer& Server, std::uint16_t Code, const TNamed& Named) {
  TErrorNames names;
  names.RemoteName = Server.Name();
  names.UserName = Named.User;
  names.DatabaseName = Named.Database;
  names.ProcedureName = Named.Procedure;
  names.EventName = Named.Event;
  Server.Engine().RaiseError(Code, names);
}

// Reads one item of exactly N bytes, one byte per flag, where any nonzero byte means true. N comes
// from the array's type, so changing the size of Days or Months changes what clients must send.
template <std::size_t N>
void UnpackFlags(TDatabaseServer& Server, TMessageReader& R, std::array<bool, N>& Flags) {
  std::uint8_t bytes[N];
  // A count other than N means the item does not have the expected size, and the request is
  // refused before any flag is set.
  if (R.Unpack(bytes, static_cast<std::int32_t>(N)) != static_cast<std::int32_t>(N)) {
    Server.Engine().RaiseError(VORTAQ_UNCOMPRESS);
  }
  for (std::size_t i = 0; i < N; ++i) Flags[i] = bytes[i] != 0;
}

// Writes the layout UnpackFlags reads, with true always sent as 1.
template <std::size_t N>
void PackFlags(TMessageWriter& W, const std::array<bool, N>& Flags) {
  std::uint8_t bytes[N];
  for (std::size_t i = 0; i < N; ++i) bytes[i] = Flags[i] ? 1 : 0;
  W.Pack(bytes, static_cast<std::int32_t>(N));
}

// A count followed by that many texts, the form UnpackList reads back. An empty list is just the
// count 0.
void PackList(TMessageWriter& W, const std::vector<std::string>& List) {
  W.PackInt32(static_cast<std::int32_t>(List.size()));
  for (const std::string& s : List) W.PackText(s);
}

// The count comes from the client, so it is checked against the bytes left before the loop trusts
// it. With 40 bytes remaining at most 10 entries can follow, and a claim of 11 or of -1 is refused
// at once.
std::vector<std::string> UnpackList(TDatabaseServer& Server, TMessageReader& R) {
  const std::int32_t count = R.UnpackInt32();
  // Every entry is an item of at least 4 bytes.
  if (count < 0 || count > R.RemainingSize() / 4) Server.Engine().RaiseError(VORTAQ_UNCOMPRESS);
  std::vector<std::string> list;
  for (std::int32_t i = 0; i < count; ++i) list.push_back(R.UnpackText());
  return list;
}

// The order of these reads is the wire format and matches what REQUEST_GETEVENT packs, so a new
// field has to be placed alike in both. LastRun is not among the items and keeps its default in
// the result.
TConfigEvent UnpackEvent(TDatabaseServer& Server, TMessageReader& R) {
  TConfigEvent e;
  e.Description = R.UnpackText();
  e.RunType = R.UnpackByte();
  e.StartDate = R.UnpackDouble();
  e.EndDate = R.UnpackDouble();
  e.StartTime = R.UnpackDouble();
  e.EndTime = R.UnpackDouble();
  e.Interval = R.UnpackWord();
  UnpackFlags(Server, R, e.Days);
  e.DayOfMonth = R.UnpackByte();
  e.DayOfWeek = R.UnpackByte();
  UnpackFlags(Server, R, e.Months);
  return e;
}

// Starts a successful reply; the items, if there are any, are packed after it. The configuration
// handlers call it after their last possible Raise, so a refusal does not leave a reply half
// packed.
void BeginEmpty(TConnectionExchange& X) { X.BeginPack(0); }

}  // namespace

// Answers one configuration request. A case that breaks out of the switch reaches the shared
// EndPack and returns true; a code without a case returns false with nothing read or packed, so
// the caller can still handle it elsewhere.
bool TAdminThread::HandleConfigurationRequest(TConnectionExchange& X, std::uint16_t Code) {
  TMessageReader& r = X.Request();
  TMessageWriter& w = X.Reply();
  TConfiguration& c = FServer.Configuration();
  TDatabaseServer& s = FServer;
  switch (Code) {
    // --- Users ---------------------------------------------------------------------
    case REQUEST_GETUSERNAMES: {
      BeginEmpty(X);
      PackList(w, c.GetUserList());
      break;
    }
    case REQUEST_ADDUSER:
    case REQUEST_MODIFYUSER: {
      const std::string user = r.UnpackText();
      const std::string password = r.UnpackText();
      const std::string description = r.UnpackText();
      const bool admin = r.UnpackBoolean();
      // The limit is the last item, so its absence shifts nothing else. An older client gets 100,
      // both when adding and when modifying.
      const std::uint16_t max = FClientVersion >= kVersionUserLimit ? r.UnpackWord() : 100;
      if (Code == REQUEST_ADDUSER) {
        // Only adding checks for an empty name; modifying one is left to fail the lookup like
        // another unknown user.
        if (user.empty()) Raise(s, VORTAQ_REMOTEINVUSER, {user});
        if (!c.AddUser(user, password, description, admin, max)) Raise(s, VORTAQ_REMOTEDUPUSER, {user});
      } else if (!c.ModifyUser(user, password, description, admin, max)) {
        // ModifyUser reports failure without a reason, so the lookup supplies it: a user who still
        // exists was refused as the last administrator, otherwise there is no such user.
        TConfigUser u;
        Raise(s, c.GetUser(user, u) ? VORTAQ_REMOTELASTADMIN : VORTAQ_REMOTENOUSER, {user});
      } else if (SameConfigName(user, FUserName)) {
        // A password this session gave itself keeps it (a demotion still
        // ends it at its next request).
        FUserStamp = c.UserStamp(user);
        // The session entry gets the same new stamp as FUserStamp, so the two agree after the
        // user's data changed.
        FServer.AdminSessions().Login(FSession, FUserName, FUserStamp);
      }
      BeginEmpty(X);
      break;
    }
    case REQUEST_DELETEUSER: {
      const std::string user = r.UnpackText();
      if (!c.DeleteUser(user)) {
        TConfigUser u;
        // The same two reasons as for a failed modify: a user still found is the last
        // administrator, one not found never was there to delete.
        Raise(s, c.GetUser(user, u) ? VORTAQ_REMOTELASTADMIN : VORTAQ_REMOTENOUSER, {user});
      }
      BeginEmpty(X);
      break;
    }
    case REQUEST_GETUSER: {
      const std::string user = r.UnpackText();
      TConfigUser u;
      if (!c.GetUser(user, u)) Raise(s, VORTAQ_REMOTENOUSER, {user});
      BeginEmpty(X);
      w.PackText(u.Password);
      w.PackText(u.Description);
      w.PackBoolean(u.Administrator);
      // Packed last and only for clients that know it, mirroring how the add and modify requests
      // read it.
      if (FClientVersion >= kVersionUserLimit) w.PackWord(u.MaxConnections);
      break;
    }
    // --- Databases -----------------------------------------------------------------
    case REQUEST_GETDBNAMES: {
      BeginEmpty(X);
      PackList(w, c.GetDatabaseList(FUserName, false));
      break;
    }
    case REQUEST_ADDDB:
    case REQUEST_MODIFYDB: {
      const std::string name = r.UnpackText();
      // Refused before the other items are read.
      if (Code == REQUEST_ADDDB &&
          (name.empty() || AnsiSameText(name, "Memory") || AnsiSameText(name, "Remote_Query"))) {
        // The two reserved names are refused whatever their letter case, and only when adding. The
        // name goes in the second slot, the database's.
        Raise(s, VORTAQ_REMOTEINVDB, {{}, name});
      }
      const std::string description = r.UnpackText();
      const std::string path = r.UnpackText();
      // Set by the configuration to say that a failure concerns the folder rather than the name.
      bool folder = false;
      const bool done = Code == REQUEST_ADDDB ? c.AddDatabase(name, description, path, folder)
                                              : c.ModifyDatabase(name, description, path, folder);
      if (!done) {
        // A folder problem wins for both requests. Otherwise the code decides: a failed add means
        // the name is taken, a failed modify that it does not exist.
        Raise(s, folder ? VORTAQ_REMOTEINVDB : Code == REQUEST_ADDDB ? VORTAQ_REMOTEDUPDB : VORTAQ_REMOTENODB,
              {{}, name});
      }
      BeginEmpty(X);
      break;
    }
    case REQUEST_DELETEDB: {
      const std::string name = r.UnpackText();
      if (!c.DeleteDatabase(name)) Raise(s, VORTAQ_REMOTENODB, {{}, name});
      BeginEmpty(X);
      break;
    }
    case REQUEST_GETDB: {
      const std::string name = r.UnpackText();
      std::string description, path;
      if (!c.GetDatabase(name, description, path)) Raise(s, VORTAQ_REMOTENODB, {{}, name});
      BeginEmpty(X);
      w.PackText(description);
      w.PackText(path);
      break;
    }
    case REQUEST_GETDBUSERNAMES: {
      const std::string name = r.UnpackText();
      std::vector<std::string> list;
      // False means the database is missing; a database without users is no error and answers with
      // a count of 0.
      if (!c.GetDatabaseUserList(name, list)) Raise(s, VORTAQ_REMOTENODB, {{}, name});
      BeginEmpty(X);
      PackList(w, list);
      break;
    }
    case REQUEST_ADDDBUSER:
    case REQUEST_MODIFYDBUSER:
    case REQUEST_DELETEDBUSER:
    case REQUEST_GETDBUSER: {
      // The four requests start with the same two items, which is why they share a case; only add
      // and modify carry rights as a third.
      const std::string name = r.UnpackText();
      const std::string user = r.UnpackText();
      std::uint32_t rights = 0;
      if (Code == REQUEST_ADDDBUSER || Code == REQUEST_MODIFYDBUSER) {
        rights = static_cast<std::uint32_t>(r.UnpackInt32());
      }
      // Checked before the database, so an empty user on an unknown database is reported as an
      // invalid user.
      if (Code == REQUEST_ADDDBUSER && user.empty()) Raise(s, VORTAQ_REMOTEINVDBUSER, {user, name});
      std::string description, path;
      // Only the result matters here, not the description or path. With the database known to
      // exist, a failure further down can be blamed on the user's entry.
      if (!c.GetDatabase(name, description, path)) Raise(s, VORTAQ_REMOTENODB, {{}, name});
      bool done = false;
      switch (Code) {
        case REQUEST_ADDDBUSER: done = c.AddDatabaseUser(name, user, rights); break;
        case REQUEST_MODIFYDBUSER: done = c.ModifyDatabaseUser(name, user, rights); break;
        case REQUEST_DELETEDBUSER: done = c.DeleteDatabaseUser(name, user); break;
        // Only REQUEST_GETDBUSER gets here, and it fills rights for the reply.
        default: done = c.GetDatabaseUser(name, user, rights); break;
      }
      if (!done) {
        // Add fails because the entry exists already, the other three because it does not.
        Raise(s, Code == REQUEST_ADDDBUSER ? VORTAQ_REMOTEDUPDBUSER : VORTAQ_REMOTENODBUSER, {user, name});
      }
      BeginEmpty(X);
      // The rights travel as a signed 32-bit item in both directions; the casts keep the bits, so
      // a set top bit survives the round trip.
      if (Code == REQUEST_GETDBUSER) w.PackInt32(static_cast<std::int32_t>(rights));
      break;
    }
    // --- Procedures ----------------------------------------------------------------
    case REQUEST_GETPROCNAMES: {
      BeginEmpty(X);
      PackList(w, c.GetProcedureList(FUserName, true));
      break;
    }
    case REQUEST_ADDPROC:
    case REQUEST_MODIFYPROC: {
      const std::string name = r.UnpackText();
      const std::string description = r.UnpackText();
      // Both items are read before any check, then add and modify part: add can fail on an empty
      // or a taken name, modify only on an unknown one.
      if (Code == REQUEST_ADDPROC) {
        if (name.empty()) Raise(s, kInvalidProcedure, {{}, {}, name});
        if (!c.AddProcedure(name, description)) Raise(s, kDuplicateProcedure, {{}, {}, name});
      } else if (!c.ModifyProcedure(name, description)) {
        Raise(s, kNoProcedure, {{}, {}, name});
      }
      BeginEmpty(X);
      break;
    }
    case REQUEST_DELETEPROC: {
      const std::string name = r.UnpackText();
      if (!c.DeleteProcedure(name)) Raise(s, kNoProcedure, {{}, {}, name});
      BeginEmpty(X);
      break;
    }
    case REQUEST_GETPROC: {
      const std::string name = r.UnpackText();
      std::string description;
      if (!c.GetProcedure(name, description)) Raise(s, kNoProcedure, {{}, {}, name});
      BeginEmpty(X);
      w.PackText(description);
      break;
    }
    case REQUEST_GETPROCUSERNAMES: {
      const std::string name = r.UnpackText();
      std::vector<std::string> list;
      // As with databases, a false result means the procedure itself is missing, not that its list
      // is empty.
      if (!c.GetProcedureUserList(name, list)) Raise(s, kNoProcedure, {{}, {}, name});
      BeginEmpty(X);
      PackList(w, list);
      break;
    }
    // Follows the same steps as the database users above, with the procedure in place of the
    // database; a change to the order of checks in one belongs in the other too.
    case REQUEST_ADDPROCUSER:
    case REQUEST_MODIFYPROCUSER:
    case REQUEST_DELETEPROCUSER:
    case REQUEST_GETPROCUSER: {
      const std::string name = r.UnpackText();
      const std::string user = r.UnpackText();
      std::uint32_t rights = 0;
      if (Code == REQUEST_ADDPROCUSER || Code == REQUEST_MODIFYPROCUSER) {
        rights = static_cast<std::uint32_t>(r.UnpackInt32());
      }
      if (Code == REQUEST_ADDPROCUSER && user.empty()) Raise(s, kInvalidProcedureUser, {user, {}, name});
      std::string description;
      // Settles that the procedure exists, so that a later failure can be reported as a duplicate
      // or missing user.
      if (!c.GetProcedure(name, description)) Raise(s, kNoProcedure, {{}, {}, name});
      bool done = false;
      switch (Code) {
        case REQUEST_ADDPROCUSER: done = c.AddProcedureUser(name, user, rights); break;
        case REQUEST_MODIFYPROCUSER: done = c.ModifyProcedureUser(name, user, rights); break;
        case REQUEST_DELETEPROCUSER: done = c.DeleteProcedureUser(name, user); break;
        // Reached only for REQUEST_GETPROCUSER, whose rights are packed below.
        default: done = c.GetProcedureUser(name, user, rights); break;
      }
      if (!done) Raise(s, Code == REQUEST_ADDPROCUSER ? kDuplicateProcedureUser : kNoProcedureUser, {user, {}, name});
      BeginEmpty(X);
      if (Code == REQUEST_GETPROCUSER) w.PackInt32(static_cast<std::int32_t>(rights));
      break;
    }
    // --- Events --------------------------------------------------------------------
    case REQUEST_GETEVENTNAMES: {
      BeginEmpty(X);
      PackList(w, c.GetEventList());
      break;
    }
    case REQUEST_ADDEVENT:
    case REQUEST_MODIFYEVENT: {
      const std::string name = r.UnpackText();
      // The whole event is read before the name is checked, so a malformed flag item is reported
      // ahead of an empty name.
      const TConfigEvent event = UnpackEvent(s, r);
      if (Code == REQUEST_ADDEVENT) {
        if (name.empty()) Raise(s, kInvalidEvent, {{}, {}, {}, name});
        if (!c.AddEvent(name, event)) Raise(s, kDuplicateEvent, {{}, {}, {}, name});
      } else if (!c.ModifyEvent(name, event)) {
        Raise(s, kNoEvent, {{}, {}, {}, name});
      }
      BeginEmpty(X);
      break;
    }
    case REQUEST_DELETEEVENT: {
      const std::string name = r.UnpackText();
      if (!c.DeleteEvent(name)) Raise(s, kNoEvent, {{}, {}, {}, name});
      BeginEmpty(X);
      break;
    }
    case REQUEST_GETEVENT: {
      const std::string name = r.UnpackText();
      // The items go out in the order UnpackEvent reads them, with LastRun added at the end.
      // InProgress and StartRun, which the scheduler keeps, are not sent.
      TConfigEvent e;
      if (!c.GetEvent(name, e)) Raise(s, kNoEvent, {{}, {}, {}, name});
      BeginEmpty(X);
      w.PackText(e.Description);
      w.PackByte(e.RunType);
      w.PackDouble(e.StartDate);
      w.PackDouble(e.EndDate);
      w.PackDouble(e.StartTime);
      w.PackDouble(e.EndTime);
      w.PackWord(e.Interval);
      PackFlags(w, e.Days);
      w.PackByte(e.DayOfMonth);
      w.PackByte(e.DayOfWeek);
      PackFlags(w, e.Months);
      w.PackDouble(e.LastRun);
      break;
    }
    // --- Settings ------------------------------------------------------------------
    case REQUEST_MODIFYCONFIG: {
      // Filled completely before anything is applied, so a list with an impossible count leaves
      // the current settings untouched.
      TConfigServerSettings settings;
      settings.DenyLogins = r.UnpackBoolean();
      settings.MaxConnections = r.UnpackWord();
      settings.Timeout = r.UnpackWord();
      settings.DeadSessionInterval = r.UnpackWord();
      settings.DeadSessionExpires = r.UnpackWord();
      settings.MaxDeadSessions = r.UnpackWord();
      settings.TemporaryDirectory = r.UnpackText();
      settings.AuthorizedAddresses = UnpackList(s, r);
      settings.BlockedAddresses = UnpackList(s, r);
      // Goes through the server object rather than straight to the configuration, unlike the other
      // changes in this switch.
      s.ModifyServerSettings(settings);
      BeginEmpty(X);
      break;
    }
    case REQUEST_GETCONFIG: {
      // A local copy, so the items packed below all come from one reading of the settings. Their
      // order matches REQUEST_MODIFYCONFIG.
      const TConfigServerSettings settings = c.GetServer();
      BeginEmpty(X);
      w.PackBoolean(settings.DenyLogins);
      w.PackWord(settings.MaxConnections);
      w.PackWord(settings.Timeout);
      w.PackWord(settings.DeadSessionInterval);
      w.PackWord(settings.DeadSessionExpires);
      w.PackWord(settings.MaxDeadSessions);
      w.PackText(settings.TemporaryDirectory);
      PackList(w, settings.AuthorizedAddresses);
      PackList(w, settings.BlockedAddresses);
      break;
    }
    default:
      return false;
  }
  X.EndPack();
  return true;
}

// The counterpart for requests on the server object, with the same contract: true once a reply is
// complete, false for a code it does not know, before touching the request or the reply.
bool TAdminThread::HandleServerRequest(TConnectionExchange& X, std::uint16_t Code) {
  TMessageReader& r = X.Request();
  TMessageWriter& w = X.Reply();
  TDatabaseServer& s = FServer;
  switch (Code) {
    case REQUEST_GETLOGCOUNT: {
      // Fetched before the reply is begun, so an error raised by the call does not interrupt
      // packing.
      const std::int32_t count = s.GetLogCount();
      BeginEmpty(X);
      w.PackInt32(count);
      break;
    }
    case REQUEST_GETLOGRECORD: {
      const TDataLogRecord record = s.GetLogRecord(r.UnpackInt32());
      BeginEmpty(X);
      // The record is sent as its raw bytes, so the struct's field order, sizes and padding are
      // part of the protocol and cannot change without changing what clients receive.
      w.Pack(&record, sizeof(record));
      break;
    }
    case REQUEST_GETSERVERNAME:
      BeginEmpty(X);
      w.PackText(s.Name());
      break;
    case REQUEST_GETSERVERDESC:
      BeginEmpty(X);
      w.PackText(s.Description());
      break;
    case REQUEST_STARTSERVER:
      // The reply is begun only after the call returns, so an error raised while starting becomes
      // the error reply instead.
      s.StartMainServer();
      BeginEmpty(X);
      break;
    case REQUEST_STOPSERVER:
      s.StopMainServer();
      BeginEmpty(X);
      break;
    case REQUEST_GETUPTIME:
      BeginEmpty(X);
      w.PackInt64(s.GetUpTime());
      break;
    case REQUEST_GETMEMORYUSAGE:
      BeginEmpty(X);
      w.PackDouble(0);
      break;
    case REQUEST_GETMAINPORT:
      BeginEmpty(X);
      w.PackInt32(s.MainPortSetting());
      break;
    case REQUEST_GETADMINPORT:
      BeginEmpty(X);
      w.PackInt32(s.AdminPortSetting());
      break;
    case REQUEST_GETMAINADDRESS:
      BeginEmpty(X);
      w.PackText(s.MainAddress());
      break;
    case REQUEST_GETMAINTHREADCACHESIZE:
      BeginEmpty(X);
      w.PackInt32(s.MainThreadCacheSize());
      break;
    case REQUEST_GETADMINADDRESS:
      BeginEmpty(X);
      w.PackText(s.AdminAddress());
      break;
    case REQUEST_GETADMINTHREADCACHESIZE:
      BeginEmpty(X);
      w.PackInt32(s.AdminThreadCacheSize());
      break;
    case REQUEST_GETSESSIONS: {
      const std::int32_t count = s.GetServerSessionCount();
      BeginEmpty(X);
      w.PackInt32(count);
      break;
    }
    case REQUEST_GETCONNECTEDSESSIONS: {
      const std::int32_t count = s.GetServerConnectedSessionCount();
      BeginEmpty(X);
      w.PackInt32(count);
      break;
    }
    case REQUEST_GETSESSIONINFO: {
      TServerSessionInfo info;
      // An unknown session is an answer here, not an error: the reply is then the single boolean
      // false. A client has to read that flag before expecting the seven items that follow it.
      const bool found = s.GetServerSessionInfo(r.UnpackInt32(), info);
      BeginEmpty(X);
      w.PackBoolean(found);
      if (found) {
        w.PackInt32(info.SessionID);
        w.PackDouble(info.CreatedOn);
        w.PackDouble(info.LastConnectedOn);
        w.PackText(info.UserName);
        w.PackText(info.UserAddress);
        w.PackBoolean(info.Encrypted);
        w.PackText(info.LastUserAddress);
      }
      break;
    }
    case REQUEST_DISCONNECTSESSION:
    case REQUEST_REMOVESESSION: {
      const std::int32_t id = r.UnpackInt32();
      // Both requests take one session number and report success as a boolean, so failing to find
      // the session does not raise an error.
      const bool done = Code == REQUEST_DISCONNECTSESSION ? s.DisconnectServerSession(id) : s.RemoveServerSession(id);
      BeginEmpty(X);
      w.PackBoolean(done);
      break;
    }
    case REQUEST_GETDATETIME:
      BeginEmpty(X);
      // The same local clock the event scheduler uses when no other is set, so a client can
      // compare it with event times.
      w.PackDouble(OSGetLocalDateTime());
      break;
    case REQUEST_GETUTCDATETIME:
      BeginEmpty(X);
      w.PackDouble(s.GetUTCDateTime());
      break;
    default:
      return false;
  }
  X.EndPack();
  return true;
}

}  // namespace vortaq
