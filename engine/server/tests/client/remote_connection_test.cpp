#include "server/client/remote_connection.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/abort.h"
#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "server/protocol/request_codes.h"
#include "support/error_of.h"
#include "support/held_name_lookups.h"
#include "support/server_fixture.h"
#include "support/test_peer.h"
#include "testing/loopback_server.h"

namespace vortaq {
namespace {
namespace remote_connection_test {

using testing::ErrorOf;
using testing::PeerExchange;
using testing::TestPeer;

// Any request the peer's handler serves; a read, which the client sends
// again when its reply is lost.
constexpr std::uint16_t kEcho = 50;

// What the hooks saw and how they answer.
struct Hooks {
  int loginAsked = 0;
  bool loginAnswer = true;
  std::string loginUser, loginPassword;
  int reconnectAsked = 0;
  bool reconnectContinue = true;
  int timeoutAsked = 0;
  int stayTimes = 0;
  bool passwordAnswer = true;
  int passwordAsked = 0;
  std::string progressStatus;
  std::uint16_t progressPercent = 0;
  bool progressAbort = false;
  std::vector<TDataTraceRecord> traces;
};

Hooks& Of(TClientData d) { return *reinterpret_cast<Hooks*>(d); }

// What a session's connect-wait hook was told: its waits, its ends and the
// milliseconds it was last told.
struct ConnectWaitsTold {
  int waits = 0;
  int ends = 0;
  std::uint32_t last = 0;

  void Listen(TDataSession& session) {
    session.SetConnectWaitCallback(reinterpret_cast<TClientData>(this),
                                   [](TClientData d, std::uint32_t ms, bool done) {
                                     auto& t = *reinterpret_cast<ConnectWaitsTold*>(d);
                                     ++(done ? t.ends : t.waits);
                                     t.last = ms;
                                     return true;
                                   });
  }
  void Forget() { *this = ConnectWaitsTold{}; }
};

class RemoteConnection : public ServerFixture {
 protected:
  RemoteConnection() : peer_(engine_), session_(engine_), client_(engine_, session_) {
    session_.SetIsRemote(true);
    session_.SetTimeOut(5);
    client_.SetPort(peer_.Port());
    client_.SetUserName("ann");
    client_.SetPassword("segredo");
    const auto data = reinterpret_cast<TClientData>(&hooks_);
    session_.SetLoginCallback(data, [](TClientData d, std::string& u, std::string& p) {
      auto& h = Of(d);
      ++h.loginAsked;
      u = h.loginUser;
      p = h.loginPassword;
      return h.loginAnswer;
    });
    session_.SetReconnectCallback(data, [](TClientData d, bool& Continue, bool&) {
      ++Of(d).reconnectAsked;
      Continue = Of(d).reconnectContinue;
      return true;
    });
    session_.SetPasswordCallback(data, [](TClientData d) {
      ++Of(d).passwordAsked;
      return Of(d).passwordAnswer;
    });
    session_.SetProcedureProgressCallback(data, [](TClientData d, std::string& s, std::uint16_t p, bool& a) {
      Of(d).progressStatus = s;
      Of(d).progressPercent = p;
      a = Of(d).progressAbort;
      return true;
    });
  }

  // One request that the peer's handler answers; returns the reply's items
  // read as texts.
  std::vector<std::string> Echo(const std::string& Text) {
    client_.StartRemoteRequest();
    std::vector<std::string> items;
    try {
      client_.CheckForConnection();
      client_.BeginPack(kEcho);
      client_.Request().PackText(Text);
      client_.EndPack();
      client_.SendReceive();
      client_.CheckForException();
      while (client_.Reply().RemainingSize() > 0) items.push_back(client_.Reply().UnpackText());
    } catch (...) {
      client_.EndRemoteRequest();
      throw;
    }
    client_.EndRemoteRequest();
    return items;
  }

  static void EchoHandler(PeerExchange& x) {
    const std::string text = x.Request().UnpackText();
    x.Reply(0, [&](TMessageWriter& w) { w.PackText("eco " + text); });
  }

