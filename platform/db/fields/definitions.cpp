// Field and index definitions.
#include "db/fields/definitions.h"

#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "db/classes/strings.h"
#include "db/fields/field_list.h"
#include "db/fields/numeric_fields.h"
#include "db/fields/string_fields.h"

namespace vortaq::db {

void TNamedItem::SetName(const std::string& name) {
  if (name == name_) return;
  if (auto* defs = dynamic_cast<TDefCollection*>(Collection())) {
    TNamedItem* other = name.empty() ? nullptr : defs->Find(name);
    if (other != nullptr && other != this) {
      const TComponent* c = defs->DataSet() ? defs->DataSet()->DataSetComponent() : nullptr;
      DatabaseErrorFmt(msg::kDuplicateItemName, {name, c ? c->Name() : defs->ClassName()}, c);
    }
  }
  name_ = name;
  Changed(false);
}

TDefCollection::TDefCollection(IFieldDataSet* dataSet, TPersistent* owner, TItemFactory factory)
    : TOwnedCollection(owner, std::move(factory)), dataSet_(dataSet) {}

TNamedItem* TDefCollection::Find(const std::string& name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : static_cast<TNamedItem*>(Items(i));
}

int TDefCollection::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameFieldName(static_cast<TNamedItem*>(Items(i))->Name(), name)) return i;
  return -1;
}

