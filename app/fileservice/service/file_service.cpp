#include "fileservice/file_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "fileservice/file_requests.h"
#include "fileservice/http_wire.h"
#include "fileservice/served_folders.h"
#include "fileservice/upload_fetch.h"

namespace vortaq::fileservice {

struct FileService::State {
  FileServiceSettings settings;
  Log log;
  ServedFolders folders;
  FileRequests requests;
  Descriptor listener;
  Descriptor wake;
  std::uint16_t port = 0;
  std::thread acceptor;

  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::mutex mutex;  // guards workers
  std::list<Worker> workers;
  std::atomic<int> busy{0};

  State(FileServiceSettings s, Log l)
      : settings(std::move(s)), log(std::move(l)), folders(settings.databases),
        requests(folders, settings) {}

  void Say(bool warning, const std::string& text) const {
    if (log) log(warning, text);
  }
  void Accept();
  void Serve(int fd, const std::string& peer);
  void Reap(bool all);
};

namespace {

bool SendFileBody(SocketWire& wire, int file, long long size) {
  char chunk[65536];
  while (size > 0) {
    const ssize_t n = ::read(file, chunk, static_cast<std::size_t>(std::min<long long>(size, sizeof chunk)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (!wire.Send(std::string_view(chunk, static_cast<std::size_t>(n)))) return false;
    size -= n;
  }
  return true;
}

}  // namespace

void FileService::State::Serve(int fd, const std::string& peer) {
  const Descriptor connection(fd);
  SocketWire wire(fd, wake.get(), settings.timeoutMs);
  HttpRequest request;
  switch (ReadHttpRequest(wire, settings.maxRequest, request)) {
    case RequestRead::kOk: break;
    case RequestRead::kTooLarge:
      Say(true, peer + " request larger than max_request: refused");
      wire.Send(ReplyHead(413, "Payload Too Large", "", 0));
      return;
    case RequestRead::kMalformed:
      Say(true, peer + " malformed request: refused");
      wire.Send(ReplyHead(400, "Bad Request", "", 0));
      return;
    case RequestRead::kLost: return;
  }
  Outcome outcome;
  if (request.method == "POST") {
    const FetchTarget target{peer, static_cast<std::uint16_t>(settings.uploadPort),
                             settings.timeoutMs, settings.maxFile, wake.get()};
    outcome = requests.Post(request.body, [&](const std::string& origem, int out) {
      std::string why;
      if (FetchUpload(target, origem, out, &why)) return true;
      Say(true, peer + " upload fetch of " + origem + ": " + why);
      return false;
    });
  } else if (request.method == "GET") {
    outcome = requests.Get(request.target);
  } else {
    outcome.summary = "method " + request.method + ": no reply";
    outcome.warn = true;
  }
  Say(outcome.warn, peer + " " + outcome.summary);
  switch (outcome.kind) {
    case Outcome::Kind::kReply:
      wire.Send(ReplyHead(200, "OK", "text/xml", static_cast<long long>(outcome.body.size())) +
                outcome.body);
      break;
    case Outcome::Kind::kFile:
      if (wire.Send(ReplyHead(200, "OK", "application/octet-stream", outcome.size)))
        SendFileBody(wire, outcome.file.get(), outcome.size);
      break;
    case Outcome::Kind::kNothing: break;
  }
  ::shutdown(fd, SHUT_RDWR);
}

void FileService::State::Reap(bool all) {
  std::list<Worker> finished;
  {
    std::lock_guard lock(mutex);
    for (auto it = workers.begin(); it != workers.end();) {
      const auto next = std::next(it);
      if (all || it->done) finished.splice(finished.end(), workers, it);
      it = next;
    }
  }
  for (Worker& w : finished) w.thread.join();
}

void FileService::State::Accept() {
  for (;;) {
    pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    const int n = ::poll(fds, 2, 1000);
    if (n < 0 && errno != EINTR) break;
    if (n > 0 && fds[1].revents != 0) break;
    Reap(false);
    if (n <= 0) continue;
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const int fd = ::accept4(listener.get(), reinterpret_cast<sockaddr*>(&from), &size,
                             SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    const std::string peer = text;
    if (busy >= settings.maxConnections) {
      Say(true, peer + " refused: " + std::to_string(settings.maxConnections) +
                    " connections are being served");
      ::close(fd);
      continue;
    }
    ++busy;
    std::lock_guard lock(mutex);
    Worker& w = workers.emplace_back();
    w.thread = std::thread([this, fd, peer, &w] {
      try {
        Serve(fd, peer);
      } catch (const std::exception& e) {
        Say(true, peer + " request failed: " + e.what());
      }
      --busy;
      w.done = true;
    });
  }
}

FileService::FileService(FileServiceSettings settings, Log log)
    : state_(std::make_unique<State>(std::move(settings), std::move(log))) {}

FileService::~FileService() { Stop(); }

bool FileService::Start(std::string& error) {
  State& s = *state_;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(s.settings.port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!s.settings.address.empty() &&
      inet_pton(AF_INET, s.settings.address.c_str(), &address.sin_addr) != 1) {
    error = "not an IPv4 address: " + s.settings.address;
    return false;
  }
  Descriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int on = 1;
  if (listener.valid()) ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (!listener.valid() ||
      ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 64) != 0) {
    error = "cannot listen on " + (s.settings.address.empty() ? "*" : s.settings.address) + ":" +
            std::to_string(s.settings.port) + " (" + std::strerror(errno) + ")";
    return false;
  }
  socklen_t size = sizeof address;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size);
  s.port = ntohs(address.sin_port);
  s.wake = Descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!s.wake.valid()) {
    error = std::string("eventfd: ") + std::strerror(errno);
    return false;
  }
  s.listener = std::move(listener);
  s.acceptor = std::thread([&s] { s.Accept(); });
  return true;
}

std::uint16_t FileService::port() const { return state_->port; }

void FileService::Stop() {
  State& s = *state_;
  if (!s.acceptor.joinable()) return;
  const std::uint64_t one = 1;
  if (::write(s.wake.get(), &one, sizeof one) < 0) {
    // An eventfd written once cannot be full.
  }
  s.acceptor.join();
  s.Reap(true);
  s.listener = Descriptor();
}

}  // namespace vortaq::fileservice
