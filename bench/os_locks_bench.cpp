// Byte-range lock and unlock pairs, alone and beside many held record locks,
// kept by the system or in a shared lock region (as the record bytes of a
// data file are), the in-process lock table's own share of a pair, and
// block reads through a handle's position.
//
// Record locks sit where the data file puts them: record n at one byte,
// kRecordLockByte − n, so that records next to each other lock bytes next to
// each other. The system merges adjacent locks of one handle into one, so
// what a held set costs depends on its layout:
//   physical  records 1..N, taken in ascending order: one system lock;
//   random    N records drawn from 1..2N, taken in random order (an update
//             in index order over half a table): about N/2 system locks;
//   apart     records 4, 8, .., 4N: N system locks.
// The shared variants (shared:1) declare the record range of the 32-bit
// layout a shared lock region first: there every layout costs the same.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "library/os/files.h"
#include "library/os/locks.h"
#include "library/os/paths.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;

constexpr std::int64_t kRecordLockByte = 4294967295;
constexpr std::int64_t kRecordLockRange = 200000000;

enum Layout : std::int64_t { kPhysical, kRandom, kApart };

struct ScratchFile {
  ScratchFile() {
    char pattern[] = "/tmp/vortaq_os_bench_XXXXXX";
    folder = mkdtemp(pattern) != nullptr ? pattern : "";
    name = SystemPathToEnginePath(folder) + "\\bench.dat";
  }
  ~ScratchFile() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
  std::string name;
};

bool LockRecord(std::int32_t h, std::int64_t record) {
  return OSLockFile(h, kRecordLockByte - record, 1);
}

bool UnlockRecord(std::int32_t h, std::int64_t record) {
  return OSUnlockFile(h, kRecordLockByte - record, 1);
}

// The records a layout holds, in the order they are taken, and a free record
// amid them whose neighbours are free too (so that its lock merges with none).
struct HeldSet {
  std::vector<std::int64_t> records;
  std::int64_t probe = 0;
};

HeldSet MakeHeldSet(Layout layout, std::int64_t n) {
  HeldSet set;
  std::mt19937_64 rng(20240611);
  switch (layout) {
    case kPhysical:
      set.records.resize(static_cast<std::size_t>(n));
      std::iota(set.records.begin(), set.records.end(), 1);
      set.probe = n + 2;
      break;
    case kRandom: {
      std::vector<std::int64_t> all(static_cast<std::size_t>(2 * n));
      std::iota(all.begin(), all.end(), 1);
      std::shuffle(all.begin(), all.end(), rng);
      set.records.assign(all.begin(), all.begin() + n);
      std::vector<bool> held(static_cast<std::size_t>(2 * n + 3), false);
      for (std::int64_t r : set.records) held[static_cast<std::size_t>(r)] = true;
      set.probe = 2 * n + 2;
      for (std::int64_t r = n; r < 2 * n; ++r) {
        const auto i = static_cast<std::size_t>(r);
        if (!held[i - 1] && !held[i] && !held[i + 1]) {
          set.probe = r;
          break;
        }
      }
      break;
    }
    case kApart:
      for (std::int64_t i = 1; i <= n; ++i) set.records.push_back(4 * i);
      set.probe = 4 * (n / 2) + 2;
      break;
  }
  return set;
}

// The count of records an argument asks for (at most 100 in the smoke run).
std::int64_t Records(const benchmark::State& State) {
  return bench::Sized(State.range(0), std::min<std::int64_t>(State.range(0), 100));
}

// One lock and unlock pair of a free record beside N held record locks.
// A new handle on the scratch file; with Shared, the record range a shared
// lock region.
std::int32_t OpenScratch(const ScratchFile& file, bool Shared) {
  const std::int32_t h = OSCreateFile(file.name, false, false);
  if (Shared) OSShareLockRegion(h, kRecordLockByte - kRecordLockRange, kRecordLockRange);
  return h;
}

