// The reading and writing side of one connected socket for the few HTTP
// exchanges the system serves itself (the one-request server, the file
// service): lines of bounded length, counted bytes, the rest of the stream,
// and whole sends.
//
// Every wait polls the socket and a wake descriptor (none when negative),
// and fails, and so does the call, when the wake descriptor fires (the
// server is stopping), when the deadline set by Until passes, or when the
// peer stays silent: a read waits at most timeoutMs for the next bytes; a
// send fails once the peer has taken nothing of what was sent for
// kSendSilenceFactor times timeoutMs. What a send's peer took is the
// drain of the socket's send queue (the bytes sent less those still
// queued), never what send() accepted: a slowly read socket takes a send
// only after much of its queue has emptied, so send() comes in bursts far
// apart while the peer reads steadily. The deadline bounds a whole
// exchange, so a peer that trickles a byte now and then cannot hold the
// socket for long.
//
// A floor, once set, makes the waits fail as well when a window ends having
// moved (read, or taken by the peer) fewer than the floor's rate times the
// window's length. A window is the floor's windowMs; while sending it is
// longer when the peer takes the queue in large steps (a receiver opens its
// window only after much of its buffer has emptied): twice the largest step
// seen at the floor's rate, at most kMaxWindowFactor windowMs. So a peer
// that keeps a transfer barely alive is let go long before the deadline,
// and a slow but steady reader above the floor is kept.
//
// The pace (bytes a second over the current and the last window, at least
// a quarter second) is shown to other threads through a Pace given to
// Report: presumed at the floor once the floor is set, or at what Presume
// says, until the first bytes move (kPresumedMs at most). The Pace also
// shows whether its owner is waiting for the peer now: between its waits
// the owner is busy with what it got, and its peer is not the one behind.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vortaq::net {

// A socket's pace as its owner's thread publishes it for another thread.
class Pace {
 public:
  using Clock = std::chrono::steady_clock;
  // Bytes a second at now.
  long long PerSecond(Clock::time_point now = Clock::now()) const;
  // Whether the pace at now is still presumed (no bytes moved yet).
  bool Presumed(Clock::time_point now = Clock::now()) const;
  void Publish(long long bytes, Clock::time_point from, long long presumed,
               Clock::time_point presumedUntil);
  // Whether the owner waits for the peer now (false until it first does).
  bool Waiting() const { return waiting_.load(); }
  void SetWaiting(bool waiting) { waiting_ = waiting; }

 private:
  std::atomic<bool> waiting_{false};
  std::atomic<long long> bytes_{0};
  std::atomic<Clock::rep> from_{0};
  std::atomic<long long> presumed_{0};
  std::atomic<Clock::rep> presumedUntil_{0};
};

class SocketReader {
 public:
  static constexpr long kSendSilenceFactor = 8;
  static constexpr long kMaxWindowFactor = 8;
  static constexpr long kPresumedMs = 1000;

  // Why the last call failed.
  enum class Failure { kNone, kStopped, kSilent, kDeadline, kBelowFloor, kBroken };

  SocketReader(int fd, int wakeFd, long timeoutMs, std::size_t maxLineBytes);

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
  // From now on, every window of windowMs (longer while sending, see above)
  // must move at least minBytes per windowMs (0: no floor).
  void Floor(long long minBytes, long windowMs);
  // Whether a wait failed because the floor was not kept.
  bool BelowFloor() const { return belowFloor_; }
  Failure failure() const { return failure_; }
  // Where the pace goes from now on (nullptr: nowhere).
  void Report(Pace* pace);
  // The pace shown is at least perSecond until the first bytes move, for
  // kPresumedMs at most.
  void Presume(long long perSecond);

 private:
  using Clock = std::chrono::steady_clock;
  bool Fill();
  bool Wait(short events);
  // Updates what the peer took (the send queue's drain) and the pace.
  void Sample(Clock::time_point now);
  // Starts the next window when the current one ended with its bytes;
  // false (for good) when it ended without them.
  bool FloorKept(Clock::time_point now);
  // The length of the next window.
  Clock::duration NextWindow() const;
  bool Fail(Failure why);
  void Publish();

  int fd_;
  int wake_;
  long timeoutMs_;
  std::size_t maxLine_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no LF
  Clock::time_point deadline_ = Clock::time_point::max();
  long long floorBytes_ = 0;
  std::chrono::milliseconds floorWindow_{0};
  Clock::time_point windowStart_;
  Clock::time_point windowEnd_;
  long long windowTaken_ = 0;   // taken_ when the window began
  long long lastBytes_ = 0;     // moved in the window before
  Clock::duration lastLength_{0};
  long long sent_ = 0;          // what send() accepted
  long long received_ = 0;
  long long drained_ = 0;       // of sent_, what the peer took
  long long taken_ = 0;         // received_ + drained_
  long long largestStep_ = 0;   // the largest drain between two samples
  Clock::time_point lastTake_;  // when the peer last took something sent
  Clock::time_point presumedUntil_;
  long long presumed_ = 0;
  bool presumedUntilMoved_ = false;
  bool belowFloor_ = false;
  Failure failure_ = Failure::kNone;
  Pace* pace_ = nullptr;
};

}  // namespace vortaq::net
