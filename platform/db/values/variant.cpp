// Variant values and their coercions.
#include "db/values/variant.h"

#include <cmath>
#include <limits>

#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "db/values/app_format.h"
#include "db/values/currency_bcd.h"
#include "db/values/engine_text.h"
#include "library/text/code_page.h"
#include "library/values/number_text.h"

namespace vortaq::db {
namespace {

// Holds one value of varying kind and converts it to the kind a caller asks for. type_ tells which
// member counts: i_ for integers, Boolean and Currency, u_ for varUInt64, d_ for floats and dates,
// s_ for strings and byte arrays, elements_ for variant arrays. Integer conversions meet in
// TryInt64, AsType builds on it and on the As methods, and failures leave through CastError or
// OverflowError, which name both kinds. Empty reads as zero, false or an empty text, whereas Null
// makes such conversions throw.
constexpr double kTwo63 = 9223372036854775808.0;

// The kinds whose i_ is a plain whole number. varUInt64 is left out because its value sits in u_
// and can exceed the signed range, and varCurrency because its i_ is scaled; callers handle both
// on their own.
bool IsIntegerKind(TVarType t) {
  switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean:
      return true;
    default:
      return false;
  }
}

// Currency to whole units, halves to even.
std::int64_t RoundCurrency(Currency c) {
  // Division cuts towards zero and the remainder keeps the sign of c. For -25001, q is -2, r is
  // -5001 and twice is 10002, above 10000, so q moves to -3. For 25000, twice equals the scale and
  // q = 2 is even, so it stays.
  std::int64_t q = c / kCurrencyScale;
  const std::int64_t r = c % kCurrencyScale;
  const std::int64_t twice = 2 * (r < 0 ? -r : r);
  if (twice > kCurrencyScale || (twice == kCurrencyScale && (q % 2) != 0)) q += r < 0 ? -1 : 1;
  return q;
}

// Works byte by byte, so both texts must be in the engine's code page and not in UTF-8.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AnsiUpperChar(a[i]) != AnsiUpperChar(b[i])) return false;
  return true;
}

}  // namespace

Variant Variant::Null() {
  Variant v;
  v.type_ = varNull;
  return v;
}

Variant Variant::FromCurrency(Currency c) {
  Variant v;
  v.type_ = varCurrency;
  // The amount is kept in ten-thousandths, as it came: 25000 stands for 2,5.
  v.i_ = c;
  return v;
}

Variant Variant::FromDate(TDateTime d) {
  Variant v;
  v.type_ = varDate;
  v.d_ = d;
  return v;
}

// s_ holds engine code page bytes under varString but UTF-8 under varUString and varOleStr. The
// type has to match the text, because AsString goes by it when deciding whether to convert.
Variant Variant::FromAnsiString(std::string engineText) {
  Variant v;
  v.type_ = varString;
  v.s_ = std::move(engineText);
  return v;
}

Variant Variant::FromOleStr(std::string utf8) {
  Variant v;
  v.type_ = varOleStr;
  v.s_ = std::move(utf8);
  return v;
}

Variant Variant::Array(std::vector<Variant> elements) {
  Variant v;
  v.type_ = varArray | varVariant;
  v.elements_ = std::move(elements);
  return v;
}

Variant Variant::ByteArray(std::vector<std::uint8_t> bytes) {
  Variant v;
  v.type_ = varArray | varByte;
  // The bytes go into s_ instead of becoming one Variant each, so AsBytes, ArrayCount, Element and
  // equality have to tell the two array layouts apart.
  v.s_.assign(bytes.begin(), bytes.end());
  return v;
}

bool Variant::IsOrdinal() const {
  return IsIntegerKind(type_) || type_ == varUInt64;
}

// varCurrency counts as a float although its value is in i_, so a true result does not mean that
// d_ holds the value.
bool Variant::IsFloat() const {
  return type_ == varSingle || type_ == varDouble || type_ == varCurrency;
}

// Throws in every case, which is why the converting methods can end with this call and no return.
void Variant::CastError(TVarType to) const {
  throw EVariantTypeCastError(Fmt(msg::kVarTypeCast, {VarTypeAsText(type_), VarTypeAsText(to)}));
}

void Variant::OverflowError(TVarType to) const {
  throw EVariantOverflowError(Fmt(msg::kVarOverflow, {VarTypeAsText(type_), VarTypeAsText(to)}));
}

