/*
 * Decides which log lines get written, so that one noisy address, or many together, cannot fill
 * the log. Each address has token buckets that refill with time, and warnings and given-up lines
 * must also pass a bucket shared by all addresses. A refused line is counted, and the next
 * admitted one of its kind carries that count out; GivenUpOverdue hands over given-up counts
 * without waiting for another such line. The public methods here hold mutex_, since Find returns a
 * reference into the shared state.
 */
#include "fileservice/log_gate.h"

#include <algorithm>

namespace vortaq::fileservice {

namespace {

constexpr double kWarningsPerMs = 1.0 / LogGate::kWarningEveryMs;
// The floating divisor keeps the fraction: 20 lines a second would be 0.02 tokens a millisecond.
constexpr double kLinesPerMs = LogGate::kLinesPerSecond / 1000.0;
constexpr double kAllWarningsPerMs = 1.0 / LogGate::kAllWarningEveryMs;
constexpr double kGivenUpPerMs = 1.0 / LogGate::kGivenUpEveryMs;
constexpr double kAllGivenUpPerMs = LogGate::kAllGivenUpPerSecond / 1000.0;

double Elapsed(LogGate::Clock::time_point from, LogGate::Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

std::string Clipped(const std::string& text, std::size_t most) {
  if (text.size() <= most) return text;
  // The limit bounds the kept bytes, not the result: "abcdef" with most 3 becomes "abc... (6
  // bytes)".
  return text.substr(0, most) + "... (" + std::to_string(text.size()) + " bytes)";
}

bool LogGate::Bucket::Take(double burst, double perMs, Clock::time_point now) {
  // Callers read now before they get the mutex, so it can lie behind filled; the refill is then
  // skipped and filled never moves back.
  if (now > filled) {
    // With burst 5 and 0.001 tokens a millisecond, 1 token after 2500 ms becomes 3.5, and taking
    // one leaves 2.5.
    tokens = std::min(burst, tokens + Elapsed(filled, now) * perMs);
    filled = now;
  }
  if (tokens < 1) return false;
  tokens -= 1;
  return true;
}

bool LogGate::Bucket::Full(double burst, double perMs, Clock::time_point now) const {
  return tokens + std::max(0.0, Elapsed(filled, now)) * perMs >= burst;
}

LogGate::Peer& LogGate::Find(const std::string& address, Clock::time_point now) {
  // The buckets shared by every address start full at the first line.
  if (!allStarted_) {
    allWarnings_ = {kAllWarningBurst, now};
    allGivenUp_ = {kAllGivenUpBurst, now};
    allStarted_ = true;
  }
  const auto fresh = [now](Peer& p) {
    p.warnings = {kWarningBurst, now};
    p.lines = {kLineBurst, now};
    p.givenUp = {kGivenUpBurst, now};
  };
  if (const auto it = peers_.find(address); it != peers_.end()) return it->second;
  if (peers_.size() >= kMaxAddresses) {
    for (auto it = peers_.begin(); it != peers_.end();) {
      const Peer& p = it->second;
      // An entry goes only when it owes no count and its buckets are full again, so recreating it
      // later gives the same state.
      const bool idle = p.leftOut == 0 && p.givenUpLeftOut == 0 &&
                        p.givenUp.Full(kGivenUpBurst, kGivenUpPerMs, now) &&
                        p.warnings.Full(kWarningBurst, kWarningsPerMs, now) &&
                        p.lines.Full(kLineBurst, kLinesPerMs, now);
      it = idle ? peers_.erase(it) : std::next(it);
    }
  }
  if (peers_.size() >= kMaxAddresses) {
    // Filled once only: addresses that find no room share these buckets and counts from then on.
    if (!sharedStarted_) fresh(shared_), sharedStarted_ = true;
    return shared_;
  }
  Peer& p = peers_[address];
  fresh(p);
  return p;
}

LogGate::Pass LogGate::Admit(const std::string& address, bool warning, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Peer& p = Find(address, now);
  // The address's own bucket is asked first, so an address that has used up its warnings draws
  // nothing from the shared one.
  const bool write = warning ? p.warnings.Take(kWarningBurst, kWarningsPerMs, now) &&
                                   allWarnings_.Take(kAllWarningBurst, kAllWarningsPerMs, now)
                             : p.lines.Take(kLineBurst, kLinesPerMs, now);
  Pass pass;
  if (!write) {
    ++p.leftOut;
    return pass;
  }
  pass.write = true;
  pass.leftOut = std::exchange(p.leftOut, 0);
  return pass;
}

LogGate::Pass LogGate::AdmitGivenUp(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Peer& p = Find(address, now);
  Pass pass;
  if (!p.givenUp.Take(kGivenUpBurst, kGivenUpPerMs, now) ||
      !allGivenUp_.Take(kAllGivenUpBurst, kAllGivenUpPerMs, now)) {
    ++p.givenUpLeftOut;
    return pass;
  }
  pass.write = true;
  pass.leftOut = std::exchange(p.givenUpLeftOut, 0);
  return pass;
}

std::vector<std::pair<std::string, long long>> LogGate::GivenUpOverdue(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, long long>> due;
  if (!allStarted_) return due;
  const auto visit = [&](const std::string& address, Peer& p) {
    if (p.givenUpLeftOut == 0 || !p.givenUp.Take(kGivenUpBurst, kGivenUpPerMs, now)) return;
    if (!allGivenUp_.Take(kAllGivenUpBurst, kAllGivenUpPerMs, now)) {
      // The shared bucket refused, so the address gets its token back and its count stays for a
      // later call.
      p.givenUp.tokens += 1;
      return;
    }
    due.emplace_back(address, std::exchange(p.givenUpLeftOut, 0));
  };
  for (auto& [address, p] : peers_) visit(address, p);
  if (sharedStarted_) visit("(other addresses)", shared_);
  return due;
}

bool LogGate::FirstRefusal(const std::string& address) {
  std::lock_guard lock(mutex_);
  // True the first time an address is recorded. Once the set is full nothing more is added, and
  // one single further call returns true.
  if (refused_.size() < kMaxAddresses) return refused_.insert(address).second;
  return !std::exchange(refusedFull_, true);
}

}  // namespace vortaq::fileservice
