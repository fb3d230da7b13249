/*
 * Exercises the session component against the engine running in the test's own process: how it
 * starts and ends an engine session, which settings it hands over, and what it leaves behind when
 * something fails. Most checks go through Handle(), the engine session behind the component, which
 * exists only while the component is active. The unit's fixture already provides a default
 * session, so counts of sessions usually include it. Remote behaviour is tested without a network,
 * through a client class that writes down what it is asked to do. Where a test sets a global hook
 * or factory, it puts it back before ending.
 */
#include "components/sessions/vortaq_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "components/databases/vortaq_database.h"
#include "core/sessions/data_session.h"
#include "db/classes/exceptions.h"
#include "db/datasets/application.h"
#include "db/values/engine_text.h"
#include "library/text/path_routines.h"
#include "support/database_support.h"
#include "support/unit_fixture.h"
#include "testing/temp_folder.h"

namespace vortaq::components {
namespace {
namespace vortaq_session_test {

using testing::EngineErrorOf;
using testing::ErrorOf;

using SessionComponent = testing::UnitTest;



// Walks one session through opening, closing, reopening and deletion, watching the component, the
// engine and the owner at each stage.
TEST_F(SessionComponent, ActivationStartsTheEngineAndAnEngineSession) {
  TVORTAQEngine& engine = Engine();
  db::TComponent owner(nullptr);
  auto* session = new TVORTAQSession(&owner);
  session->SetSessionName("S");
  EXPECT_FALSE(session->Default());
  // The unit's default session and this one: a component is listed from its construction, before
  // it is active.
  EXPECT_EQ(engine.SessionCount(), 2);
  session->SetActive(true);
  EXPECT_TRUE(engine.Active());
  ASSERT_NE(session->Handle(), nullptr);
  EXPECT_TRUE(engine.Handle()->IsDataSession(session->Handle()));
  session->SetActive(false);
  EXPECT_EQ(session->Handle(), nullptr);
  EXPECT_TRUE(engine.Active());  // the engine stays up

  // Going, an active session closes its engine session and leaves the list.
  session->SetActive(true);
  // Deleted directly while it still has an owner. The checks below show that the engine session,
  // the engine's list and the owner have all let go of it.
  delete session;
  EXPECT_EQ(engine.Handle()->DataSessionCount(), 1u);  // the default one
  EXPECT_EQ(engine.SessionCount(), 1);
  EXPECT_EQ(owner.ComponentCount(), 0);
}

// The first session registered is the default one, even when it is not
// the unit's.
TEST_F(SessionComponent, TheFirstSessionInTheListIsTheDefault) {
  TVORTAQEngine& engine = Engine();
  // Removes the default session the unit came with, so that the list is empty and the next session
  // registered takes its place.
  delete GetDefaultSession();
  EXPECT_EQ(engine.SessionCount(), 0);
  // The declaration order is what the test relies on: first is constructed, and so registered,
  // before second.
  TVORTAQSession first(nullptr), second(nullptr);
  EXPECT_TRUE(first.Default());
  EXPECT_FALSE(second.Default());
}

TEST_F(SessionComponent, DefaultsAndTheFloorsOfTheRemoteTimes) {
  TVORTAQSession session(nullptr);
  EXPECT_TRUE(session.KeepConnections());
  EXPECT_EQ(session.ProgressSteps(), 20);
  EXPECT_EQ(session.LockRetryCount(), 15);
  EXPECT_EQ(session.LockWaitTime(), 100);
  EXPECT_EQ(session.LockProtocol(), lpPessimistic);
  EXPECT_EQ(session.SessionType(), stLocal);
  EXPECT_EQ(session.RemoteEncryptionPassword(), "brimwastoke");
  EXPECT_EQ(session.RemoteAddress(), "127.0.0.1");
  EXPECT_EQ(session.RemotePort(), 12005);
  EXPECT_EQ(session.RemoteTimeout(), 300);
  EXPECT_EQ(session.RemotePingInterval(), 60);
  EXPECT_EQ(session.EngineVersion(), "4.29 Build 1");
  // Values below a floor are raised to it: 10 becomes 60, and the ping interval of 5 becomes 30.
  session.SetRemoteTimeout(10);
  session.SetRemotePingInterval(5);
  // Handled differently from the times above: 150 is out of range and is ignored, so the default
  // of 20 stays instead of a clamped 100. The upper limit itself, 100, is accepted.
  session.SetProgressSteps(150);
  EXPECT_EQ(session.RemoteTimeout(), 60);
  EXPECT_EQ(session.RemotePingInterval(), 30);
  EXPECT_EQ(session.ProgressSteps(), 20);
  session.SetProgressSteps(100);
  EXPECT_EQ(session.ProgressSteps(), 100);
}

// The engine, then OnStartup, then the default session, then this one's
// engine session with its name and settings in place.
TEST_F(SessionComponent, ActivationOrderNameAndSettings) {
  TVORTAQEngine& engine = Engine();
  ::vortaq::testing::TempFolder folder;
  TVORTAQSession session(nullptr);
  std::vector<std::string> seen;
  session.OnStartup = [&](db::TObject*) {
    // Records the state at the moment the event fires. The engine is already on while the default
    // session is still off, which fixes the place of OnStartup between the two.
    seen.push_back(std::string("startup engine=") + (engine.Active() ? "on" : "off") +
                   " default=" + (GetDefaultSession()->Active() ? "on" : "off"));
  };
  session.OnShutdown = [&](db::TObject*) { seen.push_back("shutdown"); };
  session.SetSessionName("Loja");
  // The component takes the path in the system's form; the engine session is expected to hold the
  // same folder in the engine's form, checked below with folder.Engine().
  session.SetPrivateDir(folder.System());
  session.SetLockRetryCount(3);
  session.SetLockWaitTime(7);
  session.SetLockProtocol(lpOptimistic);
  session.SetForceBufferFlush(true);
  session.SetStrictChangeDetection(true);
  session.SetProgressSteps(10);
  session.Open();
  ASSERT_EQ(seen, std::vector<std::string>{"startup engine=on default=off"});
  EXPECT_TRUE(GetDefaultSession()->Active());
  // A reference to the engine session, valid only until the session is closed further down.
  TDataSession& handle = *session.Handle();
  // rfind with position 0 matches only at the start, so this is a prefix test. The engine
  // session's name is the component's name, an underscore and a suffix; the length check makes
  // sure the suffix is there.
  EXPECT_EQ(handle.Name().rfind("Loja_", 0), 0u) << handle.Name();
  EXPECT_GT(handle.Name().size(), 5u);
  EXPECT_NE(handle.Name(), GetDefaultSession()->Handle()->Name());
  EXPECT_EQ(handle.PrivateDirectory(), folder.Engine());
  EXPECT_EQ(handle.LockRetries(), 3);
  EXPECT_EQ(handle.LockWait(), 7);
  EXPECT_EQ(handle.LockProtocol(), lpOptimistic);
  EXPECT_TRUE(handle.ForceBufferFlush());
  EXPECT_TRUE(handle.StrictChangeDetection());
  EXPECT_EQ(handle.Progress(), 10);
  EXPECT_TRUE(handle.InsideEngine());
  EXPECT_FALSE(handle.IsRemote());
  // Live settings reach the running engine session at once.
  session.SetLockProtocol(lpPessimistic);
  session.SetLockWaitTime(9);
  EXPECT_EQ(handle.LockProtocol(), lpPessimistic);
  EXPECT_EQ(handle.LockWait(), 9);
  // Closed here while seen still exists. That vector is declared after the session and so is
  // destroyed first, and the shutdown handler writes to it.
  session.Close();
  EXPECT_EQ(seen.back(), "shutdown");
}

TEST_F(SessionComponent, InactiveOnlySettingsRaiseWhileActive) {
  TVORTAQSession session(nullptr);
  session.SetSessionName("S");
  session.Open();
  const std::string active = "Cannot perform this operation on an active session";
  // Each refused call passes a value different from the current one, because the check applies to
  // real changes only.
  EXPECT_EQ(ErrorOf([&] { session.SetRemotePort(1); }), active);
  EXPECT_EQ(ErrorOf([&] { session.SetSessionType(stRemote); }), active);
  EXPECT_EQ(ErrorOf([&] { session.SetRemoteUser("u"); }), active);
  EXPECT_EQ(ErrorOf([&] { session.SetSessionName("T"); }), active);
  // An unchanged value is no change.
  EXPECT_EQ(ErrorOf([&] { session.SetRemotePort(12005); }), "");
  EXPECT_EQ(session.RemotePort(), 12005);
}

TEST_F(SessionComponent, NamesAreUniqueIgnoringCaseAndNeededToActivate) {
  TVORTAQSession first(nullptr), second(nullptr);
  first.SetSessionName("Loja");
  // The message quotes the name as it was asked for, not in the spelling of the session that
  // already has it.
  EXPECT_EQ(ErrorOf([&] { second.SetSessionName("LOJA"); }), "Session name 'LOJA' already exists");
  EXPECT_EQ(ErrorOf([&] { second.SetSessionName("default"); }),
            "Session name 'default' already exists");
  // Both attempts to name this session were refused, so it still has no name, and it cannot be
  // opened without one.
  EXPECT_EQ(ErrorOf([&] { second.Open(); }), "Session name is missing");
  EXPECT_EQ(second.Handle(), nullptr);
  // Its own name in other letters is no clash.
  first.SetSessionName("LOJA");
  EXPECT_EQ(first.SessionName(), "LOJA");
}

// A failed activation ends the engine session it started: none is left
// but the default session's.
TEST_F(SessionComponent, AFailedActivationLeavesNoEngineSession) {
  TVORTAQEngine& engine = Engine();
  ::vortaq::testing::TempFolder folder;
  TVORTAQSession session(nullptr);
  session.SetSessionName("S");
  // A folder that was never created, so the activation fails on a setting after the engine session
  // has been started.
  session.SetPrivateDir(folder.System("missing"));
  EXPECT_EQ(EngineErrorOf([&] { session.Open(); }), VORTAQ_REMOTEINVDB);
  EXPECT_FALSE(session.Active());
  // The default session had been activated on the way and stays open; only the failed session's
  // own engine session is gone.
  EXPECT_EQ(engine.Handle()->DataSessionCount(), 1u);

  // Without a registered remote client a remote session cannot connect.
  session.SetPrivateDir("");
  session.SetSessionType(stRemote);
  session.SetRemoteAddress("10.0.0.9");
  EXPECT_EQ(EngineErrorOf([&] { session.Open(); }), VORTAQ_REMOTECOMMLOST);
  EXPECT_FALSE(session.Active());
  EXPECT_EQ(engine.Handle()->DataSessionCount(), 1u);

  // A server engine refuses remote sessions outright.
  engine.SetActive(false);
  engine.SetEngineType(etServer);
  EXPECT_EQ(ErrorOf([&] { session.Open(); }),
            "Cannot activate a remote session with the server engine");
  // The refusal comes before the engine is started, so the failed attempt does not leave it
  // running.
  EXPECT_FALSE(engine.Active());
}

// A remote client that records what the session asks of it.
class RecordingClient final : public TRemoteClient {
 public:
  // Points at the vector of the running test. It is static because the factory is a plain function
  // with no place to pass the vector through. It must be set before a client is made, since Note()
  // uses it without a check.
  static std::vector<std::string>* log;

