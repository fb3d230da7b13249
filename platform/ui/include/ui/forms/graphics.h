// Colours and fonts as the windows describe them: colours in the framework's
// 0x00BBGGRR form, with the system colours (window, inactive border, active
// caption, ...) as fixed values resolved to the classic desktop palette, so
// that a window looks the same whatever the host's theme. Fonts carry a
// size in points or a height in pixels, whichever the window gives.
#pragma once

#include <cstdint>
#include <string>

class QColor;
class QFont;

namespace vortaq::ui {

using TColor = std::uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;

// System colours: the top byte marks them.
constexpr TColor clActiveCaption = 0xFF000002;
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clInactiveBorder = 0xFF00000B;
constexpr TColor clHighlight = 0xFF00000D;
constexpr TColor clHighlightText = 0xFF00000E;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clBtnText = 0xFF000012;
constexpr TColor clInfoBk = 0xFF000018;

// Red, green and blue of a colour (system colours resolved).
QColor ToQColor(TColor color);
TColor FromRGB(int red, int green, int blue);

struct TFont {
  std::string Name;  // empty: the application's default family
  int Size = 0;      // points; 0: the default size unless Height is set
  int Height = 0;    // pixels; wins over Size when not 0
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  TColor Color = clWindowText;

  bool operator==(const TFont&) const = default;
};

// base with what the font sets.
QFont ToQFont(const TFont& font, const QFont& base);

}  // namespace vortaq::ui
