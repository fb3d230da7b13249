// The PDF output: the page model written to a PDF file at 300 dpi, one
// page per sheet of the model's paper, the report title as the document
// title, the fonts embedded. A model without pages gives one blank sheet,
// so that the file is still a valid document for whoever opens or sends it.
#pragma once

#include <string>

#include "report/page_model.h"

namespace vortaq::report {

// Writes model to path (replacing it). Raises EFCreateError when the file
// cannot be created.
void ExportPdf(const TPageModel& model, const std::string& path);

}  // namespace vortaq::report
