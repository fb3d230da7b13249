// The engine component's administration of its own server: every method
// needs an active engine, reaches the server's configuration with the
// rights and event days converted, and does nothing on a client engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "components/engine/vortaq_engine.h"
#include "db/classes/strings.h"
#include "server/server/database_server.h"
#include "server/server/log_record.h"
#include "support/server_engine.h"
#include "support/unit_fixture.h"
#include "testing/temp_folder.h"

namespace vortaq::components {
namespace {
namespace server_administration_test {

using testing::EngineErrorOf;
using testing::ErrorOf;

// Copies the list into a vector, so that one EXPECT_EQ compares count, order and text together and
// prints both sides when they differ.
std::vector<std::string> Lines(const db::TStrings& List) {
  std::vector<std::string> lines;
  for (int i = 0; i < List.Count(); ++i) lines.push_back(List[i]);
  return lines;
}

// The components' engine made a server engine whose configuration lives
// in a scratch folder; its ports listen on loopback ports of their own.
class ServerAdministration : public testing::UnitTest {
 protected:
  // The order matters: the base fixture provides the engine component, the configuration is then
  // aimed at the scratch folder, and the engine starts last, since guarded settings refuse a
  // change once it is active. The fatal assertion keeps a test body from running without a server
  // object.
  void SetUp() override {
    UnitTest::SetUp();
    TVORTAQEngine& c = Engine();
    testing::AimServerEngine(c, folder.System("dbsrvr"));
    testing::StartServerEngine(c);
    ASSERT_NE(c.Handle()->Server(), nullptr);
  }

  ::vortaq::testing::TempFolder folder;
};

// Follows two users through adding, changing, reading and deleting. Each change is read back
// through the component, so a value has to survive the way into the configuration and out again.
TEST_F(ServerAdministration, UsersAreAddedChangedReadAndDeleted) {
  TVORTAQEngine& c = Engine();
  c.AddServerUser("ana", "s1", "Atendente", false, 3);
  c.AddServerUser("caio", "s2", "Gerente", true, 10);
  // Replaces password, description, administrator flag and the number together; the password
  // method below changes the password and takes nothing else.
  c.ModifyServerUser("ana", "s3", "Caixa", true, 7);
  c.ModifyServerUserPassword("caio", "s4");
  // The old texts show that the call overwrites its output arguments: "velho" must become "s3" and
  // "Caixa".
  std::string password = "velho", description = "velho";
  bool admin = false;
  std::uint16_t max = 0;
  c.GetServerUser("ana", password, description, admin, max);
  EXPECT_EQ(password, "s3");
  EXPECT_EQ(description, "Caixa");
  EXPECT_TRUE(admin);
  EXPECT_EQ(max, 7);
  c.GetServerUser("caio", password, description, admin, max);
  EXPECT_EQ(password, "s4");
  db::TStringList names;
  // A leftover entry, to show that reading the names empties the list before filling it.
  names.Add("sobra");
  c.GetServerUserNames(names);
  // A new configuration holds its default administrator.
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"Admin", "ana", "caio"}));
  c.DeleteServerUser("ana");
  c.GetServerUserNames(names);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"Admin", "caio"}));
}

// Errors from the server's configuration have to come through the component with their engine
// codes intact, so each case compares the code and not the message.
TEST_F(ServerAdministration, UnknownAndDuplicateNamesRaiseTheEnginesErrors) {
  TVORTAQEngine& c = Engine();
  c.AddServerUser("ana", "s", "", false, 1);
  // Stored as "Loja" and added again below as "loja": the duplicate is found although the case
  // differs.
  c.AddServerDatabase("Loja", "", folder.System("loja"));
  std::string a, b;
  bool admin = false;
  std::uint16_t max = 0;
  // These variables are captured by reference by the actions below, so they must be declared
  // before the table and live as long as it does.
  TDatabaseRights rights;
  struct Case {
    const char* what;
    std::function<void()> action;
    std::uint16_t code;
  };
  // In the last row both the database "Loja" and the user "ana" exist. What is unknown is the link
  // between them, which has a code of its own, apart from that of an unknown user or an unknown
  // database.
  const Case cases[] = {
      {"unknown user", [&] { c.GetServerUser("bia", a, b, admin, max); }, VORTAQ_REMOTENOUSER},
      {"duplicate user", [&] { c.AddServerUser("ana", "", "", false, 1); }, VORTAQ_REMOTEDUPUSER},
      {"empty user", [&] { c.AddServerUser("", "", "", false, 1); }, VORTAQ_REMOTEINVUSER},
      {"unknown database", [&] { c.GetServerDatabase("Outra", a, b); }, VORTAQ_REMOTENODB},
      {"duplicate database", [&] { c.AddServerDatabase("loja", "", folder.System("x")); },
       VORTAQ_REMOTEDUPDB},
      {"unknown database user", [&] { c.GetServerDatabaseUser("Loja", "ana", rights); },
       VORTAQ_REMOTENODBUSER},
  };
  // The row's text is printed on a failure, because the code alone would not tell which action
  // went wrong.
  for (const Case& k : cases) EXPECT_EQ(EngineErrorOf(k.action), k.code) << k.what;
}

