// Cost of evaluating prepared filters record by record: four filter texts
// go through the parser, the verifier and the preparation as a cursor's
// filter does, and are evaluated over 1,000,000 in-memory records through a
// field callback that copies each column from the record. Beside each one a
// hand-written C++ predicate over the same records gives the floor; the
// summary prints both in nanoseconds per record and their ratio. Before
// timing, every filter is checked to select exactly the records its
// predicate selects. Each filter runs twice: with its columns served by
// the callback ("tree") and read in place through their bindings
// ("bound").
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_smoke.h"
#include "base/data_types.h"
#include "base/engine_error.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_parser.h"
#include "library/expression/exp_prepare.h"
#include "library/expression/exp_token.h"
#include "library/expression/exp_verifier.h"
#include "library/text/code_page.h"
#include "library/text/locale_compare.h"
#include "library/values/bcd.h"
#include "library/values/day_number.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;

// Measures what a filter costs per record against plain C++. PrepareFilter turns a text into a
// token tree, with ResolveColumn giving each field token its type, number and binding from
// kColumns. CountTree then evaluates that tree over the shared Records and counts the hits, while
// CountPredicate does the same with a C++ function. Record, kColumns and ServeColumn describe one
// layout and have to change together. main registers three runs per entry of kFilters, and
// SummaryReporter keeps their times under the run names from which main builds the closing table.
const std::size_t kRecords = vortaq::bench::Sized<std::size_t>(1000000, 10000);
constexpr TLocaleID kPtBR = 1046;

// One record: a string of 30, an integer, a BCD with 2 decimals, a date and
// a Boolean, in their stored forms, each after its null flag as a table's
// record holds them.
#pragma pack(push, 1)
struct Record {
  // Packing puts each value right behind its flag: the name flag is at 0, the text at 1 to 31, the
  // quantity flag at 32 and Qty at 33. Without it the compiler would align Qty and leave a gap
  // after the flag.
  std::uint8_t NameFlag;
  char Name[31];
  std::uint8_t QtyFlag;
  std::int32_t Qty;
  std::uint8_t PriceFlag;
  TBcd Price;
  std::uint8_t BornFlag;
  std::int32_t Born;
  std::uint8_t ActiveFlag;
  std::uint16_t Active;
};
#pragma pack(pop)

struct ColumnDef {
  const char* Name;
  std::uint8_t DataType;
  std::int32_t DataSize;
  std::uint8_t Decimals;
  std::int32_t Offset;  // of the null flag
};

// A column's position plus one is its FieldNumber, which ServeColumn switches on, so reordering
// this table means renumbering those cases. DataSize covers the value without its flag; the 31 of
// Name is 30 characters and the closing zero.
constexpr ColumnDef kColumns[] = {
    {"Name", ftString, 31, 0, offsetof(Record, NameFlag)},
    {"Qty", ftInteger, 4, 0, offsetof(Record, QtyFlag)},
    {"Price", ftBCD, 34, 2, offsetof(Record, PriceFlag)},
    {"Born", ftDate, 4, 0, offsetof(Record, BornFlag)},
    {"Active", ftBoolean, 2, 0, offsetof(Record, ActiveFlag)},
};

bool ServeColumn(std::intptr_t, const std::uint8_t* RecordData, TExpToken* Field);

// Resolves a column and binds it to its place in the record, as a cursor's
// filter does; the "tree" rows turn the bindings off and go through
// ServeColumn, the "bound" rows read the records in place.
bool ResolveColumn(std::intptr_t, TExpToken* Field) {
  // A linear search is enough, since names are resolved while the filter is verified and not for
  // each record. Case is ignored, so QTY and Qty find the same column; a name that is not in the
  // table returns false.
  for (std::size_t i = 0; i < std::size(kColumns); ++i) {
    const ColumnDef& c = kColumns[i];
    if (LocaleCompareText(0, Field->FieldName.View(), c.Name, TextCase::Ignore) != 0) continue;
    Field->FieldNumber = static_cast<std::uint16_t>(i + 1);
    Field->DataType = c.DataType;
    Field->SubType = 0;
    Field->SetDataSize(c.DataSize);
    Field->DataDecimals = c.Decimals;
    TExpFieldBinding& b = Field->FieldBinding;
    // Text and fixed-size values take different binding forms because a string's length varies
    // within its 31 bytes, while the other columns fill their size.
    b.Form = c.DataType == ftString ? efShortText : efValueOrZeros;
    b.FieldNumber = Field->FieldNumber;
    b.Offset = c.Offset;
    b.Size = c.DataSize;
    b.Callback = &ServeColumn;
    b.Owner = 0;
    return true;
  }
  return false;
}

