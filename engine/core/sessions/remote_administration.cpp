// The requests a remote session makes of its server about the server
// itself and the logged-in user.
#include <array>
#include <cstring>
#include <functional>

#include "core/sessions/admin_request_codes.h"
#include "core/sessions/data_session.h"

namespace vortaq {

namespace {

// Sends a request without items and returns the text of the reply. A session that is not remote
// gets an empty text without any exchange, which a caller cannot tell from an empty answer.
std::string AskText(TDataSession& Session, std::uint16_t Code) {
  if (!Session.IsRemote()) return {};
  TRemoteRequest request(Session, Code);
  request.Exchange();
  return request.UnpackText();
}

// Reads one double from the reply, so it serves other plain doubles too, such as the one in
// GetRemoteMemoryUsage. Zero also means that the session is not remote.
double AskTime(TDataSession& Session, std::uint16_t Code) {
  if (!Session.IsRemote()) return 0;
  TRemoteRequest request(Session, Code);
  request.Exchange();
  return request.UnpackDouble();
}

// The list is cleared before the remote test, so a local session leaves it empty instead of with
// old names. The reply is a count followed by that many texts; a count of zero or less adds
// nothing.
void AskNames(TDataSession& Session, std::uint16_t Code, std::vector<std::string>& List) {
  List.clear();
  if (!Session.IsRemote()) return;
  TRemoteRequest request(Session, Code);
  request.Exchange();
  const std::int32_t count = request.UnpackInt32();
  // Each name is an item of at least 4 bytes: a count the reply cannot
  // hold runs into 15002 before the list grows past it.
  for (std::int32_t i = 0; i < count; ++i) List.push_back(request.UnpackText());
}

}  // namespace

std::string TDataSession::GetRemoteServerName() { return AskText(*this, REQUEST_GETSERVERNAME); }

std::string TDataSession::GetRemoteServerDescription() { return AskText(*this, REQUEST_GETSERVERDESC); }

double TDataSession::GetRemoteDateTime() { return AskTime(*this, REQUEST_GETDATETIME); }

double TDataSession::GetRemoteUTCDateTime() { return AskTime(*this, REQUEST_GETUTCDATETIME); }

// On a session that is not remote the call returns without an error, so a plain return does not
// prove that a server changed anything.
void TDataSession::ModifyRemoteUserPassword(std::string_view UserName, std::string_view UserPassword) {
  if (!FIsRemote) return;
  TRemoteRequest request(*this, REQUEST_MODIFYUSERPASSWORD);
  request.PackText(UserName);
  request.PackText(UserPassword);
  request.Exchange();
}

void TDataSession::GetRemoteDatabaseNames(std::vector<std::string>& DatabaseNamesList) {
  AskNames(*this, REQUEST_GETDBNAMES, DatabaseNamesList);
}

void TDataSession::GetRemoteProcedureNames(std::vector<std::string>& ProcedureNamesList) {
  AskNames(*this, REQUEST_GETPROCNAMES, ProcedureNamesList);
}

void TDataSession::GetRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                         std::uint32_t& UserRights) {
  // UserRights keeps the caller's value when the session is not remote, so it needs a starting
  // value.
  if (!FIsRemote) return;
  TRemoteRequest request(*this, REQUEST_GETDBUSER);
  request.PackText(DatabaseName);
  request.PackText(AuthorizedUser);
  request.Exchange();
  // The rights are 32 unsigned bits carried as a signed integer. The cast gives the bits back
  // unchanged, so -2147483648 becomes 0x80000000.
  UserRights = static_cast<std::uint32_t>(request.UnpackInt32());
}

}  // namespace vortaq

// --- Administration of the server -----------------------------------------------------

