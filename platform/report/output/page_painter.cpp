/*
 * Turns the millimetre page model into drawing on a Qt device. PaintDocument runs a paged device
 * through the whole model and RenderPage makes an image of one page; both hand each page to
 * PaintPage with the device's own resolution, so every output shares one drawing path.
 */
#include "report/page_painter.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>
#include <cmath>

#include "db/classes/exceptions.h"
#include "db/classes/messages.h"

namespace vortaq::report {

namespace {

constexpr double kPageMmPerInch = 25.4;

}  // namespace

// Zero margins put the origin at the sheet's corner, as the model's positions already include the
// margins.
QPageLayout PageLayoutOf(const TPaper& paper) {
  const QPageSize size(paper.Size == TPaperSize::A4 ? QPageSize::A4 : QPageSize::Letter);
  const QPageLayout::Orientation o = paper.Orientation == TOrientation::Landscape
                                         ? QPageLayout::Landscape
                                         : QPageLayout::Portrait;
  return QPageLayout(size, o, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

void PaintPage(QPainter& painter, const TPage& page, double dpi) {
  // Device pixels per millimetre: at 300 dpi about 11.81, so 10 mm become 118 pixels.
  const double k = dpi / kPageMmPerInch;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.setBrush(Qt::NoBrush);
  for (const TPageItem& item : page.Items) {
    if (const auto* t = std::get_if<TPageText>(&item)) {
      // Draws at the size the widths were measured at and scales the painter instead, so the run
      // keeps its measured width: a 9 pt run is drawn at 72 pt with scale 0.125.
      TReportFont reference = t->Font;
      reference.Size = kReferenceFontSize;
      const double scale = t->Font.Size / kReferenceFontSize;
      painter.save();
      // drawText places the baseline, hence the ascent. Moving before scaling keeps the offset in
      // unscaled pixels.
      painter.translate(t->Left * k, (t->Top + t->Ascent) * k);
      painter.scale(scale, scale);
      painter.setPen(Qt::black);
      painter.setFont(ToQFont(reference));
      painter.drawText(QPointF(0, 0), QString::fromStdString(t->Text));
      painter.restore();
    } else if (const auto* l = std::get_if<TPageLine>(&item)) {
      // At least one pixel wide: 0.1 mm at 96 dpi would be 0.38.
      painter.setPen(QPen(Qt::black, std::max(1.0, l->PenWidth * k)));
      painter.drawLine(QPointF(l->X1 * k, l->Y1 * k), QPointF(l->X2 * k, l->Y2 * k));
    } else if (const auto* r = std::get_if<TPageRect>(&item)) {
      painter.setPen(QPen(Qt::black, std::max(1.0, r->PenWidth * k)));
      painter.drawRect(QRectF(r->Left * k, r->Top * k, r->Width * k, r->Height * k));
    } else if (const auto* i = std::get_if<TPageImage>(&item)) {
      painter.drawImage(QRectF(i->Left * k, i->Top * k, i->Width * k, i->Height * k), i->Image);
    }
  }
  painter.restore();
}

void PaintDocument(QPagedPaintDevice& device, const TPageModel& model, const std::string& target) {
  device.setPageLayout(PageLayoutOf(model.Paper));
  QPainter painter;
  if (!painter.begin(&device)) {
    throw db::EFCreateError(db::Fmt(db::msg::kFCreateError, {target, ""}));
  }
  const double dpi = device.logicalDpiX();
  for (std::size_t p = 0; p < model.Pages.size(); ++p) {
    // The device starts on its first page, so only later pages ask for a new one.
    if (p > 0) device.newPage();
    PaintPage(painter, model.Pages[p], dpi);
  }
  painter.end();
}

QImage RenderPage(const TPageModel& model, int pageIndex, double dpi) {
  const double k = dpi / kPageMmPerInch;
  QImage image(static_cast<int>(std::lround(model.Paper.Width() * k)),
               static_cast<int>(std::lround(model.Paper.Height() * k)), QImage::Format_RGB32);
  const int dotsPerMeter = static_cast<int>(std::lround(dpi / kPageMmPerInch * 1000.0));
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  image.fill(Qt::white);
  if (pageIndex >= 0 && pageIndex < static_cast<int>(model.Pages.size())) {
    QPainter painter(&image);
    // Uses the image's whole-number resolution, which Qt also uses to size fonts, rather than dpi.
    // A page index out of range leaves a blank sheet.
    PaintPage(painter, model.Pages[static_cast<std::size_t>(pageIndex)], image.logicalDpiX());
  }
  return image;
}

}  // namespace vortaq::report
