// The report layer: the layout pass into the page model (page breaks,
// repeated page headers, title and summary, band hooks, every element
// kind, fonts and the scaling of wide lines), the PDF and printer outputs
// read back with poppler's tools, and the preview window, modal and not,
// and once on a real X server (Xvfb), grabbed to a PNG under the build
// tree for people to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/memory/client_data_set.h"
#include "report/fonts.h"
#include "report/page_painter.h"
#include "report/pdf_output.h"
#include "report/preview.h"
#include "report/printer_output.h"
#include "report/report.h"
#include "testing/xvfb_child.h"

// Qt keeps a few process-wide caches (fonts, the platform plugin) to the
// end of the process on purpose; they are not leaks of ours.

extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer calls this hook for its suppression list; each "leak:" line is a pattern that
  // hides a leak when it matches a module or function in the allocation's stack.
  return "leak:libfontconfig\n"
         "leak:libQt6Gui\n"
         "leak:libQt6Core\n"
         "leak:libglib-2.0\n"
         "leak:libdbus-1\n";
}

namespace vortaq::report {
namespace {
namespace report_test {

namespace fs = std::filesystem;

// QApplication keeps a reference to argc and uses argv for as long as it lives, so both have
// static storage instead of being locals of SetUp.
int argc = 1;
char arg0[] = "report_test";
char* argv[] = {arg0, nullptr};
std::unique_ptr<QApplication> app;

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The platform plugin is chosen while QApplication is constructed, so the variable must be set
    // first. A value already in the environment wins, which lets the child under Xvfb run with
    // xcb.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app = std::make_unique<QApplication>(argc, argv);
  }
  // Destroys the application while the test program is still running, instead of leaving it to
  // static destruction, where the order against Qt's own statics is not under our control.
  void TearDown() override { app.reset(); }
};

// The registration happens during static initialisation, before the tests run, and googletest
// takes ownership of the environment. The variable exists to trigger the call and is not read
// again.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// The standard output of a command line (poppler's tools), or "" when it
// fails.
std::string Shell(const std::string& command) {
  // Reads until the pipe ends, then takes the exit status from pclose. A nonzero status throws
  // away what was read, so a tool that fails halfway cannot satisfy a check with partial output.
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  return ::pclose(pipe) == 0 ? out : std::string();
}

bool HaveTool(const char* name) {
  // "command -v" exits with 0 when the shell can find the name, so the tool itself is not run.
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The number after "key" in pdfinfo's output ("Pages:", "Page size:").
double InfoNumber(const std::string& info, const std::string& key, int which = 0) {
  // Gives -1 when the key is missing or no number follows it, a value that matches no expected
  // size or page count. The blank at the start of the format skips the column padding. For "Pages:
  // 2" one number is read, and asking for the second one would give -1.
  const std::size_t at = info.find(key);
  if (at == std::string::npos) return -1;
  double first = -1;
  double second = -1;
  if (std::sscanf(info.c_str() + at + key.size(), " %lf x %lf", &first, &second) < 1) return -1;
  return which == 0 ? first : second;
}

// "Page size:      595.276 x 841.89 pts (A4)" -> {595, 842}.
std::pair<int, int> PdfPageSize(const std::string& info) {
  return {static_cast<int>(std::lround(InfoNumber(info, "Page size:"))),
          static_cast<int>(std::lround(InfoNumber(info, "Page size:", 1)))};
}

int PdfPages(const std::string& info) {
  return static_cast<int>(std::lround(InfoNumber(info, "Pages:")));
}

// Assigned to the report's Clock so that date and time elements print a text known in advance.
QDateTime FixedClock() { return QDateTime(QDate(2026, 12, 12), QTime(14, 5, 9)); }

// The bounds are relative to the band, in millimetres, with a fixed height of 5. In the first band
// of a page with 10 mm margins, left 0 and top 2 come out at 10 and 12 on the page. The pointer is
// returned so that a test can change the label afterwards.
TReportLabel* AddLabel(TReportBand* band, const std::string& name, const std::string& caption,
                       double left, double top, double width, TReportFont font = {}) {
  auto* l = band->Add<TReportLabel>(name);
  l->Caption = caption;
  l->SetBounds(left, top, width, 5);
  l->Font = font;
  return l;
}

// The rows of a list: numero (1..n), nome and a complement that only the
// even rows have.
class Rows {
 public:
  // The fields must be defined before CreateDataSet builds the dataset from them. A count of 0
  // skips the loop and leaves an open dataset without records. First() puts the cursor on record
  // 1, the position the layout tests start from.
  explicit Rows(int count) {
    data.FieldDefs().Add("numero", db::ftInteger);
    data.FieldDefs().Add("nome", db::ftString, 40);
    data.FieldDefs().Add("complemento", db::ftString, 40);
    data.CreateDataSet();
    for (int i = 1; i <= count; ++i) {
      data.Append();
      data.FieldByName("numero")->SetAsInteger(i);
      data.FieldByName("nome")->SetAsString("Cliente " + std::to_string(i));
      if (i % 2 == 0) data.FieldByName("complemento")->SetAsString("Marca " + std::to_string(i));
      data.Post();
    }
    data.First();
  }
  db::TClientDataSet data{nullptr};
};

// A list report: page header (20 mm: caption and page number), title
// (30 mm), one 10 mm row per record, summary (15 mm).
struct ListReport {
  // The detail band and its two data texts keep the bare dataset pointer, so the rows must outlive
  // the report; the tests declare Rows before ListReport for that reason. The bands are 20, 30 and
  // 15 mm high around rows of 10 mm, and the expected positions in the tests are sums of these.
  explicit ListReport(db::TDataSet* rows) {
    report.ReportTitle = "Listagem de teste";
    report.Clock = FixedClock;
    header = report.AddBand(TBandType::PageHeader, 20);
    AddLabel(header, "cabecalho", "Cabeçalho da empresa", 0, 2, 100);
    auto* page = header->Add<TReportSysData>("pagina");
    page->Caption = "Pg.";
    // The box ends at 160 + 30 = 190 mm, the printable width of A4 with 10 mm margins, so the
    // right-aligned page number touches the right margin.
    page->SetBounds(160, 2, 30, 5);
    page->Alignment = TAlignment::Right;
    title = report.AddBand(TBandType::Title, 30);
    AddLabel(title, "titulo", "Relação de ordens de serviços", 0, 2, 190);
    detail = report.AddBand(TBandType::SubDetail, 10);
    detail->DataSet = rows;
    auto* numero = detail->Add<TReportDBText>("numero");
    numero->DataSet = rows;
    numero->DataField = "numero";
    numero->SetBounds(0, 1, 20, 5);
    auto* nome = detail->Add<TReportDBText>("nome");
    nome->DataSet = rows;
    nome->DataField = "nome";
    nome->SetBounds(25, 1, 80, 5);
    summary = report.AddBand(TBandType::Summary, 15);
    AddLabel(summary, "total", "Total R$", 0, 2, 50);
  }
  TReport report;
  // These point at the bands of the report above, so that a test can hook or change a band after
  // construction.
  TReportBand* header = nullptr;
  TReportBand* title = nullptr;
  TReportBand* detail = nullptr;
  TReportBand* summary = nullptr;
};

// The row numbers printed on a page, in order, with their tops.
std::vector<std::pair<int, double>> RowsOn(const TPage& page) {
  // A row number is recognised by its place and its first character: left 0 in the band plus the
  // 10 mm margin is exactly 10.0, and the other texts at that place start with a letter. The cast
  // matters because isdigit is undefined for negative values, which bytes of UTF-8 can be where
  // char is signed. The tops returned are those of the number, 1 mm below the top of the row.
  std::vector<std::pair<int, double>> rows;
  for (const TPageText& t : page.Texts()) {
    if (t.Left == 10.0 && !t.Text.empty() && std::isdigit(static_cast<unsigned char>(t.Text[0]))) {
      rows.emplace_back(std::stoi(t.Text), t.Top);
    }
  }
  return rows;
}

// ---------------------------------------------------------------- layout

TEST(ReportLayout, RowsCrossingThePageBottomMoveToANewPageUnderARepeatedHeader) {
  Rows rows(40);
  ListReport list(&rows.data);
  const TPageModel model = list.report.Prepare();
  // A4, 10 mm margins: 277 mm printable. Page 1: header 20 + title 30 and
  // 22 rows (to 280 mm); page 2: header 20 and the other 18 rows.
  ASSERT_EQ(model.Pages.size(), 2u) << model.Dump();
  // Counts on across the pages, so a row lost or printed twice at the page break shows up as a
  // wrong number. It ends one past the last row, at 41.
  int expected = 1;
  for (std::size_t p = 0; p < model.Pages.size(); ++p) {
    const TPage& page = model.Pages[p];
    const std::vector<TPageText> texts = page.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].Text, "Cabeçalho da empresa") << "page " << p + 1;
    EXPECT_DOUBLE_EQ(texts[0].Top, 12.0);
    ASSERT_NE(page.FindText("Pg." + std::to_string(p + 1)), nullptr) << model.Dump();
    // The title is printed on page 1 and not repeated, so the first number stands at 61 mm there
    // and at 31 mm on page 2.
    const double firstRowTop = p == 0 ? 10 + 20 + 30 + 1 : 10 + 20 + 1;
    const auto printed = RowsOn(page);
    ASSERT_FALSE(printed.empty());
    EXPECT_DOUBLE_EQ(printed.front().second, firstRowTop);
    for (const auto& [n, top] : printed) {
      EXPECT_EQ(n, expected++);
      // The number sits 1 mm inside its row, so top - 1 + 10 is the row's lower edge. Row 22 has
      // its number at 271 and ends at 280, inside the limit of 287; a 23rd row would have ended at
      // 290.
      EXPECT_LE(top - 1 + 10, model.Paper.PrintableBottom()) << "row " << n << " crosses the bottom";
    }
  }
  EXPECT_EQ(expected, 41);
  EXPECT_EQ(RowsOn(model.Pages[0]).size(), 22u);
  EXPECT_NE(model.Pages[0].FindText("Relação de ordens de serviços"), nullptr);
  EXPECT_EQ(model.Pages[1].FindText("Relação de ordens de serviços"), nullptr);
  // The summary follows the last row on the last page.
  const TPageText* total = model.Pages[1].FindText("Total R$");
  ASSERT_NE(total, nullptr);
  EXPECT_DOUBLE_EQ(total->Top, 10 + 20 + 18 * 10 + 2);
  EXPECT_EQ(model.Pages[0].FindText("Total R$"), nullptr);
  // The dataset is back on the record it was on.
  EXPECT_EQ(rows.data.FieldByName("numero")->AsInteger(), 1);
}

