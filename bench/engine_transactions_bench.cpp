// What a transaction and a backup of a database directory cost.
//
// Transactions: a restricted transaction over one table appends N records
// (the block cache grows to keep them all, since nothing is written before
// the commit) and commits them (the records in one run, then the data
// header). Reported per record appended and committed. A small transaction
// appends one record to each of 1 to 8 tables and commits: one table's
// journal commits on its own, several commit as a group with a commit
// record (made and deleted per commit). Reported per commit.
//
// Backups: one table of 100,000 records (6.4 MB of data file) copied into
// a backup file at compression levels 0, 1 and 6; reported in bytes of
// table files per second.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "core/definitions/field_definitions.h"
#include "core/directories/directories.h"
#include "core/engine/data_engine.h"
#include "core/sessions/sessions.h"
#include "core/tables/tables.h"
#include "library/os/paths.h"
#include "library/values/stored_value.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;

TFieldDefinition Field(std::uint16_t FieldNum, const char* Name, std::uint8_t DataType,
                       std::uint16_t Length, std::uint16_t Offset) {
  TFieldDefinition d{};
  d.FieldNum = FieldNum;
  d.FieldName.Assign(Name);
  d.DataType = DataType;
  d.Length = Length;
  SetFieldDataSize(d);
  d.Offset = Offset;
  return d;
}

// A scratch folder holding one table of two fields (64-byte records), open
// shared in a session's directory.
struct TBenchDatabase {
  explicit TBenchDatabase(int Tables = 1) {
    char pattern[] = "/tmp/vortaq_transactions_XXXXXX";
    folder = mkdtemp(pattern);
    engine.Initialize("vortaq.lck");
    session = std::make_unique<TDataSession>(engine);
    directory = session->OpenDataDirectory("Bench", SystemPathToEnginePath(folder) + "\\", false,
                                           false, false);
    const std::vector<TFieldDefinition> fields{Field(1, "Codigo", ftInteger, 0, 25),
                                               Field(2, "Nome", ftString, 30, 30)};
    std::array<TIndexDefinition, 32> indexes{};
    indexes[0] = AutoPrimaryIndexDefinition();
    TIndexDefinition& text = indexes[kTextIndexSlot];
    text.IndexName.Assign(kTextIndexName);
    text.KeySize = kTextIndexKeySize;
    text.KeyCompressionType = icFull;
    text.KeyFieldCount = 1;
    text.KeyFields.Fields[0] = 2;
    text.NoKeyStatistics = 1;
    TTableCreateSettings settings;
    settings.IndexPageSize = 1024;
    settings.FieldDefinitions = fields;
    settings.IndexDefinitions = indexes;
    for (int i = 0; i < Tables; ++i) {
      const std::string name = i == 0 ? "Clientes" : "Clientes" + std::to_string(i + 1);
      directory->CloseDataTable(directory->CreateDataTable(name, settings, false, false), {});
      tables.push_back(directory->OpenDataTable(name, name, {}));
      names.push_back(name);
    }
    table = tables.front();
  }
  ~TBenchDatabase() {
    session.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // Appends Count records as a cursor does, under the write lock.
  void Append(std::int32_t Count) { Append(*table, Count); }
  void Append(TDataTable& Table, std::int32_t Count) {
    Table.WriteLockTable();
    for (std::int32_t i = 0; i < Count; ++i) {
      const std::int32_t number = Table.GetNextFreeRecordNumber();
      TRecord* record = nullptr;
      Table.GetRecord(nullptr, number, false, 0, record);
      record->SetStatus(kRecordInUse);
      record->SetOriginalNumber(number);
      record->SetID(Table.GetNextRecordID());
      std::uint8_t* image = record->Buffer();
      image[25] = 1;
      StoreLE32(image + 26, static_cast<std::uint32_t>(number));
      image[30] = 1;
      std::memcpy(image + 31, "Cliente", 7);
      record->SetIsDirty(true);
      Table.PutRecord(record);
      Table.SetNextFreeRecordNumber(0);
      Table.IncRecordCount();
    }
    Table.FlushBuffers(false, false, false, false, false);
    Table.WriteUnlockTable();
  }

  std::string folder;
  TDataEngine engine;
  std::unique_ptr<TDataSession> session;
  TDataDirectory* directory = nullptr;
  TDataTable* table = nullptr;
  std::vector<TDataTable*> tables;
  std::vector<std::string> names;
};

void BM_RestrictedTransactionAppendAndCommit(benchmark::State& State) {
  TBenchDatabase db;
  const auto count = static_cast<std::int32_t>(
      bench::Sized(State.range(0), std::min<std::int64_t>(State.range(0), 200)));
  const std::vector<std::string> tables{"Clientes"};
  for (auto _ : State) {
    db.directory->StartTransaction(false, &tables);
    db.Append(count);
    db.directory->CommitTransaction(false, true, false);
  }
  State.SetItemsProcessed(State.iterations() * count);
}
BENCHMARK(BM_RestrictedTransactionAppendAndCommit)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
// The cache of a transaction grows step by step; the largest size shows
// how that growth scales.
BENCHMARK(BM_RestrictedTransactionAppendAndCommit)
    ->Arg(100000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

void BM_SmallTransactionCommit(benchmark::State& State) {
  TBenchDatabase db(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    db.directory->StartTransaction(false, &db.names);
    for (TDataTable* table : db.tables) db.Append(*table, 1);
    db.directory->CommitTransaction(false, true, false);
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_SmallTransactionCommit)
    ->Arg(1)
    ->Arg(3)
    ->Arg(8)
    ->MinTime(bench::Sized(0.5, 0.001))
    ->Unit(benchmark::kMicrosecond);

void BM_Backup(benchmark::State& State) {
  TBenchDatabase db;
  db.Append(bench::Sized(100000, 2000));
  const auto level = static_cast<std::uint8_t>(State.range(0));
  const std::string backup = SystemPathToEnginePath(db.folder) + "\\copia.bkp";
  const std::int64_t bytes = db.table->DataFile().GetSize() + db.table->IndexFile().GetSize();
  for (auto _ : State) {
    if (!db.directory->Backup(backup, "", level, {"Clientes"}, false, false)) {
      State.SkipWithError("backup failed");
      break;
    }
  }
  State.SetBytesProcessed(State.iterations() * bytes);
}
BENCHMARK(BM_Backup)->Arg(0)->Arg(1)->Arg(6)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

VORTAQ_BENCHMARK_MAIN()
