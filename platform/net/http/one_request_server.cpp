// The one-request HTTP server on POSIX sockets.
//
// The connection thread owns the listening socket from Start until it has
// accepted its one connection, and the connection until it is closed. Stop
// wakes the thread through an eventfd that every wait also polls, then joins
// it; so a silent client or no client at all never keeps Stop waiting longer
// than one poll.
#include "net/one_request_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "net/http_client.h"
#include "net/socket_reader.h"

namespace vortaq::net {

namespace {

constexpr std::size_t kMaxHeaderLines = 35535;
constexpr std::size_t kMaxLineBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void AddParams(std::string_view text, std::vector<std::string>& params) {
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view part = text.substr(0, amp);
    if (!part.empty()) params.push_back(PercentDecode(part, true));
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
}

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Reads one connection's request; false when it is incomplete, too large,
// silent too long or the server is stopping.
bool ReadRequest(SocketReader& reader, ServedRequest& request) {
  std::string line;
  if (!reader.Line(line)) return false;
  const auto sp1 = line.find(' ');
  const auto sp2 = line.find(' ', sp1 == std::string::npos ? sp1 : sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
  request.method = line.substr(0, sp1);
  request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);

  std::size_t contentLength = 0;
  bool form = false;
  for (std::size_t count = 0;; ++count) {
    if (count > kMaxHeaderLines || !reader.Line(line)) return false;
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string_view name(line.data(), colon);
    std::string_view value(line);
    value.remove_prefix(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    if (IEquals(name, "Content-Length")) {
      char* end = nullptr;
      const std::string digits(value);
      const unsigned long long n = std::strtoull(digits.c_str(), &end, 10);
      if (digits.empty() || *end != '\0' || n > kMaxBodyBytes) return false;
      contentLength = static_cast<std::size_t>(n);
    } else if (IEquals(name, "Content-Type")) {
      form = value.substr(0, 33) == "application/x-www-form-urlencoded";
    }
  }

  const auto question = request.target.find('?');
  if (question != std::string::npos) {
    AddParams(std::string_view(request.target).substr(question + 1), request.params);
  }
  if (contentLength > 0) {
    std::string body;
    const bool whole = reader.Bytes(static_cast<long long>(contentLength), [&](std::string_view piece) {
      body.append(piece);
      return true;
    });
    if (!whole) return false;
    if (form) AddParams(body, request.params);
  }
  return true;
}

// Sends the file as a 200 reply; true when every byte went out.
bool SendFile(SocketReader& wire, const std::string& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) return false;
  struct stat info {};
  if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(file);
    return false;
  }
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                           "Content-Length: " +
                           std::to_string(info.st_size) + "\r\nConnection: close\r\n\r\n";
  bool ok = wire.Send(head);
  off_t left = info.st_size;
  char chunk[65536];
  while (ok && left > 0) {
    const ssize_t n = ::read(file, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    const auto take = static_cast<std::size_t>(std::min<off_t>(n, left));
    ok = wire.Send(std::string_view(chunk, take));
    left -= static_cast<off_t>(take);
  }
  ::close(file);
  return ok;
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string result(real);
  std::free(real);
  return result;
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool HasDotDot(const std::string& path) {
  std::size_t start = 0;
  for (;;) {
    const auto slash = path.find('/', start);
    if (path.compare(start, slash == std::string::npos ? std::string::npos : slash - start,
                     "..") == 0)
      return true;
    if (slash == std::string::npos) return false;
    start = slash + 1;
  }
}

}  // namespace

std::string ServableFile(const std::string& requested, const ServePolicy& policy) {
  if (requested.empty() || requested.find('\0') != std::string::npos) return {};
  if (!policy.onlyFile.empty()) {
    if (requested.front() != '/') return {};
    const std::string offered = RealPath(policy.onlyFile);
    const std::string real = RealPath(requested);
    if (offered.empty() || real != offered || !IsRegularFile(real)) return {};
    return real;
  }
  if (!policy.rootFolder.empty()) {
    if (requested.front() == '/' || HasDotDot(requested)) return {};
    const std::string root = RealPath(policy.rootFolder);
    if (root.empty()) return {};
    const std::string real = RealPath(root + "/" + requested);
    const std::string inside = root == "/" ? root : root + "/";
    if (real.size() <= inside.size() || real.compare(0, inside.size(), inside) != 0) return {};
    if (!IsRegularFile(real)) return {};
    return real;
  }
  return {};
}

struct OneRequestServer::State {
  std::mutex mutex;  // guards thread and the fds across Start and Stop
  std::thread thread;
  int listenFd = -1;
  int wakeFd = -1;
  std::uint16_t port = 0;
  std::atomic<bool> active{false};
  std::atomic<bool> served{false};
  OneRequestServerOptions options;
  FileChooser chooser;

