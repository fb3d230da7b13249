// The administration port: its handshake, the administrators' requests on
// the configuration and the server, and the engine's remote session
// administering the server through it.
#include "server/handlers/admin_thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/sessions/admin_request_codes.h"
#include "server/protocol/request_codes.h"
#include "server/server/log_record.h"
#include "support/error_of.h"
#include "support/server_harness.h"

namespace vortaq {
namespace {
namespace admin_thread_test {

using testing::ErrorOf;
using testing::RawClient;
using testing::ServerHarness;

// Starts the administration port beside the data port and drives it in two ways. RawClient sends
// single requests and looks at reply bytes, error codes and closed connections, while sessions
// from Client go through the engine's own remote calls. Changes made over the port are checked
// against h.Config(), the server's live configuration, or read back through the same session. A
// connection has to pass the handshake and then log in before requests are served, and a logged-in
// session can outlive its connection. Most tests build a fresh harness, so log counts start from
// nothing.
struct AdminHarness : ServerHarness {
  AdminHarness() { server->StartAdminServer(); }
  std::uint16_t AdminPort() const { return server->AdminPort(); }
  // An encrypted raw connection logged in as the administrator.
  std::unique_ptr<RawClient> Admin(std::int64_t Version = 42900) {
    // The checks are EXPECT and not ASSERT because the function returns a value, which ASSERT does
    // not allow. After a failed login the client is still returned.
    auto raw = std::make_unique<RawClient>(engine, AdminPort());
    EXPECT_EQ(raw->Connect(Version, true), 0);
    EXPECT_EQ(raw->Login("root", "raiz"), 0);
    return raw;
  }
};

TEST(AdminPort, TheHandshakeRequiresEncryptionAndAnAdministrator) {
  struct Case {
    const char* what;
    std::int64_t version;
    bool encrypted;
    bool blocked;
    std::uint16_t expected;
    const char* log;
  };
  const Case cases[] = {
      {"plain, though the data port takes plain", 42900, false, false, VORTAQ_REMOTEENCRYPTREQ,
       "Admin connection rejected, encrypted connection required"},
      {"a 3.x client", 39900, true, false, VORTAQ_REMOTEVERSION, "Connection rejected, incorrect client version"},
      {"a 5.x client", 50000, true, false, VORTAQ_REMOTEVERSION, "Connection rejected, incorrect client version"},
      {"a blocked address", 42900, true, true, VORTAQ_REMOTEADDRESSBLOCK, "Admin connection rejected, address is blocked"},
      {"encrypted", 42900, true, false, 0, "Admin connection accepted"},
  };
  for (const Case& c : cases) {
    // A new server for each case keeps the log count at 1 and the blocked address out of the cases
    // that follow.
    AdminHarness h;
    if (c.blocked) {
      // Settings are read as a copy and take effect when they are handed back, which must happen
      // before the connection is tried.
      TConfigServerSettings s = h.Config().GetServer();
      s.BlockedAddresses = {"127.0.0.1"};
      h.Config().ModifyServer(s);
    }
    RawClient raw(h.engine, h.AdminPort());
    EXPECT_EQ(raw.Connect(c.version, c.encrypted), c.expected) << c.what;
    EXPECT_EQ(h.LogCount(c.log), 1) << c.what;
    if (c.expected != 0) {
      // A refused client gets its error code first and then loses the connection.
      EXPECT_TRUE(raw.ClosedByServer()) << c.what;
    }
  }
}

TEST(AdminPort, OnlyAdministratorsLogInAndAFailedLoginMayBeRetried) {
  AdminHarness h;
  RawClient raw(h.engine, h.AdminPort());
  ASSERT_EQ(raw.Connect(42900, true), 0);
  EXPECT_EQ(raw.Request(REQUEST_GETUSERNAMES), VORTAQ_REMOTEINVREQUEST) << "nothing before login";
  // A wrong password and a right one without administrator rights give different codes but the
  // same log text, hence the count of 2. Neither closes the connection, and the third login below
  // uses it again.
  EXPECT_EQ(raw.Login("root", "errada"), VORTAQ_REMOTEINVLOGIN);
  EXPECT_EQ(raw.Login("ann", "segredo"), VORTAQ_REMOTENOTADMIN);
  EXPECT_EQ(h.LogCount("Invalid admin login"), 2);
  // DenyLogins does not apply to this port.
  TConfigServerSettings s = h.Config().GetServer();
  s.DenyLogins = true;
  h.Config().ModifyServer(s);
  EXPECT_EQ(raw.Login("root", "raiz"), 0);
  EXPECT_EQ(h.LogCount("Admin login"), 1);
  // The login is refused even with the right password, because the session already has its user.
  EXPECT_EQ(raw.Login("root", "raiz"), VORTAQ_REMOTEINVREQUEST) << "one login per session";
  // Answered with success although the content is no valid parameter list: the request is accepted
  // and its data ignored.
  EXPECT_EQ(raw.Request(REQUEST_SESSIONPARAMS, [](TMessageWriter& w) { w.PackText("not read"); }), 0);
  EXPECT_EQ(raw.Request(REQUEST_OPENDATADIR, [](TMessageWriter& w) { w.PackText("Loja"); }),
            VORTAQ_REMOTEINVREQUEST)
      << "data-port requests are not served here";
  EXPECT_EQ(raw.Request(REQUEST_DELALLMEMTABLES, [](TMessageWriter& w) { w.PackText("RAW1"); }),
            VORTAQ_REMOTEINVREQUEST);
  EXPECT_EQ(raw.Request(REQUEST_GETSERVERNAME), 0) << "the session goes on";
  EXPECT_EQ(raw.Reply().UnpackText(), "DBSRVR");
}

TEST(AdminPort, RequestsReadOnlyWhatTheyMayAndOldClientsGetTheDefaultLimit) {
  AdminHarness h;
  auto raw = h.Admin();
  // "memory" is refused before its description and path are looked for:
  // reading them would fail with 15002.
  EXPECT_EQ(raw->Request(REQUEST_ADDDB, [](TMessageWriter& w) { w.PackText("memory"); }), VORTAQ_REMOTEINVDB);
  // An acceptable name gets past the check, so the server goes on to the description, finds the
  // data at its end and fails there. Together with the case above this shows the order of checking
  // and reading.
  EXPECT_EQ(raw->Request(REQUEST_ADDDB, [](TMessageWriter& w) { w.PackText("Nova"); }), VORTAQ_UNCOMPRESS);
  // Session positions start at 1, so 0 finds none.
  EXPECT_EQ(raw->Request(REQUEST_GETSESSIONINFO, [](TMessageWriter& w) { w.PackInt32(0); }), 0);
  EXPECT_FALSE(raw->Reply().UnpackBoolean());
  EXPECT_EQ(raw->Reply().RemainingSize(), 0) << "found = false and nothing else";

  // 40800 is a 4.08 client, whose user requests have no connection limit in them.
  auto old = h.Admin(40800);
  // The four values end with the administrator flag. A server that expected a limit from this
  // client would run out of data.
  EXPECT_EQ(old->Request(REQUEST_ADDUSER, [](TMessageWriter& w) {
    w.PackText("velho");
    w.PackText("x");
    w.PackText("");
    w.PackBoolean(false);
  }), 0);
  TConfigUser user;
  ASSERT_TRUE(h.Config().GetUser("velho", user));
  // The limit the server fills in when the client sent none.
  EXPECT_EQ(user.MaxConnections, 100);
  EXPECT_EQ(old->Request(REQUEST_GETUSER, [](TMessageWriter& w) { w.PackText("velho"); }), 0);
  // Values come off the reply in order, so the two texts and the flag must be read before the
  // remaining size means anything.
  old->Reply().UnpackText();
  old->Reply().UnpackText();
  old->Reply().UnpackBoolean();
  EXPECT_EQ(old->Reply().RemainingSize(), 0) << "no limit for a client before 4.09";
}

TEST(AdminPort, TheEnginesRemoteSessionAdministersTheServer) {
  AdminHarness h;
  // The last argument asks for encryption, without which this port refuses the connection.
  auto admin = h.Client("root", "raiz", h.AdminPort(), true);
  admin->AddRemoteUser("caio", "senha", "balcão", false, 4);
  std::string password, description;
  // Starts as the opposite of the expected answer, so the check fails if the call leaves it alone.
  bool isAdmin = true;
  std::uint16_t max = 0;
  admin->GetRemoteUser("caio", password, description, isAdmin, max);
  EXPECT_EQ(password, "senha");
  EXPECT_EQ(description, "balcão");
  EXPECT_FALSE(isAdmin);
  EXPECT_EQ(max, 4);
  std::vector<std::string> names;
  admin->GetRemoteUserNames(names);
  // The users of the harness and the new one, in order of name.
  EXPECT_EQ(names, (std::vector<std::string>{"Admin", "ann", "bia", "caio", "root"}));

  admin->AddRemoteDatabase("Arquivo", "old", h.folder.Engine("arquivo"));
  admin->AddRemoteDatabaseUser("Arquivo", "caio", 3);
  std::uint32_t rights = 0;
  admin->GetRemoteDatabaseUser("Arquivo", "caio", rights);
  EXPECT_EQ(rights, 3u);
  // The same vector is used again without clearing: the call replaces the user names it held.
  admin->GetRemoteDatabaseUserNames("Arquivo", names);
  EXPECT_EQ(names, std::vector<std::string>{"caio"});
  admin->AddRemoteProcedure("Fechar", "dia");
  admin->AddRemoteProcedureUser("Fechar", "caio", 1);
  admin->GetRemoteProcedureUser("Fechar", "caio", rights);
  EXPECT_EQ(rights, 1u);

  // Nearly every field gets a value other than its neighbours', so that a field lost or swapped on
  // the way shows in the comparison. The times are fractions of a day, 0.5 for noon and 0.75 for
  // 18:00.
  TConfigEvent e;
  e.Description = "noite";
  e.RunType = rtMonthly;
  e.StartTime = 0.5;
  e.EndTime = 0.75;
  e.Interval = 2;
  e.Days = {true, false, true, false, false, false, true};
  e.DayOfMonth = 36;
  e.DayOfWeek = 6;
  e.Months[11] = true;
  admin->AddRemoteEvent("Backup", e);
  TConfigEvent back;
  // Asked for in lower case on purpose, as names are found whatever their case.
  admin->GetRemoteEvent("backup", back);
  // The last run is taken from the answer, which leaves it out of the comparison below.
  e.LastRun = back.LastRun;
  EXPECT_TRUE(back == e);

  // These rely on what was added above: caio, Fechar and its user must exist for the duplicates to
  // be duplicates. "CAIO" and "fechar" also show that case does not make a new name.
  const struct {
    const char* what;
    std::function<void()> call;
    std::uint16_t code;
  } refusals[] = {
      {"user twice", [&] { admin->AddRemoteUser("CAIO", "x", "", false, 1); }, VORTAQ_REMOTEDUPUSER},
      {"no user", [&] { admin->DeleteRemoteUser("zeca"); }, VORTAQ_REMOTENOUSER},
      {"Memory", [&] { admin->AddRemoteDatabase("Memory", "", "x"); }, VORTAQ_REMOTEINVDB},
      {"no database", [&] { admin->DeleteRemoteDatabase("Nada"); }, VORTAQ_REMOTENODB},
      {"empty database user", [&] { admin->AddRemoteDatabaseUser("Loja", "", 1); }, VORTAQ_REMOTEINVDBUSER},
      {"no database user", [&] { admin->DeleteRemoteDatabaseUser("Loja", "zeca"); }, VORTAQ_REMOTENODBUSER},
      {"database user twice", [&] { admin->AddRemoteDatabaseUser("Loja", "ann", 1); }, VORTAQ_REMOTEDUPDBUSER},
      {"procedure twice", [&] { admin->AddRemoteProcedure("fechar", ""); }, 11301},
      {"empty procedure user", [&] { admin->AddRemoteProcedureUser("Fechar", "", 1); }, 11302},
      {"no procedure user", [&] { admin->DeleteRemoteProcedureUser("Fechar", "zeca"); }, 11303},
      {"event without a name", [&] { admin->AddRemoteEvent("", e); }, 11305},
      {"no event", [&] { admin->DeleteRemoteEvent("Nada"); }, 11306},
  };
  // The calls are stored as functions and run here one by one, so the session must survive every
  // refusal to serve the next.
  for (const auto& r : refusals) EXPECT_EQ(ErrorOf(r.call), r.code) << r.what;

  TConfigServerSettings settings;
  admin->GetRemoteConfig(settings);
  // Below the least value the server keeps: 10 is stored as 60, without an error.
  settings.Timeout = 10;
  settings.AuthorizedAddresses = {"127.0.0.*", "10.*"};
  settings.BlockedAddresses.clear();
  admin->ModifyRemoteConfig(settings);
  TConfigServerSettings stored = h.Config().GetServer();
  EXPECT_EQ(stored.Timeout, 60);
  EXPECT_EQ(stored.AuthorizedAddresses, settings.AuthorizedAddresses);
  // Unlike the name lists, the address lists are added to, so "kept" stays in front. A caller who
  // reuses a settings record has to clear them first.
  TConfigServerSettings appended;
  appended.AuthorizedAddresses = {"kept"};
  admin->GetRemoteConfig(appended);
  EXPECT_EQ(appended.AuthorizedAddresses, (std::vector<std::string>{"kept", "127.0.0.*", "10.*"}));

  EXPECT_EQ(admin->GetRemoteServerName(), "DBSRVR");
  EXPECT_EQ(admin->GetRemoteMainPort(), h.Port());
  EXPECT_EQ(admin->GetRemoteAdminPort(), h.AdminPort());
  EXPECT_EQ(admin->GetRemoteMainAddress(), "127.0.0.1");
  EXPECT_EQ(admin->GetRemoteAdminThreadCacheSize(), 1);
  EXPECT_EQ(admin->GetRemoteMemoryUsage(), 0.0);
  EXPECT_GE(admin->GetRemoteUpTime(), 0);

  // Sessions of the data port.
  auto client = h.Client("ann", "segredo");
  // Sessions of the data port are counted; the administrator's own session is not.
  EXPECT_EQ(admin->GetRemoteSessionCount(), 1);
  EXPECT_EQ(admin->GetRemoteConnectedSessionCount(), 1);
  TServerSessionInfo info;
  ASSERT_TRUE(admin->GetRemoteSessionInfo(1, info));
  EXPECT_EQ(info.UserName, "ann");
  TServerSessionInfo untouched;
  untouched.UserName = "kept";
  // There is no second session. The call says so and leaves the caller's record as it was.
  EXPECT_FALSE(admin->GetRemoteSessionInfo(2, untouched));
  EXPECT_EQ(untouched.UserName, "kept");
  // Flipping the lowest bit gives a number certain to differ from the one session there is.
  EXPECT_FALSE(admin->DisconnectRemoteSession(info.SessionID ^ 1));
  EXPECT_TRUE(admin->DisconnectRemoteSession(info.SessionID));
  // The connection ends on the server's side in its own time, so the count is polled.
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return h.server->GetServerConnectedSessionCount() == 0; }));
  // Disconnecting leaves the session in the list for its client to come back to; removing it is a
  // separate step.
  EXPECT_TRUE(admin->RemoveRemoteSession(info.SessionID));
  EXPECT_EQ(admin->GetRemoteSessionCount(), 0);

