// The printer output: the page model sent to a printer at its high
// resolution, without a dialog, full page (the model holds the margins),
// the report title as the job's name. A model without pages (a report
// left empty on purpose) starts no job.
#pragma once

#include "report/page_model.h"

class QPrinter;

namespace vortaq::report {

// Whether the system has a default printer to print on.
bool DefaultPrinterAvailable();
// Prints model on the system's default printer. Raises Exception "There
// is no default printer currently selected" when the system has none.
void PrintPages(const TPageModel& model);
// Prints model on printer as it is set up (its destination, its output
// file), after setting the paper, the resolution and the document name.
void PrintPages(const TPageModel& model, QPrinter& printer);

}  // namespace vortaq::report
