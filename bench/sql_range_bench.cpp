// Key ranges of 100 rows in this engine beside SQLite, on tables of 10,000,
// 100,000 and 1,000,000 rows: a range on the primary key and one on a
// secondary index whose records lie scattered through the file. A range
// seeks both of its bounds, so its cost should stay flat as the table
// grows. Each query is prepared once and run many times, reading every
// row; the program ends with both engines' time per run and their ratio.
// Caches and settings as in the other SQL benchmarks (sql_bench_data.h).
//
// Queries, for each table size N (the range lies in the table's middle):
//   pk/N     num >= N/2 AND num < N/2 + 100 on the primary key
//   sec/N    val >= N/2 AND val < N/2 + 100 on a secondary index
//   btw/N    num BETWEEN N/2 AND N/2 + 99
#include <string>
#include <vector>

#include "sql_bench_data.h"
#include "fast_path_flags.h"

namespace {

using vortaq::bench::TData;
using vortaq::bench::TQuerySpec;

constexpr int kSizes[] = {10000, 100000, 1000000};
constexpr int kRangeRows = 100;

std::string TableName(int Size) {
  return "r" + std::to_string(Size);
}

// Tables rN (num, val, pad): num the primary key in insertion order, val
// a permutation of 0..N-1 (a stride prime to N), indexed.
class TRangeData : public TData {
 public:
  TRangeData() : TData(false) {
    for (const int size : kSizes) {
      const std::string table = TableName(size);
      Create(table,
             {{"num", vortaq::ftInteger, 0}, {"val", vortaq::ftInteger, 0},
              {"pad", vortaq::ftString, 20}},
             {{1}, {2}});
      Exec("BEGIN");
      // The smoke run fills a few rows: its ranges may find none.
      Fill(table, vortaq::bench::Sized(size, 2 * kRangeRows), [&](int n, vortaq::bench::TRow& row) {
        row.Int(1, n);
        row.Int(2, static_cast<std::int32_t>((static_cast<std::int64_t>(n) * 7919) % size));
        row.Text(3, "row " + std::to_string(n));
      });
      Exec("COMMIT");
    }
  }
};

std::vector<TQuerySpec> Queries() {
  static std::vector<std::string> texts;  // the specs point into these
  texts.reserve(std::size(kSizes) * 6);
  std::vector<TQuerySpec> queries;
  for (const int size : kSizes) {
    const std::string table = TableName(size);
    const std::string low = std::to_string(size / 2);
    const std::string high = std::to_string(size / 2 + kRangeRows);
    const std::string last = std::to_string(size / 2 + kRangeRows - 1);
    const std::string shapes[][2] = {
        {"pk/", "num >= " + low + " AND num < " + high},
        {"sec/", "val >= " + low + " AND val < " + high},
        {"btw/", "num BETWEEN " + low + " AND " + last},
    };
    for (const auto& shape : shapes) {
      texts.push_back(shape[0] + std::to_string(size));
      const char* name = texts.back().c_str();
      texts.push_back("SELECT num, val FROM " + table + " WHERE " + shape[1]);
      queries.push_back({name, texts.back().c_str(), texts.back().c_str()});
    }
  }
  return queries;
}

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  static TRangeData data;
  vortaq::bench::CurrentData() = &data;
  return vortaq::bench::RunBenchmarks(argc, argv, Queries());
}
