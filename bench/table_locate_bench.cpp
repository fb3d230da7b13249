// Locate and lookup fields through the table component.
//
// Part 1, Locate: a table of N records (10,000 and 100,000) with an indexed
// integer column and the same values in a column without an index; the
// time of one Locate on each, averaged over random keys. The indexed
// search should grow slowly (well under 2x for 10x the records); the
// unindexed one is a scan and grows with the table.
//
// Part 2, an order list: 10,000 orders, 2,000 customers and 50 employees;
// the order table carries 13 lookup fields on its customer and one on its
// employee, as the application's order list does. The list is scrolled
// end to end (First / Next / Eof, every lookup field read) on a freshly
// opened dataset, in ms per row, beside SQLite running the equivalent
// join (orders LEFT JOIN customers LEFT JOIN employees) over the same rows.
//
//   table_locate_bench [--runs R] [--only locate|orders] [--cache-mb M]
//
// Each figure is the best of R runs (3 unless given). The engine's table
// caches are its defaults unless --cache-mb sets them in megabytes, as the
// application does at its start (64 there unless the workstation says
// otherwise); the figures then say so.
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "components/databases/vortaq_database.h"
#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
#include "components/sessions/vortaq_session.h"
#include "components/tables/vortaq_table.h"
#include "cursor/cursor/data_cursor.h"
#include "db/fields/string_fields.h"
#include "sql/statements/query_statement.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;
using namespace vortaq::components;
using Clock = std::chrono::steady_clock;

// Returns fractional milliseconds, so runs shorter than one millisecond still give a usable
// figure. The steady clock does not jump when the system time is adjusted during a run.
double Milliseconds(Clock::time_point Start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

// Calls Work Runs times and keeps the shortest time, the run least disturbed by the rest of the
// machine. Work must therefore be repeatable and reset its own results. With Runs at zero or
// below, Work is not called and the starting value 1e300 comes back.
double Best(int Runs, const std::function<void()>& Work) {
  double best = 1e300;
  for (int i = 0; i < Runs; ++i) {
    const auto start = Clock::now();
    Work();
    best = std::min(best, Milliseconds(start));
  }
  return best;
}

// Prepares and executes one statement and then ignores the cursor argument, so it suits statements
// without a result set, such as the CREATE TABLE and CREATE INDEX ones below.
void Run(TDataDirectory& Directory, const std::string& Sql) {
  TQueryStatement statement(Directory);
  statement.PrepareStatement(Sql);
  TDataCursor* none = nullptr;
  statement.ExecuteStatement(none);
}

// Appends Records records through an exclusive cursor; Put fills one.
void Fill(TDataDirectory& Directory, const std::string& Table, std::int32_t Records,
          const std::function<void(TDataCursor&, std::uint8_t*, std::int32_t)>& Put) {
  TDataCursor cursor(Directory);
  cursor.SetTableName(Table);
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  // One buffer, sized from the open cursor, serves all the records; Put must write into it and not
  // keep the pointer.
  std::vector<std::uint8_t> record(cursor.RecordSize());
  for (std::int32_t i = 0; i < Records; ++i) {
    // Clearing first keeps a field that Put leaves out from carrying over the value of the
    // previous record.
    cursor.ClearRecord(record.data());
    Put(cursor, record.data(), i);
    cursor.AppendRecord(record.data());
  }
  cursor.CloseCursor(false);
}

std::int32_t Scrambled(std::int32_t I, std::int32_t Records) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(I) * 7919) % Records);
}

