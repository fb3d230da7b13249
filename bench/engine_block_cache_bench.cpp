// The block cache of the data file on a disk file of 100,000 records of 64
// bytes: hits found by the most-recently-used probe and by the binary
// search, sequential scans forward and backward whose misses read 1 to 136
// records at once, random misses, and the flush of a transaction's 100,000
// appended records, which is one run and so one write; and a transaction
// appending 1,000 to 100,000 records and committing.
//
// The scans and the flush run a fixed number of iterations, so that the
// system calls of a run can be counted with strace and divided by the
// operations: a scan of 100,000 records makes one pread per miss window,
// the flush one pwrite. The counters "reads" and "writes" are the cache's
// own disk transfers per operation.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "core/buffers/buffers.h"
#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/tables/tables.h"
#include "library/os/paths.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;

const std::int32_t kRecords = vortaq::bench::Sized<std::int32_t>(100000, 5000);

class TBenchTable : public TOwningTable {
 public:
  explicit TBenchTable(TDataEngine& Engine) : session(Engine) {}
  std::string TableName() const override { return "Bench"; }
  std::string ProperTableName() const override { return "Bench"; }
  std::string ProperDataDirectoryName() const override { return "Bench"; }
  TDataSession* DataSession() const override { return &session; }
  bool InTransaction() const override { return inTransaction; }
  bool WrittenTo() const override { return writtenTo; }
  void SetWrittenTo(bool Value) override { writtenTo = Value; }
  void Encrypt(void*, std::int32_t) override {}
  void Decrypt(void*, std::int32_t) override {}
  void VerifyDigest(const TMD5Digest&) override {}

  mutable TDataSession session;
  bool inTransaction = false;
  bool writtenTo = false;
};

// A cursor that reads ahead as far as it is allowed, up to Limit, and
// backward never past record 1.
class TBenchCursor : public TReadingCursor {
 public:
  TBenchCursor(TDataSession* Session, std::int32_t Limit) : session(Session), limit(Limit) {}
  TDataSession* GetDataSession() override { return session; }
  bool ReadLockTableChanged() override { return false; }
  std::int32_t GetReadAheadCount(std::int32_t ReadAheadBuffers, std::uint8_t Direction) override {
    std::int32_t count = std::min(limit, ReadAheadBuffers);
    if (Direction == kDirectionBackward) count = std::min(count, current);
    return std::max(count, 1);
  }
  std::int32_t GetBlobReadAheadCount(std::int32_t ReadAheadBuffers) override {
    return std::min(limit, ReadAheadBuffers);
  }
  void DoLog(std::string_view) override {}

  TDataSession* session;
  std::int32_t limit;
  std::int32_t current = 1;
};

// A scratch folder with the engine, the table and its data file.
struct TBenchFixture {
  TDataEngine engine;
  TBenchTable table{engine};
  std::string folder;
  std::unique_ptr<TDataFile> file;

  TBenchFixture() {
    engine.Initialize("vortaq.lck");
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base ? base : "/tmp") + "/vortaq_bench_XXXXXX";
    folder = mkdtemp(pattern.data()) != nullptr ? pattern : "/tmp";
  }
  ~TBenchFixture() {
    file.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::string Name(const std::string& FileName) const {
    return SystemPathToEnginePath(folder) + "\\" + FileName;
  }

  // A new table of 64-byte records, appended as a transaction does (the
  // cache grows to hold them all), not yet written.
  void CreateWithRecords(const std::string& name, std::int32_t count) {
    file = std::make_unique<TDataFile>(table, &engine);
    file->SetFileName(Name(name));
    file->CreateFile();
    TFieldDefinition field{};
    field.FieldNum = 1;
    field.FieldName.Assign("Dados");
    field.DataType = ftBytes;
    field.Length = 38;
    SetFieldDataSize(field);
    field.Offset = kRecordPrefixSize;
    file->SetFieldDefinitions({&field, 1});
    file->WriteHeader(true);
    file->WriteFieldDefinitions();
    file->InitializeBuffers();
    table.inTransaction = true;
    for (std::int32_t n = 1; n <= count; ++n) {
      TBuffer* buffer = nullptr;
      file->GetBuffer(nullptr, 0, n, false, 0, buffer);
      static_cast<TRecord*>(buffer)->SetID(n);
      file->PutBuffer(buffer);
    }
    table.inTransaction = false;
  }

  // The 100,000-record file, written and opened afresh with a cache of the
  // engine's normal size.
  void OpenScanFile() {
    CreateWithRecords("scan.dat", kRecords);
    file->FlushBuffers(false);
    file->WriteHeader(false);
    file->CloseFile();
    file->OpenFile();
  }
};

void Hit(TDataFile& file, TReadingCursor* cursor, std::int32_t n) {
  TBuffer* buffer = nullptr;
  file.GetBuffer(cursor, 0, n, false, 0, buffer);
  benchmark::DoNotOptimize(buffer->Buffer());
  file.PutBuffer(buffer);
}

