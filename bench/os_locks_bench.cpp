// Byte-range lock and unlock pairs, alone and beside many held locks, and
// block reads through a handle's position.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "library/os/files.h"
#include "library/os/locks.h"
#include "library/os/paths.h"

namespace {

using namespace vortaq;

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

void BM_LockUnlockPair(benchmark::State& state) {
  ScratchFile file;
  const std::int32_t h = OSCreateFile(file.name, false, false);
  // Other records of the table are locked meanwhile.
  for (std::int64_t i = 0; i < state.range(0); ++i) OSLockFile(h, 1000000 + 2 * i, 1);
  const std::int64_t offset = 0x7FFFFFFFFFFFF000ll;
  for (auto _ : state) {
    if (!OSLockFile(h, offset, 1) || !OSUnlockFile(h, offset, 1)) {
      state.SkipWithError("lock failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  OSCloseFile(h);
}
// The kernel keeps a file's locks in a list it walks, so held locks cost there.
BENCHMARK(BM_LockUnlockPair)->Arg(0)->Arg(100)->Arg(1000);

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

BENCHMARK_MAIN();
