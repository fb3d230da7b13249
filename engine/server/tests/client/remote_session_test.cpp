// An engine session made remote reaches the server through the client that
// the server layer registers: its own requests, the directory requests and
// the transaction requests travel with their items byte for byte, the
// server's gates by version hold, and the server's errors come back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/client_process.h"
#include "core/sessions/data_session.h"
#include "server/client/remote_connection.h"
#include "server/protocol/request_codes.h"
#include "support/error_of.h"
#include "support/server_fixture.h"
#include "support/test_peer.h"

namespace vortaq {
namespace {
namespace remote_session_test {

using testing::ErrorOf;
using testing::PeerExchange;
using testing::TestPeer;
using namespace std::string_literals;

// One request as the peer saw it: its code and its items' bytes.
struct Seen {
  std::uint16_t code = 0;
  std::vector<std::string> items;
};

// Builds the four bytes lowest first, so 0x0A0B0C0D gives 0D 0C 0B 0A. The braces pick the
// character-list constructor, which keeps zero bytes: Le32(0) is four NUL characters, not an empty
// string.
std::string Le32(std::uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// Same order in two bytes: 250 is 0x00FA and gives FA 00.
std::string Le16(std::uint16_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
}

// Four different bytes, so a handle packed in the wrong byte order cannot compare equal by chance.
constexpr std::uint32_t kDirectoryHandle = 0x0A0B0C0D;

// The test thread runs the session while the peer calls Serve from its own threads. The two meet
// in seen_ and replies_, which are touched under mutex_.
class RemoteSession : public ServerFixture {
 protected:
  RemoteSession() : peer_(engine_) {
    RegisterRemoteClient();
    peer_.handler = [this](PeerExchange& x) { Serve(x); };
  }

  ~RemoteSession() override {
    // Sessions go before the peer they talk to.
    session_.reset();
  }

  // A remote session of this engine, connected and logged in.
  TDataSession& LoggedIn() {
    // The new session is built before the assignment frees the old one, so a reference from an
    // earlier LoggedIn dangles after this line.
    session_ = std::make_unique<TDataSession>(engine_);
    session_->SetIsRemote(true);
    session_->SetTimeOut(5);
    TRemoteClient* client = session_->RemoteClient();
    EXPECT_NE(client, nullptr);
    // The port and the credentials have to be in place before Connect and Login below use them.
    client->SetPort(peer_.Port());
    client->SetUserName("ann");
    client->SetPassword("segredo");
    session_->Connect();
    session_->Login();
    return *session_;
  }

  // Records every request the session's operations make and answers it
  // with the reply that the test set for its code (none: an empty reply).
  void Serve(PeerExchange& x) {
    Seen seen{x.Code(), {}};
    // Each Unpack takes the next item. The bytes are stored with their length, so an item holding
    // zero bytes, such as a packed false, is kept whole.
    while (x.Request().RemainingSize() > 0) {
      char bytes[256];
      const std::int32_t n = x.Request().Unpack(bytes, sizeof(bytes));
      seen.items.emplace_back(bytes, static_cast<std::size_t>(n));
    }
    // The reply is copied out under the lock and run after it is released, so a reply that calls
    // back to the client or drops the connection does not hold up OnRequest or TakeSeen.
    std::function<void(PeerExchange&)> reply;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the reply goes out, so an operation that waited for its reply finds its
      // request in TakeSeen as soon as it returns.
      seen_.push_back(seen);
      auto it = replies_.find(seen.code);
      if (it != replies_.end()) reply = it->second;
    }
    if (reply) reply(x);
  }

  // A reply stays in force for its code until another replaces it, and an empty function brings
  // back the default answer. Set it before the operation that triggers the request.
  void OnRequest(std::uint16_t Code, std::function<void(PeerExchange&)> Reply) {
    std::lock_guard lock(mutex_);
    replies_[Code] = std::move(Reply);
  }

  // Swapping empties the record, so a call returns the requests that arrived since the one before
  // it.
  std::vector<Seen> TakeSeen() {
    std::lock_guard lock(mutex_);
    std::vector<Seen> out;
    out.swap(seen_);
    return out;
  }

  // Needs LoggedIn first, as it opens through session_. It discards the record of its own open, so
  // the test that follows starts from an empty list.
  TDataDirectory* OpenSales() {
    OnRequest(REQUEST_OPENDATADIR, [](PeerExchange& x) {
      x.Reply(0, [](TMessageWriter& w) {
        w.PackInt32(static_cast<std::int32_t>(kDirectoryHandle));
        w.PackBoolean(false);
      });
    });
    TDataDirectory* directory = session_->OpenDataDirectory("Vendas", "", true, false, false);
    TakeSeen();
    return directory;
  }

  // What the peer's threads use goes after the peer, which joins them.
  std::mutex mutex_;
  std::vector<Seen> seen_;
  std::map<std::uint16_t, std::function<void(PeerExchange&)>> replies_;
  TestPeer peer_;
  // Declared last, so it would also be destroyed first, while the peer and the data its threads
  // use still exist.
  std::unique_ptr<TDataSession> session_;
};

TEST_F(RemoteSession, TheRegisteredClientConnectsLogsInAndOut) {
  TDataSession& session = LoggedIn();
  EXPECT_TRUE(session.Connected());
  EXPECT_TRUE(session.LoggedIn());
  EXPECT_EQ(session.RemoteEngineVersion(), 42900);
  EXPECT_EQ(session.RemoteEngineBuildNumber(), 1);
  // Version 42900 is shown as 4.29, with the build number after it.
  EXPECT_EQ(session.GetRemoteEngineVersion(), "4.29 Build 1");
  // Connected, the wire settings stay as they were.
  session.SetIsEncrypted(true);
  EXPECT_FALSE(session.IsEncrypted());

  session.Logout();
  EXPECT_FALSE(session.Connected());
  EXPECT_FALSE(session.LoggedIn());
  // The peer counts requests on its own thread, so the check waits for the logout instead of
  // reading a count at once.
  EXPECT_TRUE(peer_.WaitFor(REQUEST_LOGOUT, 1, 2000));
  session.Logout();  // nothing more, and never raises
}

TEST_F(RemoteSession, WithoutARegisteredClientNothingReachesAServer) {
  SetRemoteClientFactory(nullptr);
  TDataSession session(engine_);
  session.SetIsRemote(true);
  EXPECT_EQ(session.RemoteClient(), nullptr);
  // Connect has an error code of its own here, while the operations that need a server report the
  // connection as lost.
  EXPECT_EQ(ErrorOf([&] { session.Connect(); }), VORTAQ_REMOTECONNECT);
  EXPECT_EQ(ErrorOf([&] { session.AddPassword("x"); }), VORTAQ_REMOTECOMMLOST);
  EXPECT_EQ(ErrorOf([&] { session.OpenDataDirectory("Vendas", "", false, false, false); }),
            VORTAQ_REMOTECOMMLOST);
  // The failed open must not leave a half-made directory in the session's list.
  EXPECT_EQ(session.DataDirectoryCount(), 0u);
  session.Logout();
  RegisterRemoteClient();
  // A local session never makes a client.
  TDataSession local(engine_);
  // The factory is registered again by now, so the null comes from the session being local and not
  // from a missing factory.
  EXPECT_EQ(local.RemoteClient(), nullptr);
}

TEST_F(RemoteSession, EachOperationSendsItsItemsAndReadsItsReply) {
  TDataSession& session = LoggedIn();
  // The lambdas below hold this by reference: the open case fills it in, and the later cases read
  // it when they run.
  TDataDirectory* directory = nullptr;
  std::vector<std::string> names;
  bool exists = false;
  const std::vector<std::string> restricted = {"ordens", "clientes"};
  const std::string id = Le32(kDirectoryHandle);

  struct Case {
    const char* what;
    std::function<void()> act;
    std::uint16_t code;
    std::vector<std::string> items;
    std::function<void(PeerExchange&)> reply;
  };
  // The cases run in order and lean on each other: the open supplies the directory, and each
  // commit or rollback ends the transaction started just before it. The zero items need the s
  // suffix, because a plain "\0" would turn into an empty string. In the first case the new wait
  // of 250 travels as FA 00, and the 20 as 14 00.
  const std::vector<Case> cases = {
      {"a new lock wait hands over the six settings",
       [&] { session.SetLockWait(250); },
       REQUEST_SESSIONPARAMS,
       {"\0"s, "\0"s, "\x0f", Le16(250), "\0"s, Le16(20)},
       {}},
      {"add a password", [&] { session.AddPassword("Segredo"); }, REQUEST_ADDPASSWORD, {"Segredo"}, {}},
      {"delete a password", [&] { session.DeletePassword("Segredo"); }, REQUEST_DELPASSWORD, {"Segredo"}, {}},
      {"delete every password", [&] { session.DeleteAllPasswords(); }, REQUEST_DELALLPASSWORDS, {}, {}},
      {"drop this computer's in-memory tables",
       [&] { session.RemoveAllRemoteMemoryTables(); },
       REQUEST_DELALLMEMTABLES,
       {ClientComputerName()},
       {}},
      {"open a database",
       [&] { directory = session.OpenDataDirectory("Vendas", "", true, false, false); },
       REQUEST_OPENDATADIR,
       {"Vendas", "\x01"},
       [](PeerExchange& x) {
         x.Reply(0, [](TMessageWriter& w) {
           w.PackInt32(static_cast<std::int32_t>(kDirectoryHandle));
           w.PackBoolean(true);
         });
       }},
      {"list its tables",
       [&] { directory->ListTableNames(names, false); },
       REQUEST_GETTABLENAMES,
       {id},
       [](PeerExchange& x) {
         // The count goes first and the names follow it, so two names make three items.
         x.Reply(0, [](TMessageWriter& w) {
           w.PackInt32(2);
           w.PackText("clientes");
           w.PackText("ordens");
         });
       }},
      {"ask for a table that is not open",
       [&] { exists = directory->DataTableExists("ordens.dat", false, false); },
       REQUEST_TABLEEXISTS,
       {id, "ordens.dat"},
       [](PeerExchange& x) { x.Reply(0, [](TMessageWriter& w) { w.PackBoolean(true); }); }},
      {"start a restricted transaction",
       [&] { directory->StartTransaction(false, &restricted); },
       REQUEST_STARTTRANS,
       {id, Le32(2), "ordens", "clientes"},
       {}},
      {"commit it", [&] { directory->CommitTransaction(true, true, false); }, REQUEST_COMMITTRANS,
       {id, "\x01", "\x01"}, {}},
      {"start a full one", [&] { directory->StartTransaction(false); }, REQUEST_STARTTRANS, {id, Le32(0)}, {}},
      {"roll it back", [&] { directory->RollbackTransaction(false); }, REQUEST_ROLLBACKTRANS, {id}, {}},
      {"close the database", [&] { session.CloseDataDirectory(directory, false); }, REQUEST_CLOSEDATADIR,
       {id}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case without a reply stores an empty function, which also clears a reply left by an
    // earlier case with the same code.
    OnRequest(c.code, c.reply);
    c.act();
    const std::vector<Seen> seen = TakeSeen();
    // Stops the test here, since seen[0] needs an element. Nothing was taken after LoggedIn, so
    // the first case also requires that connecting and logging in left no record.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, c.code);
    EXPECT_EQ(seen[0].items, c.items);
    if (c.code == REQUEST_OPENDATADIR) {
      ASSERT_NE(directory, nullptr);
      EXPECT_EQ(directory->RemoteID(), kDirectoryHandle);
      // The reply's second value was true. It is checked and then cleared, or the transaction
      // cases further on would send no request and fail the size check.
      EXPECT_TRUE(directory->ReadOnly());
      directory->SetReadOnly(false);  // transactions skip read-only databases
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"clientes", "ordens"}));
  EXPECT_TRUE(exists);
  EXPECT_EQ(session.DataDirectoryCount(), 0u);

  // Settings that do not change, and bookkeeping the server already did,
  // send nothing.
  session.SetLockWait(250);
  // This open and the close after it pass true for the flag that marks the work as already done by
  // the server, so both stay on the client's side.
  TDataDirectory* result = session.OpenDataDirectory("Resultado", "", false, true, false);
  session.CloseDataDirectory(result, true);
  EXPECT_TRUE(TakeSeen().empty());
}

TEST_F(RemoteSession, OlderServersGetTheItemsOfTheirVersion) {
  struct Case {
    std::int64_t version;
    std::vector<std::string> open;   // items of an open
    std::vector<std::string> start;  // items of a full transaction's start
    bool dropsMemoryTables;
  };
  const std::string id = Le32(kDirectoryHandle);
  // Neighbouring rows show where the items change. The open's second item is there at 41900 and
  // gone at 41600; the start's table count is there at 41600 and gone at 40500; the memory table
  // request goes out at 42000 but not at 41900.
  const std::vector<Case> cases = {
      {42000, {"Vendas", "\0"s}, {id, Le32(0)}, true},
      {41900, {"Vendas", "\0"s}, {id, Le32(0)}, false},
      {41600, {"Vendas"}, {id, Le32(0)}, false},
      {40500, {"Vendas"}, {id}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // Set before LoggedIn connects a fresh session, because the items sent depend on the version
    // the peer reports.
    peer_.version = c.version;
    TDataSession& session = LoggedIn();
    TakeSeen();
    OnRequest(REQUEST_OPENDATADIR, [](PeerExchange& x) {
      x.Reply(0, [](TMessageWriter& w) {
        w.PackInt32(static_cast<std::int32_t>(kDirectoryHandle));
        w.PackBoolean(false);
      });
    });
    TDataDirectory* directory = session.OpenDataDirectory("Vendas", "", false, false, false);
    directory->StartTransaction(false);
    std::vector<Seen> seen = TakeSeen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].items, c.open);
    EXPECT_EQ(seen[1].items, c.start);
    session.RemoveAllRemoteMemoryTables();
    // For an older server the call sends nothing and returns normally; an exception would fail the
    // test.
    EXPECT_EQ(TakeSeen().size(), c.dropsMemoryTables ? 1u : 0u);
    session.Logout();
  }
}

TEST_F(RemoteSession, TheServersErrorsComeBackAndAFailedCloseStillFreesTheDirectory) {
  TDataSession& session = LoggedIn();
  OnRequest(REQUEST_OPENDATADIR, [](PeerExchange& x) { x.ReplyError(VORTAQ_REMOTENODB, {"ann", "Nada"}); });
  TErrorNames names;
  EXPECT_EQ(ErrorOf([&] { session.OpenDataDirectory("Nada", "", false, false, false); }, &names),
            VORTAQ_REMOTENODB);
  EXPECT_EQ(names.DatabaseName, "Nada");
  // The peer sent just the user and the database, so this name is filled in on the client's side.
  EXPECT_EQ(names.RemoteName, "127.0.0.1");
  EXPECT_EQ(session.DataDirectoryCount(), 0u);
  // An error reply ends the request, not the connection, and the same session goes on to open a
  // directory below.
  EXPECT_TRUE(session.Connected());

  TDataDirectory* directory = OpenSales();
  // A reply that ends before its items is a damaged reply, not a crash.
  OnRequest(REQUEST_GETTABLENAMES, [](PeerExchange& x) {
    // Announces a million names and sends none, so the client runs out of items at the first name.
    x.Reply(0, [](TMessageWriter& w) { w.PackInt32(1000000); });
  });
  std::vector<std::string> names2;
  EXPECT_EQ(ErrorOf([&] { directory->ListTableNames(names2, false); }), VORTAQ_UNCOMPRESS);

  // The server goes away in the middle of the close, and refuses the
  // reconnect: the directory goes all the same.
  OnRequest(REQUEST_CLOSEDATADIR, [](PeerExchange& x) { x.Drop(); });
  // Changed only now, because the login and the open above needed a peer that accepts the session.
  peer_.sessionHandle = 0;
  // Called without ErrorOf: the close has to swallow the lost connection, and an exception here
  // would fail the test.
  session.CloseDataDirectory(directory, false);
  EXPECT_EQ(session.DataDirectoryCount(), 0u);
  EXPECT_FALSE(session.Connected());
}

TEST_F(RemoteSession, ADirectoryRequestServesProgressAndLogCallbacksFirst) {
  TDataSession& session = LoggedIn();
  TDataDirectory* directory = OpenSales();
  struct Heard {
    std::vector<std::string> lines;
  } heard;
  // The callbacks capture nothing and reach heard through this value, which is handed back to them
  // as their first argument.
  const auto data = reinterpret_cast<TClientData>(&heard);
  directory->SetSteppedProgressCallback(data, [](TClientData d, const std::string& Step, std::uint16_t Percent) {
    reinterpret_cast<Heard*>(d)->lines.push_back(Step + " " + std::to_string(Percent));
    return true;
  });
  directory->SetLogCallback(data, [](TClientData d, const std::string& Line) {
    reinterpret_cast<Heard*>(d)->lines.push_back(Line);
    return true;
  });
  // Both callbacks go out before the final reply, so the commit has to serve them while it is
  // still waiting. Number 4 carries a text and a word for the progress callback, number 5 a text
  // for the log callback.
  OnRequest(REQUEST_COMMITTRANS, [](PeerExchange& x) {
    x.Callback(4, [](TMessageWriter& w) {
      w.PackText("ordens (data)");
      w.PackWord(50);
    }, false);
    x.Callback(5, [](TMessageWriter& w) { w.PackText("Gravando ordens"); }, false);
    x.Reply(0);
  });
  directory->StartTransaction(false);
  directory->CommitTransaction(false, true, false);
  EXPECT_FALSE(directory->InTransaction());
  // The order matters too: the progress line, built as step, space and percent, comes before the
  // log line.
  EXPECT_EQ(heard.lines, (std::vector<std::string>{"ordens (data) 50", "Gravando ordens"}));
  // Still connected, so serving the callbacks did not upset the exchange that the final reply
  // belongs to.
  EXPECT_TRUE(session.Connected());
}

TEST_F(RemoteSession, ASessionFreedWhilePingingStopsItsKeepAliveFirst) {
  TDataSession& session = LoggedIn();
  session.RemoteClient()->SetPingInterval(1);
  session.RemoteClient()->SetPing(true);
  // At least one ping must have arrived, or the unchanged count below would prove nothing.
  ASSERT_TRUE(peer_.WaitFor(REQUEST_PING, 1, 5000));
  // Neither logged out nor disconnected: the destructor ends the keep-alive
  // thread before the hooks and settings it reads go.
  session_.reset();
  const int pings = peer_.Pings();
  // Longer than the ping interval of 1, so a keep-alive thread that outlived the session would
  // have raised the count by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(peer_.Pings(), pings);
}

}  // namespace remote_session_test
}  // namespace
}  // namespace vortaq
