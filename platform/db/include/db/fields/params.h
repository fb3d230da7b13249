// TParam and TParams: named values with a field type, as datasets and
// statements exchange them.
//
// Setting Value marks the parameter Bound (a value was given, unassigned
// counts as not given) and, while its type is ftUnknown, takes the type
// from the Variant's kind (small and short integers ftSmallint; integers
// and long words ftInteger; floats ftFloat; currency ftBCD; dates
// ftDateTime; texts ftString; Booleans ftBoolean; bytes ftWord; 64-bit
// integers ftLargeint). The typed setters set their type first. Getters of
// a null parameter give 0, false or "". Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "db/classes/collections.h"
#include "db/fields/field.h"
#include "db/fields/field_types.h"
#include "db/values/variant.h"

namespace vortaq::db {

class TStream;

class TParam : public TCollectionItem {
 public:
  explicit TParam(TCollection* collection) : TCollectionItem(collection) {}
  std::string ClassName() const override { return "TParam"; }

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  std::string DisplayName() const override { return name_.empty() ? ClassName() : name_; }
  TFieldType DataType() const { return dataType_; }
  // A new type drops the value.
  void SetDataType(TFieldType type);
  TParamType ParamType = ptUnknown;
  int Size = 0;
  int Precision = 0;
  int NumericScale = 0;
  bool Bound() const { return bound_; }
  void SetBound(bool value) { bound_ = value; }

  bool IsNull() const { return value_.IsEmptyOrNull(); }
  // Null and not bound.
  void Clear();

  const Variant& Value() const { return value_; }
  void SetValue(const Variant& value);

  std::string AsString() const;
  void SetAsString(const std::string& value);
  std::string Text() const { return AsString(); }
  // Stores the text without changing the type.
  void SetText(const std::string& value);
  std::string AsMemo() const { return AsString(); }
  void SetAsMemo(const std::string& value);
  std::string AsBlob() const;
  void SetAsBlob(const std::string& bytes);
  std::int32_t AsInteger() const;
  void SetAsInteger(std::int32_t value);
  std::int32_t AsSmallInt() const { return AsInteger(); }
  void SetAsSmallInt(std::int32_t value);
  std::int32_t AsWord() const { return AsInteger(); }
  void SetAsWord(std::int32_t value);
  std::int64_t AsLargeInt() const;
  void SetAsLargeInt(std::int64_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  Currency AsCurrency() const;
  void SetAsCurrency(Currency value);
  Currency AsBCD() const { return AsCurrency(); }
  void SetAsBCD(Currency value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime value);
  TDateTime AsDate() const { return AsDateTime(); }
  void SetAsDate(TDateTime value);
  TDateTime AsTime() const { return AsDateTime(); }
  void SetAsTime(TDateTime value);

  // The field's type (ftFixedChar for a fixed string, ftString for a memo
  // of more than 512 characters) and the given value; Null clears.
  void AssignFieldValue(const TField& field, const Variant& value);
  // The same with the field's value, and the field's name.
  void AssignField(const TField& field);
  // Sets the field's value to this one.
  void AssignToField(TField& field) const;

  // Type blobType and the stream's bytes from its start.
  void LoadFromStream(TStream& stream, TFieldType blobType);
  void LoadFromFile(const std::string& fileName, TFieldType blobType);

  void Assign(const TPersistent* source) override;

 private:
  void SetTyped(TFieldType type, const Variant& value);

  std::string name_;
  TFieldType dataType_ = ftUnknown;
  Variant value_;
  bool bound_ = false;
};

class TParams : public TOwnedCollection {
 public:
  explicit TParams(TPersistent* owner = nullptr);
  std::string ClassName() const override { return "TParams"; }

  TParam* Items(int index) const;
  TParam* operator[](int index) const { return Items(index); }
  TParam* AddParam();
  TParam* CreateParam(TFieldType type, const std::string& name, TParamType paramType);
  // The first parameter of that name (ignoring case), or nullptr.
  TParam* FindParam(const std::string& name) const;
  // Raises "Parameter '%s' not found".
  TParam* ParamByName(const std::string& name) const;
  // For each parameter of source, the same-named one here takes it.
  void AssignValues(const TParams& source);
  // Same count and, pairwise, same name, type, null-ness, Bound and value.
  bool IsEqual(const TParams& other) const;
};

}  // namespace vortaq::db
