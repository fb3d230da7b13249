// A range of 100 keys read through the cursor API, beside SQLite reading
// the same rows, at several table sizes: whether a short range costs the
// same however large the table is.
//
// Per size N: a table of N records (Codigo, the primary index; Valor, a
// secondary index "PorValor" holding a permutation of 0..N-1 unrelated to
// the slots; Nome, a string of 30), filled in transactions and opened
// shared, as the application opens its tables, with the table caches at
// 16 MiB; SQLite holds the same rows in a file with a 16 MiB page cache.
// Each range is 100 consecutive keys from a random one, on the primary
// index (records next to each other) and on the secondary one (records
// anywhere): SetRange on the index, SetToBegin, GetNextRecord to its end
// (100 records copied out), against one prepared SELECT ... WHERE column
// BETWEEN ? AND ? ORDER BY column stepped to its end. Every run reads the
// same ranges, after one untimed warming pass over them.
//
//   cursor_range_bench [--sizes N,N,...] [--ranges R] [--runs K]
//                      [--only primary|secondary] [--no-peer]
//                      [--off=index-record-runs,leaf-steps-in-place]
//
// Prints, per size, microseconds per range of both engines as
// min/median/max over K runs (3 unless given) and the ratio of the
// medians (ours / SQLite; above 1 we are slower). --off=index-record-runs
// reads a range's records through the table's cache, --off=leaf-steps-in-place
// fetches the cached leaf at every step (fast_path_flags.h).
// --no-peer leaves SQLite out (no load, no ranges), for profiling our
// ranges alone: ReadRange is kept out of line so that a profiler can count
// it and nothing else, e.g. valgrind --tool=callgrind --collect-atstart=no
// --toggle-collect='*TOurTable::ReadRange*' cursor_range_bench --sizes
// 1000000 --only primary --runs 1 --no-peer.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "core/definitions/field_definitions.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "library/os/paths.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kCodigo = 1;
constexpr std::uint16_t kValor = 2;
constexpr std::uint16_t kNome = 3;
constexpr std::int32_t kRangeKeys = 100;
constexpr std::int32_t kCacheMegabytes = 16;
constexpr std::int32_t kCommitEvery = 50'000;

double Microseconds(Clock::time_point Start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - Start).count();
}

// The i-th record's indexed value: a permutation of 0..N-1 (7919 is a
// prime that divides no size used).
std::int32_t ValueOf(std::int32_t I, std::int32_t N) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(I) * 7919) % N);
}
std::string NameOf(std::int32_t I) {
  return "Cliente " + std::to_string(I) + " da Silva";
}

std::string ScratchFolder(const char* Name) {
  std::string pattern = std::string("/tmp/vortaq_") + Name + "_XXXXXX";
  return mkdtemp(pattern.data());
}

class TOurTable {
 public:
  explicit TOurTable(TDataSession& Session, std::int32_t N) : FFolder(ScratchFolder("range")) {
    FDirectory = Session.OpenDataDirectory("Range" + std::to_string(N),
                                           SystemPathToEnginePath(FFolder) + "\\", false, false,
                                           false);
    std::array<TFieldDefinition, 3> fields{};
    const char* names[] = {"Codigo", "Valor", "Nome"};
    const std::uint8_t types[] = {ftInteger, ftInteger, ftString};
    for (std::uint16_t i = 0; i < 3; ++i) {
      fields[i].FieldNum = static_cast<std::uint16_t>(i + 1);
      fields[i].FieldName.Assign(names[i]);
      fields[i].DataType = types[i];
    }
    fields[2].Length = 30;
    std::array<TIndexDefinition, kIndexSlots> indexes{};
    indexes[0].KeyUnique = 1;
    SetKeyField(indexes[0].KeyFields, 0, kCodigo);
    indexes[1].IndexName.Assign("PorValor");
    SetKeyField(indexes[1].KeyFields, 0, kValor);
    std::array<pFieldDefinition, kMaxFieldDefinitions> fieldList{};
    for (std::size_t i = 0; i < 3; ++i) fieldList[i] = &fields[i];
    std::array<TIndexDefinition*, kIndexSlots> indexList{};
    for (std::size_t i = 0; i < kIndexSlots; ++i) indexList[i] = &indexes[i];
    {
      TDataCursor maker(*FDirectory);
      maker.SetTableName("Valores");
      maker.SetExclusive(true);
      maker.CreateTable({}, false, 3, fieldList, 1, TIndexDefinitionList(indexList), false);
    }
    FCursor = std::make_unique<TDataCursor>(*FDirectory);
    FCursor->SetTableName("Valores");
    FCursor->OpenCursor();
    FRecord.resize(FCursor->RecordSize());
    FLow.resize(FCursor->RecordSize());
    FHigh.resize(FCursor->RecordSize());
    Fill(N);
  }

