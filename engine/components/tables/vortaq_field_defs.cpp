// The table component's field definitions (contract in vortaq_field_defs.h).
#include "components/tables/vortaq_field_defs.h"

#include "components/tables/vortaq_table.h"
#include "components/types/field_type_maps.h"
#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "db/fields/string_fields.h"

namespace vortaq::components {

// The size a definition gets when its type is set. Types not listed get 0, which SetSize accepts
// without a check.
int DefaultFieldSize(db::TFieldType DataType) {
  switch (DataType) {
    case db::ftString:
    case db::ftFixedChar:
    case db::ftWideString:
      return 20;
    case db::ftBytes:
    case db::ftVarBytes:
      return 16;
    case db::ftBCD:
      return 4;
    case db::ftArray:
      return 10;
    case db::ftGuid:
      return 38;
    default:
      return 0;
  }
}

// --- TVORTAQFieldDef ------------------------------------------------------------------

TVORTAQFieldDef::TVORTAQFieldDef(db::TCollection* Collection, const std::string& Name,
                                 db::TFieldType DataType, int Size, bool Required,
                                 const std::string& DefaultValue, const std::string& MinValue,
                                 const std::string& MaxValue, const std::string& Description,
                                 TFieldCharCase CharCase, std::uint8_t Compression, int FieldNo)
    : db::TNamedItem(Collection) {
  // Checked before the members are filled, so a bad size leaves the constructor by exception. The
  // members are then set directly, without the setters and their change notices.
  CheckFieldSize(DataType, static_cast<std::uint16_t>(Size));
  SetName(Name);
  FDataType = DataType;
  FSize = Size;
  if (Required) FAttributes.Include(db::faRequired);
  FDefaultValue = DefaultValue;
  FMinValue = MinValue;
  FMaxValue = MaxValue;
  FDescription = Description;
  FCharCase = CharCase;
  FCompression = Compression;
  FFieldNo = FieldNo;
}

// Replaces the size by the new type's default, so the type must be set before the size: a
// definition of size 50 that is set to ftString ends up with 20.
void TVORTAQFieldDef::SetDataType(db::TFieldType Value) {
  FDataType = Value;
  FSize = DefaultFieldSize(Value);
  Changed(false);
}

void TVORTAQFieldDef::SetSize(int Value) {
  FSize = Value;
  Changed(false);
  // An unknown type or a size of 0 is let through, so a definition can be filled in step by step.
  if (FDataType != db::ftUnknown && FSize != 0) {
    // A size beyond 16 bits is never valid; it must not wrap into one.
    if (FSize < 0 || FSize > 0xFFFF) db::DatabaseError(std::string(db::msg::kInvalidFieldSize));
    // The range test makes this cast lossless; without it 65546 would arrive as 10 and could pass
    // as a valid size.
    CheckFieldSize(FDataType, static_cast<std::uint16_t>(FSize));
  }
}

void TVORTAQFieldDef::SetAttributes(db::TFieldAttributes Value) {
  FAttributes = Value;
  Changed(false);
}

// Changes the one flag in a copy and hands it to SetAttributes, so the other attributes survive
// and one change notice is sent.
void TVORTAQFieldDef::SetRequired(bool Value) {
  db::TFieldAttributes a = FAttributes;
  if (Value)
    a.Include(db::faRequired);
  else
    a.Exclude(db::faRequired);
  SetAttributes(a);
}

void TVORTAQFieldDef::SetDefaultValue(const std::string& Value) {
  FDefaultValue = Value;
  Changed(false);
}

void TVORTAQFieldDef::SetMinValue(const std::string& Value) {
  FMinValue = Value;
  Changed(false);
}

void TVORTAQFieldDef::SetMaxValue(const std::string& Value) {
  FMaxValue = Value;
  Changed(false);
}

void TVORTAQFieldDef::SetDescription(const std::string& Value) {
  FDescription = Value;
  Changed(false);
}

void TVORTAQFieldDef::SetCharCase(TFieldCharCase Value) {
  FCharCase = Value;
  Changed(false);
}

void TVORTAQFieldDef::SetCompression(std::uint8_t Value) {
  FCompression = Value;
  Changed(false);
}

// The dataset decides which class serves a type, so a definition outside a TVORTAQFieldDefs, or in
// one without a dataset, has no class and yields null. CreateField turns that into an error.
const db::TFieldClass* TVORTAQFieldDef::FieldClass() const {
  auto* defs = dynamic_cast<TVORTAQFieldDefs*>(Collection());
  if (defs == nullptr || defs->DataSet() == nullptr) return nullptr;
  return defs->DataSet()->GetFieldClass(FDataType);
}

// Makes a field object from the definition and attaches it to the collection's dataset. An empty
// FieldName means the definition's own name.
db::TField* TVORTAQFieldDef::CreateField(db::TComponent* Owner, const std::string& FieldName) {
  const db::TFieldClass* cls = FieldClass();
  auto* defs = dynamic_cast<db::TDefCollection*>(Collection());
  db::IFieldDataSet* dataSet = defs != nullptr ? defs->DataSet() : nullptr;
  if (cls == nullptr)
    db::DatabaseErrorFmt(db::msg::kUnknownFieldType, {DisplayName()},
                         dataSet != nullptr ? dataSet->DataSetComponent() : nullptr);
  db::TField* field = cls->Create(Owner);
  // Until it is returned the field is this method's to clean up: if a setter refuses a value, the
  // half-made field is deleted and the exception goes on.
  try {
    field->SetSize(FSize);
    field->SetFieldName(FieldName.empty() ? Name() : FieldName);
    field->SetRequired(FAttributes.Contains(db::faRequired));
    field->SetReadOnly(FAttributes.Contains(db::faReadonly));
    field->SetDataType(FDataType);
    // Only string fields have this property; either the attribute or the type itself makes the
    // length fixed.
    if (auto* s = dynamic_cast<db::TStringField*>(field))
      s->FixedChar = FAttributes.Contains(db::faFixed) || FDataType == db::ftFixedChar;
    // Comes last, so that the dataset receives a field whose name, size and type are already set.
    field->SetDataSet(dataSet);
  } catch (...) {
    delete field;
    throw;
  }
  return field;
}

// Copies from another definition of this class or from a plain one; other sources go to the base
// class. Type and size are written to the members directly, so the size is not reset to the type's
// default as SetDataType would do.
void TVORTAQFieldDef::Assign(const db::TPersistent* Source) {
  const auto* mine = dynamic_cast<const TVORTAQFieldDef*>(Source);
  const auto* plain = dynamic_cast<const db::TFieldDef*>(Source);
  if (mine == nullptr && plain == nullptr) {
    db::TNamedItem::Assign(Source);
    return;
  }
  db::TCollection* c = Collection();
  // Holds back the collection's change notices until the copy is complete. Both ways out must call
  // EndUpdate, or the collection would stay in its update state.
  if (c != nullptr) c->BeginUpdate();
  try {
    if (mine != nullptr) {
      FFieldNo = mine->FFieldNo;
      SetName(mine->Name());
      FDataType = mine->FDataType;
      FSize = mine->FSize;
      FAttributes = mine->FAttributes;
      FDefaultValue = mine->FDefaultValue;
      FMinValue = mine->FMinValue;
      FMaxValue = mine->FMaxValue;
      FDescription = mine->FDescription;
      FCharCase = mine->FCharCase;
      FCompression = mine->FCompression;
    } else {
      // A plain definition has no default, limits, description, case or compression, so those
      // members keep the values they had here.
      FFieldNo = plain->FieldNo();
      SetName(plain->Name());
      FDataType = plain->DataType();
      FSize = plain->Size();
      FAttributes = plain->Attributes();
    }
  } catch (...) {
    if (c != nullptr) c->EndUpdate();
    throw;
  }
  if (c != nullptr) c->EndUpdate();
}

// The way back to a plain definition, used when the generic code needs one. Default, limits,
// description, case and compression have no place there and are lost.
void TVORTAQFieldDef::AssignTo(db::TPersistent* Dest) const {
  auto* plain = dynamic_cast<db::TFieldDef*>(Dest);
  if (plain == nullptr) {
    db::TNamedItem::AssignTo(Dest);
    return;
  }
  db::TCollection* c = plain->Collection();
  if (c != nullptr) c->BeginUpdate();
  try {
    plain->SetFieldNo(FFieldNo);
    plain->SetName(Name());
    // The type goes before the size, the same order that Insert keeps.
    plain->SetDataType(FDataType);
    plain->SetSize(FSize);
    // This class has no precision and no internal calculated state, so both are reset; otherwise
    // old values of the target would remain.
    plain->SetPrecision(0);
    plain->SetAttributes(FAttributes);
    plain->SetInternalCalcField(false);
  } catch (...) {
    if (c != nullptr) c->EndUpdate();
    throw;
  }
  if (c != nullptr) c->EndUpdate();
}

// --- TVORTAQFieldDefs -----------------------------------------------------------------

TVORTAQFieldDefs::TVORTAQFieldDefs(TVORTAQTable* Owner)
    : db::TDefCollection(Owner, Owner,
                         [](db::TCollection* c) { return new TVORTAQFieldDef(c); }),
      FTable(Owner) {}

// The cast holds because the factory given to the base class creates nothing but TVORTAQFieldDef
// items.
TVORTAQFieldDef* TVORTAQFieldDefs::Items(int Index) const {
  return static_cast<TVORTAQFieldDef*>(db::TCollection::Items(Index));
}

TVORTAQFieldDef* TVORTAQFieldDefs::AddFieldDef() {
  return static_cast<TVORTAQFieldDef*>(db::TCollection::Add());
}

TVORTAQFieldDef* TVORTAQFieldDefs::InsertFieldDef(int InsertPos) {
  return static_cast<TVORTAQFieldDef*>(db::TCollection::Insert(InsertPos));
}

// Appending is inserting at Count(), so Insert's checks and cleanup apply here too.
TVORTAQFieldDef* TVORTAQFieldDefs::Add(const std::string& Name, db::TFieldType DataType, int Size,
                                       bool Required, const std::string& DefaultValue,
                                       const std::string& MinValue, const std::string& MaxValue,
                                       const std::string& Description, TFieldCharCase CharCase,
                                       std::uint8_t Compression, int FieldNo) {
  return Insert(Count(), Name, DataType, Size, Required, DefaultValue, MinValue, MaxValue,
                Description, CharCase, Compression, FieldNo);
}

// Refuses an empty name before anything is added, then fills the new item through its setters, so
// the size is checked against the type. The collection owns the returned definition.
TVORTAQFieldDef* TVORTAQFieldDefs::Insert(int InsertPos, const std::string& Name,
                                          db::TFieldType DataType, int Size, bool Required,
                                          const std::string& DefaultValue,
                                          const std::string& MinValue,
                                          const std::string& MaxValue,
                                          const std::string& Description,
                                          TFieldCharCase CharCase, std::uint8_t Compression,
                                          int FieldNo) {
  if (Name.empty()) db::DatabaseError(std::string(db::msg::kFieldNameMissing), DataSetComponent());
  BeginUpdate();
  // Stays null until the item exists, so the delete in the handler does nothing if the insertion
  // itself fails.
  TVORTAQFieldDef* def = nullptr;
  try {
    def = InsertFieldDef(InsertPos);
    def->SetFieldNo(FieldNo);
    def->SetName(Name);
    def->SetDataType(DataType);
    def->SetSize(Size);
    def->SetRequired(Required);
    def->SetDefaultValue(DefaultValue);
    def->SetMinValue(MinValue);
    def->SetMaxValue(MaxValue);
    def->SetDescription(Description);
    def->SetCharCase(CharCase);
    def->SetCompression(Compression);
  } catch (...) {
    // The half-filled item is removed before the update ends, so the end of the update finds the
    // list without it.
    delete def;
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

// Raises an error for an unknown name instead of returning null, so callers can use the result
// without a test.
TVORTAQFieldDef* TVORTAQFieldDefs::Find(const std::string& Name) const {
  auto* def = static_cast<TVORTAQFieldDef*>(db::TDefCollection::Find(Name));
  if (def == nullptr) db::DatabaseErrorFmt(db::msg::kFieldNotFound, {Name}, DataSetComponent());
  return def;
}

void TVORTAQFieldDefs::Update() {
  if (FTable == nullptr) return;
  db::TFieldDefs& defs = FTable->db::TDataSet::FieldDefs();
  // Both lists share one state: the flag is passed to the dataset's plain definitions, their
  // Update acts on it, and the outcome is copied back. Clearing Updated here, as CreateOrAlter
  // does, therefore also makes the plain list stale on the next call.
  defs.Updated = Updated;
  defs.Update();
  Updated = defs.Updated;
}

}  // namespace vortaq::components
