// The in-process HTTP fake on POSIX sockets.
#include "support/fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace vortaq::net::testing {

int ListenOnLoopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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

bool WaitReadable(int fd, int wakeFd, int timeoutMs) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || fds[1].revents != 0) return false;
    return fds[0].revents != 0;
  }
}

std::uint16_t UnusedLoopbackPort() {
  std::uint16_t port = 0;
  const int fd = ListenOnLoopback(port);
  if (fd >= 0) ::close(fd);
  return port;
}

FakeHttpServer::FakeHttpServer() {
  listenFd_ = ListenOnLoopback(port_);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (listenFd_ < 0 || wakeFd_ < 0) throw std::runtime_error("the fake HTTP server cannot listen");
  thread_ = std::thread([this] { Run(); });
}

FakeHttpServer::~FakeHttpServer() {
  const std::uint64_t one = 1;
  if (::write(wakeFd_, &one, sizeof one) < 0) std::abort();
  thread_.join();
  ::close(listenFd_);
  ::close(wakeFd_);
}

std::string FakeHttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeHttpServer::Script(FakeHttpResponse response) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(response));
}

void FakeHttpServer::SetDefault(FakeHttpResponse response) {
  std::lock_guard lock(mutex_);
  default_ = std::move(response);
}

void FakeHttpServer::SetHandler(std::function<FakeHttpResponse(const RecordedRequest&)> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<RecordedRequest> FakeHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FakeHttpServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return recorded_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void FakeHttpServer::Run() {
  for (;;) {
    if (!WaitReadable(listenFd_, wakeFd_, -1)) return;
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const int connection =
        ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC);
    if (connection < 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    Serve(connection, text);
  }
}

FakeHttpResponse FakeHttpServer::Answer(const RecordedRequest& request) {
  std::function<FakeHttpResponse(const RecordedRequest&)> handler;
  {
    std::lock_guard lock(mutex_);
    if (!script_.empty()) {
      FakeHttpResponse next = std::move(script_.front());
      script_.pop_front();
      return next;
    }
    if (!handler_) return default_;
    handler = handler_;
  }
  return handler(request);
}

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Reads one request (head and Content-Length body); false when the client
// went or the server is stopping first.
bool ReadRequest(int fd, int wakeFd, RecordedRequest& request) {
  std::size_t headEnd = std::string::npos;
  std::size_t bodySize = 0;
  char chunk[16384];
  for (;;) {
    if (headEnd != std::string::npos && request.raw.size() >= headEnd + bodySize) break;
    if (!WaitReadable(fd, wakeFd, 10000)) return false;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    request.raw.append(chunk, static_cast<std::size_t>(n));
    if (headEnd == std::string::npos) {
      const auto end = request.raw.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      headEnd = end + 4;
      std::size_t lineStart = 0;
      bool first = true;
      while (lineStart < end) {
        auto lineEnd = request.raw.find("\r\n", lineStart);
        const std::string line = request.raw.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
          first = false;
          const auto sp1 = line.find(' ');
          const auto sp2 = line.rfind(' ');
          request.method = line.substr(0, sp1);
          if (sp1 != std::string::npos && sp2 > sp1) {
            request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
          }
          continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        request.headers[Lower(line.substr(0, colon))] = value;
      }
      const auto length = request.headers.find("content-length");
      if (length != request.headers.end()) bodySize = std::strtoull(length->second.c_str(), nullptr, 10);
    }
  }
  request.body = request.raw.substr(headEnd, bodySize);
  return true;
}

void SendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void FakeHttpServer::Serve(int connection, const std::string& peer) {
  RecordedRequest request;
  request.peer = peer;
  const bool complete = ReadRequest(connection, wakeFd_, request);
  if (!complete && request.raw.empty()) {
    ::close(connection);
    return;
  }
  FakeHttpResponse response = Answer(request);
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  recorded_.notify_all();
  if (response.delay.count() > 0) {
    WaitReadable(wakeFd_, wakeFd_, static_cast<int>(response.delay.count()));
  }
  switch (response.action) {
    case FakeHttpResponse::Action::kAnswer: {
      std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
      for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
      head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
      head += "Connection: close\r\n\r\n";
      SendAll(connection, head + response.body);
      ::shutdown(connection, SHUT_WR);
      // Let the client read everything before the socket goes.
      char sink[4096];
      while (WaitReadable(connection, wakeFd_, 2000) && ::recv(connection, sink, sizeof sink, 0) > 0) {
      }
      break;
    }
    case FakeHttpResponse::Action::kReset: {
      const linger hard{1, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      break;
    }
    case FakeHttpResponse::Action::kClose:
      break;
    case FakeHttpResponse::Action::kNeverAnswer: {
      char sink[4096];
      while (WaitReadable(connection, wakeFd_, -1) && ::recv(connection, sink, sizeof sink, 0) > 0) {
      }
      break;
    }
  }
  ::close(connection);
}

}  // namespace vortaq::net::testing
