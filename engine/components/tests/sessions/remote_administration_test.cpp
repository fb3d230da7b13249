// A session component administering an in-process server over loopback:
// each operation's request code on the wire, its effect read back from the
// server's configuration, the refusals, the remote procedures and the
// remote events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_error.h"
#include "components/engine/vortaq_engine.h"
#include "components/params/vortaq_params.h"
#include "components/sessions/vortaq_session.h"
#include "core/sessions/admin_request_codes.h"
#include "core/sessions/parameter_list.h"
#include "db/classes/strings.h"
#include "server/config/configuration.h"
#include "server/server/database_server.h"
#include "server/server/log_record.h"
#include "support/served_folder.h"
#include "support/unit_fixture.h"
#include "testing/temp_folder.h"

namespace vortaq::components {
namespace {
namespace remote_administration_test {

using testing::EngineErrorOf;
using testing::ErrorOf;
using testing::ServedFolder;

// Copies the list into a vector so that a test compares contents, order and length in one
// assertion, and a failure prints both sides.
std::vector<std::string> Lines(const db::TStrings& List) {
  std::vector<std::string> lines;
  for (int i = 0; i < List.Count(); ++i) lines.push_back(List[i]);
  return lines;
}

// Fixture around one in-process server. The admin session is aimed at the administration port but
// left closed, so each test can set handlers and credentials before Open; a second session, on the
// data port, is made only when a test asks for it through Data(). Tests change the server through
// a session and check the effect through Config(), which reads the server object directly without
// using the wire.
class RemoteAdministration : public testing::UnitTest {
 protected:
  void SetUp() override {
    UnitTest::SetUp();
    served = std::make_unique<ServedFolder>(loja.System(), true);
    admin = std::make_unique<TVORTAQSession>(nullptr);
    admin->SetSessionName("Admin");
    served->Aim(*admin, true);
  }
  void TearDown() override {
    // The tests' handlers capture their locals: none may fire at the end.
    for (TVORTAQSession* session : {data.get(), admin.get()}) {
      // data is null in every test that never called Data().
      if (session == nullptr) continue;
      session->OnRemoteTrace = nullptr;
      session->OnRemoteSendProgress = nullptr;
      session->OnRemoteReceiveProgress = nullptr;
      session->OnRemoteProcedureProgress = nullptr;
      session->OnRemoteLogin = nullptr;
    }
    // The sessions go before the server, so that an open one closes while the server is still
    // there to answer it. The base fixture is torn down last because the sessions and the server
    // were built on top of it.
    data.reset();
    admin.reset();
    served.reset();
    UnitTest::TearDown();
  }
  // A reference into the running server, not a copy: a test sees a remote change as soon as the
  // call that made it has returned.
  TConfiguration& Config() { return served->server->Configuration(); }
  // A session on the data port as ann, open.
  TVORTAQSession& Data() {
    if (!data) {
      // The first call creates, aims and opens the session; later calls return the same one. Tests
      // that count the server's sessions depend on nothing being opened here before they ask.
      data = std::make_unique<TVORTAQSession>(nullptr);
      data->SetSessionName("Dados");
      served->Aim(*data);
      data->Open();
    }
    return *data;
  }

