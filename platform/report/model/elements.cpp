// Placement of the elements in their band. Text scaling keeps the run on
// the side its alignment anchors it to: a left-aligned run may grow to the
// printable area's right edge, a right-aligned one back to its left edge,
// a centred one equally both ways.
#include "report/elements.h"

#include <algorithm>

#include "db/classes/exceptions.h"
#include "db/datasets/data_set.h"

namespace vortaq::report {

namespace {

double Placed(TAlignment a, double left, double width, double runWidth) {
  switch (a) {
    case TAlignment::Right:
      return left + width - runWidth;
    case TAlignment::Center:
      return left + (width - runWidth) / 2.0;
    case TAlignment::Left:
      break;
  }
  return left;
}

// The widest run the alignment lets the box hold inside the printable width.
double Room(TAlignment a, double left, double width, double printable) {
  switch (a) {
    case TAlignment::Right:
      return left + width;
    case TAlignment::Center: {
      const double centre = left + width / 2.0;
      return 2.0 * std::min(centre, printable - centre);
    }
    case TAlignment::Left:
      break;
  }
  return printable - left;
}

// One run of text at (left, top) inside the band, scaled down to the room
// its alignment leaves when it is too wide for the printable width.
void PrintRun(const TPrintContext& c, TPage& page, const std::string& text, TReportFont font,
              TAlignment alignment, double left, double top, double width) {
  if (text.empty()) return;
  const QString q = QString::fromStdString(text);
  double runWidth = TextWidth(font, q);
  const double room = Room(alignment, left, width, c.PrintableWidth);
  if (runWidth > room && room > 0) {
    const double natural = font.Size;
    font.Size = natural * room / runWidth;
    runWidth = TextWidth(font, q);
    // Measures are not exactly linear in the size; step down until it fits.
    for (int i = 0; i < 20 && runWidth > room; ++i) {
      font.Size *= 0.998;
      runWidth = TextWidth(font, q);
    }
  }
  TPageText run;
  run.Left = c.BandLeft + Placed(alignment, left, width, runWidth);
  run.Top = c.BandTop + top;
  run.Width = runWidth;
  run.Height = LineHeight(font);
  run.Ascent = Ascent(font);
  run.Text = text;
  run.Font = font;
  page.Items.emplace_back(std::move(run));
}

}  // namespace

void TReportElement::SetBounds(double left, double top, double width, double height) {
  Left = left;
  Top = top;
  Width = width;
  Height = height;
}

void TReportTextElement::Print(const TPrintContext& context, TPage& page) const {
  PrintRun(context, page, Text(context), Font, Alignment, Left, Top, Width);
}

std::string TReportDBText::Text(const TPrintContext&) const {
  if (DataSet == nullptr) throw db::EDatabaseError(Name() + ": Missing DataSet property");
  return DataSet->FieldByName(DataField)->DisplayText();
}

std::string TReportSysData::Text(const TPrintContext& context) const {
  QString datum;
  switch (Data) {
    case TSysData::PageNumber:
      datum = QString::number(context.PageNumber);
      break;
    case TSysData::Date:
      datum = context.PrintedAt.toString(QStringLiteral("dd/MM/yyyy"));
      break;
    case TSysData::DateTime:
      datum = context.PrintedAt.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
      break;
    case TSysData::Time:
      datum = context.PrintedAt.toString(QStringLiteral("hh:mm:ss"));
      break;
    case TSysData::ReportTitle:
      return Caption + context.ReportTitle;
  }
  return Caption + datum.toStdString();
}

std::vector<std::string> TReportMemo::WrappedLines() const {
  std::vector<std::string> out;
  for (const std::string& line : Lines) {
    QString rest = QString::fromStdString(line);
    if (!WordWrap || TextWidth(Font, rest) <= Width) {
      out.push_back(line);
      continue;
    }
    while (!rest.isEmpty()) {
      if (TextWidth(Font, rest) <= Width) {
        out.push_back(rest.toStdString());
        break;
      }
      // The longest prefix that fits (widths grow with length).
      qsizetype lo = 1;
      qsizetype hi = rest.size();
      while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (TextWidth(Font, rest.left(mid)) <= Width) {
          lo = mid;
        } else {
          hi = mid - 1;
        }
      }
      qsizetype cut = lo;
      // Break after the last blank of the prefix when it has one.
      const qsizetype blank = rest.left(lo + 1).lastIndexOf(QLatin1Char(' '));
      if (blank > 0) cut = blank;
      QString head = rest.left(cut);
      while (head.endsWith(QLatin1Char(' '))) head.chop(1);
      out.push_back(head.toStdString());
      rest = rest.mid(cut);
      while (rest.startsWith(QLatin1Char(' '))) rest.remove(0, 1);
    }
  }
  return out;
}

void TReportMemo::Print(const TPrintContext& context, TPage& page) const {
  const double lineHeight = LineHeight(Font);
  double y = 0;
  for (const std::string& line : WrappedLines()) {
    if (y + lineHeight > Height + 0.01) break;
    PrintRun(context, page, line, Font, Alignment, Left, Top + y, Width);
    y += lineHeight;
  }
}

bool TReportImage::LoadFromFile(const std::string& path) {
  return Picture.load(QString::fromStdString(path));
}

void TReportImage::Print(const TPrintContext& context, TPage& page) const {
  if (Picture.isNull() || Height <= 0) return;
  TPageImage image;
  image.Image = Picture;
  image.Width = Width;
  image.Height = Height;
  if (!Stretch) {
    const double scale = std::min(Width / Picture.width(), Height / Picture.height());
    image.Width = Picture.width() * scale;
    image.Height = Picture.height() * scale;
  }
  image.Left = context.BandLeft + Left + (Width - image.Width) / 2.0;
  image.Top = context.BandTop + Top + (Height - image.Height) / 2.0;
  page.Items.emplace_back(std::move(image));
}

bool TReportShape::Shown() const {
  if (!Enabled) return false;
  return Shape == TShapeType::VerticalLine ? Height > 0 : Width > 0;
}

void TReportShape::Print(const TPrintContext& context, TPage& page) const {
  const double x = context.BandLeft + Left;
  const double y = context.BandTop + Top;
  switch (Shape) {
    case TShapeType::Rectangle:
      page.Items.emplace_back(TPageRect{x, y, Width, Height, PenWidth});
      break;
    case TShapeType::HorizontalLine:
      page.Items.emplace_back(TPageLine{x, y, x + Width, y, PenWidth});
      break;
    case TShapeType::VerticalLine:
      page.Items.emplace_back(TPageLine{x, y, x, y + Height, PenWidth});
      break;
  }
}

}  // namespace vortaq::report