// The component works with sets of rights and the engine with a 32-bit word. Each case writes a
// set through the component, reads the raw word from the engine, then reads the set back, so both
// directions of the conversion are checked apart.
TEST_F(ServerAdministration, RightsTravelAsAWordWithBitNForOrdinalN) {
  TVORTAQEngine& c = Engine();
  c.AddServerUser("ana", "s", "", false, 1);
  c.AddServerDatabase("Loja", "Loja", folder.System("loja"));
  c.AddServerProcedure("Fechar", "Fecha o caixa");
  struct Case {
    TDatabaseRights rights;
    std::uint32_t word;
  };
  // Read and update are bits 0 and 2, 1 + 4 = 5. Restore is bit 10, 1024. All eleven rights fill
  // bits 0 to 10, 2048 - 1 = 2047. A right inserted in the middle of the enumeration would shift
  // the bits after it and change the meaning of stored words.
  const Case cases[] = {
      {{drRead, drUpdate}, 5},
      {{drRestore}, 1024},
      {{}, 0},
      {{drRead, drInsert, drUpdate, drDelete, drCreate, drAlter, drDrop, drRename, drMaintain,
        drBackup, drRestore},
       2047},
  };
  // The entry is made once, without rights; the loop then modifies that same entry, so each case
  // must replace the rights of the case before it.
  c.AddServerDatabaseUser("Loja", "ana", {});
  for (const Case& k : cases) {
    c.ModifyServerDatabaseUser("Loja", "ana", k.rights);
    // No case expects 99, so a call that leaves the word unwritten is noticed.
    std::uint32_t word = 99;
    c.Handle()->GetServerDatabaseUser("Loja", "ana", word);
    EXPECT_EQ(word, k.word);
    // Starts with a right that the first three cases lack. If the call added to the set instead of
    // replacing it, the right would still be there.
    TDatabaseRights back{drBackup};
    c.GetServerDatabaseUser("Loja", "ana", back);
    EXPECT_EQ(back, k.rights) << k.word;
  }
  // Procedures have their own rights type, converted by the same rule: prExecute is bit 0, so the
  // word is 1.
  c.AddServerProcedureUser("Fechar", "ana", {prExecute});
  std::uint32_t word = 0;
  c.Handle()->GetServerProcedureUser("Fechar", "ana", word);
  EXPECT_EQ(word, 1u);
  TProcedureRights procedureRights;
  c.GetServerProcedureUser("Fechar", "ana", procedureRights);
  EXPECT_EQ(procedureRights, TProcedureRights{prExecute});
  // Taking away every right does not remove the user from the procedure. "ana" is still listed
  // below and disappears with the delete call.
  c.ModifyServerProcedureUser("Fechar", "ana", {});
  c.GetServerProcedureUser("Fechar", "ana", procedureRights);
  EXPECT_TRUE(procedureRights.Empty());

  db::TStringList names;
  c.GetServerDatabaseUserNames("Loja", names);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"ana"}));
  c.GetServerProcedureUserNames("Fechar", names);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"ana"}));
  c.DeleteServerDatabaseUser("Loja", "ana");
  c.DeleteServerProcedureUser("Fechar", "ana");
  c.GetServerDatabaseUserNames("Loja", names);
  EXPECT_TRUE(Lines(names).empty());
  c.GetServerProcedureUserNames("Fechar", names);
  EXPECT_TRUE(Lines(names).empty());
}

