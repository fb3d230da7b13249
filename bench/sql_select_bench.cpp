// Single-table SELECTs in this engine beside SQLite, on one generated data
// set shaped like the application's: 10,000 customers, 100,000 orders,
// 500,000 order items and 5,000 products, with the same keys and indexes
// in both. Each query is prepared once and run many times; a run reads
// every row of its result. The program ends with a table of both engines'
// time per run and their ratio (this engine over SQLite).
//
// Both engines work on files in one scratch folder with caches of 16 MiB
// each (sql_bench_data.h: this engine's data and index buffers of 16 MiB
// each, SQLite's cache_size of 32 MiB for table and index pages together),
// SQLite with synchronous=OFF and its rollback journal.
//
// Queries:
//   point       one order by its key
//   range       a customer's orders in a date range, ordered by date
//   prefix      customers whose name starts with "abc" (LIKE 'abc%')
//   top10       the ten largest order totals (no index on the total)
#include <vector>

#include "sql_bench_data.h"
#include "fast_path_flags.h"

namespace {

using vortaq::bench::TQuerySpec;

const std::vector<TQuerySpec> kQueries = {
    {"point", "SELECT num, customer, day, total FROM orders WHERE num = 54321",
     "SELECT num, customer, day, total FROM orders WHERE num = 54321"},
    // Day 738300 is 2022-05-25 and day 739200 is 2024-11-10.
    {"range",
     "SELECT num, day, total FROM orders WHERE customer = 4242 AND day >= '2022-05-25' AND "
     "day <= '2024-11-10' ORDER BY day",
     "SELECT num, day, total FROM orders WHERE customer = 4242 AND day >= 738300 AND day <= 739200 "
     "ORDER BY day"},
    {"prefix", "SELECT id, name FROM customers WHERE name LIKE 'abc%'",
     "SELECT id, name FROM customers WHERE name LIKE 'abc%'"},
    {"top10", "SELECT num, total FROM orders ORDER BY total DESC, num TOP 10",
     "SELECT num, total FROM orders ORDER BY total DESC, num LIMIT 10"},
};

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  return vortaq::bench::RunBenchmarks(argc, argv, kQueries);
}
