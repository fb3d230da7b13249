// The reading and writing side of one connected socket for the few HTTP
// exchanges the system serves itself (the one-request server, the file
// service): lines of bounded length, counted bytes, the rest of the stream,
// and whole sends.
//
// Every wait polls the socket and a wake descriptor (none when negative):
// when the wake descriptor fires (the server is stopping), the socket stays
// silent for timeoutMs, or the deadline set by Until passes, the wait fails,
// and so does the call. The deadline bounds a whole exchange, so a peer
// that trickles a byte now and then cannot hold the socket for long. A
// floor, once set, makes the waits fail as well when a window of its
// length ends having moved (read or sent) fewer than its bytes, so a peer
// that keeps a transfer barely alive is let go long before the deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vortaq::net {

class SocketReader {
 public:
  SocketReader(int fd, int wakeFd, long timeoutMs, std::size_t maxLineBytes)
      : fd_(fd), wake_(wakeFd), timeoutMs_(timeoutMs), maxLine_(maxLineBytes) {}

  // One line without its LF (and a CR before it); false when longer than
  // maxLineBytes, cut off, silent or stopped.
  bool Line(std::string& line);
  // Exactly count bytes, handed on in pieces as they arrive; false when
  // sink refuses a piece or they do not all come.
  bool Bytes(long long count, const std::function<bool(std::string_view)>& sink);
  // Up to the peer's end of the stream, at most limit bytes (false beyond).
  bool Rest(long long limit, const std::function<bool(std::string_view)>& sink);
  bool Send(std::string_view data);
  // Every later wait ends by deadline at the latest.
  void Until(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
  // From now on, every windowMs must move at least minBytes (0: no floor).
  void Floor(long long minBytes, long windowMs);
  // Whether a wait failed because the floor was not kept.
  bool BelowFloor() const { return belowFloor_; }

 private:
  bool Fill();
  bool Wait(short events);
  // Starts the next window when the current one ended with its bytes;
  // false (for good) when it ended without them.
  bool FloorKept(std::chrono::steady_clock::time_point now);

  int fd_;
  int wake_;
  long timeoutMs_;
  std::size_t maxLine_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no LF
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  long long floorBytes_ = 0;
  std::chrono::milliseconds floorWindow_{0};
  std::chrono::steady_clock::time_point windowEnd_;
  long long moved_ = 0;  // bytes moved in the current window
  bool belowFloor_ = false;
};

}  // namespace vortaq::net