TEST(ReportLayout, SummaryThatDoesNotFitAfterTheLastRowStartsANewPage) {
  // 22 rows end page 1 at 280 mm; the 15 mm summary does not fit there.
  Rows rows(22);
  // The summary would end at 280 + 15 = 295 mm, past 287, so it moves to a page that holds the
  // repeated header and no rows.
  ListReport list(&rows.data);
  const TPageModel model = list.report.Prepare();
  ASSERT_EQ(model.Pages.size(), 2u) << model.Dump();
  EXPECT_EQ(RowsOn(model.Pages[0]).size(), 22u);
  EXPECT_TRUE(RowsOn(model.Pages[1]).empty());
  EXPECT_NE(model.Pages[1].FindText("Cabeçalho da empresa"), nullptr);
  const TPageText* total = model.Pages[1].FindText("Total R$");
  ASSERT_NE(total, nullptr);
  EXPECT_DOUBLE_EQ(total->Top, 10 + 20 + 2);

  // One row fewer: the summary fits under the last row on page 1.
  Rows fewer(21);
  // With 21 rows the last one ends at 270 mm and the summary at 285, just inside 287.
  ListReport shorter(&fewer.data);
  EXPECT_EQ(shorter.report.Prepare().Pages.size(), 1u);
}

TEST(ReportLayout, PrintsWithNoRowsUnlessToldNotTo) {
  Rows none(0);
  ListReport list(&none.data);
  TPageModel model = list.report.Prepare();
  ASSERT_EQ(model.Pages.size(), 1u);
  EXPECT_NE(model.Pages[0].FindText("Cabeçalho da empresa"), nullptr);
  EXPECT_NE(model.Pages[0].FindText("Relação de ordens de serviços"), nullptr);
  const TPageText* total = model.Pages[0].FindText("Total R$");
  ASSERT_NE(total, nullptr);
  // Without rows the detail takes no height, and the summary comes right under the title.
  EXPECT_DOUBLE_EQ(total->Top, 10 + 20 + 30 + 2);

  // The result is a model with no pages at all, not one with a blank page. The outputs have to
  // cope with that.
  list.report.PrintIfEmpty = false;
  EXPECT_TRUE(list.report.Prepare().Pages.empty());
  Rows one(1);
  // The band's dataset decides how many rows are printed, but each data text reads through its own
  // pointer. All three must be switched, or the texts would go on reading the empty dataset.
  list.detail->DataSet = &one.data;
  static_cast<TReportDBText*>(list.report.FindElement("numero"))->DataSet = &one.data;
  static_cast<TReportDBText*>(list.report.FindElement("nome"))->DataSet = &one.data;
  EXPECT_EQ(list.report.Prepare().Pages.size(), 1u);
}

TEST(ReportLayout, BeforePrintSetsHeightsHidesElementsAndSkipsInstances) {
  Rows rows(6);
  ListReport list(&rows.data);
  auto* complemento = list.detail->Add<TReportDBText>("complemento");
  complemento->DataSet = &rows.data;
  complemento->DataField = "complemento";
  complemento->SetBounds(37, 4.5, 100, 3);
  int headers = 0;
  list.header->BeforePrint = [&](TReportBand&, bool&) { ++headers; };
  // As the item band of the order report: 7.9 mm with a second line,
  // 4.0 mm without; row 5 left out; the title's caption set by code.
  list.detail->BeforePrint = [&](TReportBand& band, bool& print) {
    // The hook runs with the dataset on the record being laid out, so it can decide from the
    // current fields. The same band object serves every row, so height and width are set in both
    // cases; otherwise row 3 would inherit the 7.9 mm of row 2.
    const bool second = !rows.data.FieldByName("complemento")->AsString().empty();
    band.Height = second ? 7.9 : 4.0;
    // A width of 0 hides the element for this row, without touching Enabled.
    band.Find("complemento")->Width = second ? 100 : 0;
    // Setting print to false drops the instance together with its height, so row 6 follows
    // directly under row 4.
    print = rows.data.FieldByName("numero")->AsInteger() != 5;
  };
  list.title->BeforePrint = [](TReportBand& band, bool&) {
    static_cast<TReportLabel*>(band.Find("titulo"))->Caption = "Orçamento número";
  };
  const TPageModel model = list.report.Prepare();
  ASSERT_EQ(model.Pages.size(), 1u);
  EXPECT_EQ(headers, 1);
  EXPECT_NE(model.Pages[0].FindText("Orçamento número"), nullptr);
  const auto printed = RowsOn(model.Pages[0]);
  ASSERT_EQ(printed.size(), 5u) << model.Dump();
  const std::vector<int> numbers = {1, 2, 3, 4, 6};
  // Adds up the expected tops row by row: the numbers stand at 61, 65, 72.9, 76.9 and 84.8 mm. The
  // comparison has a tolerance because the sums of 7.9 and 4.0 gather rounding errors.
  double top = 10 + 20 + 30;
  for (std::size_t i = 0; i < printed.size(); ++i) {
    EXPECT_EQ(printed[i].first, numbers[i]);
    EXPECT_NEAR(printed[i].second, top + 1, 1e-9) << "row " << numbers[i];
    top += numbers[i] % 2 == 0 ? 7.9 : 4.0;
  }
  for (int n : {2, 4, 6}) {
    EXPECT_NE(model.Pages[0].FindText("Marca " + std::to_string(n)), nullptr);
  }
  // Header caption, page number, title, number and name of five rows, three complements and the
  // total make 17. An empty text left behind by a hidden complement or by row 5 would raise the
  // count.
  EXPECT_EQ(model.Pages[0].Texts().size(), 1u + 1u + 1u + 5u * 2u + 3u + 1u);
}

