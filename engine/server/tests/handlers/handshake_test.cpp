// The data port's handshake against real connections on loopback: who is
// admitted, what a refusal closes, what is refused before a session
// exists, and the log lines each step leaves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/sessions/data_session.h"
#include "server/handlers/server_thread.h"
#include "server/protocol/message_format.h"
#include "server/protocol/request_codes.h"
#include "support/error_of.h"
#include "support/server_harness.h"

namespace vortaq {
namespace {
namespace handshake_test {

using testing::ErrorOf;
using testing::HarnessOptions;
using testing::RawClient;
using testing::ServerHarness;

TEST(Handshake, TheEnginesOwnSessionLogsInAndOut) {
  ServerHarness h;
  auto client = h.Client();
  EXPECT_TRUE(client->LoggedIn());
  EXPECT_EQ(client->GetRemoteEngineVersion(), "4.29 Build 1");
  EXPECT_EQ(h.server->GetServerSessionCount(), 1);
  EXPECT_EQ(h.server->GetServerConnectedSessionCount(), 1);
  TConfigUser ann;
  h.Config().GetUser("ann", ann);
  EXPECT_EQ(ann.CurConnections, 1);

  // The server ends the session on its own side, which need not be finished when Logout returns,
  // so the session count and the closing log line are polled rather than read once.
  client->Logout();
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return h.server->GetServerSessionCount() == 0; }));
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return h.LogCount("Connection closed") == 1; }));
  // The earlier GetUser filled a local structure, so the user has to be fetched again to see the
  // count go back from 1 to 0.
  h.Config().GetUser("ann", ann);
  EXPECT_EQ(ann.CurConnections, 0);
  EXPECT_EQ(h.LogCount("Connection accepted"), 1);
  EXPECT_EQ(h.LogCount("Login"), 1);
  EXPECT_EQ(h.LogCount("Logout"), 1);
}

TEST(Handshake, EncryptedSessionsWork) {
  ServerHarness h({.encryptedOnly = true});
  auto client = h.Client("ann", "segredo", 0, true);
  EXPECT_TRUE(client->LoggedIn());
  // The refusal surfaces as an exception from the client's own login, and ErrorOf turns it into
  // the code.
  EXPECT_EQ(ErrorOf([&] { h.Client("ann", "segredo", 0, false); }), VORTAQ_REMOTEENCRYPTREQ);
  EXPECT_EQ(h.LogCount("Connection rejected, encrypted connection required"), 1);
}

TEST(Handshake, WrongCredentialsAreRefusedAndTheConnectionStaysOpen) {
  ServerHarness h;
  struct Case {
    const char* user;
    const char* password;
  };
  // Wrong password, unknown user, empty user, and the right pair in capitals, which shows that
  // letter case counts in at least one of the two. Each pair leaves one log line, hence the 4
  // below.
  for (const Case c : {Case{"ann", "errada"}, Case{"ninguem", "segredo"}, Case{"", "x"}, Case{"ANN", "SEGREDO"}}) {
    RawClient raw(h.engine, h.Port());
    ASSERT_EQ(raw.Connect(), 0);
    EXPECT_EQ(raw.Login(c.user, c.password), VORTAQ_REMOTEINVLOGIN) << c.user << "/" << c.password;
    EXPECT_EQ(raw.Login("ann", "segredo"), 0) << "a refused login leaves the connection open";
  }
  EXPECT_EQ(h.LogCount("Invalid login"), 4);
}

