// Inflation bounds: what each kind of request may inflate to, the shared
// budget on its own, and inflation bombs sent by a logged-in connection on
// loopback: refused within the message limit, the budget given back.
#include "server/connection/request_memory.h"

#include <gtest/gtest.h>

#include <string>

#include "base/engine_error.h"
#include "server/protocol/request_codes.h"
#include "support/error_of.h"
#include "support/server_fixture.h"
#include "support/server_harness.h"

namespace vortaq {
namespace {
namespace request_memory_test {

using testing::ErrorOf;
using testing::RawClient;
using testing::ServerHarness;

constexpr std::int32_t kMiB = 1024 * 1024;

TEST(RequestMemory, WhatEachKindOfRequestMayInflateTo) {
  const struct {
    std::uint16_t code;
    std::int32_t limit;
  } cases[] = {{REQUEST_LOGIN, kSmallRequestLimit}, {120, kSmallRequestLimit}, {1310, kSmallRequestLimit},
               {270, 200 * kMiB},                   {680, 200 * kMiB},       {810, 200 * kMiB},
               {1340, 200 * kMiB},                  {REQUEST_CALLBACKRESPONSE, 200 * kMiB},
               {790, kSmallRequestLimit},           {800, kStatementTextLimit}};
  for (const auto& c : cases) EXPECT_EQ(InflateLimit(c.code, 200 * kMiB), c.limit) << c.code;
  EXPECT_EQ(InflateLimit(REQUEST_LOGIN, 65536), 65536) << "never past the message limit";
  EXPECT_EQ(InflateLimit(800, 65536), 65536);
}

TEST(RequestMemory, TheBudgetIsNeverPassed) {
  TMessageMemory memory(10);
  EXPECT_EQ(memory.Take(4, 4), 4);
  EXPECT_EQ(memory.Take(1, 100), 6) << "what is free, when that is enough";
  EXPECT_EQ(memory.Take(1, 1), 0);
  memory.Give(6);
  EXPECT_EQ(memory.Take(7, 8), 0) << "less than the least is nothing";
  EXPECT_EQ(memory.InUse(), 4);
}

class RequestShare : public ServerFixture {};

// While it inflates a request holds twice its bound: the inflater's buffer
// and the message buffer its items are copied into.
TEST_F(RequestShare, ASmallRequestGetsNoMoreAndALargeOneOnlyWhenItNeedsIt) {
  TMessageMemory memory(8 * kMiB);
  {
    TRequestMemory share(engine_, memory);
    EXPECT_EQ(share.Bound(120, 0, 256 * kMiB), kSmallRequestLimit);
    EXPECT_EQ(memory.InUse(), 2 * kMiB);
    EXPECT_EQ(share.Bound(120, kSmallRequestLimit, 256 * kMiB), kSmallRequestLimit) << "gives up";
    EXPECT_EQ(memory.InUse(), 2 * kMiB);
  }
  EXPECT_EQ(memory.InUse(), 0);
  TRequestMemory share(engine_, memory);
  EXPECT_EQ(share.Bound(680, 0, 256 * kMiB), kSmallRequestLimit);
  EXPECT_EQ(share.Bound(680, kSmallRequestLimit, 256 * kMiB), 4 * kMiB) << "half of what is free";
  EXPECT_EQ(memory.InUse(), 8 * kMiB);
  share.Inflated(3 * kMiB);
  EXPECT_EQ(memory.InUse(), 3 * kMiB) << "the items alone, once inflated";
  TRequestMemory other(engine_, memory);
  EXPECT_EQ(other.Bound(680, 0, 256 * kMiB), kSmallRequestLimit);
  EXPECT_EQ(other.Bound(680, kSmallRequestLimit, 256 * kMiB), 5 * kMiB / 2);
  TRequestMemory third(engine_, memory);
  EXPECT_EQ(third.Bound(680, 0, 256 * kMiB), kUnpaidInflation) << "the budget spent, a small request still inflates";
  EXPECT_EQ(memory.InUse(), 8 * kMiB);
  EXPECT_EQ(ErrorOf([&] { third.Bound(680, kUnpaidInflation, 256 * kMiB); }), VORTAQ_OSENOMEM);
  share.Done();
  other.Done();
  EXPECT_EQ(memory.InUse(), 0);
  // A statement's text never takes more than its own bound.
  TRequestMemory statement(engine_, memory);
  EXPECT_EQ(statement.Bound(800, kSmallRequestLimit, 256 * kMiB), 4 * kMiB);
  EXPECT_EQ(statement.Bound(800, 4 * kMiB, 256 * kMiB), 4 * kMiB) << "gives up";
  EXPECT_EQ(memory.InUse(), 8 * kMiB);
}

// A logged-in raw connection that compresses its requests.
std::unique_ptr<RawClient> Compressing(ServerHarness& H) {
  auto raw = std::make_unique<RawClient>(H.engine, H.Port());
  EXPECT_EQ(raw->Connect(), 0);
  EXPECT_EQ(raw->Login("ann", "segredo"), 0);
  raw->level = 9;
  return raw;
}

TEST(RequestMemoryServed, InflationBombsWithinTheMessageLimitAreRefused) {
  ServerHarness h;
  const std::string zeros(16 * kMiB, '\0');  // deflates to about 16 KB
  h.server->MessageMemory().SetBudget(12 * kMiB);
  const struct {
    const char* what;
    std::uint16_t code;
    int expected;  // the reply's result; 15002: did not inflate within its bound
  } cases[] = {
      {"a transaction request carries no data", 120, VORTAQ_UNCOMPRESS},
      {"a cursor request carries no data", 1310, VORTAQ_UNCOMPRESS},
      {"a BLOB may, but not more than all connections may hold", 680, VORTAQ_OSENOMEM},
      {"a statement's text stops at its own bound", 800, VORTAQ_UNCOMPRESS},
  };
  for (const auto& c : cases) {
    auto raw = Compressing(h);
    EXPECT_EQ(raw->Request(c.code, [&](TMessageWriter& w) { w.Pack(zeros.data(), static_cast<std::int32_t>(zeros.size())); }),
              c.expected)
        << c.what;
    EXPECT_TRUE(raw->ClosedByServer()) << c.what;
    EXPECT_TRUE(ServerHarness::WaitUntil([&] { return h.server->MessageMemory().InUse() == 0; })) << c.what;
  }
  // Within the budget a large request inflates; it fails only in its
  // handler, for it carries nothing the handler wants, and the connection
  // goes on (a request that did not inflate closes it).
  h.server->MessageMemory().SetBudget(20 * kMiB);
  auto raw = Compressing(h);
  const std::string blob(8 * kMiB, 'x');
  EXPECT_NE(raw->Request(680, [&](TMessageWriter& w) { w.Pack(blob.data(), static_cast<std::int32_t>(blob.size())); }),
            VORTAQ_OSENOMEM);
  EXPECT_EQ(raw->Login("ann", "segredo"), VORTAQ_REMOTEINVREQUEST) << "still open and logged in";
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return h.server->MessageMemory().InUse() == 0; }));
}

