// String fields over the engine's code page.
#include "db/fields/string_fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "db/classes/exceptions.h"
#include "db/values/app_format.h"
#include "db/values/engine_text.h"
#include "library/values/number_text.h"
#include "library/values/rtl_errors.h"

namespace vortaq::db {

// Stores text as engine code page bytes in a fixed buffer, zero-filled after the text. Setters end
// in SetAsAnsiString, which cuts to the capacity; getters read through AsAnsiString or AsString,
// which converts. Integer, float and date getters parse the text, raise a conversion error if that
// fails and give 0 for null. The subclasses change just the data type and, for GUIDs, the size.
TStringField::TStringField(TComponent* owner) : TField(owner) {
  SetDataType(ftString);
  SetSize(20);
}

namespace {

// Most texts fit a buffer on the stack; longer ones take the heap.
constexpr std::size_t kOnStack = 256;

}  // namespace

std::string TStringField::AsAnsiString() const {
  const auto size = static_cast<std::size_t>(std::max(DataSize(), 0));
  if (size <= kOnStack) {
    char buf[kOnStack];
    std::memset(buf, 0, size);
    // With size 0 there is nothing to fill, so nullptr is passed and the text comes out empty.
    if (!GetData(size > 0 ? buf : nullptr)) return "";
    // strnlen stops at the size, as a full buffer may have no closing zero.
    return std::string(buf, strnlen(buf, size));
  }
  std::vector<std::uint8_t> buf;
  if (!ReadBuffer(buf)) return "";
  const auto* p = reinterpret_cast<const char*>(buf.data());
  return std::string(p, strnlen(p, buf.size()));
}

void TStringField::SetAsAnsiString(const std::string& engineText) {
  // DataSize() must be at least 1. The last byte stays zero because the copy is limited to
  // buf.size() - 1; longer text is cut without an error.
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(DataSize()), 0);
  // The text stops at a zero byte, as the buffer would.
  const std::size_t len = std::min({strnlen(engineText.c_str(), engineText.size()),
                                    static_cast<std::size_t>(Capacity()), buf.size() - 1});
  std::memcpy(buf.data(), engineText.data(), len);
  SetData(buf.data());
}

std::string TStringField::AsString() const {
  // Converted from the buffer read, without the engine text in between.
  const auto size = static_cast<std::size_t>(std::max(DataSize(), 0));
  // Sizes of 0 or above the stack limit take the path through AsAnsiString.
  if (size > 0 && size <= kOnStack) {
    char buf[kOnStack];
    std::memset(buf, 0, size);
    if (!GetData(buf)) return "";
    return FromEngineText(std::string_view(buf, strnlen(buf, size)));
  }
  return FromEngineText(AsAnsiString());
}

void TStringField::SetAsString(const std::string& value) {
  // Converted before the cut, so the capacity counts engine bytes, not those of value.
  SetAsAnsiString(ToEngineText(value));
}

std::int64_t TStringField::AsLargeInt() const {
  if (IsNull()) return 0;
  const std::string text = AsAnsiString();
  std::int64_t v;
  if (!TryStrToInt64(text, v)) RaiseConvertError(kInvalidInteger, {FromEngineText(text)});
  return v;
}

std::int32_t TStringField::AsInteger() const {
  if (IsNull()) return 0;
  const std::string text = AsAnsiString();
  std::int32_t v;
  if (!TryStrToInt(text, v)) RaiseConvertError(kInvalidInteger, {FromEngineText(text)});
  return v;
}

void TStringField::SetAsInteger(std::int32_t value) {
  SetAsAnsiString(std::to_string(value));
}

void TStringField::SetAsLargeInt(std::int64_t value) {
  SetAsAnsiString(std::to_string(value));
}

double TStringField::AsFloat() const {
  if (IsNull()) return 0;
  const std::string text = AsString();
  long double v;
  if (!TryTextToFloat(text, v) || !std::isfinite(static_cast<double>(v)))
    RaiseConvertError(kInvalidFloat, {text});
  return static_cast<double>(v);
}

void TStringField::SetAsFloat(double value) {
  SetAsString(FloatToText(value));
}

bool TStringField::AsBoolean() const {
  const std::string text = AsAnsiString();
  // Just the first letter counts: "Yes" and "true" are true, "1" is false. Null gives empty text
  // and so false.
  return !text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
}

void TStringField::SetAsBoolean(bool value) {
  SetAsAnsiString(value ? "T" : "F");
}

TDateTime TStringField::AsDateTime() const {
  if (IsNull()) return 0;
  const std::string text = AsString();
  TDateTime v;
  if (!TryTextToDateTime(text, v)) RaiseConvertError(kInvalidDateTime, {text});
  return v;
}

void TStringField::SetAsDateTime(TDateTime value) {
  SetAsString(DateTimeToText(value));
}

Variant TStringField::AsVariant() const {
  if (IsNull()) return Null();
  return Variant(AsString());
}

void TStringField::SetVarValue(const Variant& value) {
  // A varString's bytes are stored unchanged; the route through AsString would convert them again.
  if (value.VarType() == varString)
    SetAsAnsiString(value.AsAnsiString());
  else
    SetAsString(value.AsString());
}

TWideStringField::TWideStringField(TComponent* owner) : TStringField(owner) {
  SetDataType(ftWideString);
}

TGuidField::TGuidField(TComponent* owner) : TStringField(owner) {
  SetDataType(ftGuid);
  // Replaces the 20 set by the base constructor, which runs first.
  SetSize(38);
}

}  // namespace vortaq::db