TEST(Handshake, ConnectChecksComeInOrder) {
  struct Case {
    std::int64_t version;
    bool encrypted;
    bool encryptedOnly;
    std::uint16_t maxConnections;
    bool blocked;
    std::uint16_t expected;
  };
  // The rows after the third would fail several checks at once, so the code that comes back shows
  // which check runs first. The order is version, encryption, session limit, address. The last row
  // raises the limit from 0 to 1, so that only the blocked address is left to refuse it.
  const Case cases[] = {
      {42900, false, false, 65535, false, 0},
      {40500, false, false, 65535, false, 0},
      {50000, false, false, 65535, false, VORTAQ_REMOTEVERSION},
      {39900, true, true, 0, true, VORTAQ_REMOTEVERSION},
      {42900, false, true, 0, true, VORTAQ_REMOTEENCRYPTREQ},
      {42900, true, true, 0, true, VORTAQ_REMOTEMAXCONNECT},
      {42900, true, true, 1, true, VORTAQ_REMOTEADDRESSBLOCK},
  };
  for (const Case& c : cases) {
    // A fresh server for each row keeps one row's limit and blocked address from reaching the
    // next.
    ServerHarness h({.encryptedOnly = c.encryptedOnly, .maxConnections = c.maxConnections});
    if (c.blocked) {
      // The settings are read, changed and written back whole. This has to happen before the
      // client connects, since the address is checked at connect.
      TConfigServerSettings s = h.Config().GetServer();
      s.BlockedAddresses = {"127.0.0.*"};
      h.Config().ModifyServer(s);
    }
    RawClient raw(h.engine, h.Port());
    EXPECT_EQ(raw.Connect(c.version, c.encrypted), c.expected) << c.version;
    if (c.expected != 0) {
      EXPECT_TRUE(raw.ClosedByServer()) << "a refused connect closes the connection";
      EXPECT_EQ(h.server->GetServerSessionCount(), 0) << "nothing is allocated for a refused connect";
    }
  }
}

TEST(Handshake, RequestsOutsideTheirPlaceAreRefused) {
  ServerHarness h;
  RawClient raw(h.engine, h.Port());
  // Before any connect: no session.
  EXPECT_EQ(raw.Request(REQUEST_GETUTCDATETIME), VORTAQ_REMOTEINVREQUEST);
  // The code is that of a misplaced request, not the invalid login code that wrong credentials get
  // once connected.
  EXPECT_EQ(raw.Request(REQUEST_LOGIN, [](TMessageWriter& w) { w.PackInt32(0); }), VORTAQ_REMOTEINVREQUEST);
  ASSERT_EQ(raw.Connect(), 0);
  // Connected, not logged in.
  EXPECT_EQ(raw.Request(REQUEST_GETUTCDATETIME), VORTAQ_REMOTEINVREQUEST);
  ASSERT_EQ(raw.Login("ann", "segredo"), 0);
  EXPECT_EQ(raw.Request(REQUEST_GETUTCDATETIME), 0);
  // A second login would swap the user under the session.
  EXPECT_EQ(raw.Login("root", "raiz"), VORTAQ_REMOTEINVREQUEST);
  // The session survives the refused second login and still serves requests.
  EXPECT_EQ(raw.Request(REQUEST_GETSERVERNAME), 0);
  EXPECT_EQ(raw.Reply().UnpackText(), "DBSRVR");
  // A code nobody serves.
  EXPECT_EQ(raw.Request(9999), VORTAQ_REMOTEINVREQUEST);
  // None of the refusals above ended the session or made a second one.
  EXPECT_EQ(h.server->GetServerSessionCount(), 1);
}

TEST(Handshake, ALateCallbackAnswerGetsNoReplyAndTheStreamStaysInStep) {
  ServerHarness h;
  RawClient raw(h.engine, h.Port());
  ASSERT_EQ(raw.Connect(), 0);
  ASSERT_EQ(raw.Login("ann", "segredo"), 0);
  // Nothing here reads an answer to the two posted requests. If the server sent one, the next
  // Request would take it for its own reply and the description below would not match.
  raw.Post(REQUEST_CALLBACKRESPONSE, [](TMessageWriter& w) { w.PackByte(1); });
  raw.Post(REQUEST_PING);
  ASSERT_EQ(raw.Request(REQUEST_GETSERVERDESC), 0);
  EXPECT_EQ(raw.Reply().UnpackText(), "Servidor de testes");
}

