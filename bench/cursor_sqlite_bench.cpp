// This engine beside SQLite, on the same records, in one program and one
// run: a shop's table (integer primary key, a name indexed ignoring case, a
// date indexed, a value) in a scratch folder each.
//
// Rows, each timed for both engines:
//  - bulk insert of N records in one transaction;
//  - bulk insert of N records, one insert per transaction (for us: each
//    AppendRecord on its own, which is one atomic, flushed write), on a
//    shared table and on one each engine holds exclusively (our exclusive
//    cursor takes no locks and writes its caches out when it closes, which
//    is timed; SQLite's exclusive locking mode; flushing off only);
//  - ordered scans of all records, forward and backward, by the primary
//    index and by the name index;
//  - N random reads by primary key.
// Flushing off: our session writes without asking the system to flush,
// SQLite runs with synchronous=OFF and its rollback journal. Flushing
// forced (--forced): our session's ForceBufferFlush, SQLite's
// synchronous=FULL; only the insert rows run, the per-transaction one with
// fewer records (every write then waits for the disk).
//
// Caches (--cache MiB): the engine's defaults unless given; with it, the
// data and the index caches may each hold MiB mebibytes (memory and count
// settings both raised, as an application sizing its caches would) and
// SQLite's page cache gets the same.
//
// --only ROW runs the rows whose name starts with ROW and what they need
// (a profile of one row).
//
// --growth runs only what an insert costs as the table grows: tables of
// 10,000 and of 1,000,000 records (or --records N) (loaded 10,000 per transaction, keys in
// the same scattered orders), then 10,000 more records (or --timed N) each in its own
// transaction, the two engines taking turns in runs of 50; the rows give
// microseconds per insert. With --forced every one of those commits waits
// for the disk, so --timed 1000 keeps a run short.
//
//   cursor_sqlite_bench [--records N] [--forced] [--cache MiB] [--only ROW] [--growth]
//                       [--timed N] [--explicit]
//
// --explicit (with --growth): each timed insert in a transaction the
// program starts and commits itself.
//
// Prints one line per row: both times in milliseconds and their ratio
// (ours / SQLite; above 1 we are slower).
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/definitions/field_definitions.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "library/os/paths.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;
using Clock = std::chrono::steady_clock;

// Mebibytes for each cache; 0: the engines' defaults.
std::int32_t gCacheMiB = 0;
// Prefix of the rows to run; empty: all.
std::string gOnly;
bool Runs(const std::string& Row) {
  return Row.compare(0, gOnly.size(), gOnly) == 0;
}

constexpr std::uint16_t kCodigo = 1;
constexpr std::uint16_t kNome = 2;
constexpr std::uint16_t kData = 3;
constexpr std::uint16_t kValor = 4;

