/*
 * Drives TReconnectThrottle with made-up times, so that windows and penalties pass without
 * waiting, and then tries a running server over real connections. Refused adds a refusal for an
 * address, Accepted wipes them, and Blocked and BlockedFor answer for the moment they are given.
 * The limits are, in order, the refusals that block, the window they must fall in, the penalty,
 * and the most addresses kept.
 */
#include "server/server/reconnect_throttle.h"

#include <gtest/gtest.h>

#include "server/protocol/request_codes.h"
#include "base/engine_error.h"
#include "support/server_harness.h"

namespace vortaq {
namespace {
namespace reconnect_throttle_test {

using namespace std::chrono_literals;
using TClock = TReconnectThrottle::TClock;

TEST(ReconnectThrottle, AnAddressIsRefusedForAWhileAfterItsRefusals) {
  TReconnectThrottle t({3, 60s, 30s, 16});
  const TClock::time_point t0{};
  t.Refused("10.0.0.5", t0);
  t.Refused("10.0.0.5", t0 + 10s);
  EXPECT_FALSE(t.Blocked("10.0.0.5", t0 + 11s)) << "two refusals are not enough";
  t.Refused("10.0.0.5", t0 + 20s);
  EXPECT_TRUE(t.Blocked("10.0.0.5", t0 + 21s));
  EXPECT_FALSE(t.Blocked("10.0.0.6", t0 + 21s)) << "other addresses are not touched";
  // Refused at 0, 10 and 20 s with a penalty of 30 s, the address is blocked until 50 s, so 1 s is
  // left at 49 s.
  EXPECT_TRUE(t.Blocked("10.0.0.5", t0 + 49s));
  EXPECT_EQ(t.BlockedFor("10.0.0.5", t0 + 49s), 1s);
  EXPECT_EQ(t.BlockedFor("10.0.0.6", t0 + 49s), 0s);
  EXPECT_FALSE(t.Blocked("10.0.0.5", t0 + 50s)) << "the penalty runs from the last refusal";
  EXPECT_EQ(t.BlockedFor("10.0.0.5", t0 + 50s), 0s);
  EXPECT_FALSE(t.Blocked("10.0.0.5", t0 + 51s));
}

TEST(ReconnectThrottle, RefusalsOutsideTheWindowDoNotAddUpAndASuccessForgetsThem) {
  TReconnectThrottle t({3, 60s, 30s, 16});
  const TClock::time_point t0{};
  t.Refused("a", t0);
  t.Refused("a", t0 + 30s);
  t.Refused("a", t0 + 61s);  // the window of the first has closed
  EXPECT_FALSE(t.Blocked("a", t0 + 62s));
  t.Refused("b", t0);
  t.Refused("b", t0 + 1s);
  t.Accepted("b");
  t.Refused("b", t0 + 2s);
  EXPECT_FALSE(t.Blocked("b", t0 + 3s));
}

TEST(ReconnectThrottle, RefusalsWhileBlockedProlongThePenalty) {
  TReconnectThrottle t({2, 60s, 30s, 16});
  const TClock::time_point t0{};
  t.Refused("a", t0);
  t.Refused("a", t0);
  // Moves the end of the penalty from 30 s to 55 s, so the address is still blocked at 50 s and
  // free at 56 s.
  t.Refused("a", t0 + 25s);
  EXPECT_TRUE(t.Blocked("a", t0 + 50s));
  EXPECT_FALSE(t.Blocked("a", t0 + 56s));
}

TEST(ReconnectThrottle, TheTableStaysBoundedAndKeepsBlockedAddresses) {
  TReconnectThrottle t({2, 60s, 30s, 8});
  const TClock::time_point t0{};
  for (int i = 0; i < 7; ++i) t.Refused("old" + std::to_string(i), t0);
  t.Refused("guesser", t0 + 100s);
  t.Refused("guesser", t0 + 100s);
  // One refusal each is under the limit of two, so these entries may be dropped; guesser, blocked
  // until 130 s, must stay.
  for (int i = 0; i < 100; ++i) t.Refused("x" + std::to_string(i), t0 + 101s);
  EXPECT_LE(t.Size(), 8u);
  EXPECT_TRUE(t.Blocked("guesser", t0 + 102s)) << "many other addresses cannot push a blocked one out";
}

TEST(ReconnectThrottle, AGuessingClientIsRefusedEvenWithTheRightCredentials) {
  testing::ServerHarness h;
  std::uint32_t handle = 0, neighbour = 0;
  {
    testing::RawClient raw(h.engine, h.Port());
    ASSERT_EQ(raw.Connect(42900, false, "PDV 7", 77), 0);
    ASSERT_EQ(raw.Login("ann", "segredo"), 0);
    handle = raw.Handle();
    // Another workstation behind the same address.
    testing::RawClient other(h.engine, h.Port());
    ASSERT_EQ(other.Connect(42900, false, "PDV 8", 88), 0);
    ASSERT_EQ(other.Login("ann", "segredo"), 0);
    neighbour = other.Handle();
  }
  // The server notices the closed connections in its own time; re-connecting is tried once neither
  // session counts as connected.
  ASSERT_TRUE(testing::ServerHarness::WaitUntil([&] { return h.server->GetServerConnectedSessionCount() == 0; }));
  for (int i = 0; i < 5; ++i) {
    testing::RawClient raw(h.engine, h.Port());
    // XOR with 1 to 5 always changes the handle, so none of these tries carries the session's own.
    EXPECT_EQ(raw.Reconnect(handle ^ static_cast<std::uint32_t>(i + 1), "PDV 7", 77), VORTAQ_REMOTECONNECT);
  }
  {
    testing::RawClient raw(h.engine, h.Port());
    EXPECT_EQ(raw.Reconnect(handle, "PDV 7", 77), VORTAQ_REMOTECONNECT);
    EXPECT_TRUE(raw.ClosedByServer());
  }
  // Just the try with the right handle is logged as throttled; the five before it were refused for
  // their handles.
  EXPECT_EQ(h.LogCount("Re-connection rejected, too many refused attempts from this address and process"), 1);
  EXPECT_EQ(h.server->GetServerSessionCount(), 2) << "the sessions wait for their clients";
  testing::RawClient other(h.engine, h.Port());
  EXPECT_EQ(other.Reconnect(neighbour, "PDV 8", 88), 0) << "only the guessing process is refused";
}

}  // namespace reconnect_throttle_test
}  // namespace
}  // namespace vortaq
