#include "server/protocol/stream_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace vortaq {
namespace {
namespace stream_socket_test {

// The owner blocks in Receive while another thread shuts the socket down:
// the owner sees the end of the stream and closes, and a late Shutdown
// after the close touches nothing.
TEST(StreamSocket, ShutdownFromAnotherThreadEndsTheOwnersReceive) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  TStreamSocket socket(fds[0]);
  std::thread owner([&] {
    char c;
    EXPECT_LE(socket.Receive(&c, 1), 0);
    EXPECT_FALSE(socket.Connected());
  });
  while (true) {
    socket.Shutdown();
    if (!socket.Connected()) break;
    std::this_thread::yield();
  }
  owner.join();
  socket.Shutdown();
  ::close(fds[1]);
}

// Descriptors are reused at once by the system: one socket's Close on its
// owner's thread and another thread's Shutdown of whichever socket now holds
// the number must never act on a descriptor that is closed or reused
// meanwhile (the ThreadSanitizer build checks the ordering).
TEST(StreamSocket, CloseAndShutdownOnOtherThreadsWhileDescriptorsAreReused) {
  constexpr int kRounds = 200;
  std::atomic<TStreamSocket*> shared{nullptr};
  std::atomic<bool> done{false};
  std::thread shutter([&] {
    while (!done) {
      if (TStreamSocket* s = shared.load()) s->Shutdown();
      std::this_thread::yield();
    }
  });
  // Sockets stay alive until the end, so a Shutdown through a stale
  // pointer reaches a closed socket, never freed memory.
  std::vector<std::unique_ptr<TStreamSocket>> sockets;
  for (int i = 0; i < kRounds; ++i) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    sockets.push_back(std::make_unique<TStreamSocket>(fds[0]));
    TStreamSocket* s = sockets.back().get();
    shared = s;
    std::thread owner([s] {
      char c;
      s->Receive(&c, 1);
      s->Close();
    });
    owner.join();
    EXPECT_FALSE(s->Connected());
    ::close(fds[1]);
  }
  done = true;
  shutter.join();
}

}  // namespace stream_socket_test
}  // namespace
}  // namespace vortaq
