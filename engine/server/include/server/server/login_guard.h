// TLoginGuard: the checks around a log-in's user and password, for the
// data and the administration port alike.
//
//  1. Failed log-ins are counted per client address and per user (two
//     reconnect-style throttles). From the failure after SlowAfter on, the
//     failed reply waits FirstDelay, doubling each time up to MaxDelay; at
//     MaxFailures within Window the address or user is refused for Penalty
//     without comparing anything. Attempts refused so prolong the
//     address's penalty, not the user's, so one guessing address cannot
//     keep a user out for ever. MaxFailures 0 refuses no one, FirstDelay 0
//     makes no failure wait.
//  2. A successful log-in forgets its user's failures (its address keeps
//     them, so a valid account cannot reset the guessing of another).
//  3. An administrator with the configuration's default password is
//     refused from every address outside the loopback.
// Thread-safe.
#pragma once

#include <chrono>
#include <string>

#include "server/server/reconnect_throttle.h"

namespace vortaq {

class TConfiguration;

// 127.0.0.0/8, ::1 and their IPv4-mapped forms.
bool IsLoopbackAddress(const std::string& Address);

// A connection is closed after this many failed log-ins.
inline constexpr int kMaxFailedLogins = 3;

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
  };

  enum class TVerdict { Accepted, Invalid, Refused, DefaultPassword };

  TLoginGuard() : TLoginGuard(TLimits{}) {}
  explicit TLoginGuard(const TLimits& Limits);
  // Before the ports open.
  void SetLimits(const TLimits& Limits);

  // Checks the log-in (WellFormed false: the block could not be read) and,
  // for a failure, waits its delay before returning.
  // Invalid: InvalidText; the others say why.
  static const char* RefusalText(TVerdict Verdict, const char* InvalidText);

  TVerdict Check(TConfiguration& Config, const std::string& Address, const std::string& User,
                 const std::string& Password, bool WellFormed);
  // The delay the next failure of Address and User would wait, at Now.
  TClock::duration DelayAfterFailure(const std::string& Address, const std::string& User,
                                     TClock::time_point Now = TClock::now());

 private:
  TLimits FLimits;
  TReconnectThrottle FAddresses;
  TReconnectThrottle FUsers;
};

}  // namespace vortaq
