/*
 * Wraps one IPv4 TCP descriptor, used either as a connected stream or as a listener. Open and
 * Listen first close what the object held and store the new descriptor only once it is fully set
 * up. Close and Shutdown run under one lock shared by the whole process. The transfer calls pass
 * fatal errors to Fail, which shuts the stream down but leaves the descriptor's number taken until
 * Close.
 */
#include "server/protocol/stream_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "server/protocol/name_lookup.h"

namespace vortaq {

namespace {

// One lock for every socket: the system reuses a closed descriptor's number
// at once, so ordering Close and Shutdown per socket is not enough.
std::mutex& DescriptorLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

TStreamSocket::TStreamSocket(int Descriptor) : FDescriptor(Descriptor) {}

TStreamSocket::~TStreamSocket() { Close(); }

// The exchange makes a second Close find -1 and do nothing. The shutdown comes first because
// closing a descriptor does not by itself wake a thread blocked in a receive on it.
void TStreamSocket::Close() {
  std::lock_guard<std::mutex> guard(DescriptorLock());
  const int fd = FDescriptor.exchange(-1);
  if (fd >= 0) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
}

// Ends the traffic but keeps the number, so a thread that has already loaded the descriptor still
// reaches this socket and not a newer one. The lock stops Close from freeing the number between
// the load and the shutdown.
void TStreamSocket::Shutdown() {
  std::lock_guard<std::mutex> guard(DescriptorLock());
  const int fd = FDescriptor.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// Uses Shutdown rather than Close, since other threads may still be inside calls on the same
// descriptor.
void TStreamSocket::Fail(int Error) {
  FLastError = Error;
  FBroken = true;
  Shutdown();
}

namespace {

// One connect of a socket made non-blocking, waited for in short steps
// until Deadline (none when not set): 0 once connected, else the error.
int ConnectWithin(int Fd, const sockaddr* To, socklen_t Size,
                  const std::optional<std::chrono::steady_clock::time_point>& Deadline,
                  const std::function<void()>& Waiting) {
  if (::connect(Fd, To, Size) == 0) return 0;
  // An interrupted connect goes on in the background, so EINTR is waited for just like EINPROGRESS
  // instead of calling connect again.
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  for (;;) {
    int step = 100;
    if (Deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                            *Deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return ETIMEDOUT;
      // With 30 ms left the poll waits 30 ms, otherwise 100 ms, so Waiting gets its turn about ten
      // times a second. Rounding up above keeps a remainder below 1 ms from counting as no time
      // left.
      step = static_cast<int>(std::min<long long>(left, step));
    }
    pollfd p{Fd, POLLOUT, 0};
    const int rc = ::poll(&p, 1, step);
    if (rc < 0 && errno != EINTR) return errno;
    if (rc > 0) {
      // The poll also reports a failed connect as ready, so the socket's pending error decides: 0
      // means connected.
      int error = 0;
      socklen_t length = sizeof(error);
      if (::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
      return error;
    }
    if (rc == 0 && Waiting) Waiting();
  }
}

}  // namespace

// Host is used when given, Address otherwise. A negative Timeout sets no deadline; 0 sets one that
// has already been reached, so no address is tried.
bool TStreamSocket::Open(const std::string& Host, const std::string& Address, std::uint16_t Port,
                         std::int32_t Timeout, const std::function<void()>& Waiting) {
  Close();
  FBroken = false;
  // Every address of the name shares the one time allowed.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (Timeout >= 0) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Timeout);
  // The name's lookup takes its part of that time too.
  std::vector<sockaddr_in> addresses;
  if (const int rc = LookUpName(Host.empty() ? Address : Host, Port, deadline, Waiting, addresses);
      rc != 0) {
    FLastError = rc;
    return false;
  }
  int fd = -1;
  for (const sockaddr_in& a : addresses) {
    // Looked at before each address, so one that used up the time is not followed by another
    // attempt.
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
      FLastError = ETIMEDOUT;
      break;
    }
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      FLastError = errno;
      continue;
    }
    int error = 0;
    // Waiting may throw, and until the end of Open the descriptor is known only to this local
    // variable, so it has to be closed here before the exception goes on.
    try {
      error = ConnectWithin(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a, deadline,
                            Waiting);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (error == 0) break;
    FLastError = error;
    ::close(fd);
    // After the loop, -1 means that no address could be connected; FLastError then holds the last
    // reason.
    fd = -1;
  }
  if (fd < 0) return false;
  // The rest of the socket's life is in blocking mode.
  const int flags = ::fcntl(fd, F_GETFL);
  // Send and Receive depend on blocking mode: they would take the EAGAIN of a non-blocking socket
  // for a fatal error and call Fail.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    FLastError = errno;
    ::close(fd);
    return false;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  FDescriptor = fd;
  return true;
}

// An empty Address listens on all interfaces. Otherwise it must be a dotted IPv4 address, as names
// are not looked up here and end in EINVAL. With Port 0 the system picks a port, which LocalPort
// then reports.
bool TStreamSocket::Listen(const std::string& Address, std::uint16_t Port) {
  Close();
  FBroken = false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    FLastError = errno;
    return false;
  }
  // Lets a restarted server bind its port while old connections to it are still in TIME_WAIT.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(Port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!Address.empty() && ::inet_pton(AF_INET, Address.c_str(), &a.sin_addr) != 1) {
    FLastError = EINVAL;
    ::close(fd);
    return false;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, 64) != 0) {
    FLastError = errno;
    ::close(fd);
    return false;
  }
  FDescriptor = fd;
  return true;
}

