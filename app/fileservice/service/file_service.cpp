#include "fileservice/file_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "fileservice/file_requests.h"
#include "fileservice/http_wire.h"
#include "fileservice/log_gate.h"
#include "fileservice/served_folders.h"
#include "fileservice/upload_fetch.h"

namespace vortaq::fileservice {

namespace {

using Clock = std::chrono::steady_clock;

// A log line's bytes before its control bytes are escaped.
constexpr std::size_t kMaxLogLine = 700;

// The bytes a transfer must move in each min_rate_ms.
long long FloorBytes(const FileServiceSettings& s) {
  return s.minRate * s.minRateMs / 1000;
}

}  // namespace

struct FileService::State {
  FileServiceSettings settings;
  Log log;
  LogGate gate;
  ServedFolders folders;
  FileRequests requests;
  Descriptor listener;
  Descriptor wake;
  std::uint16_t port = 0;
  std::thread acceptor;
  int perAddress = 1;

  // Where a connection is. Only work on the disk (a note written, a
  // file renamed into place) is never given up: a request still arriving,
  // an upload's fetch and a reply going out are all unfinished.
  enum class Phase { kReading, kWorking, kTransfer };
  // One connection being served. Firing cancel wakes every wait of its
  // thread (the connection's and its fetch's) for good: Stop fires it, and
  // so does the acceptor when the request gives its place up to another
  // address. Its thread alone touches fd.
  struct Connection {
    std::thread thread;
    int fd = -1;
    Descriptor cancel;
    std::string peer;
    Clock::time_point since;
    Phase phase = Phase::kReading;  // guarded by mutex
    bool evicted = false;           // guarded by mutex
    std::atomic<bool> done{false};
  };
  std::mutex mutex;  // guards connections and the flags above
  std::list<Connection> connections;

  State(FileServiceSettings s, Log l)
      : settings(std::move(s)),
        log(std::move(l)),
        folders(settings.databases, settings.minFreeDisk),
        requests(folders, settings) {
    perAddress = std::max(1, std::min(settings.maxPerAddress, settings.maxConnections - 1));
  }