TEST(ReportLayout, PageHeaderHookRunsOncePerPage) {
  // Page 1 takes 22 rows. Page 2 has no title and takes 25, ending at 280 mm, and the other 13 go
  // to page 3 with the summary.
  Rows rows(60);
  ListReport list(&rows.data);
  std::vector<int> calls;
  int page = 0;
  list.header->BeforePrint = [&](TReportBand& band, bool&) {
    calls.push_back(++page);
    // One label object is changed before each page, and the pages checked below still carry their
    // own number. So the model must hold the text as it was when the page was laid out, not a
    // reference to the label.
    static_cast<TReportLabel*>(band.Find("cabecalho"))->Caption = "Folha " + std::to_string(page);
  };
  const TPageModel model = list.report.Prepare();
  ASSERT_EQ(model.Pages.size(), 3u);
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(model.Pages[static_cast<std::size_t>(p)].Texts()[0].Text, "Folha " + std::to_string(p + 1));
  }
}

TEST(ReportLayout, BandTallerThanTheRoomOfAPagePrintsOnceAndRunsPastTheMargin) {
  // The double half-page order: 33.6 mm header and a 244.5 mm title on
  // 277 mm of printable height.
  TReport report;
  // 33.6 + 244.5 = 278.1 mm, which is 1.1 mm more than the page offers. A new page would not help,
  // since the header is repeated there and leaves the same room, so the title stays on page 1 and
  // ends at 288.1. The summary then finds no room and goes to page 2.
  auto* header = report.AddBand(TBandType::PageHeader, 33.6);
  AddLabel(header, "h", "Empresa", 0, 0, 50);
  auto* title = report.AddBand(TBandType::Title, 244.5);
  AddLabel(title, "t", "Segunda via", 0, 240, 50);
  auto* summary = report.AddBand(TBandType::Summary, 5);
  AddLabel(summary, "s", "Fim", 0, 0, 50);
  const TPageModel model = report.Prepare();
  ASSERT_EQ(model.Pages.size(), 2u) << model.Dump();
  ASSERT_NE(model.Pages[0].FindText("Segunda via"), nullptr);
  EXPECT_DOUBLE_EQ(model.Pages[0].FindText("Segunda via")->Top, 10 + 33.6 + 240);
  EXPECT_NE(model.Pages[1].FindText("Empresa"), nullptr);
  EXPECT_NE(model.Pages[1].FindText("Fim"), nullptr);
}

TEST(ReportLayout, DetailPrintsOnceAndBandsKeepTheirOrder) {
  // The technical sheet: title, a detail of column headings, a sub-detail
  // over the material lines, on Letter paper.
  Rows rows(3);
  TReport report;
  report.Page.Size = TPaperSize::Letter;
  auto* title = report.AddBand(TBandType::Title, 20);
  AddLabel(title, "t", "Ficha", 0, 0, 50);
  // The summary is added before the detail bands on purpose: the order checked below follows the
  // type of the bands, not the order in which they were added.
  auto* summary = report.AddBand(TBandType::Summary, 5);
  AddLabel(summary, "s", "Fim", 0, 0, 50);
  auto* detail = report.AddBand(TBandType::Detail, 6.6);
  detail->FrameTop = true;
  detail->FrameBottom = true;
  AddLabel(detail, "d", "Qtde.", 0, 0, 50);
  auto* sub = report.AddBand(TBandType::SubDetail, 4.5);
  // The sub-detail has a dataset and repeats for its three records, whereas the detail above has
  // none and prints once.
  sub->DataSet = &rows.data;
  auto* n = sub->Add<TReportDBText>("n");
  n->DataSet = &rows.data;
  n->DataField = "nome";
  n->SetBounds(0, 0, 50, 4);
  const TPageModel model = report.Prepare();
  ASSERT_EQ(model.Pages.size(), 1u);
  std::vector<std::string> order;
  for (const TPageText& t : model.Pages[0].Texts()) order.push_back(t.Text);
  EXPECT_EQ(order, (std::vector<std::string>{"Ficha", "Qtde.", "Cliente 1", "Cliente 2",
                                             "Cliente 3", "Fim"}));
  // The detail starts under the title at 10 + 20 = 30 mm and ends 6.6 mm lower, where its two
  // frame lines are expected. They run from the left margin to 215.9 - 10 = 205.9 mm, the right
  // margin of Letter paper.
  EXPECT_NE(model.Dump().find("1 line 10.00 30.00 205.90 30.00"), std::string::npos)
      << model.Dump();
  EXPECT_NE(model.Dump().find("1 line 10.00 36.60 205.90 36.60"), std::string::npos);
}

// -------------------------------------------------------------- elements

TEST(ReportElements, TextsArePlacedByTheirAlignmentInsideTheirBox) {
  TReport report;
  auto* band = report.AddBand(TBandType::Title, 20);
  struct Case {
    TAlignment alignment;
    const char* caption;
  };
  const Case cases[] = {{TAlignment::Left, "Esquerda"},
                        {TAlignment::Right, "Direita R$"},
                        {TAlignment::Center, "Centro"}};
  for (const Case& c : cases) {
    // In the band the box runs from 40 to 100 mm, which is 50 to 110 on the page.
    AddLabel(band, c.caption, c.caption, 40, 3, 60)->Alignment = c.alignment;
  }
  // Two ways to keep a label off the page: a width of 0 and Enabled set to false. Neither may
  // leave a text in the model.
  auto* hidden = AddLabel(band, "hidden", "Pagamentos R$", 0, 10, 0);
  auto* off = AddLabel(band, "off", "Saldo", 0, 10, 30);
  off->Enabled = false;
  const TPageModel model = report.Prepare();
  for (const Case& c : cases) {
    const TPageText* t = model.Pages[0].FindText(c.caption);
    ASSERT_NE(t, nullptr) << c.caption;
    // The model gives the width of the text itself, not of its box, and a left edge already
    // adjusted for the alignment. A right-aligned text therefore starts at 110 - w, and a centred
    // one at 80 - w / 2, as 80 is the middle of the box. Painting needs no further alignment.
    const double w = TextWidth(TReportFont{}, QString::fromUtf8(c.caption));
    EXPECT_NEAR(t->Width, w, 1e-9);
    const double expected = c.alignment == TAlignment::Left    ? 50.0
                            : c.alignment == TAlignment::Right ? 110.0 - w
                                                               : 80.0 - w / 2;
    EXPECT_NEAR(t->Left, expected, 1e-9) << c.caption;
    EXPECT_DOUBLE_EQ(t->Top, 13.0);
    EXPECT_EQ(t->Font.Size, 10.0);
  }
  EXPECT_EQ(model.Pages[0].FindText(hidden->Caption), nullptr);
  EXPECT_EQ(model.Pages[0].FindText("Saldo"), nullptr);
}

