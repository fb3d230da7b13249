// Numeric and Boolean fields over the engine's encodings.
#include "db/fields/numeric_fields.h"

#include <cmath>
#include <cstring>

#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "db/values/app_format.h"
#include "db/values/currency_bcd.h"
#include "db/values/engine_text.h"
#include "library/text/code_page.h"
#include "library/values/number_text.h"
#include "library/values/rtl_errors.h"
#include "library/values/stored_value.h"

namespace vortaq::db {
namespace {

// Converts between the raw bytes of a record buffer and numbers, currency amounts, Booleans, text
// and variants. Integer fields share one path: getters read through TryGet and Load, setters end
// in Put, which checks the range and calls Store, so a subclass mostly replaces just Load and
// Store. Float setters end in SetAsFloat and BCD setters in SetAsCurrency, where the limits are
// tested before the buffer is written. A null reads as 0, false, empty text or a Null variant, and
// setting empty text clears the field.
constexpr double kTwo63 = 9223372036854775808.0;

// A float rounded half to even to a 64-bit integer; false outside.
bool RoundToInt64(double v, std::int64_t& out) {
  if (!std::isfinite(v)) return false;
  // In the default rounding mode nearbyint takes halves to the even neighbour: 2.5 gives 2 and 3.5
  // gives 4.
  const double r = std::nearbyint(v);
  // The upper bound is strict because 2^63 is exact as a double but one too large for the integer,
  // while -2^63 still fits.
  if (!(r >= -kTwo63 && r < kTwo63)) return false;
  out = static_cast<std::int64_t>(r);
  return true;
}

// Currency to whole units, halves to even.
std::int64_t CurrUnits(Currency c) {
  std::int64_t q = c / kCurrencyScale;
  const std::int64_t r = c % kCurrencyScale;
  const std::int64_t twice = 2 * (r < 0 ? -r : r);
  // Division cuts toward zero, so the remainder decides the step away from it. With a scale of
  // 10000, 25000 leaves exactly half and an even 2, which stays; 35000 goes from 3 to 4, and
  // -35000 from -3 to -4.
  if (twice > kCurrencyScale || (twice == kCurrencyScale && (q % 2) != 0)) q += r < 0 ? -1 : 1;
  return q;
}

std::string Trimmed(const std::string& s) {
  // Strips spaces alone; tabs and line ends stay and reach the parser.
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool SamePrefixIgnoringCase(const std::string& text, const std::string& full) {
  // Both texts are converted first, so that the lengths compared and the cut of b count engine
  // bytes. An empty text matches everything, which callers must rule out beforehand.
  std::string a = ToEngineText(text), b = ToEngineText(full);
  if (a.size() > b.size()) return false;
  b.resize(a.size());
  AnsiUpperInPlace(a);
  AnsiUpperInPlace(b);
  return a == b;
}

void CheckFinite(double v) {
  if (!std::isfinite(v)) throw EInvalidOp();
}

}  // namespace

TNumericField::TNumericField(TComponent* owner) : TField(owner) {
  SetAlignment(taRightJustify);
}

// ---- Integers ----

TIntegerField::TIntegerField(TComponent* owner) : TNumericField(owner) {
  // Subclass constructors run after this one and replace ftInteger with their own type.
  SetDataType(ftInteger);
}

std::int64_t TIntegerField::Load(const std::uint8_t* p) const {
  // The cast through int32_t extends the sign: FF FF FF FF loads as -1, not 4294967295.
  return static_cast<std::int32_t>(LoadLE32(p));
}

void TIntegerField::Store(std::uint8_t* p, std::int64_t v) const {
  StoreLE32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
}

bool TIntegerField::TryGet(std::int64_t& value) const {
  // At most 8 bytes: read on the stack, as every row of a scan does.
  std::uint8_t buf[8] = {};
  // On false, value is left untouched; callers pass an uninitialised variable and must test the
  // result before using it.
  if (!GetData(buf)) return false;
  value = Load(buf);
  return true;
}

void TIntegerField::Put(std::int64_t value) {
  std::int64_t lo = TypeMin(), hi = TypeMax();
  // Both limits at 0 mean no limit beyond the type's own. Once either is set, both apply: MinValue
  // 0 with MaxValue 100 accepts 0 to 100. They can narrow the type's range but never widen it.
  if (MinValue != 0 || MaxValue != 0) {
    lo = std::max(lo, MinValue);
    hi = std::min(hi, MaxValue);
  }
  if (value < lo || value > hi)
    RangeError(std::to_string(value), std::to_string(lo), std::to_string(hi));
  // Eight bytes hold the widest integer type; Store fills just the bytes its type uses.
  std::uint8_t buf[8] = {};
  Store(buf, value);
  SetData(buf);
}

std::int64_t TIntegerField::AsLargeInt() const {
  std::int64_t v;
  return TryGet(v) ? v : 0;
}

std::int32_t TIntegerField::AsInteger() const {
  const std::int64_t v = AsLargeInt();
  // Matters for the 64-bit subclass, whose values can exceed what this getter returns.
  if (v < INT32_MIN || v > INT32_MAX)
    RangeError(std::to_string(v), std::to_string(INT32_MIN), std::to_string(INT32_MAX));
  return static_cast<std::int32_t>(v);
}

void TIntegerField::SetAsInteger(std::int32_t value) {
  Put(value);
}

void TIntegerField::SetAsLargeInt(std::int64_t value) {
  Put(value);
}

double TIntegerField::AsFloat() const {
  return static_cast<double>(AsLargeInt());
}

void TIntegerField::SetAsFloat(double value) {
  std::int64_t v;
  if (!RoundToInt64(value, v)) {
    // RoundToInt64 fails for two reasons, told apart here: NaN and infinity are invalid
    // operations, a finite but huge number is a range error.
    if (!std::isfinite(value)) throw EInvalidOp();
    RangeError(FloatToText(value), std::to_string(TypeMin()), std::to_string(TypeMax()));
  }
  // Put still tests the rounded number against the narrower limits of the type and the field.
  Put(v);
}

std::string TIntegerField::AsString() const {
  std::int64_t v;
  return TryGet(v) ? std::to_string(v) : "";
}

void TIntegerField::SetAsString(const std::string& value) {
  const std::string text = Trimmed(value);
  if (text.empty()) {
    Clear();
    return;
  }
  std::int64_t v;
  // Parses the trimmed text but quotes the caller's original in the error.
  if (!TryStrToInt64(ToEngineText(text), v)) RaiseConvertError(kInvalidInteger, {value});
  Put(v);
}

Variant TIntegerField::AsVariant() const {
  std::int64_t v;
  if (!TryGet(v)) return Null();
  // The variant takes the width of the data type; the default covers ftInteger and ftAutoInc.
  switch (DataType()) {
    case ftSmallint:
      return Variant(static_cast<std::int16_t>(v));
    case ftWord:
      return Variant(static_cast<std::uint16_t>(v));
    default:
      return Variant(static_cast<std::int32_t>(v));
  }
}

void TIntegerField::SetVarValue(const Variant& value) {
  Put(value.AsInt64());
}

TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftSmallint);
}