  void Say(bool warning, const std::string& text) const {
    if (log) log(warning, text);
  }
  // A line about peer, through the gate.
  void SayOf(const std::string& peer, bool warning, const std::string& text) {
    const LogGate::Pass pass = gate.Admit(peer, warning);
    if (!pass.write) return;
    std::string line = peer + " " + text;
    if (line.size() > kMaxLogLine) line = line.substr(0, kMaxLogLine) + "... (line cut)";
    if (pass.leftOut > 0)
      line += " (" + std::to_string(pass.leftOut) + " lines of this address left out before)";
    Say(warning, line);
  }
  void Accept();
  // Whether a connection from peer may be served now; may give another
  // connection up to make room, and then names its address in gaveWay.
  bool Admit(const std::string& peer, std::string& gaveWay);
  // Moves c to phase; false once c was given up.
  bool Enter(Connection& c, Phase phase);
  void Serve(Connection& c);
  void Reap(bool all);
};

namespace {

void Fire(int eventFd) {
  const std::uint64_t one = 1;
  if (::write(eventFd, &one, sizeof one) < 0) {
    // An eventfd written a few times cannot be full.
  }
}

bool SendFileBody(SocketWire& wire, int file, long long size) {
  char chunk[65536];
  while (size > 0) {
    const ssize_t n =
        ::read(file, chunk, static_cast<std::size_t>(std::min<long long>(size, sizeof chunk)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (!wire.Send(std::string_view(chunk, static_cast<std::size_t>(n)))) return false;
    size -= n;
  }
  return true;
}

}  // namespace

bool FileService::State::Enter(Connection& c, Phase phase) {
  std::lock_guard lock(mutex);
  if (c.evicted) return false;
  c.phase = phase;
  return true;
}

void FileService::State::Serve(Connection& c) {
  const std::string& peer = c.peer;
  SocketWire wire(c.fd, c.cancel.get(), settings.timeoutMs);
  wire.Until(c.since + std::chrono::milliseconds(settings.requestMs));
  HttpRequest request;
  const RequestRead read = ReadHttpRequest(wire, settings.maxRequest, request);
  if (!Enter(c, Phase::kWorking)) return;
  switch (read) {
    case RequestRead::kOk:
      break;
    case RequestRead::kTooLarge:
      SayOf(peer, true, "request larger than max_request: refused");
      wire.Send(ReplyHead(413, "Payload Too Large", "", 0));
      return;
    case RequestRead::kMalformed:
      SayOf(peer, true, "malformed request: refused");
      wire.Send(ReplyHead(400, "Bad Request", "", 0));
      return;
    case RequestRead::kLost:
      if (Clock::now() >= c.since + std::chrono::milliseconds(settings.requestMs))
        SayOf(peer, true, "request not whole within request_ms: dropped");
      return;
  }
  Outcome outcome;
  if (request.method == "POST") {
    const FetchTarget target{peer,
                             static_cast<std::uint16_t>(settings.uploadPort),
                             settings.timeoutMs,
                             settings.transferMs,
                             settings.maxFile,
                             c.cancel.get(),
                             settings.minRate,
                             settings.minRateMs};
    outcome = requests.Post(request.body, [&](const std::string& origem, int out) {
      if (!Enter(c, Phase::kTransfer)) return false;
      std::string why;
      const bool whole = FetchUpload(target, origem, out, &why);
      // A fetch given up meanwhile fails, whatever came of it.
      if (!Enter(c, Phase::kWorking)) return false;
      if (whole) return true;
      SayOf(peer, true, "upload fetch of " + Clipped(origem) + ": " + why);
      return false;
    });
  } else if (request.method == "GET") {
    outcome = requests.Get(request.target);
  } else {
    outcome.summary = "method " + Clipped(request.method, 32) + ": no reply";
    outcome.warn = true;
  }
  SayOf(peer, outcome.warn, outcome.summary);
  if (!Enter(c, Phase::kTransfer)) return;
  // A reply, a file above all, goes out within transfer_ms, and no slower
  // than min_rate.
  wire.Until(Clock::now() + std::chrono::milliseconds(settings.transferMs));
  wire.Floor(FloorBytes(settings), settings.minRateMs);
  bool sent = true;
  switch (outcome.kind) {
    case Outcome::Kind::kReply:
      sent = wire.Send(
          ReplyHead(200, "OK", "text/xml", static_cast<long long>(outcome.body.size())) +
          outcome.body);
      break;
    case Outcome::Kind::kFile:
      sent = wire.Send(ReplyHead(200, "OK", "application/octet-stream", outcome.size)) &&
             SendFileBody(wire, outcome.file.get(), outcome.size);
      if (!sent && wire.BelowFloor()) SayOf(peer, true, "file sent slower than min_rate: dropped");
      break;
    case Outcome::Kind::kNothing:
      break;
  }
  if (sent) {
    ::shutdown(c.fd, SHUT_RDWR);
  } else {
    // Reset: what the socket still holds is not trickled out to the peer.
    const linger reset{1, 0};
    ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
}

void FileService::State::Reap(bool all) {
  std::list<Connection> finished;
  {
    std::lock_guard lock(mutex);
    for (auto it = connections.begin(); it != connections.end();) {
      const auto next = std::next(it);
      if (all || it->done) finished.splice(finished.end(), connections, it);
      it = next;
    }
  }
  for (Connection& c : finished) c.thread.join();
}

bool FileService::State::Admit(const std::string& peer, std::string& gaveWay) {
  std::lock_guard lock(mutex);
  // Connections given up are on their way out and count no more; the
  // threads are bounded all the same.
  if (connections.size() >= 2 * static_cast<std::size_t>(settings.maxConnections)) return false;
  std::map<std::string, int> held;
  int live = 0;
  for (const Connection& c : connections) {
    if (c.evicted || c.done) continue;
    ++held[c.peer];
    ++live;
  }
  const int mine = held[peer];
  if (mine >= perAddress) return false;
  if (live < settings.maxConnections) return true;
  // Full. An unfinished request gives its place up when its address holds
  // two more than the newcomer's would, or to a newcomer whose address holds
  // none: so neither a few addresses holding many places nor many holding
  // one each keep another address out. Of those, the one of the address
  // holding the most goes first, and of its requests the oldest (a request
  // just admitted, the newcomer's, is the last to go).
  const auto givesWayBefore = [&held](const Connection& a, const Connection& b) {
    if (held[a.peer] != held[b.peer]) return held[a.peer] > held[b.peer];
    return a.since < b.since;
  };
  Connection* victim = nullptr;
  for (Connection& c : connections) {
    if (c.evicted || c.done || c.phase == Phase::kWorking) continue;
    if (held[c.peer] <= mine + 1 && mine > 0) continue;
    if (victim == nullptr || givesWayBefore(c, *victim)) victim = &c;
  }
  if (victim == nullptr) return false;
  victim->evicted = true;
  Fire(victim->cancel.get());
  gaveWay = victim->peer;
  return true;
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
    if (!settings.allow.Allows(ntohl(from.sin_addr.s_addr))) {
      // Logged before the close, so the line is there once the peer sees it.
      if (gate.FirstRefusal(peer))
        Say(true, peer + " is not in allow: no reply to it (logged once)");
      ::close(fd);
      continue;
    }
    Descriptor cancel(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::string gaveWay;
    if (!cancel.valid() || !Admit(peer, gaveWay)) {
      SayOf(peer, true, "refused: as many connections as allowed are being served");
      ::close(fd);
      continue;
    }
    if (!gaveWay.empty())
      SayOf(gaveWay, true, "unfinished request given up for a newcomer from " + peer);
    std::lock_guard lock(mutex);
    Connection& c = connections.emplace_back();
    c.fd = fd;
    c.cancel = std::move(cancel);
    c.peer = peer;
    c.since = Clock::now();
    c.thread = std::thread([this, &c] {
      try {
        Serve(c);
      } catch (const std::exception& e) {
        SayOf(c.peer, true, std::string("request failed: ") + e.what());
      }
      ::close(c.fd);
      c.done = true;
    });
  }
}

FileService::FileService(FileServiceSettings settings, Log log)
    : state_(std::make_unique<State>(std::move(settings), std::move(log))) {}

FileService::~FileService() {
  Stop();
}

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

std::uint16_t FileService::port() const {
  return state_->port;
}

void FileService::Stop() {
  State& s = *state_;
  if (!s.acceptor.joinable()) return;
  Fire(s.wake.get());
  s.acceptor.join();
  {
    std::lock_guard lock(s.mutex);
    for (State::Connection& c : s.connections) Fire(c.cancel.get());
  }
  s.Reap(true);
  s.listener = Descriptor();
}

}  // namespace vortaq::fileservice