void TDefCollection::GetItemNames(TStrings& list) const {
  list.BeginUpdate();
  try {
    list.Clear();
    for (int i = 0; i < Count(); ++i) list.Add(static_cast<TNamedItem*>(Items(i))->Name());
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

void TDefCollection::Update(TCollectionItem*) {
  if (dataSet_ != nullptr) {
    TComponent* c = dataSet_->DataSetComponent();
    if (c == nullptr || !c->ComponentState().Contains(csLoading)) dataSet_->DefChanged(this);
  }
  if (OnUpdate) OnUpdate(this);
}

TComponent* TDefCollection::DataSetComponent() const {
  return dataSet_ ? dataSet_->DataSetComponent() : nullptr;
}

// ---- Field definitions ----

void TFieldDef::SetDataType(TFieldType type) {
  dataType_ = type;
  precision_ = 0;
  Changed(false);
}

void TFieldDef::SetSize(int size) {
  size_ = size;
  Changed(false);
}

void TFieldDef::SetPrecision(int precision) {
  precision_ = precision;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes attributes) {
  attributes_ = attributes;
  Changed(false);
}

void TFieldDef::SetRequired(bool value) {
  TFieldAttributes a = attributes_;
  if (value)
    a.Include(faRequired);
  else
    a.Exclude(faRequired);
  SetAttributes(a);
}

void TFieldDef::SetInternalCalcField(bool value) {
  internalCalc_ = value;
  Changed(false);
}

const TFieldClass* TFieldDef::FieldClass() const {
  auto* defs = dynamic_cast<TDefCollection*>(Collection());
  if (defs != nullptr && defs->DataSet() != nullptr)
    return defs->DataSet()->GetFieldClass(dataType_);
  return DefaultFieldClass(dataType_);
}

TField* TFieldDef::CreateField(TComponent* owner, const std::string& fieldName) {
  const TFieldClass* cls = FieldClass();
  auto* defs = dynamic_cast<TDefCollection*>(Collection());
  IFieldDataSet* dataSet = defs ? defs->DataSet() : nullptr;
  if (cls == nullptr)
    DatabaseErrorFmt(msg::kUnknownFieldType, {DisplayName()},
                     dataSet ? dataSet->DataSetComponent() : nullptr);
  TField* field = cls->Create(owner);
  try {
    field->SetSize(size_);
    field->SetFieldName(fieldName.empty() ? Name() : fieldName);
    field->SetFieldNo(FieldNo());
    field->SetRequired(attributes_.Contains(faRequired));
    field->SetReadOnly(attributes_.Contains(faReadonly));
    field->SetDataType(dataType_);
    if (auto* s = dynamic_cast<TStringField*>(field))
      s->FixedChar = attributes_.Contains(faFixed) || dataType_ == ftFixedChar;
    if (auto* b = dynamic_cast<TBCDField*>(field); b != nullptr && precision_ > 0)
      b->Precision = precision_;
    if (auto* f = dynamic_cast<TFloatField*>(field); f != nullptr && precision_ > 0)
      f->Precision = precision_;
    if (internalCalc_) field->SetFieldKind(fkInternalCalc);
    field->SetDataSet(dataSet);
  } catch (...) {
    delete field;
    throw;
  }
  return field;
}

void TFieldDef::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TFieldDef*>(source);
  if (other == nullptr) {
    TNamedItem::Assign(source);
    return;
  }
  TCollection* c = Collection();
  if (c) c->BeginUpdate();
  try {
    fieldNo_ = other->fieldNo_;
    SetName(other->Name());
    dataType_ = other->dataType_;
    size_ = other->size_;
    precision_ = other->precision_;
    attributes_ = other->attributes_;
    internalCalc_ = other->internalCalc_;
  } catch (...) {
    if (c) c->EndUpdate();
    throw;
  }
  if (c) c->EndUpdate();
}

TFieldDefs::TFieldDefs(IFieldDataSet* dataSet, TPersistent* owner)
    : TDefCollection(dataSet, owner, [](TCollection* c) { return new TFieldDef(c); }) {}

TFieldDef* TFieldDefs::Items(int index) const {
  return static_cast<TFieldDef*>(TCollection::Items(index));
}

TFieldDef* TFieldDefs::AddFieldDef() {
  return static_cast<TFieldDef*>(TCollection::Add());
}

TFieldDef* TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
  if (name.empty()) DatabaseError(std::string(msg::kFieldNameMissing), DataSetComponent());
  BeginUpdate();
  TFieldDef* def = nullptr;
  try {
    def = AddFieldDef();
    def->SetName(name);
    def->SetDataType(type);
    def->SetSize(size);
    def->SetRequired(required);
  } catch (...) {
    delete def;
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TFieldDef* TFieldDefs::Find(const std::string& name) const {
  auto* def = static_cast<TFieldDef*>(TDefCollection::Find(name));
  if (def == nullptr) DatabaseErrorFmt(msg::kFieldNotFound, {name}, DataSetComponent());
  return def;
}

void TFieldDefs::Update() {
  if (!Updated && DataSet() != nullptr) DataSet()->UpdateFieldDefs();
}

// ---- Index definitions ----

std::string TIndexDef::DisplayName() const {
  if (Name().empty() && Options.Contains(ixPrimary)) return "<Primary>";
  return Name();
}

void TIndexDef::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TIndexDef*>(source);
  if (other == nullptr) {
    TNamedItem::Assign(source);
    return;
  }
  SetName(other->Name());
  Fields = other->Fields;
  DescFields = other->DescFields;
  CaseInsFields = other->CaseInsFields;
  Expression = other->Expression;
  Source = other->Source;
  GroupingLevel = other->GroupingLevel;
  Options = other->Options;
  Changed(false);
}

TIndexDefs::TIndexDefs(IFieldDataSet* dataSet, TPersistent* owner)
    : TDefCollection(dataSet, owner, [](TCollection* c) { return new TIndexDef(c); }) {}

TIndexDef* TIndexDefs::Items(int index) const {
  return static_cast<TIndexDef*>(TCollection::Items(index));
}

TIndexDef* TIndexDefs::AddIndexDef() {
  return static_cast<TIndexDef*>(TCollection::Add());
}

TIndexDef* TIndexDefs::Add(const std::string& name, const std::string& fields,
                           TIndexOptions options) {
  BeginUpdate();
  TIndexDef* def = nullptr;
  try {
    def = AddIndexDef();
    def->SetName(name);
    def->Fields = fields;
    def->Options = options;
  } catch (...) {
    delete def;
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TIndexDef* TIndexDefs::Find(const std::string& name) const {
  auto* def = static_cast<TIndexDef*>(TDefCollection::Find(name));
  if (def == nullptr) DatabaseErrorFmt(msg::kIndexNotFound, {name}, DataSetComponent());
  return def;
}

TIndexDef* TIndexDefs::FindIndexForFields(const std::string& fields) const {
  TIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) DatabaseErrorFmt(msg::kNoIndexForFields, {fields}, DataSetComponent());
  return def;
}

TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive) const {
  auto usable = [&](const TIndexDef* d) {
    if (d->Options.Contains(ixDescending) || d->Options.Contains(ixExpression)) return false;
    return !caseInsensitive || d->Options.Contains(ixCaseInsensitive);
  };
  for (int i = 0; i < Count(); ++i) {
    TIndexDef* d = Items(i);
    if (usable(d) && SameFieldName(d->Fields, fields)) return d;
  }
  for (int i = 0; i < Count(); ++i) {
    TIndexDef* d = Items(i);
    if (!usable(d) || d->Fields.size() <= fields.size()) continue;
    if (SameFieldName(d->Fields.substr(0, fields.size()), fields) &&
        d->Fields[fields.size()] == ';')
      return d;
  }
  return nullptr;
}

void TIndexDefs::Update() {
  if (!Updated && DataSet() != nullptr) DataSet()->UpdateIndexDefs();
}

}  // namespace vortaq::db