// Brings the value to 64 bits for the integer conversions. It returns false when there is no
// number to read and leaves the cast error to the caller, but throws the overflow error itself.
// The parameter to just names the target in that message; narrower ranges are the caller's to
// check.
bool Variant::TryInt64(std::int64_t& v, TVarType to) const {
  if (type_ == varEmpty) {
    v = 0;
    return true;
  }
  if (IsIntegerKind(type_)) {
    v = i_;
    return true;
  }
  if (type_ == varUInt64) {
    if (u_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      OverflowError(to);
    v = static_cast<std::int64_t>(u_);
    return true;
  }
  if (type_ == varCurrency) {
    v = RoundCurrency(i_);
    return true;
  }
  double d = 0;
  if (type_ == varSingle || type_ == varDouble || type_ == varDate) {
    d = d_;
  } else if (IsStr()) {
    const std::string text = AsAnsiString();
    // Whole numbers are read directly first, because a detour through double loses figures above
    // 2^53: 9007199254740993 would end in 992. Texts such as 2,5 go on to the float reading.
    if (TryStrToInt64(text, v)) return true;
    long double ld;
    if (!db::TryTextToFloat(AsString(), ld)) return false;
    d = static_cast<double>(ld);
  } else {
    return false;
  }
  if (std::isnan(d)) return false;
  // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(d);
  // 2^63 is exact as a double but the largest int64 is not, hence a strict upper bound against
  // kTwo63. The lower bound -2^63 is itself a valid int64.
  if (!(r >= -kTwo63 && r < kTwo63)) OverflowError(to);
  v = static_cast<std::int64_t>(r);
  return true;
}

std::int64_t Variant::AsInt64() const {
  std::int64_t v;
  if (!TryInt64(v, varInt64)) CastError(varInt64);
  return v;
}

std::int32_t Variant::AsInteger() const {
  std::int64_t v;
  if (!TryInt64(v, varInteger)) CastError(varInteger);
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    OverflowError(varInteger);
  return static_cast<std::int32_t>(v);
}

double Variant::AsDouble() const {
  switch (type_) {
    case varEmpty:
      return 0;
    case varSingle:
    case varDouble:
    case varDate:
      return d_;
    case varCurrency:
      return CurrToDouble(i_);
    case varUInt64:
      return static_cast<double>(u_);
    default:
      break;
  }
  if (IsIntegerKind(type_)) return static_cast<double>(i_);
  if (IsStr()) {
    long double v;
    if (!db::TryTextToFloat(AsString(), v)) CastError(varDouble);
    // A long double can have a wider range than a double, so a text in between must be caught
    // before the cast.
    if (std::fabs(v) > std::numeric_limits<double>::max()) OverflowError(varDouble);
    return static_cast<double>(v);
  }
  CastError(varDouble);
}

Currency Variant::AsCurrency() const {
  if (type_ == varCurrency) return i_;
  if (type_ == varEmpty) return 0;
  if (IsIntegerKind(type_) || type_ == varUInt64) {
    const std::int64_t v = type_ == varUInt64 ? AsInt64() : i_;
    Currency c;
    // Scaling by 10000 sets the limit near 922 trillion units; 1000000000000000 overflows.
    if (__builtin_mul_overflow(v, kCurrencyScale, &c)) OverflowError(varCurrency);
    return c;
  }
  if (type_ == varSingle || type_ == varDouble || type_ == varDate) {
    // A refusal by TryFloatToCurr is reported as overflow, so NaN has to be sorted out first to
    // get the cast error.
    if (std::isnan(d_)) CastError(varCurrency);
    Currency c;
    if (!TryFloatToCurr(d_, c)) OverflowError(varCurrency);
    return c;
  }
  if (IsStr()) {
    Currency c;
    if (!db::TryTextToCurr(AsString(), c)) CastError(varCurrency);
    return c;
  }
  CastError(varCurrency);
}

TDateTime Variant::AsDate() const {
  if (type_ == varDate) return d_;
  if (IsStr()) {
    TDateTime v;
    if (TryTextToDateTime(AsString(), v)) return v;
    CastError(varDate);
  }
  // A number is taken as the day count itself: 1 becomes 31/12/1899.
  if (type_ == varEmpty || IsNumeric()) return AsDouble();
  CastError(varDate);
}

bool Variant::AsBoolean() const {
  if (type_ == varEmpty) return false;
  if (IsIntegerKind(type_)) return i_ != 0;
  if (type_ == varUInt64) return u_ != 0;
  // Tests the scaled amount, so 0,0001 is true; rounding to whole units first would make it false.
  if (type_ == varCurrency) return i_ != 0;
  if (type_ == varSingle || type_ == varDouble || type_ == varDate) return d_ != 0;
  if (IsStr()) {
    const std::string text = AsAnsiString();
    // A view into text, which must therefore outlive the comparisons below.
    std::string_view t = text;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    if (SameTextIgnoringCase(t, "True")) return true;
    if (SameTextIgnoringCase(t, "False")) return false;
    long double v;
    if (db::TryTextToFloat(AsString(), v)) return v != 0;
    CastError(varBoolean);
  }
  CastError(varBoolean);
}

std::string Variant::AsString() const {
  switch (type_) {
    case varEmpty:
      return "";
    case varBoolean:
      return i_ != 0 ? "True" : "False";
    case varSingle:
      // A float carries about 7 significant figures; with 15, 0.1f would show as
      // 0,100000001490116.
      return FloatToStrF(d_, ffGeneral, 7, 0);
    case varDouble:
      return FloatToText(d_);
    case varCurrency:
      return CurrToText(i_);
    case varDate: {
      std::string text = DateTimeToText(d_);
      // DateTimeToText gives an empty text for a value outside the calendar, and the plain day
      // count is shown in its place. NaN keeps the empty text.
      if (text.empty() && !std::isnan(d_)) text = FloatToText(d_);
      return text;
    }
    case varUInt64:
      return std::to_string(u_);
    case varString:
      return FromEngineText(s_);
    case varUString:
    case varOleStr:
      return s_;
    default:
      break;
  }
  if (IsIntegerKind(type_)) return std::to_string(i_);
  CastError(varUString);
}

std::string Variant::AsAnsiString() const {
  if (type_ == varString) return s_;
  // AsString reports varUString as the target. The error is caught and thrown anew so that the
  // message names varString, the kind asked for.
  try {
    return ToEngineText(AsString());
  } catch (const EVariantTypeCastError&) {
    CastError(varString);
  }
}

std::vector<std::uint8_t> Variant::AsBytes() const {
  if (type_ == (varArray | varByte) || type_ == varString)
    return std::vector<std::uint8_t>(s_.begin(), s_.end());
  if (type_ == (varArray | varVariant)) {
    std::vector<std::uint8_t> out;
    for (const Variant& e : elements_) {
      const std::int64_t b = e.AsInt64();
      // Thrown on the element, so the message names the element's kind and not that of the array.
      if (b < 0 || b > 255) e.OverflowError(varByte);
      out.push_back(static_cast<std::uint8_t>(b));
    }
    return out;
  }
  if (type_ == varUString || type_ == varOleStr) {
    // The bytes of a string are those of the engine's code page: Ação gives 4, not the 6 of its
    // UTF-8 form.
    const std::string a = ToEngineText(s_);
    return std::vector<std::uint8_t>(a.begin(), a.end());
  }
  CastError(varArray | varByte);
}

Variant Variant::AsType(TVarType type) const {
  // Passes type on so that both errors name the narrow target. The range is checked after
  // rounding: 32767.4 becomes the Smallint 32767, while 32768 overflows.
  auto ranged = [&](std::int64_t lo, std::int64_t hi) {
    std::int64_t v;
    if (!TryInt64(v, type)) CastError(type);
    if (v < lo || v > hi) OverflowError(type);
    return v;
  };
  switch (type) {
    case varEmpty:
      return Variant();
    case varNull:
      return Null();
    case varSmallint:
      return Variant(static_cast<std::int16_t>(ranged(-32768, 32767)));
    case varShortInt:
      return Variant(static_cast<std::int8_t>(ranged(-128, 127)));
    case varByte:
      return Variant(static_cast<std::uint8_t>(ranged(0, 255)));
    case varWord:
      return Variant(static_cast<std::uint16_t>(ranged(0, 65535)));
    case varInteger:
      return Variant(AsInteger());
    case varLongWord:
      return Variant(static_cast<unsigned>(ranged(0, 4294967295LL)));
    case varInt64:
      return Variant(static_cast<long long>(AsInt64()));
    case varUInt64: {
      // Copied directly, because the way through AsInt64 refuses values above 2^63 - 1.
      if (type_ == varUInt64) return *this;
      const std::int64_t v = AsInt64();
      if (v < 0) OverflowError(type);
      return Variant(static_cast<unsigned long long>(v));
    }
    case varSingle: {
      const double d = AsDouble();
      // Infinity and NaN exist in float and pass; a finite value beyond its range, such as 1e39,
      // must throw before the cast.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) OverflowError(type);
      return Variant(static_cast<float>(d));
    }
    case varDouble:
      return Variant(AsDouble());
    case varCurrency:
      return FromCurrency(AsCurrency());
    case varDate:
      return FromDate(AsDate());
    case varBoolean:
      return Variant(AsBoolean());
    case varUString:
      return Variant(AsString());
    case varOleStr:
      return FromOleStr(AsString());
    case varString:
      return FromAnsiString(AsAnsiString());
    default:
      break;
  }
  // Kinds without a case above, such as arrays, can be asked for just by a value that already has
  // that kind.
  if (type == type_) return *this;
  CastError(type);
}

int Variant::ArrayCount() const {
  if (type_ == (varArray | varByte)) return static_cast<int>(s_.size());
  if (type_ == (varArray | varVariant)) return static_cast<int>(elements_.size());
  CastError(varArray | varVariant);
}

Variant Variant::Element(int index) const {
  // With an index of 0 or more, a value that is no array gets its cast error from ArrayCount
  // before the bounds are compared.
  if (index < 0 || index >= ArrayCount()) throw EVariantError(std::string(msg::kVarArrayBounds));
  if (type_ == (varArray | varByte))
    return Variant(static_cast<std::uint8_t>(s_[static_cast<std::size_t>(index)]));
  return elements_[static_cast<std::size_t>(index)];
}

// Compares by value across kinds, and the order of the checks matters. Empty and Null match just
// their own kind and are settled first, since Null would throw in AsDouble. Arrays then need the
// same layout, a string equals nothing but a string, and whole numbers are compared as integers
// before the rest meets as double.
bool Variant::operator==(const Variant& o) const {
  if (type_ == varEmpty || type_ == varNull || o.type_ == varEmpty || o.type_ == varNull)
    return type_ == o.type_;
  if (IsArray() || o.IsArray()) {
    if (type_ != o.type_) return false;
    return type_ == (varArray | varByte) ? s_ == o.s_ : elements_ == o.elements_;
  }
  // Both sides are brought to UTF-8, so a varString can equal a varUString of the same text.
  if (IsStr() && o.IsStr()) return AsString() == o.AsString();
  if (IsStr() != o.IsStr()) return false;
  if (type_ == varCurrency && o.type_ == varCurrency) return i_ == o.i_;
  if ((IsIntegerKind(type_) || type_ == varUInt64) &&
      (IsIntegerKind(o.type_) || o.type_ == varUInt64)) {
    if (type_ == varUInt64 || o.type_ == varUInt64) {
      // At least one side is unsigned here, so a negative other side settles it as unequal.
      // Without this, -1 cast to unsigned would equal 18446744073709551615.
      const bool aNeg = type_ != varUInt64 && i_ < 0, bNeg = o.type_ != varUInt64 && o.i_ < 0;
      if (aNeg || bNeg) return aNeg && bNeg && i_ == o.i_;
      const std::uint64_t a = type_ == varUInt64 ? u_ : static_cast<std::uint64_t>(i_);
      const std::uint64_t b = o.type_ == varUInt64 ? o.u_ : static_cast<std::uint64_t>(o.i_);
      return a == b;
    }
    return i_ == o.i_;
  }
  // Pairs such as Integer with Double get here, so 1 equals 1.0.
  return AsDouble() == o.AsDouble();
}

std::string VarTypeAsText(TVarType type) {
  std::string name;
  // The mask takes off the array flag, so an array is named by its element kind: varArray |
  // varByte gives Array Byte.
  switch (type & varTypeMask) {
    case varEmpty:
      name = "Empty";
      break;
    case varNull:
      name = "Null";
      break;
    case varSmallint:
      name = "Smallint";
      break;
    case varInteger:
      name = "Integer";
      break;
    case varSingle:
      name = "Single";
      break;
    case varDouble:
      name = "Double";
      break;
    case varCurrency:
      name = "Currency";
      break;
    case varDate:
      name = "Date";
      break;
    case varOleStr:
      name = "OleStr";
      break;
    case varBoolean:
      name = "Boolean";
      break;
    case varVariant:
      name = "Variant";
      break;
    case varShortInt:
      name = "ShortInt";
      break;
    case varByte:
      name = "Byte";
      break;
    case varWord:
      name = "Word";
      break;
    case varLongWord:
      name = "LongWord";
      break;
    case varInt64:
      name = "Int64";
      break;
    case varUInt64:
      name = "UInt64";
      break;
    case varString:
      name = "String";
      break;
    case varUString:
      name = "UnicodeString";
      break;
    default:
      name = "Unknown";
      break;
  }
  return (type & varArray) ? "Array " + name : name;
}

Variant Null() {
  return Variant::Null();
}

Variant Unassigned() {
  return Variant();
}

Variant VarArrayOf(std::vector<Variant> elements) {
  return Variant::Array(std::move(elements));
}

std::string VarToStr(const Variant& v) {
  // Null alone is excused; an array still throws in AsString.
  return v.IsNull() ? std::string() : v.AsString();
}

}  // namespace vortaq::db
