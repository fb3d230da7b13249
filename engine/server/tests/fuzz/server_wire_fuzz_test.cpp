// The wire fuzzer's inputs against the real vortaq-dbserver program run as
// a child: the seed corpus, then mutants of it made by a seeded sequence,
// in batches. After each batch a fresh client still connects, logs in and
// pings, the program is still running and its resident memory stayed
// within a bound; at the end SIGTERM stops it with exit status 0.
// VORTAQ_SERVER_FUZZ_MUTANTS sets the number of mutants (default 250) and
// VORTAQ_SERVER_FUZZ_SEED the sequence's seed (printed by every run).
#include "wire_fuzz.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/handlers/server_thread.h"
#include "server/protocol/request_codes.h"
#include "support/program_process.h"
#include "support/served_shop.h"
#include "support/server_harness.h"
#include "testing/fuzz_replay.h"

namespace vortaq {
namespace {
namespace server_wire_fuzz_test {

using testing::Bytes;
using testing::LoggedPort;
using testing::ProgramProcess;
using testing::ReadSystemFile;
using testing::TSequence;
using testing::WaitForText;
using testing::WriteSystemFile;

constexpr std::size_t kBatch = 50;
// Growth of the resident set allowed over the whole run, beyond what the
// seeds left: the server keeps no state per closed connection.
constexpr long kRssGrowthKiB = 96 * 1024;

std::uint64_t EnvNumber(const char* Name, std::uint64_t Default) {
  const char* v = std::getenv(Name);
  return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 0) : Default;
}

long ResidentKiB(pid_t Pid) {
  std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// --- Mutations -------------------------------------------------------------------

struct TRecord {
  std::uint8_t control = 0;
  Bytes frame;
};

std::vector<TRecord> Split(const Bytes& Input) {
  std::vector<TRecord> records;
  std::size_t at = 0;
  while (at < Input.size()) {
    TRecord r;
    r.control = Input[at];
    std::size_t length = 0;
    for (std::size_t i = 1; i <= 3 && at + i < Input.size(); ++i) length |= std::size_t{Input[at + i]} << (8 * (i - 1));
    const std::size_t begin = std::min(Input.size(), at + 4);
    length = std::min(length, Input.size() - begin);
    r.frame.assign(Input.begin() + static_cast<std::ptrdiff_t>(begin),
                   Input.begin() + static_cast<std::ptrdiff_t>(begin + length));
    at = begin + length;
    records.push_back(std::move(r));
  }
  return records;
}

Bytes Join(const std::vector<TRecord>& Records) {
  Bytes out;
  for (const TRecord& r : Records) {
    const std::size_t n = std::min<std::size_t>(r.frame.size(), 0xFFFFFF);
    out.push_back(r.control);
    for (int i = 0; i < 3; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), r.frame.begin(), r.frame.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return out;
}

void Store(Bytes& Frame, std::size_t At, std::size_t Width, std::uint32_t Value) {
  for (std::size_t i = 0; i < Width && At + i < Frame.size(); ++i)
    Frame[At + i] = static_cast<std::uint8_t>(Value >> (8 * i));
}

std::uint32_t Load(const Bytes& Frame, std::size_t At) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4 && At + i < Frame.size(); ++i) v |= std::uint32_t{Frame[At + i]} << (8 * i);
  return v;
}

constexpr std::uint32_t kEdgeValues[] = {0,          1,          2,          3,          4,          7,
                                         8,          9,          10,         16,         26,         27,
                                         28,         35,         255,        256,        520,        65535,
                                         65536,      1u << 20,   (1u << 20) + 8, 256u << 20, 0x7FFFFFF8,
                                         0x7FFFFFFF, 0x80000000, 0xFFFFFFF8, 0xFFFFFFFF};
constexpr std::uint16_t kCodes[] = {0,   1,   10,  20,  30,  40,  41,  50,  60,  70,   80,   90,   100, 110,
                                    120, 130, 131, 132, 133, 450, 451, 780, 840, 900, 901, 990, 1090, 1240};

const std::vector<Bytes>* gSeeds = nullptr;

// The offsets of a plain frame's item lengths, as far as they chain.
std::vector<std::size_t> ItemLengths(const Bytes& Frame) {
  std::vector<std::size_t> at;
  const std::size_t end = std::min<std::size_t>(Frame.size(), 27 + std::size_t{Load(Frame, 23)});
  for (std::size_t p = 27; p + 4 <= end && at.size() < 64; p += 4 + Load(Frame, p)) {
    at.push_back(p);
    if (Load(Frame, p) > end) break;
  }
  return at;
}

// One to three edits: most put an edge value or another request's code in
// a header field or an item length; the others change a byte, cut or
// grow a frame, drop, repeat or borrow a record, or flip a control bit.
Bytes Mutate(Bytes Input, TSequence& Random) {
  std::vector<TRecord> records = Split(Input);
  const std::size_t edits = 1 + Random.Below(3);
  for (std::size_t e = 0; e < edits; ++e) {
    if (records.empty()) records.push_back({3, {}});
    TRecord& r = records[Random.Below(records.size())];
    Bytes& f = r.frame;
    switch (Random.Below(12)) {
      case 0:
        if (!f.empty()) f[Random.Below(f.size())] = static_cast<std::uint8_t>(Random.Next());
        break;
      case 1:
        f.resize(Random.Below(f.size() + 1));
        break;
      case 2: {
        const std::uint32_t total = Load(f, 16);
        f.resize(total <= 65536 ? total : f.size() + Random.Below(4096), static_cast<std::uint8_t>(Random.Next()));
        break;
      }
      case 3:
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(Random.Below(records.size())));
        break;
      case 4: {
        const TRecord copy = r;
        records.insert(records.begin() + static_cast<std::ptrdiff_t>(Random.Below(records.size() + 1)), copy);
        break;
      }
      case 5:
        r.control ^= static_cast<std::uint8_t>(1u << Random.Below(3));
        break;
      case 6: {
        const std::vector<TRecord> other = Split((*gSeeds)[Random.Below(gSeeds->size())]);
        if (!other.empty())
          records.insert(records.begin() + static_cast<std::ptrdiff_t>(Random.Below(records.size() + 1)),
                         other[Random.Below(other.size())]);
        break;
      }
      case 7:
        Store(f, 21, 2, kCodes[Random.Below(std::size(kCodes))]);
        break;
      case 8: {
        const std::vector<std::size_t> items = ItemLengths(f);
        if (!items.empty()) Store(f, items[Random.Below(items.size())], 4, kEdgeValues[Random.Below(std::size(kEdgeValues))]);
        break;
      }
      default: {
        static constexpr std::size_t kFields[][2] = {{16, 4}, {20, 1}, {23, 4}};
        const auto* field = kFields[Random.Below(std::size(kFields))];
        const std::uint32_t v = Random.Below(3) == 0 ? static_cast<std::uint32_t>(Random.Below(40))
                                                     : kEdgeValues[Random.Below(std::size(kEdgeValues))];
        Store(f, field[0], field[1], v);
        break;
      }
    }
  }
  return Join(records);
}

// --- The program -----------------------------------------------------------------

class ServerWireFuzz : public ServedShop {
 protected:
  // Mutants fail log-ins by the hundred from this address: the check
  // client must still get in, and the run must not wait on them.
  ServerWireFuzz() {
    const std::string settings = folder_.System("dbserver.ini");
    WriteSystemFile(settings, ReadSystemFile(settings) + "[limits]\nfailed_logins = 0\nfailed_login_delay_ms = 0\n");
  }

