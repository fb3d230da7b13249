// Grouped and distinct SELECTs in this engine beside SQLite, on the data set
// of the single-table SELECT benchmark (10,000 customers, 100,000 orders,
// 500,000 order items, 5,000 products), which this program builds with that
// benchmark's own generator. Each query is prepared once and run many
// times; a run reads every row of its result. The program ends with a
// table of both engines' time per run and their ratio (this engine over
// SQLite).
//
// Queries:
//   itemsum     the sum of items per order (GROUP BY over 500,000 rows)
//   distinct    the distinct customers of 100,000 orders
//   count       COUNT(*) of the orders of a date range (the record count)
//   minmax      MIN and MAX of the order totals (no index: a walk)

// The generator and the runners come from the SELECT benchmark; its own
// main is renamed out of the way.
#define main sql_select_bench_main
#include "sql_select_bench.cpp"
#undef main

namespace {

const TQuerySpec kGroupQueries[] = {
    {"itemsum", "SELECT ordernum, SUM(qty * price) FROM items GROUP BY ordernum",
     "SELECT ordernum, SUM(qty * price) FROM items GROUP BY ordernum ORDER BY ordernum"},
    {"distinct", "SELECT DISTINCT customer FROM orders", "SELECT DISTINCT customer FROM orders"},
    // Day 738300 is 2022-05-25 and day 739200 is 2024-11-10.
    {"count", "SELECT COUNT(*) FROM orders WHERE day >= '2022-05-25' AND day <= '2024-11-10'",
     "SELECT COUNT(*) FROM orders WHERE day >= 738300 AND day <= 739200"},
    {"minmax", "SELECT MIN(total), MAX(total) FROM orders",
     "SELECT MIN(total), MAX(total) FROM orders"},
};

class TGroupRatioReporter : public benchmark::ConsoleReporter {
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
    std::printf("\n%-9s %16s %16s %10s\n", "query", "vortaq (us/run)", "sqlite (us/run)", "ratio");
    for (const TQuerySpec& query : kGroupQueries) {
      const auto ours = times_.find(std::string("engine/") + query.Name);
      const auto theirs = times_.find(std::string("sqlite/") + query.Name);
      if (ours == times_.end() || theirs == times_.end()) continue;
      std::printf("%-9s %16.1f %16.1f %10.2f\n", query.Name, ours->second * 1e6,
                  theirs->second * 1e6, theirs->second > 0 ? ours->second / theirs->second : 0.0);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const TQuerySpec& query : kGroupQueries) {
    benchmark::RegisterBenchmark((std::string("engine/") + query.Name).c_str(), BM_Engine, &query)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("sqlite/") + query.Name).c_str(), BM_SQLite, &query)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  Data();
  TGroupRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
