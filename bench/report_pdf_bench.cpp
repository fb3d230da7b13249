// A 500-row list report (as the list of orders: A4 landscape, a boxed
// page header with the page number, column headings, eight columns per
// row in Arial 8 and a summary) prepared and written to a PDF file; the
// counters give pages per second for the layout pass alone and for the
// whole export.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <string>

#include "db/memory/client_data_set.h"
#include "report/pdf_output.h"
#include "report/report.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;
using namespace vortaq::report;

constexpr int kRows = 500;

// Builds the data set and the report over it once, before the timed loop, so the benchmarks
// measure only the work on a finished report. The band and the cells keep the address of the data
// member, so a copy of this object would still point at the original's data set.
struct ListOfOrders {
  ListOfOrders() {
    data.FieldDefs().Add("numero", db::ftInteger);
    data.FieldDefs().Add("data", db::ftString, 10);
    data.FieldDefs().Add("nome", db::ftString, 40);
    data.FieldDefs().Add("objeto", db::ftString, 30);
    data.FieldDefs().Add("mo", db::ftString, 12);
    data.FieldDefs().Add("pc", db::ftString, 12);
    data.FieldDefs().Add("despesas", db::ftString, 12);
    data.FieldDefs().Add("total", db::ftString, 12);
    // The field definitions come first because the data set is created from them; the records
    // follow in the same field order.
    data.CreateDataSet();
    for (int i = 1; i <= kRows; ++i) {
      data.AppendRecord({db::Variant(i), db::Variant("12/12/2026"),
                         db::Variant("Cliente número " + std::to_string(i)),
                         db::Variant("PLACA ABC-" + std::to_string(1000 + i)),
                         db::Variant("1.234,50"), db::Variant("99,90"), db::Variant("0,00"),
                         db::Variant("1.334,40")});
    }
    data.First();

    report.ReportTitle = "Relação de ordens de serviços";
    report.Page.Orientation = TOrientation::Landscape;
    auto* header = report.AddBand(TBandType::PageHeader, 46.3);
    auto* box = header->Add<TReportShape>("box");
    box->SetBounds(0, 0, 277, 30);
    auto* fantasia = header->Add<TReportLabel>("fantasia");
    fantasia->Caption = "OFICINA MODELO LTDA";
    fantasia->Font = {"Arial", 12, true};
    fantasia->Alignment = TAlignment::Center;
    fantasia->SetBounds(0, 2, 277, 6);
    auto* page = header->Add<TReportSysData>("pagina");
    page->Caption = "Pg.";
    page->Font.Size = 7;
    page->SetBounds(250, 1, 25, 4);
    auto* emitido = header->Add<TReportSysData>("emitido");
    emitido->Data = TSysData::DateTime;
    emitido->Caption = "Emitido em ";
    emitido->Font.Size = 7;
    emitido->SetBounds(200, 35, 75, 4);
    auto* title = report.AddBand(TBandType::Title, 5.8);
    // The four arrays are read with the same index c, so a new column needs an entry in each, a
    // field in the data set and a higher loop bound.
    const char* headings[] = {"Número", "Data", "Cliente", "Objeto da OS",
                              "Serviços R$", "Material R$", "Despesas R$", "Total R$"};
    const char* fields[] = {"numero", "data", "nome", "objeto", "mo", "pc", "despesas", "total"};
    // Each column ends before the next begins: the third runs from 42 to 127 and the fourth starts
    // at 130. The last ends at 250 + 27 = 277, the width of the header box.
    const double lefts[] = {0, 20, 42, 130, 175, 200, 225, 250};
    const double widths[] = {18, 20, 85, 43, 24, 24, 24, 27};
    auto* rows = report.AddBand(TBandType::SubDetail, 4.8);
    rows->DataSet = &data;
    for (int c = 0; c < 8; ++c) {
      auto* h = title->Add<TReportLabel>(std::string("h") + fields[c]);
      h->Caption = headings[c];
      h->Font.Size = 8;
      h->Alignment = TAlignment::Center;
      h->SetBounds(lefts[c], 1, widths[c], 4);
      auto* cell = rows->Add<TReportDBText>(fields[c]);
      cell->DataSet = &data;
      cell->DataField = fields[c];
      cell->Font.Size = 8;
      // Columns 4 to 7 (mo, pc, despesas, total) hold amounts and align right; 0 to 3 align left.
      cell->Alignment = c >= 4 ? TAlignment::Right : TAlignment::Left;
      cell->SetBounds(lefts[c], 0.5, widths[c], 4);
    }
    auto* summary = report.AddBand(TBandType::Summary, 18.5);
    summary->FrameTop = true;
    summary->FrameBottom = true;
    auto* total = summary->Add<TReportLabel>("total");
    // A fixed text, not a sum: 500 rows of 1.334,40 make 667.200,00, so it has to change along
    // with kRows or the row amounts.
    total->Caption = "Total R$ 667.200,00";
    total->Font = {"Arial", 8, true};
    total->Alignment = TAlignment::Right;
    total->SetBounds(200, 2, 77, 4);
  }
  // Declared before the report so that it is built first and destroyed last, as the report's parts
  // point to it.
  db::TClientDataSet data{nullptr};
  TReport report;
};

// Times Prepare alone. The model lives inside the loop, so freeing it is timed too.
void BM_ListReportLayout(benchmark::State& state) {
  ListOfOrders list;
  std::size_t pages = 0;
  for (auto _ : state) {
    const TPageModel model = list.report.Prepare();
    pages += model.Pages.size();
    benchmark::DoNotOptimize(model.Pages.data());
  }
  // Pages are summed over all iterations, and kIsRate divides that sum by the measured time.
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListReportLayout)->Unit(benchmark::kMillisecond);

// Times layout and export together, writing over the same file on every iteration; the temporary
// directory goes when the function returns.
void BM_ListReportToPdf(benchmark::State& state) {
  ListOfOrders list;
  QTemporaryDir dir;
  const std::string path = QDir(dir.path()).filePath("lista.pdf").toStdString();
  std::size_t pages = 0;
  for (auto _ : state) {
    const TPageModel model = list.report.Prepare();
    ExportPdf(model, path);
    pages += model.Pages.size();
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListReportToPdf)->Unit(benchmark::kMillisecond);

}  // namespace

// Fonts need a GUI application; no window is opened.
int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  // Must come before QApplication, which picks its platform plugin when constructed; a value
  // already set by the caller is kept.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt is shown only the program name, leaving the other arguments to the benchmark library.
  // QApplication keeps a reference to this count, so it must outlive app.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