  ~TOurTable() {
    FCursor.reset();
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

  // The records of Field (kCodigo or kValor) From..From+99 in its index's
  // order; the count read.
  [[gnu::noinline]] std::int32_t ReadRange(std::uint16_t Field, std::int32_t From,
                                           std::int64_t& Sum) {
    TDataCursor& c = *FCursor;
    const std::uint8_t index = Field == kCodigo ? 0 : 1;
    if (c.IndexPos() != index) c.SelectIndex(index);
    const std::int32_t to = From + kRangeKeys - 1;
    c.ClearRecord(FLow.data());
    c.PutField(Field, FLow.data(), &From);
    c.ClearRecord(FHigh.data());
    c.PutField(Field, FHigh.data(), &to);
    c.SetRange(false, FLow.data(), 1, FHigh.data(), 1);
    c.SetToBegin();
    std::int32_t read = 0;
    while (c.GetNextRecord(FRecord.data()) == 0) {
      std::int32_t codigo = 0;
      bool blank = false;
      c.GetField(kCodigo, FRecord.data(), &codigo, blank);
      Sum += codigo;
      ++read;
    }
    return read;
  }

 private:
  void Fill(std::int32_t N) {
    TDataCursor& c = *FCursor;
    for (std::int32_t i = 0; i < N; ++i) {
      if (i % kCommitEvery == 0) {
        if (i > 0) FDirectory->CommitTransaction(false, true, false);
        FDirectory->StartTransaction(false);
      }
      std::uint8_t* record = FRecord.data();
      c.ClearRecord(record);
      const std::int32_t codigo = i + 1;
      const std::int32_t valor = ValueOf(i, N);
      c.PutField(kCodigo, record, &codigo);
      c.PutField(kValor, record, &valor);
      c.PutField(kNome, record, NameOf(i).c_str());
      c.AppendRecord(record, false);
    }
    FDirectory->CommitTransaction(false, true, false);
  }

  std::string FFolder;
  TDataDirectory* FDirectory = nullptr;
  std::unique_ptr<TDataCursor> FCursor;
  std::vector<std::uint8_t> FRecord;
  std::vector<std::uint8_t> FLow;
  std::vector<std::uint8_t> FHigh;
};

class TSQLiteTable {
 public:
  explicit TSQLiteTable(std::int32_t N) : FFolder(ScratchFolder("range_sqlite")) {
    sqlite3_open((FFolder + "/valores.db").c_str(), &FDb);
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA journal_mode=MEMORY");
    Exec(("PRAGMA cache_size=-" + std::to_string(kCacheMegabytes * 1024)).c_str());
    Exec("CREATE TABLE valores (codigo INTEGER PRIMARY KEY, valor INTEGER, nome TEXT)");
    Exec("CREATE INDEX por_valor ON valores (valor)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(FDb, "INSERT INTO valores VALUES (?, ?, ?)", -1, &insert, nullptr);
    Exec("BEGIN");
    for (std::int32_t i = 0; i < N; ++i) {
      const std::string name = NameOf(i);
      sqlite3_bind_int(insert, 1, i + 1);
      sqlite3_bind_int(insert, 2, ValueOf(i, N));
      sqlite3_bind_text(insert, 3, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) std::exit(1);
      sqlite3_reset(insert);
    }
    Exec("COMMIT");
    sqlite3_finalize(insert);
    sqlite3_prepare_v2(FDb,
                       "SELECT codigo, valor, nome FROM valores WHERE valor BETWEEN ? AND ? "
                       "ORDER BY valor",
                       -1, &FByValue, nullptr);
    sqlite3_prepare_v2(FDb,
                       "SELECT codigo, valor, nome FROM valores WHERE codigo BETWEEN ? AND ? "
                       "ORDER BY codigo",
                       -1, &FByCode, nullptr);
  }

  ~TSQLiteTable() {
    sqlite3_finalize(FByValue);
    sqlite3_finalize(FByCode);
    sqlite3_close(FDb);
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

  std::int32_t ReadRange(std::uint16_t Field, std::int32_t From, std::int64_t& Sum) {
    sqlite3_stmt* query = Field == kCodigo ? FByCode : FByValue;
    sqlite3_bind_int(query, 1, From);
    sqlite3_bind_int(query, 2, From + kRangeKeys - 1);
    std::int32_t read = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
      Sum += sqlite3_column_int(query, 0);
      Sum += sqlite3_column_bytes(query, 2) > 0 ? 0 : 1;
      ++read;
    }
    sqlite3_reset(query);
    return read;
  }

 private:
  void Exec(const char* Sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, Sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s: %s\n", Sql, error);
      sqlite3_free(error);
      std::exit(1);
    }
  }