  const std::string& Host() const override { return host_; }
  // Assigns and records in one expression: the assignment yields the stored value, which becomes
  // the end of the log entry. The other setters work in the same way.
  void SetHost(std::string_view v) override { Note("host " + (host_ = v)); }
  const std::string& Address() const override { return address_; }
  void SetAddress(std::string_view v) override { Note("address " + (address_ = v)); }
  std::int32_t Port() const override { return port_; }
  void SetPort(std::int32_t v) override { Note("port " + std::to_string(port_ = v)); }
  const std::string& Service() const override { return service_; }
  void SetService(std::string_view v) override { Note("service " + (service_ = v)); }
  const std::string& UserName() const override { return user_; }
  void SetUserName(std::string_view v) override { Note("user " + (user_ = v)); }
  const std::string& Password() const override { return password_; }
  void SetPassword(std::string_view v) override { Note("password " + (password_ = v)); }
  bool Ping() const override { return ping_; }
  void SetPing(bool v) override { Note(std::string("ping ") + ((ping_ = v) ? "on" : "off")); }
  std::uint16_t PingInterval() const override { return interval_; }
  void SetPingInterval(std::uint16_t v) override { Note("interval " + std::to_string(interval_ = v)); }
  bool Tracing() const override { return tracing_; }
  void SetTracing(bool v) override { Note(std::string("trace ") + ((tracing_ = v) ? "on" : "off")); }

