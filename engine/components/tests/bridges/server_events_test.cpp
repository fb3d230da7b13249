// The events of the server an engine component hosts: the components'
// engine made a server engine on loopback, a client of an engine of its
// own in this process. Start and stop, the log and the administrator's
// reading of it, connect, login, logout and disconnect with the
// connection's own object, and a procedure run by the handler on its
// session's RemoteParams with the result back at the client.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_error.h"
#include "components/engine/vortaq_engine.h"
#include "components/params/vortaq_params.h"
#include "components/sessions/vortaq_session.h"
#include "core/sessions/data_session.h"
#include "core/sessions/parameter_list.h"
#include "server/client/remote_connection.h"
#include "server/server/database_server.h"
#include "support/server_engine.h"
#include "support/unit_fixture.h"
#include "testing/temp_folder.h"

namespace vortaq::components {
namespace {
namespace server_events_test {

// What the handlers saw, in order, from whichever thread.
class Seen {
 public:
  void Add(const std::string& Line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(Line);
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool Has(const std::string& Line) const {
    for (const std::string& l : Lines())
      if (l == Line) return true;
    return false;
  }
  // Events after a reply (a closed connection) come on the server's
  // thread a moment later.
  bool WaitFor(const std::string& Line) const {
    for (int i = 0; i < 500 && !Has(Line); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Has(Line);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The application's object for one connection.
class Visit : public db::TObject {
 public:
  explicit Visit(std::string Address) : address(std::move(Address)) {}
  std::string address;
};

class ServerEvents : public testing::UnitTest {
 protected:
  void SetUp() override {
    UnitTest::SetUp();
    previousClient_ = RemoteClientFactory();
    RegisterRemoteClient();
    testing::AimServerEngine(Engine(), folder.System("dbsrvr"));
  }
  void TearDown() override {
    client_.reset();
    clientEngine_.Reset();
    // The server's threads end before the handlers go.
    Engine().SetActive(false);
    TVORTAQEngine& c = Engine();
    c.OnServerStart = c.OnServerStop = nullptr;
    c.OnServerLogEvent = nullptr;
    c.OnServerLogCount = nullptr;
    c.OnServerLogRecord = nullptr;
    c.OnServerConnect = nullptr;
    c.OnServerReconnect = nullptr;
    c.OnServerLogin = nullptr;
    c.OnServerLogout = nullptr;
    c.OnServerDisconnect = nullptr;
    c.OnServerScheduledEvent = nullptr;
    c.OnServerProcedure = nullptr;
    UnitTest::TearDown();
    SetRemoteClientFactory(previousClient_);
  }
  // Starts the server; the handlers are in place by then.
  void Start() {
    testing::StartServerEngine(Engine());
    auto* server = dynamic_cast<TDatabaseServer*>(Engine().Handle()->Server());
    ASSERT_NE(server, nullptr);
    port_ = server->MainPort();
    Engine().AddServerUser("ann", "segredo", "", false, 10);
  }
  // A session of the client's engine on the data port as ann, logged in.
  TDataSession& Client() {
    if (!clientEngine_.Initialized()) clientEngine_.Initialize("vortaq.lck");
    client_ = std::make_unique<TDataSession>(clientEngine_);
    client_->SetIsRemote(true);
    client_->SetTimeOut(10);
    TRemoteClient* remote = client_->RemoteClient();
    remote->SetAddress("127.0.0.1");
    remote->SetPort(port_);
    remote->SetUserName("ann");
    remote->SetPassword("segredo");
    client_->Connect();
    client_->Login();
    return *client_;
  }

  // The connection's object the connect handler makes, kept here.
  Visit* NewVisit(const std::string& Address) {
    std::lock_guard<std::mutex> lock(visitsMutex_);
    visits_.push_back(std::make_unique<Visit>(Address));
    return visits_.back().get();
  }
  static std::string VisitOf(db::TObject* UserData) {
    auto* v = dynamic_cast<Visit*>(UserData);
    return v == nullptr ? std::string("no visit") : "visit from " + v->address;
  }

  ::vortaq::testing::TempFolder folder;
  // What the handlers saw; they run on the server's threads until the
  // engine stops, so it outlives the test's body.
  Seen seen;
  TDataEngine clientEngine_;
  std::unique_ptr<TDataSession> client_;
  std::uint16_t port_ = 0;
  std::mutex visitsMutex_;
  std::vector<std::unique_ptr<Visit>> visits_;

 private:
  TRemoteClientFactory previousClient_;
};

TEST_F(ServerEvents, StartConnectLoginLogoutDisconnectAndStopReachTheHandlers) {
  TVORTAQEngine& c = Engine();
  c.OnServerStart = [this](db::TObject* Sender) {
    seen.Add(Sender == &Engine() ? "start" : "start from elsewhere");
  };
  c.OnServerStop = [this](db::TObject* Sender) {
    seen.Add(Sender == &Engine() ? "stop" : "stop from elsewhere");
  };
  c.OnServerConnect = [this](db::TObject*, bool Encrypted, const std::string& Address,
                             db::TObject*& UserData) {
    seen.Add("connect " + Address + (Encrypted ? " enciphered" : " plain"));
    UserData = NewVisit(Address);
  };
  c.OnServerLogin = [this](db::TObject*, const std::string& User, db::TObject* UserData) {
    seen.Add("login " + User + ", " + VisitOf(UserData));
  };
  c.OnServerLogout = [this](db::TObject*, db::TObject*& UserData) {
    seen.Add("logout, " + VisitOf(UserData));
    UserData = nullptr;
  };
  c.OnServerDisconnect = [this](db::TObject*, db::TObject* UserData, const std::string& Address) {
    seen.Add("disconnect " + Address + ", " + VisitOf(UserData));
  };
  Start();
  EXPECT_EQ(seen.Lines(), std::vector<std::string>{"start"});

  // A connection dropped without a logout is a disconnect; its object is
  // still the one the connect handler gave.
  Client();
  EXPECT_TRUE(seen.Has("connect 127.0.0.1 plain"));
  EXPECT_TRUE(seen.Has("login ann, visit from 127.0.0.1"));
  client_->RemoteClient()->Disconnect();
  EXPECT_TRUE(seen.WaitFor("disconnect 127.0.0.1, visit from 127.0.0.1"));

  // A second one logs out: the handler takes its object back.
  Client();
  client_->Logout();
  EXPECT_TRUE(seen.WaitFor("logout, visit from 127.0.0.1"));

  c.SetActive(false);
  const std::vector<std::string> lines = seen.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "stop");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "start"), 1);
}

TEST_F(ServerEvents, TheLogGoesToItsHandlerAndTheHandlersAnswerTheAdministrator) {
  TVORTAQEngine& c = Engine();
  c.OnServerLogEvent = [this](db::TObject*, const TLogRecord& Record) {
    seen.Add(Record.Text.Str());
  };
  c.OnServerLogCount = [](db::TObject*, std::int32_t& Count) { Count = 7; };
  c.OnServerLogRecord = [](db::TObject*, std::int32_t Number, TLogRecord& Record) {
    Record.Text.Assign("registro " + std::to_string(Number));
    Record.ClientUser.Assign("ann");
  };
  Start();
  bool started = false;
  for (const std::string& line : seen.Lines())
    started = started || line.find("Starting server") != std::string::npos;
  EXPECT_TRUE(started) << ::testing::PrintToString(seen.Lines());

  EXPECT_EQ(c.GetServerLogCount(), 7);
  const TLogRecord record = c.GetServerLogRecord(3);
  EXPECT_EQ(record.Text.Str(), "registro 3");
  EXPECT_EQ(record.ClientUser.Str(), "ann");
}

TEST_F(ServerEvents, AProcedureRunsOnItsSessionsParametersAndTheClientGetsThemBack) {
  TVORTAQEngine& c = Engine();
  c.OnServerProcedure = [this](db::TObject* Sender, TVORTAQSession* Session,
                               const std::string& Name) {
    seen.Add(Name + (Sender == &Engine() ? "" : " from elsewhere"));
    TVORTAQParams& p = Session->RemoteParams();
    TVORTAQParam* valor = p.ParamByName("Valor");
    valor->SetAsInteger(valor->AsInteger() * 2);
    p.CreateParam(db::ftString, "Situacao")->SetAsString("Concluído");
  };
  Start();
  c.AddServerProcedure("Dobro", "Dobra o valor");
  c.AddServerProcedureUser("Dobro", "ann", {prExecute});

  TVORTAQParams in(&c);
  in.CreateParam(db::ftInteger, "Valor")->SetAsInteger(21);
  in.CreateParam(db::ftString, "Nome")->SetAsString("balcão");
  TParameterList output;
  Client().CallRemoteProcedure("Dobro", in.CreateParameterList(), output);

  TVORTAQParams out(&c);
  out.LoadParameterList(output);
  ASSERT_EQ(out.Count(), 3);
  EXPECT_EQ(out.ParamByName("Valor")->AsInteger(), 42);
  EXPECT_EQ(out.ParamByName("Nome")->AsString(), "balcão");
  EXPECT_EQ(out.ParamByName("Situacao")->AsString(), "Concluído");
  EXPECT_EQ(seen.Lines(), std::vector<std::string>{"Dobro"});
}

TEST_F(ServerEvents, WithoutAProcedureHandlerTheCallAnswersNoParameters) {
  TVORTAQEngine& c = Engine();
  Start();
  c.AddServerProcedure("Dobro", "");
  c.AddServerProcedureUser("Dobro", "ann", {prExecute});
  TVORTAQParams in(&c);
  in.CreateParam(db::ftInteger, "Valor")->SetAsInteger(21);
  TParameterList output;
  Client().CallRemoteProcedure("Dobro", in.CreateParameterList(), output);
  EXPECT_EQ(output.Count(), 0u);
}

}  // namespace server_events_test
}  // namespace
}  // namespace vortaq::components
