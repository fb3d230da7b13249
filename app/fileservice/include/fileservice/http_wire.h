// The few pieces of HTTP/1.1 the file service speaks, over a connected
// socket, every size and every wait bounded: a request (its line, at most
// kMaxHeaderLines header lines of at most kMaxLineBytes, a body of at most
// the caller's bound given by Content-Length; no chunked bodies), and
// replies that announce their length and close the connection.
//
// Every wait polls the socket and a wake descriptor: when the wake
// descriptor fires (the service is stopping) or the socket stays silent
// for timeoutMs, the wait fails.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vortaq::fileservice {

inline constexpr std::size_t kMaxLineBytes = 16384;
inline constexpr std::size_t kMaxHeaderLines = 100;

class SocketWire {
 public:
  SocketWire(int fd, int wakeFd, long timeoutMs) : fd_(fd), wake_(wakeFd), timeoutMs_(timeoutMs) {}

  // One line without its CR LF; false when longer than kMaxLineBytes, cut
  // off, silent or stopped.
  bool Line(std::string& line);
  // Exactly count bytes, handed on in pieces as they arrive; false when
  // sink refuses a piece or they do not all come.
  bool Bytes(long long count, const std::function<bool(std::string_view)>& sink);
  // Up to the peer's end of the stream, at most limit bytes (false beyond).
  bool Rest(long long limit, const std::function<bool(std::string_view)>& sink);
  bool Send(std::string_view data);

 private:
  bool Fill();
  bool Wait(short events);

  int fd_;
  int wake_;
  long timeoutMs_;
  std::string buffer_;
  std::size_t scanned_ = 0;
};

struct HttpRequest {
  std::string method;
  std::string target;
  std::string body;
};

enum class RequestRead { kOk, kMalformed, kTooLarge, kLost };

// Reads one request whose body is at most maxBody bytes; a client that
// waits for "100 Continue" gets it once its length is known to fit.
RequestRead ReadHttpRequest(SocketWire& wire, long long maxBody, HttpRequest& request);

// The head of a reply: status line, Content-Type when given, the length,
// "Connection: close".
std::string ReplyHead(int status, std::string_view reason, std::string_view contentType,
                      long long length);

// Headers of a reply read by the upload's fetch: the status and the length
// announced (-1 when none).
struct ReplyHeaders {
  int status = 0;
  long long length = -1;
};
bool ReadReplyHeaders(SocketWire& wire, ReplyHeaders& headers);

}  // namespace vortaq::fileservice