  Hooks hooks_;
  TestPeer peer_;
  TDataSession session_;
  TRemoteConnection client_;
};

TEST_F(RemoteConnection, ConnectReadsTheSessionHandleTheVersionAndTheBuild) {
  client_.Connect();
  EXPECT_TRUE(client_.Connected());
  EXPECT_EQ(client_.RemoteID(), 77);
  EXPECT_EQ(client_.RemoteEngineVersion(), 42900);
  EXPECT_EQ(client_.GetRemoteEngineVersion(), "4.29 Build 1");
  client_.Disconnect();
  EXPECT_FALSE(client_.Connected());

  peer_.version = 42000;  // before build numbers
  client_.Connect();
  EXPECT_EQ(client_.GetRemoteEngineVersion(), "4.20 Build 0");
  client_.Disconnect();
  peer_.version = 40000;
  client_.Connect();
  EXPECT_EQ(client_.GetRemoteEngineVersion(), "4.00 Build 0");
}

TEST_F(RemoteConnection, ARefusedOrImpossibleConnectRaisesWithTheRemoteName) {
  peer_.connectResult = VORTAQ_REMOTEADDRESSBLOCK;
  TErrorNames names;
  EXPECT_EQ(ErrorOf([&] { client_.Connect(); }, &names), VORTAQ_REMOTEADDRESSBLOCK);
  EXPECT_EQ(names.RemoteName, "127.0.0.1");
  EXPECT_FALSE(client_.Connected());

  TStreamSocket closed;
  ASSERT_TRUE(closed.Listen("127.0.0.1", 0));
  client_.SetPort(closed.LocalPort());
  closed.Close();
  EXPECT_EQ(ErrorOf([&] { client_.Connect(); }), VORTAQ_REMOTECONNECT);
  EXPECT_FALSE(client_.Connected());
}

TEST_F(RemoteConnection, LoginAttemptsFollowTheHookRules) {
  struct Case {
    const char* what;
    std::string user, password;  // set before Login
    bool hookSet;
    bool hookAnswer;
    std::string hookUser, hookPassword;
    std::uint16_t error;
    int logins;      // requests the server saw
    int hookAsked;
  };
  const Case cases[] = {
      {"complete and right", "ann", "segredo", true, true, "", "", 0, 1, 0},
      {"complete, wrong, no hook", "ann", "errada", false, true, "", "", VORTAQ_REMOTEINVLOGIN, 1, 0},
      {"complete, wrong, hook keeps trying", "ann", "errada", true, true, "ann", "x", VORTAQ_REMOTEINVLOGIN, 3,
       2},
      {"incomplete, hook keeps trying", "", "", true, true, "ann", "x", VORTAQ_REMOTEINVLOGIN, 3, 3},
      {"incomplete, hook gives the right one", "ann", "", true, true, "ann", "segredo", 0, 1, 1},
      {"incomplete, hook gives up", "", "", true, false, "", "", VORTAQ_REMOTEINVLOGIN, 0, 1},
      {"incomplete, no hook", "ann", "", false, true, "", "", VORTAQ_REMOTEINVLOGIN, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestPeer peer(engine_);
    TDataSession session(engine_);
    session.SetIsRemote(true);
    TRemoteConnection client(engine_, session);
    Hooks hooks;
    hooks.loginAnswer = c.hookAnswer;
    hooks.loginUser = c.hookUser;
    hooks.loginPassword = c.hookPassword;
    if (c.hookSet) {
      session.SetLoginCallback(reinterpret_cast<TClientData>(&hooks), [](TClientData d, std::string& u,
                                                                          std::string& p) {
        auto& h = Of(d);
        ++h.loginAsked;
        u = h.loginUser;
        p = h.loginPassword;
        return h.loginAnswer;
      });
    }
    client.SetPort(peer.Port());
    client.SetUserName(c.user);
    client.SetPassword(c.password);
    client.Connect();
    TErrorNames names;
    EXPECT_EQ(ErrorOf([&] { client.Login(); }, &names), c.error);
    EXPECT_EQ(static_cast<int>(peer.LoginUsers().size()), c.logins);
    EXPECT_EQ(hooks.loginAsked, c.hookAsked);
    EXPECT_EQ(client.LoggedIn(), c.error == 0);
    EXPECT_EQ(client.Connected(), c.error == 0);
    if (c.error == VORTAQ_REMOTEINVLOGIN && c.logins > 0) {
      EXPECT_TRUE(client.UserName().empty());  // cleared by the refusal
      EXPECT_TRUE(client.Password().empty());
    }
  }
}

TEST_F(RemoteConnection, AnotherLoginFailureIsRaisedAtOnceWithTheUserName) {
  peer_.loginFailure = VORTAQ_REMOTENOTADMIN;
  client_.SetPassword("errada");
  client_.Connect();
  TErrorNames names;
  EXPECT_EQ(ErrorOf([&] { client_.Login(); }, &names), VORTAQ_REMOTENOTADMIN);
  EXPECT_EQ(names.UserName, "ann");
  EXPECT_EQ(peer_.LoginUsers().size(), 1u);
  EXPECT_FALSE(client_.Connected());
}

TEST_F(RemoteConnection, EncryptedCompressedRequestsRoundTripAfterAPlainHandshake) {
  peer_.handler = EchoHandler;
  session_.SetIsEncrypted(true);
  session_.SetCompression(6);
  client_.Connect();
  client_.Login();
  EXPECT_EQ(Echo("ordem 1"), std::vector<std::string>{"eco ordem 1"});
  EXPECT_EQ(Echo(std::string(250, 'z')), std::vector<std::string>{"eco " + std::string(250, 'z').substr(0, 251)});
  EXPECT_EQ(client_.LastRequestHeader().Code, kEcho);
}

TEST_F(RemoteConnection, SendReceiveReconnectsOnceAndResendsTheRequestAsBuilt) {
  // The first echo is answered by a password callback and then the
  // connection drops: the resend must be the echo, not the 780 answer.
  std::atomic<int> served{0};
  peer_.handler = [&](PeerExchange& x) {
    if (served++ == 0) {
      TMessageReader* answer = x.Callback(CALLBACK_PASSWORD, {}, true);
      ASSERT_NE(answer, nullptr);
      x.Drop();
      return;
    }
    EchoHandler(x);
  };
  client_.Connect();
  client_.Login();
  EXPECT_EQ(Echo("de novo"), std::vector<std::string>{"eco de novo"});
  EXPECT_EQ(hooks_.passwordAsked, 1);
  EXPECT_EQ(hooks_.reconnectAsked, 1);
  const auto codes = peer_.Codes();
  ASSERT_GE(codes.size(), 4u);
  EXPECT_EQ(codes[codes.size() - 2], REQUEST_RECONNECT);
  EXPECT_EQ(codes.back(), kEcho);
  EXPECT_TRUE(client_.LoggedIn());
}

TEST_F(RemoteConnection, ASecondFailurePassesOnAndARefusedReconnectIsSilent) {
  peer_.handler = [](PeerExchange& x) { x.Drop(); };
  client_.Connect();
  client_.Login();
  EXPECT_EQ(ErrorOf([&] { Echo("x"); }), VORTAQ_REMOTECOMMLOST);
  EXPECT_EQ(hooks_.reconnectAsked, 1);
  EXPECT_FALSE(client_.Connected());
  EXPECT_TRUE(client_.LoggedIn());  // a reconnect resumes the session

  hooks_.reconnectContinue = false;
  EXPECT_THROW(Echo("y"), EAbort);  // CheckForConnection asks first
  EXPECT_EQ(hooks_.reconnectAsked, 2);
  EXPECT_FALSE(client_.Connected());
}

// The reply of a request that changes the database is lost: the request
// is not sent again (the server may have carried it out) and the lost
// connection is reported; a read in its place is sent again.
TEST_F(RemoteConnection, ALostReplyIsSentAgainOnlyForARead) {
  const struct {
    std::uint16_t code;
    std::uint16_t error;
    int served;
  } cases[] = {
      {50, 0, 2},                        // table names
      {270, VORTAQ_REMOTECOMMLOST, 1},   // append
      {810, VORTAQ_REMOTECOMMLOST, 1},   // execute a statement
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.code);
    TestPeer peer(engine_);
    std::atomic<int> served{0};
    peer.handler = [&](PeerExchange& x) {
      if (served++ == 0) {
        x.Drop();
        return;
      }
      x.Reply(0);
    };
    TDataSession session(engine_);
    session.SetIsRemote(true);
    TRemoteConnection client(engine_, session);
    client.SetPort(peer.Port());
    client.SetUserName("ann");
    client.SetPassword("segredo");
    client.Connect();
    client.Login();
    EXPECT_EQ(ErrorOf([&] {
                client.StartRemoteRequest();
                struct TEnd {
                  TRemoteConnection& C;
                  ~TEnd() { C.EndRemoteRequest(); }
                } end{client};
                client.CheckForConnection();
                client.BeginPack(k.code);
                client.EndPack();
                client.SendReceive();
                client.CheckForException();
              }),
              k.error);
    EXPECT_EQ(served.load(), k.served);
  }
}

TEST_F(RemoteConnection, TheServersErrorIsRaisedWithItsNamesLineAndColumn) {
  peer_.handler = [](PeerExchange& x) {
    x.ReplyError(VORTAQ_REMOTENODB, {"ann", "loja", "os", "campo", "idx", "msg", "proc", "evento"}, 3, 14);
  };
  client_.Connect();
  client_.Login();
  TErrorNames names;
  EXPECT_EQ(ErrorOf([&] { Echo("x"); }, &names), VORTAQ_REMOTENODB);
  EXPECT_EQ(names.RemoteName, "127.0.0.1");
  EXPECT_EQ(names.DatabaseName, "loja");
  EXPECT_EQ(names.TableName, "os");
  EXPECT_EQ(names.EventName, "evento");
  EXPECT_EQ(names.Line, 3);
  EXPECT_EQ(names.Column, 14);
  EXPECT_TRUE(client_.Connected());  // an error reply keeps the connection

  // A server before 4.09 sends no line and column; the client does not read them.
  TestPeer old(engine_);
  old.version = 40500;
  old.handler = [](PeerExchange& x) { x.ReplyError(9730, {"", "", "", "", "", "velho"}); };
  TDataSession session(engine_);
  session.SetIsRemote(true);
  TRemoteConnection client(engine_, session);
  client.SetPort(old.Port());
  client.SetUserName("ann");
  client.SetPassword("segredo");
  client.Connect();
  client.Login();
  client.StartRemoteRequest();
  client.BeginPack(kEcho);
  client.EndPack();
  client.SendReceive();
  EXPECT_EQ(ErrorOf([&] { client.CheckForException(); }, &names), 9730);
  client.EndRemoteRequest();
  EXPECT_EQ(names.Message, "velho");
  EXPECT_EQ(names.Line, 0);
}

TEST_F(RemoteConnection, ProcedureProgressIsAnsweredByTheSessionWithItsAbortFlag) {
  std::atomic<int> abortAnswer{-1};
  peer_.handler = [&](PeerExchange& x) {
    TMessageReader* answer = x.Callback(CALLBACK_PROCEDUREPROGRESS, [](TMessageWriter& w) {
      w.PackText("copiando");
      w.PackWord(40);
      w.PackBoolean(false);
    }, true);
    if (answer != nullptr) abortAnswer = answer->UnpackByte();
    x.Reply(0);
  };
  hooks_.progressAbort = true;
  client_.Connect();
  client_.Login();
  Echo("p");
  EXPECT_EQ(hooks_.progressStatus, "copiando");
  EXPECT_EQ(hooks_.progressPercent, 40);
  EXPECT_EQ(abortAnswer.load(), 1);
}

TEST_F(RemoteConnection, ATimeOutAsksTheHookWhichMayWaitAgainOrGiveUp) {
  // Shared with the peer's thread, which may still be asleep when the test
  // body ends.
  auto delay = std::make_shared<std::atomic<int>>(0);
  peer_.handler = [delay](PeerExchange& x) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay->load()));
    EchoHandler(x);
  };
  session_.SetTimeOut(1);
  client_.Connect();
  client_.Login();
  session_.SetTimeoutCallback(reinterpret_cast<TClientData>(&hooks_), [](TClientData d, bool& stay) {
    auto& h = Of(d);
    stay = h.timeoutAsked++ < h.stayTimes;
    return true;
  });
  hooks_.stayTimes = 1;
  *delay = 1500;  // one time-out, then the reply
  EXPECT_EQ(Echo("a"), std::vector<std::string>{"eco a"});
  EXPECT_EQ(hooks_.timeoutAsked, 1);

