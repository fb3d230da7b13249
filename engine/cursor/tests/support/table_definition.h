// Building table definitions in tests: the field and index records with the
// pointer arrays the definition checks and CreateTable take, and catching
// the engine error an operation raises.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string_view>

#include <gtest/gtest.h>

#include "base/data_types.h"
#include "base/engine_error.h"
#include "core/definitions/field_definitions.h"
#include "core/tables/index_file.h"
#include "cursor/definitions/table_definitions.h"

namespace vortaq::testing {

// One table definition: fields in order, slot 0 the primary index, slots 1
// up the secondary indexes, slot 31 the full-text index. The pointer arrays
// always point at the records held here.
class TTableDefinition {
 public:
  TTableDefinition() {
    for (std::size_t i = 0; i < kIndexSlots; ++i) indexPointers[i] = &indexes[i];
  }
  TTableDefinition(const TTableDefinition&) = delete;
  TTableDefinition& operator=(const TTableDefinition&) = delete;

  // Appends a field numbered after the last one and returns it.
  TFieldDefinition& AddField(std::string_view Name, std::uint8_t DataType, std::uint16_t Length = 0,
                             std::uint8_t SubType = 0) {
    TFieldDefinition& field = fields.emplace_back();
    field = {};
    field.FieldNum = static_cast<std::uint16_t>(fields.size());
    field.FieldName.Assign(Name);
    field.DataType = DataType;
    field.SubType = SubType;
    field.Length = Length;
    fieldPointers[fields.size() - 1] = &field;
    return field;
  }

  // Slot Position gets a name and its key fields (by number).
  TIndexDefinition& SetIndex(std::size_t Position, std::string_view Name,
                             std::initializer_list<std::uint16_t> KeyFields, bool Unique = false) {
    TIndexDefinition& index = indexes[Position];
    index = {};
    index.IndexName.Assign(Name);
    index.KeyUnique = Unique ? 1 : 0;
    std::size_t k = 0;
    for (std::uint16_t fieldNum : KeyFields) SetKeyField(index.KeyFields, k++, fieldNum);
    return index;
  }

  std::uint16_t FieldCount() const { return static_cast<std::uint16_t>(fields.size()); }
  TFieldDefinitionList FieldList() const { return fieldPointers; }
  TIndexDefinitionList IndexList() const { return TIndexDefinitionList(indexPointers); }

  std::deque<TFieldDefinition> fields;
  std::array<TFieldDefinition*, kMaxFieldDefinitions> fieldPointers{};
  std::array<TIndexDefinition, kIndexSlots> indexes{};
  std::array<TIndexDefinition*, kIndexSlots> indexPointers{};
};

// The engine error Operation raises; a failed expectation and code 0 when it
// raises none.
template <class F>
EVORTAQEngineError CatchEngineError(F&& Operation) {
  try {
    Operation();
  } catch (const EVORTAQEngineError& e) {
    return e;
  }
  ADD_FAILURE() << "no engine error raised";
  return EVORTAQEngineError(0, {}, 0, 0);
}

}  // namespace vortaq::testing
