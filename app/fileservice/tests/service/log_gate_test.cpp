// The log's gate: each address's refusals pass in a burst and then at a
// slow rate, the lines left out are counted on the next line, addresses do
// not share a bucket, requests given up are never crowded out nor lost, a
// stranger is logged once, and long texts are cut
// with their length.
#include "fileservice/log_gate.h"

#include <gtest/gtest.h>

namespace vortaq::fileservice {
namespace {
namespace log_gate_test {

using namespace std::chrono_literals;

TEST(Portao, RefusalsPassInABurstThenSlowlyWithTheCountLeftOut) {
  LogGate portao;
  const auto t0 = LogGate::Clock::now();
  const int rajada = static_cast<int>(LogGate::kWarningBurst);
  for (int i = 0; i < rajada; ++i) EXPECT_TRUE(portao.Admit("10.0.0.1", true, t0).write) << i;
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(portao.Admit("10.0.0.1", true, t0).write);
  EXPECT_TRUE(portao.Admit("10.0.0.2", true, t0).write) << "another address has its own bucket";
  const auto depois = t0 + std::chrono::milliseconds(static_cast<long>(LogGate::kWarningEveryMs));
  const LogGate::Pass pass = portao.Admit("10.0.0.1", true, depois);
  EXPECT_TRUE(pass.write);
  EXPECT_EQ(pass.leftOut, 50);
  EXPECT_FALSE(portao.Admit("10.0.0.1", true, depois).write);
  const LogGate::Pass linha = portao.Admit("10.0.0.1", false, depois);
  EXPECT_TRUE(linha.write) << "lines of requests served have their own bucket";
  EXPECT_EQ(linha.leftOut, 1) << "and carry the count of any line left out";
  EXPECT_EQ(portao.Admit("10.0.0.1", true, depois + 1h).leftOut, 0);
}

// Requests given up for newcomers are logged even after a flood of
// refusals has spent the warnings every address shares; beyond their own
// burst they are counted, carried on the address's next such line, or
// handed out for a summary once its bucket allows: none is lost.
TEST(Portao, RequestsGivenUpAreNeverCrowdedOutNorLost) {
  LogGate portao;
  const auto t0 = LogGate::Clock::now();
  for (int a = 0; a < 300; ++a) portao.Admit("10.0.2." + std::to_string(a % 250), true, t0);
  EXPECT_FALSE(portao.Admit("10.0.0.9", true, t0).write) << "the shared warnings are spent";
  EXPECT_TRUE(portao.AdmitGivenUp("10.0.0.9", t0).write);
  const int rajada = static_cast<int>(LogGate::kGivenUpBurst);
  for (int i = 1; i < rajada; ++i) EXPECT_TRUE(portao.AdmitGivenUp("10.0.0.9", t0).write) << i;
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(portao.AdmitGivenUp("10.0.0.9", t0).write);
  EXPECT_TRUE(portao.GivenUpOverdue(t0).empty()) << "its bucket is empty";
  const auto depois = t0 + std::chrono::milliseconds(static_cast<long>(LogGate::kGivenUpEveryMs));
  const auto devidos = portao.GivenUpOverdue(depois);
  ASSERT_EQ(devidos.size(), 1u);
  EXPECT_EQ(devidos[0].first, "10.0.0.9");
  EXPECT_EQ(devidos[0].second, 7);
  EXPECT_TRUE(portao.GivenUpOverdue(depois + 1h).empty()) << "each counted once";
  EXPECT_FALSE(portao.AdmitGivenUp("10.0.0.9", depois).write);
  EXPECT_EQ(portao.AdmitGivenUp("10.0.0.9", depois + 1h).leftOut, 1);
}

TEST(Portao, ManyAddressesShareOneBoundOfRefusals) {
  LogGate portao;
  const auto t0 = LogGate::Clock::now();
  int escritas = 0;
  for (int a = 0; a < 100; ++a) {
    for (int i = 0; i < 10; ++i)
      escritas += portao.Admit("10.0.1." + std::to_string(a), true, t0).write;
  }
  EXPECT_EQ(escritas, static_cast<int>(LogGate::kAllWarningBurst));
}

TEST(Portao, TheTableOfAddressesIsBounded) {
  LogGate portao;
  const auto t0 = LogGate::Clock::now();
  for (std::size_t a = 0; a < 3 * LogGate::kMaxAddresses; ++a)
    portao.Admit("a" + std::to_string(a), false, t0);
  // Newcomers past the bound share one entry: its bucket runs dry.
  int escritas = 0;
  for (int i = 0; i < 1000; ++i) escritas += portao.Admit("b" + std::to_string(i), false, t0).write;
  EXPECT_LE(escritas, static_cast<int>(LogGate::kLineBurst));
  // Idle entries are forgotten for new ones.
  EXPECT_TRUE(portao.Admit("novo", false, t0 + 1h).write);
}

TEST(Portao, AStrangerIsLoggedOnce) {
  LogGate portao;
  EXPECT_TRUE(portao.FirstRefusal("10.9.9.9"));
  EXPECT_FALSE(portao.FirstRefusal("10.9.9.9"));
  for (std::size_t a = 1; a < LogGate::kMaxAddresses; ++a)
    EXPECT_TRUE(portao.FirstRefusal(std::to_string(a)));
  EXPECT_TRUE(portao.FirstRefusal("x")) << "once more, for all the rest";
  EXPECT_FALSE(portao.FirstRefusal("y"));
}

TEST(Portao, LongTextsAreCutWithTheirLength) {
  EXPECT_EQ(Clipped("curto"), "curto");
  EXPECT_EQ(Clipped(std::string(kClippedBytes, 'a')), std::string(kClippedBytes, 'a'));
  EXPECT_EQ(Clipped(std::string(1 << 20, '\x01')),
            std::string(kClippedBytes, '\x01') + "... (1048576 bytes)");
  EXPECT_EQ(Clipped("abcdef", 3), "abc... (6 bytes)");
}

}  // namespace log_gate_test
}  // namespace
}  // namespace vortaq::fileservice
