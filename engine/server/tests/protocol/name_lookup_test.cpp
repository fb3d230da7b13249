// Name lookups within a deadline: a name whose lookup hangs is given up at
// the deadline while its lookup goes on; lookups of one name are shared
// and at most a few run at once, however many callers give up on them;
// a dotted address never reaches the resolver; a forked child looks names
// up whatever lookups its parent had running.
#include "server/protocol/name_lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

int LoopbackAtOnce(const std::string&, std::uint16_t Port, std::vector<sockaddr_in>& Addresses) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(Port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Addresses.push_back(address);
  return 0;
}

TEST(NameLookup, AForkedChildLooksUpNamesItsParentStillWaitsFor) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer stops a forked child that starts a thread";
#endif
  HeldNameLookups held;
  std::vector<sockaddr_in> addresses;
  // As many lookups as may run, all held by a silent name server.
  for (std::size_t n = 0; n < kMaxNameLookups; ++n) {
    EXPECT_EQ(LookUpName("estacao" + std::to_string(n) + ".loja", 7000, In(5), {}, addresses),
              ETIMEDOUT);
  }
  ASSERT_EQ(NameLookupsRunning(), kMaxNameLookups);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // None of those lookups' threads came along: a name they hold, and a
    // new one, are looked up here at once.
    SetNameResolverForTesting(LoopbackAtOnce);
    std::vector<sockaddr_in> found;
    const bool held_name = LookUpName("estacao0.loja", 7002, In(20000), {}, found) == 0 &&
                           found.size() == 1 && ntohs(found[0].sin_port) == 7002;
    const bool new_name = LookUpName("outra.loja", 7003, In(20000), {}, found) == 0 &&
                          found.size() == 1 && ntohs(found[0].sin_port) == 7003;
    // A lookup's thread ends just after its answer is out: its own two
    // end, and none of the parent's is counted here.
    _exit(held_name && new_name && HeldNameLookups::AllEnded() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The parent's lookups go on, and end when answered.
  EXPECT_EQ(NameLookupsRunning(), kMaxNameLookups);
  held.Open();
  ASSERT_TRUE(HeldNameLookups::AllEnded());
  ASSERT_EQ(LookUpName("estacao0.loja", 7000, In(60000), {}, addresses), 0);
  EXPECT_EQ(addresses.size(), 1u);
}

}  // namespace name_lookup_test
}  // namespace
}  // namespace vortaq