// The caller owns the returned descriptor. A failed accept gives -1 without calling Fail, so it
// does not shut the listener down.
int TStreamSocket::Accept() {
  const int fd = Descriptor();
  if (fd < 0) return -1;
  const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (c >= 0) {
    const int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  }
  return c;
}

std::uint16_t TStreamSocket::LocalPort() const {
  sockaddr_in a{};
  socklen_t n = sizeof(a);
  if (::getsockname(FDescriptor.load(), reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
  return ntohs(a.sin_port);
}

std::string TStreamSocket::PeerAddress() const {
  sockaddr_in a{};
  socklen_t n = sizeof(a);
  if (::getpeername(FDescriptor.load(), reinterpret_cast<sockaddr*>(&a), &n) != 0) return {};
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof(text));
  return text;
}

// True means that a receive would not block, which is also the case once the peer has closed. A
// negative Timeout is taken as 0, because poll would wait without limit on it.
bool TStreamSocket::WaitForData(std::int32_t Timeout) {
  const int fd = Descriptor();
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, Timeout < 0 ? 0 : Timeout);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

// Peeks, so a waiting byte stays for the next receive. Unread data counts as not closed even if
// the peer has already ended its side.
bool TStreamSocket::PeerClosed() {
  const int fd = Descriptor();
  if (fd < 0) return true;
  char byte = 0;
  ssize_t n;
  do {
    n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// May send less than Count, so callers loop. MSG_NOSIGNAL turns a write to a closed peer into an
// error instead of a SIGPIPE that could end the process.
std::int32_t TStreamSocket::Send(const void* Buffer, std::int32_t Count) {
  const int fd = Descriptor();
  if (fd < 0) return -1;
  ssize_t n;
  do {
    n = ::send(fd, Buffer, static_cast<std::size_t>(Count), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) Fail(n < 0 ? errno : ECONNRESET);
  return static_cast<std::int32_t>(n);
}

std::int32_t TStreamSocket::SendWithin(const void* Buffer, std::int32_t Count, std::int32_t Timeout) {
  const int fd = Descriptor();
  if (fd < 0) return -1;
  pollfd p{fd, POLLOUT, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, Timeout < 0 ? 0 : Timeout);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) return 0;
  ssize_t n;
  do {
    // Being writable does not promise room for all of Count, and a blocking send could then
    // outlast Timeout.
    n = ::send(fd, Buffer, static_cast<std::size_t>(Count), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  if (n <= 0) Fail(n < 0 ? errno : ECONNRESET);
  return static_cast<std::int32_t>(n);
}

// The peer's orderly close, a 0 from recv, becomes ECONNRESET and -1, which frees 0 to mean that
// nothing has arrived yet.
std::int32_t TStreamSocket::ReceiveOnce(int Descriptor, void* Buffer, std::int32_t Count, int Flags) {
  ssize_t n;
  do {
    n = ::recv(Descriptor, Buffer, static_cast<std::size_t>(Count), Flags);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  if (n <= 0) {
    Fail(n < 0 ? errno : ECONNRESET);
    return -1;
  }
  return static_cast<std::int32_t>(n);
}

std::int32_t TStreamSocket::ReceiveAvailable(void* Buffer, std::int32_t Count) {
  const int fd = Descriptor();
  if (fd < 0) return -1;
  return ReceiveOnce(fd, Buffer, Count, MSG_DONTWAIT);
}

std::int32_t TStreamSocket::ReceiveWithin(void* Buffer, std::int32_t Count, std::int32_t Timeout) {
  // A zero SO_RCVTIMEO would mean no limit at all, so a Timeout of 0 or less must not reach the
  // code below.
  if (Timeout <= 0) return ReceiveAvailable(Buffer, Count);
  const int fd = Descriptor();
  if (fd < 0) return -1;
  if (FReceiveTimeout.load() != Timeout) {
    timeval limit{};
    // 1500 ms becomes 1 s and 500000 microseconds.
    limit.tv_sec = Timeout / 1000;
    limit.tv_usec = static_cast<suseconds_t>(Timeout % 1000) * 1000;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) != 0) {
      // Without the limit a blocking receive could wait for ever: wait
      // for the data first, as before.
      if (!WaitForData(Timeout)) return Connected() ? 0 : -1;
      return Receive(Buffer, Count);
    }
    FReceiveTimeout = Timeout;
  }
  // The limit set above ends a blocking receive that got nothing with
  // EAGAIN: 0, as a wait that timed out.
  return ReceiveOnce(fd, Buffer, Count, 0);
}

std::int32_t TStreamSocket::Receive(void* Buffer, std::int32_t Count) {
  const int fd = Descriptor();
  if (fd < 0) return -1;
  ssize_t n;
  do {
    n = ::recv(fd, Buffer, static_cast<std::size_t>(Count), 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) Fail(n < 0 ? errno : ECONNRESET);
  return static_cast<std::int32_t>(n);
}

}  // namespace vortaq
