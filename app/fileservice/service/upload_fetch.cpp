/*
 * Fetches a file from a workstation over HTTP and writes its body to a descriptor the caller
 * supplies. FetchUpload connects, sends one GET, checks status and announced length, then streams
 * the body through a sink, so the file is never held whole in memory. One deadline, set before
 * connecting, covers everything, while the wire also applies the silence time-out, the lowest rate
 * and the wake descriptor. On failure the descriptor may already hold part of the body.
 */
#include "fileservice/upload_fetch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "fileservice/http_wire.h"
#include "fileservice/served_folders.h"
#include "net/http_client.h"
#include "shell/peer/requisicoes.h"

namespace vortaq::fileservice {

namespace {

// Returns false whatever happens, so a caller can record the reason and fail in one statement; a
// null error drops the text.
bool Failed(std::string* error, const std::string& what) {
  if (error != nullptr) *error = what;
  return false;
}

// A connected socket, or an invalid one when no connection came within
// the time-out.
Descriptor ConnectTo(const FetchTarget& target, std::chrono::steady_clock::time_point deadline,
                     std::string* error) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(target.port);
  if (inet_pton(AF_INET, target.address.c_str(), &to.sin_addr) != 1) {
    Failed(error, "not an IPv4 address: " + target.address);
    return {};
  }
  // Non-blocking, so connect returns at once and the wait happens in poll, where the deadline and
  // wakeFd can end it.
  Descriptor s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) return {};
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) {
      Failed(error, std::string("connect: ") + std::strerror(errno));
      return {};
    }
    pollfd fds[2] = {{s.get(), POLLOUT, 0}, {target.wakeFd, POLLIN, 0}};
    int n;
    do {
      // Worked out anew after each interrupted poll. Rounded up, because 0.4 ms left would
      // otherwise become 0 and end the wait early.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      // The shorter limit wins: with timeoutMs 5000 and 1200 ms left, poll waits 1200. No time
      // left gives 0, handled below like a time-out.
      n = left <= 0 ? 0
                    : ::poll(fds, target.wakeFd >= 0 ? 2 : 1,
                             static_cast<int>(std::min<long long>(left, target.timeoutMs)));
    } while (n < 0 && errno == EINTR);
    int problem = 0;
    socklen_t size = sizeof problem;
    // A writable socket only means that the attempt ended; SO_ERROR tells whether it succeeded. A
    // wake-up gives up even a connection that was just made.
    if (n <= 0 || (target.wakeFd >= 0 && fds[1].revents != 0) ||
        ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &problem, &size) != 0 || problem != 0) {
      Failed(error, "no connection to " + target.address + ":" + std::to_string(target.port));
      return {};
    }
  }
  return s;
}

bool WriteTo(int fd, std::string_view piece) {
  // write may take only part of the piece, so the rest is offered again until nothing is left.
  while (!piece.empty()) {
    const ssize_t n = ::write(fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    piece.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool FetchUpload(const FetchTarget& target, const std::string& origem, int fd, std::string* error) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(target.transferMs);
  // Waiting for the workstation while it connects.
  if (target.pace != nullptr) target.pace->SetWaiting(true);
  const Descriptor s = ConnectTo(target, deadline, error);
  // Cleared before the result is looked at, so a failed connection does not leave the pace marked
  // as waiting.
  if (target.pace != nullptr) target.pace->SetWaiting(false);
  if (!s.valid()) return false;
  SocketWire wire(s.get(), target.wakeFd, target.timeoutMs);
  wire.Until(deadline);
  // Turns bytes a second into bytes a window: 4096 over 5000 ms is 20480. Multiplying first
  // matters in whole numbers, as 100 / 1000 would already be 0.
  wire.Floor(target.minRate * target.minRateMs / 1000, target.minRateMs);
  wire.Report(target.pace);
  // The query is percent-encoded, since a space in origem would otherwise end the request target.
  // Connection: close lets a reply without a length end with the connection.
  const std::string request = "GET /?" +
                              net::PercentEncode(shell::requisicao_download("", origem)) +
                              " HTTP/1.1\r\nHost: " + target.address + ":" +
                              std::to_string(target.port) + "\r\nConnection: close\r\n\r\n";
  if (!wire.Send(request)) return Failed(error, "the request could not be sent");
  ReplyHeaders headers;
  if (!ReadReplyHeaders(wire, headers))
    return Failed(error, wire.BelowFloor() ? "the reply came slower than min_rate" : "no usable reply");
  if (headers.status != 200)
    return Failed(error, "the workstation answered " + std::to_string(headers.status));
  // Refused before any of the body is written. A negative length means that none was given; it
  // passes here, and Rest gets maxBytes as its limit instead.
  if (headers.length > target.maxBytes) return Failed(error, "the file is too large");
  const auto sink = [fd](std::string_view piece) { return WriteTo(fd, piece); };
  const bool whole =
      headers.length >= 0 ? wire.Bytes(headers.length, sink) : wire.Rest(target.maxBytes, sink);
  if (whole) return true;
  switch (wire.failure()) {
    case net::SocketReader::Failure::kBelowFloor:
      return Failed(error, "the file came slower than min_rate");
    case net::SocketReader::Failure::kDeadline:
      return Failed(error, "the file did not arrive whole within transfer_ms");
    case net::SocketReader::Failure::kSilent:
      return Failed(error, "the workstation sent nothing for timeout_ms");
    case net::SocketReader::Failure::kStopped:
      return Failed(error, "given up");
    default:
      // For failures without a case of their own, the clock decides whether the deadline is named
      // as the cause.
      return Failed(error, std::chrono::steady_clock::now() >= deadline
                               ? "the file did not arrive whole within transfer_ms"
                               : "the file did not arrive whole");
  }
}

}  // namespace vortaq::fileservice
