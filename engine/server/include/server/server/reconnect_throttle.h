// TReconnectThrottle: slows down a client that guesses reconnect
// credentials.
//
// Each refused reconnect is counted against a key: the client's address
// and process (Key), so one process that guesses does not shut out the
// other workstations behind the same address. Once a
// address has MaxRefusals refusals within Window, every reconnect from it is
// refused without comparing anything until Penalty has passed since the
// last of them. An accepted reconnect forgets the address's refusals.
// The table keeps at most MaxAddresses addresses: when full, entries that
// no longer count are dropped, then the oldest not blocked, and only then
// blocked ones. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace vortaq {

class TReconnectThrottle {
 public:
  using TClock = std::chrono::steady_clock;

  struct TLimits {
    int MaxRefusals = 5;
    TClock::duration Window = std::chrono::seconds(60);
    TClock::duration Penalty = std::chrono::seconds(60);
    std::size_t MaxAddresses = 4096;
  };

  TReconnectThrottle() = default;
  explicit TReconnectThrottle(const TLimits& Limits) : FLimits(Limits) {}
  void SetLimits(const TLimits& Limits);

  static std::string Key(const std::string& Address, const std::string& Process) {
    return Address + '\n' + Process;
  }

  // True when reconnects from Address are refused at Now.
  bool Blocked(const std::string& Address, TClock::time_point Now = TClock::now());
  // How long Address stays refused from Now; zero when it is not.
  TClock::duration BlockedFor(const std::string& Address, TClock::time_point Now = TClock::now());
  void Refused(const std::string& Address, TClock::time_point Now = TClock::now());
  void Accepted(const std::string& Address);
  // The refusals that count for Address at Now.
  int Count(const std::string& Address, TClock::time_point Now = TClock::now());
  std::size_t Size();

 private:
  struct TEntry {
    int Refusals = 0;
    TClock::time_point First;
    TClock::time_point Last;
  };
  bool Counts(const TEntry& Entry, TClock::time_point Now) const;
  void MakeRoom(TClock::time_point Now);

  TLimits FLimits;
  std::mutex FLock;
  std::map<std::string, TEntry> FEntries;
};

}  // namespace vortaq
