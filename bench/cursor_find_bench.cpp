// Look-ups and an indexed filter of this engine beside SQLite, on the same
// 100,000 records, in one program and one run: a table with an integer
// primary key, a name (secondary index), a group of 100 values (indexed)
// and a value, in a scratch folder each.
//
// Rows, each timed for both engines:
//  - random look-ups by name through the name index: Find with the
//    record's key against SELECT ... WHERE nome = ? (prepared once);
//  - an equality filter on the group, which selects 1% of the records:
//    adding and activating the filter, then reading every record it
//    passes in order, against stepping SELECT ... WHERE grupo = ? to its
//    end; the activation alone is reported too (for SQLite: preparing);
//  - the index's own part of that filter: the record bitmap of
//    Grupo = 42 from one range of the group index, against SQLite
//    counting the rows through its index.
//
//   cursor_find_bench [--records N] [--lookups N]
//
// Prints one line per row: both times in milliseconds and their ratio
// (ours / SQLite; above 1 we are slower).
#include <sqlite3.h>
#include <stdlib.h>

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

#include "core/definitions/field_definitions.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/filters/filter.h"
#include "cursor/optimizer/optimizer.h"
#include "library/os/paths.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kCodigo = 1;
constexpr std::uint16_t kNome = 2;
constexpr std::uint16_t kGrupo = 3;
constexpr std::uint16_t kValor = 4;
constexpr std::int32_t kGroups = 100;