TEST(ReportElements, DataTextPrintsTheFieldsDisplayText) {
  Rows rows(2);
  // The handler adds the angle brackets when asked for the display text and not otherwise, so
  // finding them on the page proves which of the two texts was printed.
  rows.data.FieldByName("nome")->OnGetText = [](db::TField* f, std::string& text, bool display) {
    text = display ? "<" + f->AsString() + ">" : f->AsString();
  };
  // A title band does not step through the dataset; its text comes from the current record, here
  // the second.
  rows.data.Last();
  TReport report;
  auto* band = report.AddBand(TBandType::Title, 10);
  auto* t = band->Add<TReportDBText>("nome");
  t->DataSet = &rows.data;
  t->DataField = "nome";
  t->SetBounds(0, 0, 50, 5);
  EXPECT_NE(report.Prepare().Pages[0].FindText("<Cliente 2>"), nullptr);

  // An unknown field raises an error during Prepare instead of printing a blank, and so does a
  // data text without a dataset.
  t->DataField = "nada";
  EXPECT_THROW(report.Prepare(), db::EDatabaseError);
  t->DataSet = nullptr;
  EXPECT_THROW(report.Prepare(), db::EDatabaseError);
}

TEST(ReportElements, SystemDataPrintsPageDateTimeAndTitle) {
  TReport report;
  report.ReportTitle = "Ordem de Serviço";
  report.Clock = FixedClock;
  auto* band = report.AddBand(TBandType::PageHeader, 30);
  struct Case {
    TSysData data;
    const char* caption;
    const char* text;
  };
  // The caption goes in front of the value as it stands, including its trailing blank, and an
  // empty caption leaves the value alone.
  const Case cases[] = {{TSysData::PageNumber, "Pg.", "Pg.1"},
                        {TSysData::Date, "Data: ", "Data: 12/12/2026"},
                        {TSysData::DateTime, "Emitido em ", "Emitido em 12/12/2026 14:05:09"},
                        {TSysData::Time, "", "14:05:09"},
                        {TSysData::ReportTitle, "", "Ordem de Serviço"}};
  double top = 0;
  for (const Case& c : cases) {
    auto* s = band->Add<TReportSysData>(c.text);
    s->Data = c.data;
    s->Caption = c.caption;
    s->SetBounds(0, top, 100, 5);
    top += 5;
  }
  const TPageModel model = report.Prepare();
  EXPECT_EQ(model.Title, "Ordem de Serviço");
  for (const Case& c : cases) EXPECT_NE(model.Pages[0].FindText(c.text), nullptr) << c.text;
}

TEST(ReportElements, MemoWrapsWordsInItsBoxAndDropsWhatDoesNotFit) {
  TReport report;
  auto* band = report.AddBand(TBandType::Title, 60);
  auto* memo = band->Add<TReportMemo>("obs_os");
  memo->Font.Size = 8;
  // Room for exactly three lines. The extra 0.001 mm keeps a rounding error in the product from
  // costing the third line.
  memo->SetBounds(5, 0, 40, LineHeight(memo->Font) * 3 + 0.001);
  // The second entry has no blanks and is wider than the 40 mm box, so it has to be broken inside
  // the word.
  memo->Lines = {"O equipamento foi entregue sem a fonte de alimentação",
                 "Ultrapassagemdoslimitesdacaixasemespacos", "linha 4", "linha 5"};
  const std::vector<std::string> wrapped = memo->WrappedLines();
  ASSERT_GE(wrapped.size(), 5u);
  // The bars mark the line ends, so finding the first paragraph whole in this string would mean
  // that it was not broken.
  std::string joined;
  for (const std::string& line : wrapped) {
    EXPECT_LE(TextWidth(memo->Font, QString::fromStdString(line)), 40.0) << line;
    EXPECT_FALSE(line.empty());
    EXPECT_NE(line.front(), ' ');
    EXPECT_NE(line.back(), ' ');
    joined += line + "|";
  }
  // Words break at blanks; the long word where it must.
  EXPECT_EQ(joined.find("O equipamento foi entregue sem a fonte de alimentação"), std::string::npos);
  EXPECT_NE(joined.find("Ultrapassagem"), std::string::npos);
  const std::vector<TPageText> printed = report.Prepare().Pages[0].Texts();
  // WrappedLines gives all the lines, whatever the height of the box; the limit is applied when
  // the memo is printed. Here at least five lines are wrapped and the first three appear.
  ASSERT_EQ(printed.size(), 3u);
  for (std::size_t i = 0; i < printed.size(); ++i) {
    EXPECT_EQ(printed[i].Text, wrapped[i]);
    EXPECT_NEAR(printed[i].Top, 10 + i * LineHeight(memo->Font), 1e-9);
    EXPECT_DOUBLE_EQ(printed[i].Left, 15.0);
  }

  memo->WordWrap = false;
  memo->Lines = {"sem quebra de linha nenhuma aqui mesmo"};
  // Without word wrap the lines come back as they were entered, whatever their width.
  EXPECT_EQ(memo->WrappedLines(), memo->Lines);
}

TEST(ReportElements, ImagesFromBmpKeepTheirProportionsOrStretch) {
  QTemporaryDir dir;
  const std::string bmp = QDir(dir.path()).filePath("logo.bmp").toStdString();
  // Twice as wide as high, so that keeping the proportions in a square box gives a different size
  // from stretching.
  QImage picture(200, 100, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString(bmp), "BMP"));

  TReport report;
  auto* band = report.AddBand(TBandType::PageHeader, 40);
  auto* logo = band->Add<TReportImage>("qrlogo");
  logo->SetBounds(0, 0, 40, 40);
  EXPECT_FALSE(logo->LoadFromFile(bmp + ".missing"));
  // A load that fails returns false and leaves the element without a picture, and the page then
  // gets no item for it, not even an empty frame.
  EXPECT_TRUE(report.Prepare().Pages[0].Items.empty());
  ASSERT_TRUE(logo->LoadFromFile(bmp));
  // std::get throws if the item is of another kind and at(0) throws if there is none, so the lines
  // below can rely on having an image. In the 40 by 40 box the picture becomes 40 by 20 and is
  // centred, so its top is 10 + (40 - 20) / 2 = 20 mm.
  auto image = std::get<TPageImage>(report.Prepare().Pages[0].Items.at(0));
  EXPECT_DOUBLE_EQ(image.Width, 40.0);
  EXPECT_DOUBLE_EQ(image.Height, 20.0);
  EXPECT_DOUBLE_EQ(image.Left, 10.0);
  EXPECT_DOUBLE_EQ(image.Top, 20.0);
  EXPECT_EQ(image.Image.size(), QSize(200, 100));
  // Stretching fills the whole box, which brings the top back to the margin at 10 mm.
  logo->Stretch = true;
  image = std::get<TPageImage>(report.Prepare().Pages[0].Items.at(0));
  EXPECT_DOUBLE_EQ(image.Height, 40.0);
  EXPECT_DOUBLE_EQ(image.Top, 10.0);
}

