// What logged-in connections can make the vortaq-dbserver program hold, on
// loopback ports against the real program: a user with no rights at all
// opens connections that each send a compressed request of one kind or
// another one byte short of its total at max_message and then wait. The
// server's peak resident memory, read from the system, stays within its
// message memory plus a fixed margin; another client is served meanwhile;
// the server ends each held request at its deadline and gives the memory
// back. With the default share of each user, one user's connections that
// hold his share leave room for another user's largest request; so do
// several accounts used from one machine (the address has a share too),
// and one connection that opens a large BLOB on many cursors and never
// frees it (what open BLOBs hold is paid from the same memory). Twenty
// connections that ask for large blocks of records again and again and
// never read the replies hold one reply each while another client is
// served, and are cut at the reply's deadline.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_blocks.h"
#include "server/client/remote_connection.h"
#include "support/table_builders.h"
#include "support/error_of.h"
#include "server/protocol/message_format.h"
#include "server/protocol/message_transfer.h"
#include "server/protocol/request_codes.h"
#include "server/testing/hostile_peer.h"
#include "support/served_shop.h"
#include "support/server_harness.h"

namespace vortaq {
namespace {
namespace server_memory_test {

// ThreadSanitizer's shadow memory grows with every byte the server touches
// and its threads' stacks are larger: resident sizes then say nothing of the
// server's own bounds, which the other builds check.
#if defined(__SANITIZE_THREAD__)
constexpr bool kResidentMeasured = false;
#else
constexpr bool kResidentMeasured = true;
#endif

using testing::ErrorOf;
using testing::RawClient;
using testing::ReadSystemFile;
using testing::StatusKilobytes;
using testing::WriteSystemFile;
using TClock = std::chrono::steady_clock;

constexpr std::int64_t kMiB = 1024 * 1024;
constexpr std::int32_t kMaxMessage = 4 * kMiB;
constexpr std::int64_t kBudget = 16 * kMiB;
constexpr int kRequestMs = 8000;

// The first Total - 1 bytes of a request of Code compressed at level 9
// whose items fill the rest of Total.
std::string ShortRequest(TDataEngine& Engine, std::uint16_t Code, std::int32_t Total) {
  std::string bytes(static_cast<std::size_t>(Total - 1), 'q');
  const TMD5Digest signature = Engine.SignatureDigest();
  std::memcpy(bytes.data(), &signature, sizeof(signature));
  auto put32 = [&](std::size_t At, std::uint32_t Value) {
    for (int i = 0; i < 4; ++i) bytes[At + i] = static_cast<char>(Value >> (8 * i));
  };
  put32(kTotalSizeOffset, static_cast<std::uint32_t>(Total));
  bytes[kCompressionOffset] = 9;
  bytes[kCodeOffset] = static_cast<char>(Code & 0xFF);
  bytes[kCodeOffset + 1] = static_cast<char>(Code >> 8);
  put32(kItemSizeOffset, static_cast<std::uint32_t>(Total - kMessageHeaderSize));
  return bytes;
}

// The server's resident memory once it has stopped growing (the bytes
// sent have left the sockets' queues).
long SettledResident(pid_t Pid) {
  long last = -1;
  for (int i = 0; i < 60; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const long now = StatusKilobytes(Pid, "VmRSS");
    if (now == last) return now;
    last = now;
  }
  return last;
}

class ServerMemory : public ServedShop {
 protected:
  ServerMemory() {
    RegisterRemoteClient();
    auto config = StoredConfiguration();
    config->AddUser("visita", "sem direitos", "", false, 100);
    config->WriteToFile();
    const std::string settings = folder_.System("dbserver.ini");
    WriteSystemFile(settings, ReadSystemFile(settings) + "[limits]\nmax_message = " + std::to_string(kMaxMessage) +
                                  "\nmax_message_memory = " + std::to_string(kBudget) +
                                  "\nrequest_ms = " + std::to_string(kRequestMs) + "\n");
  }
};

TEST_F(ServerMemory, HeldRequestsOfEveryKindStayWithinTheBudgetAndEndAtTheirDeadline) {
  auto program = Start();
  { auto warm = Login("ann", "segredo"); }
  { std::ofstream("/proc/" + std::to_string(program->Pid()) + "/clear_refs") << "5"; }
  const long before = SettledResident(program->Pid());
  ASSERT_GT(before, 0);

  // Kinds that may carry data up to max_message and kinds bounded far
  // below it, each held by several connections: far more than the budget.
  const std::uint16_t kinds[] = {120, 1310, 800, 810, 270, 680, 1340, REQUEST_CALLBACKRESPONSE};
  constexpr int kPerKind = 3;
  std::vector<std::unique_ptr<RawClient>> holders;
  for (std::size_t i = 0; i < std::size(kinds) * kPerKind; ++i) {
    auto raw = std::make_unique<RawClient>(engine_, port_);
    ASSERT_EQ(raw->Connect(), 0);
    ASSERT_EQ(raw->Login("visita", "sem direitos"), 0);
    holders.push_back(std::move(raw));
  }
  std::vector<std::thread> senders;
  std::size_t next = 0;
  for (const std::uint16_t code : kinds) {
    for (int i = 0; i < kPerKind; ++i, ++next) {
      senders.emplace_back([&, code, next] {
        const std::string bytes = ShortRequest(engine_, code, kMaxMessage);
        EXPECT_TRUE(SendMessage(holders[next]->Socket(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                static_cast<std::int32_t>(bytes.size())))
            << code;
      });
    }
  }
  for (std::thread& t : senders) t.join();
  const auto held = TClock::now();
  const long holding = SettledResident(program->Pid());

  // Another client is served while they hold.
  const auto start = TClock::now();
  EXPECT_NO_THROW(Login("ann", "segredo"));
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  EXPECT_LT(seconds, kRequestMs / 2000.0) << "served before the held requests ended";

  const long peak = StatusKilobytes(program->Pid(), "VmHWM");
  std::cout << holders.size() << " requests of " << kMaxMessage / kMiB << " MiB held: resident " << before / 1024
            << " MiB before, " << holding / 1024 << " MiB while held, peak " << peak / 1024 << " MiB (budget "
            << kBudget / kMiB << " MiB); another log-in took " << seconds << " s\n";
  if (kResidentMeasured) {
    EXPECT_LT(peak - before, (kBudget + 40 * kMiB) / 1024) << "kB, from " << before << " kB";
  }

  // Each held request ends at its deadline, without a reply.
  for (auto& raw : holders) {
    bool replied = true;
    EXPECT_TRUE(raw->ClosedByServer(kRequestMs + 10000, &replied));
    EXPECT_FALSE(replied);
  }
  const double waited = std::chrono::duration<double>(TClock::now() - held).count();
  EXPECT_LT(waited, kRequestMs / 1000.0 + 10) << "s after the requests were sent";
  holders.clear();
  const long after = SettledResident(program->Pid());
  std::cout << "resident " << after / 1024 << " MiB once they ended\n";
  // The sanitizer's quarantine keeps up to 16 MiB of what was freed.
  if (kResidentMeasured) {
    EXPECT_LT(after - before, (kBudget + 16 * kMiB) / 1024) << "kB, from " << before << " kB";
  }
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExit(60000), 0);
}

// A budget of 32 MiB and a largest request of 2 MiB: by default each user
// may hold a quarter of the budget, 8 MiB.
class ServerMemoryShares : public ServedShop {
 protected:
  static constexpr std::int32_t kShareMaxMessage = 2 * kMiB;
  static constexpr std::int64_t kShareBudget = 32 * kMiB;
  ServerMemoryShares() {
    RegisterRemoteClient();
    auto config = StoredConfiguration();
    config->AddUser("visita", "sem direitos", "", false, 100);
    config->WriteToFile();
    const std::string settings = folder_.System("dbserver.ini");
    WriteSystemFile(settings, ReadSystemFile(settings) + "[limits]\nmax_message = " +
                                  std::to_string(kShareMaxMessage) + "\nmax_message_memory = " +
                                  std::to_string(kShareBudget) + "\nrequest_ms = 20000\n");
  }
};

TEST_F(ServerMemoryShares, AUserHoldingHisShareLeavesRoomForAnotherUsersLargestRequest) {
  auto program = Start();
  { auto warm = Login("ann", "segredo"); }
  { std::ofstream("/proc/" + std::to_string(program->Pid()) + "/clear_refs") << "5"; }
  const long before = SettledResident(program->Pid());
  ASSERT_GT(before, 0);

  // A user with no rights at all: more held requests of max_message than
  // the whole budget.
  constexpr int kHolders = 24;
  std::vector<std::unique_ptr<RawClient>> holders;
  for (int i = 0; i < kHolders; ++i) {
    auto raw = std::make_unique<RawClient>(engine_, port_);
    ASSERT_EQ(raw->Connect(), 0);
    ASSERT_EQ(raw->Login("visita", "sem direitos"), 0);
    holders.push_back(std::move(raw));
  }
  const std::string bytes = ShortRequest(engine_, 680, kShareMaxMessage);
  std::vector<std::thread> senders;
  for (auto& raw : holders) {
    senders.emplace_back([&] {
      EXPECT_TRUE(SendMessage(raw->Socket(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                              static_cast<std::int32_t>(bytes.size())));
    });
  }
  for (std::thread& t : senders) t.join();
  const long holding = SettledResident(program->Pid());

  // Another user's request of max_message, its data incompressible, sent
  // plain and compressed (which holds three times its size at its peak).
  std::string noise(static_cast<std::size_t>(kShareMaxMessage - 64 * 1024), '\0');
  std::uint32_t x = 777;
  for (char& c : noise) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  // From another machine: the holder's address holds its share too.
  RawClient other(engine_, port_, "127.0.0.2");
  ASSERT_EQ(other.Connect(), 0);
  ASSERT_EQ(other.Login("ann", "segredo"), 0);
  for (const std::uint8_t level : {std::uint8_t{0}, std::uint8_t{9}}) {
    other.level = level;
    const int result =
        other.Request(680, [&](TMessageWriter& w) { w.Pack(noise.data(), static_cast<std::int32_t>(noise.size())); },
                      15000);
    EXPECT_NE(result, VORTAQ_OSENOMEM) << "level " << int{level};
    EXPECT_NE(result, -1) << "level " << int{level};
  }
  const long peak = StatusKilobytes(program->Pid(), "VmHWM");
  std::cout << kHolders << " requests of " << kShareMaxMessage / kMiB << " MiB held by one user: resident "
            << before / 1024 << " MiB before, " << holding / 1024 << " MiB while held, peak " << peak / 1024
            << " MiB (budget " << kShareBudget / kMiB << " MiB)\n";
  if (kResidentMeasured) {
    EXPECT_LT(peak - before, (kShareBudget + 40 * kMiB) / 1024) << "kB, from " << before << " kB";
  }
  holders.clear();
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExit(60000), 0);
}

// Several accounts from one machine, each holding its own share of held
// requests: the machine's address holds one share in all, and a user on
// another machine still gets his largest request through.
TEST_F(ServerMemoryShares, ManyAccountsFromOneAddressLeaveRoomForAnotherMachinesLargestRequest) {
  {
    auto config = StoredConfiguration();
    for (int i = 1; i <= 5; ++i) config->AddUser("conta" + std::to_string(i), "sem direitos", "", false, 100);
    config->WriteToFile();
  }
  auto program = Start();
  { auto warm = Login("ann", "segredo"); }
  { std::ofstream("/proc/" + std::to_string(program->Pid()) + "/clear_refs") << "5"; }
  const long before = SettledResident(program->Pid());
  ASSERT_GT(before, 0);

  // 5 accounts x 4 held requests of max_message: more than the budget.
  std::vector<std::unique_ptr<RawClient>> holders;
  for (int account = 1; account <= 5; ++account) {
    for (int i = 0; i < 4; ++i) {
      auto raw = std::make_unique<RawClient>(engine_, port_);
      ASSERT_EQ(raw->Connect(), 0);
      ASSERT_EQ(raw->Login("conta" + std::to_string(account), "sem direitos"), 0);
      holders.push_back(std::move(raw));
    }
  }
  const std::string bytes = ShortRequest(engine_, 680, kShareMaxMessage);
  std::vector<std::thread> senders;
  for (auto& raw : holders) {
    senders.emplace_back([&] {
      EXPECT_TRUE(SendMessage(raw->Socket(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                              static_cast<std::int32_t>(bytes.size())));
    });
  }
  for (std::thread& t : senders) t.join();
  const long holding = SettledResident(program->Pid());

  std::string noise(static_cast<std::size_t>(kShareMaxMessage - 64 * 1024), '\0');
  std::uint32_t x = 4242;
  for (char& c : noise) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  RawClient other(engine_, port_, "127.0.0.2");
  ASSERT_EQ(other.Connect(), 0);
  ASSERT_EQ(other.Login("ann", "segredo"), 0);
  for (const std::uint8_t level : {std::uint8_t{0}, std::uint8_t{9}}) {
    other.level = level;
    const int result =
        other.Request(680, [&](TMessageWriter& w) { w.Pack(noise.data(), static_cast<std::int32_t>(noise.size())); },
                      15000);
    EXPECT_NE(result, VORTAQ_OSENOMEM) << "level " << int{level};
    EXPECT_NE(result, -1) << "level " << int{level};
  }
  const long peak = StatusKilobytes(program->Pid(), "VmHWM");
  std::cout << holders.size() << " requests of " << kShareMaxMessage / kMiB
            << " MiB held by 5 accounts from one address: resident " << before / 1024 << " MiB before, "
            << holding / 1024 << " MiB while held, peak " << peak / 1024 << " MiB (budget " << kShareBudget / kMiB
            << " MiB)\n";
  if (kResidentMeasured) {
    EXPECT_LT(peak - before, (kShareBudget + 40 * kMiB) / 1024) << "kB, from " << before << " kB";
  }
  holders.clear();
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExit(60000), 0);
}

// One connection of an ordinary user opens a BLOB of nearly max_message on
// many cursors and never frees it: the opens past the user's share are
// refused with 11016, the server's memory stays within the budget, and
// another user's largest request is served meanwhile; freeing them gives
// the share back.
TEST_F(ServerMemoryShares, BlobsOpenOnManyCursorsArePaidFromTheShare) {
  constexpr std::int32_t kBlob = kShareMaxMessage - 64 * 1024;
  {
    auto config = StoredConfiguration();
    config->AddDatabaseUser("Loja", "visita", kAllDatabaseRights);
    config->WriteToFile();
    TDataSession* local = engine_.StartDataSession();
    local->SetInsideEngine(true);
    TDataDirectory* dir = local->OpenDataDirectory("Loja", folder_.Engine("loja") + "\\", false, true, false);
    {
      TDataCursor maker(*dir);
      maker.SetTableName("Memos");
      maker.SetExclusive(true);
      testing::ServerHarness::CreateMemoTable(maker, true);
      std::vector<std::uint8_t> record(maker.RecordSize(), 0);
      const std::int32_t codigo = 1;
      maker.PutField(1, record.data(), &codigo);
      std::string memo(static_cast<std::size_t>(kBlob), 'm');
      std::uint32_t x = 99;
      for (char& c : memo) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>('a' + (x >> 24) % 26);
      }
      std::int32_t size = 0;
      maker.OpenBlob(2, record.data(), TDataCursor::kBlobReadWrite, false, false, size);
      maker.PutBlob(2, record.data(), 0, memo.data(), kBlob, false);
      maker.AppendRecord(record.data());
      maker.FreeBlob(2, record.data(), false, false);
    }
    local->CloseDataDirectory(dir, true);
    engine_.CloseDataSession(local);
  }
  auto program = Start();
  { auto warm = Login("ann", "segredo"); }
  { std::ofstream("/proc/" + std::to_string(program->Pid()) + "/clear_refs") << "5"; }
  const long before = SettledResident(program->Pid());
  ASSERT_GT(before, 0);

