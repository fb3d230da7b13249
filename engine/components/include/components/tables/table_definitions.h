// The engine definitions the table component hands to the engine when it
// creates or alters a table or adds an index, built from its own field and
// index collections.
//
// Limits kept here, before anything is copied: a table holds at most 1023
// fields (9492) and 30 secondary indexes beside its primary one (9487);
// names are cut to 60 characters, default, minimum, maximum and
// description texts to 100, an index to 128 key fields. Key fields are
// named by field name, "RecordID" or "RecordHash" (ignoring case); an
// unknown name raises "Field '%s' not found".
//
// Slot layout of TTableDefinitions (the engine's): slot 0 the primary
// index (all zero when none is declared: the engine then keeps record-ID
// order), slots 1 .. SecondaryCount the secondary indexes in collection
// order, slot 31 the full-text index "Sys Text".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/data_types.h"
#include "components/tables/vortaq_field_defs.h"
#include "components/tables/vortaq_index_defs.h"
#include "cursor/definitions/table_definitions.h"

namespace vortaq::components {

inline constexpr int kMaxTableFields = 1023;
inline constexpr int kMaxSecondaryIndexes = 30;
inline constexpr std::uint8_t kTextIndexSlot = 31;
inline constexpr const char* kTextIndexName = "Sys Text";

// One engine field definition from a component one (a zeroed definition
// filled with number, name, engine type, length, decimals, required,
// default, minimum, maximum, description, character case, compression).
TFieldDefinition BuildFieldDefinition(const TVORTAQFieldDef& Def);

// One engine index definition; key fields are looked up in Fields.
// DescFields marks the key positions of the fields it names.
TIndexDefinition BuildIndexDefinition(const TVORTAQFieldDefs& Fields, const std::string& Name,
                                      const std::string& KeyFields, db::TIndexOptions Options,
                                      const std::string& DescFields, TIndexCompression Compression,
                                      bool NoKeyStatistics);

// The whole definition of a table, owned, with the pointer lists the
// cursor takes (they point into the object, which therefore stays put).
struct TTableDefinitions {
  TTableDefinitions() = default;
  TTableDefinitions(const TTableDefinitions&) = delete;
  TTableDefinitions& operator=(const TTableDefinitions&) = delete;

  std::vector<TFieldDefinition> Fields;
  std::vector<pFieldDefinition> FieldList;
  std::array<TIndexDefinition, kIndexSlots> Indexes{};
  std::array<pIndexDefinition, kIndexSlots> IndexList{};
  std::uint8_t SecondaryCount = 0;

  TIndexDefinitionList IndexDefinitions() const { return TIndexDefinitionList(IndexList); }
  std::uint16_t FieldCount() const { return static_cast<std::uint16_t>(Fields.size()); }
};

// Puts a primary index that is not first at the front of Indexes, keeping
// the others' order; a second primary raises "Only one primary index
// allowed per table".
void PlacePrimaryIndexFirst(TVORTAQIndexDefs& Indexes);

// The definitions of a new or altered table: every field of Fields (as
// numbered there), the indexes of Indexes (the primary one already first)
// and the full-text index over TextIndexFields. The limits are checked
// before anything is built. Defs starts empty.
void BuildTableDefinitions(const TVORTAQFieldDefs& Fields, const TVORTAQIndexDefs& Indexes,
                           const std::string& TextIndexFields, TTableDefinitions& Defs);

}  // namespace vortaq::components