TEST(ReportElements, ShapesDrawBoxesAndLines) {
  TReport report;
  auto* band = report.AddBand(TBandType::Title, 40);
  auto* box = band->Add<TReportShape>("box");
  box->SetBounds(1, 2, 30, 10);
  auto* across = band->Add<TReportShape>("across");
  across->Shape = TShapeType::HorizontalLine;
  // A line may have a box without height or, for the vertical one below, without width. Unlike a
  // label of width 0, it is still drawn. The first shape sets no Shape and comes out as a
  // rectangle.
  across->SetBounds(0, 20, 190, 0);
  auto* down = band->Add<TReportShape>("down");
  down->Shape = TShapeType::VerticalLine;
  down->SetBounds(50, 0, 0, 15);
  EXPECT_EQ(report.Prepare().Dump(),
            "1 rect 11.00 12.00 w=30.00 h=10.00\n"
            "1 line 10.00 30.00 200.00 30.00\n"
            "1 line 60.00 10.00 60.00 25.00\n");
}

// ---------------------------------------------------------------- fonts

TEST(ReportFonts, ArialAndCourierNewAreDrawnWithMetricCompatibleFonts) {
  EXPECT_TRUE(MissingReportFonts().empty()) << "install fonts-liberation";
  EXPECT_EQ(DrawnFamily("Arial"), "Liberation Sans");
  // The lookup ignores case, and a family without a substitute, such as Verdana below, keeps its
  // own name.
  EXPECT_EQ(DrawnFamily("courier new"), "Liberation Mono");
  EXPECT_EQ(DrawnFamily("Times New Roman"), "Liberation Serif");
  EXPECT_EQ(DrawnFamily("Verdana"), "Verdana");
  EXPECT_EQ(QFontInfo(ToQFont({"Arial", 10})).family(), "Liberation Sans");
  EXPECT_EQ(QFontInfo(ToQFont({"Courier New", 7})).family(), "Liberation Mono");
  // Courier New advances 0.6 em: 4.2 pt per character at 7 pt.
  const TReportFont courier{"Courier New", 7};
  // 100 characters of 4.2 pt make 420 pt, or 148.17 mm. With another font the column widths of the
  // monospace lines would no longer hold.
  EXPECT_NEAR(TextWidth(courier, QString(100, QLatin1Char('x'))), 420.0 / 72.0 * 25.4, 0.05);
  // Arial's digits advance 0.556 em.
  EXPECT_NEAR(TextWidth(TReportFont{"Arial", 10}, QStringLiteral("0123456789")),
              10 * 5.56 / 72.0 * 25.4, 0.05);
}

std::string PrintLine(int width) {
  // Builds a line of exactly width characters, ending in a price that takes 10 with its two
  // blanks. The loop may overshoot by one character and the resize cuts it: for 123 the text grows
  // to 114 and is cut to 113, then the price completes it. The width must be at least 10.
  std::string line = "00012 PARAFUSO SEXTAVADO 3/8 ZINCADO";
  while (static_cast<int>(line.size()) < width - 10) line += " X";
  line.resize(static_cast<std::size_t>(width - 10), ' ');
  return line + "  1.234,50";
}

TEST(ReportFonts, ALineWiderThanThePrintableWidthIsScaledDownNeverClipped) {
  TReport report;
  auto* band = report.AddBand(TBandType::SubDetail, 8);
  Rows rows(1);
  band->DataSet = &rows.data;
  const TReportFont courier{"Courier New", 7, true};
  auto* standard = AddLabel(band, "standard", PrintLine(123), 0, 0, 190, courier);
  // 139 characters of 4.2 pt make 583.8 pt, or about 206 mm, while the page offers 190. The size
  // is therefore reduced to about 7 * 190 / 206 = 6.46 pt, which the bounds of 6.4 and 6.5 check
  // below.
  auto* extended = AddLabel(band, "extended", PrintLine(139), 0, 4, 190, courier);
  auto* right = AddLabel(band, "right", PrintLine(139), 0, 4, 190, courier);
  right->Alignment = TAlignment::Right;
  const TPageModel model = report.Prepare();
  const TPageText* s = model.Pages[0].FindText(standard->Caption);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Font.Size, 7.0);  // about 182 mm: fits in 190
  EXPECT_NEAR(s->Width, 123 * 4.2 / 72 * 25.4, 0.1);
  // The two long labels have the same caption, so searching by text could not tell them apart.
  // They are taken by position instead, in the order in which they were added.
  const auto texts = model.Pages[0].Texts();
  for (const TPageText& t : {texts.at(1), texts.at(2)}) {
    EXPECT_EQ(t.Text, extended->Caption);  // the whole line, nothing cut
    EXPECT_LT(t.Font.Size, 6.5);
    EXPECT_GT(t.Font.Size, 6.4);
    EXPECT_LE(t.Width, 190.0);
    EXPECT_GT(t.Width, 189.5);
    EXPECT_NEAR(t.Left, 10.0, 0.5);
    EXPECT_LE(t.Left + t.Width, 200.0 + 1e-9);
    EXPECT_GE(t.Left, 10.0 - 1e-9);
  }
  // In landscape the same line fits as it is.
  report.Page.Orientation = TOrientation::Landscape;
  // The label's box is still 190 mm wide, less than the 206 mm of the line, yet the font keeps its
  // size. What sets the limit is the printable width of the page, now 297 - 20 = 277 mm, and not
  // the width of the box.
  EXPECT_EQ(report.Prepare().Pages[0].Texts().at(1).Font.Size, 7.0);
}

// --------------------------------------------------------------- outputs

class ReportOutput : public ::testing::Test {
 protected:
  // A fatal failure here keeps googletest from running the test body, so a missing tool fails the
  // test with a hint instead of being skipped quietly.
  void SetUp() override {
    for (const char* tool : {"pdfinfo", "pdftotext", "pdffonts"}) {
      ASSERT_TRUE(HaveTool(tool)) << tool << " is missing: install poppler-utils";
    }
    ASSERT_TRUE(dir.isValid());
  }
  std::string Path(const char* name) const { return QDir(dir.path()).filePath(name).toStdString(); }
  // Each test gets its own fixture and so its own folder, which is removed with its files when the
  // fixture is destroyed.
  QTemporaryDir dir;
};

TEST_F(ReportOutput, PdfPageSizesFollowThePaper) {
  struct Case {
    TPaperSize size;
    TOrientation orientation;
    int width, height;  // points
  };
  const Case cases[] = {{TPaperSize::A4, TOrientation::Portrait, 595, 842},
                        {TPaperSize::A4, TOrientation::Landscape, 842, 595},
                        {TPaperSize::Letter, TOrientation::Portrait, 612, 792},
                        {TPaperSize::Letter, TOrientation::Landscape, 792, 612}};
  for (const Case& c : cases) {
    Rows rows(30);
    ListReport list(&rows.data);
    list.report.Page.Size = c.size;
    list.report.Page.Orientation = c.orientation;
    const std::string pdf = Path("size.pdf");
    list.report.ExportToPdf(pdf);
    const std::string info = Shell("pdfinfo '" + pdf + "'");
    EXPECT_EQ(PdfPageSize(info), std::make_pair(c.width, c.height)) << info;
    // The number of pages depends on the paper, so the expected count is taken from a fresh layout
    // of the same report instead of being written into the table.
    EXPECT_EQ(PdfPages(info), static_cast<int>(list.report.Prepare().Pages.size()));
    EXPECT_NE(info.find("Listagem de teste"), std::string::npos) << info;
  }
}

