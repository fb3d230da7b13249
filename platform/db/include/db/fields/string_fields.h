// String fields. The native buffer is the text in the engine's code page,
// zero-terminated: Size + 1 bytes for TStringField and TGuidField,
// Size × 2 + 1 for TWideStringField (whose text is 8-bit too). Size counts
// engine characters, so "Ação" fits a field of size 4; a longer text is cut
// to Size characters, and a character outside the code page is stored as
// "?". AsString and Text are UTF-8; AsAnsiString is the engine text itself
// for the component boundary. FixedChar marks a fixed-length text, whose
// trailing blanks are part of the value.
#pragma once

#include "db/fields/field.h"

namespace vortaq::db {

class TStringField : public TField {
 public:
  explicit TStringField(TComponent* owner);
  std::string ClassName() const override { return "TStringField"; }

  int DataSize() const override { return Size() + 1; }
  bool FixedChar = false;

  std::string AsAnsiString() const;
  void SetAsAnsiString(const std::string& engineText);

  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t value) override;
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  Variant AsVariant() const override;

 protected:
  void SetVarValue(const Variant& value) override;
  int DefaultWidth() const override { return Size(); }
  // Characters the buffer holds.
  virtual int Capacity() const { return Size(); }
};

class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(TComponent* owner);
  std::string ClassName() const override { return "TWideStringField"; }
  int DataSize() const override { return Size() * 2 + 1; }

 protected:
  int Capacity() const override { return Size() * 2; }
};

class TGuidField : public TStringField {
 public:
  explicit TGuidField(TComponent* owner);
  std::string ClassName() const override { return "TGuidField"; }
};

}  // namespace vortaq::db
