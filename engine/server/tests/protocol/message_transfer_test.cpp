#include "server/protocol/message_transfer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "server/protocol/message_codec.h"
#include "server/protocol/stream_socket.h"
#include "support/server_fixture.h"
#include "testing/largest_allocation.h"

namespace vortaq {
namespace {
namespace message_transfer_test {

using TBytes = std::vector<std::uint8_t>;

// Two connected sockets; the test writes raw bytes into Peer and reads with
// the transfer routines from Local.
class MessageTransfer : public ServerFixture {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    local_ = std::make_unique<TStreamSocket>(fds[0]);
    peer_ = fds[1];
  }
  void TearDown() override {
    if (peer_ >= 0) ::close(peer_);
    peer_ = -1;
  }

  TBytes Message(std::uint16_t Code, const TBytes& Item) {
    TMessageWriter w(engine_);
    w.BeginPack(Code);
    w.Pack(Item.data(), static_cast<std::int32_t>(Item.size()));
    w.EndPack(0, kEngineVersion, nullptr);
    return TBytes(w.Data(), w.Data() + w.TotalSize());
  }

  void Write(const TBytes& Bytes) {
    ASSERT_EQ(::write(peer_, Bytes.data(), Bytes.size()), static_cast<ssize_t>(Bytes.size()));
  }

  TReceiveOutcome Receive(std::int32_t Timeout = 2000, std::int32_t Limit = kPreLoginMessageLimit) {
    return ReceiveMessage(*local_, engine_, buffer_, Timeout, Limit);
  }

  std::unique_ptr<TStreamSocket> local_;
  int peer_ = -1;
  std::vector<std::uint8_t> buffer_;
};

TEST_F(MessageTransfer, AMessageArrivingAByteAtATimeIsReceived) {
  const TBytes msg = Message(60, TBytes(100, 7));
  std::thread writer([&] {
    for (std::uint8_t b : msg) {
      ASSERT_EQ(::write(peer_, &b, 1), 1);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  const TReceiveOutcome outcome = Receive();
  writer.join();
  ASSERT_EQ(outcome, TReceiveOutcome::Received);
  EXPECT_TRUE(std::equal(msg.begin(), msg.end(), buffer_.begin()));
}

TEST_F(MessageTransfer, TheDefaultSignatureIsAcceptedAndAnyOtherFailsAtOnce) {
  engine_.SetSignature("Outra assinatura");
  {
    TDataEngine other;  // writes the default digest
    TMessageWriter w(other);
    w.BeginPack(1);
    w.EndPack(0, kEngineVersion, nullptr);
    Write(TBytes(w.Data(), w.Data() + w.TotalSize()));
  }
  EXPECT_EQ(Receive(), TReceiveOutcome::Received);

  TBytes bad = Message(1, {});
  bad[3] ^= 1;
  Write(bad);
  EXPECT_EQ(Receive(), TReceiveOutcome::Failed);
}

TEST_F(MessageTransfer, SizesOutsideTheBoundFailBeforeAnythingIsAllocated) {
  for (std::int32_t total : {-8, 0, 26, kPreLoginMessageLimit + 8, 0x7FFFFFF8}) {
    SCOPED_TRACE(total);
    TearDown();
    SetUp();
    TBytes head = Message(1, {});
    head.resize(20);
    std::memcpy(head.data() + 16, &total, 4);
    Write(head);
    testing::LargestAllocationWatch watch;
    buffer_.clear();
    buffer_.shrink_to_fit();
    EXPECT_EQ(Receive(), TReceiveOutcome::Failed);
    EXPECT_LE(buffer_.capacity(), static_cast<std::size_t>(kMessageChunkSize));
    if (testing::LargestAllocationWatch::Available()) {
      EXPECT_LT(watch.Largest(), 1u << 20);
    }
  }
}

TEST_F(MessageTransfer, SilenceIsATimeOutButAStallInsideAMessageFails) {
  EXPECT_EQ(Receive(50), TReceiveOutcome::TimedOut);
  TBytes msg = Message(60, TBytes(100, 1));
  msg.resize(40);  // the header and part of the items, then nothing
  Write(msg);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Receive(100), TReceiveOutcome::Failed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(MessageTransfer, APeerThatClosesInMidMessageFails) {
  TBytes msg = Message(60, TBytes(70000, 3));
  msg.resize(65600);
  Write(msg);
  ::close(peer_);
  peer_ = -1;
  EXPECT_EQ(Receive(2000, kDefaultMessageLimit), TReceiveOutcome::Failed);
}

TEST_F(MessageTransfer, MessagesAroundTheChunkSizeGoBothWays) {
  for (std::int32_t items : {65536 - 27 - 4 - 5, 65536 - 27 - 4 - 5 + 8, 200000}) {
    const TBytes msg = Message(680, TBytes(static_cast<std::size_t>(items), 9));
    TearDown();
    SetUp();
    TStreamSocket peer(peer_);
    peer_ = -1;
    std::thread writer([&] { EXPECT_TRUE(SendMessage(peer, msg.data(), static_cast<std::int32_t>(msg.size()))); });
    EXPECT_EQ(Receive(2000, kDefaultMessageLimit), TReceiveOutcome::Received);
    writer.join();
    EXPECT_TRUE(std::equal(msg.begin(), msg.end(), buffer_.begin())) << items;
  }
}

}  // namespace message_transfer_test
}  // namespace
}  // namespace vortaq
