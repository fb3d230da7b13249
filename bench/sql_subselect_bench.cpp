// IN sub-selects and set operations in this engine beside SQLite, on the
// data set of sql_select_bench.cpp (customers, orders, items, products).
// Each query is prepared once and run many times; a run reads every row of
// its result. The program ends with a table of both engines' time per run
// and their ratio (this engine over SQLite).
//
// Queries:
//   insub       1,000 customers tested against the customers of the
//               largest orders (x IN (SELECT ...), one filter re-bound
//               per outer row)
//   notinsub    the same with NOT IN
//   union       customers with orders early or late in the period, the
//               duplicates merged away
//   intersect   customers with orders both early and late
#define VORTAQ_SQL_BENCH_DATA_ONLY
#include "sql_select_bench.cpp"
#undef VORTAQ_SQL_BENCH_DATA_ONLY

namespace {

const TQuerySpec kSubQueries[] = {
    {"insub",
     "SELECT id, name FROM customers WHERE id <= 1000 AND id IN (SELECT customer FROM orders "
     "WHERE total >= 9900)",
     "SELECT id, name FROM customers WHERE id <= 1000 AND id IN (SELECT customer FROM orders "
     "WHERE total >= 9900)"},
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

// Keeps each run's time per iteration by name, for the closing table.
class TSubSelectReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& run : Runs) {
      if (run.iterations > 0)
        times_[run.benchmark_name()] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(Runs);
  }
  void PrintRatios() const {
    std::printf("\n%-10s %16s %16s %10s\n", "query", "vortaq (us/run)", "sqlite (us/run)", "ratio");
    for (const TQuerySpec& query : kSubQueries) {
      const auto ours = times_.find(std::string("engine/") + query.Name);
      const auto theirs = times_.find(std::string("sqlite/") + query.Name);
      if (ours == times_.end() || theirs == times_.end()) continue;
      std::printf("%-10s %16.1f %16.1f %10.2f\n", query.Name, ours->second * 1e6,
                  theirs->second * 1e6, theirs->second > 0 ? ours->second / theirs->second : 0.0);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const TQuerySpec& query : kSubQueries) {
    benchmark::RegisterBenchmark((std::string("engine/") + query.Name).c_str(), BM_Engine, &query)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("sqlite/") + query.Name).c_str(), BM_SQLite, &query)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  Data();
  TSubSelectReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