// The budget pays for the bytes as they arrive too: a request it cannot
// hold is read through without being kept and refused, and the connection
// goes on in step, plain, compressed or enciphered alike.
TEST(RequestMemoryServed, ARequestWhoseBytesTheBudgetCannotHoldIsReadThroughAndRefused) {
  ServerHarness h;
  h.server->MessageMemory().SetBudget(1 * kMiB);
  std::string noise(3 * kMiB, '\0');
  std::uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  const struct {
    const char* what;
    std::uint8_t level;
    bool encrypted;
  } cases[] = {{"plain", 0, false}, {"compressed", 9, false}, {"enciphered", 0, true}};
  for (const auto& c : cases) {
    RawClient raw(h.engine, h.Port());
    ASSERT_EQ(raw.Connect(42900, c.encrypted), 0) << c.what;
    raw.encrypted = c.encrypted;
    ASSERT_EQ(raw.Login("ann", "segredo"), 0) << c.what;
    raw.level = c.level;
    EXPECT_EQ(raw.Request(680, [&](TMessageWriter& w) { w.Pack(noise.data(), static_cast<std::int32_t>(noise.size())); }),
              VORTAQ_OSENOMEM)
        << c.what;
    EXPECT_EQ(raw.Login("ann", "segredo"), VORTAQ_REMOTEINVREQUEST) << c.what << ": still open, in step and logged in";
    EXPECT_TRUE(ServerHarness::WaitUntil([&] { return h.server->MessageMemory().InUse() == 0; })) << c.what;
  }
  // With room for it, the same request is held and reaches its handler.
  h.server->MessageMemory().SetBudget(16 * kMiB);
  auto raw = Compressing(h);
  EXPECT_NE(raw->Request(680, [&](TMessageWriter& w) { w.Pack(noise.data(), static_cast<std::int32_t>(noise.size())); }),
            VORTAQ_OSENOMEM);
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return h.server->MessageMemory().InUse() == 0; }));
}

}  // namespace request_memory_test
}  // namespace
}  // namespace vortaq