  constexpr int kCursors = 48;
  auto session = Login("visita", "sem direitos");
  TDataDirectory* dir = session->OpenDataDirectory("Loja", "", false, false, true);
  std::vector<std::unique_ptr<TDataCursor>> cursors;
  std::vector<std::vector<std::uint8_t>> records;
  int opened = 0, refused = 0;
  for (int i = 0; i < kCursors; ++i) {
    auto c = std::make_unique<TDataCursor>(*dir);
    c->SetTableName("Memos");
    c->OpenCursor();
    std::vector<std::uint8_t> record(c->RecordSize());
    c->SetToBegin();
    ASSERT_EQ(c->GetNextRecord(record.data()), 0);
    std::int32_t size = 0;
    const std::uint16_t code = ErrorOf([&] { c->OpenBlob(2, record.data(), TDataCursor::kBlobRead, false, false, size); });
    if (code == 0) {
      EXPECT_EQ(size, kBlob);
      ++opened;
    } else {
      EXPECT_EQ(code, VORTAQ_OSENOMEM);
      ++refused;
    }
    cursors.push_back(std::move(c));
    records.push_back(std::move(record));
  }
  const long holding = SettledResident(program->Pid());
  EXPECT_GT(opened, 0);
  EXPECT_GT(refused, 0) << "every open fitted the share";

