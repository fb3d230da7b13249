// Colours and fonts onto Qt: system colours resolve to the classic desktop
// palette, fixed whatever the host's theme.
#include "ui/forms/graphics.h"

#include <QColor>
#include <QFont>

namespace vortaq::ui {

namespace {

QColor SystemColor(TColor color) {
  switch (color & 0xFFu) {
    case 0x02:
      return QColor(153, 180, 209);  // active caption
    case 0x05:
      return QColor(255, 255, 255);  // window
    case 0x08:
      return QColor(0, 0, 0);  // window text
    case 0x0B:
      return QColor(244, 247, 252);  // inactive border
    case 0x0D:
      return QColor(51, 153, 255);  // highlight
    case 0x0E:
      return QColor(255, 255, 255);  // highlight text
    case 0x0F:
      return QColor(240, 240, 240);  // button face
    case 0x12:
      return QColor(0, 0, 0);  // button text
    case 0x18:
      return QColor(255, 255, 225);  // hint background
    default:
      return QColor(240, 240, 240);
  }
}

}  // namespace

QColor ToQColor(TColor color) {
  if ((color & 0xFF000000u) == 0xFF000000u) return SystemColor(color);
  return QColor(static_cast<int>(color & 0xFFu), static_cast<int>((color >> 8) & 0xFFu),
                static_cast<int>((color >> 16) & 0xFFu));
}

TColor FromRGB(int red, int green, int blue) {
  return static_cast<TColor>(red & 0xFF) | (static_cast<TColor>(green & 0xFF) << 8) |
         (static_cast<TColor>(blue & 0xFF) << 16);
}

QFont ToQFont(const TFont& font, const QFont& base) {
  QFont f = base;
  if (!font.Name.empty()) f.setFamily(QString::fromStdString(font.Name));
  if (font.Height > 0) {
    f.setPixelSize(font.Height);
  } else if (font.Size > 0) {
    f.setPointSize(font.Size);
  }
  f.setBold(font.Bold);
  f.setItalic(font.Italic);
  f.setUnderline(font.Underline);
  return f;
}

}  // namespace vortaq::ui
