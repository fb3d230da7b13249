// Joined SELECTs in this engine beside SQLite, on the SQL benchmarks' data
// set (sql_bench_data.h). Each query is prepared once and run many times;
// a run reads every row of its result. The program ends with a table of
// both engines' time per run and their ratio (this engine over SQLite).
//
// Both engines work on files in one scratch folder with caches of 16 MiB
// each (sql_bench_data.h: this engine's data and index buffers of 16 MiB
// each, SQLite's cache_size of 32 MiB for table and index pages together),
// SQLite with synchronous=OFF and its rollback journal.
//
// Queries:
//   orderlist   every order with its customer's name (100,000 rows)
//   join3       customers, orders and items of one product: the filter on
//               the last table is selective, so the join ordering makes
//               items the driver
//   join3fixed  the same in its declared order (NOJOINOPTIMIZE): a join
//               filter re-bound for each of the 10,000 customers
//   insub       x IN (SELECT ...) over 1,000 outer rows, the sub-select
//               benchmark's query (sql_bench_data.h)
#include <vector>

#include "sql_bench_data.h"
#include "fast_path_flags.h"

namespace {

using vortaq::bench::TQuerySpec;

const std::vector<TQuerySpec> kQueries = {
    {"orderlist",
     "SELECT o.num, o.day, o.total, c.name FROM orders o, customers c WHERE o.customer = c.id",
     "SELECT o.num, o.day, o.total, c.name FROM orders o, customers c WHERE o.customer = c.id"},
    {"join3",
     "SELECT c.name, o.num, i.qty FROM customers c, orders o, items i WHERE c.id = o.customer "
     "AND o.num = i.ordernum AND i.product = 77",
     "SELECT c.name, o.num, i.qty FROM customers c, orders o, items i WHERE c.id = o.customer "
     "AND o.num = i.ordernum AND i.product = 77"},
    {"join3fixed",
     "SELECT c.name, o.num, i.qty FROM customers c, orders o, items i WHERE c.id = o.customer "
     "AND o.num = i.ordernum AND i.product = 77 NOJOINOPTIMIZE",
     "SELECT c.name, o.num, i.qty FROM customers c CROSS JOIN orders o CROSS JOIN items i WHERE "
     "c.id = o.customer AND o.num = i.ordernum AND i.product = 77"},
    vortaq::bench::kInSubSelect,
};

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  return vortaq::bench::RunBenchmarks(argc, argv, kQueries);
}