  ::vortaq::testing::TempFolder loja;
  // Declared after the folder, so even without TearDown the server would be destroyed before the
  // folder it serves is removed.
  std::unique_ptr<ServedFolder> served;
  std::unique_ptr<TVORTAQSession> admin;
  std::unique_ptr<TVORTAQSession> data;
};

// Runs a table of calls on one open session and checks through the trace event that each sends
// exactly one request with the expected code. What the calls achieve on the server is left to the
// tests below.
TEST_F(RemoteAdministration, EachOperationSendsItsOwnRequest) {
  TVORTAQSession& s = *admin;
  // Set before Open, so the connection is traced from its start. What opening sends is thrown away
  // by the first clear in the loop.
  s.SetRemoteTrace(true);
  // Guards sent, which the trace handler appends to while the test body clears and compares it.
  std::mutex mutex;
  std::vector<std::uint16_t> sent;
  s.OnRemoteTrace = [&](db::TObject*, const TTraceRecord& Record) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::uint16_t code = Record.RemoteRequestID;  // a packed field, copied
    // Replies are traced as well, under another event type. Keeping the requests alone makes one
    // call give one entry.
    if (Record.EventType == teRequest) sent.push_back(code);
  };
  s.Open();
  // Written straight into the configuration, so no request is traced for it. The rows that grant
  // database and procedure rights need this user to exist.
  Config().AddUser("ana", "s", "", false, 1);
  // Shared output variables for all the rows. Some calls receive the same variable for several
  // results, which is harmless because no value read into them is compared in this test.
  std::string t;
  bool b = false;
  std::uint16_t w = 0;
  std::int32_t i = 0;
  TDateTime d = 0;
  TDatabaseRights dr;
  TProcedureRights pr;
  TEventRunType rt = rtOnce;
  TEventDays days{};
  TEventMonths months{};
  TEventDayOfMonth dm = md1st;
  TEventDayOfWeek dw = wdSunday;
  db::TStringList l1, l2;
  // One row: the request code expected on the wire and the call that should send it.
  struct Case {
    std::uint16_t code;
    std::function<void()> call;
  };
  // The order of the rows matters, since each group works on what its first row added: user bia,
  // database Outra, procedure P and event E are added, modified, read and only then deleted. The
  // configuration is read into l1 and l2 just before it is modified, so the address lists go back
  // as they came. Stopping the server comes right before starting it, and both requests travel
  // over this same administration session.
  const Case cases[] = {
      {REQUEST_GETUSERNAMES, [&] { s.GetRemoteUserNames(l1); }},
      {REQUEST_ADDUSER, [&] { s.AddRemoteUser("bia", "x", "", false, 2); }},
      {REQUEST_MODIFYUSER, [&] { s.ModifyRemoteUser("bia", "y", "", false, 2); }},
      {REQUEST_GETUSER, [&] { s.GetRemoteUser("bia", t, t, b, w); }},
      {REQUEST_DELETEUSER, [&] { s.DeleteRemoteUser("bia"); }},
      {REQUEST_ADDDB, [&] { s.AddRemoteDatabase("Outra", "", loja.System("outra")); }},
      {REQUEST_MODIFYDB, [&] { s.ModifyRemoteDatabase("Outra", "d", loja.System("outra")); }},
      {REQUEST_GETDB, [&] { s.GetRemoteDatabase("Outra", t, t); }},
      {REQUEST_GETDBNAMES, [&] { s.GetRemoteDatabaseNames(l1); }},
      {REQUEST_ADDDBUSER, [&] { s.AddRemoteDatabaseUser("Outra", "ana", {drRead}); }},
      {REQUEST_MODIFYDBUSER, [&] { s.ModifyRemoteDatabaseUser("Outra", "ana", {drDelete}); }},
      {REQUEST_GETDBUSER, [&] { s.GetRemoteDatabaseUser("Outra", "ana", dr); }},
      {REQUEST_GETDBUSERNAMES, [&] { s.GetRemoteDatabaseUserNames("Outra", l1); }},
      {REQUEST_DELETEDBUSER, [&] { s.DeleteRemoteDatabaseUser("Outra", "ana"); }},
      {REQUEST_DELETEDB, [&] { s.DeleteRemoteDatabase("Outra"); }},
      {REQUEST_ADDPROC, [&] { s.AddRemoteProcedure("P", ""); }},
      {REQUEST_MODIFYPROC, [&] { s.ModifyRemoteProcedure("P", "d"); }},
      {REQUEST_GETPROC, [&] { s.GetRemoteProcedure("P", t); }},
      {REQUEST_GETPROCNAMES, [&] { s.GetRemoteProcedureNames(l1); }},
      {REQUEST_ADDPROCUSER, [&] { s.AddRemoteProcedureUser("P", "ana", {prExecute}); }},
      {REQUEST_MODIFYPROCUSER, [&] { s.ModifyRemoteProcedureUser("P", "ana", {}); }},
      {REQUEST_GETPROCUSER, [&] { s.GetRemoteProcedureUser("P", "ana", pr); }},
      {REQUEST_GETPROCUSERNAMES, [&] { s.GetRemoteProcedureUserNames("P", l1); }},
      {REQUEST_DELETEPROCUSER, [&] { s.DeleteRemoteProcedureUser("P", "ana"); }},
      {REQUEST_DELETEPROC, [&] { s.DeleteRemoteProcedure("P"); }},
      {REQUEST_ADDEVENT,
       [&] { s.AddRemoteEvent("E", "", rtDaily, 0, 0, 0, 0, 0, days, md1st, wdSunday, months); }},
      {REQUEST_MODIFYEVENT,
       [&] { s.ModifyRemoteEvent("E", "", rtDaily, 0, 0, 0, 0, 1, days, md1st, wdSunday, months); }},
      {REQUEST_GETEVENT, [&] { s.GetRemoteEvent("E", t, rt, d, d, d, d, w, days, dm, dw, months, d); }},
      {REQUEST_GETEVENTNAMES, [&] { s.GetRemoteEventNames(l1); }},
      {REQUEST_DELETEEVENT, [&] { s.DeleteRemoteEvent("E"); }},
      {REQUEST_GETCONFIG, [&] { s.GetRemoteConfig(b, w, w, w, w, w, t, l1, l2); }},
      {REQUEST_MODIFYCONFIG, [&] { s.ModifyRemoteConfig(false, 100, 60, 0, 600, 8, "", l1, l2); }},
      {REQUEST_GETLOGCOUNT, [&] { s.GetRemoteLogCount(); }},
      {REQUEST_GETLOGRECORD, [&] { s.GetRemoteLogRecord(1); }},
      {REQUEST_GETDATETIME, [&] { s.GetRemoteDateTime(); }},
      {REQUEST_GETUTCDATETIME, [&] { s.GetRemoteUTCDateTime(); }},
      {REQUEST_GETUPTIME, [&] { s.GetRemoteUpTime(); }},
      {REQUEST_GETMEMORYUSAGE, [&] { s.GetRemoteMemoryUsage(); }},
      {REQUEST_GETSERVERNAME, [&] { s.GetRemoteServerName(); }},
      {REQUEST_GETSERVERDESC, [&] { s.GetRemoteServerDescription(); }},
      {REQUEST_GETMAINADDRESS, [&] { s.GetRemoteMainAddress(); }},
      {REQUEST_GETMAINPORT, [&] { s.GetRemoteMainPort(); }},
      {REQUEST_GETMAINTHREADCACHESIZE, [&] { s.GetRemoteMainThreadCacheSize(); }},
      {REQUEST_GETADMINADDRESS, [&] { s.GetRemoteAdminAddress(); }},
      {REQUEST_GETADMINPORT, [&] { s.GetRemoteAdminPort(); }},
      {REQUEST_GETADMINTHREADCACHESIZE, [&] { s.GetRemoteAdminThreadCacheSize(); }},
      {REQUEST_GETSESSIONS, [&] { s.GetRemoteSessionCount(); }},
      {REQUEST_GETCONNECTEDSESSIONS, [&] { s.GetRemoteConnectedSessionCount(); }},
      {REQUEST_GETSESSIONINFO, [&] { s.GetRemoteSessionInfo(1, i, d, d, t, t, b, t); }},
      {REQUEST_DISCONNECTSESSION, [&] { s.DisconnectRemoteSession(99); }},
      {REQUEST_REMOVESESSION, [&] { s.RemoveRemoteSession(99); }},
      {REQUEST_STOPSERVER, [&] { s.StopRemoteServer(); }},
      {REQUEST_STARTSERVER, [&] { s.StartRemoteServer(); }},
  };
  for (const Case& k : cases) {
    {
      // The lock has a block of its own because the handler takes the same mutex during the call.
      // std::mutex is not recursive, so holding it across k.call() could block the handler for
      // good.
      std::lock_guard<std::mutex> lock(mutex);
      sent.clear();
    }
    // ErrorOf gives an empty text when nothing was raised. The code is streamed into the message
    // because otherwise a failure would not tell which row it came from.
    EXPECT_EQ(ErrorOf(k.call), "") << k.code;
    std::lock_guard<std::mutex> lock(mutex);
    // Comparing with a one-element vector checks the count along with the code: a missing request,
    // a second one or a different one all fail.
    EXPECT_EQ(sent, std::vector<std::uint16_t>{k.code}) << k.code;
  }
  // The version remembered at connect: no request.
  {
    std::lock_guard<std::mutex> lock(mutex);
    sent.clear();
  }
  EXPECT_EQ(s.GetRemoteEngineVersion(), "4.29 Build 1");
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Had the version been fetched from the server, its request would have been recorded here.
    EXPECT_TRUE(sent.empty());
  }
  // The handler's captures end with the test.
  s.Close();
}

// Follows one user through add, modify, read, list and delete, checking the server's configuration
// as well as what the session reads back.
TEST_F(RemoteAdministration, UsersChangedRemotelyAreTheServersUsers) {
  TVORTAQSession& s = *admin;
  s.Open();
  s.AddRemoteUser("bia", "senha", "Caixa", false, 4);
  // Each field differs from the one given on adding (senha to nova, Caixa to Gerente, false to
  // true, 4 to 9), so a field the request failed to carry would show its old value below.
  s.ModifyRemoteUser("bia", "nova", "Gerente", true, 9);
  TConfigUser user;
  // ASSERT rather than EXPECT, since the checks that follow read user, which is filled only when
  // the user is found.
  ASSERT_TRUE(Config().GetUser("bia", user));
  EXPECT_EQ(user.Password, "nova");
  EXPECT_EQ(user.Description, "Gerente");
  EXPECT_TRUE(user.Administrator);
  EXPECT_EQ(user.MaxConnections, 9);
  std::string password, description;
  bool isAdmin = false;
  std::uint16_t max = 0;
  s.GetRemoteUser("bia", password, description, isAdmin, max);
  EXPECT_EQ(description, "Gerente");
  EXPECT_TRUE(isAdmin);
  EXPECT_EQ(max, 9);
  db::TStringList names;
  // A leftover entry: the call must replace the list's contents, not append to them.
  names.Add("sobra");
  s.GetRemoteUserNames(names);
  // Only bia was added by this test; the other three names belong to the server the fixture sets
  // up.
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"Admin", "ann", "bia", "root"}));
  s.DeleteRemoteUser("bia");
  EXPECT_FALSE(Config().GetUser("bia", user));
  // Asking for the deleted user raises the engine error for an unknown user, and the next check
  // shows that such a refusal does not cost the connection.
  EXPECT_EQ(EngineErrorOf([&] { s.GetRemoteUser("bia", password, description, isAdmin, max); }),
            VORTAQ_REMOTENOUSER);
  EXPECT_TRUE(s.Active());
}