namespace vortaq {

namespace {

// Servers from 4.09 send and expect a user's connection limit.
constexpr std::int64_t kVersionUserLimit = 40900;

// One request whose items Fill packs and whose reply Read reads; nothing
// on a session that is not remote.
template <class Fill, class Read>
void Ask(TDataSession& Session, std::uint16_t Code, Fill&& FillItems, Read&& ReadItems) {
  // The order is fixed: the items are packed before Exchange, and the reply can be read only after
  // it. When Exchange throws, ReadItems does not run, so whatever it would have filled stays as it
  // was.
  if (!Session.IsRemote()) return;
  TRemoteRequest request(Session, Code);
  FillItems(request);
  request.Exchange();
  ReadItems(request);
}

// For requests whose reply is not looked at: an Ask with a reader that does nothing. FillItems is
// called before Tell returns, so the lambdas passed in below may capture their arguments by
// reference.
void Tell(TDataSession& Session, std::uint16_t Code, const std::function<void(TRemoteRequest&)>& FillItems) {
  Ask(Session, Code, FillItems, [](TRemoteRequest&) {});
}

// Like AskNames, for requests that take one name to ask about. Clearing comes before Ask, so the
// list ends up empty on a session that is not remote.
void Names(TDataSession& Session, std::uint16_t Code, std::string_view Name, std::vector<std::string>& List) {
  List.clear();
  Ask(
      Session, Code, [&](TRemoteRequest& r) { r.PackText(Name); },
      [&](TRemoteRequest& r) {
        const std::int32_t count = r.UnpackInt32();
        for (std::int32_t i = 0; i < count; ++i) List.push_back(r.UnpackText());
      });
}

// Reads a list as PackNames writes it, the count and then the names. It adds to what List already
// holds, where AskNames and Names clear first.
void AppendNames(TRemoteRequest& r, std::vector<std::string>& List) {
  const std::int32_t count = r.UnpackInt32();
  for (std::int32_t i = 0; i < count; ++i) List.push_back(r.UnpackText());
}

// The count goes first so that the reader knows where this list ends and the next item starts: two
// names a and b are packed as 2, a, b, and an empty list as 0 alone.
void PackNames(TRemoteRequest& r, const std::vector<std::string>& List) {
  r.PackInt32(static_cast<std::int32_t>(List.size()));
  for (const std::string& s : List) r.PackText(s);
}

// Packs N flags as one item of N bytes, 1 or 0 each. The copy into bytes fixes what is sent,
// whatever size bool has on the platform.
template <std::size_t N>
void PackFlags(TRemoteRequest& r, const std::array<bool, N>& Flags) {
  std::uint8_t bytes[N];
  for (std::size_t i = 0; i < N; ++i) bytes[i] = Flags[i] ? 1 : 0;
  r.Pack(bytes, static_cast<std::int32_t>(N));
}

// The mirror of PackFlags. N comes from the array type, so changing the length of such an array
// changes the message. A byte other than 0 counts as true.
template <std::size_t N>
void UnpackFlags(TRemoteRequest& r, std::array<bool, N>& Flags) {
  std::uint8_t bytes[N];
  r.UnpackFixed(bytes, static_cast<std::int32_t>(N));
  for (std::size_t i = 0; i < N; ++i) Flags[i] = bytes[i] != 0;
}

// Packs a user for both adding and modifying. The connection limit is the last item, so leaving it
// out for an older server does not shift the others: version 40800 gets four items, 40900 gets
// five.
void PackUser(TRemoteRequest& r, std::int64_t ServerVersion, std::string_view UserName,
              std::string_view UserPassword, std::string_view UserDescription, bool IsAdministrator,
              std::uint16_t MaxConnections) {
  r.PackText(UserName);
  r.PackText(UserPassword);
  r.PackText(UserDescription);
  r.PackBoolean(IsAdministrator);
  if (ServerVersion >= kVersionUserLimit) r.PackWord(MaxConnections);
}

// Packs an event in the order in which GetRemoteEvent reads it back, so a change to one needs the
// same change in the other. LastRun is left out: here it is only read from the server's reply.
void PackEvent(TRemoteRequest& r, std::string_view Name, const TConfigEvent& e) {
  r.PackText(Name);
  r.PackText(e.Description);
  r.PackByte(e.RunType);
  r.PackDouble(e.StartDate);
  r.PackDouble(e.EndDate);
  r.PackDouble(e.StartTime);
  r.PackDouble(e.EndTime);
  r.PackWord(e.Interval);
  PackFlags(r, e.Days);
  r.PackByte(e.DayOfMonth);
  r.PackByte(e.DayOfWeek);
  PackFlags(r, e.Months);
}

// Stays 0 when the session is not remote, so a caller who must tell that from a true 0 has to test
// IsRemote first.
std::int32_t AskInt32(TDataSession& Session, std::uint16_t Code) {
  std::int32_t value = 0;
  Ask(Session, Code, [](TRemoteRequest&) {}, [&](TRemoteRequest& r) { value = r.UnpackInt32(); });
  return value;
}

// The answer is the boolean of the reply. False covers both a server that says no and a session
// that is not remote.
bool AskDone(TDataSession& Session, std::uint16_t Code, std::int32_t Id) {
  bool done = false;
  Ask(Session, Code, [&](TRemoteRequest& r) { r.PackInt32(Id); }, [&](TRemoteRequest& r) { done = r.UnpackBoolean(); });
  return done;
}

}  // namespace

void TDataSession::GetRemoteUserNames(std::vector<std::string>& UserNamesList) {
  AskNames(*this, REQUEST_GETUSERNAMES, UserNamesList);
}

void TDataSession::AddRemoteUser(std::string_view UserName, std::string_view UserPassword,
                                 std::string_view UserDescription, bool IsAdministrator,
                                 std::uint16_t MaxConnections) {
  // The server's version is read when the items are packed and decides whether MaxConnections goes
  // along. For an older server the argument is dropped without notice.
  Tell(*this, REQUEST_ADDUSER, [&](TRemoteRequest& r) {
    PackUser(r, RemoteEngineVersion(), UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
  });
}

// Packs the same items as AddRemoteUser under another request code. There is no way to send one
// field alone, so a caller changing one has to supply the others, which GetRemoteUser can fetch.
void TDataSession::ModifyRemoteUser(std::string_view UserName, std::string_view UserPassword,
                                    std::string_view UserDescription, bool IsAdministrator,
                                    std::uint16_t MaxConnections) {
  Tell(*this, REQUEST_MODIFYUSER, [&](TRemoteRequest& r) {
    PackUser(r, RemoteEngineVersion(), UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
  });
}

void TDataSession::DeleteRemoteUser(std::string_view UserName) {
  Tell(*this, REQUEST_DELETEUSER, [&](TRemoteRequest& r) { r.PackText(UserName); });
}

// The outputs are written only when a reply is read; on a session that is not remote they keep the
// caller's values.
void TDataSession::GetRemoteUser(std::string_view UserName, std::string& UserPassword, std::string& UserDescription,
                                 bool& IsAdministrator, std::uint16_t& MaxConnections) {
  Ask(*this, REQUEST_GETUSER, [&](TRemoteRequest& r) { r.PackText(UserName); },
      [&](TRemoteRequest& r) {
        UserPassword = r.UnpackText();
        UserDescription = r.UnpackText();
        IsAdministrator = r.UnpackBoolean();
        // The limit is read only from servers that send it, the same test as in PackUser. For one
        // below 40900 the caller gets 100 instead.
        MaxConnections = RemoteEngineVersion() >= kVersionUserLimit ? r.UnpackWord() : 100;
      });
}

void TDataSession::AddRemoteDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                                     std::string_view ServerPath) {
  Tell(*this, REQUEST_ADDDB, [&](TRemoteRequest& r) {
    r.PackText(DatabaseName);
    r.PackText(DatabaseDescription);
    r.PackText(ServerPath);
  });
}

void TDataSession::ModifyRemoteDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                                        std::string_view ServerPath) {
  // The same three items in the same order as in AddRemoteDatabase, so a change of layout belongs
  // in both.
  Tell(*this, REQUEST_MODIFYDB, [&](TRemoteRequest& r) {
    r.PackText(DatabaseName);
    r.PackText(DatabaseDescription);
    r.PackText(ServerPath);
  });
}

void TDataSession::DeleteRemoteDatabase(std::string_view DatabaseName) {
  Tell(*this, REQUEST_DELETEDB, [&](TRemoteRequest& r) { r.PackText(DatabaseName); });
}

void TDataSession::GetRemoteDatabase(std::string_view DatabaseName, std::string& DatabaseDescription,
                                     std::string& ServerPath) {
  Ask(*this, REQUEST_GETDB, [&](TRemoteRequest& r) { r.PackText(DatabaseName); },
      [&](TRemoteRequest& r) {
        DatabaseDescription = r.UnpackText();
        ServerPath = r.UnpackText();
      });
}

void TDataSession::GetRemoteDatabaseUserNames(std::string_view DatabaseName,
                                              std::vector<std::string>& DatabaseUserNamesList) {
  Names(*this, REQUEST_GETDBUSERNAMES, DatabaseName, DatabaseUserNamesList);
}

// The rights are cast to signed for packing, and GetRemoteDatabaseUser casts them back, so the
// bits survive: 0xFFFFFFFF travels as -1.
void TDataSession::AddRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                         std::uint32_t RightsToAssign) {
  Tell(*this, REQUEST_ADDDBUSER, [&](TRemoteRequest& r) {
    r.PackText(DatabaseName);
    r.PackText(AuthorizedUser);
    r.PackInt32(static_cast<std::int32_t>(RightsToAssign));
  });
}

