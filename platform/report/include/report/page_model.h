// The page model: what a prepared report looks like, page by page, with no
// dataset or band left in it. Every position is in millimetres from the
// top left corner of the sheet; every output (PDF, printer, preview) paints
// exactly this and nothing else, so tests of the layout look here.
//
// A page holds its items in drawing order: text runs (one line each, in
// one font; the size already reduced when the run had to be scaled to fit
// the printable width), lines, rectangles (outlines) and images scaled into
// their boxes.
#pragma once

#include <QImage>
#include <string>
#include <variant>
#include <vector>

#include "report/fonts.h"
#include "report/paper.h"

namespace vortaq::report {

struct TPageText {
  double Left = 0, Top = 0, Width = 0, Height = 0;  // the run's box
  double Ascent = 0;                                // baseline below Top
  std::string Text;                                 // UTF-8
  TReportFont Font;
};

struct TPageLine {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  double PenWidth = 0;
};

struct TPageRect {
  double Left = 0, Top = 0, Width = 0, Height = 0;
  double PenWidth = 0;
};

struct TPageImage {
  double Left = 0, Top = 0, Width = 0, Height = 0;
  QImage Image;
};

using TPageItem = std::variant<TPageText, TPageLine, TPageRect, TPageImage>;

struct TPage {
  std::vector<TPageItem> Items;

  std::vector<TPageText> Texts() const;
  // The first run whose text is text, or nullptr.
  const TPageText* FindText(const std::string& text) const;
};

struct TPageModel {
  std::string Title;  // the document name of every output
  TPaper Paper;
  std::vector<TPage> Pages;

  // One line per item ("1 text 10.00 25.00 w=.. h=.. Arial 10 b |Caption|"),
  // for tests and for looking at a layout without drawing it.
  std::string Dump() const;
};

}  // namespace vortaq::report
