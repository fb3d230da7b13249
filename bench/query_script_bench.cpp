// A script of INSERT and UPDATE statements run through one ExecSQL of the
// query component in one transaction of its database, as the application
// saves an order's items and their stock moves, beside the same script
// text run by SQLite (sqlite3_exec, which also parses statement by
// statement) in one transaction.
//
// The script alternates
//   INSERT INTO itens VALUES (i, p, q, v, 'item i')
//   UPDATE estoque SET qtd = qtd - q WHERE produto = p
// over 1,000 products with an index on estoque.produto. Sizes: 1,000,
// 2,000 and 4,000 statements (or --sizes a,b,c); the cost should grow in
// proportion. Columns: the whole ExecSQL; the same statements through bare
// statement handles (what the component adds is the difference); SQLite;
// the scan of the script alone (splitting, without running anything).
//
//   query_script_bench [--runs R] [--sizes 1000,2000,4000] [--no-transaction]
//                      [--deleted] [--off=change-point-seek,kept-statements]
//
// --no-transaction runs both scripts without the enclosing transaction
// (each statement then commits on its own). --deleted empties the tables
// with DELETE instead of making them afresh, after one untimed run of each
// size, so every timed run meets the records of the runs before it deleted.
// --off=change-point-seek has each UPDATE filter its table instead of going
// to the key of its WHERE; --off=kept-statements prepares every statement
// of the script afresh instead of running those of one shape on a kept
// handle (fast_path_flags.h).
//
// Prints milliseconds per script and microseconds per statement, best of
// R runs (3 unless given); the tables are emptied between runs, untimed.
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "components/databases/vortaq_database.h"
#include "components/engine/engine_unit.h"
#include "components/params/sql_scanner.h"
#include "components/queries/vortaq_query.h"
#include "components/sessions/vortaq_session.h"
#include "cursor/cursor/data_cursor.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;
using namespace vortaq::components;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point Start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

const int kProducts = vortaq::bench::Sized(1000, 100);

std::string Script(int Statements) {
  std::ostringstream s;
  for (int i = 0; i < Statements; ++i) {
    const int item = i / 2 + 1;
    const int product = (item * 37) % kProducts + 1;
    const int quantity = item % 7 + 1;
    if (i % 2 == 0)
      s << "INSERT INTO itens VALUES (" << item << ", " << product << ", " << quantity << ", "
        << item % 100 << ".25, 'item " << item << "');\n";
    else
      s << "UPDATE estoque SET qtd = qtd - " << quantity << " WHERE produto = " << product
        << ";\n";
  }
  return s.str();
}

constexpr const char* kSetup = "CREATE TABLE itens (n INTEGER, produto INTEGER, qtd FLOAT, valor FLOAT, "
         "descricao VARCHAR(40), PRIMARY KEY (n));"
         "CREATE TABLE estoque (produto INTEGER, qtd FLOAT, PRIMARY KEY (produto))";

// Fresh tables for each run (deleted records would make every later run
// slower: a cursor opening a table with deleted records reads them all),
// or the same tables emptied with DELETE when Deleted.
std::string Reset(bool SQLite, bool Deleted = false) {
  std::ostringstream s;
  if (SQLite || Deleted)
    s << "DELETE FROM itens; DELETE FROM estoque;";
  else
    s << "DROP TABLE itens; DROP TABLE estoque; " << kSetup << ";";
  for (int p = 1; p <= kProducts; ++p) s << "INSERT INTO estoque VALUES (" << p << ", 1000);";
  return s.str();
}

