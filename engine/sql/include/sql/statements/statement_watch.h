// TStatementWatch: what lets a long run of a statement be stopped. Every
// long loop of a run (joined reads, the walk over candidate rows, grouping,
// set operations, changes) calls Poll, which costs a count; every
// kPollCalls calls it reads the clock. Past the statement's time limit it
// raises the statement's error; when the abort-progress callback has not
// been asked for kAskInterval it asks it (with the last percentage
// reported), and an Abort answer raises TStatementStopped, which the walk
// the loop belongs to turns into the abort it reports.
//
// One watch per statement handle: a statement's sub-selects and the parts
// of its set operations share their handle's. Not for sharing between
// threads (a handle runs on one thread at a time).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace vortaq {

// Raised by Poll when the abort-progress callback answered Abort. Not an
// error: whoever runs the loop ends it as an abort.
struct TStatementStopped {};

class TStatementWatch {
 public:
  using TClock = std::chrono::steady_clock;
  // Calls between two looks at the clock: a few microseconds of work.
  static constexpr std::uint32_t kPollCalls = 1024;
  static constexpr std::chrono::milliseconds kAskInterval{500};

  // Asks the abort-progress callback: (percent, Abort).
  using TAsk = std::function<void(std::uint16_t, bool&)>;
  // Raises the time limit's error; never returns.
  using TLate = std::function<void(std::int64_t LimitMilliseconds)>;

  // A run begins: the limit counts from now (0: none). Ask may be empty
  // (no callback).
  void Start(std::int64_t LimitMilliseconds, TAsk Ask, TLate Late);
  // The run ended: nothing is asked or raised any more.
  void Stop();

  void Poll() {
    if (++FCalls < kPollCalls) return;
    Look();
  }
  // The callback was just asked by the loop's own progress report.
  void Asked(std::uint16_t PercentDone) {
    FPercent = PercentDone;
    FAskedAt = TClock::now();
  }

 private:
  void Look();

  std::uint32_t FCalls = 0;
  bool FRunning = false;
  bool FAsking = false;
  std::uint16_t FPercent = 0;
  TClock::time_point FAskedAt{};
  TClock::time_point FDeadline{};
  bool FLimited = false;
  std::int64_t FLimit = 0;
  TAsk FAsk;
  TLate FLate;
};

}  // namespace vortaq
