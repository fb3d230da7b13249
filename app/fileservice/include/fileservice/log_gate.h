// LogGate: what keeps a peer from filling the disk through the file
// service's log.
//
// Every line a connection leads to passes the gate under the address it
// came from. Each address has two buckets of lines, refilled with time: a
// small one for refusals and warnings (kWarningBurst lines, then one every
// kWarningEveryMs) and a larger one for the lines of requests served
// (kLineBurst, then kLinesPerSecond); all addresses together share one more
// bucket of warnings (kAllWarningBurst, then one every kAllWarningEveryMs).
// A line beyond its buckets is left out and counted; the next line let
// through for that address carries the count. The table of addresses holds
// at most kMaxAddresses; when it is full, an address with full buckets is
// forgotten, and when there is none, newcomers share one entry.
//
// An address that may not use the service is logged once: FirstRefusal is
// true the first time it is seen (the first kMaxAddresses such addresses;
// then once more, for all the rest).
//
// Clipped cuts a text a peer sent to a few hundred bytes, naming its
// length, before it goes into a line. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace vortaq::fileservice {

inline constexpr std::size_t kClippedBytes = 200;

// text when it holds at most most bytes; else its first most bytes and
// "... (N bytes)".
std::string Clipped(const std::string& text, std::size_t most = kClippedBytes);

class LogGate {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr double kWarningBurst = 20;
  static constexpr double kWarningEveryMs = 3000;
  static constexpr double kLineBurst = 200;
  static constexpr double kLinesPerSecond = 5;
  static constexpr double kAllWarningBurst = 200;
  static constexpr double kAllWarningEveryMs = 500;
  static constexpr std::size_t kMaxAddresses = 1024;

  struct Pass {
    bool write = false;
    // Lines of this address left out since its last line written.
    long long leftOut = 0;
  };

  // Whether a line for address may be written now.
  Pass Admit(const std::string& address, bool warning, Clock::time_point now = Clock::now());
  bool FirstRefusal(const std::string& address);

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point filled;
    bool Take(double burst, double perMs, Clock::time_point now);
    bool Full(double burst, double perMs, Clock::time_point now) const;
  };
  struct Peer {
    Bucket warnings;
    Bucket lines;
    long long leftOut = 0;
  };
  Peer& Find(const std::string& address, Clock::time_point now);

  std::mutex mutex_;
  std::map<std::string, Peer> peers_;
  Peer shared_;
  bool sharedStarted_ = false;
  Bucket allWarnings_;
  bool allStarted_ = false;
  std::set<std::string> refused_;
  bool refusedFull_ = false;
};

}  // namespace vortaq::fileservice
