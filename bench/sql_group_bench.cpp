// Grouped and distinct SELECTs in this engine beside SQLite, on the SQL
// benchmarks' shared data set (10,000 customers, 100,000 orders, 500,000
// order items, 5,000 products). Each query is prepared once and run many
// times; a run reads every row of its result. The program ends with a
// table of both engines' time per run and their ratio (this engine over
// SQLite).
//
// Both engines work on files in one scratch folder with caches of 16 MiB
// each (sql_bench_data.h: this engine's data and index buffers of 16 MiB
// each, SQLite's cache_size of 32 MiB for table and index pages together),
// SQLite with synchronous=OFF and its rollback journal.
//
// Queries:
//   itemsum     the sum of items per order (GROUP BY over 500,000 rows)
//   distinct    the distinct customers of 100,000 orders
//   count       COUNT(*) of the orders of a date range (the record count)
//   minmax      MIN and MAX of the order totals (no index: a walk)
//   minmaxkey   MIN and MAX of the orders' customers, which lead an index
//               in both engines: its first and last keys answer

#include <vector>

#include "sql_bench_data.h"
#include "fast_path_flags.h"

namespace {

using vortaq::bench::TQuerySpec;

const std::vector<TQuerySpec> kQueries = {
    {"itemsum", "SELECT ordernum, SUM(qty * price) FROM items GROUP BY ordernum",
     "SELECT ordernum, SUM(qty * price) FROM items GROUP BY ordernum ORDER BY ordernum"},
    {"distinct", "SELECT DISTINCT customer FROM orders", "SELECT DISTINCT customer FROM orders"},
    // Day 738300 is 2022-05-25 and day 739200 is 2024-11-10.
    {"count", "SELECT COUNT(*) FROM orders WHERE day >= '2022-05-25' AND day <= '2024-11-10'",
     "SELECT COUNT(*) FROM orders WHERE day >= 738300 AND day <= 739200"},
    {"minmax", "SELECT MIN(total), MAX(total) FROM orders",
     "SELECT MIN(total), MAX(total) FROM orders"},
    {"minmaxkey", "SELECT MIN(customer), MAX(customer) FROM orders",
     "SELECT MIN(customer), MAX(customer) FROM orders"},
};

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  return vortaq::bench::RunBenchmarks(argc, argv, kQueries);
}
