// Compiled conditions: see compiled_condition.h for the form compiled and
// what Passes promises. Each rule below restates one of the evaluator's
// comparison rules (exp_operators.cpp) for the pairs compiled; a pair the
// evaluator has no plain rule for is not compiled.
#include "cursor/filters/compiled_condition.h"
#include "base/fast_paths.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "base/data_types.h"
#include "library/values/bcd.h"

namespace vortaq {

namespace {

// Turns a filter's expression tree into a flat list of clauses and tests records by reading bytes
// at fixed offsets, without walking the tree again. Compile splits the tree at its ANDs through
// AddParts, and MakeTerm reduces each comparison of a column with a constant to an offset, a kind
// and a converted constant. One unsupported part makes the whole compilation fail. Passes then
// asks Holds about the terms of each clause. It has meaning only after Compile returned true,
// since an empty list lets every record through. Values are copied out with memcpy because record
// bytes need not be aligned.
template <typename T>
T LoadValue(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool IsInteger(std::uint8_t Type) {
  return Type == ftSmallInt || Type == ftWord || Type == ftInteger || Type == ftLargeInt;
}

// A result of 0 marks a type without a plain stored size. BCD is among them, so MakeTerm puts in
// sizeof(TBcd) for it.
std::int32_t StoredSize(std::uint8_t Type) {
  switch (Type) {
    case ftSmallInt:
    case ftWord:
      return 2;
    case ftInteger:
    case ftDate:
    case ftTime:
      return 4;
    case ftLargeInt:
    case ftFloat:
    case ftTimeStamp:
      return 8;
    default:
      return 0;
  }
}

// The result counts ten-thousandths: a BCD of 1.5 becomes 15000. Constants compared with it must
// be scaled the same way.
Currency CurrencyAt(const std::uint8_t* p) {
  TBcd bcd;
  std::memcpy(&bcd, p, sizeof bcd);
  return BCDToCurrOrZero(bcd);
}

// Widens by the type's own sign: the bytes FF FF are 65535 as a word and -1 as a small integer.
// Any type not listed is read as 8 bytes.
std::int64_t IntegerOf(std::uint8_t Type, const std::uint8_t* p) {
  switch (Type) {
    case ftSmallInt:
      return LoadValue<std::int16_t>(p);
    case ftWord:
      return LoadValue<std::uint16_t>(p);
    case ftInteger:
    case ftDate:
    case ftTime:
      return LoadValue<std::int32_t>(p);
    default:
      return LoadValue<std::int64_t>(p);
  }
}

// The comparison with the column on the other side.
TExpOperator Mirrored(TExpOperator Operator) {
  // 5 < Price becomes Price > 5. Equality and inequality read the same from both sides and stay as
  // they are.
  switch (Operator) {
    case eoGT:
      return eoLT;
    case eoLT:
      return eoGT;
    case eoGE:
      return eoLE;
    case eoLE:
      return eoGE;
    default:
      return Operator;
  }
}

bool IsComparison(TExpOperator Operator) {
  return Operator == eoEQ || Operator == eoNE || Operator == eoGT || Operator == eoLT ||
         Operator == eoGE || Operator == eoLE;
}

// Only the sign of c counts. The default branch stands for eoLE, so no operator other than the six
// comparisons may get here.
bool Decide(TExpOperator Operator, int c) {
  switch (Operator) {
    case eoEQ:
      return c == 0;
    case eoNE:
      return c != 0;
    case eoGT:
      return c > 0;
    case eoLT:
      return c < 0;
    case eoGE:
      return c >= 0;
    default:
      return c <= 0;
  }
}

}  // namespace

// Compile and Passes do not consult this switch themselves.
void SetCompiledFilterConditions(bool On) {
  SetFastPath(TFastPath::CompiledFilterConditions, On);
}

bool CompiledFilterConditions() {
  return FastPathOn(TFastPath::CompiledFilterConditions);
}

// May be called again on the same object, as old clauses are dropped first. FLength has to be set
// before AddParts, because MakeTerm checks each column against it.
bool TCompiledCondition::Compile(const TExpToken* Tree, const TPlaceColumn& Place,
                                 std::int32_t Length) {
  FClauses.clear();
  FLength = Length;
  if (Tree == nullptr || !AddParts(Tree, Place)) {
    // Clauses added before the failing part must go: half of an AND would let through records that
    // the full condition rejects.
    FClauses.clear();
    return false;
  }
  return true;
}

// Nested ANDs flatten into one list, so (a AND b) AND c gives three clauses in that order. An OR
// finds no branch here and ends the compilation.
bool TCompiledCondition::AddParts(const TExpToken* Node, const TPlaceColumn& Place) {
  if (Node == nullptr) return false;
  if (Node->TokenType == etBINARY && Node->TokenOperator == eoAND)
    return AddParts(Node->LeftExpToken, Place) && AddParts(Node->RightExpToken, Place);
  TClause clause;
  if (Node->TokenType == etBINARY && IsComparison(Node->TokenOperator)) {
    const TExpToken* left = Node->LeftExpToken;
    const TExpToken* right = Node->RightExpToken;
    if (left == nullptr || right == nullptr) return false;
    // With a field on both sides, the left one is taken as the column and MakeTerm refuses the
    // right one for not being a constant.
    const bool columnLeft = left->TokenType == etFIELD;
    const TExpToken* column = columnLeft ? left : right;
    const TExpToken* constant = columnLeft ? right : left;
    const TExpOperator op = columnLeft ? Node->TokenOperator : Mirrored(Node->TokenOperator);
    if (!MakeTerm(column, constant, op, Place, clause.Terms[0])) return false;
    clause.Count = 1;
  } else if (Node->TokenType == etEXTBINARY &&
             (Node->TokenOperator == eoBETWEEN || Node->TokenOperator == eoNOTBETWEEN) &&
             Node->ArgumentCount() == 3) {
    // Both bounds compared with the value on the left, as the evaluator
    // compares them.
    const TExpToken* value = Node->GetArgumentExpToken(0);
    // BETWEEN 5 AND 10 becomes the terms >= 5 and <= 10 in one clause. They must stay together,
    // because NOT BETWEEN negates the pair and not each term.
    if (!MakeTerm(value, Node->GetArgumentExpToken(1), eoGE, Place, clause.Terms[0]) ||
        !MakeTerm(value, Node->GetArgumentExpToken(2), eoLE, Place, clause.Terms[1]))
      return false;
    clause.Count = 2;
    clause.Negated = Node->TokenOperator == eoNOTBETWEEN;
  } else {
    return false;
  }
  FClauses.push_back(clause);
  return true;
}

// On false, Term may be partly filled; AddParts then returns without storing the clause.
bool TCompiledCondition::MakeTerm(const TExpToken* Column, const TExpToken* Constant,
                                  TExpOperator Operator, const TPlaceColumn& Place,
                                  TTerm& Term) const {
  if (Column == nullptr || Constant == nullptr || Column->TokenType != etFIELD ||
      Constant->TokenType != etCONST || Constant->IsNull || Constant->Value() == nullptr)
    return false;
  TColumnPlace place;
  if (!Place(*Column, place) || place.Offset < 0) return false;
  const std::uint8_t ct = Column->DataType;
  const std::uint8_t kt = Constant->DataType;
  const std::int32_t size = ct == ftBCD ? static_cast<std::int32_t>(sizeof(TBcd)) : StoredSize(ct);
  const std::int32_t constantSize =
      kt == ftBCD ? static_cast<std::int32_t>(sizeof(TBcd)) : StoredSize(kt);
  // The presence byte and the value must both lie inside the record: offset 10 with size 4 needs a
  // length of at least 15. The sum is formed in 64 bits so that a large offset cannot wrap.
  if (size == 0 || (kt != ftBCD && StoredSize(kt) == 0) || place.Size != size ||
      std::int64_t{place.Offset} + 1 + size > FLength || Constant->DataSize() < constantSize ||
      Constant->ValueBufferSize() < constantSize)
    return false;
  const std::uint8_t* k = Constant->Value();
  if (ct == ftBCD) {
    // As the evaluator: currencies against a BCD or an integer in
    // ten-thousandths, in extended precision against a float.
    if (kt == ftBCD) {
      Term.Float = false;
      Term.Integer = CurrencyAt(k);
    } else if (IsInteger(kt)) {
      Term.Float = false;
      // An integer 12 becomes 120000. From 922337203685478 on the product no longer fits into 64
      // bits, and the condition is not compiled.
      if (__builtin_mul_overflow(IntegerOf(kt, k), std::int64_t{10000}, &Term.Integer))
        return false;
    } else if (kt == ftFloat) {
      Term.Float = true;
      // Scaled because Holds reads the column in ten-thousandths: 2.5 is kept as 25000.
      Term.Number = static_cast<long double>(LoadValue<double>(k)) * 10000.0L;
    } else {
      return false;
    }
    // The column's BCDs are written at its places: a constant that has
    // exactly those places meets them figure for figure.
    if (!Term.Float && Column->DataDecimals <= 4)
      Term.Packed = PackedFiguresAt(Term.Integer, static_cast<std::uint8_t>(Column->DataDecimals),
                                    Term.Figures);
  } else if ((ct == ftDate && kt == ftDate) || (ct == ftTime && kt == ftTime)) {
    Term.Float = false;
    Term.Integer = LoadValue<std::int32_t>(k);
  } else if (ct == ftTimeStamp && kt == ftTimeStamp) {
    Term.Float = true;
    Term.Number = LoadValue<double>(k);
  } else if ((IsInteger(ct) || ct == ftFloat) && (IsInteger(kt) || kt == ftFloat)) {
    // One float on either side moves the comparison to floating point, so an integer column can be
    // held against 2.5 without rounding the constant. Number is filled for integer constants too,
    // as a float column needs it.
    Term.Float = ct == ftFloat || kt == ftFloat;
    if (kt == ftFloat) {
      Term.Number = LoadValue<double>(k);
    } else {
      Term.Integer = IntegerOf(kt, k);
      Term.Number = static_cast<long double>(Term.Integer);
    }
  } else {
    return false;
  }
  // The kind follows the column's type alone and tells Holds how to read the record. Only floats
  // and timestamps are left for the default branch.
  switch (ct) {
    case ftSmallInt:
      Term.Kind = TKind::kInt16;
      break;
    case ftWord:
      Term.Kind = TKind::kWord;
      break;
    case ftInteger:
    case ftDate:
    case ftTime:
      Term.Kind = TKind::kInt32;
      break;
    case ftLargeInt:
      Term.Kind = TKind::kInt64;
      break;
    case ftBCD:
      Term.Kind = TKind::kBcd;
      break;
    default:
      Term.Kind = TKind::kDouble;
      break;
  }
  Term.Offset = place.Offset;
  Term.Operator = Operator;
  // Tie replaces the result for equal values. With sides 0 for the column and 1 for the constant
  // it is -1, so an equal value counts as smaller: eoLT holds, eoEQ and eoGE do not.
  const int tie = Column->InvalidSide - Constant->InvalidSide;
  Term.Tie = tie < 0 ? -1 : (tie > 0 ? 1 : 0);
  return true;
}

bool TCompiledCondition::Holds(const TTerm& Term, const std::uint8_t* Record) {
  const std::uint8_t* at = Record + Term.Offset;
  // A blank column against a constant: unequal, neither before nor after.
  if (at[0] == 0) return Term.Operator == eoNE;
  const std::uint8_t* value = at + 1;
  int c = 0;
  if (Term.Float) {
    long double v = 0;
    switch (Term.Kind) {
      case TKind::kInt16:
        v = LoadValue<std::int16_t>(value);
        break;
      case TKind::kWord:
        v = LoadValue<std::uint16_t>(value);
        break;
      case TKind::kInt32:
        v = LoadValue<std::int32_t>(value);
        break;
      case TKind::kInt64:
        v = static_cast<long double>(LoadValue<std::int64_t>(value));
        break;
      case TKind::kDouble:
        v = LoadValue<double>(value);
        break;
      case TKind::kBcd:
        v = static_cast<long double>(CurrencyAt(value));
        break;
    }
    // Must come before the comparison: NaN is neither smaller nor greater, so the next line would
    // take it for equal.
    if (std::isnan(v) || std::isnan(Term.Number)) return Term.Operator == eoNE;
    c = v < Term.Number ? -1 : (Term.Number < v ? 1 : 0);
  } else {
    std::int64_t v = 0;
    switch (Term.Kind) {
      case TKind::kInt16:
        v = LoadValue<std::int16_t>(value);
        break;
      case TKind::kWord:
        v = LoadValue<std::uint16_t>(value);
        break;
      case TKind::kInt32:
        v = LoadValue<std::int32_t>(value);
        break;
      case TKind::kBcd: {
        // Figures at the constant's places are compared as they lie.
        TPackedFigures figures;
        // If the figures cannot be read or their places differ, the value goes through the slower
        // currency conversion below.
        if (Term.Packed && PackedFiguresOf(value, figures) &&
            figures.Places == Term.Figures.Places) {
          c = ComparePackedFigures(figures, Term.Figures);
          if (c == 0) c = Term.Tie;
          return Decide(Term.Operator, c);
        }
        v = CurrencyAt(value);
        break;
      }
      // Only 64-bit integers arrive here, since MakeTerm sets Float for every column of kind
      // kDouble.
      default:
        v = LoadValue<std::int64_t>(value);
        break;
    }
    c = v < Term.Integer ? -1 : (Term.Integer < v ? 1 : 0);
  }
  if (c == 0) c = Term.Tie;
  return Decide(Term.Operator, c);
}

// Stops at the first clause that rejects the record.
bool TCompiledCondition::Passes(const std::uint8_t* Record) const {
  for (const TClause& clause : FClauses) {
    bool all = Holds(clause.Terms[0], Record);
    if (all && clause.Count > 1) all = Holds(clause.Terms[1], Record);
    // For NOT BETWEEN 5 AND 10, a 7 meets both terms and is rejected, while 12 fails the second
    // and passes. A blank column fails the first term, so it passes NOT BETWEEN and is rejected by
    // BETWEEN.
    if (all == clause.Negated) return false;
  }
  return true;
}

}  // namespace vortaq