// The component works with sets and enumerations while the server keeps bit words and numbers.
// This test compares both forms, so a slip in either direction of the conversion shows.
TEST_F(RemoteAdministration, RightsAndEventDaysReachTheServerConverted) {
  TVORTAQSession& s = *admin;
  s.Open();
  s.AddRemoteDatabaseUser("Loja", "root", {drRead, drUpdate});
  std::uint32_t word = 0;
  ASSERT_TRUE(Config().GetDatabaseUser("Loja", "root", word));
  // Two rights in the set become two bits in the stored word: 1 + 4 = 5.
  EXPECT_EQ(word, 5u);
  // Starts with a right the user was not given. The comparison after the call fails if the set is
  // added to instead of replaced.
  TDatabaseRights rights{drBackup};
  s.GetRemoteDatabaseUser("Loja", "root", rights);
  EXPECT_EQ(rights, (TDatabaseRights{drRead, drUpdate}));
  db::TStringList names;
  s.GetRemoteDatabaseUserNames("Loja", names);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"ann", "root"}));
  // The two refusals are told apart: here the database exists but the user has no entry in it,
  // while in the next check the database itself is unknown.
  EXPECT_EQ(EngineErrorOf([&] { s.GetRemoteDatabaseUser("Loja", "ninguem", rights); }),
            VORTAQ_REMOTENODBUSER);
  EXPECT_EQ(EngineErrorOf([&] { s.GetRemoteDatabaseUserNames("Nada", names); }),
            VORTAQ_REMOTENODB);

  s.AddRemoteProcedure("Dobro", "Dobra");
  s.AddRemoteProcedureUser("Dobro", "ann", {prExecute});
  ASSERT_TRUE(Config().GetProcedureUser("Dobro", "ann", word));
  // A single procedure right is stored as bit 1, the same word form as the database rights.
  EXPECT_EQ(word, 1u);

  // The empty braces set every day to false; only Saturday is then switched on, so a shifted index
  // would be noticed when the array is read back.
  TEventDays days{};
  days[wdSaturday] = true;
  TEventMonths months{};
  months[0] = true;
  // The first day of the month and Sunday test the low end of the conversion: the server stores
  // both as 1. The modification below moves to later values, which arrive as 36 and 7.
  s.AddRemoteEvent("Copia", "Copia", rtMonthly, 46000, 0, 0.5, 0, 0, days, md1st, wdSunday, months);
  TConfigEvent event;
  ASSERT_TRUE(Config().GetEvent("Copia", event));
  EXPECT_EQ(event.DayOfMonth, 1);
  EXPECT_EQ(event.DayOfWeek, 1);
  s.ModifyRemoteEvent("Copia", "Copia", rtMonthly, 46000, 0, 0.5, 0, 0, days, mdLastDayOfWeek,
                      wdSaturday, months);
  ASSERT_TRUE(Config().GetEvent("Copia", event));
  EXPECT_EQ(event.DayOfMonth, 36);
  EXPECT_EQ(event.DayOfWeek, 7);
  std::string description;
  // Each variable checked below starts at a value other than the one expected, for example rtOnce
  // against rtMonthly, so a result that was never written cannot pass by accident.
  TEventRunType runType = rtOnce;
  TDateTime startDate = 0, endDate = 0, startTime = 0, endTime = 0, lastRun = 0;
  std::uint16_t interval = 9;
  TEventDays backDays{};
  TEventMonths backMonths{};
  TEventDayOfMonth dayOfMonth = md1st;
  TEventDayOfWeek dayOfWeek = wdSunday;
  s.GetRemoteEvent("Copia", description, runType, startDate, endDate, startTime, endTime, interval,
                   backDays, dayOfMonth, dayOfWeek, backMonths, lastRun);
  EXPECT_EQ(dayOfMonth, mdLastDayOfWeek);
  EXPECT_EQ(dayOfWeek, wdSaturday);
  EXPECT_EQ(runType, rtMonthly);
  // 46000 and, in the next check, 0.5 are exact in binary floating point, so plain equality holds
  // after the trip to the server and back.
  EXPECT_EQ(startDate, 46000);
  EXPECT_EQ(startTime, 0.5);
  EXPECT_EQ(backDays, days);
  EXPECT_EQ(backMonths, months);
}

