// The reading and writing side of one connected socket for the few HTTP
// exchanges the system serves itself (the one-request server, the file
// service): lines of bounded length, counted bytes, the rest of the stream,
// and whole sends.
//
// Every wait polls the socket and a wake descriptor (none when negative):
// when the wake descriptor fires (the server is stopping), the socket stays
// silent for timeoutMs, or the deadline set by Until passes, the wait fails,
// and so does the call. The deadline bounds a whole exchange, so a peer
// that trickles a byte now and then cannot hold the socket for long.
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

 private:
  bool Fill();
  bool Wait(short events);

  int fd_;
  int wake_;
  long timeoutMs_;
  std::size_t maxLine_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no LF
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
};

}  // namespace vortaq::net
