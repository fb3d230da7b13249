// Inflation bounds: what each kind of request may inflate to, the shared
// budget on its own and each owner's share of it, and inflation bombs and
// held requests sent by logged-in connections on loopback: refused within
// the message limit and the share, the budget given back.
#include "server/connection/request_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "base/engine_error.h"
#include "server/protocol/message_format.h"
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

// Each owner's takes stay within the share and all of them within the
// budget; what one gives back is his again and the others'.
TEST(RequestMemory, AnOwnerNeverPassesHisShareNorAllOfThemTheBudget) {
  TMessageMemory memory(25);
  memory.SetShare(10);
  TMemoryAccount ann, bia, eva;
  const struct {
    const char* what;
    TMemoryAccount* owner;
    std::int64_t least, wanted, taken;
  } steps[] = {
      {"within both", &ann, 4, 4, 4},
      {"what is left of the share, when that is enough", &ann, 1, 100, 6},
      {"the share spent", &ann, 1, 1, 0},
      {"another owner has his own", &bia, 10, 10, 10},
      {"the budget is what is left", &eva, 1, 10, 5},
      {"less than the least is nothing", &eva, 1, 1, 0},
      {"no owner: the budget alone", nullptr, 1, 1, 0},
  };
  for (const auto& c : steps) EXPECT_EQ(memory.Take(c.least, c.wanted, c.owner), c.taken) << c.what;
  EXPECT_EQ(memory.InUse(), 25);
  EXPECT_EQ(ann.Held(), 10);
  EXPECT_EQ(eva.Held(), 5) << "a take the budget refused leaves the share as it was";
  memory.Give(4, &ann);
  EXPECT_EQ(memory.Take(5, 5, &ann), 0) << "4 are back, not 5";
  EXPECT_EQ(memory.Take(1, 5, &eva), 4) << "what ann gave back is free for the others too";
  memory.Force(3, &ann);
  EXPECT_EQ(ann.Held(), 9) << "counted whatever the share";
  EXPECT_EQ(memory.InUse(), 28);
}

// A user is one owner whatever the case of his name and on every
// connection; an address is another owner even with the same text; an
// account ends with the last connection that holds it.
TEST(RequestMemory, OwnersAreUsersByNameAndAddressesBeforeLogIn) {
  TMessageMemory memory;
  auto ann = memory.Owners().User("ann");
  auto again = memory.Owners().User("ANN");
  auto address = memory.Owners().Address("ann");
  auto bia = memory.Owners().User("bia");
  EXPECT_EQ(ann.get(), again.get());
  EXPECT_NE(ann.get(), address.get());
  EXPECT_NE(ann.get(), bia.get());
  EXPECT_EQ(memory.Owners().Count(), 3u);
  ann.reset();
  EXPECT_EQ(memory.Owners().Count(), 3u) << "another connection still holds it";
  again.reset();
  address.reset();
  EXPECT_EQ(memory.Owners().Count(), 1u);
  for (int i = 0; i < 1000; ++i) memory.Owners().Address("10.0.0." + std::to_string(i));
  EXPECT_EQ(memory.Owners().Count(), 1u) << "addresses seen once are not kept";
}

class RequestShare : public ServerFixture {};

// A request charged to an owner whose share is spent still inflates a
// small request unpaid, and is refused a large one; another owner's large
// request is not touched.
TEST_F(RequestShare, AnOwnersSpentShareRefusesOnlyHisOwnLargeRequests) {
  TMessageMemory memory(64 * kMiB);
  memory.SetShare(8 * kMiB);
  auto ann = memory.Owners().User("ann");
  TRequestMemory held(engine_, memory, ann);
  ASSERT_TRUE(held.Take(8 * kMiB));
  TRequestMemory small(engine_, memory, ann);
  EXPECT_EQ(small.Bound(680, 0, 16 * kMiB), kUnpaidInflation);
  TRequestMemory large(engine_, memory, ann);
  EXPECT_FALSE(large.Take(2 * kMiB));
  EXPECT_EQ(ErrorOf([&] { large.Bound(680, kUnpaidInflation, 16 * kMiB); }), VORTAQ_OSENOMEM);
  TRequestMemory other(engine_, memory, memory.Owners().User("bia"));
  EXPECT_TRUE(other.Take(4 * kMiB));
  EXPECT_EQ(other.Bound(680, 0, 16 * kMiB), kSmallRequestLimit);
  other.Done();
  held.Done();
  EXPECT_EQ(ann->Held(), 0);
  EXPECT_EQ(memory.InUse(), 0);
}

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