// Databases and procedures keep their name as the key while the other values change. The modify
// calls take the name to find the entry, and the name lists afterwards hold one entry each, not an
// old and a new one.
TEST_F(ServerAdministration, DatabasesAndProceduresAreAddedChangedReadAndDeleted) {
  TVORTAQEngine& c = Engine();
  c.AddServerDatabase("Loja", "Loja", folder.System("loja"));
  c.ModifyServerDatabase("Loja", "Loja nova", folder.System("nova"));
  std::string description, path;
  c.GetServerDatabase("Loja", description, path);
  EXPECT_EQ(description, "Loja nova");
  // The ending is enough to tell the new folder from the old one; the part before it depends on
  // where the scratch folder lies.
  EXPECT_TRUE(path.ends_with("\\nova")) << path;
  c.AddServerProcedure("Fechar", "Fecha o caixa");
  c.ModifyServerProcedure("Fechar", "Fecha o dia");
  c.GetServerProcedure("Fechar", description);
  EXPECT_EQ(description, "Fecha o dia");
  db::TStringList names;
  c.GetServerDatabaseNames(names);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"Loja"}));
  c.GetServerProcedureNames(names);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"Fechar"}));
  c.DeleteServerDatabase("Loja");
  c.DeleteServerProcedure("Fechar");
  c.GetServerDatabaseNames(names);
  EXPECT_TRUE(Lines(names).empty());
  c.GetServerProcedureNames(names);
  EXPECT_TRUE(Lines(names).empty());
}

// The component's day enumerations and the engine's day numbers differ in their base, so the
// conversion has to be exact both ways. Each case adds an event, checks the engine's numbers,
// reads the event back through the component and compares every field.
TEST_F(ServerAdministration, EventDaysAreCountedFromOneInTheEngine) {
  TVORTAQEngine& c = Engine();
  struct Case {
    TEventDayOfMonth dayOfMonth;
    TEventDayOfWeek dayOfWeek;
    std::uint8_t engineDayOfMonth, engineDayOfWeek;
  };
  // The days of the month run from 1 to 31 and the "day of week" choices go on from there, 32 for
  // the first and 36 for the last. Weekdays run from 1 for Sunday to 7 for Saturday. The rows take
  // both ends of each range, where a shift by one shows.
  const Case cases[] = {
      {md1st, wdSunday, 1, 1},
      {md31st, wdSaturday, 31, 7},
      {mdFirstDayOfWeek, wdMonday, 32, 2},
      {mdLastDayOfWeek, wdFriday, 36, 6},
  };
  TEventDays days{};
  days[wdMonday] = true;
  TEventMonths months{};
  months[11] = true;
  for (const Case& k : cases) {
    // The values differ from one another so that swapped arguments are noticed. The times are
    // fractions of a day: 0.25 is 06:00 and 0.5 is 12:00.
    c.AddServerEvent("Backup", "Copia", rtMonthly, 46000, 46400, 0.25, 0.5, 15, days,
                     k.dayOfMonth, k.dayOfWeek, months);
    TConfigEvent engineEvent;
    // Read past the component, to see the numbers as the engine holds them. A read through the
    // component alone could hide two conversions that are wrong in opposite ways.
    c.Handle()->GetServerEvent("Backup", engineEvent);
    EXPECT_EQ(engineEvent.DayOfMonth, k.engineDayOfMonth);
    EXPECT_EQ(engineEvent.DayOfWeek, k.engineDayOfWeek);

    std::string description;
    // The starting values are ones no case expects: rtOnce here, md2nd and wdTuesday below, and -1
    // for the last run. An output argument left untouched therefore fails its comparison.
    TEventRunType runType = rtOnce;
    TDateTime startDate = 0, endDate = 0, startTime = 0, endTime = 0, lastRun = -1;
    std::uint16_t interval = 0;
    TEventDays backDays{};
    TEventMonths backMonths{};
    TEventDayOfMonth dayOfMonth = md2nd;
    TEventDayOfWeek dayOfWeek = wdTuesday;
    c.GetServerEvent("Backup", description, runType, startDate, endDate, startTime, endTime,
                     interval, backDays, dayOfMonth, dayOfWeek, backMonths, lastRun);
    EXPECT_EQ(dayOfMonth, k.dayOfMonth);
    EXPECT_EQ(dayOfWeek, k.dayOfWeek);
    EXPECT_EQ(description, "Copia");
    EXPECT_EQ(runType, rtMonthly);
    EXPECT_EQ(startDate, 46000);
    EXPECT_EQ(endDate, 46400);
    EXPECT_EQ(startTime, 0.25);
    EXPECT_EQ(endTime, 0.5);
    EXPECT_EQ(interval, 15);
    EXPECT_EQ(backDays, days);
    EXPECT_EQ(backMonths, months);
    // An event that has not run yet reports 0 as its last run.
    EXPECT_EQ(lastRun, 0);
    // Frees the name for the next case, which adds "Backup" again.
    c.DeleteServerEvent("Backup");
  }
  c.AddServerEvent("Limpeza", "", rtDaily, 0, 0, 0, 0, 0, days, md1st, wdSunday, months);
  // Modifying converts the days as adding does: md2nd arrives in the engine as 2.
  c.ModifyServerEvent("Limpeza", "Todo dia", rtHourly, 0, 0, 0, 0, 2, days, md2nd, wdMonday,
                      months);
  db::TStringList names;
  c.GetServerEventNames(names);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"Limpeza"}));
  TConfigEvent engineEvent;
  c.Handle()->GetServerEvent("Limpeza", engineEvent);
  EXPECT_EQ(engineEvent.Description, "Todo dia");
  EXPECT_EQ(engineEvent.RunType, rtHourly);
  EXPECT_EQ(engineEvent.DayOfMonth, 2);
}

