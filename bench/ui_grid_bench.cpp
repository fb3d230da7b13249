// The data grid over a 10,000-row in-memory dataset: the time from binding
// the grid to its first paint, and the time of one page down with its
// repaint. Counters show how many records the dataset fetched, which stays
// at a screen or two however long the list is. Runs offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <cstdlib>
#include <string>

#include "db/datasets/data_source.h"
#include "support/rows_data_set.h"
#include "ui/data/db_grid.h"
#include "ui/forms/form.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;

constexpr int kRows = 10000;

struct List {
  List() : data(nullptr), source(nullptr) {
    data.FieldDefs().Add("numero", db::ftInteger);
    data.FieldDefs().Add("nome", db::ftString, 60);
    data.FieldDefs().Add("cidade", db::ftString, 40);
    data.Open();
    for (int i = 1; i <= kRows; ++i) {
      data.AppendRecord({db::Variant(i), db::Variant("Cliente número " + std::to_string(i)),
                         db::Variant(std::string("Porto Alegre"))});
    }
    data.First();
    source.SetDataSet(&data);
  }
  ui::test::TRowsDataSet data;
  db::TDataSource source;
};

ui::TDBGrid* MakeGrid(ui::TForm& form) {
  form.SetClientSize(1000, 640);
  auto* grid = new ui::TDBGrid(&form);
  grid->SetParent(&form);
  grid->SetBounds(0, 0, 1000, 640);
  grid->AddColumn("numero", "Numero", 80);
  grid->AddColumn("nome", "Nome", 400);
  grid->AddColumn("cidade", "Cidade", 300);
  return grid;
}

void BM_GridFirstPaint(benchmark::State& state) {
  List list;
  long fetched = 0;
  for (auto _ : state) {
    list.data.First();
    list.data.Fetches = 0;
    ui::TForm form;
    ui::TDBGrid* grid = MakeGrid(form);
    grid->SetDataSource(&list.source);
    form.Show();
    QImage shot = grid->Widget()->grab().toImage();
    benchmark::DoNotOptimize(shot);
    fetched = list.data.Fetches;
    state.PauseTiming();
    form.Close();
    state.ResumeTiming();
  }
  state.counters["rows"] = kRows;
  state.counters["fetched"] = static_cast<double>(fetched);
}
BENCHMARK(BM_GridFirstPaint)->Unit(benchmark::kMillisecond);

void BM_GridPageDown(benchmark::State& state) {
  List list;
  ui::TForm form;
  ui::TDBGrid* grid = MakeGrid(form);
  grid->SetDataSource(&list.source);
  form.Show();
  grid->Widget()->grab();
  long pages = 0;
  list.data.Fetches = 0;
  for (auto _ : state) {
    if (list.data.Eof()) {
      state.PauseTiming();
      list.data.First();
      state.ResumeTiming();
    }
    QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QApplication::sendEvent(grid->Widget(), &press);
    QImage shot = grid->Widget()->grab().toImage();
    benchmark::DoNotOptimize(shot);
    ++pages;
  }
  state.counters["rows_per_page"] = grid->VisibleRowCount();
  state.counters["fetched_per_page"] =
      pages > 0 ? static_cast<double>(list.data.Fetches) / static_cast<double>(pages) : 0;
  form.Close();
}
BENCHMARK(BM_GridPageDown)->Unit(benchmark::kMicrosecond);

}  // namespace

// The application object lives in main: a static one would be destroyed
// after the statics of Qt it still uses at exit.
int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
