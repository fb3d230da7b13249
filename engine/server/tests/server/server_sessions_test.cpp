// Server sessions across connections: reconnecting into a session, who may
// take one back, dead sessions and their sweep, an administrator's
// disconnect and remove, and a client behind a faulty network.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "library/os/paths.h"
#include "server/handlers/server_thread.h"
#include "server/protocol/request_codes.h"
#include "server/sessions/server_session.h"
#include "support/error_of.h"
#include "support/fault_proxy.h"
#include "support/server_harness.h"

namespace vortaq {
namespace {
namespace server_sessions_test {

using testing::ErrorOf;
using testing::FaultProxy;
using testing::HarnessOptions;
using testing::RawClient;
using testing::ServerHarness;

// The list passed to StartTransaction to lock this one table and not the whole database;
// ClientesFree tries for the same lock.
const std::vector<std::string> kClientes{"Clientes"};

// Numbers count from 1, and 0 is returned when there is no session at that number. The handle is
// unsigned here and signed in the server's interface, hence the casts where tests pass it back.
std::uint32_t HandleAt(TDatabaseServer& Server, int Number) {
  TServerSessionInfo info;
  return Server.GetServerSessionInfo(Number, info) ? static_cast<std::uint32_t>(info.SessionID) : 0;
}

// True when another session can take the transaction lock of Clientes.
bool ClientesFree(ServerHarness& H) {
  // A session of its own, since the question is whether somebody other than the holder gets the
  // lock. It ends when the function returns.
  auto other = H.Client("root", "raiz");
  TDataDirectory* dir = other->OpenDataDirectory("Loja", "", false, false, true);
  const bool free = ErrorOf([&] { dir->StartTransaction(false, &kClientes); }) == 0;
  // The probe must give the lock back, or it would block the session under test and later probes.
  if (free) dir->RollbackTransaction(false);
  return free;
}

// A connection ends on the server's side some time after the call or close that caused it, so
// tests wait for the count before they look at dead sessions. It counts connected sessions only;
// dead ones show in GetServerSessionCount.
bool WaitConnected(ServerHarness& H, int Count) {
  return ServerHarness::WaitUntil([&] { return H.server->GetServerConnectedSessionCount() == Count; });
}

// The transaction belongs to the session and not to the connection: the server cuts the
// connection, the lock stays held, and the client's next request finds the same session and can
// commit.
TEST(ServerSessions, AClientReconnectsIntoItsSessionWithItsTransaction) {
  ServerHarness h;
  auto client = h.Client();
  TDataDirectory* loja = client->OpenDataDirectory("Loja", "", false, false, true);
  loja->StartTransaction(false, &kClientes);
  const std::uint32_t handle = HandleAt(*h.server, 1);
  ASSERT_TRUE(h.server->DisconnectServerSession(static_cast<std::int32_t>(handle)));
  ASSERT_TRUE(WaitConnected(h, 0));
  EXPECT_EQ(h.server->GetServerSessionCount(), 1) << "a logged-in session outlives its connection";
  EXPECT_FALSE(ClientesFree(h)) << "a dead session keeps its locks";

  std::vector<std::string> names;
  loja->ListTableNames(names, false);  // reconnects
  EXPECT_EQ(names.size(), 2u);
  // The same handle shows that the old session was taken back and no new one made, which a
  // successful request alone would not tell.
  EXPECT_EQ(HandleAt(*h.server, 1), handle);
  EXPECT_EQ(h.LogCount("Re-connection accepted"), 1);
  loja->CommitTransaction(false, true, false);
  EXPECT_TRUE(ClientesFree(h));
}

// Past the lock grace a dead session's transaction goes and its locks with
// it; the client that comes back is told once, and its commit does not
// pretend. Its own rollback needs no telling.
TEST(ServerSessions, PastTheGraceADeadSessionsTransactionGoesAndItsClientIsTold) {
  // The first request the client sends after the grace, and the error it gets: a commit would
  // claim lost work as saved and is refused, while a rollback asks for what already happened and
  // succeeds.
  struct Case {
    const char* firstRequest;
    std::uint16_t firstError;
  };
  for (const Case& c : {Case{"commit", VORTAQ_REMOTEWORKLOST}, Case{"rollback", 0}}) {
    SCOPED_TRACE(c.firstRequest);
    ServerHarness h;
    auto client = h.Client();
    TDataDirectory* loja = client->OpenDataDirectory("Loja", "", false, false, true);
    // No table list, so the transaction covers the whole database, Clientes included.
    loja->StartTransaction(false);
    const std::uint32_t handle = HandleAt(*h.server, 1);
    ASSERT_TRUE(h.server->DisconnectServerSession(static_cast<std::int32_t>(handle)));
    ASSERT_TRUE(WaitConnected(h, 0));
    // Taken once the session is dead. ReleaseDeadSessionLocks accepts the time to judge by, so the
    // test moves the clock and does not wait out the grace.
    const auto now = std::chrono::steady_clock::now();
    // Two seconds short of the grace leaves room for the time that passed between the disconnect
    // and `now`; one second beyond it below is past the grace in any case.
    h.server->ReleaseDeadSessionLocks(now + std::chrono::seconds(kDefaultDeadSessionLockGrace - 2));
    EXPECT_FALSE(ClientesFree(h)) << "within the grace the dead session keeps its transaction";
    h.server->ReleaseDeadSessionLocks(now + std::chrono::seconds(kDefaultDeadSessionLockGrace + 1));
    EXPECT_TRUE(ClientesFree(h));
    EXPECT_EQ(h.LogCount("Dead session's transaction rolled back, locks released"), 1);
    EXPECT_EQ(HandleAt(*h.server, 1), handle) << "the session itself stays";

    const std::string first = c.firstRequest;
    EXPECT_EQ(ErrorOf([&] {
                if (first == "commit") {
                  loja->CommitTransaction(false, true, false);
                } else {
                  loja->RollbackTransaction(false);
                }
              }),
              c.firstError);
    // Releasing the locks does not end the session, so the client reconnects into the same handle
    // and not into a new login.
    EXPECT_EQ(HandleAt(*h.server, 1), handle) << "the client took its own session back";
    EXPECT_FALSE(loja->InTransaction());
    std::vector<std::string> names;
    EXPECT_EQ(ErrorOf([&] { loja->ListTableNames(names, false); }), 0) << "said once";
    // The loss does not stick to the session: a new transaction starts and commits as usual.
    loja->StartTransaction(false);
    EXPECT_EQ(ErrorOf([&] { loja->CommitTransaction(false, true, false); }), 0);
  }
}

// A commit of a transaction the server no longer has is refused, also
// after the once-only notice went to another request.
TEST(ServerSessions, ACommitOfATransactionTheServerRolledBackIsRefused) {
  // Here a plain listing is the first request after the grace and uses up the notice. The commit
  // that follows must still be refused, so the server's check cannot rest on the notice alone.
  ServerHarness h;
  auto client = h.Client();
  TDataDirectory* loja = client->OpenDataDirectory("Loja", "", false, false, true);
  loja->StartTransaction(false);
  ASSERT_TRUE(h.server->DisconnectServerSession(static_cast<std::int32_t>(HandleAt(*h.server, 1))));
  ASSERT_TRUE(WaitConnected(h, 0));
  h.server->ReleaseDeadSessionLocks(std::chrono::steady_clock::now() +
                                    std::chrono::seconds(kDefaultDeadSessionLockGrace + 1));
  std::vector<std::string> names;
  EXPECT_EQ(ErrorOf([&] { loja->ListTableNames(names, false); }), VORTAQ_REMOTEWORKLOST);
  EXPECT_TRUE(loja->InTransaction()) << "the client's side learns it at its commit";
  EXPECT_EQ(ErrorOf([&] { loja->CommitTransaction(false, true, false); }), VORTAQ_REMOTEWORKLOST);
  EXPECT_FALSE(loja->InTransaction());
  // The failed commit closes the client's transaction and leaves a mark that the caller can ask
  // for afterwards.
  EXPECT_TRUE(loja->CommitFailed());
}

// A record locked for an edit outside a transaction is released by the
// grace too (a dead client must not hold it for ever); the client that
// comes back may not post over what another client wrote meanwhile, and
// may post again once it has locked the record anew.
TEST(ServerSessions, APostOfARecordWhoseLockTheGraceReleasedIsRefused) {
  ServerHarness h;
  h.MakeFilledTable("Edicao", 3);
  auto client = h.Client();
  TDataDirectory* loja = client->OpenDataDirectory("Loja", "", false, false, true);
  TDataCursor mine(*loja);
  mine.SetTableName("Edicao");
  mine.OpenCursor();
  // Record buffers belong to the caller and are sized by the cursor; each cursor here works on its
  // own buffer.
  std::vector<std::uint8_t> r(mine.RecordSize());
  mine.SetToBegin();
  ASSERT_EQ(mine.GetNextRecord(r.data()), 0);
  // The `true` asks for the record lock. No transaction is started, so this lock is all that
  // guards the edit.
  ASSERT_EQ(mine.GetCurrentRecord(r.data(), true), 0);
  ASSERT_TRUE(h.server->DisconnectServerSession(static_cast<std::int32_t>(HandleAt(*h.server, 1))));
  ASSERT_TRUE(WaitConnected(h, 0));
  // The grace releases this lock on the server, but the client is not told: its cursor and buffer
  // still look like an edit in progress.
  h.server->ReleaseDeadSessionLocks(std::chrono::steady_clock::now() +
                                    std::chrono::seconds(kDefaultDeadSessionLockGrace + 1));

  // Another clerk edits the record meanwhile.
  auto other = h.Client("root", "raiz");
  TDataDirectory* otherLoja = other->OpenDataDirectory("Loja", "", false, false, true);
  TDataCursor theirs(*otherLoja);
  theirs.SetTableName("Edicao");
  theirs.OpenCursor();
  std::vector<std::uint8_t> t(theirs.RecordSize());
  theirs.SetToBegin();
  ASSERT_EQ(theirs.GetNextRecord(t.data()), 0);
  ASSERT_EQ(theirs.GetCurrentRecord(t.data(), true), 0) << "the dead session's lock is gone";
  std::int32_t code = 70;
  theirs.PutField(1, t.data(), &code);
  theirs.ModifyRecord(t.data());

  // The 80 goes only into the first client's buffer, which was read before the other client stored
  // 70. Posting it would overwrite that change unseen.
  code = 80;
  mine.PutField(1, r.data(), &code);
  TErrorNames names;
  // The post is the first request since the break, so it also reconnects; the refusal comes from
  // the server after the session is taken back.
  EXPECT_EQ(ErrorOf([&] { mine.ModifyRecord(r.data()); }, &names), VORTAQ_REMOTEWORKLOST);
  EXPECT_NE(names.Message.find("was released while the connection was broken"), std::string::npos)
      << names.Message;
  // Read again from the table, since the buffer would show 70 even if the refused post had got
  // through.
  theirs.SetToBegin();
  ASSERT_EQ(theirs.GetNextRecord(t.data()), 0);
  std::int32_t stored = 0;
  bool blank = true;
  theirs.GetField(1, t.data(), &stored, blank);
  EXPECT_EQ(stored, 70) << "the other clerk's change stands";

  // Read again and locked again, the record takes the returning client's
  // post.
  mine.CancelRecord();
  // The old buffer was read before the other client's change, so the cursor is refreshed and the
  // record fetched and locked anew before it is edited.
  mine.Refresh();
  mine.SetToBegin();
  ASSERT_EQ(mine.GetNextRecord(r.data()), 0);
  ASSERT_EQ(mine.GetCurrentRecord(r.data(), true), 0);
  code = 90;
  mine.PutField(1, r.data(), &code);
  EXPECT_EQ(ErrorOf([&] { mine.ModifyRecord(r.data()); }), 0);
}

// A session is found again by its handle together with the process text and the thread number
// given at the connect. The text is compared whole but without regard to case.
TEST(ServerSessions, OnlyTheSameProcessAndThreadTakeASessionBack) {
  ServerHarness h;
  std::uint32_t handle = 0;
  {
    RawClient raw(h.engine, h.Port());
    ASSERT_EQ(raw.Connect(42900, false, "CAIXA-01 4242", 0x5EC2E7), 0);
    ASSERT_EQ(raw.Login("ann", "segredo"), 0);
    handle = raw.Handle();
  }
  // The block above closed the connection; the session must be dead before the attempts, or they
  // would test the takeover of a live one.
  ASSERT_TRUE(WaitConnected(h, 0));
  struct Case {
    std::uint32_t handle;
    const char* process;
    std::int32_t thread;
    std::uint16_t expected;
  };
  // Each refused case differs from the original in one part: the thread, the last digit of the
  // process, a process text cut short, or one bit of the handle. The accepted case stands last, so
  // the refusals all meet the session while it is still dead.
  const Case cases[] = {
      {handle, "CAIXA-01 4242", 0x5EC2E6, VORTAQ_REMOTECONNECT},
      {handle, "CAIXA-01 4243", 0x5EC2E7, VORTAQ_REMOTECONNECT},
      {handle, "CAIXA-01 424", 0x5EC2E7, VORTAQ_REMOTECONNECT},
      {handle ^ 0x10, "CAIXA-01 4242", 0x5EC2E7, VORTAQ_REMOTECONNECT},
      {handle, "caixa-01 4242", 0x5EC2E7, 0},
  };
  for (const Case& c : cases) {
    RawClient raw(h.engine, h.Port());
    EXPECT_EQ(raw.Reconnect(c.handle, c.process, c.thread), c.expected) << c.process << " " << c.thread;
    if (c.expected != 0) {
      EXPECT_TRUE(raw.ClosedByServer());
    } else {
      EXPECT_EQ(raw.Request(REQUEST_GETSERVERNAME), 0) << "the session goes on, logged in";
    }
  }
  // Four refusals are expected, one for each case with an error.
  EXPECT_EQ(h.LogCount("Re-connection rejected, session not found"), 4);
}

// A client may notice a broken connection before the server does. Its reconnect must then succeed
// although the server still counts the old connection as alive: the new one takes the session and
// the old one is closed.
TEST(ServerSessions, AReconnectTakesOverALiveConnection) {
  ServerHarness h;
  RawClient first(h.engine, h.Port());
  ASSERT_EQ(first.Connect(42900, false, "PDV 1", 9), 0);
  ASSERT_EQ(first.Login("ann", "segredo"), 0);
  RawClient second(h.engine, h.Port());
  EXPECT_EQ(second.Reconnect(first.Handle(), "PDV 1", 9), 0);
  EXPECT_TRUE(first.ClosedByServer());
  EXPECT_EQ(second.Request(REQUEST_GETSERVERNAME), 0);
  EXPECT_EQ(h.server->GetServerSessionCount(), 1);
  // Waited for, because the old connection may take a moment to leave the count.
  EXPECT_TRUE(WaitConnected(h, 1));
}

// The two waits bracket the time-out of 1: still open after the short one, closed during the
// longer one. The session was logged in, so it stays behind as a dead one.
TEST(ServerSessions, AnIdleConnectionIsClosedAtTheTimeOutAndItsSessionWaits) {
  ServerHarness h({.timeout = 1});
  RawClient raw(h.engine, h.Port());
  ASSERT_EQ(raw.Connect(), 0);
  ASSERT_EQ(raw.Login("ann", "segredo"), 0);
  EXPECT_FALSE(raw.ClosedByServer(500));
  EXPECT_TRUE(raw.ClosedByServer(3000));
  EXPECT_TRUE(WaitConnected(h, 0));
  EXPECT_EQ(h.server->GetServerSessionCount(), 1);
}

// The counterpart of the tests above: without a login there is nothing to come back to, so the
// session is dropped at once and no sweep is called.
TEST(ServerSessions, ASessionThatNeverLoggedInGoesWithItsConnection) {
  ServerHarness h;
  {
    RawClient raw(h.engine, h.Port());
    ASSERT_EQ(raw.Connect(), 0);
    EXPECT_EQ(h.server->GetServerSessionCount(), 1);
  }
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return h.server->GetServerSessionCount() == 0; }));
}

