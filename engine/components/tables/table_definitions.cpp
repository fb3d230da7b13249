// Engine definitions from the table component's collections (contract in
// table_definitions.h).
#include "components/tables/table_definitions.h"

#include <utility>

#include "components/errors/engine_errors.h"
#include "components/types/field_type_maps.h"
#include "db/classes/exceptions.h"
#include "db/fields/field_list.h"
#include "db/values/engine_text.h"
#include "library/text/locale_compare.h"

namespace vortaq::components {
namespace {

constexpr std::size_t kNameLength = 60;
constexpr std::size_t kValueLength = 100;
constexpr std::uint16_t kRecordIDField = 0xFFFF;
constexpr std::uint16_t kRecordHashField = 0xFFFE;

std::string EngineText(const std::string& Value, std::size_t Length) {
  return db::ToEngineText(Value).substr(0, Length);
}

// The engine number of a key field named Name.
std::uint16_t KeyFieldNumber(const TVORTAQFieldDefs& Fields, const std::string& Name) {
  if (AnsiSameText(Name, "RecordID")) return kRecordIDField;
  if (AnsiSameText(Name, "RecordHash")) return kRecordHashField;
  return static_cast<std::uint16_t>(Fields.Find(Name)->FieldNo());
}

}  // namespace

TFieldDefinition BuildFieldDefinition(const TVORTAQFieldDef& Def) {
  TFieldDefinition field{};
  field.FieldNum = static_cast<std::uint16_t>(Def.FieldNo());
  field.FieldName.Assign(EngineText(Def.Name(), kNameLength));
  const TEngineFieldType type = EngineFieldType(Def.DataType());
  field.DataType = type.DataType;
  field.SubType = type.SubType;
  switch (Def.DataType()) {
    case db::ftString:
    case db::ftBytes:
    case db::ftVarBytes:
    case db::ftFixedChar:
    case db::ftWideString:
      field.Length = static_cast<std::uint16_t>(Def.Size());
      break;
    case db::ftGuid:
      field.Length = 38;
      break;
    case db::ftBCD:
      field.Decimals = static_cast<std::uint8_t>(Def.Size());
      break;
    default:
      break;
  }
  field.Required = Def.Required() ? 1 : 0;
  field.Default.Assign(EngineText(Def.DefaultValue(), kValueLength));
  field.Minimum.Assign(EngineText(Def.MinValue(), kValueLength));
  field.Maximum.Assign(EngineText(Def.MaxValue(), kValueLength));
  field.Description.Assign(EngineText(Def.Description(), kValueLength));
  field.CharCase = static_cast<std::uint8_t>(Def.CharCase());
  field.Compression = Def.Compression();
  return field;
}

TIndexDefinition BuildIndexDefinition(const TVORTAQFieldDefs& Fields, const std::string& Name,
                                      const std::string& KeyFields, db::TIndexOptions Options,
                                      const std::string& DescFields, TIndexCompression Compression,
                                      bool NoKeyStatistics) {
  TIndexDefinition index{};
  index.IndexName.Assign(EngineText(Name, kNameLength));
  index.KeyDescending = Options.Contains(db::ixDescending) ? 1 : 0;
  index.KeyCaseInsensitive = Options.Contains(db::ixCaseInsensitive) ? 1 : 0;
  index.KeyUnique = Options.Contains(db::ixUnique) ? 1 : 0;
  for (const std::string& name : db::SplitFieldNames(KeyFields)) {
    if (index.KeyFieldCount >= kMaxKeyFields) break;
    index.KeyFields.Fields[index.KeyFieldCount++] = KeyFieldNumber(Fields, name);
  }
  for (const std::string& name : db::SplitFieldNames(DescFields)) {
    const std::uint16_t number = KeyFieldNumber(Fields, name);
    for (int i = 0; i < index.KeyFieldCount; ++i)
      if (index.KeyFields.Fields[i] == number) index.KeyDescendingFields.Descending[i] = 1;
  }
  index.KeyCompressionType = static_cast<std::uint8_t>(Compression);
  index.NoKeyStatistics = NoKeyStatistics ? 1 : 0;
  return index;
}

void PlacePrimaryIndexFirst(TVORTAQIndexDefs& Indexes) {
  for (int i = 1; i < Indexes.Count(); ++i) {
    if (!Indexes.Items(i)->Options().Contains(db::ixPrimary)) continue;
    if (Indexes.Items(0)->Options().Contains(db::ixPrimary))
      db::DatabaseError("Only one primary index allowed per table");
    Indexes.Items(i)->SetIndex(0);
  }
}

void BuildTableDefinitions(const TVORTAQFieldDefs& Fields, const TVORTAQIndexDefs& Indexes,
                           const std::string& TextIndexFields, TTableDefinitions& defs) {
  if (Fields.Count() > kMaxTableFields) RaiseEngineError(VORTAQ_FLDLIMIT);
  const bool hasPrimary =
      Indexes.Count() > 0 && Indexes.Items(0)->Options().Contains(db::ixPrimary);
  const int secondary = hasPrimary ? Indexes.Count() - 1 : Indexes.Count();
  if (secondary > kMaxSecondaryIndexes) RaiseEngineError(VORTAQ_INDEXLIMIT);

  defs.Fields.reserve(Fields.Count());
  for (int i = 0; i < Fields.Count(); ++i)
    defs.Fields.push_back(BuildFieldDefinition(*Fields.Items(i)));
  for (TFieldDefinition& field : defs.Fields) defs.FieldList.push_back(&field);

  // Without a declared primary index slot 0 stays all zero.
  int slot = hasPrimary ? 0 : 1;
  for (int i = 0; i < Indexes.Count(); ++i, ++slot) {
    const TVORTAQIndexDef& def = *Indexes.Items(i);
    defs.Indexes[slot] =
        BuildIndexDefinition(Fields, def.Name(), def.Fields(), def.Options(), def.DescFields(),
                             def.Compression(), def.NoKeyStatistics());
  }
  defs.SecondaryCount = static_cast<std::uint8_t>(secondary);
  defs.Indexes[kTextIndexSlot] =
      BuildIndexDefinition(Fields, kTextIndexName, TextIndexFields, {}, "", icFull, true);
  for (int i = 0; i < kIndexSlots; ++i) defs.IndexList[i] = &defs.Indexes[i];
}

}  // namespace vortaq::components