// The right edge of the rightmost word pdftotext finds, in points.
double RightmostWord(const std::string& bbox) {
  double right = 0;
  std::size_t at = 0;
  while ((at = bbox.find("xMax=\"", at)) != std::string::npos) {
    // Steps over the six characters of the marker to the number, which also lets the next search
    // go on from there. With no word in the output the result stays 0.
    at += 6;
    right = std::max(right, std::atof(bbox.c_str() + at));
  }
  return right;
}

TEST_F(ReportOutput, PdfHoldsTheCaptionsAndTheMonospaceLinesExactlyInEmbeddedFonts) {
  // As the order report: Arial captions, and item lines in Courier New 7 pt
  // bold, standard (123 characters) or extended (139, scaled to fit).
  for (const int width : {123, 139}) {
    Rows rows(40);
    ListReport list(&rows.data);
    const std::string line = PrintLine(width);
    // Placed in the lower half of the 10 mm row, under the number and name. The font is wide
    // enough for both cases to matter: 123 characters fit as they are, 139 must be scaled.
    AddLabel(list.detail, "linha", line, 0, 5, 190, {"Courier New", 7, true});
    AddLabel(list.title, "descos", "Ordem de Serviço número", 0, 20, 80, {"Arial", 8, true});
    const std::string pdf = Path("list.pdf");
    list.report.ExportToPdf(pdf);
    // The -layout option keeps the horizontal spacing, which the search for the whole line needs
    // because the line contains runs of blanks.
    const std::string text = Shell("pdftotext -layout '" + pdf + "' -");
    ASSERT_FALSE(text.empty());
    for (const std::string& s : {std::string("Cabeçalho da empresa"), std::string("Pg.1"),
                                 std::string("Pg.2"), std::string("Relação de ordens de serviços"),
                                 std::string("Ordem de Serviço número"),
                                 std::string("Cliente 40"), std::string("Total R$"), line}) {
      EXPECT_NE(text.find(s), std::string::npos) << "missing: |" << s << "|\n" << text;
    }
    // Nothing runs past the right margin (200 mm = 566.9 pt).
    const double right = RightmostWord(Shell("pdftotext -bbox '" + pdf + "' -"));
    EXPECT_LE(right, 200 / 25.4 * 72 + 0.3) << width;
    // The scaled line must also come close to the margin, beyond 199 mm or 564.1 pt. That catches
    // a scaling that makes the text smaller than it needs to be.
    if (width == 139) {
      EXPECT_GT(right, 199 / 25.4 * 72);
    }

    const std::string fonts = Shell("pdffonts '" + pdf + "'");
    for (const char* family : {"LiberationSans-Bold", "LiberationSans", "LiberationMono-Bold"}) {
      bool embedded = false;
      std::size_t at = 0;
      // A name can occur in several lines of the list, as "LiberationSans" is also part of
      // "LiberationSans-Bold", so the search goes on after each hit. Moving on by one character
      // keeps it from finding the same place again.
      while ((at = fonts.find(family, at)) != std::string::npos) {
        const std::string entry = fonts.substr(at, fonts.find('\n', at) - at);
        embedded = embedded || entry.find(" yes ") != std::string::npos;
        ++at;
      }
      EXPECT_TRUE(embedded) << family << "\n" << fonts;
    }
  }
}

TEST_F(ReportOutput, AReportWithoutPagesPrintsNothingAndExportsABlankSheet) {
  Rows none(0);
  ListReport list(&none.data);
  list.report.PrintIfEmpty = false;
  const TPageModel model = list.report.Prepare();
  ASSERT_TRUE(model.Pages.empty());
  QPrinter printer(QPrinter::HighResolution);
  const std::string printed = Path("printed.pdf");
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(printed));
  // The early return leaves the printer untouched, so painting never begins and the output file is
  // not created. ExportPdf gets the same model below and does write a file, with one blank A4
  // page.
  PrintPages(model, printer);
  EXPECT_FALSE(fs::exists(printed));
  const std::string pdf = Path("empty.pdf");
  ExportPdf(model, pdf);
  const std::string info = Shell("pdfinfo '" + pdf + "'");
  EXPECT_EQ(PdfPages(info), 1) << info;
  EXPECT_EQ(PdfPageSize(info), std::make_pair(595, 842));
}

TEST_F(ReportOutput, PdfToAFileThatCannotBeCreatedRaises) {
  Rows rows(1);
  ListReport list(&rows.data);
  // The folder "nada" does not exist. The error is caught by hand because its message is checked
  // as well as its type.
  try {
    list.report.ExportToPdf(Path("nada/x.pdf"));
    FAIL() << "no error";
  } catch (const db::EFCreateError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot create file"), std::string::npos) << e.what();
  }
}

TEST_F(ReportOutput, PrinterOutputPaintsTheSamePages) {
  Rows rows(40);
  ListReport list(&rows.data);
  list.report.Page.Size = TPaperSize::Letter;
  const TPageModel model = list.report.Prepare();
  // In PDF format QPrinter needs no real printer, so the output can be read back with the same
  // tools. The paper is Letter to show that the size comes from the model. Page 1 takes 20 rows
  // there, because a 21st would end at 270 mm, past the limit of 269.4.
  QPrinter printer(QPrinter::HighResolution);
  const std::string pdf = Path("printed.pdf");
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  PrintPages(model, printer);
  EXPECT_EQ(printer.docName(), "Listagem de teste");
  const std::string info = Shell("pdfinfo '" + pdf + "'");
  EXPECT_EQ(PdfPageSize(info), std::make_pair(612, 792)) << info;
  EXPECT_EQ(PdfPages(info), 2);
  EXPECT_NE(Shell("pdftotext -layout '" + pdf + "' -").find("Cliente 40"), std::string::npos);

  // With a default printer set, the call below would send real pages to it. The checks above have
  // already run at this point.
  if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "a default printer is set";
  try {
    PrintPages(model);
    FAIL() << "no error";
  } catch (const db::Exception& e) {
    EXPECT_STREQ(e.what(), "There is no default printer currently selected");
  }
}

// --------------------------------------------------------------- preview

