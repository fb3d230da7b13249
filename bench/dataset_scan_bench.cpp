// A whole-table scan through a dataset component beside the raw cursor
// loop under it and beside SQLite's step loop, on the same records: a
// local table of N records (200,000 unless --records N) with 12 fields of
// mixed types, reading 3 of them (an integer, a text, a float) per record.
//
// Rows:
//   cursor        SetToBegin, then GetNextRecord and GetField for the three
//   dataset 1     (dataset1) First / Next / Eof with one record buffer, values read
//                 through the fields (AsInteger, AsString, AsFloat)
//   dataset 30    (dataset30) the same with a data link asking for 30 buffers, as a
//                 grid showing 30 rows does
//   dataset raw 1 (raw1) with one buffer, values read as the fields' native
//                 buffers (GetData), to see what the conversions cost
//   sqlite        sqlite3_step over SELECT of the three columns
// Each row is the best of --runs runs (3 unless given); a first untimed
// scan of each engine warms the caches.
//
// --only ROW times only the row of that name (for a profile of it).
//
//   dataset_scan_bench [--records N] [--runs R] [--only ROW]
//
// Prints milliseconds per row and the ratios to the cursor loop and to
// SQLite.
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/databases/vortaq_database.h"
#include "components/datasets/vortaq_db_dataset.h"
#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
#include "components/sessions/vortaq_session.h"
#include "cursor/cursor/data_cursor.h"
#include "db/datasets/data_source.h"
#include "library/os/paths.h"
#include "sql/statements/query_statement.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;
using namespace vortaq::components;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point Start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

double Best(int Runs, const std::function<std::int64_t()>& Scan, std::int64_t& Rows) {
  double best = Runs > 0 ? 1e300 : 0;
  Rows = 0;
  for (int i = 0; i < Runs; ++i) {
    const auto start = Clock::now();
    Rows = Scan();
    best = std::min(best, Milliseconds(start));
  }
  return best;
}

// The column order fixes the field numbers used by Fill and the raw loop: n is 1, nome 2, valor 4.
constexpr const char* kCreate =
    "CREATE TABLE clientes (n INTEGER, nome VARCHAR(30), cidade VARCHAR(20), valor FLOAT, "
    "qtd SMALLINT, total DECIMAL(12,2), dia DATE, hora TIME, quando TIMESTAMP, ativo BOOLEAN, "
    "codigo LARGEINT, obs VARCHAR(40), PRIMARY KEY (n))";

std::string NameOf(std::int32_t I) {
  return "Cliente " + std::to_string((static_cast<std::int64_t>(I) * 7919) % 100003) + " da Silva";
}
std::string CityOf(std::int32_t I) {
  static const char* const kCities[] = {"Curitiba", "Recife", "Belem", "Natal", "Goiania"};
  return kCities[I % 5];
}

// The table, filled through an exclusive cursor (writes kept in the caches
// until it closes).
void Fill(TDataDirectory& Directory, std::int32_t Records) {
  {
    // The inner block destroys the statement before the exclusive cursor below opens the new
    // table.
    TQueryStatement create(Directory);
    create.PrepareStatement(kCreate);
    TDataCursor* none = nullptr;
    create.ExecuteStatement(none);
  }
  TDataCursor cursor(Directory);
  cursor.SetTableName("clientes");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  std::vector<std::uint8_t> record(cursor.RecordSize());
  for (std::int32_t i = 0; i < Records; ++i) {
    std::uint8_t* r = record.data();
    // Clears what the previous pass left in the shared buffer. Field 6 (total) is never put, so it
    // keeps its cleared state; the SQLite load writes NULL in that column.
    cursor.ClearRecord(r);
    const std::int32_t n = i + 1;
    cursor.PutField(1, r, &n);
    cursor.PutField(2, r, NameOf(i).c_str());
    cursor.PutField(3, r, CityOf(i).c_str());
    const double valor = i * 1.25;
    cursor.PutField(4, r, &valor);
    const std::int16_t qtd = static_cast<std::int16_t>(i % 100);
    cursor.PutField(5, r, &qtd);
    // The day repeats every 3,650 records, and the time of day below repeats every 86,400 at one
    // second per record. The SQLite load uses the same formulas; change them in both places, or
    // the two engines no longer hold the same data.
    const std::int32_t dia = 738000 + i % 3650;
    cursor.PutField(7, r, &dia);
    const std::int32_t hora = (i % 86400) * 1000;
    cursor.PutField(8, r, &hora);
    // Day and time joined as milliseconds. The double constant matters: 738,000 * 86,400,000 is
    // far beyond 32 bits. For i = 1 the result is 63,763,200,001,000.
    const double quando = dia * 86400000.0 + hora;
    cursor.PutField(9, r, &quando);
    const std::int16_t ativo = static_cast<std::int16_t>(i % 2);
    cursor.PutField(10, r, &ativo);
    // i is widened before the multiplication, since the product already overflows 32 bits at i =
    // 2,148.
    const std::int64_t codigo = std::int64_t{i} * 1000003;
    cursor.PutField(11, r, &codigo);
    cursor.PutField(12, r, "sem observacoes");
    cursor.AppendRecord(r);
  }
  // Ends the exclusive use of the table, which main and the datasets open again through cursors of
  // their own.
  cursor.CloseCursor(false);
}