  bool Connected() const override { return connected_; }
  bool LoggedIn() const override { return loggedIn_; }
  // Agrees with the text returned by GetRemoteEngineVersion() below, version 4.29 with build 1.
  std::int64_t RemoteEngineVersion() const override { return 42900; }
  std::int32_t RemoteEngineBuildNumber() const override { return 1; }
  std::string GetRemoteEngineVersion() const override { return "4.29 Build 1"; }
  void Connect() override {
    Note("connect");
    connected_ = true;
  }
  // Leaves no entry in the log, unlike Connect().
  void Disconnect() override { connected_ = false; }
  void Login() override {
    Note("login");
    loggedIn_ = true;
  }
  void Logout() override {
    // Recorded only after a login, so a repeated call adds no second entry.
    if (loggedIn_) Note("logout");
    loggedIn_ = connected_ = false;
  }

  void StartRemoteRequest() override {}
  void EndRemoteRequest() override {}
  void CheckForConnection() override {}
  // Only the code of a request is kept; the contents packed after it are dropped.
  void BeginPack(std::uint16_t Code) override { Note("request " + std::to_string(Code)); }
  void Pack(const void*, std::int32_t) override {}
  void EndPack() override {}
  // Zero stands for a request that succeeded, with nothing to unpack, which is enough for the
  // session to finish opening.
  std::uint16_t SendReceive() override { return 0; }
  std::uint16_t ReceiveNext() override { return 0; }
  std::uint16_t GetResultCode() const override { return 0; }
  void CheckForException() override {}
  std::int32_t Unpack(void*, std::int32_t) override { return 0; }

