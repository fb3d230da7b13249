/*
 * Decides whether a login goes through, joining the password test with two failure counts, one per
 * address and one per address and user. Check first asks both throttles for a running lock, then
 * has the configuration test the password, and on failure records the attempt and holds the
 * calling thread for a growing delay. SetLimits derives the limits of both throttles from one set,
 * and a MaxFailures of 0 switches locking off. SendLoginLocked packs the remaining wait in whole
 * seconds as an exception.
 */
#include "server/server/login_guard.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <thread>

#include "base/engine_error.h"
#include "server/config/configuration.h"
#include "server/connection/connection_exchange.h"

namespace vortaq {

namespace {

TReconnectThrottle::TLimits ThrottleLimits(const TLoginGuard::TLimits& Limits) {
  TReconnectThrottle::TLimits t;
  t.MaxRefusals = Limits.MaxFailures;
  t.Window = Limits.Window;
  t.Penalty = Limits.Penalty;
  return t;
}

// One address and user; user names compare without case.
std::string PairKey(const std::string& Address, const std::string& User) {
  std::string key = Address + '\n';
  for (const char c : User) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

bool IsLoopbackAddress(const std::string& Address) {
  std::string a = Address;
  for (const char* mapped : {"::ffff:", "::FFFF:"}) {
    if (a.rfind(mapped, 0) == 0) a.erase(0, 7);
  }
  return a == "::1" || (a.rfind("127.", 0) == 0 && a.size() > 4);
}

const char* TLoginGuard::RefusalText(TVerdict Verdict, const char* InvalidText) {
  switch (Verdict) {
    case TVerdict::Locked:
      return "Login refused, too many failed attempts";
    case TVerdict::DefaultPassword:
      return "Login refused, the administrator's default password is accepted only on this machine";
    default:
      return InvalidText;
  }
}

void SendLoginLocked(TConnectionExchange& X, const std::string& ServerName, const std::string& User,
                     std::chrono::steady_clock::duration Wait) {
  TErrorNames names;
  names.RemoteName = ServerName;
  names.UserName = User;
  names.Message = std::to_string(TLoginGuard::WaitSeconds(Wait));
  X.BeginPack(VORTAQ_REMOTELOGINLOCKED);
  X.PackException(EVORTAQEngineError(VORTAQ_REMOTELOGINLOCKED, names, 0, 0));
  X.EndPack();
}

int TLoginGuard::WaitSeconds(TClock::duration Wait) {
  // Rounded up and kept between 1 and 86400, so a wait of 200 ms is told as 1 second and never as
  // 0.
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(Wait).count();
  return static_cast<int>(std::clamp<std::int64_t>(seconds, 1, 24 * 3600));
}

TLoginGuard::TLoginGuard(const TLimits& Limits) { SetLimits(Limits); }

void TLoginGuard::SetLimits(const TLimits& Limits) {
  FLimits = Limits;
  TReconnectThrottle::TLimits pairs = ThrottleLimits(Limits);
  TReconnectThrottle::TLimits addresses = pairs;
  addresses.MaxRefusals = Limits.MaxFailures > 0 ? Limits.MaxAddressFailures : 0;
  FAddressUsers.SetLimits(pairs);
  FAddresses.SetLimits(addresses);
}

TLoginGuard::TClock::duration TLoginGuard::DelayAfterFailure(const std::string& Address, const std::string& User,
                                                             TClock::time_point Now) {
  // The current failure is not recorded yet, hence the + 1. With SlowAfter 2, FirstDelay 1 s and
  // MaxDelay 5 s, the third failure waits 1 s, the fourth 2 s, the fifth 4 s, and the sixth
  // doubles to 8 s and is cut to 5 s.
  const int failures = FAddressUsers.Count(PairKey(Address, User), Now) + 1;
  if (failures <= FLimits.SlowAfter || FLimits.FirstDelay <= TClock::duration::zero()) return TClock::duration::zero();
  TClock::duration delay = FLimits.FirstDelay;
  for (int i = FLimits.SlowAfter + 1; i < failures && delay < FLimits.MaxDelay; ++i) delay *= 2;
  return std::min(delay, FLimits.MaxDelay);
}

TLoginGuard::TVerdict TLoginGuard::Check(TConfiguration& Config, const std::string& Address,
                                         const std::string& User, const std::string& Password, bool WellFormed,
                                         TClock::duration* LockedFor, TClock::time_point Now) {
  const std::string pair = PairKey(Address, User);
  if (FLimits.MaxFailures > 0) {
    const TClock::duration locked = std::max(FAddresses.BlockedFor(Address, Now), FAddressUsers.BlockedFor(pair, Now));
    if (locked > TClock::duration::zero()) {
      // Neither counted nor prolonging: the lock ends when it was set to.
      if (LockedFor != nullptr) *LockedFor = locked;
      return TVerdict::Locked;
    }
  }
  if (WellFormed && !User.empty() && Config.LoginUser(User, Password)) {
    // This verdict returns before either throttle is touched: the password was right, so it is no
    // failure, but the earlier failures of the pair stay counted.
    if (Password == kDefaultAdminPassword && Config.CheckForAdministrator(User) && !IsLoopbackAddress(Address)) {
      return TVerdict::DefaultPassword;
    }
    // Clears the pair alone. The address keeps its count, so one good login does not wipe out
    // failures made there under other user names.
    FAddressUsers.Accepted(pair);
    return TVerdict::Accepted;
  }
  const TClock::duration delay = DelayAfterFailure(Address, User, Now);
  // With a maximum of 0 the throttle would treat the first entry as blocked (0 >= 0), so nothing
  // is recorded for addresses when their limit is off.
  if (FLimits.MaxFailures > 0 && FLimits.MaxAddressFailures > 0) FAddresses.Refused(Address, Now);
  FAddressUsers.Refused(pair, Now);
  // Sleeps after recording, so parallel attempts already see this failure, and the throttles' own
  // locks are free meanwhile.
  if (delay > TClock::duration::zero()) std::this_thread::sleep_for(delay);
  return TVerdict::Invalid;
}

}  // namespace vortaq