// The first Total - 1 bytes of a plain put-BLOB request of Total bytes:
// the server holds them until the last byte or the deadline.
std::string ShortPutBlob(TDataEngine& Engine, std::int32_t Total) {
  std::string bytes(static_cast<std::size_t>(Total - 1), 'q');
  const TMD5Digest signature = Engine.SignatureDigest();
  std::memcpy(bytes.data(), &signature, sizeof(signature));
  auto put32 = [&](std::size_t At, std::uint32_t Value) {
    for (int i = 0; i < 4; ++i) bytes[At + i] = static_cast<char>(Value >> (8 * i));
  };
  put32(kTotalSizeOffset, static_cast<std::uint32_t>(Total));
  bytes[kCompressionOffset] = 0;
  bytes[kCodeOffset] = static_cast<char>(680 & 0xFF);
  bytes[kCodeOffset + 1] = static_cast<char>(680 >> 8);
  put32(kItemSizeOffset, static_cast<std::uint32_t>(Total - kMessageHeaderSize));
  return bytes;
}

// A user's requests on all his connections hold at most his share: while
// one connection of his holds most of it, his next large request is read
// through and refused (the connection goes on), another user's is served,
// and once the held request ends his own is served again.
TEST(RequestMemoryServed, OneUsersConnectionsTogetherHoldNoMoreThanHisShare) {
  ServerHarness h;
  h.server->MessageMemory().SetBudget(64 * kMiB);
  // A plain request holds up to one and a half times its size while its
  // buffer grows, a compressed one twice its items' while it inflates.
  h.server->MessageMemory().SetShare(8 * kMiB);
  auto holder = Compressing(h);
  holder->SendBytes(ShortPutBlob(h.engine, 4 * kMiB));
  ASSERT_TRUE(ServerHarness::WaitUntil([&] { return h.server->MessageMemory().InUse() >= 4 * kMiB; }));
  const std::string blob(3 * kMiB, 'x');
  auto put = [&](RawClient& Raw) {
    return Raw.Request(680, [&](TMessageWriter& w) { w.Pack(blob.data(), static_cast<std::int32_t>(blob.size())); });
  };
  // Refused as it arrives, the connection goes on in step; refused as it
  // inflates, it ends as any request that did not inflate does.
  for (const std::uint8_t level : {std::uint8_t{0}, std::uint8_t{9}}) {
    auto same = Compressing(h);
    same->level = level;
    EXPECT_EQ(put(*same), VORTAQ_OSENOMEM) << int{level};
    if (level == 0) {
      EXPECT_EQ(same->Login("ann", "segredo"), VORTAQ_REMOTEINVREQUEST) << "still open and in step";
    } else {
      EXPECT_TRUE(same->ClosedByServer());
    }
    // Another user on another machine: the holder's address holds its
    // share as well, so the other user comes from an address of his own.
    RawClient other(h.engine, h.Port(), "127.0.0.2");
    ASSERT_EQ(other.Connect(), 0);
    ASSERT_EQ(other.Login("BIA", "senha"), 0);
    other.level = level;
    EXPECT_NE(put(other), VORTAQ_OSENOMEM) << int{level};
  }
  // The user's name in another case is the same user.
  RawClient upper(h.engine, h.Port());
  ASSERT_EQ(upper.Connect(), 0);
  ASSERT_EQ(upper.Login("ANN", "segredo"), 0);
  EXPECT_EQ(put(upper), VORTAQ_OSENOMEM);
  holder.reset();
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return h.server->MessageMemory().InUse() == 0; }));
  EXPECT_NE(put(upper), VORTAQ_OSENOMEM);
}

// Several users from one address hold at most one share together: a
// logged-in request is charged to its user and to its address.
TEST(RequestMemoryServed, OneAddressesUsersTogetherHoldNoMoreThanItsShare) {
  ServerHarness h;
  h.server->MessageMemory().SetBudget(64 * kMiB);
  h.server->MessageMemory().SetShare(8 * kMiB);
  auto holder = Compressing(h);
  holder->SendBytes(ShortPutBlob(h.engine, 4 * kMiB));
  ASSERT_TRUE(ServerHarness::WaitUntil([&] { return h.server->MessageMemory().InUse() >= 4 * kMiB; }));
  const std::string blob(3 * kMiB, 'x');
  auto put = [&](RawClient& Raw) {
    return Raw.Request(680, [&](TMessageWriter& w) { w.Pack(blob.data(), static_cast<std::int32_t>(blob.size())); });
  };
  RawClient sameMachine(h.engine, h.Port());
  ASSERT_EQ(sameMachine.Connect(), 0);
  ASSERT_EQ(sameMachine.Login("BIA", "senha"), 0);
  EXPECT_EQ(put(sameMachine), VORTAQ_OSENOMEM) << "another account from the holder's address";
  RawClient elsewhere(h.engine, h.Port(), "127.0.0.3");
  ASSERT_EQ(elsewhere.Connect(), 0);
  ASSERT_EQ(elsewhere.Login("BIA", "senha"), 0);
  EXPECT_NE(put(elsewhere), VORTAQ_OSENOMEM) << "the same account from another address";
  holder.reset();
  EXPECT_TRUE(ServerHarness::WaitUntil([&] { return h.server->MessageMemory().InUse() == 0; }));
  EXPECT_NE(put(sameMachine), VORTAQ_OSENOMEM);
}

}  // namespace request_memory_test
}  // namespace
}  // namespace vortaq