// The field callback of a cursor over these records.
bool ServeColumn(std::intptr_t, const std::uint8_t* RecordData, TExpToken* Field) {
  const auto& r = *reinterpret_cast<const Record*>(RecordData);
  std::uint8_t* v = Field->Value();
  switch (Field->FieldNumber) {
    case 1: {
      // The cap of 30 leaves room for the closing zero within the column's 31 bytes, even if the
      // stored text had no terminator.
      const std::size_t n = strnlen(r.Name, sizeof r.Name - 1);
      std::memcpy(v, r.Name, n);
      v[n] = 0;
      // The size is set anew for each record because it follows the text: Sm gives 3, Smithson
      // gives 9. The other columns keep the size ResolveColumn gave them.
      Field->SetDataSize(static_cast<std::int32_t>(n + 1));
      break;
    }
    case 2:
      std::memcpy(v, &r.Qty, 4);
      break;
    case 3:
      std::memcpy(v, &r.Price, sizeof r.Price);
      break;
    case 4:
      std::memcpy(v, &r.Born, 4);
      break;
    default:
      std::memcpy(v, &r.Active, 2);
      break;
  }
  // The flags in the record are not consulted: Records sets each of them to 1, so there is no null
  // to report. The token is reused from record to record, so its state is written on each call.
  Field->IsNull = false;
  return true;
}

const std::vector<Record>& Records() {
  // Built once, on the first call, and then shared by the runs. The fixed seed gives the same
  // records every time, so hit counts and timings can be compared between runs.
  static const std::vector<Record> records = [] {
    std::mt19937 rng(4242);
    // The list mixes near misses for the name filters. Under a case-sensitive byte comparison,
    // five names start with Sm (Smith, Smyth, Smithson, Sm and the one with byte E9), while SMITH,
    // smith and the lone S do not. Three of them become SMITH in upper case.
    const std::vector<std::string> names = {"Smith",
                                            "Smyth",
                                            "SMITH",
                                            "smith",
                                            "Jones",
                                            "Silva",
                                            "Almeida",
                                            "Souza",
                                            "Santos",
                                            "Sm\xE9on",
                                            "\xC9mile",
                                            "Sm",
                                            "S",
                                            "Oliveira",
                                            "Smithson",
                                            "Pereira",
                                            "Costa",
                                            "Rodrigues",
                                            "Ferreira da Costa e Silva"};
    std::int32_t firstDay = 0, lastDay = 0;
    TryEncodeDayNumber(1970, 1, 1, firstDay);
    TryEncodeDayNumber(1990, 12, 31, lastDay);
    std::vector<Record> out(kRecords);
    for (Record& r : out) {
      std::memset(&r, 0, sizeof r);
      r.NameFlag = r.QtyFlag = r.PriceFlag = r.BornFlag = r.ActiveFlag = 1;
      const std::string& name = names[rng() % names.size()];
      // The record was zeroed above and at most 30 characters are copied, so the last byte of Name
      // stays zero and the text is terminated.
      std::strncpy(r.Name, name.c_str(), sizeof r.Name - 1);
      r.Qty = static_cast<std::int32_t>(rng() % 200);
      // Currency counts ten-thousandths here, so multiplying by 100 makes whole cents from 0.00 to
      // 99.99, and two decimals hold them exactly. A draw of 5049 becomes 504900, or 50.49.
      CurrToBCDWithDecimals(2, r.Price, static_cast<Currency>(rng() % 10000) * 100);
      // The + 1 makes the last day reachable. The range spans 7670 days, 366 of them in 1980, so
      // roughly one record in 21 meets the year condition.
      r.Born = firstDay +
               static_cast<std::int32_t>(rng() % static_cast<unsigned>(lastDay - firstDay + 1));
      r.Active = static_cast<std::uint16_t>(rng() % 5 == 0);
    }
    return out;
  }();
  return records;
}

