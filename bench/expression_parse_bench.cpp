// Parsing of expression texts: short filter conditions as cursors parse
// them, and a longer SQL expression with functions, CASE and predicates.
// Trees are freed in the loop, so the figures include building and freeing.
#include <benchmark/benchmark.h>

#include <string>

#include "base/engine_error.h"
#include "library/expression/exp_parser.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;

// Times the parser alone, with no column lookup or type check, so the names in the texts need not
// exist anywhere. Each benchmark sets up one parser outside its loop and reuses it for every text.
// The short filters are reported as texts per second and the long expression as bytes per second.
const char* const kFilters[] = {
    "Qty > 100 AND Price < 50.5",
    "Name LIKE 'Sm%'",
    "UPPER(Name) = 'SMITH'",
    "EXTRACT(YEAR FROM Born) = 1980 OR Active",
    "City IS NULL AND Code IN ('A', 'B', 'C')",
};

void BM_ParseFilters(benchmark::State& state) {
  TExpressionParser parser;
  parser.SetErrorCode(VORTAQ_INVALIDFILTER);
  parser.SetErrorContext("filter expression");
  std::int64_t parsed = 0;
  for (auto _ : state) {
    for (const char* text : kFilters) {
      TExpTokenTreePtr tree = parser.ParseText(text, {pmAllowExtPredicates});
      benchmark::DoNotOptimize(tree.get());
      // Counts texts, not passes: one iteration adds five, so the reported rate is per filter.
      ++parsed;
    }
  }
  state.SetItemsProcessed(parsed);
}
BENCHMARK(BM_ParseFilters);

void BM_ParseLongExpression(benchmark::State& state) {
  const std::string text =
      "CASE WHEN T.Qty BETWEEN 1 AND 10 THEN UPPER(SUBSTRING(T.Name FROM 2 FOR 3)) "
      "WHEN T.Qty IN (11, 12, 13, 14) THEN TRIM(BOTH ' ' FROM T.Code) ELSE "
      "CAST(ROUND(T.Price * 1.1 TO 2) AS VARCHAR(20)) END || COALESCE(T.City, '-') || "
      "IF(T.Active THEN 'yes' ELSE 'no')";
  TExpressionParser parser;
  parser.SetErrorCode(VORTAQ_SQLPARSE);
  parser.SetErrorContext("SQL statement");
  // The long text writes its columns as T.Qty or T.Name, hence the table qualifier option that the
  // short filters do without.
  const TParseOptions options{pmAllowExtPredicates, pmAllowTableQualifier};
  for (auto _ : state) {
    TExpTokenTreePtr tree = parser.ParseText(text, options);
    // Keeps the compiler from treating the tree as unused; it is freed at the end of each
    // iteration.
    benchmark::DoNotOptimize(tree.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseLongExpression);

}  // namespace

VORTAQ_BENCHMARK_MAIN()