// The smallest dataset over the table: it supplies only the cursor, and navigation, buffering and
// field access come from the base class, which is what the dataset rows measure.
class TTable : public TVORTAQDBDataSet {
 public:
  TTable() : TVORTAQDBDataSet(nullptr) {}
  ~TTable() override {
    // Closing happens here, not just in the base destructor, because by then virtual calls would
    // no longer reach this class's overrides.
    Destroying();
    Close();
  }

 protected:
  TDataCursor* CreateCursorHandle() override {
    // The unique_ptr frees the cursor if opening it throws. On success release() hands it to the
    // caller, which from then on owns it.
    auto cursor = std::make_unique<TDataCursor>(*DBHandle());
    cursor->SetTableName("clientes");
    cursor->OpenCursor();
    return cursor.release();
  }
};

struct TSQLite {
  explicit TSQLite(const std::string& File, std::int32_t Records) {
    sqlite3_open(File.c_str(), &Db);
    // SQLite then does not wait for the disk on writes, which shortens the load; the timed scans
    // only read.
    Exec("PRAGMA synchronous=OFF");
    Exec(
        "CREATE TABLE clientes (n INTEGER PRIMARY KEY, nome TEXT, cidade TEXT, valor REAL, qtd "
        "INTEGER, total NUMERIC, dia INTEGER, hora INTEGER, quando REAL, ativo INTEGER, codigo "
        "INTEGER, obs TEXT)");
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    // Twelve columns but eleven parameters, since total is a literal NULL. From there on the
    // parameter numbers are one below the column positions: dia is column 7 but parameter 6.
    sqlite3_prepare_v2(Db, "INSERT INTO clientes VALUES (?,?,?,?,?,NULL,?,?,?,?,?,?)", -1, &insert,
                       nullptr);
    for (std::int32_t i = 0; i < Records; ++i) {
      const std::string name = NameOf(i);
      const std::string city = CityOf(i);
      const std::int32_t dia = 738000 + i % 3650;
      const std::int32_t hora = (i % 86400) * 1000;
      sqlite3_bind_int(insert, 1, i + 1);
      // SQLITE_TRANSIENT makes SQLite copy the text, as name and city end with each pass. The
      // literal bound to parameter 11 lasts for the whole program, so SQLITE_STATIC is enough
      // there.
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, city.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 4, i * 1.25);
      sqlite3_bind_int(insert, 5, i % 100);
      sqlite3_bind_int(insert, 6, dia);
      sqlite3_bind_int(insert, 7, hora);
      sqlite3_bind_double(insert, 8, dia * 86400000.0 + hora);
      sqlite3_bind_int(insert, 9, i % 2);
      sqlite3_bind_int64(insert, 10, std::int64_t{i} * 1000003);
      sqlite3_bind_text(insert, 11, "sem observacoes", -1, SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }
  ~TSQLite() { sqlite3_close(Db); }
  void Exec(const char* Sql) { sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr); }

