/*
 * Gives tests loopback ports that listen, refuse or stay unanswered, and a small TCP server that
 * runs a handler on its own thread. The server accepts one connection at a time and lends it to
 * the handler, which reads through a buffer that lines and counted bytes are both cut from. Waits
 * for input go through one poll helper that also watches an eventfd. Writing to that eventfd once
 * ends the current wait and later ones, so the server's destructor can join the thread.
 */
#include "testing/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace vortaq::testing {

int ListenOnLoopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname reads back below; on failure the
  // caller's port is left as it was.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

std::uint16_t UnusedLoopbackPort() {
  std::uint16_t port = 0;
  const int fd = ListenOnLoopback(port);
  if (fd >= 0) ::close(fd);
  return port;
}

// Bound but never listening, so a connection to the port is refused while the object holds it.
// SO_REUSEADDR lets another socket that also sets it bind the same port meanwhile.
ReservedLoopbackPort::ReservedLoopbackPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (fd_ < 0) return;
  const int on = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return;
  port_ = ntohs(address.sin_port);
}

ReservedLoopbackPort::~ReservedLoopbackPort() {
  if (fd_ >= 0) ::close(fd_);
}

UnansweredLoopbackPort::UnansweredLoopbackPort()
    : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
      filler_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (listener_ < 0 || filler_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // A queue of none: the one connection the system still completes fills
  // it, and nothing ever takes it.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 0) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return;
  // A listener's TCP_INFO gives its queue's length and bound.
  tcp_info info{};
  socklen_t infoSize = sizeof info;
  // For a listener, tcpi_unacked is the queue's length and tcpi_sacked its bound. With one waiting
  // connection and a bound of 0, 1 > 0 shows the queue is full; otherwise the port is not
  // published.
  if (::getsockopt(listener_, IPPROTO_TCP, TCP_INFO, &info, &infoSize) != 0 ||
      info.tcpi_unacked <= info.tcpi_sacked)
    return;
  port_ = ntohs(address.sin_port);
}

UnansweredLoopbackPort::~UnansweredLoopbackPort() {
  if (filler_ >= 0) ::close(filler_);
  if (listener_ >= 0) ::close(listener_);
}

bool WaitReadable(int fd, int wakeFd, int timeoutMs) {
  for (;;) {
    // A signal restarts the wait with the full timeout. The wake descriptor wins when both are
    // ready, and a timeout also gives false. Testing revents against 0 rather than POLLIN lets
    // hangups and errors through, for the following recv to report.
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || fds[1].revents != 0) return false;
    return fds[0].revents != 0;
  }
}

bool SendAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a SIGPIPE that would end the test program.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

LoopbackConnection::LoopbackConnection(int fd, std::string peer, int wakeFd)
    : fd_(fd), peer_(std::move(peer)), wakeFd_(wakeFd) {}

// Timeout, stop, closed peer and receive error all give the same false.
bool LoopbackConnection::Fill() {
  if (!WaitReadable(fd_, wakeFd_, kReadTimeoutMs)) return false;
  char chunk[16384];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  received_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

bool LoopbackConnection::Line(std::string& line) {
  for (;;) {
    // The search starts again at taken_ after each fill, so a CR and LF that arrive in separate
    // reads are still found. With "AB\r\nC" and taken_ at 0, the line is "AB" and taken_ becomes
    // 4.
    const auto eol = received_.find("\r\n", taken_);
    if (eol != std::string::npos) {
      line.assign(received_, taken_, eol - taken_);
      taken_ = eol + 2;
      return true;
    }
    if (!Fill()) return false;
  }
}

// Appends to out, and only once all count bytes are there; on failure out and taken_ are
// unchanged.
bool LoopbackConnection::Bytes(std::size_t count, std::string& out) {
  while (received_.size() - taken_ < count) {
    if (!Fill()) return false;
  }
  out.append(received_, taken_, count);
  taken_ += count;
  return true;
}

bool LoopbackConnection::WaitForBytes() {
  return taken_ < received_.size() || Fill();
}

bool LoopbackConnection::SendLine(std::string_view text) {
  std::string bytes(text);
  bytes += "\r\n";
  return Send(bytes);
}

void LoopbackConnection::Drain(int timeoutMs) {
  char sink[4096];
  while (WaitReadable(fd_, wakeFd_, timeoutMs) && ::recv(fd_, sink, sizeof sink, 0) > 0) {
  }
}

void LoopbackConnection::Pause(std::chrono::milliseconds delay) {
  // The wake descriptor fills both places, so a stopping server cuts the pause short.
  if (delay.count() > 0) WaitReadable(wakeFd_, wakeFd_, static_cast<int>(delay.count()));
}

LoopbackServer::LoopbackServer(std::string_view what, Handler handler)
    : handler_(std::move(handler)) {
  listenFd_ = ListenOnLoopback(port_);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (listenFd_ < 0 || wakeFd_ < 0) {
    // A constructor that throws gets no destructor call, so the descriptors are closed here.
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    throw std::runtime_error(std::string(what) + " cannot listen");
  }
  // Started last, because Run uses both descriptors at once.
  thread_ = std::thread([this] { Run(); });
}

LoopbackServer::~LoopbackServer() {
  const std::uint64_t one = 1;
  // Without this wake-up the join below could wait forever, hence the abort. The descriptors are
  // closed only after the thread has ended.
  if (::write(wakeFd_, &one, sizeof one) < 0) std::abort();
  thread_.join();
  ::close(listenFd_);
  ::close(wakeFd_);
}

void LoopbackServer::Run() {
  for (;;) {
    if (!WaitReadable(listenFd_, wakeFd_, -1)) return;
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC);
    if (fd < 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    LoopbackConnection connection(fd, text, wakeFd_);
    // Runs on the server's thread, so the next connection is accepted only after the handler
    // returns.
    handler_(connection);
    ::close(fd);
  }
}

}  // namespace vortaq::testing
