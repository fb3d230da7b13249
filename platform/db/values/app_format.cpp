// The application's fixed Brazilian settings and the number and date texts
// read and written under them.
#include "db/values/app_format.h"

#include <charconv>
#include <cmath>

#include "db/values/engine_text.h"
#include "library/values/date_time_text.h"
#include "library/values/number_text.h"

namespace vortaq::db {
namespace {

// Writes and reads numbers, money, dates and times under one fixed set of Brazilian settings.
// AppFormatSettings builds the set on first use, and the writers and readers take their separators
// and patterns from it. Date texts pass through the library in the engine's code page, so formats
// and input are converted on the way in and written dates return as UTF-8. A date that cannot be
// formatted gives an empty text, and the Try readers answer failure with false.
TFormatSettings MakeAppSettings() {
  TFormatSettings s;
  GetDefaultLocaleSettings(kLocalePortugueseBrazil, s);
  s.DecimalSeparator = ',';
  s.ThousandSeparator = '.';
  s.DateSeparator = '/';
  s.ShortDateFormat = "dd/mm/yyyy";
  s.TimeSeparator = ':';
  s.ShortTimeFormat = "hh:mm";
  s.LongTimeFormat = "hh:mm:ss";
  s.CurrencyString = "R$";
  s.CurrencyFormat = 2;
  s.NegCurrFormat = 9;
  s.CurrencyDecimals = 2;
  s.TwoDigitYearCenturyWindow = 50;
  return s;
}

// The figures of |value| with `digits` decimals, "." replaced by the
// settings' separator; thousands grouped when asked. Sets negative when the
// rounded value is not zero and below zero.
std::string FixedFigures(long double value, int digits, bool thousands, bool& negative) {
  if (digits < 0) digits = 0;
  if (digits > 18) digits = 18;
  // A double has at most 309 figures before the point; with the point and at most 18 decimals that
  // is 328 characters, so to_chars cannot run out of room and its error code is not looked at.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(std::fabs(value)),
                               std::chars_format::fixed, digits);
  std::string s(buf, r.ptr);
  // Looks at the rounded figures and not at value: -0.004 with 2 digits gives 0.00, which holds no
  // figure but 0, so no minus is reported.
  negative = std::signbit(value) && s.find_first_not_of("0.") != std::string::npos;
  const TFormatSettings& fs = AppFormatSettings();
  std::string intPart = s.substr(0, s.find('.'));
  std::string frac = s.find('.') == std::string::npos ? "" : s.substr(s.find('.') + 1);
  if (thousands) {
    std::string grouped;
    const std::size_t n = intPart.size();
    for (std::size_t i = 0; i < n; ++i) {
      // A separator goes in where a multiple of 3 figures is left: for 1234567 that is before i =
      // 1 and i = 4, giving 1.234.567.
      if (i > 0 && (n - i) % 3 == 0) grouped += fs.ThousandSeparator;
      grouped += intPart[i];
    }
    intPart = grouped;
  }
  return frac.empty() ? intPart : intPart + fs.DecimalSeparator + frac;
}

// Takes figures without a sign and places the minus or brackets by the layout code. With the fixed
// settings, codes 2 (R$ 1.234,50) and 9 (-R$ 1.234,50) are the ones reached.
std::string CurrencyText(const std::string& figures, bool negative) {
  const TFormatSettings& fs = AppFormatSettings();
  const std::string c = FromEngineText(fs.CurrencyString);
  const std::string& f = figures;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 0:
        return c + f;
      case 1:
        return f + c;
      case 2:
        return c + " " + f;
      default:
        return f + " " + c;
    }
  }
  switch (fs.NegCurrFormat) {
    case 0:
      return "(" + c + f + ")";
    case 1:
      return "-" + c + f;
    case 2:
      return c + "-" + f;
    case 3:
      return c + f + "-";
    case 4:
      return "(" + f + c + ")";
    case 5:
      return "-" + f + c;
    case 6:
      return f + "-" + c;
    case 7:
      return f + c + "-";
    case 8:
      return "-" + f + " " + c;
    case 9:
      return "-" + c + " " + f;
    case 10:
      return f + " " + c + "-";
    case 11:
      return c + " " + f + "-";
    case 12:
      return c + " -" + f;
    case 13:
      return f + "- " + c;
    case 14:
      return "(" + c + " " + f + ")";
    default:
      return "(" + f + " " + c + ")";
  }
}

}  // namespace

const TFormatSettings& AppFormatSettings() {
  // C++ runs the initializer of a local static once, even when several threads arrive together,
  // and the settings are const from then on.
  static const TFormatSettings settings = MakeAppSettings();
  return settings;
}

std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits) {
  // NaN and infinities have no figures to group or round, so they take the general path whatever
  // the format. That path ignores digits.
  if (std::isnan(value) || std::isinf(value) || format == ffGeneral || format == ffExponent) {
    if (precision < 1 || precision > 15) precision = 15;
    return FloatToStrGeneral(value, AppFormatSettings().DecimalSeparator, precision);
  }
  bool negative = false;
  // Besides ffFixed, the formats that get this far have their thousands grouped.
  const std::string figures = FixedFigures(value, digits, format != ffFixed, negative);
  if (format == ffCurrency) return CurrencyText(figures, negative);
  return negative ? "-" + figures : figures;
}

std::string FloatToText(long double value) {
  return FloatToStrGeneral(value, AppFormatSettings().DecimalSeparator);
}

std::string CurrToText(Currency value) {
  return CurrToStr(value, AppFormatSettings().DecimalSeparator);
}

bool TryTextToFloat(std::string_view text, long double& value) {
  // The qualifier is needed: this function's own name hides the library's three-argument one, and
  // the call would not compile without it.
  return vortaq::TryTextToFloat(text, AppFormatSettings().DecimalSeparator, value);
}

bool TryTextToCurr(std::string_view text, Currency& value) {
  return vortaq::TryTextToCurr(text, AppFormatSettings().DecimalSeparator, value);
}

std::string FormatDateTimeText(std::string_view format, TDateTime value) {
  std::string text;
  if (!TryFormatDateTime(ToEngineText(format), value, AppFormatSettings(), text)) return "";
  return FromEngineText(text);
}

std::string DateToText(TDateTime value) {
  return FormatDateTimeText(AppFormatSettings().ShortDateFormat, value);
}

std::string TimeToText(TDateTime value) {
  return FormatDateTimeText(AppFormatSettings().LongTimeFormat, value);
}

std::string DateTimeToText(TDateTime value) {
  // The format c writes the short date and adds the long time when that is not zero, so midnight
  // gives 05/03/2024 alone.
  return FormatDateTimeText("c", value);
}

bool TryTextToDate(std::string_view text, TDateTime& value) {
  return TryStrToDate(ToEngineText(text), value, AppFormatSettings());
}

bool TryTextToTime(std::string_view text, TDateTime& value) {
  return TryStrToTime(ToEngineText(text), value, AppFormatSettings());
}

bool TryTextToDateTime(std::string_view text, TDateTime& value) {
  return TryStrToDateTime(ToEngineText(text), value, AppFormatSettings());
}

}  // namespace vortaq::db
