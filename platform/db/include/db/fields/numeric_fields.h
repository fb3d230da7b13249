// Numeric and Boolean fields, with their native buffers in the engine's
// encodings (little-endian):
//   TSmallintField int16, TWordField uint16, TIntegerField and
//   TAutoIncField int32, TLargeintField int64;
//   TFloatField and TCurrencyField an IEEE double (a currency field is a
//   float shown as money, not a scaled integer);
//   TBCDField the engine's 34-byte packed decimal, with Size decimals
//   (4 by default), exchanged as Currency;
//   TBooleanField a 16-bit 0 or 1 (any value other than 0 reads true).
// Integer fields refuse values outside their type, and outside
// MinValue..MaxValue when either is set, with "<v> is not a valid value for
// field '<name>'. The allowed range is <min> to <max>". Floats refuse NaN
// and infinities (EInvalidOp). Texts use "," for decimals; an empty text
// clears the field.
#pragma once

#include <cstdint>
#include <string>

#include "db/fields/field.h"

namespace vortaq::db {

class TNumericField : public TField {
 public:
  explicit TNumericField(TComponent* owner);
  std::string ClassName() const override { return "TNumericField"; }
  // Kept for the windows; the field's own texts do not apply them.
  std::string DisplayFormat;
  std::string EditFormat;
};

class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(TComponent* owner);
  std::string ClassName() const override { return "TIntegerField"; }
  int DataSize() const override { return 4; }

  std::int64_t MinValue = 0;
  std::int64_t MaxValue = 0;

  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t value) override;
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  Variant AsVariant() const override;

 protected:
  void SetVarValue(const Variant& value) override;
  // The type's own range.
  virtual std::int64_t TypeMin() const { return INT32_MIN; }
  virtual std::int64_t TypeMax() const { return INT32_MAX; }
  virtual std::int64_t Load(const std::uint8_t* p) const;
  virtual void Store(std::uint8_t* p, std::int64_t v) const;
  bool TryGet(std::int64_t& value) const;
  void Put(std::int64_t value);
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* owner);
  std::string ClassName() const override { return "TSmallintField"; }
  int DataSize() const override { return 2; }

 protected:
  std::int64_t TypeMin() const override { return INT16_MIN; }
  std::int64_t TypeMax() const override { return INT16_MAX; }
  std::int64_t Load(const std::uint8_t* p) const override;
  void Store(std::uint8_t* p, std::int64_t v) const override;
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* owner);
  std::string ClassName() const override { return "TWordField"; }
  int DataSize() const override { return 2; }

 protected:
  std::int64_t TypeMin() const override { return 0; }
  std::int64_t TypeMax() const override { return UINT16_MAX; }
  std::int64_t Load(const std::uint8_t* p) const override;
  void Store(std::uint8_t* p, std::int64_t v) const override;
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* owner);
  std::string ClassName() const override { return "TAutoIncField"; }
};

class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(TComponent* owner);
  std::string ClassName() const override { return "TLargeintField"; }
  int DataSize() const override { return 8; }
  Variant AsVariant() const override;

 protected:
  std::int64_t TypeMin() const override { return INT64_MIN; }
  std::int64_t TypeMax() const override { return INT64_MAX; }
  std::int64_t Load(const std::uint8_t* p) const override;
  void Store(std::uint8_t* p, std::int64_t v) const override;
};

class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TComponent* owner);
  std::string ClassName() const override { return "TFloatField"; }
  int DataSize() const override { return 8; }

  // Shown as money: "R$ 1.234,50" on display, "1234,50" to edit.
  bool Currency = false;
  int Precision = 15;
  double MinValue = 0;
  double MaxValue = 0;

  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t value) override;
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  Variant AsVariant() const override;

 protected:
  std::string GetText(bool displayText) const override;
  void SetVarValue(const Variant& value) override;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* owner);
  std::string ClassName() const override { return "TCurrencyField"; }
};

class TBCDField : public TNumericField {
 public:
  explicit TBCDField(TComponent* owner);
  std::string ClassName() const override { return "TBCDField"; }
  int DataSize() const override { return 34; }

  bool Currency = false;
  int Precision = 32;
  vortaq::Currency MinValue = 0;
  vortaq::Currency MaxValue = 0;

  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t value) override;
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  vortaq::Currency AsCurrency() const override;
  void SetAsCurrency(vortaq::Currency value) override;
  Variant AsVariant() const override;

 protected:
  std::string GetText(bool displayText) const override;
  void SetVarValue(const Variant& value) override;
};

class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* owner);
  std::string ClassName() const override { return "TBooleanField"; }
  int DataSize() const override { return 2; }

  // "True;False" by default: the texts of true and false, separated by ";".
  std::string DisplayValues() const { return trueText_ + ";" + falseText_; }
  void SetDisplayValues(const std::string& values);

  std::string AsString() const override;
  // "" clears; otherwise a leading part of the false or the true text,
  // ignoring case.
  void SetAsString(const std::string& value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  Variant AsVariant() const override;

 protected:
  void SetVarValue(const Variant& value) override;
  int DefaultWidth() const override { return 5; }

 private:
  std::string trueText_ = "True";
  std::string falseText_ = "False";
};

}  // namespace vortaq::db
