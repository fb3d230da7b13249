// Guessed log-ins: the guard's delays and refusals on their own, then
// against real connections on loopback to both ports: a connection closed
// after three failures, an address refused after six even with the right
// password (and logged), and the administrator's default password
// accepted only from the loopback.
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
  NoLog log_;
  TConfiguration config_{engine_, &log_};
  TLoginGuard::TLimits limits_{2, 1ms, 4ms, 6, 60s, 60s};
  TLoginGuard guard_{limits_};
};

TEST_F(LoginGuardRules, FailuresWaitLongerThenTheAddressIsRefused) {
  // The delay the next failure waits, before each failure in turn.
  const std::chrono::milliseconds expected[] = {0ms, 0ms, 1ms, 2ms, 4ms, 4ms};
  for (const auto delay : expected) {
    EXPECT_EQ(guard_.DelayAfterFailure("10.0.0.5", "ann"), delay);
    EXPECT_EQ(guard_.Check(config_, "10.0.0.5", "ann", "errada", true), TVerdict::Invalid);
  }
  EXPECT_EQ(guard_.Check(config_, "10.0.0.5", "ann", "segredo", true), TVerdict::Refused)
      << "refused without comparing";
  EXPECT_EQ(guard_.Check(config_, "10.0.0.5", "Admin", kDefaultAdminPassword, true), TVerdict::Refused);
  EXPECT_EQ(guard_.Check(config_, "10.0.0.6", "ANN", "segredo", true), TVerdict::Refused)
      << "the user too, from any address";
  EXPECT_EQ(guard_.Check(config_, "10.0.0.6", "Admin", "errada", true), TVerdict::Invalid)
      << "other users from other addresses are not touched";
}

TEST_F(LoginGuardRules, ASuccessForgetsTheUsersFailuresNotTheAddresss) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(guard_.Check(config_, "10.0.0.5", "bob", "x", true), TVerdict::Invalid);
  EXPECT_EQ(guard_.Check(config_, "10.0.0.5", "ann", "segredo", true), TVerdict::Accepted);
  EXPECT_EQ(guard_.Check(config_, "10.0.0.5", "ann", "errada", true), TVerdict::Invalid);
  EXPECT_EQ(guard_.Check(config_, "10.0.0.5", "ann", "segredo", true), TVerdict::Refused);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(guard_.Check(config_, "10.0.0.7", "cid", "x", true), TVerdict::Invalid);
  EXPECT_EQ(guard_.Check(config_, "10.0.0.7", "cid", "x", false), TVerdict::Invalid) << "a bad block counts";
  EXPECT_EQ(guard_.DelayAfterFailure("10.0.0.7", "other"), 4ms);
}

TEST_F(LoginGuardRules, TheDefaultAdministratorPasswordOnlyFromTheLoopback) {
  config_.AddUser("chefe", kDefaultAdminPassword, "", true, 10);
  for (const char* user : {"Admin", "chefe"}) {
    EXPECT_EQ(guard_.Check(config_, "10.0.0.5", user, kDefaultAdminPassword, true), TVerdict::DefaultPassword);
    EXPECT_EQ(guard_.Check(config_, "127.0.0.1", user, kDefaultAdminPassword, true), TVerdict::Accepted);
  }
  config_.AddUser("clerk", kDefaultAdminPassword, "", false, 10);
  EXPECT_EQ(guard_.Check(config_, "10.0.0.5", "clerk", kDefaultAdminPassword, true), TVerdict::Accepted)
      << "only administrators";
  config_.ModifyUserPassword("Admin", "trocada");
  EXPECT_EQ(guard_.Check(config_, "10.0.0.5", "Admin", "trocada", true), TVerdict::Accepted);
}

TEST(LoginGuardServed, AConnectionClosesAfterThreeFailuresAndGuessingIsRefused) {
  ServerHarness h;
  {
    RawClient raw(h.engine, h.Port());
    ASSERT_EQ(raw.Connect(), 0);
    EXPECT_EQ(raw.Login("ann", "errada1"), VORTAQ_REMOTEINVLOGIN);
    EXPECT_EQ(raw.Login("ann", "errada2"), VORTAQ_REMOTEINVLOGIN);
    EXPECT_EQ(raw.Login("ann", "errada3"), VORTAQ_REMOTEINVLOGIN);
    EXPECT_TRUE(raw.ClosedByServer());
  }
  // Three more on fresh connections reach six for this address and user.
  for (int i = 0; i < 3; ++i) {
    RawClient raw(h.engine, h.Port());
    ASSERT_EQ(raw.Connect(), 0);
    EXPECT_EQ(raw.Login("ann", "errada"), VORTAQ_REMOTEINVLOGIN);
  }
  RawClient raw(h.engine, h.Port());
  ASSERT_EQ(raw.Connect(), 0);
  EXPECT_EQ(raw.Login("ann", "segredo"), VORTAQ_REMOTEINVLOGIN) << "refused even with the right password";
  EXPECT_TRUE(raw.ClosedByServer());
  EXPECT_EQ(h.LogCount("Login refused, too many failed attempts"), 1);
  EXPECT_EQ(h.LogCount("Invalid login"), 6);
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