std::int64_t TSmallintField::Load(const std::uint8_t* p) const {
  // Low byte first, then the sign is extended: FE FF gives 0xFFFE, which is -2.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

void TSmallintField::Store(std::uint8_t* p, std::int64_t v) const {
  const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
  p[0] = static_cast<std::uint8_t>(u);
  p[1] = static_cast<std::uint8_t>(u >> 8);
}

TWordField::TWordField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftWord);
}

std::int64_t TWordField::Load(const std::uint8_t* p) const {
  // No signed step here, so the same FE FF loads as 65534.
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void TWordField::Store(std::uint8_t* p, std::int64_t v) const {
  const auto u = static_cast<std::uint16_t>(v);
  p[0] = static_cast<std::uint8_t>(u);
  p[1] = static_cast<std::uint8_t>(u >> 8);
}

// Inherits the four-byte signed Load and Store; just the data type differs.
TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftAutoInc);
}

TLargeintField::TLargeintField(TComponent* owner) : TIntegerField(owner) {
  SetDataType(ftLargeint);
}

std::int64_t TLargeintField::Load(const std::uint8_t* p) const {
  return static_cast<std::int64_t>(LoadLE64(p));
}

void TLargeintField::Store(std::uint8_t* p, std::int64_t v) const {
  StoreLE64(p, static_cast<std::uint64_t>(v));
}

