// Sends an input's frames to the server (see wire_fuzz.h) over plain
// non-blocking sockets, reading whatever comes back while it writes, so a
// server blocked on a reply never blocks the sender in turn.
#include "wire_fuzz.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <vector>

namespace vortaq {
namespace {

std::atomic<std::uint16_t> gPort{0};

std::atomic<int> gReplyMillis{250};
constexpr int kSendMillis = 2000;
constexpr std::size_t kHeaderSize = 27;
// Replies claiming more than this are not followed frame by frame.
constexpr std::uint32_t kLargestTracked = 1u << 20;

std::uint32_t Load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

int MillisLeft(std::chrono::steady_clock::time_point Deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

class TConnection {
 public:
  TConnection() = default;
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;
  ~TConnection() { Close(); }

  // False when the server did not take the connection.
  bool Open() {
    Close();
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FSocket < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(gPort.load());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      Close();
      return false;
    }
    ::fcntl(FSocket, F_SETFL, ::fcntl(FSocket, F_GETFL) | O_NONBLOCK);
    return true;
  }

  void Close() {
    if (FSocket >= 0) ::close(FSocket);
    FSocket = -1;
    FEnded = false;
    FStalled = false;
    FReceived.clear();
    FPartial.clear();
    FBroken = false;
  }

  bool Alive() const { return FSocket >= 0 && !FEnded; }
  std::optional<std::uint32_t> Handle() const { return FHandle; }

  void Send(const std::vector<std::uint8_t>& Frame) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendMillis);
    std::size_t sent = 0;
    while (sent < Frame.size() && Alive()) {
      const ssize_t n = ::send(FSocket, Frame.data() + sent, Frame.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        const int left = MillisLeft(deadline);
        if (left == 0) {
          // The server reads no more of this connection: leave it.
          FEnded = true;
          return;
        }
        pollfd p{FSocket, POLLIN | POLLOUT, 0};
        if (::poll(&p, 1, left) > 0 && (p.revents & POLLIN) != 0) Drain(0);
        continue;
      }
      FEnded = true;  // closed or reset by the server
    }
  }

  // Reads until one more reply is whole, the server closes, or Millis pass.
  // Once a reply failed to come, the server is most likely still reading a
  // frame that claimed more bytes, so later waits on this connection would
  // only add up: they become a plain read.
  void AwaitReply(int Millis) {
    if (FStalled) return Drain(0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Millis);
    const std::size_t before = FReplies;
    while (Alive() && FReplies == before) {
      const int left = MillisLeft(deadline);
      if (left == 0) {
        FStalled = true;
        return;
      }
      Drain(left);
    }
  }

  // Whether the bytes sent so far on this connection end at least one more
  // whole message, as the server frames them (a 20-byte head whose total
  // counts the whole message). Without one no reply can come: the server
  // still waits for the bytes a head claims, or drops the connection for a
  // head it refuses.
  bool CompletesMessage(const std::vector<std::uint8_t>& Frame) {
    FPartial.insert(FPartial.end(), Frame.begin(), Frame.end());
    bool completed = false;
    while (!FBroken && FPartial.size() >= 20) {
      const std::uint32_t total = Load32(FPartial.data() + 16);
      if (total < kHeaderSize) FBroken = true;
      if (FBroken || FPartial.size() < total) break;
      FPartial.erase(FPartial.begin(), FPartial.begin() + total);
      completed = true;
    }
    return completed;
  }

  // The frame just sent cannot be answered: no wait, and later waits on
  // this connection become plain reads, as after a missed reply.
  void Unanswerable() {
    FStalled = true;
    Drain(0);
  }

  // Reads what has come, waiting at most Millis for the first byte.
  void Drain(int Millis) {
    if (!Alive()) return;
    pollfd p{FSocket, POLLIN, 0};
    if (::poll(&p, 1, Millis) <= 0) return;
    std::uint8_t chunk[16384];
    for (;;) {
      const ssize_t n = ::recv(FSocket, chunk, sizeof(chunk), 0);
      if (n > 0) {
        FReceived.insert(FReceived.end(), chunk, chunk + n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) FEnded = true;
      break;
    }
    TakeReplies();
  }

 private:
  void TakeReplies() {
    while (FReceived.size() >= 20) {
      const std::uint32_t total = Load32(FReceived.data() + 16);
      if (total < kHeaderSize || total > kLargestTracked) {
        FReceived.clear();
        return;
      }
      if (FReceived.size() < total) return;
      const std::uint8_t* m = FReceived.data();
      const std::uint16_t code = static_cast<std::uint16_t>(m[21] | m[22] << 8);
      // An opened directory's answer: its handle (int32) and read-only flag.
      if (m[20] == 0 && code == 0 && Load32(m + 23) == 13 && total >= kHeaderSize + 13 &&
          Load32(m + kHeaderSize) == 4 && Load32(m + kHeaderSize + 8) == 1) {
        FHandle = Load32(m + kHeaderSize + 4);
      }
      FReceived.erase(FReceived.begin(), FReceived.begin() + total);
      ++FReplies;
    }
  }

  int FSocket = -1;
  bool FEnded = false;
  bool FStalled = false;
  std::vector<std::uint8_t> FReceived;
  // Sent bytes of the message the server is still reading; FBroken once a
  // head it refuses was sent.
  std::vector<std::uint8_t> FPartial;
  bool FBroken = false;
  std::size_t FReplies = 0;
  std::optional<std::uint32_t> FHandle;
};

}  // namespace

void SetWireFuzzPort(std::uint16_t Port) { gPort = Port; }

void SetWireFuzzReplyMillis(int Millis) {
  gReplyMillis.store(Millis);
}

std::string FuzzServerWire(const std::uint8_t* Data, std::size_t Size) {
  if (gPort == 0) return "no server port set";
  TConnection connection;
  std::size_t at = 0;
  bool first = true;
  while (at < Size) {
    const std::uint8_t control = Data[at];
    std::size_t length = 0;
    for (std::size_t i = 1; i <= 3 && at + i < Size; ++i) length |= std::size_t{Data[at + i]} << (8 * (i - 1));
    const std::size_t begin = std::min(Size, at + 4);
    length = std::min(length, Size - begin);
    std::vector<std::uint8_t> frame(Data + begin, Data + begin + length);
    at = begin + length;

    if (first || (control & 1) != 0) {
      first = false;
      if (!connection.Open()) return "the server refused a connection";
    }
    if ((control & 4) != 0 && connection.Handle() && frame.size() >= kHeaderSize + 8 && frame[20] == 0 &&
        Load32(frame.data() + kHeaderSize) == 4) {
      const std::uint32_t handle = *connection.Handle();
      for (int i = 0; i < 4; ++i) frame[kHeaderSize + 4 + i] = static_cast<std::uint8_t>(handle >> (8 * i));
    }
    connection.Send(frame);
    const bool answerable = connection.CompletesMessage(frame);
    if ((control & 2) != 0 && !answerable) {
      connection.Unanswerable();
    } else if ((control & 2) != 0) {
      connection.AwaitReply(gReplyMillis.load());
    } else {
      connection.Drain(0);
    }
  }
  connection.Close();
  TConnection probe;
  if (!probe.Open()) return "the server refused a connection after the input";
  return "";
}

}  // namespace vortaq
