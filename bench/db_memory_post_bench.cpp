// A post to a 40,000-record in-memory dataset, as a grid's edit makes it:
// a field outside the order, the key itself (the record moves), under a
// filter, in the order of addition, and an append with its delete. A post
// moves only its record in the view, so none of these grows with the
// number of records beyond moving pointers.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_smoke.h"
#include "db/fields/fields.h"
#include "db/memory/client_data_set.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq::db;

const int kRows = vortaq::bench::Sized<int>(40000, 2000);
constexpr int kGroups = 100;

struct Table {
  // order: IndexFieldNames ("" for the order of addition); filter: a
  // Filter text, filtering on when not empty.
  Table(const std::string& order, const std::string& filter) : data(nullptr) {
    data.FieldDefs().Add("numero", ftInteger);
    data.FieldDefs().Add("grupo", ftInteger);
    data.FieldDefs().Add("nome", ftString, 40);
    data.CreateDataSet();
    for (int i = 1; i <= kRows; ++i) {
      data.AppendRecord(
          {Variant(i), Variant(i % kGroups), Variant("Cliente número " + std::to_string(i))});
    }
    data.SetIndexFieldNames(order);
    if (!filter.empty()) {
      data.SetFilter(filter);
      data.SetFiltered(true);
    }
    data.SetRecNo(data.RecordCount() / 2);
  }
  TClientDataSet data;
};

void PostName(benchmark::State& state, const std::string& order, const std::string& filter) {
  Table t(order, filter);
  TField* nome = t.data.FieldByName("nome");
  long n = 0;
  for (auto _ : state) {
    t.data.Edit();
    nome->SetAsString("Nome " + std::to_string(++n % 7));
    t.data.Post();
  }
  state.counters["rows"] = t.data.RecordCount();
}

void BM_PostOutsideTheKey(benchmark::State& state) {
  PostName(state, "grupo", "");
}
BENCHMARK(BM_PostOutsideTheKey)->Unit(benchmark::kMicrosecond);

void BM_PostUnderAFilter(benchmark::State& state) {
  PostName(state, "grupo", "grupo <> 5 and nome <> 'x'");
}
BENCHMARK(BM_PostUnderAFilter)->Unit(benchmark::kMicrosecond);

void BM_PostInAdditionOrder(benchmark::State& state) {
  PostName(state, "", "grupo <> 5");
}
BENCHMARK(BM_PostInAdditionOrder)->Unit(benchmark::kMicrosecond);

void BM_PostTheKey(benchmark::State& state) {
  // The record goes from one end of the order to the other and back.
  Table t("grupo", "");
  TField* grupo = t.data.FieldByName("grupo");
  long n = 0;
  for (auto _ : state) {
    t.data.Edit();
    grupo->SetAsInteger(++n % 2 == 0 ? 0 : kGroups);
    t.data.Post();
  }
  state.counters["rows"] = t.data.RecordCount();
}
BENCHMARK(BM_PostTheKey)->Unit(benchmark::kMicrosecond);

void BM_AppendAndDelete(benchmark::State& state) {
  Table t("grupo", "");
  long n = kRows;
  for (auto _ : state) {
    t.data.AppendRecord({Variant(static_cast<int>(++n)), Variant(static_cast<int>(n % kGroups)),
                         Variant(std::string("Novo"))});
    t.data.Delete();
  }
  state.counters["rows"] = t.data.RecordCount();
}
BENCHMARK(BM_AppendAndDelete)->Unit(benchmark::kMicrosecond);

}  // namespace

VORTAQ_BENCHMARK_MAIN()
