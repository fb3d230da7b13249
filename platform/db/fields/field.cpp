// The field base: dataset link, properties, buffer access, events and the
// accessors' defaults.
#include "db/fields/field.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "db/fields/field_list.h"
#include "db/values/currency_bcd.h"

namespace vortaq::db {

Variant IFieldDataSet::GetStateFieldValue(TDataSetState, TField* field) {
  return field->AsVariant();
}

void IFieldDataSet::SetStateFieldValue(TDataSetState, TField* field, const Variant& value) {
  field->SetAsVariant(value);
}

const TFieldClass* IFieldDataSet::GetFieldClass(TFieldType type) const {
  return DefaultFieldClass(type);
}

TField::TField(TComponent* owner) : TComponent(owner) {}

TField::~TField() {
  if (fields_ != nullptr) fields_->Remove(this);
  if (lookupComponent_ != nullptr) RemoveFreeNotification(lookupComponent_);
}

void TField::CheckInactive() const {
  if (dataSet_ != nullptr && dataSet_->Active())
    DatabaseError(std::string(msg::kDataSetOpen), dataSet_->DataSetComponent());
}

void TField::SetDataSet(IFieldDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  CheckInactive();
  if (dataSet != nullptr && dataSet->Active())
    DatabaseError(std::string(msg::kDataSetOpen), dataSet->DataSetComponent());
  if (dataSet != nullptr)
    dataSet->Fields().Add(this);  // may refuse a duplicate name
  else if (fields_ != nullptr)
    fields_->Remove(this);
  dataSet_ = dataSet;
}

void TField::SetFieldName(const std::string& name) {
  if (name == fieldName_) return;
  CheckInactive();
  if (fields_ != nullptr && !name.empty()) {
    TField* other = fields_->FindField(name);
    if (other != nullptr && other != this)
      DatabaseErrorFmt(msg::kDuplicateFieldName, {name},
                       dataSet_ ? dataSet_->DataSetComponent() : nullptr);
  }
  fieldName_ = name;
  if (fields_ != nullptr) fields_->Changed();
}

void TField::SetFieldKind(TFieldKind kind) {
  if (kind == fieldKind_) return;
  CheckInactive();
  fieldKind_ = kind;
}

void TField::SetCalculated(bool value) {
  if (value)
    SetFieldKind(fkCalculated);
  else if (fieldKind_ == fkCalculated)
    SetFieldKind(fkData);
}

void TField::SetLookup(bool value) {
  if (value)
    SetFieldKind(fkLookup);
  else if (fieldKind_ == fkLookup)
    SetFieldKind(fkData);
}

int TField::Index() const {
  return fields_ != nullptr ? fields_->IndexOf(this) : -1;
}

void TField::SetSize(int size) {
  CheckInactive();
  size_ = size;
}

bool TField::CanModify() const {
  if (readOnly_ || dataSet_ == nullptr) return false;
  if (fieldNo_ <= 0 && fieldKind_ != fkData && fieldKind_ != fkInternalCalc) return false;
  return dataSet_->CanModify();
}

void TField::SetLookupDataSet(IFieldDataSet* dataSet) {
  if (dataSet == lookupDataSet_) return;
  CheckInactive();
  if (lookupComponent_ != nullptr) RemoveFreeNotification(lookupComponent_);
  lookupDataSet_ = dataSet;
  lookupComponent_ = dataSet != nullptr ? dataSet->DataSetComponent() : nullptr;
  if (lookupComponent_ != nullptr) FreeNotification(lookupComponent_);
}

void TField::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // The dataset is partly destroyed by now: compare the component kept aside.
  if (operation == opRemove && lookupComponent_ != nullptr && lookupComponent_ == component) {
    lookupDataSet_ = nullptr;
    lookupComponent_ = nullptr;
  }
}

bool TField::GetData(void* buffer) const {
  if (validating_) {
    if (valueBuffer_ == nullptr) return false;
    if (buffer != nullptr) std::memcpy(buffer, valueBuffer_, static_cast<std::size_t>(DataSize()));
    return true;
  }
  if (dataSet_ == nullptr) DatabaseErrorFmt(msg::kNoDataSet, {DisplayName()});
  return dataSet_->GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer) {
  if (dataSet_ == nullptr) DatabaseErrorFmt(msg::kNoDataSet, {DisplayName()});
  dataSet_->SetFieldData(this, buffer);
}

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  const bool wasValidating = validating_;
  const void* wasBuffer = valueBuffer_;
  validating_ = true;
  valueBuffer_ = buffer;
  try {
    OnValidate(this);
  } catch (...) {
    validating_ = wasValidating;
    valueBuffer_ = wasBuffer;
    throw;
  }
  validating_ = wasValidating;
  valueBuffer_ = wasBuffer;
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

bool TField::ReadBuffer(std::vector<std::uint8_t>& buffer) const {
  buffer.assign(static_cast<std::size_t>(DataSize()), 0);
  return GetData(buffer.empty() ? nullptr : buffer.data());
}