  std::string noise(static_cast<std::size_t>(kShareMaxMessage - 64 * 1024), '\0');
  std::uint32_t x = 777;
  for (char& c : noise) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  RawClient other(engine_, port_, "127.0.0.2");
  ASSERT_EQ(other.Connect(), 0);
  ASSERT_EQ(other.Login("ann", "segredo"), 0);
  other.level = 9;
  const int result =
      other.Request(680, [&](TMessageWriter& w) { w.Pack(noise.data(), static_cast<std::int32_t>(noise.size())); },
                    15000);
  EXPECT_NE(result, VORTAQ_OSENOMEM);
  EXPECT_NE(result, -1);
  const long peak = StatusKilobytes(program->Pid(), "VmHWM");
  std::cout << "a BLOB of " << kBlob / 1024 << " KiB opened on " << kCursors << " cursors: " << opened
            << " opened, " << refused << " refused; resident " << before / 1024 << " MiB before, "
            << holding / 1024 << " MiB while open, peak " << peak / 1024 << " MiB (budget " << kShareBudget / kMiB
            << " MiB)\n";
  if (kResidentMeasured) {
    EXPECT_LT(peak - before, (kShareBudget + 40 * kMiB) / 1024) << "kB, from " << before << " kB";
  }

  // Freed, the share is back: an open refused before now succeeds.
  for (int i = 0; i < kCursors; ++i) {
    if (cursors[i]->OpenBlobCount() > 0) cursors[i]->FreeBlob(2, records[i].data(), false, false);
  }
  std::int32_t size = 0;
  EXPECT_EQ(ErrorOf([&] { cursors.back()->OpenBlob(2, records.back().data(), TDataCursor::kBlobRead, false, false, size); }), 0);
  cursors.clear();
  session->CloseDataDirectory(dir, false);
  session.reset();
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExit(60000), 0);
}

// The server's connections on Port that are established, as the system
// lists them (its own ends: the local port is Port).
int EstablishedOnPort(std::uint16_t Port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the heading
  int count = 0;
  while (std::getline(in, line)) {
    // "sl: local_address rem_address st ...", addresses as HEX:PORT.
    char local[64] = {}, remote[64] = {};
    unsigned state = 0;
    if (std::sscanf(line.c_str(), "%*s %63s %63s %x", local, remote, &state) != 3) continue;
    const char* colon = std::strchr(local, ':');
    if (colon != nullptr && std::strtoul(colon + 1, nullptr, 16) == Port && state == 1) ++count;
  }
  return count;
}

class ServerSlowReaders : public ServedShop {
 protected:
  static constexpr int kRequestMs = 12000;
  static constexpr std::int32_t kRecords = 5000;  // a block of them is about 1.4 MiB
  ServerSlowReaders() {
    RegisterRemoteClient();
    TDataSession* local = engine_.StartDataSession();
    local->SetInsideEngine(true);
    TDataDirectory* dir = local->OpenDataDirectory("Loja", folder_.Engine("loja") + "\\", false, true, false);
    {
      // Wide records, so that a block of them is large and cheap to read:
      // Codigo (integer, the unique primary key) and Texto (a string of
      // 250), written through a cursor.
      TDataCursor c(*dir);
      c.SetTableName("Grande");
      c.SetExclusive(true);
      std::deque<TFieldDefinition> fields{testing::TableField(1, "Codigo", ftInteger),
                                          testing::TableField(2, "Texto", ftString, 250)};
      std::vector<TFieldDefinition*> fieldPointers{&fields[0], &fields[1]};
      std::array<TIndexDefinition, kIndexSlots> indexes{};
      std::array<TIndexDefinition*, kIndexSlots> indexPointers{};
      for (std::size_t i = 0; i < kIndexSlots; ++i) indexPointers[i] = &indexes[i];
      indexes[0].KeyUnique = 1;
      SetKeyField(indexes[0].KeyFields, 0, 1);
      c.CreateTable({}, true, 2, fieldPointers, 0, indexPointers, true);
      std::vector<std::uint8_t> r(c.RecordSize());
      for (std::int32_t i = 1; i <= kRecords; ++i) {
        std::memset(r.data(), 0, r.size());
        c.PutField(1, r.data(), &i);
        const std::string text = "Texto " + std::to_string(i) + std::string(200, '.');
        c.PutField(2, r.data(), text.c_str());
        c.AppendRecord(r.data());
      }
    }
    local->CloseDataDirectory(dir, true);
    engine_.CloseDataSession(local);
    const std::string settings = folder_.System("dbserver.ini");
    WriteSystemFile(settings, ReadSystemFile(settings) + "[limits]\nrequest_ms = " + std::to_string(kRequestMs) + "\n");
  }
};

// Twenty clients each ask for every record of a table in one block, sixteen
// times over, and never read a reply: the server's thread of each holds
// the reply the system's buffers could not take, and nothing more. Another
// client logs in and reads the table whole meanwhile; its reads take no
// longer than a fraction of the reply deadline, the server's memory stays
// within a few replies per holder, and each holder is cut once its reply
// has waited the deadline.
TEST_F(ServerSlowReaders, ClientsThatNeverReadHoldOneReplyEachAndAreCutAtTheDeadline) {
  auto program = Start();
  { auto warm = Login("ann", "segredo"); }
  // The warming session's connection is gone once the server has closed it.
  ASSERT_TRUE(testing::ServerHarness::WaitUntil([&] { return EstablishedOnPort(port_) == 0; }, 30000));
  const int idle = 0;
  { std::ofstream("/proc/" + std::to_string(program->Pid()) + "/clear_refs") << "5"; }
  const long before = SettledResident(program->Pid());
  ASSERT_GT(before, 0);

  constexpr int kHolders = 20;
  constexpr int kAsks = 16;
  struct Holder {
    std::unique_ptr<TDataSession> session;
    TDataDirectory* dir = nullptr;
    std::unique_ptr<TDataCursor> cursor;
  };
  std::vector<Holder> holders(kHolders);
  std::int64_t reply = 0;
  for (Holder& h : holders) {
    h.session = Login("ann", "segredo");
    h.dir = h.session->OpenDataDirectory("Loja", "", false, false, true);
    h.cursor = std::make_unique<TDataCursor>(*h.dir);
    h.cursor->SetTableName("Grande");
    h.cursor->OpenCursor();
    reply = std::int64_t{kRecords} * (h.cursor->RecordSize() + h.cursor->GetBookmarkSize());
  }
  ASSERT_EQ(EstablishedOnPort(port_), idle + kHolders);
  const auto sent = TClock::now();
  for (Holder& h : holders) {
    auto* client = dynamic_cast<TRemoteConnection*>(h.session->RemoteClient());
    ASSERT_NE(client, nullptr);
    for (int i = 0; i < kAsks; ++i) {
      client->StartRemoteRequest();
      client->BeginPack(REQUEST_READFIRSTRECORDBLOCK);
      client->Request().PackInt32(h.cursor->RemoteID());
      client->Request().PackInt32(kRecords + 1);
      client->EndPack();
      client->Send();  // and never a receive
      client->EndRemoteRequest();
    }
  }

  // Another client is served while they hold, once the server has stopped
  // filling the system's buffers for them (under ThreadSanitizer its memory
  // never settles: at once).
  const long holding = kResidentMeasured ? SettledResident(program->Pid()) : 0;
  const auto start = TClock::now();
  std::int32_t read = 0;
  {
    auto session = Login("ann", "segredo");
    TDataDirectory* dir = session->OpenDataDirectory("Loja", "", false, false, true);
    {
      TDataCursor c(*dir);
      c.SetTableName("Grande");
      c.OpenCursor();
      std::int32_t n = kRecords + 1;
      std::vector<std::uint8_t> records(static_cast<std::size_t>(n) * c.RecordSize());
      std::vector<std::uint8_t> bookmarks(static_cast<std::size_t>(n) * c.GetBookmarkSize());
      c.ReadFirstRecordBlock(n, records.data(), bookmarks.data());
      read = n;
    }
    session->CloseDataDirectory(dir, false);
  }
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  EXPECT_EQ(read, kRecords);
  EXPECT_LT(seconds, kRequestMs / 2000.0) << "served before the held replies ended";
  EXPECT_GE(EstablishedOnPort(port_), idle + kHolders) << "a holder was cut before its deadline";
  const long peak = StatusKilobytes(program->Pid(), "VmHWM");
  std::cout << kHolders << " clients that never read " << kAsks << " replies of " << reply / 1024
            << " KiB: resident " << before / 1024 << " MiB before, " << holding / 1024 << " MiB while held, peak "
            << peak / 1024 << " MiB; another client's log-in and read took " << seconds << " s\n";
  if (kResidentMeasured) {
    // A reply being built, and one waiting to go, per holder.
    EXPECT_LT(peak - before, (kHolders * 3 * reply + 64 * kMiB) / 1024) << "kB, from " << before << " kB";
  }

  // Each holder is cut once its reply has waited the deadline.
  ASSERT_TRUE(testing::ServerHarness::WaitUntil([&] { return EstablishedOnPort(port_) <= idle; },
                                                kRequestMs + 60000))
      << EstablishedOnPort(port_) - idle << " holders still connected";
  const double waited = std::chrono::duration<double>(TClock::now() - sent).count();
  std::cout << "holders cut " << waited << " s after they asked\n";
  EXPECT_GE(waited, kRequestMs / 1000.0 - 1);
  for (Holder& h : holders) h.session->RemoteClient()->Disconnect();
  holders.clear();
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExit(60000), 0);
}

}  // namespace server_memory_test
}  // namespace
}  // namespace vortaq
