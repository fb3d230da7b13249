// Variant: the framework's dynamically typed value, with the kinds the
// components and the application branch on.
//
// Kinds (VarType): unassigned (varEmpty), Null, the integers (varShortInt,
// varSmallint, varInteger, varInt64, varByte, varWord, varLongWord,
// varUInt64), the floats (varSingle, varDouble), varCurrency (the engine's
// ten-thousandths), varDate (TDateTime), varBoolean, the texts and arrays.
// Texts come in two kinds that hold different encodings: varUString and
// varOleStr hold UTF-8 (the application's texts), varString holds 8-bit
// text in the engine's code page (what the components hand the engine).
// Arrays are varArray | varVariant (elements are Variants) or
// varArray | varByte (a byte array).
//
// Coercions (AsInteger, AsDouble, AsString, ...) follow the framework:
// unassigned reads as 0, "" or false; numbers round half to even into
// integers; texts are read under the application's format settings
// ("," decimals, "dd/mm/yyyy"); Booleans read and write "True"/"False".
// Anything that does not convert (Null, an array, a bad text) raises
// EVariantTypeCastError "Could not convert variant of type (X) into type
// (Y)"; a value outside the target range raises EVariantOverflowError.
// VarToStr reads Null as "".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_types.h"
#include "library/values/date_time.h"

namespace vortaq::db {

using vortaq::Currency;
using vortaq::TDateTime;

using TVarType = std::uint16_t;
inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varUString = 0x0102;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;

class Variant {
 public:
  Variant() = default;  // unassigned
  Variant(bool v) : type_(varBoolean), i_(v ? 1 : 0) {}
  Variant(std::int8_t v) : type_(varShortInt), i_(v) {}
  Variant(std::int16_t v) : type_(varSmallint), i_(v) {}
  Variant(int v) : type_(varInteger), i_(v) {}
  Variant(long v) : type_(varInt64), i_(v) {}
  Variant(long long v) : type_(varInt64), i_(v) {}
  Variant(std::uint8_t v) : type_(varByte), i_(v) {}
  Variant(std::uint16_t v) : type_(varWord), i_(v) {}
  Variant(unsigned v) : type_(varLongWord), i_(v) {}
  Variant(unsigned long v) : type_(varUInt64), u_(v) {}
  Variant(unsigned long long v) : type_(varUInt64), u_(v) {}
  Variant(float v) : type_(varSingle), d_(v) {}
  Variant(double v) : type_(varDouble), d_(v) {}
  // UTF-8 texts.
  Variant(const char* v) : type_(varUString), s_(v) {}
  Variant(std::string v) : type_(varUString), s_(std::move(v)) {}
  Variant(std::string_view v) : type_(varUString), s_(v) {}

  static Variant Null();
  static Variant FromCurrency(Currency v);
  static Variant FromDate(TDateTime v);
  // 8-bit text in the engine's code page.
  static Variant FromAnsiString(std::string engineText);
  static Variant FromOleStr(std::string utf8);
  static Variant Array(std::vector<Variant> elements);
  static Variant ByteArray(std::vector<std::uint8_t> bytes);

  TVarType VarType() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  bool IsEmptyOrNull() const { return type_ == varEmpty || type_ == varNull; }
  bool IsArray() const { return (type_ & varArray) != 0; }
  bool IsOrdinal() const;  // the integer kinds and Boolean
  bool IsFloat() const;    // single, double, currency
  bool IsNumeric() const { return IsOrdinal() || IsFloat(); }
  bool IsStr() const { return type_ == varString || type_ == varUString || type_ == varOleStr; }

  std::int32_t AsInteger() const;
  std::int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDate() const;
  bool AsBoolean() const;
  // UTF-8.
  std::string AsString() const;
  // The engine's code page.
  std::string AsAnsiString() const;
  // The bytes of a byte array (or of an 8-bit text); others raise.
  std::vector<std::uint8_t> AsBytes() const;

  // This value converted to another kind (VarAsType); varEmpty and varNull
  // give those values.
  Variant AsType(TVarType type) const;

  // Arrays: element count and elements (bytes read as varByte Variants).
  int ArrayCount() const;
  Variant Element(int index) const;
  const std::vector<Variant>& Elements() const { return elements_; }

  // Same kind and value; numbers of different kinds compare by value,
  // texts by their UTF-8 form.
  bool operator==(const Variant& other) const;

 private:
  [[noreturn]] void CastError(TVarType to) const;
  [[noreturn]] void OverflowError(TVarType to) const;
  bool TryInt64(std::int64_t& v, TVarType to) const;

  TVarType type_ = varEmpty;
  std::int64_t i_ = 0;
  std::uint64_t u_ = 0;
  double d_ = 0;
  std::string s_;  // texts; the bytes of a byte array
  std::vector<Variant> elements_;
};

// The framework's name of a kind ("Integer", "Null", "UnicodeString", ...).
std::string VarTypeAsText(TVarType type);

Variant Null();
Variant Unassigned();
Variant VarArrayOf(std::vector<Variant> elements);
inline bool VarIsNull(const Variant& v) {
  return v.IsNull();
}
inline bool VarIsEmpty(const Variant& v) {
  return v.IsEmpty();
}
inline bool VarIsArray(const Variant& v) {
  return v.IsArray();
}
inline TVarType VarType(const Variant& v) {
  return v.VarType();
}
// The text of a value, "" for Null and unassigned.
std::string VarToStr(const Variant& v);

}  // namespace vortaq::db