bool TField::IsNull() const {
  return !GetData(nullptr);
}

void TField::Clear() {
  SetData(nullptr);
}

void TField::AccessError(const std::string& typeName) const {
  DatabaseErrorFmt(msg::kFieldAccessError, {DisplayName(), typeName});
}

void TField::RangeError(const std::string& value, const std::string& min,
                        const std::string& max) const {
  DatabaseErrorFmt(msg::kFieldRangeError, {value, DisplayName(), min, max});
}

std::string TField::AsString() const {
  AccessError("String");
}
void TField::SetAsString(const std::string&) {
  AccessError("String");
}
std::int32_t TField::AsInteger() const {
  AccessError("Integer");
}
void TField::SetAsInteger(std::int32_t) {
  AccessError("Integer");
}
std::int64_t TField::AsLargeInt() const {
  AccessError("LargeInt");
}
void TField::SetAsLargeInt(std::int64_t) {
  AccessError("LargeInt");
}
double TField::AsFloat() const {
  AccessError("Float");
}
void TField::SetAsFloat(double) {
  AccessError("Float");
}
Currency TField::AsCurrency() const {
  return DoubleToCurr(AsFloat());
}
void TField::SetAsCurrency(Currency value) {
  SetAsFloat(CurrToDouble(value));
}
TBcd TField::AsBCD() const {
  TBcd bcd{};
  if (!IsNull() && !CurrToBCD(AsCurrency(), bcd, 4)) DatabaseError(std::string(msg::kBcdOverflow));
  return bcd;
}
void TField::SetAsBCD(const TBcd& value) {
  Currency c;
  if (!BCDToCurr(value, c)) DatabaseError(std::string(msg::kBcdOverflow));
  SetAsCurrency(c);
}
bool TField::AsBoolean() const {
  AccessError("Boolean");
}
void TField::SetAsBoolean(bool) {
  AccessError("Boolean");
}
TDateTime TField::AsDateTime() const {
  AccessError("DateTime");
}
void TField::SetAsDateTime(TDateTime) {
  AccessError("DateTime");
}
Variant TField::AsVariant() const {
  AccessError("Variant");
}

void TField::SetAsVariant(const Variant& value) {
  if (value.IsEmptyOrNull())
    Clear();
  else
    SetVarValue(value);
}

void TField::SetVarValue(const Variant&) {
  AccessError("Variant");
}

void TField::AssignValue(const Variant& value) {
  switch (value.VarType()) {
    case varEmpty:
    case varNull:
      Clear();
      return;
    case varBoolean:
      SetAsBoolean(value.AsBoolean());
      return;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
      SetAsInteger(value.AsInteger());
      return;
    case varLongWord:
    case varInt64:
    case varUInt64:
      SetAsLargeInt(value.AsInt64());
      return;
    case varSingle:
    case varDouble:
      SetAsFloat(value.AsDouble());
      return;
    case varCurrency:
      SetAsCurrency(value.AsCurrency());
      return;
    case varDate:
      SetAsDateTime(value.AsDate());
      return;
    case varString:
    case varUString:
    case varOleStr:
      SetAsString(value.AsString());
      return;
    default:
      SetAsVariant(value);
      return;
  }
}

Variant TField::OldValue() const {
  if (dataSet_ == nullptr) DatabaseErrorFmt(msg::kNoDataSet, {DisplayName()});
  return dataSet_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

Variant TField::NewValue() const {
  if (dataSet_ == nullptr) DatabaseErrorFmt(msg::kNoDataSet, {DisplayName()});
  return dataSet_->GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}

void TField::SetNewValue(const Variant& value) {
  if (dataSet_ == nullptr) DatabaseErrorFmt(msg::kNoDataSet, {DisplayName()});
  dataSet_->SetStateFieldValue(dsNewValue, this, value);
}

Variant TField::CurValue() const {
  if (dataSet_ == nullptr) DatabaseErrorFmt(msg::kNoDataSet, {DisplayName()});
  return dataSet_->GetStateFieldValue(dsCurValue, const_cast<TField*>(this));
}

std::string TField::GetText(bool) const {
  return AsString();
}

std::string TField::TextOf(bool displayText) const {
  if (OnGetText) {
    std::string text;
    OnGetText(const_cast<TField*>(this), text, displayText);
    return text;
  }
  return GetText(displayText);
}

void TField::SetText(const std::string& text) {
  if (OnSetText)
    OnSetText(this, text);
  else
    SetAsString(text);
}

void TField::Assign(const TPersistent* source) {
  if (source == nullptr) {
    Clear();
    return;
  }
  if (const auto* field = dynamic_cast<const TField*>(source)) {
    SetAsVariant(field->AsVariant());
    return;
  }
  TComponent::Assign(source);
}

}  // namespace vortaq::db
