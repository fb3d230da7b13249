// Index keys: the cost of encoding values and of ordering encoded keys with
// CompareBuffers against plain memcmp, for integer, double and composite
// (string + integer + record ID) keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bench_smoke.h"
#include "library/keys/index_keys.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;

const std::size_t kKeys = vortaq::bench::Sized<std::size_t>(1000000, 10000);

struct KeySet {
  std::size_t width = 0;
  std::vector<std::uint8_t> bytes;
  std::vector<const std::uint8_t*> unsorted;
};

KeySet IntegerKeys() {
  KeySet s{4, std::vector<std::uint8_t>(kKeys * 4), {}};
  std::mt19937 rng(1);
  for (std::size_t i = 0; i < kKeys; ++i)
    IntegerToKey(static_cast<std::int32_t>(rng()), &s.bytes[i * 4]);
  return s;
}

KeySet DoubleKeys() {
  KeySet s{8, std::vector<std::uint8_t>(kKeys * 8), {}};
  std::mt19937_64 rng(2);
  std::normal_distribution<double> d(0.0, 1e6);
  for (std::size_t i = 0; i < kKeys; ++i) FloatToKey(&s.bytes[i * 8], d(rng));
  return s;
}

KeySet CompositeKeys() {
  // A 30-character name drawn from few prefixes (long shared prefixes, as in
  // real name indexes), an integer and the record ID.
  const char* prefixes[] = {"SILVA ", "SANTOS ", "OLIVEIRA ", "SOUZA ", "PEREIRA "};
  std::mt19937 rng(3);
  std::vector<TKeyFieldValue> fields(2);
  KeySet s;
  char name[30];
  std::int32_t qty = 0;
  fields[0] = {ftString, sizeof name, name};
  fields[1] = {ftInteger, 4, &qty};
  s.width = WholeKeySize(fields, false);
  s.bytes.resize(kKeys * s.width);
  for (std::size_t i = 0; i < kKeys; ++i) {
    std::memset(name, 0, sizeof name);
    std::strcpy(name, prefixes[rng() % 5]);
    for (std::size_t k = std::strlen(name); k < 12; ++k)
      name[k] = static_cast<char>('A' + rng() % 26);
    qty = static_cast<std::int32_t>(rng() % 1000);
    BuildWholeKey(fields, {true, 0}, false, static_cast<std::int32_t>(i + 1),
                  std::span(&s.bytes[i * s.width], s.width));
  }
  return s;
}

KeySet& Keys(int kind) {
  static KeySet sets[3] = {IntegerKeys(), DoubleKeys(), CompositeKeys()};
  KeySet& s = sets[kind];
  if (s.unsorted.empty())
    for (std::size_t i = 0; i < kKeys; ++i) s.unsorted.push_back(&s.bytes[i * s.width]);
  return s;
}

void BM_SortCompareBuffers(benchmark::State& state) {
  KeySet& s = Keys(static_cast<int>(state.range(0)));
  const auto width = static_cast<std::uint16_t>(s.width);
  for (auto _ : state) {
    std::vector<const std::uint8_t*> v = s.unsorted;
    std::sort(v.begin(), v.end(), [width](const std::uint8_t* a, const std::uint8_t* b) {
      return CompareBuffers(a, b, width, false) < 0;
    });
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_SortMemcmp(benchmark::State& state) {
  KeySet& s = Keys(static_cast<int>(state.range(0)));
  const std::size_t width = s.width;
  for (auto _ : state) {
    std::vector<const std::uint8_t*> v = s.unsorted;
    std::sort(v.begin(), v.end(), [width](const std::uint8_t* a, const std::uint8_t* b) {
      return std::memcmp(a, b, width) < 0;
    });
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// 0 integer, 1 double, 2 composite.
BENCHMARK(BM_SortCompareBuffers)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortMemcmp)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_EncodeFloat(benchmark::State& state) {
  std::vector<double> values(4096);
  std::mt19937_64 rng(4);
  std::normal_distribution<double> d(0.0, 1e6);
  for (double& v : values) v = d(rng);
  std::vector<std::uint8_t> out(values.size() * 8);
  for (auto _ : state) {
    for (std::size_t i = 0; i < values.size(); ++i) FloatToKey(&out[i * 8], values[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * values.size());
}
BENCHMARK(BM_EncodeFloat);

void BM_SamePrefixLength(benchmark::State& state) {
  std::vector<std::uint8_t> a(254, 7), b(254, 7);
  b[static_cast<std::size_t>(state.range(0))] = 8;
  for (auto _ : state) benchmark::DoNotOptimize(SamePrefixLength(a.data(), b.data(), 254));
}
BENCHMARK(BM_SamePrefixLength)->Arg(3)->Arg(40)->Arg(253);

}  // namespace

VORTAQ_BENCHMARK_MAIN()
