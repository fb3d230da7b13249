// Connections that have not logged in, against the data port on loopback:
// bounded per address (the one past it closed at once) and in total (the
// oldest of the address holding the most closed for a newcomer from an
// address holding fewer or none, else the newcomer), let go by a log-in, and
// closed when the handshake overruns, whether they sent nothing, half a
// message or only the connect request.
#include "server/listener/connection_gate.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "base/engine_error.h"
#include "server/protocol/request_codes.h"
#include "support/server_harness.h"

namespace vortaq {
namespace {
namespace connection_gate_test {

using namespace std::chrono_literals;
using testing::RawClient;
using testing::ServerHarness;

// A plain TCP connection to Port from the loopback address From.
class Plain {
 public:
  Plain(const char* From, std::uint16_t Port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, From, &local.sin_addr);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(Port);
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof(server)), 0);
  }
  ~Plain() { ::close(fd_); }
  Plain(const Plain&) = delete;
  Plain& operator=(const Plain&) = delete;

  // True when the server closed it within Millis.
  bool Closed(int Millis) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, Millis) <= 0) return false;
    char byte;
    return ::recv(fd_, &byte, 1, 0) <= 0;
  }
  void Send(const std::string& Bytes) { ::send(fd_, Bytes.data(), Bytes.size(), MSG_NOSIGNAL); }

 private:
  int fd_;
};

TEST(ConnectionGate, ConnectionsNotLoggedInAreBoundedPerAddressAndInTotal) {
  ServerHarness h;
  TConnectionGate& gate = h.server->ConnectionGate();
  gate.SetLimits({5, 3, 60s});
  std::vector<std::unique_ptr<Plain>> kept;
  for (int i = 0; i < 3; ++i) kept.push_back(std::make_unique<Plain>("127.0.0.1", h.Port()));
  ASSERT_TRUE(ServerHarness::WaitUntil([&] { return gate.Waiting() == 3; }));
  Plain fourth("127.0.0.1", h.Port());
  EXPECT_TRUE(fourth.Closed(5000)) << "a fourth from one address";
  for (int i = 0; i < 2; ++i) kept.push_back(std::make_unique<Plain>("127.0.0.2", h.Port()));
  ASSERT_TRUE(ServerHarness::WaitUntil([&] { return gate.Waiting() == 5; }));
  // Full: a newcomer from an address holding fewer takes the place of the
  // oldest of the address holding the most; one whose address would then
  // hold as many as the most is refused.
  auto sixth = std::make_unique<Plain>("127.0.0.3", h.Port());
  EXPECT_TRUE(kept[0]->Closed(5000)) << "the oldest of 127.0.0.1, which held the most";
  EXPECT_FALSE(sixth->Closed(200));
  EXPECT_EQ(gate.Evicted(), 1u);
  Plain seventh("127.0.0.2", h.Port());
  EXPECT_TRUE(seventh.Closed(5000)) << "127.0.0.2 would hold as many as 127.0.0.1";
  for (std::size_t i = 1; i < kept.size(); ++i) EXPECT_FALSE(kept[i]->Closed(0)) << i;
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return gate.Waiting() == 5; }));

  // Those that leave make room; a logged-in connection is not counted.
  kept.clear();
  sixth.reset();
  ASSERT_TRUE(ServerHarness::WaitUntil([&] { return gate.Waiting() == 0; }));
  RawClient in(h.engine, h.Port());
  ASSERT_EQ(in.Connect(), 0);
  ASSERT_EQ(in.Login("ann", "segredo"), 0);
  for (int i = 0; i < 3; ++i) kept.push_back(std::make_unique<Plain>("127.0.0.1", h.Port()));
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return gate.Waiting() == 3; }));
  for (auto& p : kept) EXPECT_FALSE(p->Closed(200));
}

TEST(ConnectionGate, ANewcomerFromAnAddressHoldingNoneTakesTheOldestPlace) {
  ServerHarness h;
  TConnectionGate& gate = h.server->ConnectionGate();
  gate.SetLimits({3, 3, 60s});
  std::vector<std::unique_ptr<Plain>> kept;
  for (const char* from : {"127.0.0.11", "127.0.0.12", "127.0.0.13"}) {
    kept.push_back(std::make_unique<Plain>(from, h.Port()));
    ASSERT_TRUE(ServerHarness::WaitUntil([&] { return gate.Waiting() == kept.size(); }));
  }
  // Every address holds one: a new address still gets in, in the oldest's
  // place; one of those that hold a place already does not.
  Plain fourth("127.0.0.14", h.Port());
  EXPECT_TRUE(kept[0]->Closed(5000)) << "the oldest";
  EXPECT_FALSE(fourth.Closed(200));
  Plain again("127.0.0.12", h.Port());
  EXPECT_TRUE(again.Closed(5000)) << "127.0.0.12 holds one already";
  EXPECT_FALSE(kept[1]->Closed(0));
  EXPECT_FALSE(kept[2]->Closed(0));
  EXPECT_EQ(gate.Evicted(), 1u);
}

TEST(ConnectionGate, AHandshakeThatOverrunsIsClosedWhateverItSent) {
  ServerHarness h;  // its time-out is 5 seconds
  TConnectionGate& gate = h.server->ConnectionGate();
  gate.SetLimits({256, 16, 1s});
  Plain silent("127.0.0.1", h.Port());
  Plain half("127.0.0.1", h.Port());
  {
    TMessageWriter w(h.engine);
    w.BeginPack(REQUEST_CONNECTPARAMS);
    w.PackInt64(42900);
    w.EndPack(0, 0, nullptr);
    half.Send(std::string(reinterpret_cast<const char*>(w.Data()), static_cast<std::size_t>(w.TotalSize() - 3)));
  }
  RawClient connected(h.engine, h.Port());
  ASSERT_EQ(connected.Connect(), 0);
  RawClient in(h.engine, h.Port());
  ASSERT_EQ(in.Connect(), 0);
  ASSERT_EQ(in.Login("ann", "segredo"), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(silent.Closed(4000));
  EXPECT_TRUE(half.Closed(4000));
  EXPECT_TRUE(connected.ClosedByServer(4000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "well before the time-out";
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return gate.Waiting() == 0; }));
  EXPECT_EQ(in.Login("ann", "segredo"), VORTAQ_REMOTEINVREQUEST) << "a logged-in connection stays";
}

}  // namespace connection_gate_test
}  // namespace
}  // namespace vortaq