void TDataSession::ModifyRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                            std::uint32_t RightsToAssign) {
  Tell(*this, REQUEST_MODIFYDBUSER, [&](TRemoteRequest& r) {
    r.PackText(DatabaseName);
    r.PackText(AuthorizedUser);
    r.PackInt32(static_cast<std::int32_t>(RightsToAssign));
  });
}

void TDataSession::DeleteRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser) {
  Tell(*this, REQUEST_DELETEDBUSER, [&](TRemoteRequest& r) {
    r.PackText(DatabaseName);
    r.PackText(AuthorizedUser);
  });
}

void TDataSession::AddRemoteProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) {
  Tell(*this, REQUEST_ADDPROC, [&](TRemoteRequest& r) {
    r.PackText(ProcedureName);
    r.PackText(ProcedureDescription);
  });
}

void TDataSession::ModifyRemoteProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) {
  Tell(*this, REQUEST_MODIFYPROC, [&](TRemoteRequest& r) {
    r.PackText(ProcedureName);
    r.PackText(ProcedureDescription);
  });
}

void TDataSession::DeleteRemoteProcedure(std::string_view ProcedureName) {
  Tell(*this, REQUEST_DELETEPROC, [&](TRemoteRequest& r) { r.PackText(ProcedureName); });
}

