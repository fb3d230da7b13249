// TField: one column of a dataset as the application and the components
// see it: its name, kind and properties, its value through the As…
// accessors, and its display and edit texts.
//
// The value lives in the dataset's record in the field's native buffer, the
// engine's own encoding (a date is its day number, a BCD its 34 bytes, a
// string its code-page bytes with a terminating zero); the field reads and
// writes that buffer through its dataset (IFieldDataSet) and converts. Texts
// in and out of the accessors are UTF-8. A null field reads as 0, 0.0,
// false and "" through the typed accessors and as Null through Value.
// An accessor a class does not support raises EDatabaseError "Cannot access
// field '<name>' as type <type>".
//
// Texts: DisplayText is what grids and reports show, Text what an edit
// shows and accepts. OnGetText, when assigned, produces both (it is told
// which); OnSetText, when assigned, takes the typed text instead of
// AsString. While OnValidate runs, the field reads the value being stored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/classes/component.h"
#include "db/fields/field_data_set.h"
#include "db/fields/field_types.h"
#include "db/values/currency_bcd.h"
#include "db/values/variant.h"

namespace vortaq::db {

class TField;
class TFields;

using TFieldNotifyEvent = std::function<void(TField* sender)>;
using TFieldGetTextEvent = std::function<void(TField* sender, std::string& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField* sender, const std::string& text)>;

// A class of field: its name and how to create one.
struct TFieldClass {
  const char* Name;
  TField* (*Create)(TComponent* owner);
};

// The framework's default class for a type, or nullptr.
const TFieldClass* DefaultFieldClass(TFieldType type);

class TField : public TComponent {
 public:
  explicit TField(TComponent* owner);
  ~TField() override;
  std::string ClassName() const override { return "TField"; }

  // Dataset link.
  IFieldDataSet* DataSet() const { return dataSet_; }
  // Joins the dataset's field list (leaving the previous one's); the
  // datasets must be closed.
  void SetDataSet(IFieldDataSet* dataSet);
  TFields* Fields() const { return fields_; }

  // Identity and kind.
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);
  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int fieldNo) { fieldNo_ = fieldNo; }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType type) { dataType_ = type; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind kind);
  bool Calculated() const { return fieldKind_ == fkCalculated; }
  void SetCalculated(bool value);
  bool Lookup() const { return fieldKind_ == fkLookup; }
  void SetLookup(bool value);
  int Index() const;

  // Size: characters, bytes or decimals by class; DataSize: bytes of the
  // native buffer.
  int Size() const { return size_; }
  virtual void SetSize(int size);
  virtual int DataSize() const { return 0; }
  // The dataset's offset of a calculated or lookup value in its buffers.
  int Offset() const { return offset_; }
  void SetOffset(int offset) { offset_ = offset; }

  // Labels and presentation.
  std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(const std::string& label) { displayLabel_ = label; }
  std::string DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : DefaultWidth(); }
  void SetDisplayWidth(int width) { displayWidth_ = width; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment) { alignment_ = alignment; }
  bool Visible = true;
  std::string EditMask;
  std::string Origin;
  std::string DefaultExpression;
  std::string CustomConstraint;
  std::string ConstraintErrorMessage;
  TProviderFlags ProviderFlags{pfInUpdate, pfInWhere};

  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  virtual bool IsBlob() const { return false; }
  // Writable: not read-only, data or internal-calc, and the dataset allows.
  bool CanModify() const;

  // Lookup properties: this record's KeyFields are looked up as
  // LookupKeyFields in LookupDataSet, whose LookupResultField is the value.
  std::string KeyFields;
  std::string LookupKeyFields;
  std::string LookupResultField;
  bool LookupCache = false;
  IFieldDataSet* LookupDataSet() const { return lookupDataSet_; }
  void SetLookupDataSet(IFieldDataSet* dataSet);

  // Buffer access for the dataset and the field classes.
  bool GetData(void* buffer) const;
  void SetData(const void* buffer);
  // Runs OnValidate with buffer as the value being stored.
  void Validate(const void* buffer);
  // Runs OnChange; the dataset calls it after a value changed.
  void Change();

  // Value.
  virtual bool IsNull() const;
  virtual void Clear();
  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& value);
  virtual std::int32_t AsInteger() const;
  virtual void SetAsInteger(std::int32_t value);
  virtual std::int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(std::int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual Currency AsCurrency() const;
  virtual void SetAsCurrency(Currency value);
  // The value as the engine's packed decimal (4 places); setting one that
  // does not convert raises "BCD overflow".
  virtual TBcd AsBCD() const;
  virtual void SetAsBCD(const TBcd& value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime value);
  // Null for a null field.
  virtual Variant AsVariant() const;
  // Null and unassigned clear the field.
  void SetAsVariant(const Variant& value);
  Variant Value() const { return AsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }
  // The value by its kind: integers as integers, texts as texts, ...
  void AssignValue(const Variant& value);

  Variant OldValue() const;
  Variant NewValue() const;
  void SetNewValue(const Variant& value);
  Variant CurValue() const;

  // Texts.
  std::string DisplayText() const { return TextOf(true); }
  std::string Text() const { return TextOf(false); }
  void SetText(const std::string& text);

  // A field: Clear when null, else its value; nullptr clears.
  void Assign(const TPersistent* source) override;

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

 protected:
  // The class's own texts, without OnGetText.
  virtual std::string GetText(bool displayText) const;
  virtual void SetVarValue(const Variant& value);
  virtual int DefaultWidth() const { return 10; }
  [[noreturn]] void AccessError(const std::string& typeName) const;
  [[noreturn]] void RangeError(const std::string& value, const std::string& min,
                               const std::string& max) const;
  void CheckInactive() const;
  // Reads the native buffer; false when null.
  bool ReadBuffer(std::vector<std::uint8_t>& buffer) const;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TFields;
  std::string TextOf(bool displayText) const;

  IFieldDataSet* dataSet_ = nullptr;
  TFields* fields_ = nullptr;
  IFieldDataSet* lookupDataSet_ = nullptr;
  TComponent* lookupComponent_ = nullptr;
  std::string fieldName_;
  std::string displayLabel_;
  int fieldNo_ = 0;
  TFieldType dataType_ = ftUnknown;
  TFieldKind fieldKind_ = fkData;
  int size_ = 0;
  int offset_ = 0;
  int displayWidth_ = 0;
  TAlignment alignment_ = taLeftJustify;
  bool readOnly_ = false;
  bool required_ = false;
  bool validating_ = false;
  const void* valueBuffer_ = nullptr;
};

}  // namespace vortaq::db