Variant TLargeintField::AsVariant() const {
  std::int64_t v;
  // Overridden because the inherited default case would cut the value to 32 bits.
  if (!TryGet(v)) return Null();
  return Variant(static_cast<long long>(v));
}

// ---- Floats ----

TFloatField::TFloatField(TComponent* owner) : TNumericField(owner) {
  SetDataType(ftFloat);
}

double TFloatField::AsFloat() const {
  std::uint8_t buf[8] = {};
  if (!GetData(buf)) return 0;
  return LoadDoubleLE(buf);
}

void TFloatField::SetAsFloat(double value) {
  // Must come before the limits: comparisons with NaN are false, so NaN would pass the range test
  // below.
  CheckFinite(value);
  if ((MinValue != 0 || MaxValue != 0) && (value < MinValue || value > MaxValue))
    RangeError(FloatToText(value), FloatToText(MinValue), FloatToText(MaxValue));
  std::uint8_t buf[8];
  StoreDoubleLE(buf, value);
  SetData(buf);
}

std::int64_t TFloatField::AsLargeInt() const {
  std::int64_t v;
  // A null arrives here as 0 from AsFloat and so converts without an error.
  if (!RoundToInt64(AsFloat(), v)) throw EInvalidOp();
  return v;
}

std::int32_t TFloatField::AsInteger() const {
  const std::int64_t v = AsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX) throw EInvalidOp();
  return static_cast<std::int32_t>(v);
}

void TFloatField::SetAsInteger(std::int32_t value) {
  SetAsFloat(value);
}

void TFloatField::SetAsLargeInt(std::int64_t value) {
  SetAsFloat(static_cast<double>(value));
}

std::string TFloatField::AsString() const {
  if (IsNull()) return "";
  // Uses the general format even for currency fields; GetText is where the Currency flag counts.
  return FloatToStrF(AsFloat(), ffGeneral, Precision, 0);
}

void TFloatField::SetAsString(const std::string& value) {
  if (Trimmed(value).empty()) {
    Clear();
    return;
  }
  long double v;
  // Finiteness is tested after narrowing: where long double is wider, "1e400" parses but becomes
  // infinity as a double.
  if (!TryTextToFloat(value, v) || !std::isfinite(static_cast<double>(v)))
    RaiseConvertError(kInvalidFloat, {value});
  SetAsFloat(static_cast<double>(v));
}

std::string TFloatField::GetText(bool displayText) const {
  if (IsNull()) return "";
  const double v = AsFloat();
  if (Currency) {
    const int digits = AppFormatSettings().CurrencyDecimals;
    // Text for display gets the currency format, text for editing plain fixed decimals.
    return FloatToStrF(v, displayText ? ffCurrency : ffFixed, Precision, digits);
  }
  return FloatToStrF(v, ffGeneral, Precision, 0);
}

Variant TFloatField::AsVariant() const {
  if (IsNull()) return Null();
  return Variant(AsFloat());
}

void TFloatField::SetVarValue(const Variant& value) {
  SetAsFloat(value.AsDouble());
}

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner) {
  SetDataType(ftCurrency);
  // Switches GetText to the currency formats; storage stays that of a float field.
  Currency = true;
}

// ---- BCD ----

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner) {
  SetDataType(ftBCD);
  // Size is the number of decimal places here, which SetAsCurrency passes on when it encodes a
  // value.
  SetSize(4);
}

vortaq::Currency TBCDField::AsCurrency() const {
  std::vector<std::uint8_t> buf;
  if (!ReadBuffer(buf)) return 0;
  TBcd bcd;
  // Copied rather than cast, since a byte buffer need not be aligned for TBcd. The buffer must
  // hold at least sizeof(TBcd) bytes.
  std::memcpy(&bcd, buf.data(), sizeof bcd);
  return BCDToCurrOrZero(bcd);
}

void TBCDField::SetAsCurrency(vortaq::Currency value) {
  if ((MinValue != 0 || MaxValue != 0) && (value < MinValue || value > MaxValue))
    RangeError(CurrToText(value), CurrToText(MinValue), CurrToText(MaxValue));
  TBcd bcd{};
  // Clamped to 0 to 32 before the narrowing cast; a Size of -1 would otherwise turn into 255
  // places.
  const int places = Size() < 0 ? 0 : (Size() > 32 ? 32 : Size());
  CurrToBCDWithDecimals(static_cast<std::uint8_t>(places), bcd, value);
  SetData(&bcd);
}

