// Report fonts: a font as the layouts name it (family, size in points,
// bold, italic), the family actually drawn for it, and its measures in
// millimetres.
//
// The layouts name Arial, Courier New and Times New Roman; they are drawn
// with the metric-compatible Liberation Sans, Liberation Mono and Liberation
// Serif, so that every width the layouts were designed with holds. Other
// names are drawn as named (the font system picks its nearest). Measures
// are taken unhinted at a high resolution, so that they do not depend on
// the screen and agree with what PDF and printer outputs draw. Measuring
// needs a QGuiApplication.
#pragma once

#include <QFont>
#include <QString>
#include <string>
#include <vector>

namespace vortaq::report {

struct TReportFont {
  std::string Name = "Arial";
  double Size = 10.0;  // points
  bool Bold = false;
  bool Italic = false;

  bool operator==(const TReportFont&) const = default;
};

// The size fonts are measured and drawn at, scaled to the size asked for:
// at a whole number of dots per inch its em is a whole number of pixels,
// so the font system's rounding of pixel sizes cannot change widths.
inline constexpr double kReferenceFontSize = 72.0;

// The family drawn for a family name ("Arial" -> "Liberation Sans").
std::string DrawnFamily(const std::string& name);

// The Qt font that draws f at its point size, unhinted.
QFont ToQFont(const TReportFont& f);

// The advance width of text in f, in millimetres.
double TextWidth(const TReportFont& f, const QString& text);
// The height of one line of f (ascent + descent) and its ascent, in mm.
double LineHeight(const TReportFont& f);
double Ascent(const TReportFont& f);

// The drawn families that are not installed (empty when all are): the
// program checks this at start and the install scripts add the fonts.
std::vector<std::string> MissingReportFonts();

}  // namespace vortaq::report
