// Guessed log-ins: the guard's delays and lock-outs on their own (a user
// locked out only from the address that failed, an address guessing many
// users locked out for all, a try during a lock-out neither counted nor
// prolonging it), then against real connections on loopback to both
// ports: a connection closed after three failures, a lock-out answered
// with its own code and the seconds it lasts (and logged), and the
// administrator's default password accepted only from the loopback.
#include "server/server/login_guard.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "server/config/configuration.h"
#include "support/server_fixture.h"
#include "support/server_harness.h"

namespace vortaq {
namespace {
namespace login_guard_test {

using namespace std::chrono_literals;
using testing::HarnessOptions;
using testing::RawClient;
using testing::ServerHarness;
using TVerdict = TLoginGuard::TVerdict;

struct NoLog final : TServerLogSink {
  void LogEvent(TLogCategory, TLogEventType, const std::string&) override {}
};

TEST(LoginGuard, LoopbackAddresses) {
  const struct {
    const char* address;
    bool loopback;
  } cases[] = {{"127.0.0.1", true},      {"127.4.5.6", true}, {"::1", true},      {"::ffff:127.0.0.1", true},
               {"10.0.0.5", false},      {"128.0.0.1", false}, {"", false},        {"127.", false},
               {"::ffff:10.0.0.1", false}, {"1127.0.0.1", false}};
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackAddress(c.address), c.loopback) << c.address;
}

class LoginGuardRules : public ServerFixture {
 protected:
  LoginGuardRules() {
    config_.SetDefault();  // the administrator "Admin" with its default password
    config_.AddUser("ann", "segredo", "", false, 100);
  }
  TVerdict Check(const char* Address, const char* User, const char* Password,
                 TLoginGuard::TClock::time_point Now = TLoginGuard::TClock::now(),
                 TLoginGuard::TClock::duration* Locked = nullptr) {
    return guard_.Check(config_, Address, User, Password, true, Locked, Now);
  }
  NoLog log_;
  TConfiguration config_{engine_, &log_};
  TLoginGuard::TLimits limits_{2, 1ms, 4ms, 6, 60s, 60s, 10};
  TLoginGuard guard_{limits_};
};

TEST_F(LoginGuardRules, FailuresWaitLongerThenTheUserIsLockedOutFromThatAddressOnly) {
  // The delay the next failure waits, before each failure in turn.
  const std::chrono::milliseconds expected[] = {0ms, 0ms, 1ms, 2ms, 4ms, 4ms};
  for (const auto delay : expected) {
    EXPECT_EQ(guard_.DelayAfterFailure("10.0.0.5", "ann"), delay);
    EXPECT_EQ(Check("10.0.0.5", "ann", "errada"), TVerdict::Invalid);
  }
  const struct {
    const char* address;
    const char* user;
    const char* password;
    TVerdict verdict;
    const char* why;
  } cases[] = {
      {"10.0.0.5", "ann", "segredo", TVerdict::Locked, "refused without comparing"},
      {"10.0.0.5", "ANN", "segredo", TVerdict::Locked, "user names without case"},
      {"10.0.0.6", "ann", "segredo", TVerdict::Accepted, "never locked out from an address that did not fail"},
      {"10.0.0.5", "Admin", kDefaultAdminPassword, TVerdict::DefaultPassword, "another user of that address, checked"},
      {"10.0.0.5", "Admin", "errada", TVerdict::Invalid, "another user of that address, compared"},
  };
  for (const auto& c : cases) EXPECT_EQ(Check(c.address, c.user, c.password), c.verdict) << c.why;
}

TEST_F(LoginGuardRules, AnAddressGuessingManyUsersIsLockedOutForAll) {
  const auto now = TLoginGuard::TClock::now();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Check("10.0.0.5", ("user" + std::to_string(i)).c_str(), "x", now), TVerdict::Invalid) << i;
  }
  TLoginGuard::TClock::duration locked{};
  EXPECT_EQ(Check("10.0.0.5", "ann", "segredo", now + 1s, &locked), TVerdict::Locked);
  EXPECT_EQ(locked, 59s);
  EXPECT_EQ(Check("10.0.0.6", "ann", "segredo", now + 1s), TVerdict::Accepted);
}