  // Has the signature the factory expects. The engine and the session it is given are not needed
  // by this client.
  static std::unique_ptr<TRemoteClient> Make(TDataEngine&, TDataSession&) {
    return std::make_unique<RecordingClient>();
  }

 private:
  void Note(const std::string& What) { log->push_back(What); }

  std::string host_, address_, service_, user_, password_;
  std::int32_t port_ = 0;
  std::uint16_t interval_ = 0;
  bool ping_ = false, tracing_ = false, connected_ = false, loggedIn_ = false;
};
std::vector<std::string>* RecordingClient::log = nullptr;

// Opens and closes a remote session on the recording client and compares the whole log, so the
// order of the steps counts as much as the values.
TEST_F(SessionComponent, ARemoteSessionConnectsLogsInAndOutThroughTheRegisteredClient) {
  std::vector<std::string> log;
  RecordingClient::log = &log;
  // A setting for the whole process, undone at the end so that later tests find no registered
  // client.
  SetRemoteClientFactory(&RecordingClient::Make);
  {
    TVORTAQSession session(nullptr);
    session.SetSessionName("R");
    session.SetSessionType(stRemote);
    session.SetRemoteHost("oficina");
    session.SetRemotePort(12010);
    session.SetRemoteUser("ann");
    session.SetRemotePassword("segredo");
    session.SetRemotePing(true);
    session.SetRemotePingInterval(45);
    session.Open();
    EXPECT_TRUE(session.Handle()->IsRemote());
    EXPECT_TRUE(session.Handle()->LoggedIn());
    // All the settings arrive before the connection is made, including those the test never
    // touched: the default address and the empty service. Then come connect, login and one request
    // sent after the login.
    EXPECT_EQ(log, (std::vector<std::string>{"host oficina", "address 127.0.0.1", "port 12010", "service ",
                                             "trace off", "user ann", "password segredo", "ping on",
                                             "interval 45", "connect", "login", "request 40"}));
    // Emptied so that the next comparison covers only the change made while open and the closing.
    log.clear();
    session.SetRemotePingInterval(10);  // live, and at least 30
    session.Close();
    EXPECT_EQ(log, (std::vector<std::string>{"interval 30", "logout"}));
  }
  SetRemoteClientFactory(nullptr);
  RecordingClient::log = nullptr;
}

// An automatic session name is the component's name with a number, kept up to date when the
// component is renamed.
TEST_F(SessionComponent, AutoSessionNamesFollowTheComponentName) {
  db::TComponent dm(nullptr);
  dm.SetName("dm");
  auto* session = new TVORTAQSession(&dm);
  session->SetName("sess");
  auto* database = new TVORTAQDatabase(&dm);
  session->SetAutoSessionName(true);
  EXPECT_EQ(session->SessionName(), "sess_1");
  // The database has the same owner and was given no session name, so it follows the automatic
  // session.
  EXPECT_EQ(database->SessionName(), "sess_1");
  EXPECT_EQ(database->Session(), session);
  EXPECT_EQ(ErrorOf([&] { session->SetSessionName("x"); }),
            "sess: Cannot perform this operation on the active auto-session");
  // Renaming the component is the way to change the name, since setting it directly has just been
  // refused. The number starts at 1 again, as it is counted per name.
  session->SetName("dm");
  EXPECT_EQ(session->SessionName(), "dm_1");
  // One owner can hold only one automatic session, so the constructor raises. The count below
  // shows that the rejected session did not stay with its owner.
  EXPECT_EQ(ErrorOf([&] { TVORTAQSession another(&dm); }), "This auto-session already exists");
  EXPECT_EQ(dm.ComponentCount(), 2);
  // A second auto-named session elsewhere takes the next number.
  TVORTAQSession other(nullptr);
  other.SetName("dm");
  other.SetAutoSessionName(true);
  // dm_1 is taken by the first session, so the number goes up although the two components have
  // different owners.
  EXPECT_EQ(other.SessionName(), "dm_2");
}

// Covers the stored passwords first, then the order in which the engine's question is passed on:
// the session's own handler, then the application's dialog, then a plain refusal.
TEST_F(SessionComponent, PasswordsNeedAnActiveSessionAndTheHookAsksInOrder) {
  TVORTAQSession session(nullptr);
  session.SetSessionName("S");
  EXPECT_EQ(ErrorOf([&] { session.AddPassword("x"); }),
            "Cannot perform this operation on an inactive session");
  session.Open();
  session.AddPassword("segredo");
  EXPECT_TRUE(session.Handle()->CheckForPassword("segredo"));
  session.RemovePassword("segredo");
  EXPECT_FALSE(session.Handle()->CheckForPassword("segredo"));

  // The engine asks through the hook: no handler, no dialog: no.
  EXPECT_FALSE(session.Handle()->AskForPassword());
  int dialogs = 0;
  // The dialog belongs to the application object shared by all tests, and this one captures local
  // variables, so it is taken away again at the end.
  db::Application().PasswordDialog = [&](db::TComponent* asking) {
    ++dialogs;
    EXPECT_EQ(asking, &session);
    return true;
  };
  EXPECT_TRUE(session.Handle()->AskForPassword());
  // The handler comes first; Continue starts false.
  bool started = true;
  session.OnPassword = [&](db::TObject*, bool& Continue) { started = Continue; };
  // The handler leaves Continue at false, and that is final: the dialog is not tried as a second
  // chance.
  EXPECT_FALSE(session.Handle()->AskForPassword());
  EXPECT_FALSE(started);
  session.OnPassword = [&](db::TObject*, bool& Continue) { Continue = true; };
  EXPECT_TRUE(session.Handle()->AskForPassword());
  // Still the single call made before a handler was set.
  EXPECT_EQ(dialogs, 1);
  db::Application().PasswordDialog = nullptr;
}

// Databases opened by folder are created on demand, shared between callers and counted;
// KeepConnections decides whether the last close frees them.
TEST_F(SessionComponent, TemporaryDatabasesAreCountedAndDropped) {
  ::vortaq::testing::TempFolder folder;
  TVORTAQSession session(nullptr);
  session.SetSessionName("S");
  // The session was not opened beforehand: opening a database on it makes it active.
  TVORTAQDatabase* database = session.OpenDatabase(folder.System());
  ASSERT_TRUE(database->Connected());
  EXPECT_TRUE(database->Temporary());
  EXPECT_EQ(database->Directory(),
            RemoveTrailingBackslashes(SlashesToBackslashes(folder.System())));
  EXPECT_EQ(database->RefCount(), 1);
  // The same folder gives the same object with a higher count, not a second connection. Each open
  // needs its own close, hence the two closes below.
  EXPECT_EQ(session.OpenDatabase(folder.System()), database);
  EXPECT_EQ(database->RefCount(), 2);
  session.CloseDatabase(database);
  session.CloseDatabase(database);
  // KeepConnections: connected until dropped.
  ASSERT_EQ(session.DatabaseCount(), 1);
  EXPECT_TRUE(database->Connected());
  // Frees the unused database, so the pointer must not be used after this until it is assigned
  // again.
  session.DropConnections();
  EXPECT_EQ(session.DatabaseCount(), 0);
  EXPECT_EQ(session.Handle()->DataDirectoryCount(), 0u);

  // Without KeepConnections the last close frees it.
  session.SetKeepConnections(false);
  database = session.OpenDatabase(folder.System());
  session.CloseDatabase(database);
  EXPECT_EQ(session.DatabaseCount(), 0);
  EXPECT_EQ(session.Handle()->DataDirectoryCount(), 0u);

  // A folder that is not there: the engine error, and no database left.
  EXPECT_EQ(EngineErrorOf([&] { session.OpenDatabase(folder.System("missing")); }),
            VORTAQ_REMOTEINVDB);
  EXPECT_EQ(session.DatabaseCount(), 0);
  EXPECT_EQ(session.Handle()->DataDirectoryCount(), 0u);
}

TEST_F(SessionComponent, TableNamesAndDatabaseNames) {
  ::vortaq::testing::TempFolder folder;
  TVORTAQSession session(nullptr);
  session.SetSessionName("S");
  // Owned by the session but living on the stack: it is declared after the session and so
  // destroyed before it.
  TVORTAQDatabase named(&session);
  named.SetDatabaseName("Loja");
  named.SetDirectory(folder.System());
  named.Open();
  testing::RunSql(*named.Handle(), "CREATE TABLE clientes (id INTEGER)");
  testing::RunSql(*named.Handle(), "CREATE TABLE ordens (id INTEGER)");
  db::TStringList tables;
  tables.Add("stale");
  // Asks in other letters than the database was named with, and the stale entry must be gone from
  // the result.
  session.GetTableNames("LOJA", tables);
  ASSERT_EQ(tables.Count(), 2);
  EXPECT_EQ(tables[0], "clientes");
  EXPECT_EQ(tables[1], "ordens");
  // The call took no lasting reference and did not close a database that had been opened by hand.
  EXPECT_EQ(named.RefCount(), 0);
  EXPECT_TRUE(named.Connected());

  // Never opened: having a name is enough to be listed.
  TVORTAQDatabase other(&session);
  other.SetDatabaseName("Caixa");
  session.OpenDatabase("Memory");
  db::TStringList names;
  session.GetDatabaseNames(names);
  ASSERT_EQ(names.Count(), 2);  // the temporary one is not listed
  // Caixa was created after Loja yet comes first, so the list is sorted and does not follow the
  // order of creation.
  EXPECT_EQ(names[0], "Caixa");
  EXPECT_EQ(names[1], "Loja");
}

// An engine session started elsewhere can be wrapped by a component, which adopts its name and
// settings but does not own it.
TEST_F(SessionComponent, AnAcquiredEngineSessionIsWrappedAndLetGo) {
  TVORTAQEngine& engine = Engine();
  engine.SetActive(true);
  TDataSession* made = engine.Handle()->StartDataSession();
  // These values differ from a new component's defaults of 15 retries and 20 steps, so finding
  // them in the wrapper proves they were read from the engine session.
  made->SetName("Servidor_7");
  made->SetLockRetries(4);
  made->SetProgress(50);
  {
    TVORTAQSession wrapper(nullptr);
    wrapper.AcquireHandle(made);
    EXPECT_EQ(wrapper.SessionName(), "Servidor_7");
    EXPECT_EQ(wrapper.LockRetryCount(), 4);
    EXPECT_EQ(wrapper.ProgressSteps(), 50);
    EXPECT_TRUE(wrapper.Active());
    // Wrapping also connects the password question to the component, as it is for a session the
    // component starts itself.
    EXPECT_TRUE(made->PasswordHook().Assigned());
  }
  // The wrapper is gone and the engine session is still there, so closing it is left to whoever
  // started it, here the test.
  EXPECT_TRUE(engine.Handle()->IsDataSession(made));
  engine.Handle()->CloseDataSession(made);
}

}  // namespace vortaq_session_test
}  // namespace
}  // namespace vortaq::components