// The settings are written in one call and read back in another with the same order of arguments.
// Several neighbours share a type, so the compiler would accept a swapped pair; the numbers are
// all different to make it visible.
TEST_F(ServerAdministration, TheConfigurationGoesBothWays) {
  TVORTAQEngine& c = Engine();
  db::TStringList authorized, blocked;
  authorized.Add("192.168.0.*");
  blocked.Add("10.0.0.9");
  blocked.Add("10.0.0.10");
  c.ModifyServerConfig(true, 40, 120, 45, 600, 8, folder.System(), authorized, blocked);
  bool deny = false;
  std::uint16_t max = 0, timeout = 0, interval = 0, expires = 0, dead = 0;
  std::string temp;
  db::TStringList a, b;
  // Left over on purpose: the address list must be emptied before it is filled.
  a.Add("sobra");
  c.GetServerConfig(deny, max, timeout, interval, expires, dead, temp, a, b);
  EXPECT_TRUE(deny);
  EXPECT_EQ(max, 40);
  EXPECT_EQ(timeout, 120);
  EXPECT_EQ(interval, 45);
  EXPECT_EQ(expires, 600);
  EXPECT_EQ(dead, 8);
  // The paths are compared in normal form, so a different spelling of the same folder, such as one
  // with a "." part, does not matter. The comparison works on the text and does not touch the
  // disk.
  EXPECT_EQ(std::filesystem::path(temp).lexically_normal(),
            std::filesystem::path(folder.System()).lexically_normal());
  EXPECT_EQ(Lines(a), (std::vector<std::string>{"192.168.0.*"}));
  EXPECT_EQ(Lines(b), (std::vector<std::string>{"10.0.0.9", "10.0.0.10"}));
}

// The server does not keep the log itself here: the two callbacks answer for the host, and the
// component's log methods return what they deliver. Callbacks are set on the engine object, while
// the reading goes through the component.
TEST_F(ServerAdministration, TheLogIsTheHostsAndItsRecordsCopiedWhole) {
  TVORTAQEngine& c = Engine();
  TDataEngine& e = *c.Handle();
  e.SetServerLogCountCallback(0, [](TClientData, std::int32_t& Count) {
    Count = 2;
    return true;
  });
  // The text is built from the number received, so "linha 2" below proves that the requested
  // record number reaches the host unchanged.
  e.SetServerLogRecordCallback(0, [](TClientData, std::int32_t Number, TDataLogRecord& Record) {
    StoreLogText(Record.Text, "linha " + std::to_string(Number));
    StoreLogText(Record.ClientUser, "ana");
    Record.ClientRequest = 1090;
    Record.ClientSession = 77;
    return true;
  });
  EXPECT_EQ(c.GetServerLogCount(), 2);
  const TLogRecord record = c.GetServerLogRecord(2);
  EXPECT_EQ(record.Text.Str(), "linha 2");
  EXPECT_EQ(record.ClientUser.Str(), "ana");
  // Packed fields are read through copies.
  const std::uint16_t request = record.ClientRequest;
  const std::int32_t session = record.ClientSession;
  EXPECT_EQ(request, 1090);
  EXPECT_EQ(session, 77);
}