  // A client that plays by the rules still gets in and gets answers.
  void ExpectHealthy(ProgramProcess& Program, const std::string& After) {
    ASSERT_TRUE(Program.Running()) << "after " << After << "\n" << Program.Stderr();
    testing::RawClient client(engine_, port_);
    ASSERT_EQ(client.Connect(), 0) << "after " << After;
    ASSERT_EQ(client.Login("ann", "segredo"), 0) << "after " << After;
    // A ping has no answer: the server's name, asked next, shows it was read.
    client.Post(REQUEST_PING);
    EXPECT_EQ(client.Request(REQUEST_GETSERVERNAME), 0) << "after " << After;
  }

};

TEST_F(ServerWireFuzz, SeedsAndMutantsLeaveTheServerServing) {
  const std::vector<Bytes> seeds = testing::ReadCorpus(std::filesystem::path(WIRE_CORPUS_DIR));
  ASSERT_FALSE(seeds.empty());
  gSeeds = &seeds;
  const std::size_t mutants = EnvNumber("VORTAQ_SERVER_FUZZ_MUTANTS", 250);
  const std::uint64_t seed = EnvNumber("VORTAQ_SERVER_FUZZ_SEED", 0x5EED0079);
  std::cout << "server wire fuzz: " << mutants << " mutants, VORTAQ_SERVER_FUZZ_SEED=0x" << std::hex << seed
            << std::dec << std::endl;

  auto program = Start();
  ASSERT_NE(port_, 0);
  SetWireFuzzPort(port_);
  ExpectHealthy(*program, "the start");
  // The seeds' replies are awaited long enough for a loaded machine: a
  // reply missed there leaves the directory handle unsubstituted.
  SetWireFuzzReplyMillis(5000);
  for (const Bytes& input : seeds) testing::Feed(FuzzServerWire, input);
  SetWireFuzzReplyMillis(250);
  ExpectHealthy(*program, "the seeds");
  // The seeds went past the handshake into the directory's requests: the
  // backup the directory session asked for was written.
  EXPECT_TRUE(std::filesystem::exists(folder_.System("loja/fuzz.bkp"))) << ReadSystemFile(LogFile());
  const long baseline = ResidentKiB(program->Pid());
  ASSERT_GT(baseline, 0);

  TSequence random(seed);
  for (std::size_t done = 0; done < mutants && !HasFailure();) {
    const std::size_t end = std::min(mutants, done + kBatch);
    for (; done < end && !HasFailure(); ++done) {
      testing::Feed(FuzzServerWire, Mutate(seeds[random.Below(seeds.size())], random));
    }
    const std::string after = std::to_string(done) + " mutants (seed 0x" + [&] {
      char hex[17];
      std::snprintf(hex, sizeof(hex), "%llx", static_cast<unsigned long long>(seed));
      return std::string(hex);
    }() + ")";
    ExpectHealthy(*program, after);
    // A request the batch left behind (a deflate bomb being read) may
    // still hold its buffers for a moment: what counts is what stays.
    long rss = ResidentKiB(program->Pid());
    for (int wait = 0; wait < 100 && rss > baseline + kRssGrowthKiB; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      rss = std::min(rss, ResidentKiB(program->Pid()));
    }
    EXPECT_LE(rss, baseline + kRssGrowthKiB) << "resident set after " << after << ": " << rss << " KiB, "
                                              << baseline << " KiB after the seeds";
  }
  gSeeds = nullptr;

  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExit(30000), 0) << program->Stderr() << ReadSystemFile(LogFile());
  const std::string log = ReadSystemFile(LogFile());
  EXPECT_NE(log.find("INFO Stopped"), std::string::npos) << log;
}

}  // namespace server_wire_fuzz_test
}  // namespace
}  // namespace vortaq
