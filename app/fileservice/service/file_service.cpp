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
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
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

// The pace a request just accepted is taken to arrive at in its first
// moments: it has not been read yet, so it never gives way then.
constexpr long long kPresumedArriving = 1LL << 40;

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
  // an upload's fetch and a reply going out are all unfinished. An ended
  // one (its reply out, or given up) holds no place while its thread
  // winds down: the same address's next request must not find its own
  // last one in the way, so a connection is ended before its peer can see
  // its end.
  enum class Phase { kReading, kWorking, kTransfer, kEnded };
  // One connection being served. Firing cancel wakes every wait of its
  // thread (the connection's and its fetch's) for good: Stop fires it, and
  // so does the acceptor when the request gives its place up to another
  // address. Its thread alone reads and writes fd, and closes it under the
  // mutex; the acceptor only looks, under the mutex, whether bytes wait.
  struct Connection {
    std::thread thread;
    int fd = -1;  // -1 once closed
    Descriptor cancel;
    std::string peer;
    Clock::time_point since;
    Phase phase = Phase::kReading;  // guarded by mutex
    bool evicted = false;           // guarded by mutex
    std::atomic<bool> done{false};
    // The pace of what it moves now: the request arriving, the fetch, or
    // the reply as the peer takes it.
    net::Pace pace;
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

  // The bytes a second a transfer must keep (0: no floor).
  long long FloorRate() const { return settings.minRateMs > 0 ? settings.minRate : 0; }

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
  // The line of a request of peer given up, through the gate's own buckets.
  void SayGivenUp(const std::string& peer, const std::string& text) {
    const LogGate::Pass pass = gate.AdmitGivenUp(peer);
    if (!pass.write) return;
    std::string line = peer + " " + text;
    if (pass.leftOut > 0)
      line += " (" + std::to_string(pass.leftOut) + " more of this address given up before)";
    Say(true, line);
  }
  void Accept();
  // Whether a connection from peer may be served now (kServe; it may have
  // given another connection up to make room, and then says which in
  // gaveWay), may wait for a place (kWait: every place is taken by a
  // connection still in its first moments, which soon either moves at a
  // pace or shows itself slow), or is refused.
  enum class Admission { kServe, kWait, kRefuse };
  Admission Admit(const std::string& peer, std::string& gaveWay);
  // Starts serving fd from peer.
  void Open(int fd, Descriptor cancel, const std::string& peer);
  // Moves c to phase; false once c was given up.
  bool Enter(Connection& c, Phase phase);
  void Serve(Connection& c);
  void Reap(bool all);
};

