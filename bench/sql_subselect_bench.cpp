// IN sub-selects and set operations in this engine beside SQLite, on the
// SQL benchmarks' shared data set (customers, orders, items, products).
// Each query is prepared once and run many times; a run reads every row of
// its result. The program ends with a table of both engines' time per run
// and their ratio (this engine over SQLite).
//
// Both engines work on files in one scratch folder with caches of 16 MiB
// each (sql_bench_data.h: this engine's data and index buffers of 16 MiB
// each, SQLite's cache_size of 32 MiB for table and index pages together),
// SQLite with synchronous=OFF and its rollback journal.
//
// Queries:
//   insub       1,000 customers tested against the customers of the
//               largest orders (x IN (SELECT ...), one filter re-bound
//               per outer row)
//   notinsub    the same with NOT IN
//   union       customers with orders early or late in the period, the
//               duplicates merged away
//   intersect   customers with orders both early and late
#include <vector>

#include "sql_bench_data.h"
#include "fast_path_flags.h"

namespace {

using vortaq::bench::TQuerySpec;

const std::vector<TQuerySpec> kQueries = {
    vortaq::bench::kInSubSelect,
    {"notinsub",
     "SELECT id, name FROM customers WHERE id <= 1000 AND id NOT IN (SELECT customer FROM orders "
     "WHERE total >= 9900)",
     "SELECT id, name FROM customers WHERE id <= 1000 AND id NOT IN (SELECT customer FROM orders "
     "WHERE total >= 9900)"},
    // Day 738100 is 2021-11-06 and day 739400 is 2025-05-29.
    {"union",
     "SELECT customer FROM orders WHERE day < '2021-11-06' UNION SELECT customer FROM orders "
     "WHERE day >= '2025-05-29'",
     "SELECT customer FROM orders WHERE day < 738100 UNION SELECT customer FROM orders WHERE day "
     ">= 739400"},
    {"intersect",
     "SELECT customer FROM orders WHERE day < '2021-11-06' INTERSECT SELECT customer FROM orders "
     "WHERE day >= '2025-05-29'",
     "SELECT customer FROM orders WHERE day < 738100 INTERSECT SELECT customer FROM orders WHERE "
     "day >= 739400"},
};

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  return vortaq::bench::RunBenchmarks(argc, argv, kQueries);
}