  admin->StopRemoteServer();
  // Stopping ends the data port's service but not this one, which still answers and gives -1 for a
  // stopped server.
  EXPECT_EQ(admin->GetRemoteUpTime(), -1);
  admin->StartRemoteServer();
  EXPECT_GE(admin->GetRemoteUpTime(), 0);
}

// A fixed number that the test can recognise at the other end.
bool LogCount(TClientData, std::int32_t& Count) {
  Count = 7;
  return true;
}

// Text holds its length in the first byte and the characters after it, here 2, 'o', 'k'. Returning
// the asked number as ClientSession shows that it arrived unchanged.
bool LogRecord(TClientData, std::int32_t Number, TDataLogRecord& Record) {
  Record.ClientSession = Number;
  Record.Text[0] = 2;
  Record.Text[1] = 'o';
  Record.Text[2] = 'k';
  return true;
}

TEST(AdminPort, TheLogComesFromTheHostAndALocalSessionAsksNothing) {
  AdminHarness h;
  h.engine.SetServerLogCountCallback(0, &LogCount);
  h.engine.SetServerLogRecordCallback(0, &LogRecord);
  auto admin = h.Client("root", "raiz", h.AdminPort(), true);
  EXPECT_EQ(admin->GetRemoteLogCount(), 7);
  TDataLogRecord record;
  admin->GetRemoteLogRecord(5, &record);
  EXPECT_EQ(record.ClientSession, 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.Text) + 1, record.Text[0]), "ok");

  // A session with no server behind it. The calls succeed with empty results, and the stale values
  // put in beforehand show what gets cleared.
  TDataSession* local = h.engine.StartDataSession();
  std::vector<std::string> names{"stale"};
  local->GetRemoteUserNames(names);
  EXPECT_TRUE(names.empty());
  TServerSessionInfo info;
  EXPECT_FALSE(local->GetRemoteSessionInfo(1, info));
  EXPECT_EQ(local->GetRemoteUpTime(), 0);
  record.ClientSession = -1;
  local->GetRemoteLogRecord(1, &record);
  EXPECT_EQ(record.ClientSession, 0) << "the record is zeroed first";
  h.engine.CloseDataSession(local);
}

