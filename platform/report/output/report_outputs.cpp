// The report's outputs: each prepares the pages anew (datasets and texts
// may have changed since the last time) and hands them to its back-end.
#include "report/pdf_output.h"
#include "report/preview.h"
#include "report/printer_output.h"
#include "report/report.h"

namespace vortaq::report {

void TReport::ExportToPdf(const std::string& path) { ExportPdf(Prepare(), path); }

void TReport::Print() { PrintPages(Prepare()); }

void TReport::PreviewModal(QWidget* parent) { report::PreviewModal(Prepare(), parent); }

void TReport::Preview(const std::function<void()>& onClosed, QWidget* parent) {
  report::Preview(Prepare(), onClosed, parent);
}

}  // namespace vortaq::report