// Builds one table per size, fills it through Fill, then times the same kind of search on the
// indexed column chave and on solto, which has no index. The first pass leaves its indexed time in
// indexed10k, and the second prints its growth against it.
void LocateBench(int Runs, const std::string& Folder) {
  std::printf("Locate (ms per search)\n%10s %12s %12s\n", "records", "indexed", "no index");
  double indexed10k = 0;
  for (const std::int32_t records : {bench::Sized(10000, 200), bench::Sized(100000, 2000)}) {
    // Both sizes use a table named t, so each gets a folder and a database name of its own.
    const std::string dir = Folder + "/locate" + std::to_string(records);
    std::filesystem::create_directories(dir);
    TVORTAQDatabase database(nullptr);
    database.SetDatabaseName("Locate" + std::to_string(records));
    database.SetDirectory(dir);
    database.Open();
    Run(*database.Handle(),
        "CREATE TABLE t (k INTEGER, chave INTEGER, solto INTEGER, nome VARCHAR(30), "
        "PRIMARY KEY (k))");
    Run(*database.Handle(), "CREATE INDEX porchave ON t (chave)");
    Fill(*database.Handle(), "t", records, [&](TDataCursor& c, std::uint8_t* r, std::int32_t i) {
      const std::int32_t k = i + 1;
      // The same key goes into both columns, so a search on either one finds the same record. The
      // keys are a permutation of 0..records-1, without gaps or duplicates.
      const std::int32_t key = Scrambled(i, records);
      c.PutField(1, r, &k);
      c.PutField(2, r, &key);
      c.PutField(3, r, &key);
      c.PutField(4, r, "registro de teste");
    });
    TVORTAQTable table(nullptr);
    table.SetDatabaseName(database.DatabaseName());
    table.SetTableName("t");
    table.Open();
    // A fixed seed draws the same keys on each execution, which keeps figures from different
    // executions comparable.
    std::mt19937 random(5);
    constexpr int kIndexed = 2000;
    // Far fewer searches than for the index, since an unindexed search reads through the table and
    // 2,000 of them would dominate the whole benchmark.
    constexpr int kScans = 20;
    std::vector<std::int32_t> keys;
    // The remainder lies in 0..records-1, the range Fill stored, so each search is expected to
    // succeed. A key may be drawn more than once.
    for (int i = 0; i < kIndexed; ++i) keys.push_back(static_cast<std::int32_t>(random() % records));
    int misses = 0;
    // Best returns the time of the whole batch, and the division turns it into time per search: a
    // batch of 10 ms is reported as 0.005 ms.
    const double indexed = Best(Runs, [&] {
      for (std::int32_t key : keys)
        if (!table.Locate("chave", db::Variant(key), {})) ++misses;
    }) / kIndexed;
    const double scan = Best(Runs, [&] {
      for (int i = 0; i < kScans; ++i)
        if (!table.Locate("solto", db::Variant(keys[static_cast<std::size_t>(i)]), {})) ++misses;
    }) / kScans;
    // The count covers both columns and accumulates over the runs, so one key missing from the
    // index shows as 3 misses with three runs. A nonzero count means the times include failed
    // searches.
    if (misses != 0) std::printf("  (%d searches missed)\n", misses);
    std::printf("%10d %12.4f %12.3f\n", records, indexed, scan);
    // Zero marks the first size, which has nothing to be compared with yet.
    if (indexed10k == 0)
      indexed10k = indexed;
    else
      std::printf("indexed growth 10k -> 100k: %.2fx\n", indexed / indexed10k);
    table.Close();
    database.Close();
  }
}

const std::int32_t kOrders = bench::Sized<std::int32_t>(10000, 300);
const std::int32_t kCustomers = bench::Sized<std::int32_t>(2000, 60);
constexpr std::int32_t kEmployees = 50;
// The order here fixes the field numbers in cli: codigo is field 1, so column col is field col +
// 2, from nome as 2 to rg as 14. The SQLite table and the join use the same order.
const char* const kCustomerColumns[] = {"nome",  "fantasia", "endereco", "numero", "bairro",
                                        "cidade", "uf",      "cep",      "fone",   "celular",
                                        "email", "cpf",      "rg"};
// Must equal the number of entries in kCustomerColumns: the tables are created by walking the
// array, while the fills and lookups count up to this constant.
constexpr int kLookups = 13;

// Gives short text that differs by customer, such as "nom 7" for column 0 and "uf 7" for the
// two-letter column. Both databases are filled from it, which is what makes their checksums
// comparable.
std::string CustomerValue(int Column, std::int32_t Customer) {
  return std::string(kCustomerColumns[Column]).substr(0, 3) + " " + std::to_string(Customer);
}