  std::string FFolder;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FByValue = nullptr;
  sqlite3_stmt* FByCode = nullptr;
};

struct TSpread {
  double Min = 0, Median = 0, Max = 0;
};

TSpread SpreadOf(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return {Values.front(), Values[Values.size() / 2], Values.back()};
}

std::vector<std::int32_t> ParseSizes(const char* Text) {
  std::vector<std::int32_t> sizes;
  for (const char* p = Text; *p != '\0';) {
    char* end = nullptr;
    const long value = std::strtol(p, &end, 10);
    if (end == p) break;
    if (value >= kRangeKeys) sizes.push_back(static_cast<std::int32_t>(value));
    p = *end == ',' ? end + 1 : end;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  std::vector<std::int32_t> sizes = bench::Smoke() ? std::vector<std::int32_t>{1000, 5000}
                                                   : std::vector<std::int32_t>{10'000, 100'000,
                                                                               1'000'000};
  std::int32_t ranges = bench::Sized(2000, 20);
  int runs = bench::Sized(3, 1);
  std::string only;
  bool peer = true;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--sizes") == 0)
      sizes = ParseSizes(argv[++i]);
    else if (std::strcmp(argv[i], "--ranges") == 0)
      ranges = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--runs") == 0)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--only") == 0)
      only = argv[++i];
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-peer") == 0) peer = false;
  }
  TDataEngine* engine = GetDataEngine();
  if (!engine->Initialized()) engine->Initialize("vortaq.lck");
  engine->SetCacheMegabytes(kCacheMegabytes);
  TDataSession* session = engine->StartDataSession();

  std::printf("Ranges of %d keys through an index, %d ranges a run, %d runs; caches of "
              "%d MiB\n(microseconds per range: min / median / max)\n",
              kRangeKeys, ranges, runs, kCacheMegabytes);
  std::printf("%-10s %10s %26s %26s %8s\n", "index", "records", "vortaq", "sqlite", "ratio");
  int failures = 0;
  for (const std::int32_t n : sizes) {
    TOurTable ours(*session, n);
    std::unique_ptr<TSQLiteTable> lite = peer ? std::make_unique<TSQLiteTable>(n) : nullptr;
    std::mt19937 random(static_cast<std::uint32_t>(n));
    std::vector<std::int32_t> starts(static_cast<std::size_t>(ranges));
    for (std::int32_t& s : starts) s = static_cast<std::int32_t>(random() % (n - kRangeKeys + 1));
    for (const std::uint16_t field : {kCodigo, kValor}) {
      if (!only.empty() && only != (field == kCodigo ? "primary" : "secondary")) continue;
      // Codes run from 1, values from 0.
      const std::int32_t base = field == kCodigo ? 1 : 0;
      std::int64_t sumOurs = 0;
      std::int64_t sumLite = 0;
      // Warming: both engines' caches hold what the ranges touch.
      for (const std::int32_t s : starts) {
        if (ours.ReadRange(field, s + base, sumOurs) != kRangeKeys) ++failures;
        if (lite && lite->ReadRange(field, s + base, sumLite) != kRangeKeys) ++failures;
      }
      std::vector<double> timesOurs;
      std::vector<double> timesLite;
      for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        for (const std::int32_t s : starts) ours.ReadRange(field, s + base, sumOurs);
        timesOurs.push_back(Microseconds(start) / ranges);
        if (!lite) continue;
        start = Clock::now();
        for (const std::int32_t s : starts) lite->ReadRange(field, s + base, sumLite);
        timesLite.push_back(Microseconds(start) / ranges);
      }
      if (lite && sumOurs != sumLite) ++failures;
      if (!lite) timesLite.assign(timesOurs.size(), 0.0);
      const TSpread a = SpreadOf(timesOurs);
      const TSpread b = SpreadOf(timesLite);
      std::printf("%-10s %10d %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.2f\n",
                  field == kCodigo ? "primary" : "secondary", n, a.Min, a.Median, a.Max, b.Min,
                  b.Median, b.Max, b.Median > 0 ? a.Median / b.Median : 0.0);
      std::fflush(stdout);
    }
  }
  engine->CloseDataSession(session);
  if (failures != 0) {
    std::fprintf(stderr, "ERROR OCCURRED: %d ranges read a wrong count or different records\n",
                 failures);
    return 1;
  }
  return 0;
}