TEST_F(ReportOutput, ModalPreviewNavigatesZoomsPrintsAndSaves) {
  Rows rows(60);
  ListReport list(&rows.data);
  int printed = 0;
  std::vector<std::string> errors;
  const std::string pdf = Path("saved.pdf");
  bool ran = false;
  // PreviewModal does not return until the window closes, so the checks run inside this hook,
  // which is called with the window already open. The hook has to end by closing the window, or
  // the test would hang.
  TReportPreview::Opened = [&](TReportPreview& w) {
    // Shows that the hook was called; without this flag the test could not tell whether the
    // expectations in here ran.
    ran = true;
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), &w);
    EXPECT_EQ(w.PageCount(), 3);
    EXPECT_EQ(w.PageLabel()->text(), "Página 1 de 3");
    EXPECT_FALSE(w.PriorButton->isEnabled());
    w.NextButton->click();
    EXPECT_EQ(w.PageIndex(), 1);
    w.LastButton->click();
    EXPECT_EQ(w.PageLabel()->text(), "Página 3 de 3");
    EXPECT_FALSE(w.NextButton->isEnabled());
    w.FirstButton->click();
    EXPECT_EQ(w.PageIndex(), 0);
    // The keys, sent where the window's focus sends them.
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    auto key = [&](int k) {
      QWidget* focus = QApplication::focusWidget();
      QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
      // Falls back to the window when nothing has the focus or the focus is in another window.
      QApplication::sendEvent(focus != nullptr && w.isAncestorOf(focus) ? focus : &w, &press);
    };
    key(Qt::Key_PageDown);
    EXPECT_EQ(w.PageIndex(), 1);
    key(Qt::Key_End);
    EXPECT_EQ(w.PageIndex(), 2);
    // On the last page the key changes nothing; the index neither runs past the end nor wraps
    // round.
    key(Qt::Key_PageDown);
    EXPECT_EQ(w.PageIndex(), 2);
    key(Qt::Key_PageUp);
    EXPECT_EQ(w.PageIndex(), 1);
    key(Qt::Key_Home);
    EXPECT_EQ(w.PageIndex(), 0);
    w.SetZoom(1.0);
    key(Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(w.Zoom(), 1.25);
    key(Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(w.Zoom(), 1.0);
    EXPECT_EQ(w.ZoomBox->currentText(), "100%");

    w.SetZoom(1.0);
    const double dpi = w.logicalDpiX();
    // At zoom 1 the page has its paper size on the screen: 210 mm at 96 dpi would be about 794
    // pixels. The tolerance covers the rounding to whole pixels and is wider at zoom 2.
    EXPECT_NEAR(w.PageImage().width(), 210 / 25.4 * dpi, 1.5);
    w.SetZoom(2.0);
    EXPECT_NEAR(w.PageImage().width(), 2 * 210 / 25.4 * dpi, 2.5);
    w.SetFit(TReportPreview::TFit::WholePage);
    EXPECT_LE(w.PageImage().height(), w.height());

    w.PrintAction = [&](const TPageModel& m) {
      ++printed;
      EXPECT_EQ(m.Pages.size(), 3u);
    };
    w.PrintButton->click();
    // The preview must catch what the action throws and pass the message to ShowError, leaving the
    // window open. This action replaces the counting one, so printed stays at 1.
    w.PrintAction = [](const TPageModel&) { throw db::Exception("impressora desligada"); };
    w.ShowError = [&](const std::string& m) { errors.push_back(m); };
    w.PrintButton->click();

    std::string proposed;
    // An empty name stands for a cancelled dialog, after which nothing may be written. The
    // proposal is kept to check its name and folder.
    w.AskPdfFileName = [&](const std::string& p) {
      proposed = p;
      return std::string();
    };
    w.SaveButton->click();
    EXPECT_EQ(fs::path(proposed).filename(), "Listagem de teste.pdf");
    EXPECT_NE(fs::path(proposed).parent_path(), fs::current_path());
    EXPECT_FALSE(fs::exists(pdf));
    w.AskPdfFileName = [&](const std::string&) { return pdf; };
    w.SaveButton->click();
    EXPECT_TRUE(w.isVisible());
    // Ends the modal loop, so that PreviewModal returns to the test.
    w.CloseButton->click();
  };
  list.report.PreviewModal();
  // The hook is static and captures locals of this test by reference, so it must be cleared before
  // they go out of scope. A later test that opens a preview would otherwise call it.
  TReportPreview::Opened = nullptr;
  EXPECT_TRUE(ran);
  EXPECT_EQ(printed, 1);
  EXPECT_EQ(errors, std::vector<std::string>{"impressora desligada"});
  EXPECT_EQ(PdfPages(Shell("pdfinfo '" + pdf + "'")), 3);
}

TEST_F(ReportOutput, ThePreviewOpensAtThePagesWidthAndSavesUnderANameEndingInPdf) {
  Rows rows(60);
  ListReport list(&rows.data);
  bool ran = false;
  TReportPreview::Opened = [&](TReportPreview& w) {
    ran = true;
    // Lets pending resize and layout events through before anything is measured.
    QApplication::processEvents();
    EXPECT_EQ(w.size(), QSize(900, 720));
    EXPECT_EQ(w.Fit(), TReportPreview::TFit::Width);
    EXPECT_EQ(w.ZoomBox->currentText(), "Largura da página");
    // The page fills the window's width, as readable as on paper or more.
    EXPECT_GT(w.PageImage().width(), 780);
    EXPECT_LT(w.PageImage().width(), 900);
    EXPECT_GT(w.Zoom(), 0.95);
    // The width follows the window.
    w.resize(1200, 720);
    QApplication::processEvents();
    // The fit is a mode and not a zoom worked out once: after the resize the page is scaled again
    // for 1200 pixels without another call to SetFit.
    EXPECT_GT(w.PageImage().width(), 1080);
    EXPECT_LT(w.PageImage().width(), 1200);

    // The ending is added unless the name already has it in upper or lower case. Another ending is
    // kept and not replaced, so "ponto.txt" becomes "ponto.txt.pdf".
    const struct {
      std::string typed, saved;
    } names[] = {{Path("sem_extensao"), Path("sem_extensao.pdf")},
                 {Path("maiusculas.PDF"), Path("maiusculas.PDF")},
                 {Path("ponto.txt"), Path("ponto.txt.pdf")}};
    for (const auto& n : names) {
      w.AskPdfFileName = [&](const std::string&) { return n.typed; };
      w.SaveButton->click();
      EXPECT_TRUE(fs::exists(n.saved)) << n.saved;
    }
    // The file must exist under the completed name alone, not under the typed one as well.
    EXPECT_FALSE(fs::exists(Path("sem_extensao")));
    w.CloseButton->click();
  };
  list.report.PreviewModal();
  TReportPreview::Opened = nullptr;
  EXPECT_TRUE(ran);
}

// "Salvar PDF" proposes the report's title in the user's documents folder,
// or in the home folder when there is none: never in the program's own
// folder, among its tables.
TEST_F(ReportOutput, SavePdfProposesTheTitleInTheUsersDocumentsElseHome) {
  Rows rows(5);
  ListReport list(&rows.data);
  const std::string casa = Path("casa");
  fs::create_directories(casa);
  // Keeps the earlier value of a variable and whether it was set at all, because an unset variable
  // and an empty one are restored differently.
  struct Variavel {
    const char* nome;
    std::string antes;
    bool havia;
  };
  Variavel variaveis[] = {{"HOME", {}, false}, {"XDG_CONFIG_HOME", {}, false}};
  for (Variavel& v : variaveis) {
    const char* valor = std::getenv(v.nome);
    v.havia = valor != nullptr;
    if (v.havia) v.antes = valor;
  }
  // No user-dirs file: the documents folder is $HOME/Documents.
  setenv("HOME", casa.c_str(), 1);
  // Points at a folder that is not created, so that a user-dirs file of whoever runs the test
  // cannot redirect the documents folder.
  setenv("XDG_CONFIG_HOME", (casa + "/.config").c_str(), 1);
  const struct {
    const char* nome;
    bool documentos;  // the folder is made
    std::string pasta;
  } casos[] = {{"without a documents folder", false, casa},
               {"with a documents folder", true, casa + "/Documents"}};
  // The order matters: the second case creates the documents folder and nothing removes it, so the
  // case without it has to come first.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    if (c.documentos) fs::create_directories(casa + "/Documents");
    std::string proposed;
    TReportPreview::Opened = [&](TReportPreview& w) {
      w.AskPdfFileName = [&](const std::string& p) {
        proposed = p;
        return std::string();
      };
      w.SaveButton->click();
      w.CloseButton->click();
    };
    list.report.PreviewModal();
    TReportPreview::Opened = nullptr;
    EXPECT_EQ(proposed, c.pasta + "/Listagem de teste.pdf");
  }
  // The environment belongs to the whole process, and the tests that follow run in it too.
  for (const Variavel& v : variaveis) {
    if (v.havia) {
      setenv(v.nome, v.antes.c_str(), 1);
    } else {
      unsetenv(v.nome);
    }
  }
}

