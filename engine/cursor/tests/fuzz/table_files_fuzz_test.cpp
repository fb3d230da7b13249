// A short, deterministic run of the table-file fuzzer's entry point: its
// seed corpus (sound tables) and inputs mutated from the seeds by a fixed
// pseudo-random sequence, with no single allocation allowed to run away.
// Set FUZZ_WRITE_SEEDS to write the seed corpus afresh from the tables
// made here; TABLE_FUZZ_MUTANTS, TABLE_FUZZ_SEED and TABLE_FUZZ_LAST run
// it longer, from another start, keeping the input a crash stopped at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "maintenance/maintenance_support.h"
#include "table_fuzz.h"
#include "testing/fuzz_replay.h"
#include "testing/largest_allocation.h"

namespace vortaq::testing {
namespace {

// Values that make counts, links and sizes interesting.
constexpr std::int32_t kStamps[] = {0, 1, -1, 2, 7, 255, 4096, 65535, 0x7FFFFFFF, -2147483647 - 1};

// One to four edits, most of them in the first bytes of one of the three
// files, where the headers, definitions and first records lie.
Bytes Mutate(Bytes Input, TSequence& Random) {
  if (Input.size() < 8) return Input;
  std::uint32_t dataLength = 0;
  std::uint32_t indexLength = 0;
  std::memcpy(&dataLength, Input.data(), 4);
  std::memcpy(&indexLength, Input.data() + 4, 4);
  const std::size_t starts[] = {8, 8 + std::size_t{dataLength},
                                8 + std::size_t{dataLength} + indexLength};
  const std::size_t edits = 1 + Random.Below(4);
  for (std::size_t e = 0; e < edits; ++e) {
    const std::size_t base = std::min(starts[Random.Below(3)], Input.size() - 1);
    const std::size_t span = Random.Below(4) == 0 ? Input.size() - base : 1200;
    const std::size_t at = std::min(base + Random.Below(span), Input.size() - 1);
    switch (Random.Below(4)) {
      case 0:
        Input[at] = static_cast<std::uint8_t>(Random.Next());
        break;
      case 1:
        if (at + 4 <= Input.size()) {
          const std::int32_t value = kStamps[Random.Below(std::size(kStamps))];
          std::memcpy(Input.data() + at, &value, 4);
        }
        break;
      case 2: {
        const std::size_t n = std::min(Input.size() - at, 1 + Random.Below(600));
        std::fill(Input.begin() + static_cast<std::ptrdiff_t>(at),
                  Input.begin() + static_cast<std::ptrdiff_t>(at + n), std::uint8_t{0});
        break;
      }
      default:
        Input.resize(at + 1);
        break;
    }
  }
  return Input;
}

class TableFilesFuzzTest : public MaintenanceFixture {
 protected:
  testing::Bytes Framed(const std::string& Table) {
    return FrameTableFiles(ReadSystemFile(File(Table, ".dat")), ReadSystemFile(File(Table, ".idx")),
                           ReadSystemFile(File(Table, ".blb")));
  }
};

TEST_F(TableFilesFuzzTest, SeedsAndMutantsNeverBreakTheProperties) {
  MakeCustomers("comblob", 4, true, 700);
  MakeCustomers("semblob", 5, false);
  std::vector<testing::Bytes> seeds = {Framed("comblob"), Framed("semblob")};
  if (const char* out = std::getenv("FUZZ_WRITE_SEEDS")) {
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      std::ofstream file(std::filesystem::path(out) / ("seed" + std::to_string(i)),
                         std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(seeds[i].data()),
                 static_cast<std::streamsize>(seeds[i].size()));
    }
  }
  // Tables of the old formats, which the entry upgrades first.
  for (const char* old : {"antigo2", "antigo4", "antigo5", "antigo4x"}) {
    const std::string base = std::string(TEST_DATA_DIR) + "/old_tables/" + old;
    seeds.push_back(FrameTableFiles(ReadSystemFile(base + ".dat"), ReadSystemFile(base + ".idx"),
                                    ReadSystemFile(base + ".blb")));
  }
  if (const char* out = std::getenv("FUZZ_WRITE_SEEDS")) {
    for (std::size_t i = 2; i < seeds.size(); ++i) {
      std::ofstream file(std::filesystem::path(out) / ("old" + std::to_string(i)),
                         std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(seeds[i].data()),
                 static_cast<std::streamsize>(seeds[i].size()));
    }
  }
  cursors.clear();
  for (const testing::Bytes& seed : ReadCorpus("table_files")) seeds.push_back(seed);
  // Empty and tiny inputs too.
  seeds.push_back({});
  seeds.push_back({1, 2, 3});

  LargestAllocationWatch watch;
  // A longer or other run: TABLE_FUZZ_MUTANTS and TABLE_FUZZ_SEED.
  const char* mutants = std::getenv("TABLE_FUZZ_MUTANTS");
  const char* start = std::getenv("TABLE_FUZZ_SEED");
  // TABLE_FUZZ_LAST names a file that holds each input before it is fed,
  // so that the one a crash stopped at is kept.
  const char* last = std::getenv("TABLE_FUZZ_LAST");
  const auto feed = [&](const testing::Bytes& Input) {
    if (last != nullptr) {
      std::ofstream file(last, std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(Input.data()),
                 static_cast<std::streamsize>(Input.size()));
    }
    Feed(FuzzTableFiles, Input);
  };
  for (const testing::Bytes& seed : seeds) feed(seed);
  TSequence random(start != nullptr ? std::strtoull(start, nullptr, 10) : 0x7AB1E5);
  const std::size_t count = mutants != nullptr ? std::strtoul(mutants, nullptr, 10) : 600;
  for (std::size_t i = 0; i < count && !HasFailure(); ++i) {
    feed(Mutate(seeds[random.Below(seeds.size())], random));
  }
  if (LargestAllocationWatch::Available()) {
    EXPECT_LT(watch.Largest(), std::size_t{64} << 20) << "an allocation ran away";
  }
}

}  // namespace
}  // namespace vortaq::testing
