// Name lookups within a deadline: a name whose lookup hangs is given up at
// the deadline while its lookup goes on; lookups of one name are shared
// and at most a few run at once, however many callers give up on them;
// a dotted address never reaches the resolver.
#include "server/protocol/name_lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "support/held_name_lookups.h"

namespace vortaq {
namespace {
namespace name_lookup_test {

using testing::HeldNameLookups;

std::chrono::steady_clock::time_point In(int Milliseconds) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
}

TEST(NameLookup, ANameWhoseLookupHangsIsGivenUpAtTheDeadline) {
  HeldNameLookups held;
  std::vector<sockaddr_in> addresses;
  int waits = 0;
  EXPECT_EQ(LookUpName(
                "servidor.loja", 7000, In(300), [&] { ++waits; }, addresses),
            ETIMEDOUT);
  EXPECT_TRUE(addresses.empty());
  // Given up while the lookup still waits for its name server.
  EXPECT_EQ(held.Returned(), 0);
  EXPECT_EQ(NameLookupsRunning(), 1u);
  EXPECT_GE(waits, 1);
  // What the caller raises while it waits ends the wait too.
  EXPECT_THROW(LookUpName(
                   "servidor.loja", 7000, In(60000), [] { throw 1; }, addresses),
               int);
  held.Open();
  ASSERT_TRUE(HeldNameLookups::AllEnded());
  EXPECT_EQ(held.Entered(), 1);
  // Answered, the next lookup asks afresh and gets the address.
  ASSERT_EQ(LookUpName("servidor.loja", 7000, In(60000), {}, addresses), 0);
  ASSERT_EQ(addresses.size(), 1u);
  EXPECT_EQ(ntohs(addresses[0].sin_port), 7000);
  EXPECT_EQ(ntohl(addresses[0].sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_EQ(held.Entered(), 2);
}

TEST(NameLookup, CallersThatGiveUpLeaveAtMostAFewLookupsRunning) {
  HeldNameLookups held;
  std::vector<sockaddr_in> addresses;
  // Each name asked for again and again, each ask given up.
  const int names = 3 * static_cast<int>(kMaxNameLookups);
  for (int round = 0; round < 3; ++round) {
    for (int n = 0; n < names; ++n) {
      const std::string name = "estacao" + std::to_string(n) + ".loja";
      EXPECT_EQ(LookUpName(name, 7000, In(5), {}, addresses), ETIMEDOUT) << name;
      EXPECT_LE(NameLookupsRunning(), kMaxNameLookups);
    }
  }
  EXPECT_EQ(NameLookupsRunning(), kMaxNameLookups);
  held.Open();
  ASSERT_TRUE(HeldNameLookups::AllEnded());
  EXPECT_EQ(held.Entered(), static_cast<int>(kMaxNameLookups));
}

TEST(NameLookup, ADottedAddressIsReadWithoutTheResolver) {
  HeldNameLookups held;
  std::vector<sockaddr_in> addresses;
  ASSERT_EQ(LookUpName("127.0.0.1", 7001, In(60000), {}, addresses), 0);
  ASSERT_EQ(addresses.size(), 1u);
  EXPECT_EQ(ntohs(addresses[0].sin_port), 7001);
  EXPECT_EQ(ntohl(addresses[0].sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_EQ(held.Entered(), 0);
  EXPECT_EQ(NameLookupsRunning(), 0u);
}

}  // namespace name_lookup_test
}  // namespace
}  // namespace vortaq
