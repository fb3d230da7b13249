// Painting the page model. Every output draws pages through PaintPage, so
// PDF, printer and preview show the same thing: positions in millimetres
// become device pixels at the device's resolution, fonts are drawn at
// their point sizes through ToQFont.
#pragma once

#include <QImage>
#include <QPageLayout>

#include "report/page_model.h"

class QPainter;
class QPagedPaintDevice;

namespace vortaq::report {

// The page layout of paper: its sheet size and orientation, no margins
// (the model already holds them).
QPageLayout PageLayoutOf(const TPaper& paper);

// Paints page on painter, whose device is at dpi dots per inch, with the
// sheet's top left corner at the painter's origin.
void PaintPage(QPainter& painter, const TPage& page, double dpi);

// Every page of model on device (a PDF writer or a printer), one sheet
// each. Raises EFCreateError when the device cannot be started.
void PaintDocument(QPagedPaintDevice& device, const TPageModel& model, const std::string& target);

// One page drawn on a white image at dpi dots per inch (the preview).
QImage RenderPage(const TPageModel& model, int pageIndex, double dpi);

}  // namespace vortaq::report
