// The socket plumbing of the in-process network fakes of the tests: a socket
// listening on an ephemeral port of 127.0.0.1, the one thread that takes its
// connections one at a time and hands each to the fake's handler, and the
// buffered reads and whole writes of one connection. The fake keeps only its
// protocol.
//
// Every wait of the thread (for a connection, for bytes, for a delay) also
// watches the server's wake fd, which the destructor signals; so stopping a
// fake ends at once whatever its thread is waiting for, even a connection the
// fake holds open and silent, and no fake needs time-outs of its own to shut
// down. A read gives up after kReadTimeoutMs of silence, so a client that
// stops talking cannot hold a test for ever either.
// POSIX sockets only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace vortaq::testing {

// A socket listening on 127.0.0.1 at an ephemeral port, whose number goes to
// port; -1 on failure. The caller closes it.
int ListenOnLoopback(std::uint16_t& port);

// A loopback port on which nothing listens (bound, then released).
std::uint16_t UnusedLoopbackPort();

// A loopback port kept from the other programs of the machine while it
// lives: a socket bound to it with SO_REUSEADDR that never listens. No bind
// of port 0 and no outgoing connection gets the port meanwhile (a port
// merely found free, as UnusedLoopbackPort's, could be taken by any of them
// before its server binds it), while a server that binds it with
// SO_REUSEADDR, as the workstations' upload server does, still can.
class ReservedLoopbackPort {
 public:
  ReservedLoopbackPort();
  ~ReservedLoopbackPort();
  ReservedLoopbackPort(const ReservedLoopbackPort&) = delete;
  ReservedLoopbackPort& operator=(const ReservedLoopbackPort&) = delete;
  // 0 when none could be had.
  std::uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A loopback port whose connects are never answered, as an address whose
// packets are dropped on the way: a listener whose queue of connections
// not yet taken is full, which the system answers by dropping every new
// connection's first packet (a connect waits then for the system's own
// limit of minutes). The filling connection is made and the queue found
// full (the listener's TCP_INFO counts it) before Port says so.
class UnansweredLoopbackPort {
 public:
  UnansweredLoopbackPort();
  ~UnansweredLoopbackPort();
  UnansweredLoopbackPort(const UnansweredLoopbackPort&) = delete;
  UnansweredLoopbackPort& operator=(const UnansweredLoopbackPort&) = delete;
  // 0 when no such port could be had.
  std::uint16_t Port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  std::uint16_t port_ = 0;
};

// Waits until fd can be read: true. False on time-out (-1 waits for ever),
// or as soon as wakeFd can be read, whichever comes first.
bool WaitReadable(int fd, int wakeFd, int timeoutMs);

// Writes all of bytes; false when the peer went first. Never raises SIGPIPE.
bool SendAll(int fd, std::string_view bytes);

// One accepted connection as a handler sees it. Reads take from a buffer
// that is filled as needed; each of them is false, and takes nothing, when
// the bytes asked for do not come: after kReadTimeoutMs of silence, when the
// peer goes, or when the server stops.
class LoopbackConnection {
 public:
  static constexpr int kReadTimeoutMs = 10000;

  LoopbackConnection(int fd, std::string peer, int wakeFd);
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  // The socket, for what the fake does to it beyond reads and writes (the
  // server closes it).
  int fd() const { return fd_; }
  // The peer's address, as "127.0.0.1".
  const std::string& peer() const { return peer_; }

  // The next line, without its CRLF.
  bool Line(std::string& line);
  // The next count bytes, appended to out.
  bool Bytes(std::size_t count, std::string& out);
  // True once at least one byte is held that no read has taken yet.
  bool WaitForBytes();
  // Every byte read from the peer so far, taken or not, as it came.
  const std::string& received() const { return received_; }

  bool Send(std::string_view bytes) { return SendAll(fd_, bytes); }
  // text and CRLF.
  bool SendLine(std::string_view text);

  // Reads and drops what comes until the peer goes, the server stops or
  // timeoutMs pass in silence (-1: no limit).
  void Drain(int timeoutMs);
  // Sleeps for delay, or less when the server stops.
  void Pause(std::chrono::milliseconds delay);

 private:
  bool Fill();

  int fd_;
  std::string peer_;
  int wakeFd_;
  // Everything received; the reads have taken its first taken_ bytes
  // (taken_ <= received_.size()).
  std::string received_;
  std::size_t taken_ = 0;
};

// Listens on the loopback and runs one thread that accepts connections one
// at a time, calls the handler with each and closes it when the handler
// returns. The destructor wakes the thread, waits for the handler in
// progress to return and closes both fds.
//
// The thread starts in the constructor and the handler runs on it: an owner
// whose handler uses its other members declares its LoopbackServer last, so
// that the thread starts after those members are built and is joined before
// they go.
class LoopbackServer {
 public:
  using Handler = std::function<void(LoopbackConnection&)>;

  // Throws std::runtime_error("<what> cannot listen") when no socket can be
  // had.
  LoopbackServer(std::string_view what, Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void Run();

  Handler handler_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace vortaq::testing
