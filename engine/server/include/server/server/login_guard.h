// TLoginGuard: the checks around a log-in's user and password, for the
// data and the administration port alike.
//
//  1. Failed log-ins are counted per client address and user together,
//     and per client address alone. From the failure after SlowAfter of an
//     address and user on, the failed reply waits FirstDelay, doubling
//     each time up to MaxDelay. At MaxFailures of one address and user
//     within Window, that user is locked out from that address, and at
//     MaxAddressFailures of one address (any users) that address is, for
//     Penalty from the failure that reached the bound; a log-in tried
//     while locked out is refused without comparing anything and neither
//     counts nor prolongs the lock. A user is never locked out from an
//     address that did not fail, so one guessing address cannot keep a
//     user out elsewhere. MaxFailures 0 locks no one out (nor does
//     MaxAddressFailures 0 an address); FirstDelay 0 makes no failure wait.
//  2. A successful log-in forgets its address and user's failures (its
//     address keeps its own count, so a valid account cannot reset the
//     guessing of others).
//  3. An administrator with the configuration's default password is
//     refused from every address outside the loopback.
// Thread-safe.
#pragma once

#include <chrono>
#include <string>

#include "server/server/reconnect_throttle.h"

namespace vortaq {

class TConfiguration;
class TConnectionExchange;

// 127.0.0.0/8, ::1 and their IPv4-mapped forms.
bool IsLoopbackAddress(const std::string& Address);

// A connection is closed after this many failed log-ins.
inline constexpr int kMaxFailedLogins = 3;

// The reply to a log-in refused as Locked: 11316 with the error items, the
// message item the whole seconds Wait still lasts.
void SendLoginLocked(TConnectionExchange& X, const std::string& ServerName, const std::string& User,
                     std::chrono::steady_clock::duration Wait);

class TLoginGuard {
 public:
  using TClock = std::chrono::steady_clock;

  struct TLimits {
    int SlowAfter = 2;
    TClock::duration FirstDelay = std::chrono::milliseconds(250);
    TClock::duration MaxDelay = std::chrono::seconds(2);
    int MaxFailures = 6;
    TClock::duration Window = std::chrono::seconds(60);
    TClock::duration Penalty = std::chrono::seconds(60);
    int MaxAddressFailures = 30;
  };

  enum class TVerdict { Accepted, Invalid, Locked, DefaultPassword };

  TLoginGuard() : TLoginGuard(TLimits{}) {}
  explicit TLoginGuard(const TLimits& Limits);
  // Before the ports open.
  void SetLimits(const TLimits& Limits);

  // The log line of a refusal: InvalidText for Invalid, else why.
  static const char* RefusalText(TVerdict Verdict, const char* InvalidText);
  // Whole seconds of a lock-out's wait, at least 1.
  static int WaitSeconds(TClock::duration Wait);

  // Checks the log-in (WellFormed false: the block could not be read) and,
  // for a failure, waits its delay before returning. Locked gives in
  // LockedFor how long the lock-out still lasts.
  TVerdict Check(TConfiguration& Config, const std::string& Address, const std::string& User,
                 const std::string& Password, bool WellFormed, TClock::duration* LockedFor = nullptr,
                 TClock::time_point Now = TClock::now());
  // The delay the next failure of Address and User would wait, at Now.
  TClock::duration DelayAfterFailure(const std::string& Address, const std::string& User,
                                     TClock::time_point Now = TClock::now());

 private:
  TLimits FLimits;
  TReconnectThrottle FAddresses;
  TReconnectThrottle FAddressUsers;
};

}  // namespace vortaq