namespace {

// Whether bytes the peer sent wait unread in fd.
bool BytesWaiting(int fd) {
  pollfd p{fd, POLLIN, 0};
  return fd >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

void Fire(int eventFd) {
  const std::uint64_t one = 1;
  if (::write(eventFd, &one, sizeof one) < 0) {
    // An eventfd written a few times cannot be full.
  }
}

// Why a file sent was cut, for its log line.
std::string DropReason(const SocketWire& wire) {
  switch (wire.failure()) {
    case net::SocketReader::Failure::kBelowFloor:
      return "slower than min_rate (as the workstation took it)";
    case net::SocketReader::Failure::kDeadline:
      return "not whole within transfer_ms";
    case net::SocketReader::Failure::kSilent:
      return "to a workstation that took nothing for " +
             std::to_string(net::SocketReader::kSendSilenceFactor) + " x timeout_ms";
    case net::SocketReader::Failure::kStopped:
      return "while given up or stopping";
    case net::SocketReader::Failure::kBroken:
    case net::SocketReader::Failure::kNone:
      break;
  }
  return "to a connection that broke";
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
  wire.Presume(kPresumedArriving);
  wire.Report(&c.pace);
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
                             settings.minRateMs,
                             &c.pace};
    outcome = requests.Post(request.body, [&](const std::string& origem, int out) {
      // Presumed at the floor while it connects, as a fetch's start is.
      const auto now = Clock::now();
      c.pace.Publish(0, now, FloorRate(), now + std::chrono::milliseconds(net::SocketReader::kPresumedMs));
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
      if (!sent) SayOf(peer, true, "file sent " + DropReason(wire) + ": dropped");
      break;
    case Outcome::Kind::kNothing:
      break;
  }
  Enter(c, Phase::kEnded);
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

FileService::State::Admission FileService::State::Admit(const std::string& peer,
                                                        std::string& gaveWay) {
  std::lock_guard lock(mutex);
  // Connections given up are on their way out and count no more; the
  // threads are bounded all the same.
  if (connections.size() >= 2 * static_cast<std::size_t>(settings.maxConnections))
    return Admission::kWait;
  std::map<std::string, int> held;
  int live = 0;
  for (const Connection& c : connections) {
    if (c.evicted || c.done || c.phase == Phase::kEnded) continue;
    ++held[c.peer];
    ++live;
  }
  const int mine = held[peer];
  if (mine >= perAddress) return Admission::kRefuse;
  if (live < settings.maxConnections) return Admission::kServe;
  // Full. Only a request still arriving, or a transfer (a fetch, a reply)
  // moving fewer bytes than the floor, may give its place up; a transfer at
  // a useful pace never does. It gives way when its address holds two more
  // than the newcomer's would, or to a newcomer whose address holds none:
  // so neither a few addresses holding many places nor many holding one
  // each keep another address out. Of those, the slowest goes first, then
  // the one of the address holding the most, then the oldest. A
  // connection in its first moments (a request not read yet, a transfer
  // whose first bytes have not moved) is presumed at pace and kept: the
  // newcomer waits for it to show itself instead, or two newcomers would
  // give each other up. So is one whose thread is not waiting for its peer
  // (not started yet, or busy with what came) or whose peer's bytes wait
  // unread: the service is behind then, not the peer.
  const auto now = Clock::now();
  const long long floor = FloorRate();
  struct Candidate {
    Connection* c;
    long long pace;
  };
  std::optional<Candidate> victim;
  bool presumed = false;
  for (Connection& c : connections) {
    if (c.evicted || c.done || c.phase == Phase::kWorking || c.phase == Phase::kEnded) continue;
    if (held[c.peer] <= mine + 1 && mine > 0) continue;
    if (!c.pace.Waiting() || (c.phase == Phase::kReading && BytesWaiting(c.fd))) {
      presumed = true;
      continue;
    }
    const long long pace = c.pace.PerSecond(now);
    if (pace >= kPresumedArriving || (c.phase == Phase::kTransfer && c.pace.Presumed(now))) {
      presumed = true;
      continue;
    }
    if (c.phase == Phase::kTransfer && (floor <= 0 || pace >= floor)) continue;
    const Candidate candidate{&c, pace};
    const auto before = [&held](const Candidate& a, const Candidate& b) {
      if (a.pace != b.pace) return a.pace < b.pace;
      if (held[a.c->peer] != held[b.c->peer]) return held[a.c->peer] > held[b.c->peer];
      return a.c->since < b.c->since;
    };
    if (!victim || before(candidate, *victim)) victim = candidate;
  }
  if (!victim) return presumed ? Admission::kWait : Admission::kRefuse;
  Connection& v = *victim->c;
  v.evicted = true;
  Fire(v.cancel.get());
  const char* what = v.phase == Phase::kReading ? "request still arriving" : "transfer";
  gaveWay = v.peer + " " + what + " (" + std::to_string(victim->pace) +
            " bytes/s) given up for a newcomer from " + peer;
  return Admission::kServe;
}

void FileService::State::Open(int fd, Descriptor cancel, const std::string& peer) {
  std::lock_guard lock(mutex);
  Connection& c = connections.emplace_back();
  c.fd = fd;
  c.cancel = std::move(cancel);
  c.peer = peer;
  c.since = Clock::now();
  c.pace.Publish(0, c.since, kPresumedArriving,
                 c.since + std::chrono::milliseconds(net::SocketReader::kPresumedMs));
  c.thread = std::thread([this, &c] {
    try {
      Serve(c);
    } catch (const std::exception& e) {
      SayOf(c.peer, true, std::string("request failed: ") + e.what());
    }
    {
      // Ended before the peer sees the close.
      std::lock_guard lock(mutex);
      c.phase = Phase::kEnded;
      ::close(c.fd);
      c.fd = -1;
    }
    c.done = true;
  });
}

void FileService::State::Accept() {
  // Newcomers waiting for a place while every place is in its first
  // moments, first come first served; as many as there are places, and
  // per address as many as it may hold. Each waits as long as any wait may
  // last (timeout_ms, at least twice the time a connection is presumed at
  // pace: on a busy machine the places' threads may start late), then is
  // refused as before.
  struct Waiting {
    int fd;
    Descriptor cancel;
    std::string peer;
    Clock::time_point until;
  };
  std::deque<Waiting> waiting;
  const auto refuse = [this](int fd, const std::string& peer) {
    SayOf(peer, true, "refused: as many connections as allowed are being served");
    ::close(fd);
  };
  // What Admit said of peer's connection fd, acted on; false while it waits.
  const auto settle = [this, &refuse](Admission admission, int fd, Descriptor& cancel,
                                      const std::string& peer, const std::string& gaveWay) {
    if (admission == Admission::kWait) return false;
    if (admission == Admission::kRefuse) {
      refuse(fd, peer);
      return true;
    }
    if (!gaveWay.empty()) {
      const std::size_t space = gaveWay.find(' ');
      SayGivenUp(gaveWay.substr(0, space), gaveWay.substr(space + 1));
    }
    Open(fd, std::move(cancel), peer);
    return true;
  };
  const auto longest = std::chrono::milliseconds(
      std::max<long long>(settings.timeoutMs, 2 * net::SocketReader::kPresumedMs));
  for (;;) {
    pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    const int n = ::poll(fds, 2, waiting.empty() ? 1000 : 25);
    if (n < 0 && errno != EINTR) break;
    if (n > 0 && fds[1].revents != 0) break;
    Reap(false);
    for (const auto& [address, count] : gate.GivenUpOverdue())
      Say(true, address + " " + std::to_string(count) +
                    " more requests of this address given up for newcomers");
    const auto now = Clock::now();
    for (auto it = waiting.begin(); it != waiting.end();) {
      std::string gaveWay;
      Admission admission = Admit(it->peer, gaveWay);
      if (admission == Admission::kWait && now >= it->until) admission = Admission::kRefuse;
      if (settle(admission, it->fd, it->cancel, it->peer, gaveWay))
        it = waiting.erase(it);
      else
        ++it;
    }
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
    if (!cancel.valid()) {
      refuse(fd, peer);
      continue;
    }
    std::string gaveWay;
    // Those already waiting come first.
    Admission admission = waiting.empty() ? Admit(peer, gaveWay) : Admission::kWait;
    if (settle(admission, fd, cancel, peer, gaveWay)) continue;
    const auto mine = std::count_if(waiting.begin(), waiting.end(),
                                    [&peer](const Waiting& w) { return w.peer == peer; });
    if (waiting.size() >= static_cast<std::size_t>(settings.maxConnections) || mine >= perAddress) {
      refuse(fd, peer);
      continue;
    }
    waiting.push_back({fd, std::move(cancel), peer, Clock::now() + longest});
  }
  for (Waiting& w : waiting) ::close(w.fd);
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