TEST_F(LoginGuardRules, ATryDuringTheLockOutNeitherCountsNorProlongsIt) {
  const auto start = TLoginGuard::TClock::now();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Check("10.0.0.5", "ann", "errada", start), TVerdict::Invalid);
  // Tries every five seconds through the minute (an administrator kept out
  // for ever by them before).
  TLoginGuard::TClock::duration locked{};
  for (auto at = 5s; at < 60s; at += 5s) {
    EXPECT_EQ(Check("10.0.0.5", "ann", "errada", start + at, &locked), TVerdict::Locked) << at.count();
    EXPECT_EQ(locked, 60s - at);
    EXPECT_EQ(TLoginGuard::WaitSeconds(locked), (60s - at).count());
  }
  EXPECT_EQ(Check("10.0.0.5", "ann", "segredo", start + 60s), TVerdict::Accepted) << "a minute after the sixth";
  EXPECT_EQ(TLoginGuard::WaitSeconds(1ms), 1) << "never 0";
}

TEST_F(LoginGuardRules, ASuccessForgetsTheUsersFailuresNotTheAddresss) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Check("10.0.0.5", "ann", "x"), TVerdict::Invalid);
  EXPECT_EQ(Check("10.0.0.5", "ann", "segredo"), TVerdict::Accepted);
  EXPECT_EQ(Check("10.0.0.5", "ann", "errada"), TVerdict::Invalid) << "one failure, counted afresh";
  EXPECT_EQ(Check("10.0.0.5", "ann", "segredo"), TVerdict::Accepted);
  // The address kept its 6: four more of anyone lock it out.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Check("10.0.0.5", "bob", "x"), TVerdict::Invalid);
  EXPECT_EQ(Check("10.0.0.5", "ann", "segredo"), TVerdict::Locked);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Check("10.0.0.7", "cid", "x"), TVerdict::Invalid);
  EXPECT_EQ(guard_.Check(config_, "10.0.0.7", "cid", "x", false), TVerdict::Invalid) << "a bad block counts";
  EXPECT_EQ(guard_.DelayAfterFailure("10.0.0.7", "cid"), 4ms);
  EXPECT_EQ(guard_.DelayAfterFailure("10.0.0.7", "other"), 0ms) << "delays are per address and user";
}

TEST_F(LoginGuardRules, ZeroFailuresLockNoOneOut) {
  guard_.SetLimits({2, 0ms, 0ms, 0, 60s, 60s, 10});
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Check("10.0.0.5", "ann", "x"), TVerdict::Invalid);
  EXPECT_EQ(Check("10.0.0.5", "ann", "segredo"), TVerdict::Accepted);
}

TEST_F(LoginGuardRules, TheDefaultAdministratorPasswordOnlyFromTheLoopback) {
  config_.AddUser("chefe", kDefaultAdminPassword, "", true, 10);
  for (const char* user : {"Admin", "chefe"}) {
    EXPECT_EQ(Check("10.0.0.5", user, kDefaultAdminPassword), TVerdict::DefaultPassword);
    EXPECT_EQ(Check("127.0.0.1", user, kDefaultAdminPassword), TVerdict::Accepted);
  }
  config_.AddUser("clerk", kDefaultAdminPassword, "", false, 10);
  EXPECT_EQ(Check("10.0.0.5", "clerk", kDefaultAdminPassword), TVerdict::Accepted)
      << "only administrators";
  config_.ModifyUserPassword("Admin", "trocada");
  EXPECT_EQ(Check("10.0.0.5", "Admin", "trocada"), TVerdict::Accepted);
}

