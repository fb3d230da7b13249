// Throughput of the per-record digest and the table cipher on record-sized
// (64-byte) and page-sized (4 KiB) buffers. Compare by hand with
// `openssl speed -bytes N md5` and
// `openssl speed -evp bf-cbc -bytes N -provider legacy -provider default`.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "library/digest/blowfish.h"
#include "library/digest/md5.h"
#include "fast_path_flags.h"

namespace {

std::vector<std::uint8_t> Filled(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return v;
}

void BM_MD5DigestOfBuffer(benchmark::State& state) {
  const auto data = Filled(static_cast<std::size_t>(state.range(0)));
  vortaq::TMD5Digest digest;
  for (auto _ : state) {
    vortaq::MD5DigestOfBuffer(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MD5DigestOfBuffer)->Arg(64)->Arg(4096);

void BM_BlowfishEncryptBuffer(benchmark::State& state) {
  auto data = Filled(static_cast<std::size_t>(state.range(0)));
  vortaq::TBlowfishContext context;
  const auto key = Filled(16);
  vortaq::BlowfishInit(context, key.data(), key.size());
  for (auto _ : state) {
    vortaq::BlowfishEncryptBuffer(context, data.data(), static_cast<std::int32_t>(data.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BlowfishEncryptBuffer)->Arg(64)->Arg(4096);

void BM_BlowfishDecryptBuffer(benchmark::State& state) {
  auto data = Filled(static_cast<std::size_t>(state.range(0)));
  vortaq::TBlowfishContext context;
  const auto key = Filled(16);
  vortaq::BlowfishInit(context, key.data(), key.size());
  for (auto _ : state) {
    vortaq::BlowfishDecryptBuffer(context, data.data(), static_cast<std::int32_t>(data.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BlowfishDecryptBuffer)->Arg(64)->Arg(4096);

// A cipher context is made per password and per table open.
void BM_BlowfishInit(benchmark::State& state) {
  vortaq::TBlowfishContext context;
  const auto key = Filled(16);
  for (auto _ : state) {
    vortaq::BlowfishInit(context, key.data(), key.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlowfishInit);

}  // namespace

VORTAQ_BENCHMARK_MAIN()
