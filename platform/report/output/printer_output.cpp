/*
 * Sends a laid-out page model to a printer. The one-argument PrintPages looks up the default
 * printer and hands a high-resolution device to the overload that paints. Both return early on a
 * model without pages, so an empty report needs no printer.
 */
#include "report/printer_output.h"

#include <QPrinter>
#include <QPrinterInfo>

#include "db/classes/exceptions.h"
#include "report/page_painter.h"

namespace vortaq::report {

bool DefaultPrinterAvailable() { return !QPrinterInfo::defaultPrinter().isNull(); }

void PrintPages(const TPageModel& model) {
  if (model.Pages.empty()) return;
  const QPrinterInfo destination = QPrinterInfo::defaultPrinter();
  if (destination.isNull()) throw db::Exception("There is no default printer currently selected");
  QPrinter printer(destination, QPrinter::HighResolution);
  PrintPages(model, printer);
}

void PrintPages(const TPageModel& model, QPrinter& printer) {
  if (model.Pages.empty()) return;
  printer.setFullPage(true);
  printer.setDocName(QString::fromStdString(model.Title));
  PaintDocument(printer, model, printer.printerName().toStdString());
}

}  // namespace vortaq::report
