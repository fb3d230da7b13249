/*
 * Puts whole messages, cut-off ones and headers with forged sizes into a local socket pair, and
 * checks the outcome ReceiveMessage returns and what it leaves in the buffer. The bytes are
 * written directly or from a second thread, while the test's own thread reads. The later tests
 * pass TReceiveBounds to add a deadline for the whole message, a progress callback or a room that
 * must grant the storage. Loops that need a fresh stream for each case call TearDown and then
 * SetUp themselves.
 */
#include "server/protocol/message_transfer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
    // A peer_ of -1 means there is nothing to close here: the test has closed the descriptor or
    // handed it to a TStreamSocket. Closing it again could hit a number the system has since
    // reused.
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
    // One blocking write with no reader running yet, so the bytes must fit in the socket's buffer
    // or the test hangs; larger messages are sent from a thread.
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
  // Checked only after the join: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable would end the whole process.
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
  // Message signs with the changed signature, so this flipped bit gives a digest that is neither
  // the engine's own nor the default.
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
    // Only 20 bytes are sent, ending with the forged size at offset 16. The peer stays open, so no
    // end of stream explains the failure.
    head.resize(20);
    std::memcpy(head.data() + 16, &total, 4);
    Write(head);
    testing::LargestAllocationWatch watch;
    // Storage kept from the size before would distort what this receive is seen to take.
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
  // Part of a message has arrived, so the silence that was a time-out above is now a failure: the
  // next read could not begin at a message's start.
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
  // The items come to 65500, 65508 and 200000 bytes: two that differ by 8 around the chunk size,
  // and one that takes several chunks.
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

// A trickle of a byte every 20 ms never lets one wait reach the time-out;
// the deadline for the whole message ends it.
TEST_F(MessageTransfer, APeerTricklingAMessageFailsAtTheDeadline) {
  const TBytes msg = Message(60, TBytes(1000, 4));
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    for (std::size_t i = 0; i < msg.size() && !stop; ++i) {
      if (::write(peer_, &msg[i], 1) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  TReceiveBounds bounds;
  bounds.Deadline = 300;
  const auto start = std::chrono::steady_clock::now();
  // The 1000 ms time-out is fifty times the pause between bytes, so it is the 300 ms deadline that
  // has to end this read.
  EXPECT_EQ(ReceiveMessage(*local_, engine_, buffer_, 1000, kPreLoginMessageLimit, bounds), TReceiveOutcome::Failed);
  const auto took = std::chrono::steady_clock::now() - start;
  // Without this the join would wait for the rest of the trickle, about 20 s.
  stop = true;
  trickle.join();
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::seconds(3)) << "the message alone would take 20 s";
}

// Bytes that are always there when the reader asks (a reader slower than
// the peer) do not carry the read past the deadline either.
TEST_F(MessageTransfer, AMessageStillArrivingAtTheDeadlineFailsThoughItsBytesKeepComing) {
  const TBytes msg = Message(60, TBytes(2 * 1024 * 1024, 7));
  std::thread writer([&] {
    std::size_t at = 0;
    while (at < msg.size()) {
      // MSG_NOSIGNAL turns a send to the closed reader into an error that ends the loop; a SIGPIPE
      // would kill the test process.
      const ssize_t n = ::send(peer_, msg.data() + at, msg.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  });
  TReceiveBounds bounds;
  bounds.Deadline = 200;
  int parts = 0;
  // Each part read takes the reader 20 ms: the whole message would take
  // more than half a second.
  bounds.Progress = [&](std::int32_t, std::int32_t) {
    ++parts;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  EXPECT_EQ(ReceiveMessage(*local_, engine_, buffer_, 1000, 4 * 1024 * 1024, bounds), TReceiveOutcome::Failed);
  // 2 MiB is 32 parts of 65536 bytes; at 20 ms a part, the 200 ms deadline leaves time for about
  // ten.
  EXPECT_LT(parts, 32) << "read to its end";
  // Closing the reading end frees a writer blocked in send on a full buffer; joining first could
  // wait for ever.
  local_->Close();
  writer.join();
}

// A room with a budget that records what it held at most.
struct TBudgetRoom final : TReceiveRoom {
  explicit TBudgetRoom(std::int64_t Budget) : budget(Budget) {}
  bool Take(std::int64_t Bytes) override {
    if (inUse + Bytes > budget) return false;
    inUse += Bytes;
    peak = std::max(peak, inUse);
    return true;
  }
  void Give(std::int64_t Bytes) override { inUse -= Bytes; }
  std::int64_t budget, inUse = 0, peak = 0;
};

TEST_F(MessageTransfer, TheStorageIsPaidBeforeItIsTakenAndNeverPassesTheTotal) {
  constexpr std::int64_t kStep = kMessageChunkSize;
  const struct {
    std::int32_t items;
    std::int64_t budget;
    TReceiveOutcome outcome;
  } cases[] = {
      {1000, 0, TReceiveOutcome::Received},               // within the idle step: nothing to pay
      {200000, 1 << 20, TReceiveOutcome::Received},
      {3 << 20, 6 << 20, TReceiveOutcome::Received},       // room for the copy while it doubles
      {3 << 20, 2 << 20, TReceiveOutcome::Dropped},
      {5 << 20, 3 << 20, TReceiveOutcome::Dropped},
      {200000, kStep, TReceiveOutcome::Dropped},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    // Brings buffer_ back to one step after a case that grew it, so that the room, new for each
    // case, starts with nothing owed.
    buffer_.assign(kStep, 0);
    buffer_.shrink_to_fit();
    const TBytes big = Message(680, TBytes(static_cast<std::size_t>(c.items), 5));
    const TBytes next = Message(60, TBytes(100, 6));
    TStreamSocket peer(peer_);
    peer_ = -1;
    // Both messages go out back to back: a dropped one must still be read to its end, or the
    // second would seem to start in the middle of the first.
    std::thread writer([&] {
      EXPECT_TRUE(SendMessage(peer, big.data(), static_cast<std::int32_t>(big.size())));
      EXPECT_TRUE(SendMessage(peer, next.data(), static_cast<std::int32_t>(next.size())));
    });
    TBudgetRoom room(c.budget);
    TReceiveBounds bounds;
    bounds.Room = &room;
    EXPECT_EQ(ReceiveMessage(*local_, engine_, buffer_, 2000, kDefaultMessageLimit, bounds), c.outcome) << c.items;
    const std::size_t total = big.size();
    // Rounds the total up to whole steps: with a step of 65536, for example, a total of 200036
    // allows 262144, four steps.
    EXPECT_LE(buffer_.capacity(), (total + kStep - 1) / kStep * kStep) << c.items;
    EXPECT_LE(room.peak, c.budget) << c.items;
    // Holds after a drop too: what was taken for the refused message has been given back, except
    // for storage buffer_ still has.
    EXPECT_EQ(room.inUse, ChargedStorage(buffer_.capacity())) << c.items;
    if (c.outcome == TReceiveOutcome::Received) {
      EXPECT_TRUE(std::equal(big.begin(), big.end(), buffer_.begin())) << c.items;
    }
    // The stream is still in step: the next message arrives whole.
    EXPECT_EQ(ReceiveMessage(*local_, engine_, buffer_, 2000, kDefaultMessageLimit, bounds),
              TReceiveOutcome::Received) << c.items;
    EXPECT_TRUE(std::equal(next.begin(), next.end(), buffer_.begin())) << c.items;
    writer.join();
  }
}

}  // namespace message_transfer_test
}  // namespace
}  // namespace vortaq
