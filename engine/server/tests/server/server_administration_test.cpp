// The engine's administration operations on the server it hosts: each
// reaches the running server's configuration, and refusals come back as
// the configuration's engine errors naming the server.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "support/server_harness.h"

namespace vortaq {
namespace {
namespace server_administration_test {

using testing::RawClient;
using testing::ServerHarness;

// What a step raised, copied out of the exception so that it can be checked after the handler
// ends; code stays 0 when nothing was raised.
struct Raised {
  std::uint16_t code = 0;
  TErrorNames names;
};

// Only EVORTAQEngineError is caught. An exception of another type passes through and fails the
// test, so a code of 0 means that the step ran to its end.
Raised ErrorOf(const std::function<void()>& f) {
  Raised r;
  try {
    f();
  } catch (const EVORTAQEngineError& e) {
    r.code = e.ErrorCode();
    r.names = e.Names();
  }
  return r;
}

// Times are fractions of a day: 22.0 / 24 is 22:00 and 23.0 / 24 is 23:00. DayOfMonth, DayOfWeek
// and Days[2] are the values that the round trip below compares.
TConfigEvent NightlyBackup() {
  TConfigEvent e;
  e.Description = "backup";
  e.RunType = rtWeekly;
  e.StartTime = 22.0 / 24;
  e.EndTime = 23.0 / 24;
  e.Interval = 1;
  e.Days[2] = true;
  e.DayOfMonth = 33;
  e.DayOfWeek = 2;
  e.Months.fill(true);
  return e;
}

TEST(ServerAdministration, ChangesThroughTheEngineReachTheRunningServer) {
  ServerHarness h;
  TDataEngine& e = h.engine;
  e.AddServerUser("caio", "senha1", "balcão", false, 3);
  std::string password, description;
  // Both start as the opposite of what is stored (not an administrator, 3 connections), so the
  // checks pass only if the call wrote them.
  bool admin = true;
  std::uint16_t max = 0;
  // The user was added in lower case, so the look-up has to ignore case.
  e.GetServerUser("CAIO", password, description, admin, max);
  EXPECT_EQ(password, "senha1");
  EXPECT_EQ(description, "balcão");
  EXPECT_FALSE(admin);
  EXPECT_EQ(max, 3);
  EXPECT_TRUE(h.Config().LoginUser("caio", "senha1")) << "the server's own configuration holds the user";
  e.ModifyServerUserPassword("caio", "senha2");
  EXPECT_TRUE(h.Config().LoginUser("caio", "senha2"));

  e.AddServerDatabase("Arquivo", "old orders", h.folder.Engine("arquivo"));
  e.AddServerDatabaseUser("Arquivo", "caio", 1);
  std::uint32_t rights = 0;
  e.GetServerDatabaseUser("arquivo", "CAIO", rights);
  EXPECT_EQ(rights, 1u);
  // The stale entry shows that the call replaces the list and does not append to it.
  std::vector<std::string> names{"stale"};
  e.GetServerDatabaseUserNames("Arquivo", names);
  EXPECT_EQ(names, std::vector<std::string>{"caio"});

  e.AddServerProcedure("Fechar", "close the day");
  // The user part may be a pattern; it is stored as written and found again by the same text.
  e.AddServerProcedureUser("Fechar", "c*", 1);
  e.GetServerProcedureUser("Fechar", "c*", rights);
  EXPECT_EQ(rights, 1u);

  e.AddServerEvent("Noite", NightlyBackup());
  TConfigEvent back;
  e.GetServerEvent("noite", back);
  EXPECT_EQ(back.DayOfMonth, 33) << "days travel and are kept 1-based";
  EXPECT_EQ(back.DayOfWeek, 2);
  EXPECT_TRUE(back.Days[2]);
  // The list still holds the database's user from above, so equality with the event alone again
  // shows that it was replaced.
  e.GetServerEventNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"Noite"});