// Stops and starts the server's two listeners and asks for its state while no client is connected.
// That makes the session counts 0 and each lookup of a session a miss.
TEST_F(ServerAdministration, ListenersStartAndStopAndSessionsAreLookedUp) {
  TVORTAQEngine& c = Engine();
  c.StopMainServer();
  // With the main listener stopped the up time is -1, which sets it apart from 0, the time just
  // after a start.
  EXPECT_EQ(c.GetServerUpTime(), -1);
  c.StartMainServer();
  EXPECT_GE(c.GetServerUpTime(), 0);
  c.StartAdminServer();
  c.StopAdminServer();
  // The result counts days, so a present-day date lies above 40000; a zero or unset value does
  // not.
  EXPECT_GT(c.GetServerUTCDateTime(), 40000);
  EXPECT_GE(c.GetServerMemoryUsage(), 0);
  EXPECT_EQ(c.GetServerSessionCount(), 0);
  EXPECT_EQ(c.GetServerConnectedSessionCount(), 0);
  std::int32_t id = -1;
  TDateTime created = -1, last = -1;
  std::string user = "u", address = "a", lastAddress = "l";
  bool encrypted = true;
  // With no sessions, entry 1 does not exist. The call returns false instead of raising, and the
  // texts given to it keep their values.
  EXPECT_FALSE(c.GetServerSessionInfo(1, id, created, last, user, address, encrypted, lastAddress));
  EXPECT_EQ(user, "u");
  EXPECT_EQ(address, "a");
  EXPECT_EQ(lastAddress, "l");
  // An unknown session ID is answered with false too, both for disconnecting and for removing.
  EXPECT_FALSE(c.DisconnectServerSession(12345));
  EXPECT_FALSE(c.RemoveServerSession(12345));
}

// Each method of the administration, called with throw-away arguments.
std::vector<std::function<void(TVORTAQEngine&)>> EveryMethod() {
  // Static, because the lambdas capture nothing yet run after this function has returned;
  // references to ordinary locals would dangle by then. The calls share these variables, so their
  // contents mean nothing between one call and the next.
  static std::string s;
  static bool b;
  static std::uint16_t w;
  static TDateTime d;
  static std::int32_t i;
  static TEventRunType rt;
  static TEventDays days;
  static TEventMonths months;
  static TEventDayOfMonth dm;
  static TEventDayOfWeek dw;
  static TDatabaseRights dr;
  static TProcedureRights pr;
  static db::TStringList l1, l2;
  using E = TVORTAQEngine;
  // Each entry takes the engine as its parameter, which lets the same table serve the inactive
  // engine and the active client engine below. A new administration method needs a row here to be
  // covered by both tests.
  return {
      [](E& c) { c.GetServerUserNames(l1); },
      [](E& c) { c.GetServerUser("x", s, s, b, w); },
      [](E& c) { c.AddServerUser("x", "", "", false, 1); },
      [](E& c) { c.ModifyServerUser("x", "", "", false, 1); },
      [](E& c) { c.ModifyServerUserPassword("x", ""); },
      [](E& c) { c.DeleteServerUser("x"); },
      [](E& c) { c.GetServerDatabaseNames(l1); },
      [](E& c) { c.GetServerDatabase("x", s, s); },
      [](E& c) { c.AddServerDatabase("x", "", ""); },
      [](E& c) { c.ModifyServerDatabase("x", "", ""); },
      [](E& c) { c.DeleteServerDatabase("x"); },
      [](E& c) { c.GetServerDatabaseUserNames("x", l1); },
      [](E& c) { c.GetServerDatabaseUser("x", "y", dr); },
      [](E& c) { c.AddServerDatabaseUser("x", "y", {}); },
      [](E& c) { c.ModifyServerDatabaseUser("x", "y", {}); },
      [](E& c) { c.DeleteServerDatabaseUser("x", "y"); },
      [](E& c) { c.GetServerProcedureNames(l1); },
      [](E& c) { c.GetServerProcedure("x", s); },
      [](E& c) { c.AddServerProcedure("x", ""); },
      [](E& c) { c.ModifyServerProcedure("x", ""); },
      [](E& c) { c.DeleteServerProcedure("x"); },
      [](E& c) { c.GetServerProcedureUserNames("x", l1); },
      [](E& c) { c.GetServerProcedureUser("x", "y", pr); },
      [](E& c) { c.AddServerProcedureUser("x", "y", {}); },
      [](E& c) { c.ModifyServerProcedureUser("x", "y", {}); },
      [](E& c) { c.DeleteServerProcedureUser("x", "y"); },
      [](E& c) { c.GetServerEventNames(l1); },
      [](E& c) { c.GetServerEvent("x", s, rt, d, d, d, d, w, days, dm, dw, months, d); },
      [](E& c) { c.AddServerEvent("x", "", rtOnce, 0, 0, 0, 0, 0, days, md1st, wdSunday, months); },
      [](E& c) {
        c.ModifyServerEvent("x", "", rtOnce, 0, 0, 0, 0, 0, days, md1st, wdSunday, months);
      },
      [](E& c) { c.DeleteServerEvent("x"); },
      [](E& c) { c.GetServerConfig(b, w, w, w, w, w, s, l1, l2); },
      [](E& c) { c.ModifyServerConfig(false, 1, 60, 1, 1, 1, "", l1, l2); },
      [](E& c) { i = c.GetServerLogCount(); },
      [](E& c) { c.GetServerLogRecord(1); },
      [](E& c) { c.StartMainServer(); },
      [](E& c) { c.StopMainServer(); },
      [](E& c) { c.StartAdminServer(); },
      [](E& c) { c.StopAdminServer(); },
      [](E& c) { d = c.GetServerUTCDateTime(); },
      [](E& c) { c.GetServerUpTime(); },
      [](E& c) { c.GetServerMemoryUsage(); },
      [](E& c) { c.GetServerSessionCount(); },
      [](E& c) { c.GetServerConnectedSessionCount(); },
      [](E& c) { c.GetServerSessionInfo(1, i, d, d, s, s, b, s); },
      [](E& c) { c.DisconnectServerSession(1); },
      [](E& c) { c.RemoveServerSession(1); },
  };
}