TEST(LoginGuardServed, AConnectionClosesAfterThreeFailuresAndALockOutSaysHowLong) {
  // The server's limits but for the failures' waits, which grow to seconds
  // and are the rules' tests' above.
  HarnessOptions options;
  options.loginLimits = TLoginGuard::TLimits{};
  options.loginLimits->FirstDelay = options.loginLimits->MaxDelay = 1ms;
  ServerHarness h(options);
  h.server->StartAdminServer();
  {
    RawClient raw(h.engine, h.Port(), "127.0.0.2");
    ASSERT_EQ(raw.Connect(), 0);
    EXPECT_EQ(raw.Login("ann", "errada1"), VORTAQ_REMOTEINVLOGIN);
    EXPECT_EQ(raw.Login("ann", "errada2"), VORTAQ_REMOTEINVLOGIN);
    EXPECT_EQ(raw.Login("ann", "errada3"), VORTAQ_REMOTEINVLOGIN);
    EXPECT_TRUE(raw.ClosedByServer());
  }
  // Three more on fresh connections reach six for this address and user.
  for (int i = 0; i < 3; ++i) {
    RawClient raw(h.engine, h.Port(), "127.0.0.2");
    ASSERT_EQ(raw.Connect(), 0);
    EXPECT_EQ(raw.Login("ann", "errada"), VORTAQ_REMOTEINVLOGIN);
  }
  // Both ports answer the lock-out with its own code, the seconds left in
  // the message item, and close.
  for (const std::uint16_t port : {h.Port(), h.server->AdminPort()}) {
    RawClient raw(h.engine, port, "127.0.0.2");
    ASSERT_EQ(raw.Connect(42900, true), 0);
    EXPECT_EQ(raw.Login("ann", "segredo"), VORTAQ_REMOTELOGINLOCKED) << "refused even with the right password";
    EXPECT_EQ(raw.Reply().UnpackText(), "ann");
    for (int i = 0; i < 4; ++i) raw.Reply().SkipUnpack();
    const int seconds = std::stoi(raw.Reply().UnpackText());
    EXPECT_TRUE(seconds > 0 && seconds <= 60) << seconds;
    EXPECT_TRUE(raw.ClosedByServer());
  }
  EXPECT_EQ(h.LogCount("Login refused, too many failed attempts"), 2);
  EXPECT_EQ(h.LogCount("Invalid login"), 6);

  // The engine's client raises it with the server, the user and the wait,
  // once, without asking again; from the loopback's first address, which
  // never failed, ann logs in.
  for (int i = 0; i < 6; ++i) {
    RawClient raw(h.engine, h.Port(), "127.0.0.1");
    ASSERT_EQ(raw.Connect(), 0);
    EXPECT_EQ(raw.Login("bia", "errada"), VORTAQ_REMOTEINVLOGIN);
  }
  try {
    h.Client("bia", "senha");
    ADD_FAILURE() << "logged in while locked out";
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), VORTAQ_REMOTELOGINLOCKED);
    EXPECT_EQ(e.UserName(), "bia");
    const std::string text = e.what();
    EXPECT_NE(text.find("at '127.0.0.1'"), std::string::npos) << text;
    EXPECT_NE(text.find("try again in " + e.ErrorMessage() + " seconds"), std::string::npos) << text;
    EXPECT_GT(std::stoi(e.ErrorMessage()), 0) << text;
  }
  EXPECT_NO_THROW(h.Client("ann", "segredo"));
}

TEST(LoginGuardServed, TheDefaultAdministratorPasswordWorksFromTheLoopbackOnBothPorts) {
  ServerHarness h;
  h.server->StartAdminServer();
  for (const std::uint16_t port : {h.Port(), h.server->AdminPort()}) {
    RawClient raw(h.engine, port);
    ASSERT_EQ(raw.Connect(42900, true), 0);
    EXPECT_EQ(raw.Login(kDefaultAdminName, kDefaultAdminPassword), 0) << port;
  }
}

}  // namespace login_guard_test
}  // namespace
}  // namespace vortaq