  // Giving up disconnects silently; SendReceive then reconnects once and the
  // second wait gives up again.
  hooks_.timeoutAsked = 0;
  hooks_.stayTimes = 0;
  *delay = 3000;
  EXPECT_THROW(Echo("b"), EAbort);
  EXPECT_EQ(hooks_.reconnectAsked, 1);
  EXPECT_FALSE(client_.Connected());
}

// A server that accepts and never answers: the handshake gives up at the
// session's ConnectTimeOut (not its TimeOut of minutes, and without asking
// the time-out hook) with 11276, telling the connect-wait hook as it waits
// and once at the end.
TEST_F(RemoteConnection, AServerThatNeverAnswersIsGivenUpAtTheConnectTimeOut) {
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(silent, 4), 0);  // the kernel accepts; nobody answers
  socklen_t size = sizeof a;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &size);
  client_.SetPort(ntohs(a.sin_port));
  session_.SetTimeOut(300);
  session_.SetConnectTimeOut(1);
  ConnectWaitsTold told;
  told.Listen(session_);
  session_.SetTimeoutCallback(reinterpret_cast<TClientData>(&hooks_), [](TClientData d, bool&) {
    ++Of(d).timeoutAsked;
    return true;
  });
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { client_.Connect(); }), VORTAQ_REMOTECOMMLOST);
  const auto took = std::chrono::steady_clock::now() - before;
  ::close(silent);
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(30)) << "not the session's TimeOut";
  EXPECT_FALSE(client_.Connected());
  EXPECT_EQ(hooks_.timeoutAsked, 0);
  EXPECT_GE(told.waits, 3);
  EXPECT_EQ(told.ends, 1);
  EXPECT_GE(told.last, 900u);
  // A server that answers is not told of as waiting, and the session's
  // later requests wait with its TimeOut again.
  client_.SetPort(peer_.Port());
  peer_.handler = EchoHandler;
  told.Forget();
  client_.Connect();
  client_.Login();
  EXPECT_EQ(told.ends, told.waits > 0 ? 1 : 0);
  EXPECT_EQ(Echo("a"), std::vector<std::string>{"eco a"});
}