std::int64_t TBCDField::AsLargeInt() const {
  return CurrUnits(AsCurrency());
}

std::int32_t TBCDField::AsInteger() const {
  const std::int64_t v = AsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX) throw EInvalidOp();
  return static_cast<std::int32_t>(v);
}

void TBCDField::SetAsInteger(std::int32_t value) {
  // Widened before the multiplication, which could overflow in 32 bits.
  SetAsCurrency(static_cast<vortaq::Currency>(value) * kCurrencyScale);
}

void TBCDField::SetAsLargeInt(std::int64_t value) {
  // The type is qualified because inside the class plain Currency names the display flag.
  vortaq::Currency c;
  // Scaling can leave the 64-bit range: with a scale of 10000, whole values above 922337203685477
  // are refused.
  if (__builtin_mul_overflow(value, kCurrencyScale, &c)) throw EInvalidOp();
  SetAsCurrency(c);
}

double TBCDField::AsFloat() const {
  return CurrToDouble(AsCurrency());
}

void TBCDField::SetAsFloat(double value) {
  SetAsCurrency(DoubleToCurr(value));
}

std::string TBCDField::AsString() const {
  if (IsNull()) return "";
  return CurrToText(AsCurrency());
}

void TBCDField::SetAsString(const std::string& value) {
  if (Trimmed(value).empty()) {
    Clear();
    return;
  }
  vortaq::Currency c;
  if (!TryTextToCurr(value, c)) RaiseConvertError(kInvalidFloat, {value});
  SetAsCurrency(c);
}

std::string TBCDField::GetText(bool displayText) const {
  if (IsNull()) return "";
  const vortaq::Currency c = AsCurrency();
  if (Currency) {
    const int digits = AppFormatSettings().CurrencyDecimals;
    return FloatToStrF(CurrToFloat(c), displayText ? ffCurrency : ffFixed, 18, digits);
  }
  return CurrToText(c);
}

Variant TBCDField::AsVariant() const {
  if (IsNull()) return Null();
  return Variant::FromCurrency(AsCurrency());
}

void TBCDField::SetVarValue(const Variant& value) {
  SetAsCurrency(value.AsCurrency());
}

// ---- Boolean ----

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) {
  SetDataType(ftBoolean);
}

void TBooleanField::SetDisplayValues(const std::string& values) {
  const std::size_t p = values.find(';');
  // Both parts must be non-empty. The first semicolon splits, so "Yes;No" gives "Yes" and "No",
  // while ";No" and "Yes;" are rejected.
  if (p == std::string::npos || p == 0 || p + 1 == values.size())
    DatabaseErrorFmt(msg::kInvalidBoolValue, {values});
  trueText_ = values.substr(0, p);
  falseText_ = values.substr(p + 1);
}

bool TBooleanField::AsBoolean() const {
  std::vector<std::uint8_t> buf;
  if (!ReadBuffer(buf)) return false;
  // A set bit in either byte means true, though SetAsBoolean writes just 1 and 0. The buffer must
  // have two bytes.
  return (buf[0] | buf[1]) != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  const std::uint8_t buf[2] = {static_cast<std::uint8_t>(value ? 1 : 0), 0};
  SetData(buf);
}

std::string TBooleanField::AsString() const {
  if (IsNull()) return "";
  return AsBoolean() ? trueText_ : falseText_;
}

void TBooleanField::SetAsString(const std::string& value) {
  // Has to come first, as an empty text is a prefix of both words. Spaces are not trimmed here,
  // unlike in the numeric fields.
  if (value.empty()) {
    Clear();
    return;
  }
  // A leading part is enough, and the false word is tried first: with "On;Off", "o" sets false and
  // "on" sets true.
  if (SamePrefixIgnoringCase(value, falseText_))
    SetAsBoolean(false);
  else if (SamePrefixIgnoringCase(value, trueText_))
    SetAsBoolean(true);
  else
    DatabaseErrorFmt(msg::kNotBoolean, {value, DisplayName()});
}

Variant TBooleanField::AsVariant() const {
  if (IsNull()) return Null();
  return Variant(AsBoolean());
}

void TBooleanField::SetVarValue(const Variant& value) {
  SetAsBoolean(value.AsBoolean());
}

}  // namespace vortaq::db
