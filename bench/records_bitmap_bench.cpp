// Record bitmaps over 10 million records: stepping through a selection one
// record at a time at sparse, even and dense selections, counting, and
// combining two bitmaps.
#include <benchmark/benchmark.h>

#include <random>

#include "bench_smoke.h"
#include "library/keys/records_bitmap.h"
#include "fast_path_flags.h"

namespace {

using vortaq::TRecordsBitmap;

const std::int32_t kRecords = vortaq::bench::Sized<std::int32_t>(10000000, 100000);

// Density in thousandths of the records selected.
void Fill(TRecordsBitmap& b, int perThousand, unsigned seed) {
  b.SetNumOfBits(kRecords);
  std::mt19937 rng(seed);
  for (std::int32_t n = 1; n <= kRecords; ++n)
    if (static_cast<int>(rng() % 1000) < perThousand) b.SetBit(n);
}

void BM_NextBitIteration(benchmark::State& state) {
  TRecordsBitmap b;
  Fill(b, static_cast<int>(state.range(0)), 1);
  std::int64_t found = 0;
  for (auto _ : state) {
    std::int32_t v = 0;
    while (b.GetNextBitsSet(v, 1)) ++found;
    benchmark::DoNotOptimize(v);
  }
  state.counters["selected"] = static_cast<double>(b.GetTotalBitsSet());
  state.SetItemsProcessed(found);
}
BENCHMARK(BM_NextBitIteration)->Arg(1)->Arg(500)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_PreviousBitIteration(benchmark::State& state) {
  TRecordsBitmap b;
  Fill(b, static_cast<int>(state.range(0)), 2);
  std::int64_t found = 0;
  for (auto _ : state) {
    std::int32_t v = kRecords + 1;
    while (b.GetPreviousBitsSet(v, 1)) ++found;
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(found);
}
BENCHMARK(BM_PreviousBitIteration)->Arg(1)->Arg(500)->Arg(999)->Unit(benchmark::kMillisecond);

// Skipping far ahead (a page of a grid): one search over many records.
void BM_NextBitsSkip(benchmark::State& state) {
  TRecordsBitmap b;
  Fill(b, static_cast<int>(state.range(0)), 3);
  const std::int32_t total = b.GetTotalBitsSet();
  for (auto _ : state) {
    std::int32_t v = 0;
    benchmark::DoNotOptimize(b.GetNextBitsSet(v, total));
  }
}
BENCHMARK(BM_NextBitsSkip)->Arg(1)->Arg(500)->Arg(999)->Unit(benchmark::kMicrosecond);

void BM_GetTotalBitsSet(benchmark::State& state) {
  TRecordsBitmap b;
  Fill(b, 500, 4);
  for (auto _ : state) benchmark::DoNotOptimize(b.GetTotalBitsSet());
}
BENCHMARK(BM_GetTotalBitsSet)->Unit(benchmark::kMicrosecond);

void BM_AndBits(benchmark::State& state) {
  TRecordsBitmap a, b;
  Fill(a, 500, 5);
  Fill(b, 500, 6);
  for (auto _ : state) {
    a.AndBits(b);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AndBits)->Unit(benchmark::kMicrosecond);

}  // namespace

VORTAQ_BENCHMARK_MAIN()
