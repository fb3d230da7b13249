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
// The lines of requests given up for a newcomer have buckets of their own
// (kGivenUpBurst for each address, then one every kGivenUpEveryMs; all
// together kAllGivenUpBurst, then kAllGivenUpPerSecond), so a flood of
// refusals never crowds them out. Those left out are counted per address
// and never lost: the next such line of the address carries the count, and
// GivenUpOverdue hands out the counts of the addresses whose buckets allow
// a line again, for a summary line each.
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
#include <utility>
#include <vector>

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
  static constexpr double kGivenUpBurst = 20;
  static constexpr double kGivenUpEveryMs = 3000;
  static constexpr double kAllGivenUpBurst = 200;
  static constexpr double kAllGivenUpPerSecond = 10;

  struct Pass {
    bool write = false;
    // Lines of this address left out since its last line written.
    long long leftOut = 0;
  };

  // Whether a line for address may be written now.
  Pass Admit(const std::string& address, bool warning, Clock::time_point now = Clock::now());
  bool FirstRefusal(const std::string& address);
  // Whether the line of a request of address given up may be written now;
  // leftOut counts those of the address left out before.
  Pass AdmitGivenUp(const std::string& address, Clock::time_point now = Clock::now());
  // The addresses with given-up requests left out whose buckets allow a
  // line now, with their counts (taken: the caller writes them).
  std::vector<std::pair<std::string, long long>> GivenUpOverdue(Clock::time_point now = Clock::now());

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
    Bucket givenUp;
    long long leftOut = 0;
    long long givenUpLeftOut = 0;
  };
  Peer& Find(const std::string& address, Clock::time_point now);

  std::mutex mutex_;
  std::map<std::string, Peer> peers_;
  Peer shared_;
  bool sharedStarted_ = false;
  Bucket allWarnings_;
  bool allStarted_ = false;
  Bucket allGivenUp_;
  std::set<std::string> refused_;
  bool refusedFull_ = false;
};

}  // namespace vortaq::fileservice