void BM_CacheHitMRU(benchmark::State& state) {
  TBenchFixture f;
  f.OpenScanFile();
  TBenchCursor cursor(&f.table.session, 1);
  for (std::int32_t n = 1; n <= 4; ++n) Hit(*f.file, &cursor, n);
  std::int32_t n = 0;
  for (auto _ : state) {
    Hit(*f.file, &cursor, 1 + n);
    n = (n + 1) & 3;
  }
  state.counters["reads"] =
      benchmark::Counter(f.file->Reads() - 4, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CacheHitMRU);

void BM_CacheHitSearch(benchmark::State& state) {
  TBenchFixture f;
  f.OpenScanFile();
  TBenchCursor cursor(&f.table.session, 1);
  const std::int32_t held = f.file->BufferCapacity();
  for (std::int32_t n = 1; n <= held; ++n) Hit(*f.file, &cursor, n);
  std::mt19937 random(7);
  std::vector<std::int32_t> order(4096);
  for (std::int32_t& n : order) n = 1 + static_cast<std::int32_t>(random() % held);
  std::size_t i = 0;
  const std::int32_t reads = f.file->Reads();
  for (auto _ : state) {
    Hit(*f.file, &cursor, order[i]);
    i = (i + 1) & 4095;
  }
  state.counters["reads"] =
      benchmark::Counter(f.file->Reads() - reads, benchmark::Counter::kAvgIterations);
  state.counters["cached"] = held;
}
BENCHMARK(BM_CacheHitSearch);

// One iteration: every record once, forward (range(1) 0) or backward, with
// the cursor's read-ahead limit range(0); the cache starts empty.
void BM_Scan(benchmark::State& state) {
  TBenchFixture f;
  f.OpenScanFile();
  TBenchCursor cursor(&f.table.session, static_cast<std::int32_t>(state.range(0)));
  const bool backward = state.range(1) != 0;
  const std::int32_t reads = f.file->Reads();
  for (auto _ : state) {
    f.file->FreeBuffers();
    for (std::int32_t i = 1; i <= kRecords; ++i) {
      const std::int32_t n = backward ? kRecords + 1 - i : i;
      cursor.current = n;
      TBuffer* buffer = nullptr;
      f.file->GetBuffer(&cursor, 0, n, true, backward ? kDirectionBackward : kDirectionForward,
                        buffer);
      benchmark::DoNotOptimize(buffer->Buffer());
      f.file->PutBuffer(buffer);
    }
  }
  const double records = static_cast<double>(state.iterations()) * kRecords;
  state.counters["reads"] = (f.file->Reads() - reads) / records;
  state.counters["records/s"] = benchmark::Counter(records, benchmark::Counter::kIsRate);
  state.counters["readahead"] = static_cast<double>(f.file->ReadAheadBuffers());
}
BENCHMARK(BM_Scan)
    ->ArgsProduct({{1, 8, 32, 136}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Misses at random places: one read each.
void BM_RandomMiss(benchmark::State& state) {
  TBenchFixture f;
  f.OpenScanFile();
  TBenchCursor cursor(&f.table.session, 1);
  std::mt19937 random(11);
  const std::int32_t reads = f.file->Reads();
  for (auto _ : state) {
    const auto n = 1 + static_cast<std::int32_t>(random() % kRecords);
    Hit(*f.file, &cursor, n);
  }
  state.counters["reads"] =
      benchmark::Counter(f.file->Reads() - reads, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RandomMiss)->Iterations(vortaq::bench::Sized(200000, 1000));

// One iteration: the flush of 100,000 appended records of a transaction.
void BM_FlushRun(benchmark::State& state) {
  TBenchFixture f;
  std::int64_t writes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.CreateWithRecords("flush.dat", kRecords);
    state.ResumeTiming();
    benchmark::DoNotOptimize(f.file->FlushBuffers(false));
    state.PauseTiming();
    writes += f.file->Writes();
    f.file->CloseFile();
    f.file->DeleteFile();
    state.ResumeTiming();
  }
  state.counters["writes"] = static_cast<double>(writes) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * std::int64_t{kRecords} * 64);
}
BENCHMARK(BM_FlushRun)->Iterations(5)->Unit(benchmark::kMillisecond);

// One iteration: a transaction appends range(0) records (the cache holds
// them all, dirty), then commits: one flush and the cache brought back to
// its normal size. Each append must cost the same however many came first.
void BM_TransactionAppend(benchmark::State& state) {
  TBenchFixture f;
  const auto count = static_cast<std::int32_t>(
      vortaq::bench::Sized(state.range(0), std::min<std::int64_t>(state.range(0), 1000)));
  for (auto _ : state) {
    f.CreateWithRecords("append.dat", count);
    f.file->FlushBuffers(false);
    f.file->AdjustBuffers();
    state.PauseTiming();
    f.file->CloseFile();
    f.file->DeleteFile();
    state.ResumeTiming();
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * count,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TransactionAppend)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
VORTAQ_BENCHMARK_MAIN()