// An address that never answers the connect (its packets dropped): the
// connect, and a reconnect of a logged-in session, give up at the
// session's ConnectTimeOut with the error of a server out of reach, not at
// the system's limit of minutes, telling the connect-wait hook as they
// wait and once at the end.
TEST_F(RemoteConnection, AnAddressThatNeverAnswersTheConnectIsGivenUpAtTheConnectTimeOut) {
  const testing::UnansweredLoopbackPort unanswered;
  ASSERT_NE(unanswered.Port(), 0) << "no loopback port whose connects go unanswered";
  session_.SetTimeOut(300);
  session_.SetConnectTimeOut(1);
  ConnectWaitsTold told;
  told.Listen(session_);
  const auto givenUp = [&](const std::function<void()>& Attempt) {
    told.Forget();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf(Attempt), VORTAQ_REMOTECONNECT);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_GE(took, std::chrono::milliseconds(900));
    // The system's own limit is minutes; a hang fails here.
    EXPECT_LT(took, std::chrono::seconds(30)) << "not the session's ConnectTimeOut";
    EXPECT_FALSE(client_.Connected());
    EXPECT_GE(told.waits, 3);
    EXPECT_EQ(told.ends, 1);
    EXPECT_GE(told.last, 900u);
  };
  client_.SetPort(unanswered.Port());
  givenUp([&] { client_.Connect(); });

  // Logged in elsewhere, then the server's address stops answering: the
  // next request's reconnect gives up the same way.
  client_.SetPort(peer_.Port());
  peer_.handler = EchoHandler;
  client_.Connect();
  client_.Login();
  EXPECT_EQ(Echo("a"), std::vector<std::string>{"eco a"});
  client_.Disconnect();
  client_.SetPort(unanswered.Port());
  givenUp([&] { Echo("b"); });
  EXPECT_EQ(hooks_.reconnectAsked, 1);
}

