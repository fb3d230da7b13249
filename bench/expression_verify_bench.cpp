// Type checking of parsed expressions: the short filter conditions of the
// parse benchmark, parsed and verified as a cursor does it (Boolean
// rewrite, unknown types allowed) against a small fixed schema. Compare
// with BM_ParseFilters of expression_parse_bench for the verifier's share.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

#include "base/data_types.h"
#include "base/engine_error.h"
#include "library/expression/exp_parser.h"
#include "library/expression/exp_verifier.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;

// Times parsing and verification together, without evaluating anything. One parser and one
// verifier serve the whole run; for each field name the verifier calls ResolveColumn, which fills
// the token from kColumns. The rate is in filters per second, five to an iteration.
const char* const kFilters[] = {
    "Qty > 100 AND Price < 50.5",
    "Name LIKE 'Sm%'",
    "UPPER(Name) = 'SMITH'",
    "EXTRACT(YEAR FROM Born) = 1980 OR Active",
    "City IS NULL AND Code IN ('A', 'B', 'C')",
};

struct TColumn {
  std::string_view Name;
  std::uint8_t DataType, SubType;
  std::int32_t DataSize;
  std::uint8_t DataDecimals;
};

// Every column named in kFilters needs an entry here, since ResolveColumn returns false for other
// names. The position plus one becomes the field number.
constexpr TColumn kColumns[] = {
    {"Name", ftString, 0, 31, 0},   {"City", ftString, 0, 21, 0}, {"Code", ftString, 31, 7, 0},
    {"Qty", ftInteger, 0, 4, 0},    {"Price", ftBCD, 0, 34, 2},   {"Born", ftDate, 0, 4, 0},
    {"Active", ftBoolean, 0, 2, 0},
};

bool ResolveColumn(std::intptr_t, TExpToken* FieldToken) {
  for (std::uint16_t i = 0; i < std::size(kColumns); ++i) {
    const TColumn& c = kColumns[i];
    // The comparison is exact, so the filters must spell the names in the same case as the table:
    // Qty is found, QTY is not.
    if (FieldToken->FieldName.View() != c.Name) continue;
    FieldToken->FieldNumber = static_cast<std::uint16_t>(i + 1);
    FieldToken->DataType = c.DataType;
    FieldToken->SubType = c.SubType;
    FieldToken->SetDataSize(c.DataSize);
    FieldToken->DataDecimals = c.DataDecimals;
    return true;
  }
  return false;
}

void BM_ParseAndVerifyFilters(benchmark::State& state) {
  TExpressionParser parser;
  parser.SetErrorCode(VORTAQ_INVALIDFILTER);
  parser.SetErrorContext("filter expression");
  TExpressionVerifier verifier;
  verifier.ErrorCode = VORTAQ_INVALIDFILTER;
  verifier.ErrorContext = "filter expression";
  verifier.SetFieldCallback(0, ResolveColumn);
  std::int64_t verified = 0;
  for (auto _ : state) {
    for (const char* text : kFilters) {
      // Each text is parsed again for every verification because the verifier works on the tree in
      // place: field tokens receive their types, and a tree already verified would not show the
      // same work.
      TExpTokenTreePtr tree = parser.ParseText(text, {pmAllowExtPredicates});
      verifier.VerifyExpression(tree.get(), {true, true});
      benchmark::DoNotOptimize(tree.get());
      ++verified;
    }
  }
  state.SetItemsProcessed(verified);
}
BENCHMARK(BM_ParseAndVerifyFilters);

}  // namespace

VORTAQ_BENCHMARK_MAIN()
