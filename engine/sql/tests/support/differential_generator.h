// Random tables, rows and SELECTs for the differential fuzzer against
// SQLite, all drawn from one seed: the same seed gives the same statements.
//
// Tables f1..f3 have a primary key of one integer column or of two (an
// integer and another integer or a text), nullable integer, small integer
// and text columns, sometimes a unique NOT NULL column, secondary indexes
// over one or two columns and, for a two-column key, sometimes a unique
// index over the key's columns reversed. The SELECTs join them (inner and
// LEFT OUTER, written in WHERE or as JOIN ... ON) on whole keys, on the
// first column of a key and on other columns; filter with comparisons,
// ranges with both bounds, BETWEEN, IN lists and IN sub-selects, IS NULL,
// OR and NOT; and group with aggregates, take DISTINCT rows and order.
//
// Only what both engines mean alike is drawn; where this engine differs on
// purpose, the SQLite text says what this engine means or the construct is
// left out:
// - Logic is two-valued here: a comparison with a null operand is false,
//   except that NULL = NULL, NULL >= NULL and NULL <= NULL hold and <>
//   holds unless both are null; a null text compares as the empty text.
//   SQLite is given IS, IS NOT and IFNULL.
// - A comparison of columns of two tables in WHERE is one more join
//   condition, and a table may be the target of one join only: columns are
//   compared within one table.
// - An IN sub-select's column has no nulls (NULL IN (..., NULL) holds here).
// - An empty text is stored as null and trailing blanks are cut here: no
//   text value is empty or ends in a blank.
// - Texts compare by their bytes (tables of the "ANSI Standard" locale);
//   the accented letters of the words lie in the code page's Latin-1 half,
//   whose byte order is SQLite's UTF-8 order.
// - AVG of integers truncates toward zero here: SQLite's CAST(... AS
//   INTEGER) of its AVG.
// - No division: 7 / 2 is 3.5 here, 3 in SQLite.
// - No DECIMAL or float columns: SQLite holds them as binary floats, whose
//   sums and averages would need rounding rules of their own.
// - A join hangs only on a table that is not the target of an outer join
//   (the engine nests such a join under the outer join), and there is no
//   RIGHT OUTER join.
// - A word after a FROM that ends in a bare table names that table's
//   alias: the options NOJOINOPTIMIZE and JOINOPTIMIZECOSTS follow only a
//   condition or a clause.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/differential_case.h"

namespace vortaq::testing {

class TDifferentialGenerator {
 public:
  explicit TDifferentialGenerator(std::uint64_t Seed);

  // The CREATE TABLE, CREATE INDEX and INSERT statements of the tables.
  const std::vector<std::string>& Setup() const { return FSetup; }
  // The names of the tables made.
  std::vector<std::string> TableNames() const;
  // The next random SELECT over the tables.
  TDifferentialQuery NextQuery();

 private:
  struct TColumn {
    std::string Name;
    bool Text = false;
    bool Nullable = true;
  };
  struct TTable {
    std::string Name;
    std::vector<TColumn> Columns;
    std::size_t KeyCount = 1;  // the first KeyCount columns are the key
  };
  // A column of a table in a query's FROM.
  struct TRef {
    const TTable* Table;
    const TColumn* Column;
    std::string Text() const { return Table->Name + "." + Column->Name; }
  };

  int Pick(int Low, int High);
  bool Chance(int OneIn);
  template <typename T>
  void Shuffle(std::vector<T>& Items);
  std::string IntValue();
  std::string TextValue();
  void MakeTable(int Number);
  // Columns of Tables, all or of one kind.
  static std::vector<TRef> RefsOf(const std::vector<const TTable*>& Tables);
  TDialectText Equality(const TRef& Left, const TRef& Right);
  TDialectText Atom(const std::vector<const TTable*>& Tables, int Depth);
  TDialectText Condition(const std::vector<const TTable*>& Tables, int Depth);
  TDialectText SubSelect(const TRef& Outer, int Depth);
  // An ON or WHERE condition joining Target to Parent.
  std::vector<TDialectText> JoinCondition(const TTable& Target, const TTable& Parent);

  std::mt19937_64 FRandom;
  std::vector<TTable> FTables;
  std::vector<std::string> FSetup;
};

}  // namespace vortaq::testing