TEST(Handshake, MalformedFramesCloseTheConnectionSilently) {
  ServerHarness h;
  // Writes the number low byte first whatever the host's order: 32 becomes 20 00 00 00, and -5
  // becomes FB FF FF FF.
  auto le32 = [](std::int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  const TMD5Digest& sig = h.engine.SignatureDigest();
  const std::string signature(reinterpret_cast<const char*>(&sig), sizeof(sig));
  // A frame starts with the 16 signature bytes and the 4-byte total. The last four frames stop
  // there, at 20 bytes, so the server has to close on the total alone without waiting for the
  // rest.
  const std::vector<std::string> frames = {
      std::string(16, 'x') + le32(32) + std::string(12, '\0'),  // wrong signature
      signature + le32(8),                                       // total below the header
      signature + le32(-5),                                      // negative total
      signature + le32(0x7FFFFFF8),                              // far above the pre-login bound
      signature + le32(kPreLoginMessageLimit + 8),               // just above it
  };
  for (const std::string& frame : frames) {
    RawClient raw(h.engine, h.Port());
    raw.SendBytes(frame);
    // Starts as true so that the check below passes only if ClosedByServer really reports that no
    // reply came.
    bool replied = true;
    EXPECT_TRUE(raw.ClosedByServer(5000, &replied)) << frame.size();
    EXPECT_FALSE(replied) << frame.size();
  }
  // An item area larger than the message: an error reply, then the close.
  RawClient raw(h.engine, h.Port());
  // These fields take 16 + 4 + 1 + 2 + 4 = 27 bytes, and 5 zeros fill the frame to the 32 it
  // declares. The total is therefore right and only the item area of 1000 is wrong.
  std::string header = signature + le32(32) + std::string(1, '\0') + std::string(2, '\0') + le32(1000);
  raw.SendBytes(header + std::string(32 - header.size(), '\0'));
  bool replied = false;
  EXPECT_TRUE(raw.ClosedByServer(5000, &replied));
  EXPECT_TRUE(replied);
  EXPECT_EQ(h.server->GetServerSessionCount(), 0);
  // The server still serves others.
  RawClient good(h.engine, h.Port());
  EXPECT_EQ(good.Connect(), 0);
}

TEST(Handshake, SixtyFourClientsLogInAndOutAtOnce) {
  // Far more clients than the 4 cached threads, so the server has to go beyond its cache.
  ServerHarness h({.threadCache = 4});
  constexpr int kClients = 64;
  std::vector<std::thread> threads;
  // Sized before the threads start and never grown; each thread writes just its own element, so no
  // lock is needed. The elements are read after the joins.
  std::vector<int> failures(kClients, 0);
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      // An exception that left the thread's function would end the whole process, so it is counted
      // as a failure instead.
      try {
        for (int round = 0; round < 2; ++round) {
          auto client = h.Client(i % 2 == 0 ? "ann" : "bia", i % 2 == 0 ? "segredo" : "senha");
          TDataDirectory* dir = client->OpenDataDirectory("Loja", "", false, false, true);
          std::vector<std::string> names;
          dir->ListTableNames(names, false);
          if (names.size() != 2) ++failures[static_cast<std::size_t>(i)];
          client->CloseDataDirectory(dir, false);
          client->Logout();
        }
      } catch (const std::exception&) {
        ++failures[static_cast<std::size_t>(i)];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(failures[static_cast<std::size_t>(i)], 0) << i;
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return h.server->GetServerSessionCount() == 0; }));
  TConfigUser ann;
  h.Config().GetUser("ann", ann);
  EXPECT_EQ(ann.CurConnections, 0);
  // 64 clients with two rounds each make 128 logins.
  EXPECT_EQ(h.LogCount("Login"), 2 * kClients);
}

}  // namespace handshake_test
}  // namespace
}  // namespace vortaq
