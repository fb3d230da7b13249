#include "net/socket_reader.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

namespace vortaq::net {

void SocketReader::Floor(long long minBytes, long windowMs) {
  floorBytes_ = windowMs > 0 ? minBytes : 0;
  floorWindow_ = std::chrono::milliseconds(windowMs);
  windowEnd_ = std::chrono::steady_clock::now() + floorWindow_;
  moved_ = 0;
}

bool SocketReader::FloorKept(std::chrono::steady_clock::time_point now) {
  if (floorBytes_ <= 0 || now < windowEnd_) return !belowFloor_;
  if (moved_ < floorBytes_) belowFloor_ = true;
  windowEnd_ = now + floorWindow_;
  moved_ = 0;
  return !belowFloor_;
}

bool SocketReader::Wait(short events) {
  using std::chrono::steady_clock;
  const auto silent = steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  for (;;) {
    const auto now = steady_clock::now();
    if (!FloorKept(now)) return false;
    const auto end = std::min(deadline_, silent);
    if (end <= now) return false;
    // Woken at the window's end to judge it.
    const auto until = floorBytes_ > 0 ? std::min(end, windowEnd_) : end;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    pollfd fds[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
    const int n =
        ::poll(fds, wake_ >= 0 ? 2 : 1, static_cast<int>(std::clamp<long long>(left, 1, INT_MAX)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) continue;
    if (wake_ >= 0 && fds[1].revents != 0) return false;
    return fds[0].revents != 0;
  }
}

bool SocketReader::Fill() {
  for (;;) {
    if (!Wait(POLLIN)) return false;
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    moved_ += n;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

bool SocketReader::Line(std::string& line) {
  line.clear();
  for (;;) {
    const auto eol = buffer_.find('\n', scanned_);
    if (eol != std::string::npos) {
      if (eol > maxLine_) return false;
      line.assign(buffer_, 0, eol);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      buffer_.erase(0, eol + 1);
      scanned_ = 0;
      return true;
    }
    scanned_ = buffer_.size();
    if (buffer_.size() > maxLine_ || !Fill()) return false;
  }
}

bool SocketReader::Bytes(long long count, const std::function<bool(std::string_view)>& sink) {
  while (count > 0) {
    if (buffer_.empty() && !Fill()) return false;
    const auto take = static_cast<std::size_t>(std::min<long long>(count, buffer_.size()));
    if (!sink(std::string_view(buffer_).substr(0, take))) return false;
    buffer_.erase(0, take);
    count -= static_cast<long long>(take);
  }
  scanned_ = 0;
  return true;
}

bool SocketReader::Rest(long long limit, const std::function<bool(std::string_view)>& sink) {
  long long total = 0;
  for (;;) {
    if (!buffer_.empty()) {
      total += static_cast<long long>(buffer_.size());
      if (total > limit || !sink(buffer_)) return false;
      buffer_.clear();
      scanned_ = 0;
    }
    if (!Wait(POLLIN)) return false;
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    moved_ += n;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool SocketReader::Send(std::string_view data) {
  while (!data.empty()) {
    if (!Wait(POLLOUT)) return false;
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    moved_ += n;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace vortaq::net