// Covers the settings, the log, the server's own details and the session list in one run. The data
// session is opened only in the last part, where it becomes the one session to be counted,
// described and removed.
TEST_F(RemoteAdministration, ConfigurationLogServerAndSessions) {
  TVORTAQSession& s = *admin;
  // The log is supplied by two callbacks: this one always reports three records, and the next
  // builds a record's text from the number asked for. Reading record 2 must therefore give "linha
  // 2", which proves the number reached the callback.
  served->engine.SetServerLogCountCallback(0, [](TClientData, std::int32_t& Count) {
    Count = 3;
    return true;
  });
  served->engine.SetServerLogRecordCallback(
      0, [](TClientData, std::int32_t Number, TDataLogRecord& Record) {
        StoreLogText(Record.Text, "linha " + std::to_string(Number));
        return true;
      });
  s.Open();
  db::TStringList authorized, blocked;
  // The address the data session further down connects from, so it is still let in under the new
  // settings.
  authorized.Add("127.0.0.1");
  blocked.Add("10.1.1.1");
  s.ModifyRemoteConfig(false, 50, 90, 0, 900, 4, loja.System(), authorized, blocked);
  // Taken after the change, and a copy: it would not follow later changes to the server.
  const TConfigServerSettings settings = Config().GetServer();
  EXPECT_EQ(settings.MaxConnections, 50);
  EXPECT_EQ(settings.Timeout, 90);
  EXPECT_EQ(settings.BlockedAddresses, std::vector<std::string>{"10.1.1.1"});
  // Started opposite to the expected result, as are interval at 9 against 0 and the zeroes against
  // the non-zero settings. The leftover "sobra" in both lists shows that they are replaced.
  bool deny = true;
  std::uint16_t max = 0, timeout = 0, interval = 9, expires = 0, dead = 0;
  std::string temp;
  db::TStringList a, b;
  a.Add("sobra");
  b.Add("sobra");
  s.GetRemoteConfig(deny, max, timeout, interval, expires, dead, temp, a, b);
  EXPECT_FALSE(deny);
  EXPECT_EQ(max, 50);
  EXPECT_EQ(timeout, 90);
  EXPECT_EQ(interval, 0);
  EXPECT_EQ(expires, 900);
  EXPECT_EQ(dead, 4);
  EXPECT_EQ(Lines(a), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(Lines(b), std::vector<std::string>{"10.1.1.1"});

  EXPECT_EQ(s.GetRemoteLogCount(), 3);
  EXPECT_EQ(s.GetRemoteLogRecord(2).Text.Str(), "linha 2");
  EXPECT_EQ(s.GetRemoteServerName(), "DBSRVR");
  EXPECT_EQ(s.GetRemoteServerDescription(), "Servidor de testes");
  // Compared with what the fixture reports instead of a fixed number, so the test makes no
  // assumption about which ports the server got.
  EXPECT_EQ(s.GetRemoteMainPort(), served->MainPort());
  EXPECT_EQ(s.GetRemoteAdminPort(), served->AdminPort());
  EXPECT_EQ(s.GetRemoteMainAddress(), "127.0.0.1");
  EXPECT_EQ(s.GetRemoteMainThreadCacheSize(), 2);
  EXPECT_EQ(s.GetRemoteAdminThreadCacheSize(), 1);
  // The server has only just started, so zero is a valid answer.
  EXPECT_GE(s.GetRemoteUpTime(), 0);

  // Called for its effect alone: it opens the data session that the following counts are about.
  Data();
  // One, although two sessions are open: the administration session asking the question is not
  // counted.
  EXPECT_EQ(s.GetRemoteSessionCount(), 1);
  EXPECT_EQ(s.GetRemoteConnectedSessionCount(), 1);
  std::int32_t id = 0;
  TDateTime created = 0, last = 0;
  // Marker values. Position 2 lies past the only session, so the call returns false, and the
  // markers must still be there afterwards.
  std::string user = "u", address = "a", lastAddress = "l";
  bool encrypted = true;
  EXPECT_FALSE(s.GetRemoteSessionInfo(2, id, created, last, user, address, encrypted, lastAddress));
  EXPECT_EQ(user, "u");
  EXPECT_EQ(lastAddress, "l");
  // Positions count from 1. The assertion stops the test here, because the id read by this call is
  // what the removal below uses.
  ASSERT_TRUE(s.GetRemoteSessionInfo(1, id, created, last, user, address, encrypted, lastAddress));
  EXPECT_EQ(user, "ann");
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_FALSE(encrypted);
  // The id the server lists is the one the client knows itself by, so an administrator can name a
  // session by either.
  EXPECT_EQ(id, data->CurrentRemoteID());
  EXPECT_NE(id, 0);
  EXPECT_TRUE(s.RemoveRemoteSession(id));
  // A connected session is removed by its own thread once its connection
  // closes, a moment after the request's reply.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Polls every 10 milliseconds until the session is gone or the deadline passes. A steady clock
  // is used so that a change of the system time cannot stretch or cut the wait.
  while (s.GetRemoteSessionCount() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Asked once more after the loop, so running into the deadline is reported as a failure instead
  // of passing unnoticed.
  EXPECT_EQ(s.GetRemoteSessionCount(), 0);
}

// Checks which requests each port turns down, by error code, and what state the session is left
// in: a refused request keeps it open, a refused login leaves it closed.
TEST_F(RemoteAdministration, RefusalsLeaveTheSessionActive) {
  // The data port serves none of the administration but the user's own
  // password, lists and names.
  TVORTAQSession& d = Data();
  db::TStringList names;
  // Both a read and a change are refused in the same way, as an invalid request for this port.
  EXPECT_EQ(EngineErrorOf([&] { d.GetRemoteUserNames(names); }), VORTAQ_REMOTEINVREQUEST);
  EXPECT_EQ(EngineErrorOf([&] { d.AddRemoteUser("x", "", "", false, 1); }), VORTAQ_REMOTEINVREQUEST);
  EXPECT_TRUE(d.Active());
  d.GetRemoteDatabaseNames(names);
  EXPECT_EQ(Lines(names), std::vector<std::string>{"Loja"});
  EXPECT_EQ(d.GetRemoteServerName(), "DBSRVR");
  EXPECT_EQ(d.CurrentRemoteUser(), "ann");
  // ... and the user's own password is the one change it takes.
  d.ModifyRemoteUserPassword("ann", "trocada");
  TConfigUser ann;
  ASSERT_TRUE(Config().GetUser("ann", ann));
  EXPECT_EQ(ann.Password, "trocada");
  // Naming another user is answered as an unknown user, not as an invalid request, even though
  // root exists on the server.
  EXPECT_EQ(EngineErrorOf([&] { d.ModifyRemoteUserPassword("root", "x"); }), VORTAQ_REMOTENOUSER);
  EXPECT_TRUE(d.Active());

  // A user who is no administrator cannot log in on the administration
  // port; the session stays inactive with no engine session left.
  TVORTAQSession& s = *admin;
  // Uses the password changed a moment ago. The login therefore has valid credentials, and the
  // only thing left to refuse is the missing administrator right.
  s.SetRemoteUser("ann");
  s.SetRemotePassword("trocada");
  EXPECT_EQ(EngineErrorOf([&] { s.Open(); }), VORTAQ_REMOTENOTADMIN);
  EXPECT_FALSE(s.Active());
  // The handle, the user and the id are checked separately, since a failed login must leave no
  // trace of the attempt in any of them.
  EXPECT_EQ(s.Handle(), nullptr);
  EXPECT_EQ(s.CurrentRemoteUser(), "");
  EXPECT_EQ(s.CurrentRemoteID(), 0);
}

// The admin session is deliberately never opened here. Calls on a closed session raise, whereas on
// an open local session they return empty results without any error.
TEST_F(RemoteAdministration, InactiveAndLocalSessions) {
  db::TStringList names;
  TVORTAQSession& s = *admin;
  EXPECT_EQ(ErrorOf([&] { s.GetRemoteUserNames(names); }),
            "Cannot perform this operation on an inactive session");
  EXPECT_EQ(ErrorOf([&] { s.CallRemoteProcedure("P"); }),
            "Cannot perform this operation on an inactive session");
  // A local session sends nothing: empty lists and texts, zero counts.
  TVORTAQSession local(nullptr);
  // A session needs a name before it can be opened.
  local.SetSessionName("Local");
  local.Open();
  names.Add("sobra");
  local.GetRemoteUserNames(names);
  EXPECT_EQ(names.Count(), 0);
  EXPECT_EQ(local.GetRemoteServerName(), "");
  EXPECT_EQ(local.GetRemoteSessionCount(), 0);
  EXPECT_EQ(local.CurrentRemoteUser(), "");
  bool abort = false;
  // With no remote caller to ask, the progress report returns and abort keeps the value it was
  // given.
  local.SendProcedureProgress("meio", 50, abort);
  EXPECT_FALSE(abort);
}

// The server's procedure "Dobro": every integer parameter comes back
// doubled, and one more parameter "Feito" is added; on the way it reports
// its progress to the caller.
bool Dobro(TClientData, TDataSession* Session, std::string& Name, TServerProcedureParams& Params) {
  // Any other procedure name is reported as handled, with its parameters left alone.
  if (Name != "Dobro") return true;
  std::string status = "metade";
  bool abort = false;
  // abort is passed by reference and brings back the caller's answer. It is used further down,
  // where the value of "Feito" depends on it.
  Session->DoProcedureProgress(status, 50, abort);
  // The output starts as a copy of the input, so parameters of other types go back unchanged, with
  // the same names and offsets.
  Params.Output = Params.Input;
  for (TFieldDefinition& def : Params.Output.Definitions) {
    if (def.DataType != ftInteger) continue;
    std::int32_t value = 0;
    // The first byte of a slot is a flag and the value starts one byte later, hence the + 1.
    // memcpy is used because the value may lie at an address not aligned for an integer.
    std::memcpy(&value, Params.Output.Data.data() + def.Offset + 1, 4);
    value *= 2;
    std::memcpy(Params.Output.Data.data() + def.Offset + 1, &value, 4);
  }
  // Copying an existing definition fills in the members not set below. It needs at least one input
  // parameter, since front() on an empty vector is undefined; the call without parameters installs
  // another callback for that reason.
  TFieldDefinition feito = Params.Output.Definitions.front();
  feito.FieldName.Assign("Feito");
  // Field numbers count from 1: with two parameters sent, the added one becomes number 3.
  feito.FieldNum = static_cast<std::uint16_t>(Params.Output.Definitions.size() + 1);
  feito.DataType = ftInteger;
  feito.DataSize = 4;
  // Must be read before the slot is appended below, while the size of the data is still the
  // position where the new slot will begin.
  feito.Offset = static_cast<std::uint16_t>(Params.Output.Data.size());
  Params.Output.Definitions.push_back(feito);
  // The flag byte, then a four-byte integer with its lowest byte first: 1 when the caller let the
  // procedure go on, 0 when it asked to abort.
  const std::uint8_t slot[5] = {1, static_cast<std::uint8_t>(abort ? 0 : 1), 0, 0, 0};
  Params.Output.Data.insert(Params.Output.Data.end(), slot, slot + 5);
  return true;
}

// Sends two parameters to the server's procedure and checks that the list coming back replaces the
// one sent, including a parameter the caller never created.
TEST_F(RemoteAdministration, ARemoteProcedureReturnsItsParametersRebuilt) {
  // The procedure must be known to the server, and ann, the data session's user, needs the right
  // to execute it, before the call can reach the callback.
  Config().AddProcedure("Dobro", "");
  Config().AddProcedureUser("Dobro", "ann", prExecuteRight);
  served->engine.SetServerProcedureCallback(0, &Dobro);
  TVORTAQSession& d = Data();
  std::vector<std::string> statuses;
  d.OnRemoteProcedureProgress = [&](db::TObject*, const std::string& Status, std::uint16_t Percent,
                                    bool& Abort) {
    statuses.push_back(Status + " " + std::to_string(Percent));
    // The answer travels back to the server while the procedure is still running, and it is why
    // "Feito" comes back as 1.
    Abort = false;
  };
  d.RemoteParams().CreateParam(db::ftInteger, "Valor")->SetAsInteger(21);
  d.RemoteParams().CreateParam(db::ftString, "Nome")->SetAsString("caixa");
  d.CallRemoteProcedure("Dobro");
  // Two sent and one added. The number 21 must return as 42, while the text passes through
  // untouched.
  ASSERT_EQ(d.RemoteParams().Count(), 3);
  EXPECT_EQ(d.RemoteParamByName("Valor")->AsInteger(), 42);
  EXPECT_EQ(d.RemoteParamByName("Nome")->AsString(), "caixa");
  EXPECT_EQ(d.RemoteParamByName("Feito")->AsInteger(), 1);
  EXPECT_EQ(statuses, std::vector<std::string>{"metade 50"});
  EXPECT_EQ(ErrorOf([&] { d.RemoteParamByName("Outro"); }), "Parameter 'Outro' not found");

  // Without parameters the call is the same, with none either way.
  d.RemoteParams().Clear();
  // Replaces the doubling callback, which needs at least one parameter to work from.
  served->engine.SetServerProcedureCallback(
      0, [](TClientData, TDataSession*, std::string&, TServerProcedureParams&) { return true; });
  d.CallRemoteProcedure("Dobro");
  EXPECT_EQ(d.RemoteParams().Count(), 0);
}

// With no user or password set, the session asks its login event during Open. The test covers a
// handler that supplies both and one that gives up.
TEST_F(RemoteAdministration, TheLoginEventSuppliesMissingCredentials) {
  TVORTAQSession& s = *admin;
  // Clears the credentials the fixture filled in, since otherwise there would be nothing to ask
  // for.
  s.SetRemoteUser("");
  s.SetRemotePassword("");
  int asked = 0;
  s.OnRemoteLogin = [&](db::TObject* Sender, std::string& User, std::string& Password,
                        bool& Continue) {
    EXPECT_EQ(Sender, &s);
    // Continue arrives as true, so a handler that only fills in the credentials goes on with the
    // login.
    EXPECT_TRUE(Continue);
    ++asked;
    User = "root";
    Password = "raiz";
  };
  s.Open();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(s.CurrentRemoteUser(), "root");
  // The login hook goes as soon as the login is over.
  EXPECT_EQ(s.Handle()->LoginHook().Callback, nullptr);
  // The trace hook stays in place for the whole connection, unlike the login hook checked just
  // above.
  EXPECT_NE(s.Handle()->TraceHook().Callback, nullptr);
  s.Close();

  // Giving up leaves the session inactive.
  s.OnRemoteLogin = [&](db::TObject*, std::string&, std::string&, bool& Continue) {
    Continue = false;
  };
  // This failure also shows that the credentials given the first time were not kept: otherwise the
  // second Open would succeed. Any engine error code will do here.
  EXPECT_NE(EngineErrorOf([&] { s.Open(); }), 0);
  EXPECT_FALSE(s.Active());
}

// Follows the percentages reported for a single request and its reply.
TEST_F(RemoteAdministration, ProgressEventsBracketEachMessage) {
  TVORTAQSession& s = *admin;
  std::vector<std::uint16_t> sent, received;
  s.OnRemoteSendProgress = [&](db::TObject*, std::int32_t, std::uint16_t Percent) {
    sent.push_back(Percent);
  };
  s.OnRemoteReceiveProgress = [&](db::TObject*, std::int32_t, std::uint16_t Percent) {
    received.push_back(Percent);
  };
  s.Open();
  // Opening the session exchanges messages of its own, so both lists are emptied to leave those of
  // the next call alone.
  sent.clear();
  received.clear();
  s.GetRemoteServerName();
  // Asserted first, because front() and back() on an empty vector are undefined.
  ASSERT_FALSE(sent.empty());
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(sent.front(), 0);
  EXPECT_EQ(sent.back(), 100);
  EXPECT_EQ(received.back(), 100);
}

// Changes both settings while the session is open and checks that they take effect on the live
// connection without reopening it.
TEST_F(RemoteAdministration, TracingAndKeepAliveChangeOnAnActiveSession) {
  TVORTAQSession& s = *admin;
  int traced = 0;
  s.OnRemoteTrace = [&](db::TObject*, const TTraceRecord&) { ++traced; };
  s.Open();
  s.GetRemoteServerName();
  // A handler alone is not enough: nothing is traced until tracing is switched on.
  EXPECT_EQ(traced, 0);
  s.SetRemoteTrace(true);
  s.GetRemoteServerName();
  EXPECT_EQ(traced, 2);  // the request and its reply
  EXPECT_TRUE(s.Handle()->RemoteClient()->Tracing());
  s.SetRemoteTrace(false);
  s.GetRemoteServerName();
  // Still two: the last call was made with tracing off again and added nothing.
  EXPECT_EQ(traced, 2);
  s.SetRemotePing(true);
  EXPECT_TRUE(s.Handle()->RemoteClient()->Ping());
  s.SetRemotePing(false);
  EXPECT_FALSE(s.Handle()->RemoteClient()->Ping());
}

// The names and the id belong to the engine session, so they are available while it is open and go
// back to empty and zero once it is closed.
TEST_F(RemoteAdministration, IdentityFollowsTheEngineSession) {
  TVORTAQSession& d = Data();
  EXPECT_EQ(d.CurrentRemoteUser(), "ann");
  EXPECT_EQ(d.CurrentServerUser(), "ann");
  EXPECT_EQ(d.CurrentServerUserAddress(), "127.0.0.1");
  EXPECT_NE(d.CurrentRemoteID(), 0);
  d.Close();
  EXPECT_EQ(d.CurrentRemoteUser(), "");
  EXPECT_EQ(d.CurrentServerUser(), "");
  EXPECT_EQ(d.CurrentRemoteID(), 0);
}

}  // namespace remote_administration_test
}  // namespace
}  // namespace vortaq::components