// A filter text prepared as a cursor prepares its filters.
TExpTokenTreePtr PrepareFilter(std::string_view text, TLocaleID locale, bool prepare) {
  TExpressionParser parser;
  parser.SetErrorCode(VORTAQ_INVALIDFILTER);
  parser.SetErrorContext("filter expression");
  TExpTokenTreePtr tree = parser.ParseText(text, {pmAllowExtPredicates});
  TExpressionVerifier verifier;
  verifier.ErrorCode = VORTAQ_INVALIDFILTER;
  verifier.ErrorContext = "filter expression";
  verifier.SetFieldCallback(0, &ResolveColumn);
  verifier.VerifyExpression(tree.get(), TVerifyOptions{true, true});
  // The unprepared rows evaluate the tree just as the verifier left it; their locale comes into
  // play only when CountTree passes it to the evaluator.
  if (!prepare) return tree;
  // The verified tree is released when this function returns, so the caller holds only the
  // prepared one.
  return TExpTokenTreePtr(PrepareExpTokenTree(tree.get(), 0, &ServeColumn, locale, {}));
}

// --- Hand-written predicates ---------------------------------------------------------

bool PriceAndQty(const Record& r) {
  // 505000 is 50.5 in ten-thousandths, which keeps the comparison in integers: 50.49 is 504900 and
  // passes, 50.50 is 505000 and does not.
  return r.Qty > 100 && BCDToCurrOrZero(r.Price) < 505000;
}
bool StartsWithSm(const Record& r) {
  return r.Name[0] == 'S' && r.Name[1] == 'm';
}
bool StartsWithSmLocale(const Record& r) {
  // Only the first two characters are compared, which is what LIKE 'Sm%' asks of the start of the
  // name. A shorter name such as S yields a view of one character and does not compare equal.
  const std::string_view name(r.Name, strnlen(r.Name, 2));
  return LocaleCompareText(kPtBR, name, "Sm", TextCase::Sensitive) == 0;
}
bool UpperIsSmith(const Record& r) {
  char upper[31];
  std::size_t i = 0;
  // The loop relies on the terminator in Name: at most 30 characters are converted, so the closing
  // zero still fits in upper.
  for (; r.Name[i] != 0; ++i) upper[i] = LocaleUpperChar(0, r.Name[i]);
  upper[i] = 0;
  return std::strcmp(upper, "SMITH") == 0;
}
bool BornIn1980OrActive(const Record& r) {
  int y = 0, m = 0, d = 0;
  DecodeDayNumber(r.Born, y, m, d);
  return y == 1980 || r.Active != 0;
}

// Label becomes part of the run name and of the summary's lookup key, so it must be unique.
// Predicate must select exactly what Text selects under Locale, or BM_Tree reports an error
// instead of a time.
struct Filter {
  const char* Label;
  const char* Text;
  TLocaleID Locale;
  bool Prepare;
  bool (*Predicate)(const Record&);
};

const Filter kFilters[] = {
    {"Qty > 100 AND Price < 50.5", "Qty > 100 AND Price < 50.5", 0, true, PriceAndQty},
    {"Name LIKE 'Sm%' (locale 0)", "Name LIKE 'Sm%'", 0, true, StartsWithSm},
    {"Name LIKE 'Sm%' (pt-BR)", "Name LIKE 'Sm%'", kPtBR, true, StartsWithSmLocale},
    {"Name LIKE 'Sm%' unprepared (locale 0)", "Name LIKE 'Sm%'", 0, false, StartsWithSm},
    {"Name LIKE 'Sm%' unprepared (pt-BR)", "Name LIKE 'Sm%'", kPtBR, false, StartsWithSmLocale},
    {"UPPER(Name) = 'SMITH'", "UPPER(Name) = 'SMITH'", 0, true, UpperIsSmith},
    {"EXTRACT(YEAR FROM Born) = 1980 OR Active", "EXTRACT(YEAR FROM Born) = 1980 OR Active", 0,
     true, BornIn1980OrActive},
};

