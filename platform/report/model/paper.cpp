// Sheet sizes: A4 210 x 297 mm, Letter 8.5 x 11 in (215.9 x 279.4 mm).
#include "report/paper.h"

namespace vortaq::report {

namespace {

double ShortSide(TPaperSize s) { return s == TPaperSize::A4 ? 210.0 : 215.9; }
double LongSide(TPaperSize s) { return s == TPaperSize::A4 ? 297.0 : 279.4; }

}  // namespace

double TPaper::Width() const {
  return Orientation == TOrientation::Portrait ? ShortSide(Size) : LongSide(Size);
}

double TPaper::Height() const {
  return Orientation == TOrientation::Portrait ? LongSide(Size) : ShortSide(Size);
}

}  // namespace vortaq::report