void TDataSession::GetRemoteProcedure(std::string_view ProcedureName, std::string& ProcedureDescription) {
  Ask(*this, REQUEST_GETPROC, [&](TRemoteRequest& r) { r.PackText(ProcedureName); },
      [&](TRemoteRequest& r) { ProcedureDescription = r.UnpackText(); });
}

void TDataSession::GetRemoteProcedureUserNames(std::string_view ProcedureName,
                                               std::vector<std::string>& ProcedureUserNamesList) {
  Names(*this, REQUEST_GETPROCUSERNAMES, ProcedureName, ProcedureUserNamesList);
}

// Follows the scheme of AddRemoteDatabaseUser, rights as a signed 32-bit integer, with a procedure
// name in place of the database name.
void TDataSession::AddRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                          std::uint32_t RightsToAssign) {
  Tell(*this, REQUEST_ADDPROCUSER, [&](TRemoteRequest& r) {
    r.PackText(ProcedureName);
    r.PackText(AuthorizedUser);
    r.PackInt32(static_cast<std::int32_t>(RightsToAssign));
  });
}

void TDataSession::ModifyRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                             std::uint32_t RightsToAssign) {
  Tell(*this, REQUEST_MODIFYPROCUSER, [&](TRemoteRequest& r) {
    r.PackText(ProcedureName);
    r.PackText(AuthorizedUser);
    r.PackInt32(static_cast<std::int32_t>(RightsToAssign));
  });
}

void TDataSession::DeleteRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser) {
  Tell(*this, REQUEST_DELETEPROCUSER, [&](TRemoteRequest& r) {
    r.PackText(ProcedureName);
    r.PackText(AuthorizedUser);
  });
}