// Five dead sessions and a live one against a limit of two. The sweep first applies the limit and,
// when called with later times, the age.
TEST(ServerSessions, TheSweepKeepsTheOldestDeadSessionsUpToTheLimitAndDropsExpiredOnes) {
  ServerHarness h({.maxDeadSessions = 2});
  for (int i = 0; i < 5; ++i) {
    RawClient raw(h.engine, h.Port());
    // The loop index serves as the thread number, so each session has an identity of its own.
    ASSERT_EQ(raw.Connect(42900, false, "PDV", i), 0);
    ASSERT_EQ(raw.Login("ann", "segredo"), 0);
  }
  RawClient live(h.engine, h.Port());
  ASSERT_EQ(live.Connect(42900, false, "PDV", 99), 0);
  ASSERT_EQ(live.Login("bia", "senha"), 0);
  // Only the live client may still be connected, otherwise the sweep would find fewer than five
  // dead sessions.
  ASSERT_TRUE(WaitConnected(h, 1));
  const std::uint32_t a = HandleAt(*h.server, 1), b = HandleAt(*h.server, 2);

  // Five dead less the two allowed makes three removed; the two kept and the live one make the
  // three that remain.
  h.server->RemoveDeadSessions();
  EXPECT_EQ(h.server->GetServerSessionCount(), 3);
  EXPECT_EQ(HandleAt(*h.server, 1), a);
  EXPECT_EQ(HandleAt(*h.server, 2), b);
  EXPECT_EQ(h.LogCount("Dead session removed"), 3);

  // Ages: 43200 seconds are kept, more are not; a connected one never goes.
  const auto now = std::chrono::steady_clock::now();
  h.server->RemoveDeadSessions(now + std::chrono::seconds(43200));
  EXPECT_EQ(h.server->GetServerSessionCount(), 3);
  // Two seconds over the limit of 43200 takes both dead sessions and leaves one, the live session,
  // although it is just as old.
  h.server->RemoveDeadSessions(now + std::chrono::seconds(43202));
  EXPECT_EQ(h.server->GetServerSessionCount(), 1);
  EXPECT_EQ(live.Request(REQUEST_GETSERVERNAME), 0);
}

