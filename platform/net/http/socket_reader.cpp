#include "net/socket_reader.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <linux/sockios.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <utility>

namespace vortaq::net {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A pace is bytes over at least this long, so a first piece is not taken
// for a rate.
constexpr long long kShortestSpanMs = 250;

// How often a wait for a writable socket looks at the send queue's drain.
constexpr milliseconds kSampleEvery{250};

}  // namespace

long long Pace::PerSecond(Clock::time_point now) const {
  const Clock::time_point from{Clock::duration(from_.load())};
  const long long ms = std::chrono::duration_cast<milliseconds>(now - from).count();
  const long long actual = bytes_.load() * 1000 / std::max<long long>(kShortestSpanMs, ms);
  if (now < Clock::time_point(Clock::duration(presumedUntil_.load())))
    return std::max(actual, presumed_.load());
  return actual;
}

bool Pace::Presumed(Clock::time_point now) const {
  return now < Clock::time_point(Clock::duration(presumedUntil_.load()));
}

void Pace::Publish(long long bytes, Clock::time_point from, long long presumed,
                   Clock::time_point presumedUntil) {
  bytes_ = bytes;
  from_ = from.time_since_epoch().count();
  presumed_ = presumed;
  presumedUntil_ = presumedUntil.time_since_epoch().count();
}

SocketReader::SocketReader(int fd, int wakeFd, long timeoutMs, std::size_t maxLineBytes)
    : fd_(fd), wake_(wakeFd), timeoutMs_(timeoutMs), maxLine_(maxLineBytes) {
  const auto now = Clock::now();
  windowStart_ = now;
  windowEnd_ = now;
  lastTake_ = now;
}

void SocketReader::Report(Pace* pace) {
  pace_ = pace;
  Publish();
}

void SocketReader::Presume(long long perSecond) {
  presumed_ = perSecond;
  presumedUntil_ = Clock::now() + milliseconds(kPresumedMs);
  presumedUntilMoved_ = true;
  Publish();
}

void SocketReader::Floor(long long minBytes, long windowMs) {
  const auto now = Clock::now();
  floorBytes_ = windowMs > 0 ? minBytes : 0;
  floorWindow_ = milliseconds(windowMs);
  windowStart_ = now;
  windowTaken_ = taken_;
  lastBytes_ = 0;
  lastLength_ = Clock::duration::zero();
  lastTake_ = now;
  presumedUntil_ = floorBytes_ > 0 ? now + milliseconds(kPresumedMs) : Clock::time_point();
  presumedUntilMoved_ = floorBytes_ > 0;
  presumed_ = floorBytes_ > 0 ? floorBytes_ * 1000 / std::max<long long>(1, floorWindow_.count()) : 0;
  windowEnd_ = now + NextWindow();
  Publish();
}

Clock::duration SocketReader::NextWindow() const {
  const Clock::duration base = floorWindow_;
  if (floorBytes_ <= 0 || largestStep_ <= 0) return base;
  // Twice the largest step at the floor's rate.
  const double ms = 2.0 * static_cast<double>(largestStep_) *
                    static_cast<double>(floorWindow_.count()) / static_cast<double>(floorBytes_);
  const Clock::duration most = base * kMaxWindowFactor;
  if (ms >= static_cast<double>(std::chrono::duration_cast<milliseconds>(most).count())) return most;
  return std::max<Clock::duration>(base, milliseconds(static_cast<long long>(ms)));
}

void SocketReader::Sample(Clock::time_point now) {
  if (sent_ > drained_) {
    int queued = 0;
    // Without the queue's size, what send() accepted counts as taken.
    const long long drained = ::ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued >= 0
                                  ? std::max(drained_, sent_ - queued)
                                  : sent_;
    if (drained > drained_) {
      largestStep_ = std::max(largestStep_, drained - drained_);
      drained_ = drained;
      lastTake_ = now;
      if (std::exchange(presumedUntilMoved_, false)) presumedUntil_ = Clock::time_point();
    }
  }
  // Nothing waits for the peer: it cannot be silent.
  if (sent_ == drained_) lastTake_ = now;
  taken_ = received_ + drained_;
  Publish();
}

void SocketReader::Publish() {
  if (pace_ == nullptr) return;
  pace_->Publish(lastBytes_ + taken_ - windowTaken_, windowStart_ - lastLength_, presumed_,
                 presumedUntil_);
}

bool SocketReader::FloorKept(Clock::time_point now) {
  Sample(now);
  if (floorBytes_ <= 0 || now < windowEnd_) return !belowFloor_;
  const Clock::duration length = windowEnd_ - windowStart_;
  const long long moved = taken_ - windowTaken_;
  const long long need = static_cast<long long>(static_cast<double>(floorBytes_) *
                                                std::chrono::duration<double>(length).count() /
                                                std::chrono::duration<double>(floorWindow_).count());
  if (moved < need) belowFloor_ = true;
  lastBytes_ = moved;
  lastLength_ = length;
  windowStart_ = now;
  windowTaken_ = taken_;
  windowEnd_ = now + NextWindow();
  Publish();
  return !belowFloor_;
}

bool SocketReader::Fail(Failure why) {
  failure_ = why;
  return false;
}

bool SocketReader::Wait(short events) {
  // Shown as waiting for the peer while in here.
  struct Waiting {
    Pace* pace;
    explicit Waiting(Pace* p) : pace(p) {
      if (pace != nullptr) pace->SetWaiting(true);
    }
    ~Waiting() {
      if (pace != nullptr) pace->SetWaiting(false);
    }
  } waiting(pace_);
  const bool sending = (events & POLLOUT) != 0;
  const auto start = Clock::now();
  for (;;) {
    const auto now = Clock::now();
    if (!FloorKept(now)) return Fail(Failure::kBelowFloor);
    // A read waits timeoutMs for its next bytes; a send, for the peer to
    // take any of what it was sent.
    const auto silent = sending ? lastTake_ + milliseconds(timeoutMs_ * kSendSilenceFactor)
                                : start + milliseconds(timeoutMs_);
    if (now >= deadline_) return Fail(Failure::kDeadline);
    if (now >= silent) return Fail(Failure::kSilent);
    auto until = std::min(deadline_, silent);
    // Woken at the window's end to judge it, and while sending to look at
    // the drain.
    if (floorBytes_ > 0) until = std::min(until, windowEnd_);
    if (sending) until = std::min(until, now + kSampleEvery);
    const auto left = std::chrono::ceil<milliseconds>(until - now).count();
    pollfd fds[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
    const int n =
        ::poll(fds, wake_ >= 0 ? 2 : 1, static_cast<int>(std::clamp<long long>(left, 1, INT_MAX)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Failure::kBroken);
    if (n == 0) continue;
    if (wake_ >= 0 && fds[1].revents != 0) return Fail(Failure::kStopped);
    if (fds[0].revents != 0) return true;
  }
}

bool SocketReader::Fill() {
  for (;;) {
    if (!Wait(POLLIN)) return false;
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return Fail(Failure::kBroken);
    received_ += n;
    taken_ += n;
    if (std::exchange(presumedUntilMoved_, false)) presumedUntil_ = Clock::time_point();
    Publish();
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
    if (n < 0) return Fail(Failure::kBroken);
    if (n == 0) return true;
    received_ += n;
    taken_ += n;
    if (std::exchange(presumedUntilMoved_, false)) presumedUntil_ = Clock::time_point();
    Publish();
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool SocketReader::Send(std::string_view data) {
  while (!data.empty()) {
    if (!Wait(POLLOUT)) return false;
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return Fail(Failure::kBroken);
    sent_ += n;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace vortaq::net