TEST_F(ReportOutput, NonModalPreviewLeavesOtherWindowsFreeAndCallsItsOwnerWhenClosed) {
  Rows rows(5);
  ListReport list(&rows.data);
  int closedCalls = 0;
  bool wasOpen = false;
  // Runs while the window is being opened, before Preview returns. The callback must not have been
  // called yet, so the count is still 0; the Esc sent at the end closes the window and brings it
  // to 1.
  TReportPreview::Opened = [&](TReportPreview& w) {
    wasOpen = w.isVisible();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(w.windowModality(), Qt::NonModal);
    EXPECT_EQ(closedCalls, 0);
    // Esc closes it, as "Fechar" does.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&w, &esc);
  };
  list.report.Preview([&] {
    ++closedCalls;
    EXPECT_TRUE(QApplication::topLevelWidgets().empty() ||
                std::none_of(QApplication::topLevelWidgets().begin(),
                             QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return dynamic_cast<TReportPreview*>(w) != nullptr; }));
  });
  TReportPreview::Opened = nullptr;
  EXPECT_TRUE(wasOpen);
  EXPECT_EQ(closedCalls, 1);
}

// An order-like page: a boxed header with a logo, a title, item lines in
// Courier New (the extended ones, scaled) and a summary under a line.
TPageModel SamplePages() {
  // The rows and the report are destroyed when this function returns, while the model lives on in
  // the caller. That works because the model carries finished texts and images and does not read
  // the dataset again.
  Rows rows(12);
  ListReport list(&rows.data);
  QImage logo(120, 60, QImage::Format_RGB32);
  logo.fill(QColor(30, 90, 160));
  auto* image = list.header->Add<TReportImage>("qrlogo");
  // The picture is assigned directly, so no file is needed. At 2:1 it is limited by the height of
  // its 30 by 11 mm box and comes out 22 mm wide.
  image->Picture = logo;
  image->SetBounds(150, 8, 30, 11);
  auto* box = list.header->Add<TReportShape>("box");
  box->SetBounds(0, 0, 190, 20);
  AddLabel(list.detail, "linha", PrintLine(139), 0, 6, 190, {"Courier New", 7, true});
  list.summary->FrameTop = true;
  return list.report.Prepare();
}

TEST_F(ReportOutput, PreviewDrawsThePageWithInkOnWhite) {
  TReportPreview w(SamplePages());
  w.resize(900, 1000);
  w.show();
  QApplication::processEvents();
  w.SetFit(TReportPreview::TFit::WholePage);
  const QImage page = w.PageImage();
  EXPECT_LE(page.height(), w.height());
  // Looks at every second pixel in both directions, which is enough to tell a drawn page from a
  // blank one.
  int dark = 0;
  for (int y = 0; y < page.height(); y += 2) {
    for (int x = 0; x < page.width(); x += 2) dark += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
  }
  EXPECT_GT(dark, 100);
  // This pixel lies in the page margin, where the paper must stay white.
  EXPECT_EQ(page.pixel(2, 2), QColor(Qt::white).rgb());
  // Nothing is drawn past the right margin (10 mm of the page's width).
  const int margin = static_cast<int>(page.width() * (200.0 / 210.0)) + 2;
  // The right margin starts at 200 of the 210 mm; the two extra pixels and the limit of 200
  // instead of pure white leave room for smoothed edges. ASSERT stops at the first bad pixel
  // instead of reporting thousands.
  for (int y = 0; y < page.height(); ++y) {
    for (int x = margin; x < page.width(); ++x) {
      ASSERT_GE(qGray(page.pixel(x, y)), 200) << x << "," << y;
    }
  }
  w.close();
}

TEST_F(ReportOutput, WithoutAPrinterImprimirSaysSoInPortuguese) {
  if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "a default printer is set";
  TReportPreview w(SamplePages());
  std::vector<std::string> errors;
  w.ShowError = [&](const std::string& m) { errors.push_back(m); };
  w.show();
  w.PrintButton->click();
  // PrintAction is left unset here, so the button takes its normal path. The user must see the
  // window's own text instead of the English message that PrintPages throws.
  EXPECT_EQ(errors, std::vector<std::string>{TReportPreview::kNoPrinterText});
  EXPECT_TRUE(w.isVisible());
  w.close();
}

// The real window on a real X server: the test starts Xvfb on a free
// display, runs this program again there with the xcb platform, and the
// child shows a preview and grabs it from the screen to preview.png under
// the build tree (artefacts/), for people to look at. Without Xvfb the test
// is skipped with a message.
constexpr const char* kChildFlag = "VORTAQ_REPORT_PREVIEW_CHILD";

TEST(ReportPreviewWindow, OpensUnderXvfbAndIsGrabbedToPng) {
  // The child is this same program with the flag set, and this check keeps it from starting a
  // server of its own.
  if (std::getenv(kChildFlag) != nullptr) GTEST_SKIP() << "the child runs the window itself";
  const fs::path out(VORTAQ_REPORT_ARTEFACTS);
  fs::create_directories(out);
  // Removes the picture of an earlier run, which could otherwise pass for the result of this one.
  fs::remove(out / "preview.png");
  // Displays apart from those the window layer's test takes (99 on).
  const testing::TXvfbRun run =
      testing::RunChildUnderXvfb("ReportPreviewWindowChild.*", kChildFlag, 140, "1280x1024x24");
  // A machine without Xvfb skips the test, but once the server is installed, failing to find a
  // display, to start it or to run the child counts as a failure.
  if (run.Server.empty()) GTEST_SKIP() << "Xvfb is not installed: no real window tested";
  ASSERT_FALSE(run.Display.empty()) << "no free display";
  ASSERT_TRUE(run.Up) << "Xvfb did not start on " << run.Display;
  ASSERT_EQ(run.ExitCode, 0) << "the child failed";
  const QImage shot((out / "preview.png").string().c_str());
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), QSize(900, 720));  // as it opens
}

// The child's side, on the X server.
TEST(ReportPreviewWindowChild, GrabsThePreviewFromTheScreen) {
  // The counterpart of the check in the parent test: in an ordinary run the flag is missing and
  // nothing is opened here.
  if (std::getenv(kChildFlag) == nullptr) GTEST_SKIP() << "runs inside the Xvfb test only";
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  bool grabbed = false;
  TReportPreview::Opened = [&](TReportPreview& w) {
    // At the origin the whole window of 900 by 720 lies inside the 1280 by 1024 screen, so the
    // grab is not cut off.
    w.move(0, 0);
    // Gives the window about 0.6 seconds to appear and be painted, as the grab reads what is on
    // the screen. The events are processed in each round because sleeping alone would not let the
    // window draw.
    for (int i = 0; i < 30; ++i) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(w.winId());
    const fs::path file = fs::path(VORTAQ_REPORT_ARTEFACTS) / "preview.png";
    grabbed = !shot.isNull() && shot.save(QString::fromStdString(file.string()), "PNG");
    // Closes the window even when the grab failed, because PreviewModal would not return
    // otherwise. The result is checked afterwards, and a failure reaches the parent through the
    // exit code.
    w.CloseButton->click();
  };
  PreviewModal(SamplePages());
  TReportPreview::Opened = nullptr;
  EXPECT_TRUE(grabbed);
}

}  // namespace report_test
}  // namespace
}  // namespace vortaq::report