void TDataSession::GetRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                          std::uint32_t& UserRights) {
  Ask(*this, REQUEST_GETPROCUSER,
      [&](TRemoteRequest& r) {
        r.PackText(ProcedureName);
        r.PackText(AuthorizedUser);
      },
      [&](TRemoteRequest& r) { UserRights = static_cast<std::uint32_t>(r.UnpackInt32()); });
}

void TDataSession::GetRemoteEventNames(std::vector<std::string>& EventNamesList) {
  AskNames(*this, REQUEST_GETEVENTNAMES, EventNamesList);
}

void TDataSession::AddRemoteEvent(std::string_view EventName, const TConfigEvent& Event) {
  Tell(*this, REQUEST_ADDEVENT, [&](TRemoteRequest& r) { PackEvent(r, EventName, Event); });
}

void TDataSession::ModifyRemoteEvent(std::string_view EventName, const TConfigEvent& Event) {
  Tell(*this, REQUEST_MODIFYEVENT, [&](TRemoteRequest& r) { PackEvent(r, EventName, Event); });
}

void TDataSession::DeleteRemoteEvent(std::string_view EventName) {
  Tell(*this, REQUEST_DELETEEVENT, [&](TRemoteRequest& r) { r.PackText(EventName); });
}

void TDataSession::GetRemoteEvent(std::string_view EventName, TConfigEvent& Event) {
  Ask(*this, REQUEST_GETEVENT, [&](TRemoteRequest& r) { r.PackText(EventName); },
      [&](TRemoteRequest& r) {
        // The event is read into a local and assigned at the end, so an exception partway through
        // the reply leaves the caller's Event as it was.
        TConfigEvent e;
        e.Description = r.UnpackText();
        e.RunType = r.UnpackByte();
        e.StartDate = r.UnpackDouble();
        e.EndDate = r.UnpackDouble();
        e.StartTime = r.UnpackDouble();
        e.EndTime = r.UnpackDouble();
        e.Interval = r.UnpackWord();
        UnpackFlags(r, e.Days);
        e.DayOfMonth = r.UnpackByte();
        e.DayOfWeek = r.UnpackByte();
        UnpackFlags(r, e.Months);
        // LastRun ends the reply and has no counterpart in PackEvent.
        e.LastRun = r.UnpackDouble();
        Event = e;
      });
}

// Sends the whole configuration at once, in the order in which GetRemoteConfig reads it. There is
// no request here for a single setting, so each field of Settings must hold the value wanted.
void TDataSession::ModifyRemoteConfig(const TConfigServerSettings& Settings) {
  Tell(*this, REQUEST_MODIFYCONFIG, [&](TRemoteRequest& r) {
    r.PackBoolean(Settings.DenyLogins);
    r.PackWord(Settings.MaxConnections);
    r.PackWord(Settings.Timeout);
    r.PackWord(Settings.DeadSessionInterval);
    r.PackWord(Settings.DeadSessionExpires);
    r.PackWord(Settings.MaxDeadSessions);
    r.PackText(Settings.TemporaryDirectory);
    PackNames(r, Settings.AuthorizedAddresses);
    PackNames(r, Settings.BlockedAddresses);
  });
}

// Writes straight into Settings, without a local as in GetRemoteEvent: an exception partway leaves
// the fields read so far changed and the rest as they were.
void TDataSession::GetRemoteConfig(TConfigServerSettings& Settings) {
  Ask(*this, REQUEST_GETCONFIG, [](TRemoteRequest&) {},
      [&](TRemoteRequest& r) {
        Settings.DenyLogins = r.UnpackBoolean();
        Settings.MaxConnections = r.UnpackWord();
        Settings.Timeout = r.UnpackWord();
        Settings.DeadSessionInterval = r.UnpackWord();
        Settings.DeadSessionExpires = r.UnpackWord();
        Settings.MaxDeadSessions = r.UnpackWord();
        Settings.TemporaryDirectory = r.UnpackText();
        AppendNames(r, Settings.AuthorizedAddresses);
        AppendNames(r, Settings.BlockedAddresses);
      });
}