double Milliseconds(Clock::time_point Start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

// The i-th record's values, the same for both engines: names in an order
// unlike the keys', in mixed case.
std::string NameOf(std::int32_t I, std::int32_t N) {
  const std::int64_t k = (static_cast<std::int64_t>(I) * 7919) % N;
  std::string name = "Cliente " + std::to_string(k) + " da Silva";
  if (I % 2 != 0) name[0] = 'c';
  return name;
}
std::int32_t DateOf(std::int32_t I) {
  return 45000 + I % 3650;
}

std::string ScratchFolder(const char* Name) {
  std::string pattern = std::string("/tmp/vortaq_") + Name + "_XXXXXX";
  return mkdtemp(pattern.data());
}

// --- Ours --------------------------------------------------------------------------------

class TOurTable {
 public:
  // Exclusive: the cursor opens the table exclusively (no locks; its
  // writes wait in the caches until it closes, unless flushing is forced).
  explicit TOurTable(bool Forced, bool Exclusive = false) : FFolder(ScratchFolder("ours")) {
    FEngine = GetDataEngine();
    if (!FEngine->Initialized()) FEngine->Initialize("vortaq.lck");
    FSession = FEngine->StartDataSession();
    FSession->SetForceBufferFlush(Forced);
    FDirectory = FSession->OpenDataDirectory("Bench", SystemPathToEnginePath(FFolder) + "\\", false,
                                             false, false);
    std::array<TFieldDefinition, 4> fields{};
    const char* names[] = {"Codigo", "Nome", "Data", "Valor"};
    const std::uint8_t types[] = {ftInteger, ftString, ftDate, ftInteger};
    for (std::uint16_t i = 0; i < 4; ++i) {
      fields[i].FieldNum = static_cast<std::uint16_t>(i + 1);
      fields[i].FieldName.Assign(names[i]);
      fields[i].DataType = types[i];
    }
    fields[1].Length = 40;
    std::array<TIndexDefinition, kIndexSlots> indexes{};
    indexes[0].KeyUnique = 1;
    SetKeyField(indexes[0].KeyFields, 0, kCodigo);
    indexes[1].IndexName.Assign("PorNome");
    indexes[1].KeyCaseInsensitive = 1;
    SetKeyField(indexes[1].KeyFields, 0, kNome);
    indexes[2].IndexName.Assign("PorData");
    SetKeyField(indexes[2].KeyFields, 0, kData);
    std::array<pFieldDefinition, kMaxFieldDefinitions> fieldList{};
    for (std::size_t i = 0; i < 4; ++i) fieldList[i] = &fields[i];
    std::array<TIndexDefinition*, kIndexSlots> indexList{};
    for (std::size_t i = 0; i < kIndexSlots; ++i) indexList[i] = &indexes[i];
    TCreateTableParams params;
    params.IndexPageSize = 4096;
    {
      TDataCursor maker(*FDirectory);
      maker.SetTableName("Clientes");
      maker.SetExclusive(true);
      maker.CreateTable(params, false, 4, fieldList, 2, TIndexDefinitionList(indexList), false);
    }
    // Shared, as the application opens its tables, unless asked otherwise.
    FCursor = std::make_unique<TDataCursor>(*FDirectory);
    FCursor->SetTableName("Clientes");
    FCursor->SetExclusive(Exclusive);
    FCursor->OpenCursor();
    FRecord.resize(FCursor->RecordSize());
  }

  ~TOurTable() {
    FCursor.reset();
    FEngine->CloseDataSession(FSession);
    std::filesystem::remove_all(FFolder);
  }

  TDataCursor& Cursor() { return *FCursor; }
  TDataDirectory& Directory() { return *FDirectory; }

  void Insert(std::int32_t I, std::int32_t N) {
    std::uint8_t* record = FRecord.data();
    FCursor->ClearRecord(record);
    std::int32_t codigo = I + 1;
    FCursor->PutField(kCodigo, record, &codigo);
    FCursor->PutField(kNome, record, NameOf(I, N).c_str());
    std::int32_t data = DateOf(I);
    FCursor->PutField(kData, record, &data);
    std::int32_t valor = I * 3;
    FCursor->PutField(kValor, record, &valor);
    FCursor->AppendRecord(record);
  }

  std::uint8_t* Record() { return FRecord.data(); }

 private:
  std::string FFolder;
  TDataEngine* FEngine = nullptr;
  TDataSession* FSession = nullptr;
  TDataDirectory* FDirectory = nullptr;
  std::unique_ptr<TDataCursor> FCursor;
  std::vector<std::uint8_t> FRecord;
};

// --- SQLite ------------------------------------------------------------------------------

class TSQLiteTable {
 public:
  explicit TSQLiteTable(bool Forced, bool Exclusive = false) : FFolder(ScratchFolder("sqlite")) {
    sqlite3_open((FFolder + "/clientes.db").c_str(), &FDb);
    if (Exclusive) Exec("PRAGMA locking_mode=EXCLUSIVE");
    Exec(Forced ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    // SQLite keeps its rollback journal on disk (its default), as we keep
    // ours: both then survive a killed process without flushing. Set
    // VORTAQ_SQLITE_JOURNAL=MEMORY to see SQLite without that guarantee.
    if (const char* mode = std::getenv("VORTAQ_SQLITE_JOURNAL"); mode != nullptr && !Forced) {
      Exec(("PRAGMA journal_mode=" + std::string(mode)).c_str());
    }
    if (gCacheMiB > 0) {
      // Twice one cache: SQLite keeps table and index pages in one.
      const std::string size = "PRAGMA cache_size=-" + std::to_string(2 * gCacheMiB * 1024);
      Exec(size.c_str());
    }
    Exec(
        "CREATE TABLE clientes (codigo INTEGER PRIMARY KEY, nome TEXT, data INTEGER, "
        "valor INTEGER)");
    Exec("CREATE INDEX por_nome ON clientes (nome COLLATE NOCASE)");
    Exec("CREATE INDEX por_data ON clientes (data)");
    sqlite3_prepare_v2(FDb, "INSERT INTO clientes VALUES (?, ?, ?, ?)", -1, &FInsert, nullptr);
  }

  ~TSQLiteTable() {
    sqlite3_finalize(FInsert);
    sqlite3_close(FDb);
    std::filesystem::remove_all(FFolder);
  }

  void Exec(const char* Sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, Sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s: %s\n", Sql, error);
      sqlite3_free(error);
      std::exit(1);
    }
  }

  void Insert(std::int32_t I, std::int32_t N) {
    const std::string name = NameOf(I, N);
    sqlite3_bind_int(FInsert, 1, I + 1);
    sqlite3_bind_text(FInsert, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(FInsert, 3, DateOf(I));
    sqlite3_bind_int(FInsert, 4, I * 3);
    if (sqlite3_step(FInsert) != SQLITE_DONE) {
      std::fprintf(stderr, "sqlite insert: %s\n", sqlite3_errmsg(FDb));
      std::exit(1);
    }
    sqlite3_reset(FInsert);
  }

  // Steps a query to its end, reading every column of each row; returns
  // the rows.
  std::int64_t Scan(const char* Sql) {
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(FDb, Sql, -1, &query, nullptr);
    std::int64_t rows = 0;
    std::int64_t sink = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
      sink += sqlite3_column_int(query, 0) + sqlite3_column_bytes(query, 1) +
              sqlite3_column_int(query, 2) + sqlite3_column_int(query, 3);
      ++rows;
    }
    sqlite3_finalize(query);
    return sink == 0 ? 0 : rows;
  }

  sqlite3* Db() { return FDb; }

 private:
  std::string FFolder;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FInsert = nullptr;
};

struct TRow {
  std::string name;
  double ours = 0;
  double sqlite = 0;
};

// Microseconds per one-row transaction appended to tables of each size.
// Both tables are loaded first and the timed inserts then take turns in
// short runs, so that the disk's state (another program's flushes) weighs
// on both engines alike: with forced flushing a commit's time is mostly the
// disk's.
// Explicit: each timed insert inside a transaction of its own that the
// program starts and commits (ours: the directory's, naming the table;
// SQLite: BEGIN and COMMIT), as an application posts one row.
std::vector<TRow> Growth(bool Forced, std::int32_t Largest, std::int32_t Timed, bool Explicit) {
  constexpr std::int32_t kChunk = 10'000;
  constexpr std::int32_t kTurn = 50;
  const std::vector<std::string> tables{"Clientes"};
  std::vector<TRow> rows;
  for (const std::int32_t size : {10'000, Largest}) {
    const std::int32_t n = size + Timed;
    TRow row{std::string(Explicit ? "one-row transaction" : "one-row insert") + " at " +
             std::to_string(size) + " records (us each)"};
    TOurTable ours(Forced);
    for (std::int32_t i = 0; i < size; i += kChunk) {
      ours.Directory().StartTransaction(false);
      for (std::int32_t j = i; j < std::min(i + kChunk, size); ++j) ours.Insert(j, n);
      ours.Directory().CommitTransaction(Forced, true, false);
    }
    TSQLiteTable lite(Forced);
    for (std::int32_t i = 0; i < size; i += kChunk) {
      lite.Exec("BEGIN");
      for (std::int32_t j = i; j < std::min(i + kChunk, size); ++j) lite.Insert(j, n);
      lite.Exec("COMMIT");
    }
    if (std::getenv("VORTAQ_GROWTH_MARK") != nullptr) {
      std::fprintf(stderr, "timing %d\n", size);  // for a profiler to attach
      sleep(2);
    }
    for (std::int32_t from = size; from < n; from += kTurn) {
      const std::int32_t to = std::min(from + kTurn, n);
      auto start = Clock::now();
      for (std::int32_t i = from; i < to; ++i) {
        if (Explicit) ours.Directory().StartTransaction(false, &tables);
        ours.Insert(i, n);
        if (Explicit) ours.Directory().CommitTransaction(Forced, true, false);
      }
      row.ours += Milliseconds(start);
      start = Clock::now();
      for (std::int32_t i = from; i < to; ++i) {
        if (Explicit) lite.Exec("BEGIN");
        lite.Insert(i, n);
        if (Explicit) lite.Exec("COMMIT");
      }
      row.sqlite += Milliseconds(start);
    }
    row.ours *= 1000.0 / Timed;
    row.sqlite *= 1000.0 / Timed;
    rows.push_back(row);
  }
  return rows;
}

void Print(const std::vector<TRow>& Rows, const char* Title) {
  std::printf("\n%s\n", Title);
  std::printf("%-52s %12s %12s %8s\n", "operation", "vortaq ms", "sqlite ms", "ratio");
  for (const TRow& row : Rows) {
    std::printf("%-52s %12.1f %12.1f %8.2f\n", row.name.c_str(), row.ours, row.sqlite,
                row.sqlite > 0 ? row.ours / row.sqlite : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  std::int32_t n = 100'000;
  bool forced = false;
  bool growth = false;
  bool recordsGiven = false;
  std::int32_t timed = 10'000;
  bool explicitTransactions = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc) {
      n = std::atoi(argv[++i]);
      recordsGiven = true;
    }
    if (std::strcmp(argv[i], "--forced") == 0) forced = true;
    if (std::strcmp(argv[i], "--cache") == 0 && i + 1 < argc) gCacheMiB = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) gOnly = argv[++i];
    if (std::strcmp(argv[i], "--growth") == 0) growth = true;
    if (std::strcmp(argv[i], "--explicit") == 0) explicitTransactions = true;
    if (std::strcmp(argv[i], "--timed") == 0 && i + 1 < argc) {
      timed = std::max(1, std::atoi(argv[++i]));
    }
  }
  if (gCacheMiB > 0) {
    TDataEngine* engine = GetDataEngine();
    const std::int32_t bytes = gCacheMiB * 1024 * 1024;
    engine->SetMaxDataBufferSize(bytes);
    engine->SetMaxIndexBufferSize(bytes);
    // The count must not be what stops the cache short of its memory.
    engine->SetMaxDataBufferCount(bytes / 16);
    engine->SetMaxIndexBufferCount(bytes / 16);
  }
  const std::string cacheText =
      gCacheMiB > 0 ? ", caches of " + std::to_string(gCacheMiB) + " MiB" : ", default caches";
  if (growth) {
    Print(Growth(forced, recordsGiven ? n : 1'000'000, timed, explicitTransactions),
          (std::string(forced ? "Flushing forced" : "Flushing off") + cacheText).c_str());
    return 0;
  }
  std::vector<TRow> rows;
  std::string readNote;
  std::string scanNote;
  const std::int32_t perTransaction = forced ? std::min(n, 2'000) : n;

  // Bulk insert in one transaction.
  if (Runs("insert " + std::to_string(n) + ", one transaction")) {
    TRow row{"insert " + std::to_string(n) + ", one transaction"};
    TOurTable ours(forced);
    auto start = Clock::now();
    ours.Directory().StartTransaction(false);
    for (std::int32_t i = 0; i < n; ++i) ours.Insert(i, n);
    ours.Directory().CommitTransaction(forced, true, false);
    row.ours = Milliseconds(start);
    TSQLiteTable lite(forced);
    start = Clock::now();
    lite.Exec("BEGIN");
    for (std::int32_t i = 0; i < n; ++i) lite.Insert(i, n);
    lite.Exec("COMMIT");
    row.sqlite = Milliseconds(start);
    rows.push_back(row);
  }

  // The same, each engine holding its file to itself. Not with forced
  // flushing: an exclusive cursor keeps its writes until it closes, so
  // there would be nothing to compare with SQLite's per-commit flushes.
  if (!forced && Runs("insert " + std::to_string(perTransaction) + ", one per transaction, exclusive")) {
    TRow row{"insert " + std::to_string(perTransaction) + ", one per transaction, exclusive"};
    TOurTable exclusive(forced, true);
    auto start = Clock::now();
    for (std::int32_t i = 0; i < perTransaction; ++i) exclusive.Insert(i, perTransaction);
    exclusive.Cursor().CloseCursor(false);
    row.ours = Milliseconds(start);
    TSQLiteTable lite(forced, true);
    start = Clock::now();
    for (std::int32_t i = 0; i < perTransaction; ++i) lite.Insert(i, perTransaction);
    row.sqlite = Milliseconds(start);
    rows.push_back(row);
  }

  // One insert per transaction; the tables are kept for the reads, so this
  // row runs whenever a later one does.
  const std::string eachName = "insert " + std::to_string(perTransaction) + ", one per transaction";
  const bool earlierOnly = !gOnly.empty() && !Runs(eachName) &&
                           (Runs("insert " + std::to_string(n) + ", one transaction") ||
                            Runs(eachName + ", exclusive"));
  if (earlierOnly) {
    Print(rows, "Flushing off, one row");
    return 0;
  }
  TOurTable ours(forced);
  TSQLiteTable lite(forced);
  {
    TRow row{eachName};
    auto start = Clock::now();
    for (std::int32_t i = 0; i < perTransaction; ++i) ours.Insert(i, perTransaction);
    row.ours = Milliseconds(start);
    start = Clock::now();
    for (std::int32_t i = 0; i < perTransaction; ++i) lite.Insert(i, perTransaction);
    row.sqlite = Milliseconds(start);
    rows.push_back(row);
  }

  if (!forced) {
    // Ordered scans: every record read, in the index's order.
    std::vector<std::uint8_t> record(ours.Cursor().RecordSize());
    const struct {
      const char* name;
      std::uint8_t index;
      bool forward;
      const char* sql;
    } scans[] = {
        {"scan forward by primary key", 0, true,
         "SELECT codigo, nome, data, valor FROM clientes ORDER BY codigo"},
        {"scan backward by primary key", 0, false,
         "SELECT codigo, nome, data, valor FROM clientes ORDER BY codigo DESC"},
        {"scan forward by name (ignoring case)", 1, true,
         "SELECT codigo, nome, data, valor FROM clientes ORDER BY nome COLLATE NOCASE"},
        {"scan backward by name (ignoring case)", 1, false,
         "SELECT codigo, nome, data, valor FROM clientes ORDER BY nome COLLATE NOCASE DESC"},
    };
    scanNote = "our data cache holds " +
               std::to_string(ours.Cursor().DataTable()->DataFile().BufferCapacity()) + " of " +
               std::to_string(n) + " records\n";
    for (const auto& scan : scans) {
      if (!Runs(scan.name)) continue;
      TRow row{scan.name};
      TDataCursor& c = ours.Cursor();
      const std::int32_t readsBefore = c.DataTable()->DataReads();
      auto start = Clock::now();
      c.SelectIndex(scan.index);
      c.RefreshRangeAndFilters();
      std::int64_t count = 0;
      if (scan.forward) {
        c.SetToBegin();
        while (c.GetNextRecord(record.data()) == 0) ++count;
      } else {
        c.SetToEnd();
        while (c.GetPriorRecord(record.data()) == 0) ++count;
      }
      row.ours = Milliseconds(start);
      scanNote += std::string(scan.name) + ": " +
                  std::to_string(c.DataTable()->DataReads() - readsBefore) + " data-file reads\n";
      start = Clock::now();
      const std::int64_t liteCount = lite.Scan(scan.sql);
      row.sqlite = Milliseconds(start);
      if (count != n || liteCount != n) {
        std::fprintf(stderr, "%s: %lld and %lld records of %d\n", scan.name,
                     static_cast<long long>(count), static_cast<long long>(liteCount), n);
        return 1;
      }
      rows.push_back(row);
    }

    // Random reads by primary key: the same keys for both.
    std::vector<std::int32_t> keys(static_cast<std::size_t>(n));
    std::mt19937 random(42);
    for (std::int32_t& key : keys) key = static_cast<std::int32_t>(random() % n) + 1;
    if (Runs(std::to_string(n) + " random reads by primary key")) {
      TRow row{std::to_string(n) + " random reads by primary key"};
      TDataCursor& c = ours.Cursor();
      c.SelectIndex(0);
      std::vector<std::uint8_t> probe(c.RecordSize());
      std::array<std::uint8_t, kKeyBufferSize> key{};
      std::int64_t sum = 0;
      const std::int64_t aheads = c.TotalReadAheads();
      const std::int64_t aheadRecords = c.TotalSizeReadAheads();
      const std::int32_t reads = c.DataTable()->DataReads();
      auto start = Clock::now();
      for (std::int32_t codigo : keys) {
        c.PutField(kCodigo, probe.data(), &codigo);
        c.GetKeyValues(probe.data(), key.data());
        if (!c.SetToBookmark(key.data(), false) || c.GetCurrentRecord(record.data(), false) != 0) {
          std::fprintf(stderr, "record %d not found\n", codigo);
          return 1;
        }
        sum += record[26];
      }
      row.ours = Milliseconds(start);
      const std::int64_t misses = c.TotalReadAheads() - aheads;
      readNote =
          "random reads: " + std::to_string(c.DataTable()->DataReads() - reads) +
          " data-file reads, " + std::to_string(misses) + " read-aheads of " +
          std::to_string(misses > 0 ? (c.TotalSizeReadAheads() - aheadRecords) / misses : 0) +
          " records on average";
      sqlite3_stmt* query = nullptr;
      sqlite3_prepare_v2(lite.Db(),
                         "SELECT codigo, nome, data, valor FROM clientes WHERE codigo = ?", -1,
                         &query, nullptr);
      start = Clock::now();
      for (std::int32_t codigo : keys) {
        sqlite3_bind_int(query, 1, codigo);
        if (sqlite3_step(query) != SQLITE_ROW) {
          std::fprintf(stderr, "sqlite: record %d not found\n", codigo);
          return 1;
        }
        sum += sqlite3_column_bytes(query, 1);
        sqlite3_reset(query);
      }
      row.sqlite = Milliseconds(start);
      sqlite3_finalize(query);
      if (sum == 0) return 1;
      rows.push_back(row);
    }
  }

  const std::string title = std::string(forced ? "Flushing forced" : "Flushing off") +
                            (gCacheMiB > 0 ? ", caches of " + std::to_string(gCacheMiB) + " MiB"
                                           : ", default caches");
  Print(rows, title.c_str());
  if (!scanNote.empty()) std::printf("\n%s", scanNote.c_str());
  if (!readNote.empty()) std::printf("\n%s\n", readNote.c_str());
  return 0;
}