// Follows one session through disconnect, a second disconnect, reconnect and removal, and checks
// that the user's connection count returns to 0 after each way of ending.
TEST(ServerSessions, AdministratorsDisconnectAndRemoveWithoutPullingTheSessionFromUnderItsThread) {
  ServerHarness h;
  RawClient raw(h.engine, h.Port());
  ASSERT_EQ(raw.Connect(42900, false, "PDV", 1), 0);
  ASSERT_EQ(raw.Login("ann", "segredo"), 0);
  const std::uint32_t handle = raw.Handle();

  // Disconnect: the session stays, dead, and the user's count comes back.
  EXPECT_TRUE(h.server->DisconnectServerSession(static_cast<std::int32_t>(handle)));
  EXPECT_TRUE(raw.ClosedByServer());
  ASSERT_TRUE(WaitConnected(h, 0));
  EXPECT_EQ(h.server->GetServerSessionCount(), 1);
  TConfigUser ann;
  h.Config().GetUser("ann", ann);
  EXPECT_EQ(ann.CurConnections, 0);
  // Again, on a dead session: nothing changes.
  EXPECT_TRUE(h.server->DisconnectServerSession(static_cast<std::int32_t>(handle)));
  EXPECT_EQ(h.server->GetServerSessionCount(), 1);

  // Back, then removed while a stream of requests runs on it.
  RawClient again(h.engine, h.Port());
  ASSERT_EQ(again.Reconnect(handle, "PDV", 1), 0);
  // Opens the database by hand; the reply starts with the directory's handle, which the table name
  // requests below send back.
  ASSERT_EQ(again.Request(REQUEST_OPENDATADIR, [](TMessageWriter& w) {
    w.PackText("Loja");
    w.PackBoolean(false);
  }), 0);
  const std::int32_t dir = again.Reply().UnpackInt32();
  // Written by the test's thread and read by the busy one, hence atomic.
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    // The loop ends at the first request that fails, which the removal is expected to cause;
    // `stop` ends it if that does not happen.
    while (!stop && again.Request(REQUEST_GETTABLENAMES, [&](TMessageWriter& w) { w.PackInt32(dir); }, 2000) == 0) {
    }
  });
  // Gives the thread time to get its requests under way, so that the removal meets a session in
  // use.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(h.server->RemoveServerSession(static_cast<std::int32_t>(handle)));
  // Waited for, since a request may still be running on the session when the removal returns.
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return h.server->GetServerSessionCount() == 0; }));
  stop = true;
  // The thread uses `again`, `dir` and `stop` by reference and has to be joined before they go;
  // destroying a joinable std::thread would end the program.
  busy.join();
  h.Config().GetUser("ann", ann);
  EXPECT_EQ(ann.CurConnections, 0);
  EXPECT_FALSE(h.server->RemoveServerSession(static_cast<std::int32_t>(handle)));
  RawClient late(h.engine, h.Port());
  // A removed session cannot be taken back even with the right handle, process and thread, unlike
  // a disconnected one.
  EXPECT_EQ(late.Reconnect(handle, "PDV", 1), VORTAQ_REMOTECONNECT);
}