// Without the server setup of the fixture above, the engine keeps its default type, a client.
class ClientEngineAdministration : public testing::UnitTest {};

// The check for an active engine comes before anything else a method does: names such as "x",
// unknown everywhere, still give this message and not an error about the name.
TEST_F(ClientEngineAdministration, EveryMethodNeedsAnActiveEngine) {
  for (const auto& method : EveryMethod())
    EXPECT_EQ(ErrorOf([&] { method(Engine()); }),
              "Cannot perform this operation when the engine is not active");
}

// On a client engine the calls raise nothing, so callers cannot tell from an error that there is
// no server. Most output arguments checked here are emptied; those of the session lookup are left
// alone.
TEST_F(ClientEngineAdministration, AnActiveClientEngineAnswersEmptyValues) {
  TVORTAQEngine& c = Engine();
  c.SetActive(true);
  // ErrorOf gives an empty text when nothing was raised.
  for (const auto& method : EveryMethod()) EXPECT_EQ(ErrorOf([&] { method(c); }), "");
  db::TStringList names;
  names.Add("sobra");
  c.GetServerUserNames(names);
  EXPECT_EQ(names.Count(), 0);
  std::string password = "x", description = "y";
  bool admin = true;
  std::uint16_t max = 9;
  c.GetServerUser("ana", password, description, admin, max);
  EXPECT_EQ(password, "");
  EXPECT_EQ(description, "");
  TDatabaseRights rights{drRead};
  c.GetServerDatabaseUser("Loja", "ana", rights);
  EXPECT_TRUE(rights.Empty());
  EXPECT_EQ(c.GetServerLogCount(), 0);
  EXPECT_EQ(c.GetServerLogRecord(1).Text.Str(), "");
  EXPECT_EQ(c.GetServerSessionCount(), 0);
  // Here the up time is 0, not the -1 of a server whose main listener is stopped.
  EXPECT_EQ(c.GetServerUpTime(), 0);
  std::int32_t id = 0;
  TDateTime when = 0;
  bool encrypted = false;
  std::string text = "intacto";
  // The false result is the sign that nothing was filled in; the one variable passed for all three
  // texts still holds "intacto".
  EXPECT_FALSE(c.GetServerSessionInfo(1, id, when, when, text, text, encrypted, text));
  EXPECT_EQ(text, "intacto");
  EXPECT_FALSE(c.RemoveServerSession(1));
}

}  // namespace server_administration_test
}  // namespace
}  // namespace vortaq::components