  // Prepares, steps and finalizes on each call, so all three are timed. The sum of the values read
  // decides the return value, which keeps the reads from being dropped as unused; the first row
  // alone adds 1 + 18 + 0 = 19, so a filled table returns its row count.
  std::int64_t Scan() {
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(Db, "SELECT n, nome, valor FROM clientes", -1, &query, nullptr);
    std::int64_t rows = 0;
    double sink = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
      sink += sqlite3_column_int(query, 0) + sqlite3_column_bytes(query, 1) +
              sqlite3_column_double(query, 2);
      ++rows;
    }
    sqlite3_finalize(query);
    return sink > 0 ? rows : 0;
  }

  sqlite3* Db = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  std::int32_t records = 200000;
  int runs = 3;
  std::string only;
  // Each option needs a value after it, so a last argument on its own is ignored. The inner ++i
  // steps over the value.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--records") == 0) records = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--only") == 0) only = argv[++i];
  }
  // Gives 0 runs to every row except the one named by --only. The names to match are the short
  // ones without spaces, such as dataset1 or raw1, not the labels printed in the table.
  auto runsOf = [&](const char* Row) { return only.empty() || only == Row ? runs : 0; };
  std::string pattern = "/tmp/vortaq_dataset_scan_XXXXXX";
  const std::string folder = mkdtemp(pattern.data());
  std::filesystem::create_directories(folder + "/private");
  std::filesystem::create_directories(folder + "/sqlite");

  // Declared before the database so that it outlives it.
  TComponentsUnit unit;
  GetDefaultSession()->SetPrivateDir(folder + "/private");
  auto database = std::make_unique<TVORTAQDatabase>(nullptr);
  database->SetDatabaseName("Bench");
  database->SetDirectory(folder);
  database->Open();
  Fill(*database->Handle(), records);
  TSQLite lite(folder + "/sqlite/clientes.db", records);

  std::int64_t rows = 0;
  // The raw loop: what the dataset reads through, on the same directory.
  auto rawCursor = std::make_unique<TDataCursor>(*database->Handle());
  TDataCursor& raw = *rawCursor;
  raw.SetTableName("clientes");
  raw.OpenCursor();
  std::vector<std::uint8_t> record(raw.RecordSize());
  auto cursorScan = [&] {
    std::int64_t n = 0;
    double sink = 0;
    raw.SetToBegin();
    // Zero means that a record was read; any other code ends the scan. SetToBegin rewinds first,
    // so the same cursor serves every run.
    while (raw.GetNextRecord(record.data()) == 0) {
      std::int32_t key = 0;
      // Room for the 30 characters of nome and a terminating zero.
      char name[31];
      double value = 0;
      bool blank = false;
      raw.GetField(1, record.data(), &key, blank);
      raw.GetField(2, record.data(), name, blank);
      raw.GetField(4, record.data(), &value, blank);
      sink += key + static_cast<double>(std::strlen(name)) + value;
      ++n;
    }
    return sink > 0 ? n : 0;
  };
  if (runsOf("cursor") > 0) cursorScan();
  const double cursorMs = Best(runsOf("cursor"), cursorScan, rows);
  // Copied at once, because the next call to Best overwrites the shared rows.
  const std::int64_t cursorRows = rows;

  // Opens a fresh dataset for each row, warms it with one untimed scan and returns the best time,
  // leaving the record count in rows. With no runs it returns before opening anything.
  auto datasetScan = [&](int Buffers, bool Native, int Runs) {
    if (Runs == 0) {
      rows = 0;
      return 0.0;
    }
    TTable table;
    table.SetDatabaseName("Bench");
    vortaq::db::TDataSource source(nullptr);
    vortaq::db::TDataLink link;
    // The link is attached before Open, so the dataset already knows of the 30 buffers when it
    // opens. With one buffer the link and the source stay unconnected.
    if (Buffers > 1) {
      source.SetDataSet(&table);
      link.SetBufferCount(Buffers);
      link.SetDataSource(&source);
    }
    table.Open();
    // Looked up once per opened dataset, so that the search by name is not part of the time per
    // record.
    vortaq::db::TField* key = table.FieldByName("n");
    vortaq::db::TField* name = table.FieldByName("nome");
    vortaq::db::TField* value = table.FieldByName("valor");
    auto scan = [&] {
      std::int64_t n = 0;
      double sink = 0;
      table.First();
      while (!table.Eof()) {
        // Both branches add up the same three values; only the way of reading them differs, so the
        // gap between dataset 1 and dataset raw 1 is the cost of the conversions.
        if (Native) {
          std::int32_t k = 0;
          char text[31];
          double v = 0;
          key->GetData(&k);
          name->GetData(text);
          value->GetData(&v);
          sink += k + static_cast<double>(std::strlen(text)) + v;
        } else {
          sink += key->AsInteger() + static_cast<double>(name->AsString().size()) +
                  value->AsFloat();
        }
        ++n;
        table.Next();
      }
      return sink > 0 ? n : 0;
    };
    scan();
    const double ms = Best(Runs, scan, rows);
    // Detaches the link while the source and the table are both still alive.
    link.SetDataSource(nullptr);
    return ms;
  };
  const double dataset1 = datasetScan(1, false, runsOf("dataset1"));
  const std::int64_t dataset1Rows = rows;
  const double dataset30 = datasetScan(30, false, runsOf("dataset30"));
  const std::int64_t dataset30Rows = rows;
  const double datasetNative = datasetScan(1, true, runsOf("raw1"));
  const std::int64_t datasetNativeRows = rows;
  if (runsOf("sqlite") > 0) lite.Scan();
  const double sqliteMs = Best(runsOf("sqlite"), [&] { return lite.Scan(); }, rows);
  const std::int64_t sqliteRows = rows;

  std::printf("dataset scan: %d records, 12 fields, 3 read per record, best of %d runs\n", records,
              runs);
  std::printf("%-16s %10s %10s %12s %12s\n", "row", "ms", "rows", "/ cursor", "/ sqlite");
  // A ratio of 2.00 means twice the time of the cursor loop or of SQLite. With --only the ratios
  // mean nothing unless both rows they compare were run.
  auto line = [&](const char* Name, double Ms, std::int64_t Rows) {
    std::printf("%-16s %10.1f %10lld %12.2f %12.2f\n", Name, Ms, static_cast<long long>(Rows),
                Ms / cursorMs, Ms / sqliteMs);
  };
  line("cursor", cursorMs, cursorRows);
  line("dataset 1", dataset1, dataset1Rows);
  line("dataset 30", dataset30, dataset30Rows);
  line("dataset raw 1", datasetNative, datasetNativeRows);
  line("sqlite", sqliteMs, sqliteRows);

  // The raw cursor was opened on the database's directory handle, so it must go before the
  // database, and the files are removed after both.
  rawCursor.reset();
  database.reset();
  std::filesystem::remove_all(folder);
  return 0;
}
