// Index pages: the cost of writing (packing) and reading (unpacking) a full
// 4096-byte leaf page through TPage, for keys of 20, 64 and 260 bytes, without
// compression and with each key compression; and the cost of filling a page
// key by key with its counts kept per insert.
//
// The keys are those of a non-unique name index: a presence byte, a name
// drawn from a few surnames (long shared prefixes) padded with zeros, and
// the record ID. Each pack and unpack benchmark runs 1,000,000 pages.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/tables/data_file.h"
#include "core/tables/index_file.h"
#include "library/keys/index_keys.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;

class TBenchTable : public TOwningTable {
 public:
  explicit TBenchTable(TDataEngine& Engine) : session(Engine) {}
  std::string TableName() const override { return "Clientes"; }
  std::string ProperTableName() const override { return "Clientes"; }
  std::string ProperDataDirectoryName() const override { return "Loja"; }
  TDataSession* DataSession() const override { return &session; }
  bool InTransaction() const override { return false; }
  bool WrittenTo() const override { return false; }
  void SetWrittenTo(bool) override {}
  void Encrypt(void*, std::int32_t) override {}
  void Decrypt(void*, std::int32_t) override {}
  void VerifyDigest(const TMD5Digest&) override {}
  mutable TDataSession session;
};

// One index file (never opened) of 4096-byte pages whose slot 1 has the
// key size and compression asked for.
struct TPageBench {
  TPageBench(std::uint16_t keySize, std::uint8_t compression)
      : table(engine), data(table, &engine), index(table, data, &engine) {
    TDataHeaderSettings settings;
    settings.IndexPageSize = 4096;
    data.UpdateHeader(settings);
    TIndexDefinition definition{};
    definition.IndexName.Assign("PorNome");
    definition.KeySize = keySize;
    definition.KeyCompressionType = compression;
    index.SetIndexDefinition(1, definition);
  }

  std::unique_ptr<TPage> NewPage() {
    std::unique_ptr<TPage> page(static_cast<TPage*>(index.CreateBuffer().release()));
    page->Initialize(1);
    page->SetPageType(kLeafPage);
    return page;
  }

  TDataEngine engine;
  TBenchTable table;
  TDataFile data;
  TIndexFile index;
};

// Sorted keys of the name index, more than any page holds.
std::vector<std::vector<std::uint8_t>> NameKeys(std::uint16_t keySize, std::size_t count) {
  const char* surnames[] = {"SILVA ", "SANTOS ", "OLIVEIRA ", "SOUZA ", "PEREIRA "};
  std::mt19937 rng(7);
  std::vector<std::vector<std::uint8_t>> keys(count, std::vector<std::uint8_t>(keySize, 0));
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = surnames[rng() % 5];
    const std::size_t letters = 4 + rng() % 12;
    for (std::size_t k = 0; k < letters; ++k) name += static_cast<char>('A' + rng() % 26);
    std::uint8_t* key = keys[i].data();
    key[0] = 1;
    std::memcpy(key + 1, name.data(), std::min<std::size_t>(name.size(), keySize - 5u));
  }
  std::sort(keys.begin(), keys.end(), [keySize](const auto& a, const auto& b) {
    return std::memcmp(a.data(), b.data(), keySize) < 0;
  });
  for (std::size_t i = 0; i < count; ++i) {
    IntegerToKey(static_cast<std::int32_t>(i + 1), keys[i].data() + keySize - 4);
  }
  return keys;
}

// Fills a page in key order until it is full; returns the keys it took.
std::int32_t Fill(TPage& page, const std::vector<std::vector<std::uint8_t>>& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::int32_t at = page.NumberOfKeys();
    page.InsertKey(keys[i].data(), at);
    page.SetRecordNumber(at, static_cast<std::int32_t>(i + 1));
    page.AdjustCompressedSize(at, true);
    if (page.PageDataOverflowed()) {
      page.AdjustCompressedSize(at, false);
      page.DeleteKey(at);
      break;
    }
  }
  return page.NumberOfKeys();
}

void Arguments(benchmark::internal::Benchmark* b) {
  for (int keySize : {20, 64, 260}) {
    for (int compression : {icNone, icDuplicateByte, icTrailingByte, icFull}) {
      b->Args({keySize, compression});
    }
  }
  b->ArgNames({"key", "compression"});
}

void BM_PackPage(benchmark::State& state) {
  const auto keySize = static_cast<std::uint16_t>(state.range(0));
  TPageBench bench(keySize, static_cast<std::uint8_t>(state.range(1)));
  auto page = bench.NewPage();
  const std::int32_t keys = Fill(*page, NameKeys(keySize, 2000));
  std::vector<std::uint8_t> stored(4096);
  for (auto _ : state) {
    page->Write(stored.data());
    benchmark::DoNotOptimize(stored.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["keys/page"] = keys;
  state.counters["packed bytes"] =
      page->CompressedSize() != 0 ? page->CompressedSize() : keys * (keySize + 4);
}
BENCHMARK(BM_PackPage)->Apply(Arguments)->Iterations(vortaq::bench::Sized(1000000, 100));

void BM_UnpackPage(benchmark::State& state) {
  const auto keySize = static_cast<std::uint16_t>(state.range(0));
  TPageBench bench(keySize, static_cast<std::uint8_t>(state.range(1)));
  auto page = bench.NewPage();
  const std::int32_t keys = Fill(*page, NameKeys(keySize, 2000));
  std::vector<std::uint8_t> stored(4096);
  page->Write(stored.data());
  auto target = bench.NewPage();
  for (auto _ : state) {
    target->Read(stored.data());
    benchmark::DoNotOptimize(target->Buffer());
  }
  if (target->NumberOfKeys() != keys) state.SkipWithError("the page did not read back");
  state.SetItemsProcessed(state.iterations());
  state.counters["keys/page"] = keys;
}
BENCHMARK(BM_UnpackPage)->Apply(Arguments)->Iterations(vortaq::bench::Sized(1000000, 100));

// A page filled from empty, key by key: the counts are kept per insert.
void BM_FillPage(benchmark::State& state) {
  const auto keySize = static_cast<std::uint16_t>(state.range(0));
  TPageBench bench(keySize, static_cast<std::uint8_t>(state.range(1)));
  const auto keys = NameKeys(keySize, 2000);
  auto page = bench.NewPage();
  std::int64_t inserts = 0;
  for (auto _ : state) {
    page->Initialize(1);
    page->SetPageType(kLeafPage);
    inserts += Fill(*page, keys);
  }
  state.SetItemsProcessed(inserts);
}
BENCHMARK(BM_FillPage)->Apply(Arguments);

}  // namespace

VORTAQ_BENCHMARK_MAIN()