struct TSQLite {
  explicit TSQLite(const std::string& File) {
    sqlite3_open(File.c_str(), &Db);
    Exec("PRAGMA synchronous=OFF");
    Exec("CREATE TABLE itens (n INTEGER PRIMARY KEY, produto INTEGER, qtd REAL, valor REAL, "
         "descricao TEXT)");
    Exec("CREATE TABLE estoque (produto INTEGER PRIMARY KEY, qtd REAL)");
  }
  ~TSQLite() { sqlite3_close(Db); }
  void Exec(const std::string& Sql) {
    char* error = nullptr;
    if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", error);
      sqlite3_free(error);
    }
  }
  sqlite3* Db = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  int runs = 3;
  bool transaction = true;
  bool deleted = false;
  std::vector<int> sizes = {1000, 2000, 4000};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-transaction") == 0) {
      transaction = false;
    } else if (std::strcmp(argv[i], "--deleted") == 0) {
      deleted = true;
    } else if (i + 1 == argc) {
      break;
    } else if (std::strcmp(argv[i], "--runs") == 0) {
      runs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--sizes") == 0) {
      sizes.clear();
      std::stringstream list(argv[++i]);
      std::string item;
      while (std::getline(list, item, ',')) sizes.push_back(std::atoi(item.c_str()));
    }
  }
  std::string pattern = "/tmp/vortaq_query_script_XXXXXX";
  const std::string folder = mkdtemp(pattern.data());
  std::filesystem::create_directories(folder + "/private");
  std::filesystem::create_directories(folder + "/sqlite");

  TComponentsUnit unit;
  GetDefaultSession()->SetPrivateDir(folder + "/private");
  auto database = std::make_unique<TVORTAQDatabase>(nullptr);
  database->SetDatabaseName("Bench");
  database->SetDirectory(folder);
  database->Open();
  database->Execute(kSetup);
  TSQLite lite(folder + "/sqlite/bench.db");

  std::printf("%-10s %12s %12s %12s %12s %12s %12s %10s\n", "statements", "query ms", "us/stmt",
              "handles ms", "sqlite ms", "us/stmt", "scan ms", "ratio");
  for (const int size : sizes) {
    const std::string script = Script(size);
    TVORTAQQuery query(nullptr);
    query.SetDatabaseName("Bench");
    query.SetSQLText(script);
    // The statements one by one through bare statement handles: what the
    // component adds is the difference.
    std::vector<std::string> statements;
    {
      TSQLScanPosition pos;
      while (static_cast<std::size_t>(pos.Position - 1) < script.size())
        statements.push_back(ScanStatement(script, pos).Text);
    }
    double best = 1e300, bestLite = 1e300, bestScan = 1e300, bestHandles = 1e300;
    if (deleted) {
      database->Execute(Reset(false, true));
      if (transaction) database->StartTransaction();
      query.ExecSQL();
      if (transaction) database->Commit();
    }
    for (int r = 0; r < runs; ++r) {
      database->Execute(Reset(false, deleted));
      auto start = Clock::now();
      if (transaction) database->StartTransaction();
      query.ExecSQL();
      if (transaction) database->Commit();
      best = std::min(best, Milliseconds(start));
      if (query.RowsAffected() != size) std::fprintf(stderr, "rows %d\n", query.RowsAffected());

      database->Execute(Reset(false, deleted));
      start = Clock::now();
      if (transaction) database->StartTransaction();
      for (const std::string& text : statements) {
        TQueryStatement statement(*database->Handle());
        statement.PrepareStatement(text);
        TDataCursor* none = nullptr;
        statement.ExecuteStatement(none);
      }
      if (transaction) database->Commit();
      bestHandles = std::min(bestHandles, Milliseconds(start));

      lite.Exec(Reset(true));
      start = Clock::now();
      if (transaction) lite.Exec("BEGIN");
      lite.Exec(script);
      if (transaction) lite.Exec("COMMIT");
      bestLite = std::min(bestLite, Milliseconds(start));

      start = Clock::now();
      TSQLScanPosition pos;
      std::size_t scanned = 0;
      while (static_cast<std::size_t>(pos.Position - 1) < script.size()) {
        ScanStatement(script, pos);
        ++scanned;
      }
      bestScan = std::min(bestScan, Milliseconds(start));
      if (scanned != static_cast<std::size_t>(size)) std::fprintf(stderr, "split %zu\n", scanned);
    }
    const double per = best * 1000 / size, litePer = bestLite * 1000 / size;
    std::printf("%-10d %12.1f %12.1f %12.1f %12.1f %12.1f %12.2f %9.2fx\n", size, best, per,
                bestHandles, bestLite, litePer, bestScan, best / bestLite);
  }
  database.reset();
  std::filesystem::remove_all(folder);
  return 0;
}
