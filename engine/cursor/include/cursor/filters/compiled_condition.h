// TCompiledCondition: a filter condition that a record scan decides on the
// record's bytes alone, without the expression evaluator.
//
// It takes a tree made only of comparisons of a column with a constant
// (either side, = <> < > <= >=), BETWEEN and NOT BETWEEN of a column and two
// constants, and AND of those, where every column is one of the cursor's
// fixed-size ones bound to its place in the record (an integer of any
// size, a float, a date, a time, a timestamp or a BCD) and every constant is not
// null and has a type the evaluator compares the column with directly.
// Anything else is not compiled and the evaluator decides, as before.
//
// Guarantees: Passes gives exactly what evaluating the tree over the same
// record gives (exp_operators.cpp's comparisons): a blank column is unequal
// to every constant and neither before nor after it, integers compare as
// 64-bit integers, a BCD as its currency (against an integer scaled to
// ten-thousandths; a BCD of the engine's own form is compared by its
// figures against a constant that has the same places exactly), a float
// against any number in extended precision with a NaN unordered (unequal
// only), and a constant folded from a value it could not hold exactly
// still stands just above or below what it holds.
//
// Relies on: the constants' values as they are when Compile runs; a
// parameter bound anew needs a new Compile (record scans compile at the
// start of each scan).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "library/expression/exp_token.h"
#include "library/values/bcd.h"

namespace vortaq {

class TCompiledCondition {
 public:
  // Where a column's null flag lies in the record (its value follows) and
  // how many value bytes it has, as the evaluation reads it.
  struct TColumnPlace {
    std::int32_t Offset = 0;
    std::int32_t Size = 0;
  };
  // Places a column token; false for one that is not read straight from
  // the record.
  using TPlaceColumn = std::function<bool(const TExpToken& Column, TColumnPlace& Place)>;

  // Compiles Tree for records of Length bytes whose columns Place finds;
  // false, leaving nothing compiled, when any part of the tree is not of
  // the compiled form or reads past those bytes.
  bool Compile(const TExpToken* Tree, const TPlaceColumn& Place, std::int32_t Length);
  bool Compiled() const { return !FClauses.empty(); }
  // Whether the record passes; only after a Compile that succeeded.
  bool Passes(const std::uint8_t* Record) const;

 private:
  enum class TKind : std::uint8_t { kInt16, kWord, kInt32, kInt64, kDouble, kBcd };
  // One comparison, the column taken as the left operand.
  struct TTerm {
    std::int32_t Offset = 0;  // the column's null flag; its value follows
    TKind Kind = TKind::kInt32;
    bool Float = false;  // compared in extended precision
    TExpOperator Operator = eoEQ;
    // Where an equal pair lands: the sides' InvalidSide, column's minus
    // constant's, as a three-way result.
    int Tie = 0;
    std::int64_t Integer = 0;
    long double Number = 0;
    // A BCD column's constant as the figures at the column's places, when
    // it has them exactly.
    bool Packed = false;
    TPackedFigures Figures;
  };
  // Comparisons all of which hold, or (Negated) not all of which hold.
  struct TClause {
    TTerm Terms[2];
    int Count = 0;
    bool Negated = false;
  };

  bool AddParts(const TExpToken* Node, const TPlaceColumn& Place);
  bool MakeTerm(const TExpToken* Column, const TExpToken* Constant, TExpOperator Operator,
                const TPlaceColumn& Place, TTerm& Term) const;
  static bool Holds(const TTerm& Term, const std::uint8_t* Record);

  std::vector<TClause> FClauses;
  std::int32_t FLength = 0;
};

// Whether record scans use compiled conditions where a filter's tree has
// that form (on by default); off, the evaluator decides every record.
void SetCompiledFilterConditions(bool On);
bool CompiledFilterConditions();

}  // namespace vortaq