std::size_t CountTree(TExpToken* tree, TLocaleID locale) {
  std::size_t hits = 0;
  for (const Record& r : Records()) {
    EvaluateExpToken(tree, reinterpret_cast<const std::uint8_t*>(&r), 0, &ServeColumn, locale);
    // A Boolean result takes two bytes, so both are tested. It lives in the root token and is
    // overwritten by the next evaluation, so it is read at once and a tree serves one scan at a
    // time.
    hits += (tree->Value()[0] | tree->Value()[1]) != 0;
  }
  return hits;
}

std::size_t CountPredicate(bool (*predicate)(const Record&)) {
  std::size_t hits = 0;
  for (const Record& r : Records()) hits += predicate(r);
  return hits;
}

void BM_Tree(benchmark::State& state, const Filter* f, bool bound) {
  // This switch is global, so each run sets it for itself, before the tree is prepared and
  // evaluated.
  SetExpFieldBindingsUsed(bound);
  TExpTokenTreePtr tree = PrepareFilter(f->Text, f->Locale, f->Prepare);
  // Counting here also builds the records before the timed loop starts, which keeps their
  // generation out of the tree figures.
  const std::size_t expected = CountPredicate(f->Predicate);
  if (CountTree(tree.get(), f->Locale) != expected) {
    state.SkipWithError("the filter and its predicate disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(CountTree(tree.get(), f->Locale));
  state.counters["hits"] = static_cast<double>(expected);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
  SetExpFieldBindingsUsed(true);
}

void BM_Predicate(benchmark::State& state, const Filter* f) {
  for (auto _ : state) benchmark::DoNotOptimize(CountPredicate(f->Predicate));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
}

// Collects the time per record of each run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      // The adjusted time is per iteration in the run's own unit, and one iteration scans every
      // record. With 1,000,000 records, 25 ms is 25e6 ns, or 25 ns per record.
      const double ns = run.GetAdjustedRealTime() *
                        (run.time_unit == benchmark::kMillisecond   ? 1e6
                         : run.time_unit == benchmark::kMicrosecond ? 1e3
                         : run.time_unit == benchmark::kSecond      ? 1e9
                                                                    : 1.0) /
                        static_cast<double>(kRecords);
      perRecord[run.benchmark_name()] = ns;
    }
  }
  std::map<std::string, double> perRecord;
};

}  // namespace

int main(int argc, char** argv) {
  // These flags have to leave argv before the library parses it, or they would be reported as
  // unrecognized and end the program.
  vortaq::bench::TakeFastPathFlags(argc, argv);
  for (const Filter& f : kFilters) {
    // The run is registered without arguments or a minimum time, because the library appends those
    // to the run name and the summary would no longer find it. The pointer to f stays valid
    // because kFilters is static.
    benchmark::RegisterBenchmark((std::string("tree/") + f.Label).c_str(), BM_Tree, &f, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("bound/") + f.Label).c_str(), BM_Tree, &f, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("c++/") + f.Label).c_str(), BM_Predicate, &f)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-45s %12s %12s %12s %8s %8s\n", "filter (1,000,000 records)", "tree ns/rec",
              "bound ns/rec", "C++ ns/rec", "ratio", "bound");
  for (const Filter& f : kFilters) {
    const auto tree = reporter.perRecord.find(std::string("tree/") + f.Label);
    const auto bound = reporter.perRecord.find(std::string("bound/") + f.Label);
    const auto cpp = reporter.perRecord.find(std::string("c++/") + f.Label);
    // A filter gets a row only if its three runs succeeded; one left out by a benchmark filter or
    // stopped by an error has no entry in the map.
    if (tree == reporter.perRecord.end() || bound == reporter.perRecord.end() ||
        cpp == reporter.perRecord.end())
      continue;
    // Both ratios divide by the C++ time: 60 ns for tree, 30 for bound and 3 for C++ print 20.0
    // and 10.0.
    std::printf("%-45s %12.1f %12.1f %12.1f %8.1f %8.1f\n", f.Label, tree->second, bound->second,
                cpp->second, tree->second / cpp->second, bound->second / cpp->second);
  }
  benchmark::Shutdown();
  return 0;
}
