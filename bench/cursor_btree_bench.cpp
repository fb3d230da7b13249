// What the index machinery of a cursor costs.
//
// Key comparison: 1,000,000 comparisons of random 40-character string keys
// (CompareKeys over the whole key) in a table without a locale (bytes) and
// in one under Portuguese (Brazil), 1046 (the collation).
//
// Tree: 1,000,000 random integer keys inserted into a unique index on
// 4096-byte pages, then each looked up (KeyExists), beside std::map
// inserting and finding the same keys. Reported per key.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/indexes/indexes.h"
#include "library/keys/index_keys.h"
#include "library/os/paths.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;

// Shared by the comparison loop, the tree and the map, so their per-item figures divide by the
// same count.
const int kKeys = vortaq::bench::Sized<int>(1'000'000, 20'000);

// A scratch database with one table: Texto (string 40), Num (integer);
// the primary index on Num, "PorTexto" on Texto. The cursor is open
// exclusively.
struct TBenchTable {
  explicit TBenchTable(TLocaleID Locale) {
    // mkdtemp overwrites the X's in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/vortaq_btree_XXXXXX";
    folder = mkdtemp(pattern);
    engine = GetDataEngine();
    // Each table asks for the engine again and the destructor closes only the session, so a later
    // table can find it already initialized.
    if (!engine->Initialized()) engine->Initialize("vortaq.lck");
    session = engine->StartDataSession();
    directory = session->OpenDataDirectory("Bench", SystemPathToEnginePath(folder) + "\\", false,
                                           false, false);
    fields[0].FieldNum = 1;
    fields[0].FieldName.Assign("Texto");
    fields[0].DataType = ftString;
    fields[0].Length = 40;
    fields[1].FieldNum = 2;
    fields[1].FieldName.Assign("Num");
    fields[1].DataType = ftInteger;
    indexes[0].KeyUnique = 1;
    // Key fields name a FieldNum, which starts at 1, not a position in the array: 2 is Num, held
    // in fields[1].
    SetKeyField(indexes[0].KeyFields, 0, 2);
    indexes[1].IndexName.Assign("PorTexto");
    SetKeyField(indexes[1].KeyFields, 0, 1);
    std::array<pFieldDefinition, 2> fieldList{&fields[0], &fields[1]};
    std::array<pIndexDefinition, kIndexSlots> indexList{};
    for (std::size_t i = 0; i < kIndexSlots; ++i) indexList[i] = &indexes[i];
    cursor = std::make_unique<TDataCursor>(*directory);
    cursor->SetTableName("Chaves");
    cursor->SetExclusive(true);
    TCreateTableParams params;
    params.LocaleID = Locale;
    cursor->CreateTable(params, false, 2, fieldList, 1, indexList, true);
  }
  ~TBenchTable() {
    // The cursor was built on the session's directory, so it goes before the session closes, and
    // the files go last.
    cursor.reset();
    engine->CloseDataSession(session);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::string folder;
  TDataEngine* engine = nullptr;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
  std::array<TFieldDefinition, 2> fields{};
  std::array<TIndexDefinition, kIndexSlots> indexes{};
  std::unique_ptr<TDataCursor> cursor;
};

void CompareStringKeys(benchmark::State& State, TLocaleID Locale) {
  TBenchTable table(Locale);
  TDataCursor& c = *table.cursor;
  // Selected before KeySize is read, so that the size and the comparisons belong to PorTexto.
  c.SelectIndex(1);
  const std::size_t size = c.KeySize();
  // 1024 keys of 40 random letters, compared in pairs.
  std::mt19937 random(42);
  // Zero-filled, so whatever a key holds past its leading byte and 40 letters is equal in all of
  // them.
  std::vector<std::uint8_t> keys(1024 * size, 0);
  for (std::size_t k = 0; k < 1024; ++k) {
    std::uint8_t* key = keys.data() + k * size;
    key[0] = 1;
    for (int i = 1; i <= 40; ++i) key[i] = static_cast<std::uint8_t>('a' + random() % 26);
  }
  for (auto _ : State) {
    int sum = 0;
    for (int i = 0; i < kKeys; ++i) {
      const std::size_t a = static_cast<std::size_t>(i) & 1023;
      // The mask wraps at 1024: i = 146 gives 1023, i = 147 gives 1030, hence 6. The two positions
      // differ by 6i + 1, which is odd and so never a multiple of 1024: no key is compared with
      // itself.
      const std::size_t b = (static_cast<std::size_t>(i) * 7 + 1) & 1023;
      sum += c.CompareKeys(keys.data() + a * size, keys.data() + b * size,
                           static_cast<std::int32_t>(size));
    }
    benchmark::DoNotOptimize(sum);
  }
  State.SetItemsProcessed(State.iterations() * kKeys);
}

void BM_CompareKeysNoLocale(benchmark::State& State) {
  CompareStringKeys(State, 0);
}
void BM_CompareKeysPortugueseBrazil(benchmark::State& State) {
  CompareStringKeys(State, 1046);
}
BENCHMARK(BM_CompareKeysNoLocale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareKeysPortugueseBrazil)->Unit(benchmark::kMillisecond);

// The fixed seed gives the tree and the map the same sequence. The cast turns the upper half of
// the generator's range negative, and a million draws from 2^32 values should repeat about a
// hundred times, so callers must cope with duplicates.
std::vector<std::int32_t> RandomIntegers() {
  std::mt19937 random(7);
  std::vector<std::int32_t> values(kKeys);
  for (auto& v : values) v = static_cast<std::int32_t>(random());
  return values;
}

void BM_TreeInsertThenFind(benchmark::State& State) {
  const std::vector<std::int32_t> values = RandomIntegers();
  for (auto _ : State) {
    // A new table each iteration makes the index start empty; its creation and removal count in
    // the time.
    TBenchTable table(0);
    TDataCursor& c = *table.cursor;
    // One leading byte, 1 for every key, then the four bytes IntegerToKey rewrites for each value.
    std::array<std::uint8_t, 5> key{1};
    std::int32_t record = 0;
    // One write lock spans all inserts and look-ups, so locking isn't paid per key.
    c.WriteLockTable();
    for (std::int32_t v : values) {
      IntegerToKey(v, key.data() + 1);
      // A repeated value is skipped to keep the index unique, and uses up no record number. The
      // numbers are invented: keys go straight into the index and no record is appended.
      if (!c.IsDuplicateKey(key.data())) c.AddKey(key.data(), ++record);
    }
    std::int32_t found = 0;
    for (std::int32_t v : values) {
      IntegerToKey(v, key.data() + 1);
      found += c.KeyExists(key.data()) ? 1 : 0;
    }
    c.WriteUnlockTable();
    benchmark::DoNotOptimize(found);
  }
  State.SetItemsProcessed(State.iterations() * kKeys);
}
// One pass already covers kKeys inserts and look-ups, so the library isn't left to choose a repeat
// count.
BENCHMARK(BM_TreeInsertThenFind)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StdMapInsertThenFind(benchmark::State& State) {
  const std::vector<std::int32_t> values = RandomIntegers();
  for (auto _ : State) {
    std::map<std::int32_t, std::int32_t> map;
    std::int32_t record = 0;
    // emplace keeps the first entry of a repeated value, but the number still advances: 5, 5, 9
    // stores records 1 and 3 here, 1 and 2 in the tree.
    for (std::int32_t v : values) map.emplace(v, ++record);
    std::int32_t found = 0;
    for (std::int32_t v : values) found += map.count(v) != 0 ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  State.SetItemsProcessed(State.iterations() * kKeys);
}
BENCHMARK(BM_StdMapInsertThenFind)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

VORTAQ_BENCHMARK_MAIN()