double Milliseconds(Clock::time_point Start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

// The i-th record's values, the same for both engines: names in an order
// unlike the keys'.
std::string NameOf(std::int32_t I, std::int32_t N) {
  const std::int64_t k = (static_cast<std::int64_t>(I) * 7919) % N;
  return "Cliente " + std::to_string(k) + " da Silva";
}
std::int32_t GroupOf(std::int32_t I) {
  return (I * 37) % kGroups;
}

std::string ScratchFolder(const char* Name) {
  std::string pattern = std::string("/tmp/vortaq_") + Name + "_XXXXXX";
  return mkdtemp(pattern.data());
}

// --- Ours --------------------------------------------------------------------------------

class TOurTable {
 public:
  TOurTable() : FFolder(ScratchFolder("find")) {
    FEngine = GetDataEngine();
    if (!FEngine->Initialized()) FEngine->Initialize("vortaq.lck");
    FSession = FEngine->StartDataSession();
    FDirectory = FSession->OpenDataDirectory("Bench", SystemPathToEnginePath(FFolder) + "\\", false,
                                             false, false);
    std::array<TFieldDefinition, 4> fields{};
    const char* names[] = {"Codigo", "Nome", "Grupo", "Valor"};
    const std::uint8_t types[] = {ftInteger, ftString, ftInteger, ftInteger};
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
    SetKeyField(indexes[1].KeyFields, 0, kNome);
    indexes[2].IndexName.Assign("PorGrupo");
    SetKeyField(indexes[2].KeyFields, 0, kGrupo);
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
    // Shared, as the application opens its tables.
    FCursor = std::make_unique<TDataCursor>(*FDirectory);
    FCursor->SetTableName("Clientes");
    FCursor->OpenCursor();
    FRecord.resize(FCursor->RecordSize());
  }

  ~TOurTable() {
    FCursor.reset();
    FEngine->CloseDataSession(FSession);
    std::filesystem::remove_all(FFolder);
  }

  TDataCursor& Cursor() { return *FCursor; }

  void Fill(std::int32_t N) {
    FDirectory->StartTransaction(false);
    for (std::int32_t i = 0; i < N; ++i) {
      std::uint8_t* record = FRecord.data();
      FCursor->ClearRecord(record);
      std::int32_t codigo = i + 1;
      FCursor->PutField(kCodigo, record, &codigo);
      FCursor->PutField(kNome, record, NameOf(i, N).c_str());
      std::int32_t grupo = GroupOf(i);
      FCursor->PutField(kGrupo, record, &grupo);
      std::int32_t valor = i * 3;
      FCursor->PutField(kValor, record, &valor);
      FCursor->AppendRecord(record, false);
    }
    FDirectory->CommitTransaction(false, true, false);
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
  TSQLiteTable() : FFolder(ScratchFolder("find_sqlite")) {
    sqlite3_open((FFolder + "/clientes.db").c_str(), &FDb);
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA journal_mode=MEMORY");
    Exec(
        "CREATE TABLE clientes (codigo INTEGER PRIMARY KEY, nome TEXT, grupo INTEGER, "
        "valor INTEGER)");
    Exec("CREATE INDEX por_nome ON clientes (nome)");
    Exec("CREATE INDEX por_grupo ON clientes (grupo)");
  }

  ~TSQLiteTable() {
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

  void Fill(std::int32_t N) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(FDb, "INSERT INTO clientes VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    Exec("BEGIN");
    for (std::int32_t i = 0; i < N; ++i) {
      const std::string name = NameOf(i, N);
      sqlite3_bind_int(insert, 1, i + 1);
      sqlite3_bind_text(insert, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 3, GroupOf(i));
      sqlite3_bind_int(insert, 4, i * 3);
      if (sqlite3_step(insert) != SQLITE_DONE) std::exit(1);
      sqlite3_reset(insert);
    }
    Exec("COMMIT");
    sqlite3_finalize(insert);
  }

  sqlite3* Db() { return FDb; }

 private:
  std::string FFolder;
  sqlite3* FDb = nullptr;
};

struct TRow {
  std::string name;
  double ours = 0;
  double sqlite = 0;
};

void Print(const std::vector<TRow>& Rows) {
  std::printf("%-56s %12s %12s %8s\n", "operation", "vortaq ms", "sqlite ms", "ratio");
  for (const TRow& row : Rows) {
    std::printf("%-56s %12.1f %12.1f %8.2f\n", row.name.c_str(), row.ours, row.sqlite,
                row.sqlite > 0 ? row.ours / row.sqlite : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  std::int32_t n = 100'000;
  std::int32_t lookups = 100'000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc) n = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--lookups") == 0 && i + 1 < argc) lookups = std::atoi(argv[++i]);
  }
  TOurTable ours;
  ours.Fill(n);
  TSQLiteTable lite;
  lite.Fill(n);
  std::vector<TRow> rows;

  // Random look-ups by name.
  {
    std::mt19937 random(12345);
    std::vector<std::int32_t> wanted(static_cast<std::size_t>(lookups));
    for (std::int32_t& w : wanted) w = static_cast<std::int32_t>(random() % n);
    TRow row{std::to_string(lookups) + " random look-ups by name"};
    TDataCursor& c = ours.Cursor();
    c.SelectIndex(1);
    c.SetToBegin();
    std::int64_t found = 0;
    auto start = Clock::now();
    for (std::int32_t w : wanted) {
      std::uint8_t* record = ours.Record();
      c.ClearRecord(record);
      c.PutField(kNome, record, NameOf(w, n).c_str());
      found += c.Find(false, record, 0, false, 0, nullptr) ? 1 : 0;
    }
    row.ours = Milliseconds(start);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(lite.Db(), "SELECT codigo, nome, grupo, valor FROM clientes WHERE nome = ?",
                       -1, &query, nullptr);
    std::int64_t liteFound = 0;
    start = Clock::now();
    for (std::int32_t w : wanted) {
      const std::string name = NameOf(w, n);
      sqlite3_bind_text(query, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
      if (sqlite3_step(query) == SQLITE_ROW) liteFound += sqlite3_column_int(query, 0) > 0 ? 1 : 0;
      sqlite3_reset(query);
    }
    row.sqlite = Milliseconds(start);
    sqlite3_finalize(query);
    if (found != lookups || liteFound != lookups) {
      std::fprintf(stderr, "look-ups found %lld and %lld of %d\n", static_cast<long long>(found),
                   static_cast<long long>(liteFound), lookups);
      return 1;
    }
    rows.push_back(row);
  }

  // A 1% equality filter on the indexed group: activation, then the walk.
  {
    TDataCursor& c = ours.Cursor();
    c.SelectIndex(0);
    c.SetToBegin();
    TRow activation{"filter Grupo = 42 (1%): activation"};
    TRow walk{"filter Grupo = 42 (1%): activation and walk"};
    std::int64_t rowsOurs = 0;
    auto start = Clock::now();
    TFilter* filter = nullptr;
    c.AddFilter(0, "Grupo = 42", nullptr, nullptr, {}, filter);
    c.ActivateFilter(filter);
    activation.ours = Milliseconds(start);
    c.SetToBegin();
    std::int64_t sink = 0;
    while (c.GetNextRecord(ours.Record()) == 0) {
      std::int32_t valor = 0;
      bool blank = false;
      c.GetField(kValor, ours.Record(), &valor, blank);
      sink += valor;
      ++rowsOurs;
    }
    walk.ours = Milliseconds(start);
    c.DropFilter(filter);
    sqlite3_stmt* query = nullptr;
    start = Clock::now();
    sqlite3_prepare_v2(lite.Db(), "SELECT codigo, nome, grupo, valor FROM clientes WHERE grupo = ?",
                       -1, &query, nullptr);
    sqlite3_bind_int(query, 1, 42);
    activation.sqlite = Milliseconds(start);
    std::int64_t rowsLite = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
      sink += sqlite3_column_int(query, 3);
      ++rowsLite;
    }
    walk.sqlite = Milliseconds(start);
    sqlite3_finalize(query);
    if (rowsOurs != rowsLite || rowsOurs != n / kGroups || sink == 0) {
      std::fprintf(stderr, "filter rows %lld and %lld\n", static_cast<long long>(rowsOurs),
                   static_cast<long long>(rowsLite));
      return 1;
    }
    rows.push_back(activation);
    rows.push_back(walk);
  }

  // The index's part of the filter alone: the bitmap of the condition from
  // one range of the group index, against SQLite counting the rows through
  // its index.
  {
    TDataCursor& c = ours.Cursor();
    TRow row{"bitmap of Grupo = 42 from the index alone"};
    TExpToken column;
    column.TokenType = etFIELD;
    column.FieldNumber = kGrupo;
    TExpToken constant;
    constant.TokenType = etCONST;
    constant.DataType = ftInteger;
    constant.SetDataSize(4);
    const std::int32_t value = 42;
    std::memcpy(constant.Value(), &value, 4);
    TRecordsBitmap bitmap;
    bitmap.SetNumOfBits(c.PhysicalRecordsUsed());
    const std::uint8_t index = c.IndexPos();
    auto start = Clock::now();
    c.ChangeToIndexForFields(kGrupo, false, false);
    c.CompareBitmap(bitmap, eoEQ, 0, &constant, &column);
    c.SelectIndex(index);
    row.ours = Milliseconds(start);
    sqlite3_stmt* query = nullptr;
    start = Clock::now();
    sqlite3_prepare_v2(lite.Db(), "SELECT count(*) FROM clientes WHERE grupo = 42", -1, &query,
                       nullptr);
    std::int64_t counted = 0;
    if (sqlite3_step(query) == SQLITE_ROW) counted = sqlite3_column_int(query, 0);
    row.sqlite = Milliseconds(start);
    sqlite3_finalize(query);
    if (bitmap.GetTotalBitsSet() != counted || counted != n / kGroups) {
      std::fprintf(stderr, "bitmap %d, count %lld\n", bitmap.GetTotalBitsSet(),
                   static_cast<long long>(counted));
      return 1;
    }
    rows.push_back(row);
  }

  std::printf("%d records\n", n);
  Print(rows);
  return 0;
}