void BM_LockUnlockPair(benchmark::State& state) {
  ScratchFile file;
  const std::int32_t h = OpenScratch(file, state.range(2) != 0);
  const HeldSet set = MakeHeldSet(static_cast<Layout>(state.range(1)), Records(state));
  for (std::int64_t r : set.records) {
    if (!LockRecord(h, r)) {
      state.SkipWithError("could not take the held locks");
      OSCloseFile(h);
      return;
    }
  }
  for (auto _ : state) {
    if (!LockRecord(h, set.probe) || !UnlockRecord(h, set.probe)) {
      state.SkipWithError("lock failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  OSCloseFile(h);
}
BENCHMARK(BM_LockUnlockPair)
    ->ArgNames({"held", "layout", "shared"})
    ->Args({0, kPhysical, 0})
    ->Args({100, kApart, 0})
    ->Args({1000, kPhysical, 0})
    ->Args({1000, kRandom, 0})
    ->Args({1000, kApart, 0})
    ->Args({10000, kPhysical, 0})
    ->Args({10000, kRandom, 0})
    ->Args({10000, kApart, 0})
    ->Args({0, kPhysical, 1})
    ->Args({1000, kRandom, 1})
    ->Args({1000, kApart, 1})
    ->Args({10000, kApart, 1})
    ->Unit(benchmark::kMicrosecond);
// Taking 100,000 scattered locks costs the system tens of seconds, so these
// run a fixed count instead of being set up again for each trial count.
BENCHMARK(BM_LockUnlockPair)
    ->ArgNames({"held", "layout", "shared"})
    ->Args({100000, kPhysical, 0})
    ->Args({100000, kRandom, 0})
    ->Args({100000, kApart, 0})
    ->Args({100000, kPhysical, 1})
    ->Args({100000, kRandom, 1})
    ->Args({100000, kApart, 1})
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);

// A transaction that locks records 1..N one by one, in ascending order or in
// a random one (as an update in index order does), and releases them in the
// same order at its end; time per record. Taken in random order the records
// stay apart from each other for most of the way.
void BM_TransactionRecordLocks(benchmark::State& state) {
  ScratchFile file;
  const std::int32_t h = OpenScratch(file, state.range(2) != 0);
  const std::int64_t n = Records(state);
  std::vector<std::int64_t> records(static_cast<std::size_t>(n));
  std::iota(records.begin(), records.end(), 1);
  if (state.range(1) == kRandom) std::shuffle(records.begin(), records.end(), std::mt19937_64(7));
  for (auto _ : state) {
    bool ok = true;
    for (std::int64_t r : records) ok = LockRecord(h, r) && ok;
    for (std::int64_t r : records) ok = UnlockRecord(h, r) && ok;
    if (!ok) {
      state.SkipWithError("lock failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  OSCloseFile(h);
}
// Records 1..100,000 in random order keep the system busy for about two
// minutes, so random order stops at 50,000.
BENCHMARK(BM_TransactionRecordLocks)
    ->ArgNames({"records", "layout", "shared"})
    ->Args({1000, kPhysical, 0})
    ->Args({1000, kRandom, 0})
    ->Args({10000, kPhysical, 0})
    ->Args({10000, kRandom, 0})
    ->Args({50000, kPhysical, 0})
    ->Args({50000, kRandom, 0})
    ->Args({100000, kPhysical, 0})
    ->Args({1000, kRandom, 1})
    ->Args({10000, kRandom, 1})
    ->Args({100000, kPhysical, 1})
    ->Args({100000, kRandom, 1})
    ->Args({1000000, kRandom, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The in-process share through the real calls: a lock of a held record and
// an unlock of a free one, both refused by the process's own table before
// the system is asked (handle lookup, table mutex, search, last error).
void BM_RefusedPair(benchmark::State& state) {
  ScratchFile file;
  const std::int32_t h = OpenScratch(file, state.range(1) != 0);
  const HeldSet set = MakeHeldSet(kPhysical, Records(state));
  for (std::int64_t r : set.records) LockRecord(h, r);
  const std::int64_t held = set.records[set.records.size() / 2];
  for (auto _ : state) {
    if (LockRecord(h, held) || UnlockRecord(h, set.probe)) {
      state.SkipWithError("not refused");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  OSCloseFile(h);
}
BENCHMARK(BM_RefusedPair)
    ->ArgNames({"held", "shared"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000, 1})
    ->Args({100000, 1});

// The table's own insert and erase: the same ordered map, keyed by first
// byte, and the same search, insert and erase that a granted pair makes.
void BM_InProcessTablePair(benchmark::State& state) {
  struct Range {
    std::uint64_t last;
    std::int32_t handle;
  };
  std::mutex mutex;
  std::map<std::uint64_t, Range> ranges;
  const HeldSet set = MakeHeldSet(kRandom, Records(state));
  for (std::int64_t r : set.records) {
    const auto b = static_cast<std::uint64_t>(kRecordLockByte - r);
    ranges.emplace(b, Range{b, 3});
  }
  const auto probe = static_cast<std::uint64_t>(kRecordLockByte - set.probe);
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto next = ranges.upper_bound(probe);
      if (next != ranges.begin() && std::prev(next)->second.last >= probe) {
        state.SkipWithError("overlap");
        break;
      }
      ranges.emplace_hint(next, probe, Range{probe, 3});
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      const auto it = ranges.find(probe);
      benchmark::DoNotOptimize(it->second.last);
      ranges.erase(it);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InProcessTablePair)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_BlockRead(benchmark::State& state) {
  ScratchFile file;
  const std::int32_t blockSize = static_cast<std::int32_t>(state.range(0));
  constexpr std::int32_t kBlocks = 1024;
  const std::int32_t h = OSCreateFile(file.name, false, false);
  std::vector<char> block(static_cast<std::size_t>(blockSize), 'x');
  for (int i = 0; i < kBlocks; ++i) OSWriteFile(h, block.data(), blockSize);
  std::uint32_t next = 12345;
  for (auto _ : state) {
    next = next * 1103515245u + 12345u;
    OSSeekFile(h, 0, static_cast<std::int64_t>(next % kBlocks) * blockSize);
    if (OSReadFile(h, block.data(), blockSize) != blockSize) {
      state.SkipWithError("read failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * blockSize);
  OSCloseFile(h);
}
BENCHMARK(BM_BlockRead)->Arg(4096)->Arg(65536);

}  // namespace

VORTAQ_BENCHMARK_MAIN()