void OrderListBench(int Runs, const std::string& Folder) {
  const std::string dir = Folder + "/orders";
  std::filesystem::create_directories(dir);
  TVORTAQDatabase database(nullptr);
  database.SetDatabaseName("Orders");
  database.SetDirectory(dir);
  database.Open();
  std::string create = "CREATE TABLE cli (codigo INTEGER";
  for (const char* column : kCustomerColumns) create += std::string(", ") + column + " VARCHAR(30)";
  Run(*database.Handle(), create + ", PRIMARY KEY (codigo))");
  Run(*database.Handle(), "CREATE TABLE func (codigo INTEGER, nome VARCHAR(30), PRIMARY KEY (codigo))");
  Run(*database.Handle(),
      "CREATE TABLE os (numero INTEGER, cliente INTEGER, funcionario INTEGER, valor FLOAT, "
      "PRIMARY KEY (numero))");
  Fill(*database.Handle(), "cli", kCustomers, [](TDataCursor& c, std::uint8_t* r, std::int32_t i) {
    const std::int32_t code = i + 1;
    c.PutField(1, r, &code);
    for (int col = 0; col < kLookups; ++col)
      c.PutField(static_cast<std::uint16_t>(col + 2), r, CustomerValue(col, code).c_str());
  });
  Fill(*database.Handle(), "func", kEmployees, [](TDataCursor& c, std::uint8_t* r, std::int32_t i) {
    const std::int32_t code = i + 1;
    c.PutField(1, r, &code);
    c.PutField(2, r, ("Funcionario " + std::to_string(code)).c_str());
  });
  // Customer codes start at 1, hence the added one: with 2,000 customers, order index 1 gives 7919
  // % 2000 + 1 = 1920. The SQLite fill calls it too, so both sides link the same orders to the
  // same customers.
  auto customerOf = [](std::int32_t I) { return Scrambled(I, kCustomers) + 1; };
  Fill(*database.Handle(), "os", kOrders, [&](TDataCursor& c, std::uint8_t* r, std::int32_t i) {
    const std::int32_t number = i + 1;
    const std::int32_t customer = customerOf(i);
    // Cycles through the codes 1 to 50: index 49 gives 50 and index 50 gives 1 again.
    const std::int32_t employee = i % kEmployees + 1;
    const double value = i * 1.5;
    c.PutField(1, r, &number);
    c.PutField(2, r, &customer);
    c.PutField(3, r, &employee);
    c.PutField(4, r, &value);
  });

  // The two lookup sources are opened once, outside the timed work, and stay open across the runs.
  // They must outlive scroll, whose lookup fields point at them.
  TVORTAQTable customers(nullptr);
  customers.SetDatabaseName("Orders");
  customers.SetTableName("cli");
  customers.Open();
  TVORTAQTable employees(nullptr);
  employees.SetDatabaseName("Orders");
  employees.SetTableName("func");
  employees.Open();
  std::int64_t checksum = 0;
  // One timed run: builds a new orders dataset, creates its fields, adds the 14 lookups, opens it
  // and reads it to the end. Setting up the fields and opening the table therefore count in the
  // time.
  auto scroll = [&] {
    TVORTAQTable orders(nullptr);
    orders.SetDatabaseName("Orders");
    orders.SetTableName("os");
    // The definitions are read from the table before it is opened, so that field objects for its
    // own columns exist before the lookup fields that refer to cliente and funcionario.
    orders.db::TDataSet::FieldDefs().Update();
    for (int i = 0; i < orders.db::TDataSet::FieldDefs().Count(); ++i)
      orders.db::TDataSet::FieldDefs().Items(i)->CreateField(&orders);
    std::vector<db::TField*> lookups;
    auto addLookup = [&](const std::string& Name, const char* Key, TVORTAQTable& Source,
                         const char* Result) {
      auto* field = new db::TStringField(&orders);
      field->SetFieldName(Name);
      field->SetSize(30);
      field->SetFieldKind(db::fkLookup);
      field->KeyFields = Key;
      field->LookupKeyFields = "codigo";
      field->LookupResultField = Result;
      field->SetLookupDataSet(&Source);
      field->SetDataSet(&orders);
      lookups.push_back(field);
    };
    for (int col = 0; col < kLookups; ++col)
      addLookup(std::string("c_") + kCustomerColumns[col], "cliente", customers,
                kCustomerColumns[col]);
    addLookup("f_nome", "funcionario", employees, "nome");
    orders.Open();
    // Starting from zero on each run leaves the total of the last run alone, not a sum over all of
    // them.
    checksum = 0;
    for (orders.First(); !orders.Eof(); orders.Next())
      for (db::TField* field : lookups) checksum += static_cast<std::int64_t>(field->AsString().size());
  };
  const double datasetMs = Best(Runs, scroll);
  const std::int64_t datasetSum = checksum;

  // SQLite: the same rows and the join.
  sqlite3* lite = nullptr;
  sqlite3_open((dir + "/orders.sqlite").c_str(), &lite);
  // Affects the loading, which is not timed; without waiting for disk syncs the rows go in faster.
  sqlite3_exec(lite, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  std::string liteCreate = "CREATE TABLE cli (codigo INTEGER PRIMARY KEY";
  for (const char* column : kCustomerColumns) liteCreate += std::string(", ") + column + " TEXT";
  sqlite3_exec(lite, (liteCreate + ")").c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(lite, "CREATE TABLE func (codigo INTEGER PRIMARY KEY, nome TEXT)", nullptr, nullptr, nullptr);
  sqlite3_exec(lite, "CREATE TABLE os (numero INTEGER PRIMARY KEY, cliente INTEGER, funcionario INTEGER, valor REAL)",
               nullptr, nullptr, nullptr);
  // One transaction around all the inserts; otherwise SQLite would commit after each of them.
  sqlite3_exec(lite, "BEGIN", nullptr, nullptr, nullptr);
  for (std::int32_t code = 1; code <= kCustomers; ++code) {
    std::string insert = "INSERT INTO cli VALUES (" + std::to_string(code);
    for (int col = 0; col < kLookups; ++col) insert += ", '" + CustomerValue(col, code) + "'";
    sqlite3_exec(lite, (insert + ")").c_str(), nullptr, nullptr, nullptr);
  }
  for (std::int32_t code = 1; code <= kEmployees; ++code)
    sqlite3_exec(lite, ("INSERT INTO func VALUES (" + std::to_string(code) + ", 'Funcionario " +
                        std::to_string(code) + "')").c_str(),
                 nullptr, nullptr, nullptr);
  for (std::int32_t i = 0; i < kOrders; ++i)
    sqlite3_exec(lite, ("INSERT INTO os VALUES (" + std::to_string(i + 1) + ", " +
                        std::to_string(customerOf(i)) + ", " + std::to_string(i % kEmployees + 1) +
                        ", " + std::to_string(i * 1.5) + ")").c_str(),
                 nullptr, nullptr, nullptr);
  sqlite3_exec(lite, "COMMIT", nullptr, nullptr, nullptr);
  std::string select = "SELECT o.numero";
  for (const char* column : kCustomerColumns) select += std::string(", c.") + column;
  // The left joins keep an order whose customer or employee is absent, and the ordering by numero
  // fixes the sequence of the rows.
  select += ", f.nome FROM os o LEFT JOIN cli c ON c.codigo = o.cliente LEFT JOIN func f ON "
            "f.codigo = o.funcionario ORDER BY o.numero";
  std::int64_t liteSum = 0;
  // Preparing the statement is inside the timed work, as opening the dataset is in scroll. The
  // total restarts on each run for the same reason as checksum.
  const double liteMs = Best(Runs, [&] {
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(lite, select.c_str(), -1, &query, nullptr);
    liteSum = 0;
    while (sqlite3_step(query) == SQLITE_ROW)
      for (int col = 1; col <= kLookups + 1; ++col) liteSum += sqlite3_column_bytes(query, col);
    // The statement must be finalized before sqlite3_close, which refuses to close a connection
    // that still has one.
    sqlite3_finalize(query);
  });
  sqlite3_close(lite);
  std::printf("\nOrder list: %d orders, %d lookup fields (ms per row)\n", kOrders, kLookups + 1);
  std::printf("%-22s %10.4f  (%.1f ms in all)\n", "dataset scroll", datasetMs / kOrders, datasetMs);
  std::printf("%-22s %10.4f  (%.1f ms in all)\n", "sqlite join", liteMs / kOrders, liteMs);
  // The check compares total byte lengths of the 14 text columns over all the rows, not the texts
  // themselves.
  std::printf("ratio %.2fx%s\n", datasetMs / liteMs,
              datasetSum == liteSum ? "" : "  (the values differ!)");
}

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  int runs = 3;
  std::string only;
  int cacheMegabytes = 0;
  // The bound leaves room for a value after each option, so an option given last without one is
  // ignored, as are unknown arguments.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0)
      runs = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--only") == 0)
      only = argv[++i];
    else if (std::strcmp(argv[i], "--cache-mb") == 0)
      cacheMegabytes = std::atoi(argv[++i]);
  }
  // mkdtemp replaces the X characters in place, so the pattern has to be a writable string.
  std::string pattern = "/tmp/vortaq_table_locate_XXXXXX";
  const std::string folder = mkdtemp(pattern.data());
  std::filesystem::create_directories(folder + "/private");
  {
    // The inner block ends the life of the unit before the folder is removed below.
    TComponentsUnit unit;
    GetDefaultSession()->SetPrivateDir(folder + "/private");
    // Set before either benchmark opens a table, so both run with the same caches; zero, the
    // starting value, keeps the engine's defaults.
    if (cacheMegabytes > 0) {
      GetEngineComponent()->Handle()->SetCacheMegabytes(cacheMegabytes);
      std::printf("Table caches of %d MB\n", cacheMegabytes);
    }
    if (only.empty() || only == "locate") LocateBench(runs, folder);
    if (only.empty() || only == "orders") OrderListBench(runs, folder);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