// A server's name whose lookup never ends (a name server that is silent):
// the connect gives up at the session's ConnectTimeOut with the error of
// a server out of reach, telling the connect-wait hook as it waits, while
// the lookup itself goes on; once the name answers, the connect goes
// through.
TEST_F(RemoteConnection, ANameWhoseLookupNeverEndsIsGivenUpAtTheConnectTimeOut) {
  testing::HeldNameLookups held;
  session_.SetConnectTimeOut(1);
  ConnectWaitsTold told;
  told.Listen(session_);
  client_.SetHost("servidor.loja");
  EXPECT_EQ(ErrorOf([&] { client_.Connect(); }), VORTAQ_REMOTECONNECT);
  EXPECT_FALSE(client_.Connected());
  EXPECT_EQ(held.Returned(), 0);
  EXPECT_GE(told.waits, 3);
  EXPECT_EQ(told.ends, 1);
  held.Open();
  peer_.handler = EchoHandler;
  client_.Connect();
  client_.Login();
  EXPECT_EQ(Echo("a"), std::vector<std::string>{"eco a"});
}

TEST_F(RemoteConnection, PingsRunOnlyWhileLoggedInAndLogoutStopsThem) {
  client_.SetPingInterval(1);
  client_.SetPing(true);
  client_.Connect();
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_EQ(peer_.Pings(), 0);  // not before the login
  client_.Login();
  EXPECT_TRUE(peer_.WaitFor(REQUEST_PING, 2, 5000));
  client_.Logout();
  EXPECT_FALSE(client_.LoggedIn());
  EXPECT_FALSE(client_.Connected());
  EXPECT_TRUE(peer_.WaitFor(REQUEST_LOGOUT, 1, 2000));
  const int pings = peer_.Pings();
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_EQ(peer_.Pings(), pings);
}

