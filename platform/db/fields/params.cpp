// Parameters.
#include "db/fields/params.h"

#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "db/classes/streams.h"
#include "db/fields/binary_fields.h"
#include "db/fields/field_list.h"
#include "db/fields/string_fields.h"

namespace vortaq::db {
namespace {

// Holds parameters as a data type, a variant and a bound flag, in a collection that finds them by
// name. The SetAs methods go through SetTyped, which fixes the type and then calls SetValue;
// SetValue and SetText keep a known type and infer one from the variant when it is ftUnknown.
// Getters turn null into zero, false or empty text. AssignFieldValue takes a type and value from a
// field, and AssignToField hands the value back to one.
TFieldType TypeOfVariant(TVarType t) {
  switch (t) {
    case varSmallint:
    case varShortInt:
      return ftSmallint;
    case varInteger:
    case varLongWord:
      return ftInteger;
    case varSingle:
    case varDouble:
      return ftFloat;
    // Inferred currency becomes ftBCD, whereas SetAsCurrency sets ftCurrency explicitly.
    case varCurrency:
      return ftBCD;
    case varDate:
      return ftDateTime;
    case varOleStr:
    case varString:
    case varUString:
      return ftString;
    case varBoolean:
      return ftBoolean;
    case varByte:
    case varWord:
      return ftWord;
    case varInt64:
      return ftLargeint;
    default:
      return ftUnknown;
  }
}

}  // namespace

void TParam::SetDataType(TFieldType type) {
  // Setting the same type again keeps the value; a real change drops it to Empty, so set the type
  // before the value.
  if (type == dataType_) return;
  dataType_ = type;
  value_ = Variant();
}

void TParam::Clear() {
  // Keeps the data type; just the value and the bound flag are reset.
  value_ = Null();
  bound_ = false;
}

void TParam::SetValue(const Variant& value) {
  // Null counts as bound, Empty does not. A Null has no type to infer, so an ftUnknown parameter
  // stays ftUnknown.
  bound_ = !value.IsEmpty();
  if (dataType_ == ftUnknown) dataType_ = TypeOfVariant(value.VarType());
  value_ = value;
}

void TParam::SetTyped(TFieldType type, const Variant& value) {
  // Set before SetValue so that nothing is inferred; otherwise the string behind SetAsMemo could
  // make the parameter an ftString.
  dataType_ = type;
  SetValue(value);
}

std::string TParam::AsString() const {
  return IsNull() ? "" : value_.AsString();
}
void TParam::SetAsString(const std::string& value) {
  SetTyped(ftString, Variant(value));
}
void TParam::SetText(const std::string& value) {
  // Keeps a type already chosen: an ftInteger parameter given "12" stays ftInteger while its
  // variant holds a string.
  SetValue(Variant(value));
}
void TParam::SetAsMemo(const std::string& value) {
  SetTyped(ftMemo, Variant(value));
}
std::string TParam::AsBlob() const {
  return IsNull() ? "" : value_.AsAnsiString();
}
void TParam::SetAsBlob(const std::string& bytes) {
  SetTyped(ftBlob, Variant::FromAnsiString(bytes));
}
std::int32_t TParam::AsInteger() const {
  return IsNull() ? 0 : value_.AsInteger();
}
void TParam::SetAsInteger(std::int32_t value) {
  SetTyped(ftInteger, Variant(value));
}
void TParam::SetAsSmallInt(std::int32_t value) {
  // The variant keeps the full 32-bit number; the range is not checked here.
  SetTyped(ftSmallint, Variant(value));
}
void TParam::SetAsWord(std::int32_t value) {
  SetTyped(ftWord, Variant(value));
}
std::int64_t TParam::AsLargeInt() const {
  return IsNull() ? 0 : value_.AsInt64();
}
void TParam::SetAsLargeInt(std::int64_t value) {
  SetTyped(ftLargeint, Variant(static_cast<long long>(value)));
}
double TParam::AsFloat() const {
  return IsNull() ? 0 : value_.AsDouble();
}
void TParam::SetAsFloat(double value) {
  SetTyped(ftFloat, Variant(value));
}
Currency TParam::AsCurrency() const {
  return IsNull() ? 0 : value_.AsCurrency();
}
void TParam::SetAsCurrency(Currency value) {
  SetTyped(ftCurrency, Variant::FromCurrency(value));
}
void TParam::SetAsBCD(Currency value) {
  SetTyped(ftBCD, Variant::FromCurrency(value));
}
bool TParam::AsBoolean() const {
  return IsNull() ? false : value_.AsBoolean();
}
void TParam::SetAsBoolean(bool value) {
  SetTyped(ftBoolean, Variant(value));
}
TDateTime TParam::AsDateTime() const {
  return IsNull() ? 0 : value_.AsDate();
}
void TParam::SetAsDateTime(TDateTime value) {
  SetTyped(ftDateTime, Variant::FromDate(value));
}
void TParam::SetAsDate(TDateTime value) {
  // Date, time and date-time values share one kind of variant, so the data type alone tells them
  // apart.
  SetTyped(ftDate, Variant::FromDate(value));
}
void TParam::SetAsTime(TDateTime value) {
  SetTyped(ftTime, Variant::FromDate(value));
}

void TParam::AssignFieldValue(const TField& field, const Variant& value) {
  TFieldType type = field.DataType();
  // The cast also matches subclasses of TStringField, so their FixedChar flag counts as well.
  if (const auto* s = dynamic_cast<const TStringField*>(&field); s != nullptr && s->FixedChar)
    type = ftFixedChar;
  if (type == ftMemo && field.Size() > 512) type = ftString;
  // Assigned directly, ahead of SetValue, so the field's type wins over one inferred from the
  // variant.
  dataType_ = type;
  if (value.IsNull())
    Clear();
  else
    SetValue(value);
  // Must stay last: Clear resets the flag, yet a null taken from a field counts as a bound value.
  bound_ = true;
}

void TParam::AssignField(const TField& field) {
  AssignFieldValue(field, field.AsVariant());
  name_ = field.FieldName();
}

void TParam::AssignToField(TField& field) const {
  field.SetAsVariant(value_);
}

void TParam::LoadFromStream(TStream& stream, TFieldType blobType) {
  TMemoryStream m;
  m.LoadFromStream(stream);
  dataType_ = blobType;
  // The bytes travel as an ANSI string variant, the form AsBlob reads.
  SetValue(Variant::FromAnsiString(m.DataString()));
}

void TParam::LoadFromFile(const std::string& fileName, TFieldType blobType) {
  // Keeps others from writing to the file while it is read.
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file, blobType);
}

