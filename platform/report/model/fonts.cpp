// Measures are taken at a reference size of 72 pt on a 1200 dpi device, an
// em of exactly 1200 pixels, and scaled to the size asked for: the font
// system rounds other sizes to whole pixels, which would make a 7 pt line
// 0.3% wider than its design. Outlines scale linearly, so the scaled
// measure is the design's.
#include "report/fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <array>
#include <map>
#include <tuple>
#include <utility>

namespace vortaq::report {

namespace {

constexpr double kMeasureDpi = 1200.0;
constexpr double kMmPerInch = 25.4;

constexpr std::array<std::pair<const char*, const char*>, 3> kSubstitutes = {{
    {"Arial", "Liberation Sans"},
    {"Courier New", "Liberation Mono"},
    {"Times New Roman", "Liberation Serif"},
}};

const QImage& MeasureDevice() {
  static const QImage device = [] {
    QImage image(1, 1, QImage::Format_RGB32);
    const int dotsPerMeter = static_cast<int>(kMeasureDpi / kMmPerInch * 1000.0 + 0.5);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return image;
  }();
  return device;
}

// The metrics of f's face at the reference size, kept per face: a report
// measures thousands of runs in a handful of faces. Per thread, as Qt's
// font objects are.
const QFontMetricsF& Metrics(const TReportFont& f) {
  thread_local std::map<std::tuple<std::string, bool, bool>, QFontMetricsF> faces;
  const auto key = std::make_tuple(f.Name, f.Bold, f.Italic);
  auto it = faces.find(key);
  if (it == faces.end()) {
    TReportFont reference = f;
    reference.Size = kReferenceFontSize;
    it = faces.emplace(key, QFontMetricsF(ToQFont(reference), &MeasureDevice())).first;
  }
  return it->second;
}

// Device pixels of the reference size to millimetres at the size of f.
double ToMm(const TReportFont& f, double devicePixels) {
  return devicePixels * kMmPerInch / MeasureDevice().logicalDpiX() * f.Size / kReferenceFontSize;
}

}  // namespace

std::string DrawnFamily(const std::string& name) {
  for (const auto& [named, drawn] : kSubstitutes) {
    if (QString::fromStdString(name).compare(QLatin1String(named), Qt::CaseInsensitive) == 0) {
      return drawn;
    }
  }
  return name;
}

QFont ToQFont(const TReportFont& f) {
  QFont font(QString::fromStdString(DrawnFamily(f.Name)));
  font.setPointSizeF(f.Size);
  font.setBold(f.Bold);
  font.setItalic(f.Italic);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::PreferOutline);
  return font;
}

double TextWidth(const TReportFont& f, const QString& text) {
  return ToMm(f, Metrics(f).horizontalAdvance(text));
}

double LineHeight(const TReportFont& f) {
  const QFontMetricsF& m = Metrics(f);
  return ToMm(f, m.ascent() + m.descent());
}

double Ascent(const TReportFont& f) { return ToMm(f, Metrics(f).ascent()); }

std::vector<std::string> MissingReportFonts() {
  const QStringList installed = QFontDatabase::families();
  std::vector<std::string> missing;
  for (const auto& [named, drawn] : kSubstitutes) {
    if (!installed.contains(QLatin1String(drawn), Qt::CaseInsensitive)) missing.emplace_back(drawn);
  }
  return missing;
}

}  // namespace vortaq::report
