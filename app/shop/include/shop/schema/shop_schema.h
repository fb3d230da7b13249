// The shop's tables as the application knows them: every table of the
// shop's folder and of the workstation's working directory, each with its
// columns (name, type, size), its indexes and its full-text columns.
//
// This is the one place that says what a column is. The data module takes
// its persistent fields' types and sizes from here, the schema tool makes
// the tables from here, and the demo shop fills them by these names.
//
// Where two windows or datasets of the application disagree on a column's
// size, the column has the largest of them, so every reader fits.
//
// Names are matched without regard to case ("OS" and "os" are one table),
// as the engine does for table and column names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vortaq::shop {

enum class ColumnType {
  Text,       // at most Size characters
  FixedText,  // Size characters, padded
  Integer,    // 32-bit signed
  LargeInt,   // 64-bit signed
  AutoInc,    // 32-bit, given by the engine on insert unless a value is written
  Float,      // 64-bit floating point: amounts, quantities, hours
  Boolean,
  Date,
  Time,
  Memo,     // text BLOB
  Graphic,  // picture BLOB
};

struct ShopColumn {
  std::string Name;
  ColumnType Type = ColumnType::Integer;
  int Size = 0;  // characters of a text; 0 for the other types
};

struct ShopIndexField {
  std::string Name;
  bool Descending = false;
};

// An index. The primary index has an empty Name; a table without one is
// ordered by the engine's record number.
struct ShopIndex {
  std::string Name;
  std::vector<ShopIndexField> Fields;
  bool Unique = false;
  bool CaseInsensitive = false;
};

// Where a table lives.
enum class TablePlace {
  Shop,   // the shop's folder, shared by every workstation
  Local,  // the workstation's working directory
};

struct ShopTable {
  std::string Name;
  TablePlace Place = TablePlace::Shop;
  std::vector<ShopColumn> Columns;
  std::vector<ShopIndex> Indexes;      // the primary one first, when it has one
  std::vector<std::string> TextIndex;  // the full-text columns, empty for none

  const ShopColumn* FindColumn(std::string_view Name) const;
  const ShopIndex* FindIndex(std::string_view Name) const;
  const ShopIndex* PrimaryIndex() const;
};

// Every table, the shop's first, in a fixed order.
const std::vector<ShopTable>& ShopTables();

// The table of that name, or nullptr.
const ShopTable* FindShopTable(std::string_view Name);

// The columns of the table of that name; empty when there is none.
const std::vector<ShopColumn>& ShopColumns(std::string_view Table);

// The engine's SQL spelling of a column's type ("VARCHAR(40)", "FLOAT").
std::string SqlTypeOf(const ShopColumn& Column);

// Every table is made under Portuguese (Brazil): its comparisons, its
// indexes' order, LIKE and the full-text words ignore accents ("JOSE"
// finds "JOSÉ") and sort as the clerk reads (ÂNGELA before JOÃO).
inline constexpr unsigned kShopLocale = 1046;

// The space characters of the full-text indexes, UTF-8: the engine's
// defaults (codes 1 to 32 and * + , - . / : ; < = > \ `) and the
// apostrophes, so "D'ÁGUA" holds the word "ÁGUA" as Portuguese reads it.
const std::string& ShopTextSpaceChars();

}  // namespace vortaq::shop