void TParam::Assign(const TPersistent* source) {
  if (const auto* p = dynamic_cast<const TParam*>(source)) {
    dataType_ = p->dataType_;
    // Where IsNull holds the copy gets a plain Null. The flag is copied separately, so bound nulls
    // stay bound.
    value_ = p->IsNull() ? Null() : p->value_;
    bound_ = p->bound_;
    name_ = p->name_;
    ParamType = p->ParamType;
    Size = p->Size;
    Precision = p->Precision;
    NumericScale = p->NumericScale;
    return;
  }
  if (const auto* f = dynamic_cast<const TField*>(source)) {
    AssignField(*f);
    return;
  }
  TCollectionItem::Assign(source);
}

TParams::TParams(TPersistent* owner)
    : TOwnedCollection(owner, [](TCollection* c) { return new TParam(c); }) {}

TParam* TParams::Items(int index) const {
  return static_cast<TParam*>(TCollection::Items(index));
}

TParam* TParams::AddParam() {
  return static_cast<TParam*>(TCollection::Add());
}

TParam* TParams::CreateParam(TFieldType type, const std::string& name, TParamType paramType) {
  // The collection already owns the new parameter; the caller just borrows the pointer.
  TParam* p = AddParam();
  p->SetName(name);
  p->SetDataType(type);
  p->ParamType = paramType;
  return p;
}

TParam* TParams::FindParam(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameFieldName(Items(i)->Name(), name)) return Items(i);
  return nullptr;
}

TParam* TParams::ParamByName(const std::string& name) const {
  TParam* p = FindParam(name);
  if (p == nullptr) {
    // Gives nullptr when the owner is not a component; the error is then reported without one.
    const auto* c = dynamic_cast<const TComponent*>(Owner());
    DatabaseErrorFmt(msg::kParameterNotFound, {name}, c);
  }
  return p;
}

void TParams::AssignValues(const TParams& source) {
  for (int i = 0; i < source.Count(); ++i) {
    TParam* p = FindParam(source.Items(i)->Name());
    // Copies type, size and the other settings along with the value. Parameters without a namesake
    // in source stay as they are.
    if (p != nullptr) p->Assign(source.Items(i));
  }
}

bool TParams::IsEqual(const TParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const TParam* a = Items(i);
    const TParam* b = other.Items(i);
    // Compares by position, with exact names rather than SameFieldName. ParamType, Size, Precision
    // and NumericScale do not take part.
    if (a->Name() != b->Name() || a->DataType() != b->DataType() || a->IsNull() != b->IsNull() ||
        a->Bound() != b->Bound() || a->Value().VarType() != b->Value().VarType())
      return false;
    if (!a->Value().IsEmpty() && !(a->Value() == b->Value())) return false;
  }
  return true;
}

}  // namespace vortaq::db