  void Run();
  void Serve(int connection, const std::string& peer);
};

void OneRequestServer::State::Run() {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents != 0) break;
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    const int connection =
        ::accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &fromSize, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      break;
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    const std::string peer = text;
    if (!options.allowedPeer.empty() && peer != options.allowedPeer) {
      ::close(connection);
      continue;
    }
    // The one connection: nobody else gets in from here on.
    {
      std::lock_guard lock(mutex);
      CloseFd(listenFd);
    }
    Serve(connection, peer);
    ::shutdown(connection, SHUT_RDWR);
    ::close(connection);
    break;
  }
  {
    std::lock_guard lock(mutex);
    CloseFd(listenFd);
  }
  active = false;
}

void OneRequestServer::State::Serve(int connection, const std::string& peer) {
  SocketReader reader(connection, wakeFd, options.readTimeoutMs, kMaxLineBytes);
  reader.Until(std::chrono::steady_clock::now() +
               std::chrono::milliseconds(options.requestDeadlineMs));
  ServedRequest request;
  request.peer = peer;
  if (!ReadRequest(reader, request)) return;
  std::string requested;
  try {
    if (chooser) requested = chooser(request);
  } catch (...) {
    return;  // a chooser that fails chooses nothing
  }
  const std::string path = ServableFile(requested, options.policy);
  if (path.empty()) return;
  // The file goes out at the reader's pace: only silence ends it now.
  reader.Until(std::chrono::steady_clock::time_point::max());
  if (SendFile(reader, path)) served = true;
}

OneRequestServer::OneRequestServer() : state_(std::make_shared<State>()) {}

OneRequestServer::~OneRequestServer() { Stop(); }

bool OneRequestServer::Start(const OneRequestServerOptions& options, FileChooser chooser,
                             std::string* error) {
  Stop();
  auto fail = [&](const char* what) {
    if (error != nullptr) *error = std::string(what) + ": " + std::strerror(errno);
    return false;
  };
  State& s = *state_;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(options.port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!options.bindAddress.empty() &&
      inet_pton(AF_INET, options.bindAddress.c_str(), &address.sin_addr) != 1) {
    errno = EINVAL;
    return fail("bad address");
  }
  int listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd < 0) return fail("socket");
  const int on = 1;
  ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int saved = errno;
    ::close(listenFd);
    errno = saved;
    return fail("bind");
  }
  if (::listen(listenFd, 8) != 0) {
    const int saved = errno;
    ::close(listenFd);
    errno = saved;
    return fail("listen");
  }
  socklen_t size = sizeof address;
  ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &size);
  const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) {
    const int saved = errno;
    ::close(listenFd);
    errno = saved;
    return fail("eventfd");
  }

  std::lock_guard lock(s.mutex);
  s.listenFd = listenFd;
  s.wakeFd = wakeFd;
  s.port = ntohs(address.sin_port);
  s.options = options;
  s.chooser = std::move(chooser);
  s.served = false;
  s.active = true;
  try {
    s.thread = std::thread([&s] { s.Run(); });
  } catch (const std::system_error& e) {
    CloseFd(s.listenFd);
    CloseFd(s.wakeFd);
    s.active = false;
    if (error != nullptr) *error = e.what();
    return false;
  }
  return true;
}

void OneRequestServer::Stop() {
  State& s = *state_;
  std::thread thread;
  {
    std::lock_guard lock(s.mutex);
    if (!s.thread.joinable()) return;
    // Stopping from the connection thread would wait for itself.
    if (s.thread.get_id() == std::this_thread::get_id()) return;
    const std::uint64_t one = 1;
    if (::write(s.wakeFd, &one, sizeof one) < 0) {
      // The eventfd cannot be full with one write; nothing else can fail.
    }
    thread = std::move(s.thread);
  }
  thread.join();
  std::lock_guard lock(s.mutex);
  CloseFd(s.listenFd);
  CloseFd(s.wakeFd);
  s.active = false;
}

bool OneRequestServer::Active() const { return state_->active; }

bool OneRequestServer::Served() const { return state_->served; }

std::uint16_t OneRequestServer::port() const { return state_->port; }

}  // namespace vortaq::net