// The flag has to be kept with the session, because after the disconnect there is no connection
// left to ask. An empty UserAddress is how the information shows a dead session.
TEST(ServerSessions, ADeadSessionStillShowsWhetherItsConnectionWasEncrypted) {
  for (const bool encrypted : {true, false}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    ServerHarness h;
    RawClient raw(h.engine, h.Port());
    ASSERT_EQ(raw.Connect(42900, encrypted, "PDV", 1), 0);
    ASSERT_EQ(raw.Login("ann", "segredo"), 0);
    TServerSessionInfo info;
    ASSERT_TRUE(h.server->GetServerSessionInfo(1, info));
    EXPECT_EQ(info.Encrypted, encrypted);
    EXPECT_TRUE(h.server->DisconnectServerSession(static_cast<std::int32_t>(raw.Handle())));
    EXPECT_TRUE(raw.ClosedByServer());
    ASSERT_TRUE(WaitConnected(h, 0));
    ASSERT_TRUE(h.server->GetServerSessionInfo(1, info));
    EXPECT_TRUE(info.UserAddress.empty()) << "dead";
    EXPECT_EQ(info.Encrypted, encrypted);
  }
}

// The engine's own calls against its hosted server: session queries, starting and stopping both
// ports, and the answers of an engine that hosts none.
TEST(ServerSessions, TheEngineAdministersItsServer) {
  ServerHarness h;
  TDataEngine& e = h.engine;
  RawClient raw(h.engine, h.Port());
  ASSERT_EQ(raw.Connect(42900, false, "PDV", 3), 0);
  ASSERT_EQ(raw.Login("bia", "senha"), 0);
  EXPECT_EQ(e.GetServerSessionCount(), 1);
  EXPECT_EQ(e.GetServerConnectedSessionCount(), 1);
  TServerSessionInfo info;
  // Session numbers run from 1 to the count, so with one session both 0 and 2 are refused.
  EXPECT_FALSE(e.GetServerSessionInfo(0, info));
  EXPECT_FALSE(e.GetServerSessionInfo(2, info));
  ASSERT_TRUE(e.GetServerSessionInfo(1, info));
  EXPECT_EQ(info.SessionID, static_cast<std::int32_t>(raw.Handle()));
  EXPECT_EQ(info.UserName, "bia");
  EXPECT_EQ(info.UserAddress, "127.0.0.1");
  EXPECT_GE(e.GetServerUpTime(), 0);
  EXPECT_GT(e.GetServerUTCDateTime(), 40000.0);

  // Starting a running data port does nothing; stopping it ends its
  // connections and leaves the logged-in session dead.
  e.StartMainServer();
  // Still one line after the second start, so that call did nothing. The log gives the configured
  // port 0, with which the system picks a free port; clients take the real one from Port().
  EXPECT_EQ(h.LogCount("Starting server on address 127.0.0.1 and port 0"), 1);
  e.StopMainServer();
  EXPECT_TRUE(raw.ClosedByServer());
  // A stopped server answers -1, while an engine that is no server answers 0 (below).
  EXPECT_EQ(e.GetServerUpTime(), -1);
  EXPECT_EQ(e.GetServerConnectedSessionCount(), 0);
  EXPECT_EQ(e.GetServerSessionCount(), 1);
  e.StartMainServer();
  // The dead session outlived the stop and the new start, so the handle read earlier still finds
  // it.
  EXPECT_TRUE(e.RemoveServerSession(info.SessionID));
  EXPECT_EQ(e.GetServerSessionCount(), 0);
  EXPECT_FALSE(e.DisconnectServerSession(info.SessionID));

  // The administration port listens (and takes encrypted clients only).
  e.StartAdminServer();
  EXPECT_EQ(h.LogCount("Starting admin server on address 127.0.0.1 and port 0"), 1);
  RawClient admin(h.engine, h.server->AdminPort());
  // Connect without arguments asks for no encryption, which this port refuses.
  EXPECT_EQ(admin.Connect(), VORTAQ_REMOTEENCRYPTREQ);
  e.StopAdminServer();
  EXPECT_EQ(h.LogCount("Stopping admin server on address 127.0.0.1 and port 0"), 1);

  // An engine that is not a server answers with nothing.
  TDataEngine plain;
  EXPECT_EQ(plain.GetServerSessionCount(), 0);
  EXPECT_FALSE(plain.RemoveServerSession(info.SessionID));
  EXPECT_EQ(plain.GetServerUpTime(), 0);
}

