// The few pieces of HTTP/1.1 the file service speaks, over a connected
// socket, every size and every wait bounded: a request (its line, at most
// kMaxHeaderLines header lines of at most kMaxLineBytes, a body of at most
// the caller's bound given by Content-Length; no chunked bodies), and
// replies that announce their length and close the connection. The waits
// are the platform's socket reader's (net/socket_reader.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "net/socket_reader.h"

namespace vortaq::fileservice {

inline constexpr std::size_t kMaxLineBytes = 16384;
inline constexpr std::size_t kMaxHeaderLines = 100;

// The file service's side of a connection: lines of at most kMaxLineBytes.
class SocketWire : public net::SocketReader {
 public:
  SocketWire(int fd, int wakeFd, long timeoutMs)
      : SocketReader(fd, wakeFd, timeoutMs, kMaxLineBytes) {}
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