// A tick that comes while the previous ping still waits for the request
// lock is skipped, so at most one ping is ever queued.
TEST_F(RemoteConnection, ATickWhileAPingWaitsIsSkipped) {
  client_.SetPingInterval(1);
  client_.SetPing(true);
  client_.Connect();
  client_.Login();
  client_.StartRemoteRequest();  // a long request holds the lock
  std::this_thread::sleep_for(std::chrono::milliseconds(2300));  // ticks at 1 s and 2 s
  EXPECT_TRUE(client_.Pinging());
  EXPECT_EQ(peer_.Pings(), 0);
  client_.EndRemoteRequest();
  EXPECT_TRUE(peer_.WaitFor(REQUEST_PING, 1, 500));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(peer_.Pings(), 1);  // the ticks at 2 s (and later) found it pending
  // A new interval re-times the timer and keeps pinging.
  client_.SetPingInterval(2);
  EXPECT_TRUE(peer_.WaitFor(REQUEST_PING, 2, 3000));
  client_.Logout();
}

TEST_F(RemoteConnection, LogoutNeverRaisesWhenTheServerIsGone) {
  client_.Connect();
  client_.Login();
  hooks_.reconnectContinue = false;
  {
    // Close the client's side under it: the logout's send fails, and the
    // refused reconnect ends the logout quietly.
    client_.Disconnect();
  }
  EXPECT_NO_THROW(client_.Logout());
  EXPECT_FALSE(client_.Connected());
}

TEST_F(RemoteConnection, TraceRecordsTellTheRequestsAndReplies) {
  peer_.handler = EchoHandler;
  session_.SetTraceCallback(reinterpret_cast<TClientData>(&hooks_), [](TClientData d, const TDataTraceRecord& r) {
    Of(d).traces.push_back(r);
    throw std::runtime_error("a trace hook that raises is ignored");
    return true;
  });
  client_.SetTracing(true);
  client_.Connect();
  client_.Login();
  Echo("t");
  std::vector<int> events;
  for (const auto& r : hooks_.traces) events.push_back(r.EventType);
  EXPECT_EQ(events, (std::vector<int>{teConnect, teRequest, teReply, teRequest, teReply, teRequest, teReply}));
  const TDataTraceRecord& request = hooks_.traces[1];
  const std::uint16_t requestId = request.RemoteRequestID;  // packed: copied, never bound
  EXPECT_EQ(requestId, REQUEST_CONNECTPARAMS);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.RemoteRequestName + 1), request.RemoteRequestName[0]),
            "REQUEST_CONNECTPARAMS");
  const TDataTraceRecord& reply = hooks_.traces.back();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.RemoteReplyResultName + 1), reply.RemoteReplyResultName[0]),
            "VORTAQ_NONE");
  const std::int32_t port = reply.RemotePort;
  EXPECT_EQ(port, peer_.Port());
}

}  // namespace remote_connection_test
}  // namespace
}  // namespace vortaq
