#include "server/server/login_guard.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "server/config/configuration.h"

namespace vortaq {

namespace {

TReconnectThrottle::TLimits ThrottleLimits(const TLoginGuard::TLimits& Limits) {
  TReconnectThrottle::TLimits t;
  t.MaxRefusals = Limits.MaxFailures;
  t.Window = Limits.Window;
  t.Penalty = Limits.Penalty;
  return t;
}

// User names compare without case.
std::string UserKey(const std::string& User) {
  std::string key = User;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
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
    case TVerdict::Refused:
      return "Login refused, too many failed attempts";
    case TVerdict::DefaultPassword:
      return "Login refused, the administrator's default password is accepted only on this machine";
    default:
      return InvalidText;
  }
}

TLoginGuard::TLoginGuard(const TLimits& Limits)
    : FLimits(Limits), FAddresses(ThrottleLimits(Limits)), FUsers(ThrottleLimits(Limits)) {}

void TLoginGuard::SetLimits(const TLimits& Limits) {
  FLimits = Limits;
  FAddresses.SetLimits(ThrottleLimits(Limits));
  FUsers.SetLimits(ThrottleLimits(Limits));
}

TLoginGuard::TClock::duration TLoginGuard::DelayAfterFailure(const std::string& Address, const std::string& User,
                                                             TClock::time_point Now) {
  const int failures = std::max(FAddresses.Count(Address, Now), FUsers.Count(UserKey(User), Now)) + 1;
  if (failures <= FLimits.SlowAfter || FLimits.FirstDelay <= TClock::duration::zero()) return TClock::duration::zero();
  TClock::duration delay = FLimits.FirstDelay;
  for (int i = FLimits.SlowAfter + 1; i < failures && delay < FLimits.MaxDelay; ++i) delay *= 2;
  return std::min(delay, FLimits.MaxDelay);
}

TLoginGuard::TVerdict TLoginGuard::Check(TConfiguration& Config, const std::string& Address,
                                         const std::string& User, const std::string& Password, bool WellFormed) {
  const std::string userKey = UserKey(User);
  if (FLimits.MaxFailures > 0 && (FAddresses.Blocked(Address) || FUsers.Blocked(userKey))) {
    FAddresses.Refused(Address);
    return TVerdict::Refused;
  }
  if (WellFormed && !User.empty() && Config.LoginUser(User, Password)) {
    if (Password == kDefaultAdminPassword && Config.CheckForAdministrator(User) && !IsLoopbackAddress(Address)) {
      return TVerdict::DefaultPassword;
    }
    FUsers.Accepted(userKey);
    return TVerdict::Accepted;
  }
  const TClock::duration delay = DelayAfterFailure(Address, User);
  FAddresses.Refused(Address);
  FUsers.Refused(userKey);
  if (delay > TClock::duration::zero()) std::this_thread::sleep_for(delay);
  return TVerdict::Invalid;
}

}  // namespace vortaq
