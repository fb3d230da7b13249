// The layout pass: places every band instance of a report on pages and
// turns its elements into the page model.
//
// Invariants kept here:
//   1. Every page begins with its page header instance (unless that
//      instance's hook leaves it out); nothing else prints above it.
//   2. A band instance lies whole on one page; its hook has run, so its
//      height is final, before its place is chosen.
//   3. An instance that does not fit under what the page already holds
//      starts a new page. One that does not fit even on a page holding no
//      more than its page header is placed there anyway and runs past the
//      bottom margin: it is never dropped and never starts page after page.
//   4. The title prints once, first on page 1; the summary once, last.
#include <QDateTime>
#include <vector>

#include "db/datasets/data_set.h"
#include "report/report.h"

namespace vortaq::report {

namespace {

// Puts a dataset back on the record it was on, whatever happens while the
// report runs through it.
class TRecordKeeper {
 public:
  explicit TRecordKeeper(db::TDataSet& d) : data_(d), mark_(d.GetBookmark()) {
    data_.DisableControls();
  }
  ~TRecordKeeper() {
    try {
      if (!mark_.empty() && data_.BookmarkValid(mark_)) data_.GotoBookmark(mark_);
    } catch (...) {  // the report's own error is the one to report
    }
    data_.EnableControls();
  }
  TRecordKeeper(const TRecordKeeper&) = delete;
  TRecordKeeper& operator=(const TRecordKeeper&) = delete;

 private:
  db::TDataSet& data_;
  db::TBookmark mark_;
};

class TLayout {
 public:
  TLayout(TReport& report, TPageModel& model) : report_(report), model_(model) {
    context_.BandLeft = report.Page.LeftMargin;
    context_.PrintableWidth = report.Page.PrintableWidth();
    context_.ReportTitle = report.ReportTitle;
    context_.PrintedAt = report.Clock ? report.Clock() : QDateTime::currentDateTime();
    for (const auto& band : report.Bands()) {
      if (band->BandType() == TBandType::PageHeader && band->Enabled) pageHeader_ = band.get();
    }
  }

  void Run() {
    if (!report_.PrintIfEmpty && AllDataEmpty()) return;
    NewPage();
    PrintEach(TBandType::Title);
    for (const auto& band : report_.Bands()) {
      if (!band->Enabled) continue;
      if (band->BandType() == TBandType::Detail) {
        PrintInstance(*band);
      } else if (band->BandType() == TBandType::SubDetail && band->DataSet != nullptr &&
                 band->DataSet->Active()) {
        db::TDataSet& data = *band->DataSet;
        TRecordKeeper keeper(data);
        for (data.First(); !data.Eof(); data.Next()) PrintInstance(*band);
      }
    }
    PrintEach(TBandType::Summary);
  }

 private:
  bool AllDataEmpty() const {
    bool any = false;
    for (const auto& band : report_.Bands()) {
      if (band->BandType() != TBandType::SubDetail || band->DataSet == nullptr) continue;
      any = true;
      if (band->DataSet->Active() && !band->DataSet->IsEmpty()) return false;
    }
    return any;
  }

  void PrintEach(TBandType type) {
    for (const auto& band : report_.Bands()) {
      if (band->BandType() == type && band->Enabled) PrintInstance(*band);
    }
  }

  void NewPage() {
    model_.Pages.emplace_back();
    y_ = report_.Page.TopMargin;
    if (pageHeader_ != nullptr) {
      bool print = true;
      if (pageHeader_->BeforePrint) pageHeader_->BeforePrint(*pageHeader_, print);
      if (print) Place(*pageHeader_);
    }
    bodyStart_ = y_;
  }

  void PrintInstance(TReportBand& band) {
    bool print = true;
    if (band.BeforePrint) band.BeforePrint(band, print);
    if (!print) return;
    if (y_ + band.Height > report_.Page.PrintableBottom() + 1e-9 && y_ > bodyStart_) NewPage();
    Place(band);
  }

  void Place(const TReportBand& band) {
    TPage& page = model_.Pages.back();
    context_.BandTop = y_;
    context_.PageNumber = static_cast<int>(model_.Pages.size());
    const double left = context_.BandLeft;
    const double right = left + context_.PrintableWidth;
    if (band.FrameTop) page.Items.emplace_back(TPageLine{left, y_, right, y_, band.FramePenWidth});
    for (const auto& element : band.Elements()) {
      if (element->Shown()) element->Print(context_, page);
    }
    const double bottom = y_ + band.Height;
    if (band.FrameBottom) {
      page.Items.emplace_back(TPageLine{left, bottom, right, bottom, band.FramePenWidth});
    }
    y_ = bottom;
  }

  TReport& report_;
  TPageModel& model_;
  TPrintContext context_;
  TReportBand* pageHeader_ = nullptr;
  double y_ = 0;
  double bodyStart_ = 0;  // where the page's first band after its header goes
};

}  // namespace

TPageModel TReport::Prepare() {
  TPageModel model;
  model.Title = ReportTitle;
  model.Paper = Page;
  TLayout(*this, model).Run();
  return model;
}

}  // namespace vortaq::report