  // A restarted server reads what the engine changed from its file.
  TConfiguration reread(e, nullptr);
  // ReadFromFile takes no path, so the name has to be set before it. The second configuration
  // shares no memory with the server's, and what it finds can only have come from the file.
  reread.SetFileName(h.Config().FileName());
  reread.ReadFromFile();
  TConfigUser caio;
  EXPECT_TRUE(reread.GetUser("caio", caio));
  std::string dbDescription, dbPath;
  EXPECT_TRUE(reread.GetDatabase("Arquivo", dbDescription, dbPath));
  EXPECT_TRUE(reread.GetEvent("Noite", back));

  // The database and the procedure still have users of their own when they are deleted; that does
  // not stop the deletion, since an engine error here would fail the test.
  e.DeleteServerEvent("Noite");
  e.DeleteServerProcedure("Fechar");
  e.DeleteServerDatabase("Arquivo");
  e.DeleteServerUser("caio");
  EXPECT_FALSE(h.Config().GetUser("caio", caio));
}

// Runs a table of refused calls against one server and checks code and server name for each, then
// that the configuration is as it was. Loja and its user ann are not added here: the cases that
// name them rely on the harness having made them.
TEST(ServerAdministration, RefusalsRaiseTheConfigurationsErrorsNamingTheServer) {
  ServerHarness h;
  TDataEngine& e = h.engine;
  e.AddServerUser("caio", "x", "", false, 1);
  e.AddServerProcedure("Fechar", "");
  e.AddServerEvent("Noite", NightlyBackup());
  // Targets for the look-ups below. The lambdas hold them by reference, so they have to outlive
  // the table of cases.
  std::string s1, s2;
  bool b = false;
  std::uint16_t w = 0;
  std::uint32_t r = 0;
  std::vector<std::string> list{"stale"};
  struct Case {
    const char* what;
    std::function<void()> call;
    std::uint16_t code;
  };
  // Names are compared without case: "CAIO" meets the existing "caio" and gives 11292, "fechar"
  // meets "Fechar" and gives 11301. The owner is looked up before its user, so a user of the
  // unknown database "Nada" gives 11294 and not 11297.
  const std::vector<Case> cases{
      {"user without a name", [&] { e.AddServerUser("", "x", "", false, 1); }, 11290},
      {"unknown user", [&] { e.GetServerUser("ninguem", s1, s2, b, w); }, 11291},
      {"user twice (case ignored)", [&] { e.AddServerUser("CAIO", "x", "", false, 1); }, 11292},
      {"modify an unknown user", [&] { e.ModifyServerUser("ninguem", "x", "", false, 1); }, 11291},
      {"password of an unknown user", [&] { e.ModifyServerUserPassword("ninguem", "x"); }, 11291},
      {"delete an unknown user", [&] { e.DeleteServerUser("ninguem"); }, 11291},
      {"database named Memory", [&] { e.AddServerDatabase("memory", "", h.folder.Engine("m")); }, 11293},
      {"database named Remote_Query", [&] { e.AddServerDatabase("REMOTE_QUERY", "", h.folder.Engine("q")); }, 11293},
      {"database without a name", [&] { e.AddServerDatabase("", "", h.folder.Engine("n")); }, 11293},
      {"database twice", [&] { e.AddServerDatabase("loja", "", h.folder.Engine("loja")); }, 11295},
      {"unknown database", [&] { e.GetServerDatabase("Nada", s1, s2); }, 11294},
      {"users of an unknown database", [&] { e.GetServerDatabaseUserNames("Nada", list); }, 11294},
      {"user of an unknown database", [&] { e.AddServerDatabaseUser("Nada", "ann", 1); }, 11294},
      {"unknown database user", [&] { e.GetServerDatabaseUser("Loja", "zeca", r); }, 11297},
      {"database user twice", [&] { e.AddServerDatabaseUser("Loja", "ann", 1); }, 11298},
      {"procedure without a name", [&] { e.AddServerProcedure("", ""); }, 11299},
      {"unknown procedure", [&] { e.GetServerProcedure("Nada", s1); }, 11300},
      {"procedure twice", [&] { e.AddServerProcedure("fechar", ""); }, 11301},
      {"user of an unknown procedure", [&] { e.AddServerProcedureUser("Nada", "ann", 1); }, 11300},
      {"unknown procedure user", [&] { e.DeleteServerProcedureUser("Fechar", "ann"); }, 11303},
      {"event without a name", [&] { e.AddServerEvent("", NightlyBackup()); }, 11305},
      {"unknown event", [&] { e.DeleteServerEvent("Nada"); }, 11306},
      {"event twice", [&] { e.AddServerEvent("noite", NightlyBackup()); }, 11307},
  };
  // A copy taken after the setup and before the first refusal; the additions above are therefore
  // part of the expected state.
  const auto before = h.Config().Snapshot();
  for (const Case& c : cases) {
    const Raised raised = ErrorOf(c.call);
    // EXPECT and not ASSERT, so one wrong code does not hide the cases after it.
    EXPECT_EQ(raised.code, c.code) << c.what;
    EXPECT_EQ(raised.names.RemoteName, h.server->Name()) << c.what;
  }
  EXPECT_TRUE(h.Config().Snapshot() == before) << "a refusal changes nothing";
  EXPECT_TRUE(list.empty()) << "a list is cleared before the look-up fails";
  // An error about a user carries the user's name as well as the server's.
  EXPECT_EQ(ErrorOf([&] { e.GetServerUser("ninguem", s1, s2, b, w); }).names.UserName, "ninguem");
}

// Checks that changed settings act on the running server without a restart: a time-out of 10 is
// stored as 60, and the sweep takes up its new interval.
TEST(ServerAdministration, ServerSettingsRaiseAShortTimeOutAndReTimeTheSweep) {
  ServerHarness h;
  TConfigServerSettings settings;
  // The current settings are read first, so that the fields not set below go back unchanged.
  h.engine.GetServerConfig(settings);
  settings.Timeout = 10;
  settings.DeadSessionInterval = 1;
  // With no dead session allowed, the next sweep removes one whatever its age.
  settings.MaxDeadSessions = 0;
  // The pattern does not cover the loopback address, so the client below can still connect.
  settings.BlockedAddresses = {"10.0.0.*"};
  h.engine.ModifyServerConfig(settings);
  TConfigServerSettings back;
  h.engine.GetServerConfig(back);
  EXPECT_EQ(back.Timeout, 60);
  EXPECT_EQ(back.BlockedAddresses, settings.BlockedAddresses);

  // A dead session goes within the new interval (the harness's sweep runs
  // far less often).
  {
    RawClient raw(h.engine, h.Port());
    ASSERT_EQ(raw.Connect(), 0);
    // The login matters: a session that never logged in would go with its connection, and the
    // sweep would not be tested. The end of the block closes the connection and leaves the session
    // dead.
    ASSERT_EQ(raw.Login("ann", "segredo"), 0);
  }
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return h.server->GetServerSessionCount() == 0; }, 4000));
}

// On an engine that is not a server the administration calls raise nothing. Lists come back empty
// and settings come back as defaults, while a user look-up leaves its arguments alone.
TEST(ServerAdministration, AnEngineThatIsNotAServerDoesNothing) {
  TDataEngine e;
  std::vector<std::string> names{"stale"};
  e.GetServerUserNames(names);
  EXPECT_TRUE(names.empty());
  e.AddServerUser("caio", "x", "", false, 1);
  e.DeleteServerUser("caio");
  // A running server refuses this name with 11293; here nothing checks it.
  e.AddServerDatabase("Memory", "", "");
  std::string password = "kept";
  std::string description;
  bool admin = false;
  std::uint16_t max = 7;
  e.GetServerUser("caio", password, description, admin, max);
  EXPECT_EQ(password, "kept");
  EXPECT_EQ(max, 7);
  TConfigServerSettings settings;
  // A value other than the default, so the comparison below shows that GetServerConfig overwrote
  // it.
  settings.Timeout = 1;
  e.GetServerConfig(settings);
  EXPECT_EQ(settings.Timeout, TConfigServerSettings{}.Timeout);
  e.ModifyServerConfig(settings);
}

}  // namespace server_administration_test
}  // namespace
}  // namespace vortaq
