// TPaper: the sheet a report is laid out on: its size (A4 or Letter), its
// orientation and its four margins, all in millimetres. The printable area
// is the sheet less the margins; bands are as wide as it.
#pragma once

namespace vortaq::report {

enum class TPaperSize { A4, Letter };
enum class TOrientation { Portrait, Landscape };

struct TPaper {
  TPaperSize Size = TPaperSize::A4;
  TOrientation Orientation = TOrientation::Portrait;
  double LeftMargin = 10.0;
  double TopMargin = 10.0;
  double RightMargin = 10.0;
  double BottomMargin = 10.0;

  // The sheet as it lies (landscape swaps the sides).
  double Width() const;
  double Height() const;
  double PrintableWidth() const { return Width() - LeftMargin - RightMargin; }
  // Where the printable area ends, measured from the top of the sheet.
  double PrintableBottom() const { return Height() - BottomMargin; }
};

}  // namespace vortaq::report