// One client holds a transaction while the proxy between it and the server drops, slows, cuts and
// refuses its connection in turn. A request either works after a reconnect or fails with the
// communication error, and the transaction lasts until the sweep.
TEST(ServerSessions, ThroughAFaultyNetworkTheClientReconnectsOrFailsCleanly) {
  ServerHarness h({.maxDeadSessions = 0});
  FaultProxy proxy(h.Port());
  auto client = h.Client("ann", "segredo", proxy.Port());
  TDataDirectory* loja = client->OpenDataDirectory("Loja", "", false, false, true);
  loja->StartTransaction(false, &kClientes);
  std::vector<std::string> names;

  // A dropped network: the next request reconnects and the session goes on.
  proxy.DropAll();
  loja->ListTableNames(names, false);
  EXPECT_EQ(names.size(), 2u);
  EXPECT_TRUE(loja->InTransaction());

  // Slow: still served.
  proxy.delayMillis = 30;
  EXPECT_TRUE(loja->DataTableExists("Ordens", false, false));
  proxy.delayMillis = 0;

  // The reconnect itself is cut in mid-message: the request fails with
  // 11276; the next one reconnects.
  proxy.cutAfterClientBytes = 30;
  proxy.DropAll();
  EXPECT_EQ(ErrorOf([&] { loja->ListTableNames(names, false); }), VORTAQ_REMOTECOMMLOST);
  loja->ListTableNames(names, false);
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(h.server->GetServerSessionCount(), 1) << "every reconnect found the same session";

  // The server out of reach: 11276, and the dead session's locks go with
  // the sweep.
  proxy.refuse = true;
  proxy.DropAll();
  EXPECT_EQ(ErrorOf([&] { loja->ListTableNames(names, false); }), VORTAQ_REMOTECOMMLOST);
  ASSERT_TRUE(WaitConnected(h, 0));
  // The probe connects to the server directly and not through the proxy, so it works while the
  // proxy refuses.
  EXPECT_FALSE(ClientesFree(h));
  // The limit of 0 dead sessions lets this sweep remove the session at once, and its transaction
  // lock goes with it.
  h.server->RemoveDeadSessions();
  EXPECT_TRUE(ClientesFree(h));
  // The client ends while the proxy still refuses connections, so closing it must not depend on
  // reaching the server.
  client.reset();
}

// The configuration keeps its temporary folder as an engine path (the
// default is the system's, "\\tmp\\"); a session's private folder, where
// the results of its SELECTs are made, is that folder either way.
TEST(ServerSessions, ThePrivateFolderIsTheTemporaryFolderInEitherPathForm) {
  ServerHarness h;
  const std::filesystem::path tmp = std::filesystem::path(h.folder.System("tmp")).lexically_normal();
  // The same folder once in engine form and once in system form, both with a trailing separator.
  for (const std::string& given : {SystemPathToEnginePath(tmp.string() + "/"), tmp.string() + "/"}) {
    SCOPED_TRACE(given);
    // Built directly with the folder as an argument; no connection or login is needed to see what
    // it makes of the path.
    TServerSession session(h.engine, 1, given);
    std::string folder;
    ASSERT_TRUE(EnginePathToSystemPath(session.DataSession().PrivateDirectory(), folder));
    // Appending an empty part gives the expected path a trailing separator; without it the two
    // would compare unequal, since the session's folder ends in one.
    EXPECT_EQ(std::filesystem::path(folder).lexically_normal(), tmp / "");
  }
}

}  // namespace server_sessions_test
}  // namespace
}  // namespace vortaq