TEST(AdminPort, AnAdministrationRequestOnTheDataPortIsRefusedAndTheSessionGoesOn) {
  ServerHarness h;
  auto client = h.Client("root", "raiz");
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(ErrorOf([&] { client->GetRemoteUserNames(names); }), VORTAQ_REMOTEINVREQUEST);
  // The list is emptied even though the call fails, so a caller does not keep old names.
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(ErrorOf([&] { client->AddRemoteUser("x", "y", "", false, 1); }), VORTAQ_REMOTEINVREQUEST);
  EXPECT_EQ(client->GetRemoteServerName(), "DBSRVR");
  EXPECT_EQ(h.server->GetServerConnectedSessionCount(), 1);
}

TEST(AdminPort, LogoutEndsTheSessionAndALostConnectionLeavesItForItsClient) {
  AdminHarness h;
  std::uint32_t handle = 0;
  {
    // The client goes at the end of this block without a logout, which the server sees as a lost
    // connection. The handle is kept to take the session up again.
    auto raw = h.Admin();
    handle = raw->Handle();
  }
  // The server notices the loss on its own thread, so the log has to be waited for before sessions
  // are counted.
  ASSERT_TRUE(ServerHarness::WaitUntil([&] { return h.LogCount("Admin connection closed") == 1; }));
  EXPECT_EQ(h.server->AdminSessions().Count(), 1u) << "a logged-in session waits for its client";
  {
    RawClient raw(h.engine, h.AdminPort());
    EXPECT_EQ(raw.Reconnect(handle, "RAW1", 7, true), 0);
    EXPECT_EQ(raw.Request(REQUEST_GETSESSIONS), 0) << "logged in again";
    // Logout is posted because no reply follows; the closed connection is the sign that it was
    // carried out.
    raw.Post(REQUEST_LOGOUT);
    EXPECT_TRUE(raw.ClosedByServer());
  }
  EXPECT_EQ(h.server->AdminSessions().Count(), 0u);
  {
    RawClient raw(h.engine, h.AdminPort());
    // Connected but never logged in, so nobody could come back to this session.
    ASSERT_EQ(raw.Connect(42900, true), 0);
  }
  // The three closings are the lost connection, the logout and the client that never logged in.
  ASSERT_TRUE(ServerHarness::WaitUntil([&] { return h.LogCount("Admin connection closed") == 3; }));
  EXPECT_EQ(h.server->AdminSessions().Count(), 0u) << "a session without a user goes with its connection";
  // The administrator's connection was given back each time.
  TConfigUser root;
  ASSERT_TRUE(h.Config().GetUser("root", root));
  // Connections are counted per user against a limit. A count left behind by the loss or the
  // reconnect would in time lock the user out.
  EXPECT_EQ(root.CurConnections, 0);
}

}  // namespace admin_thread_test
}  // namespace
}  // namespace vortaq
