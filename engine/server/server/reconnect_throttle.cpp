/*
 * Counts refusals per key and blocks a key once they reach MaxRefusals. Refused creates or raises
 * an entry, Accepted drops it, and Blocked, BlockedFor and Count read it, treating an expired
 * entry as absent. Entries and limits share FLock, which each public method takes itself; Counts
 * and MakeRoom rely on their caller holding it.
 */
#include "server/server/reconnect_throttle.h"

#include <algorithm>

namespace vortaq {

bool TReconnectThrottle::Counts(const TEntry& Entry, TClock::time_point Now) const {
  // Below the maximum an entry lives for Window from its first refusal; at the maximum it lives
  // for Penalty from its last. With a maximum of 3 and a window of 60 s, two refusals at 0 s and
  // 50 s are forgotten at 60 s, while a third at 55 s starts the penalty there.
  if (Entry.Refusals >= FLimits.MaxRefusals) return Now - Entry.Last < FLimits.Penalty;
  return Now - Entry.First < FLimits.Window;
}

bool TReconnectThrottle::Blocked(const std::string& Address, TClock::time_point Now) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FEntries.find(Address);
  if (it == FEntries.end()) return false;
  if (!Counts(it->second, Now)) {
    FEntries.erase(it);
    return false;
  }
  return it->second.Refusals >= FLimits.MaxRefusals;
}

TReconnectThrottle::TClock::duration TReconnectThrottle::BlockedFor(const std::string& Address,
                                                                   TClock::time_point Now) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FEntries.find(Address);
  if (it == FEntries.end() || it->second.Refusals < FLimits.MaxRefusals || !Counts(it->second, Now)) {
    return TClock::duration::zero();
  }
  // Above zero here, since Counts has just shown that less than Penalty has passed since the last
  // refusal.
  return FLimits.Penalty - (Now - it->second.Last);
}

void TReconnectThrottle::Refused(const std::string& Address, TClock::time_point Now) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FEntries.find(Address);
  if (it != FEntries.end() && !Counts(it->second, Now)) {
    FEntries.erase(it);
    it = FEntries.end();
  }
  if (it == FEntries.end()) {
    // Room is made before the insertion, so the new entry cannot be chosen as the victim. It
    // starts with 0 refusals and is raised to 1 below.
    MakeRoom(Now);
    it = FEntries.emplace(Address, TEntry{0, Now, Now}).first;
  }
  // Refusals while blocked prolong the penalty.
  it->second.Refusals = std::min(it->second.Refusals + 1, FLimits.MaxRefusals);
  it->second.Last = Now;
}

void TReconnectThrottle::Accepted(const std::string& Address) {
  std::lock_guard<std::mutex> guard(FLock);
  FEntries.erase(Address);
}

void TReconnectThrottle::SetLimits(const TLimits& Limits) {
  std::lock_guard<std::mutex> guard(FLock);
  FLimits = Limits;
}

int TReconnectThrottle::Count(const std::string& Address, TClock::time_point Now) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FEntries.find(Address);
  return it == FEntries.end() || !Counts(it->second, Now) ? 0 : it->second.Refusals;
}

std::size_t TReconnectThrottle::Size() {
  std::lock_guard<std::mutex> guard(FLock);
  return FEntries.size();
}

void TReconnectThrottle::MakeRoom(TClock::time_point Now) {
  if (FEntries.size() < FLimits.MaxAddresses) return;
  for (auto it = FEntries.begin(); it != FEntries.end();) {
    it = Counts(it->second, Now) ? std::next(it) : FEntries.erase(it);
  }
  // Then the oldest of the addresses not blocked, so that refusals from
  // many addresses cannot push a blocked one out; blocked ones last.
  const int max = FLimits.MaxRefusals;
  // Reached with work left only if dropping expired entries was not enough. An unblocked entry
  // sorts before a blocked one, and equals sort by their last refusal.
  while (FEntries.size() >= FLimits.MaxAddresses) {
    auto victim = std::min_element(FEntries.begin(), FEntries.end(), [max](const auto& A, const auto& B) {
      const bool a = A.second.Refusals >= max, b = B.second.Refusals >= max;
      return a != b ? !a : A.second.Last < B.second.Last;
    });
    FEntries.erase(victim);
  }
}

}  // namespace vortaq
