// TReport: a page report: its paper, title and bands, and the outputs.
//
// Print order, page by page:
//   - the page header at the top of every page, the first included;
//   - the title once, on the first page, under the page header;
//   - the detail and sub-detail bands in the order they were added: a
//     detail band once, a sub-detail band once per record of its dataset
//     (from the first record to the end, the dataset's current record put
//     back afterwards; none while the dataset is closed);
//   - the summary once, after the last record.
// A band instance never splits: one that does not fit in what is left of
// the page starts a new page (with its page header). The report prints
// even when its datasets have no records, unless PrintIfEmpty is false and
// every sub-detail dataset is empty, when it has no pages at all.
//
// Prepare runs the layout pass (report_layout.cpp) and gives the page
// model; the outputs prepare and then paint that model.
#pragma once

#include <QDateTime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "report/band.h"
#include "report/page_model.h"
#include "report/paper.h"

class QWidget;

namespace vortaq::report {

class TReport {
 public:
  TReport() = default;
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  // A new band owned by the report.
  TReportBand* AddBand(TBandType type, double height);
  const std::vector<std::unique_ptr<TReportBand>>& Bands() const { return bands_; }
  // The element named name in any band, or nullptr; FindAs also checks
  // its kind.
  TReportElement* FindElement(const std::string& name) const;
  template <class T>
  T* FindAs(const std::string& name) const {
    return dynamic_cast<T*>(FindElement(name));
  }

  // The layout pass: every band instance placed on pages.
  TPageModel Prepare();

  // Outputs (report_outputs.cpp). Print sends the pages to the default
  // printer without a dialog. PreviewModal returns when the preview window
  // closes; Preview shows it without blocking the program's other windows,
  // returns when it closes, and then calls onClosed (the owner runs its
  // activation again there).
  void ExportToPdf(const std::string& path);
  void Print();
  // parent: the window that asks (nullptr: none).
  void PreviewModal(QWidget* parent = nullptr);
  void Preview(const std::function<void()>& onClosed, QWidget* parent = nullptr);

  std::string ReportTitle;  // also the document name of every output
  TPaper Page;
  bool PrintIfEmpty = true;
  // The moment dates and times print; empty means now.
  std::function<QDateTime()> Clock;

 private:
  std::vector<std::unique_ptr<TReportBand>> bands_;
};

}  // namespace vortaq::report