std::int32_t TDataSession::GetRemoteLogCount() { return AskInt32(*this, REQUEST_GETLOGCOUNT); }

// Record must point to at least 416 writable bytes, as both the clearing and the reading use that
// full size.
void TDataSession::GetRemoteLogRecord(std::int32_t Number, void* Record) {
  constexpr std::int32_t kLogRecordSize = 416;
  // Cleared first, so that a session that is not remote gives a record of zeros instead of
  // whatever the buffer held.
  std::memset(Record, 0, kLogRecordSize);
  Ask(*this, REQUEST_GETLOGRECORD, [&](TRemoteRequest& r) { r.PackInt32(Number); },
      [&](TRemoteRequest& r) { r.UnpackFixed(Record, kLogRecordSize); });
}

// Tell with nothing packed: the request code is the whole message.
void TDataSession::StartRemoteServer() { Tell(*this, REQUEST_STARTSERVER, [](TRemoteRequest&) {}); }

void TDataSession::StopRemoteServer() { Tell(*this, REQUEST_STOPSERVER, [](TRemoteRequest&) {}); }

// Has its own Ask because AskInt32 reads only 32 bits, and this value comes as 64.
std::int64_t TDataSession::GetRemoteUpTime() {
  std::int64_t value = 0;
  Ask(*this, REQUEST_GETUPTIME, [](TRemoteRequest&) {}, [&](TRemoteRequest& r) { value = r.UnpackInt64(); });
  return value;
}

// AskTime is used here for the double it reads; no date is involved.
double TDataSession::GetRemoteMemoryUsage() { return AskTime(*this, REQUEST_GETMEMORYUSAGE); }
std::int32_t TDataSession::GetRemoteMainPort() { return AskInt32(*this, REQUEST_GETMAINPORT); }
std::int32_t TDataSession::GetRemoteAdminPort() { return AskInt32(*this, REQUEST_GETADMINPORT); }
std::string TDataSession::GetRemoteMainAddress() { return AskText(*this, REQUEST_GETMAINADDRESS); }
std::int32_t TDataSession::GetRemoteMainThreadCacheSize() {
  return AskInt32(*this, REQUEST_GETMAINTHREADCACHESIZE);
}
std::string TDataSession::GetRemoteAdminAddress() { return AskText(*this, REQUEST_GETADMINADDRESS); }
std::int32_t TDataSession::GetRemoteAdminThreadCacheSize() {
  return AskInt32(*this, REQUEST_GETADMINTHREADCACHESIZE);
}
std::int32_t TDataSession::GetRemoteSessionCount() { return AskInt32(*this, REQUEST_GETSESSIONS); }
std::int32_t TDataSession::GetRemoteConnectedSessionCount() {
  return AskInt32(*this, REQUEST_GETCONNECTEDSESSIONS);
}

// False leaves Info untouched, and it stands both for a session the server did not find and for a
// TDataSession that is not remote.
bool TDataSession::GetRemoteSessionInfo(std::int32_t SessionNum, TServerSessionInfo& Info) {
  bool found = false;
  Ask(*this, REQUEST_GETSESSIONINFO, [&](TRemoteRequest& r) { r.PackInt32(SessionNum); },
      [&](TRemoteRequest& r) {
        found = r.UnpackBoolean();
        // After a false flag the reply is read no further; the items below are taken only after a
        // true, in the order of the reply.
        if (!found) return;
        Info.SessionID = r.UnpackInt32();
        Info.CreatedOn = r.UnpackDouble();
        Info.LastConnectedOn = r.UnpackDouble();
        Info.UserName = r.UnpackText();
        Info.UserAddress = r.UnpackText();
        Info.Encrypted = r.UnpackBoolean();
        Info.LastUserAddress = r.UnpackText();
      });
  return found;
}

bool TDataSession::DisconnectRemoteSession(std::int32_t SessionID) {
  return AskDone(*this, REQUEST_DISCONNECTSESSION, SessionID);
}

bool TDataSession::RemoveRemoteSession(std::int32_t SessionID) {
  return AskDone(*this, REQUEST_REMOVESESSION, SessionID);
}

}  // namespace vortaq
