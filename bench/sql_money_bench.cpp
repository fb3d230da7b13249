// Money columns in this engine beside SQLite: sums, averages, extremes and
// conditions over a DECIMAL(12,2) column of 100,000 sales, which this
// engine keeps as BCDs and SQLite as REALs (what a program keeping money
// in SQLite stores). Each query is prepared once and run many times,
// reading every row; the program ends with both engines' time per run and
// their ratio. Caches and settings as in the other SQL benchmarks
// (sql_bench_data.h); --off=direct-sums runs this engine's sums the
// ordinary way, --off=compiled-filter-conditions its conditions on the
// column through the evaluator, --off=filtered-aggregates-by-record-scan
// its aggregates under a WHERE through the walk of the rows shown.
// (--check compares both engines' rows as text: an AVG here keeps the
// column's two decimals, so SQLite's is rounded to them.)
//
// Queries:
//   sum        SUM of the whole column
//   avg        AVG of the whole column
//   minmax     MIN and MAX of the whole column
//   all        COUNT, SUM, AVG, MIN and MAX together
//   sumrange   SUM over an index range of 1 % of the rows
//   avgwhere   AVG under a condition on another, unindexed column
//   where      the rows whose total passes a bound (a condition on the column)
//   countband  COUNT of the totals in a band
//   groupsum   SUM per customer of 5 % of the rows (a group row per customer)
//   qtysum     SUM of an integer column with COUNT(*)
#include <string>
#include <vector>

#include "fast_path_flags.h"
#include "library/values/bcd.h"
#include "sql_bench_data.h"

namespace {

using vortaq::bench::TData;
using vortaq::bench::TQuerySpec;

constexpr int kSales = 100000;
constexpr int kCustomers = 2000;

class TMoneyData : public TData {
 public:
  TMoneyData() : TData(false) {
    {
      vortaq::TQueryStatement create(Directory());
      create.PrepareStatement(
          "CREATE TABLE sales (id INTEGER, customer INTEGER, qty INTEGER, total DECIMAL(12,2), "
          "PRIMARY KEY (id))");
      vortaq::TDataCursor* none = nullptr;
      create.ExecuteStatement(none);
      vortaq::TQueryStatement index(Directory());
      index.PrepareStatement("CREATE INDEX sales_customer ON sales (customer)");
      index.ExecuteStatement(none);
    }
    Exec("CREATE TABLE sales (id INTEGER PRIMARY KEY, customer INTEGER, qty INTEGER, total REAL)");
    Exec("CREATE INDEX sales_customer ON sales (customer)");
    Exec("BEGIN");
    vortaq::TDataCursor cursor(Directory());
    cursor.SetTableName("sales");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Lite(), "INSERT INTO sales VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    std::vector<std::uint8_t> record(cursor.RecordSize());
    std::uint32_t random = 12345;
    const int rows = vortaq::bench::Sized(kSales, 2000);
    for (int n = 0; n < rows; ++n) {
      random = random * 1103515245u + 12345u;
      const std::int32_t id = n + 1;
      const auto customer = static_cast<std::int32_t>((random >> 8) % kCustomers) + 1;
      const auto qty = static_cast<std::int32_t>((random >> 4) % 10) + 1;
      random = random * 1103515245u + 12345u;
      // Cents up to 10,000.00, a few of them negative (returns).
      std::int64_t cents = (random >> 6) % 1000000;
      if (((random >> 20) & 31) == 0) cents = -cents / 10;
      cursor.InitRecord(record.data());
      cursor.PutField(1, record.data(), &id);
      cursor.PutField(2, record.data(), &customer);
      cursor.PutField(3, record.data(), &qty);
      if (n % 97 != 5) {
        vortaq::TBcd total;
        vortaq::CurrToBCDWithDecimals(2, total, cents * 100);
        cursor.PutField(4, record.data(), &total);
        sqlite3_bind_double(insert, 4, static_cast<double>(cents) / 100.0);
      } else {
        sqlite3_bind_null(insert, 4);
      }
      cursor.AppendRecord(record.data(), false, true, true, false, false);
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_int(insert, 2, customer);
      sqlite3_bind_int(insert, 3, qty);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    cursor.FlushBuffers(true, false, true, true, true);
    cursor.CloseCursor(false);
    Exec("COMMIT");
  }
};

const std::vector<TQuerySpec> kQueries = {
    {"sum", "SELECT SUM(total) FROM sales", "SELECT SUM(total) FROM sales"},
    {"avg", "SELECT AVG(total) FROM sales", "SELECT ROUND(AVG(total), 2) FROM sales"},
    {"minmax", "SELECT MIN(total), MAX(total) FROM sales",
     "SELECT MIN(total), MAX(total) FROM sales"},
    {"all", "SELECT COUNT(*), SUM(total), AVG(total), MIN(total), MAX(total) FROM sales",
     "SELECT COUNT(*), SUM(total), ROUND(AVG(total), 2), MIN(total), MAX(total) FROM sales"},
    {"sumrange", "SELECT SUM(total) FROM sales WHERE customer BETWEEN 100 AND 119",
     "SELECT SUM(total) FROM sales WHERE customer BETWEEN 100 AND 119"},
    {"avgwhere", "SELECT AVG(total) FROM sales WHERE qty = 3",
     "SELECT ROUND(AVG(total), 2) FROM sales WHERE qty = 3"},
    {"where", "SELECT id, total FROM sales WHERE total > 9990",
     "SELECT id, total FROM sales WHERE total > 9990"},
    {"countband", "SELECT COUNT(*) FROM sales WHERE total >= 5000 AND total < 5100",
     "SELECT COUNT(*) FROM sales WHERE total >= 5000 AND total < 5100"},
    {"groupsum", "SELECT customer, SUM(total) FROM sales WHERE customer <= 100 GROUP BY customer",
     "SELECT customer, SUM(total) FROM sales WHERE customer <= 100 GROUP BY customer"},
    {"qtysum", "SELECT SUM(qty), COUNT(*) FROM sales", "SELECT SUM(qty), COUNT(*) FROM sales"},
};

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  static TMoneyData data;
  vortaq::bench::CurrentData() = &data;
  return vortaq::bench::RunBenchmarks(argc, argv, kQueries);
}
