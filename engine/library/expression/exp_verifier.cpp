// TExpressionVerifier: the walk, the column resolver, the operator rules,
// date-time literals, the Boolean transformation and the messages. The
// rules of functions, CAST and data type tokens are in
// exp_verify_functions.cpp.
//
// Sizes derived from operand sizes are computed in 64 bits and saturate at
// the largest 32-bit size, so no operand size can make them overflow; a
// value buffer of such a size that cannot be had raises 11016, as the
// evaluator does.
#include "library/expression/exp_verifier.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "base/data_types.h"
#include "base/engine_error.h"
#include "base/short_string.h"
#include "library/expression/exp_tree.h"
#include "library/values/bcd.h"
#include "library/values/number_text.h"
#include "library/values/text_forms.h"

namespace vortaq {

namespace {

using namespace ExpTypeGroups;

// Verifying deeper trees would risk the thread's stack; the parser and the
// packed-tree reader already refuse trees half as deep.
constexpr int kMaxVerifyDepth = 2 * kMaxExpTokenTreeDepth;

// The whole types whose sums, products and remainders among themselves are typed Integer; LargeInt
// is kept apart because it widens the result to LargeInt.
bool IsSmallWholeType(std::uint8_t t) {
  return t == ftSmallInt || t == ftInteger || t == ftWord;
}
bool IsWholeType(std::uint8_t t) {
  return IsSmallWholeType(t) || t == ftLargeInt;
}
bool IsNumericType(std::uint8_t t) {
  return IsWholeType(t) || t == ftFloat || t == ftBCD;
}
bool IsDateTimeType(std::uint8_t t) {
  return t == ftDate || t == ftTime || t == ftTimeStamp;
}
bool IsStringOrBlobType(std::uint8_t t) {
  return t == ftString || t == ftBlob;
}

// Result type of number op number for + - * (the multiplication row).
std::uint8_t ArithmeticResultType(std::uint8_t l, std::uint8_t r) {
  // Rows are tried from narrow to wide. Word with SmallInt gives Integer, either of them with
  // LargeInt gives LargeInt, and Float wins over BCD from both sides. A date-time operand matches
  // no row here and gives ftUnknown.
  if (IsSmallWholeType(l) && IsSmallWholeType(r)) return ftInteger;
  if (IsSmallWholeType(l) && r == ftLargeInt) return ftLargeInt;
  if (l == ftLargeInt && IsWholeType(r)) return ftLargeInt;
  if (IsWholeType(l) && r == ftFloat) return ftFloat;
  if (IsWholeType(l) && r == ftBCD) return ftBCD;
  if (l == ftFloat && IsNumericType(r)) return ftFloat;
  if (l == ftBCD && (IsWholeType(r) || r == ftBCD)) return ftBCD;
  if (l == ftBCD && r == ftFloat) return ftFloat;
  return ftUnknown;
}

// One try of the result type table for (l, r); 0 when no row applies.
std::uint8_t BinaryResultTypeOnce(TExpOperator op, std::uint8_t l, std::uint8_t r) {
  // The rows for date-times are written for one operand order only, such as Date + Integer;
  // BinaryResultType makes up for that by trying the operands swapped. Comparisons, AND and OR are
  // Boolean whatever the operands, so the operand types must be checked elsewhere, in
  // CheckBinaryTypes.
  switch (op) {
    case eoEQ:
    case eoNE:
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
    case eoAND:
    case eoOR:
      return ftBoolean;
    case eoADD:
      if (l == ftString && r == ftString) return ftString;
      if ((l == ftString && r == ftBlob) || (l == ftBlob && IsStringOrBlobType(r))) return ftBlob;
      if (IsDateTimeType(l) && IsWholeType(r)) return l;
      return ArithmeticResultType(l, r);
    case eoSUB:
      // The difference of two Dates or two Times is an Integer, but a TimeStamp minus any
      // date-time is a Float. Taking a whole number away keeps the left type.
      if (l == ftDate && r == ftDate) return ftInteger;
      if (l == ftDate && IsWholeType(r)) return ftDate;
      if (l == ftTime && r == ftTime) return ftInteger;
      if (l == ftTime && IsWholeType(r)) return ftTime;
      if (l == ftTimeStamp && IsDateTimeType(r)) return ftFloat;
      if (l == ftTimeStamp && IsWholeType(r)) return ftTimeStamp;
      return ArithmeticResultType(l, r);
    case eoMUL:
      return ArithmeticResultType(l, r);
    case eoDIV:
      // Dividing two whole numbers is typed Float, not Integer, so that a quotient such as 7 / 2
      // has room for its fraction.
      if (IsWholeType(l) && (IsWholeType(r) || r == ftFloat)) return ftFloat;
      if (IsWholeType(l) && r == ftBCD) return ftBCD;
      if (l == ftFloat && IsNumericType(r)) return ftFloat;
      if (l == ftBCD && (IsWholeType(r) || r == ftBCD)) return ftBCD;
      if (l == ftBCD && r == ftFloat) return ftFloat;
      return ftUnknown;
    case eoMOD:
      if (IsSmallWholeType(l) && IsSmallWholeType(r)) return ftInteger;
      if (IsWholeType(l) && r == ftLargeInt) return ftLargeInt;
      if (l == ftLargeInt && IsWholeType(r)) return ftLargeInt;
      return ftUnknown;
    default:
      return ftUnknown;
  }
}

struct TTypeName {
  std::uint8_t DataType;
  int SubType;  // -1: the data type alone decides
  const char* Name;
};

// The names of the types in the order the messages list them.
constexpr TTypeName kTypeNames[] = {
    {ftString, fstFixedChar, "FixedChar"},
    {ftString, fstGUID, "GUID"},
    {ftString, fstNone, "String"},
    {ftBytes, -1, "Bytes"},
    {ftVarBytes, -1, "VarBytes"},
    {ftBoolean, -1, "Boolean"},
    {ftSmallInt, -1, "SmallInt"},
    {ftWord, -1, "Word"},
    {ftInteger, fstAutoInc, "AutoInc"},
    {ftInteger, fstNone, "Integer"},
    {ftLargeInt, -1, "LargeInt"},
    {ftFloat, fstMoney, "Currency"},
    {ftFloat, fstNone, "Float"},
    {ftBCD, -1, "BCD"},
    {ftDate, -1, "Date"},
    {ftTime, -1, "Time"},
    {ftTimeStamp, -1, "Timestamp"},
    {ftBlob, fstMemo, "Memo"},
    {ftBlob, fstGraphic, "Graphic"},
    {ftBlob, fstNone, "BLOB"},
};

struct TKindName {
  TExpTokenType Kind;
  const char* Name;
};

constexpr TKindName kKindNames[] = {
    {etUNARY, "unary operator"},     {etBINARY, "binary operator"},
    {etCOMPARE, "compare operator"}, {etEXTBINARY, "extended binary operator"},
    {etFIELD, "column name"},        {etCONST, "constant value"},
    {etFUNC, "function name"},
};

}  // namespace

// --- Result rules -----------------------------------------------------------------

std::uint8_t TExpressionVerifier::BinaryResultType(TExpOperator Operator, std::uint8_t LeftType,
                                                   std::uint8_t RightType) {
  // Integer + Date shows why there are two tries: the first finds no row, the swapped one finds
  // Date + Integer and gives Date. In the same way Date - TimeStamp gets Float from the row of
  // TimeStamp - Date. The swap settles the type alone, and the operands stay where they are in the
  // tree. ftUnknown comes back only when both tries fail.
  const std::uint8_t type = BinaryResultTypeOnce(Operator, LeftType, RightType);
  return type != ftUnknown ? type : BinaryResultTypeOnce(Operator, RightType, LeftType);
}

std::uint8_t TExpressionVerifier::BinaryResultSubType(TExpOperator Operator, std::uint8_t LeftType,
                                                      std::uint8_t LeftSubType,
                                                      std::uint8_t RightType,
                                                      std::uint8_t RightSubType) {
  // Currency is the one number subtype that carries into a result. Others, such as fstAutoInc, are
  // dropped, so an AutoInc column plus 1 is a plain Integer.
  const bool currency = LeftSubType == fstMoney || RightSubType == fstMoney;
  const bool numericRight = IsNumericType(RightType);
  switch (Operator) {
    case eoADD:
      // Joining a String with a BLOB gives a BLOB, which is marked as Memo in either order. Number
      // and date-time additions fall through to the rule they share with multiplication.
      if (LeftType == ftString) return RightType == ftBlob ? fstMemo : fstNone;
      if (LeftType == ftBlob) return fstMemo;
      [[fallthrough]];
    case eoMUL: {
      // Currency times a plain number stays currency.
      const std::uint8_t other = LeftSubType == fstMoney ? RightSubType : LeftSubType;
      return currency && (numericRight || other == fstNone) ? fstMoney : fstNone;
    }
    case eoSUB:
    case eoDIV:
      return currency && numericRight ? fstMoney : fstNone;
    default:
      return fstNone;
  }
}

// --- Set-up --------------------------------------------------------------------

TExpressionVerifier::TExpressionVerifier(TExpHostObject* Owner) : FOwner(Owner) {}

TExpressionVerifier::~TExpressionVerifier() = default;

void TExpressionVerifier::SetFieldCallback(std::intptr_t ClientData,
                                           pVerifyFieldCallback FieldCallback,
                                           TExpHostObject* ClientObject) {
  // ClientData is handed back unchanged on each call of the callback. With a null FieldCallback,
  // VerifyField skips resolving and leaves columns with the type they already have.
  FFieldClientData = ClientData;
  FFieldCallback = FieldCallback;
  FFieldClientObject = ClientObject;
}

void TExpressionVerifier::VerifyExpression(TExpToken* Expression, TVerifyOptions Options) {
  if (Expression == nullptr) return;
  // The options are kept in members because the whole recursive walk reads them, so they hold
  // until the next call. The root is verified with a null parent, which TransformBoolean takes to
  // mean that the expression itself is a condition.
  FTransformBooleans = Options.TransformBooleans;
  FAllowUnknownTypes = Options.AllowUnknownTypes;
  VerifyExpToken(Expression, nullptr, 0);
}

// --- The walk ------------------------------------------------------------------

void TExpressionVerifier::VerifyExpToken(TExpToken* ExpToken, TExpToken* Parent, int Depth) {
  // The parent link is set before anything else because TransformBoolean, reached through the
  // cases below, decides by the parent's operator. Relinking on each walk also repairs links left
  // stale by changes to the tree.
  ExpToken->UpperExpToken = Parent;
  if (Depth > kMaxVerifyDepth) GeneralError(ExpToken, "Expression nested too deeply");
  // Operands are verified before the operator that holds them, since its checks and result type go
  // by theirs. Tokens are rewritten in place, so a pointer to an operand taken before its
  // verification still holds afterwards. A kind without a case, such as etCOMPARE, gets its parent
  // link and nothing more.
  switch (ExpToken->TokenType) {
    case etUNARY:
      VerifyUnary(ExpToken, Depth);
      break;
    case etBINARY:
      VerifyBinary(ExpToken, Depth);
      break;
    case etEXTBINARY:
      VerifyExtBinary(ExpToken, Depth);
      break;
    case etFIELD:
      VerifyField(ExpToken);
      break;
    case etCONST:
      TransformBoolean(ExpToken);
      break;
    case etFUNC:
      VerifyFunction(ExpToken, Depth);
      break;
    default:
      break;
  }
}

void TExpressionVerifier::VerifyUnary(TExpToken* ExpToken, int Depth) {
  TExpToken* operand = ExpToken->LeftExpToken;
  if (operand == nullptr) ExpectedExpressionError(ExpToken, "expression");
  // This has to come before the type check: with the Boolean transformation on, an Integer column
  // under NOT has by then become "column = TRUE", which is Boolean and passes.
  VerifyExpToken(operand, ExpToken, Depth + 1);
  CheckUnaryTypes(ExpToken->TokenOperator, operand, FAllowUnknownTypes);
  if (ExpToken->TokenOperator == eoNOT) {
    ExpToken->DataType = ftBoolean;
    ExpToken->SubType = fstNone;
  } else if (ExpToken->TokenOperator == eoPLUS || ExpToken->TokenOperator == eoMINUS) {
    ExpToken->DataType = operand->DataType;
    ExpToken->SubType = operand->SubType;
  }
  // Size and decimals follow the operand, so minus over a BCD with 2 decimals is again a BCD with
  // 2 decimals.
  ExpToken->SetDataSize(operand->DataSize());
  ExpToken->DataDecimals = operand->DataDecimals;
}

void TExpressionVerifier::VerifyBinary(TExpToken* ExpToken, int Depth) {
  TExpToken* left = ExpToken->LeftExpToken;
  TExpToken* right = ExpToken->RightExpToken;
  if (left == nullptr || right == nullptr) ExpectedExpressionError(ExpToken, "expression");
  VerifyExpToken(left, ExpToken, Depth + 1);
  VerifyExpToken(right, ExpToken, Depth + 1);
  // Either side may be the literal, so both directions are tried. This must precede
  // CheckBinaryTypes, which would otherwise see a String beside a Date. Once a literal is
  // converted it is no longer a String, so the other call leaves it alone.
  VerifyDateTimeLiteral(left, right);
  VerifyDateTimeLiteral(right, left);
  const TExpOperator op = ExpToken->TokenOperator;
  // Only comparisons re-read a decimal literal as BCD; in arithmetic it keeps its type, and the
  // result type follows from that.
  if (op == eoEQ || op == eoNE || op == eoGT || op == eoLT || op == eoGE || op == eoLE) {
    VerifyDecimalLiteral(left, right, false);
    VerifyDecimalLiteral(right, left, false);
  }
  CheckBinaryTypes(op, left, right, FAllowUnknownTypes);

  // The types are read only now, because the literal steps above may have changed them.
  const std::uint8_t l = left->DataType;
  const std::uint8_t r = right->DataType;
  const std::uint8_t type = BinaryResultType(op, l, r);
  ExpToken->DataType = type;
  ExpToken->SubType = BinaryResultSubType(op, l, left->SubType, r, right->SubType);

  if (op == eoADD && IsStringOrBlobType(l) && IsStringOrBlobType(r)) {
    // The two texts need one terminator between them: sizes 11 and 6 give 11 + 6 - 1 = 16. Two
    // operands of size 0 would give -1, which the clamp raises to 0.
    const std::int64_t size = static_cast<std::int64_t>(left->DataSize()) + right->DataSize() - 1;
    try {
      ExpToken->SetDataSize(static_cast<std::int32_t>(
          std::clamp<std::int64_t>(size, 0, std::numeric_limits<std::int32_t>::max())));
    } catch (const std::bad_alloc&) {
      RaiseError(VORTAQ_OSENOMEM);  // as the evaluator fails for such a value
    }
    ExpToken->DataDecimals = 0;
    return;
  }
  switch (type) {
    case ftUnknown:
      return;  // size and decimals stay
    case ftString:
      ExpToken->SetDataSize(std::max(left->DataSize(), right->DataSize()));
      break;
    case ftBCD:
      ExpToken->SetDataSize(sizeof(TBcd));
      // The larger count of decimals is kept: operands with 2 and 4 decimals give 4. The return
      // skips the reset to 0 that the other types get at the end.
      ExpToken->DataDecimals = std::max(left->DataDecimals, right->DataDecimals);
      return;
    case ftDate:
    case ftTime:
    case ftInteger:
      ExpToken->SetDataSize(4);
      break;
    case ftBlob:
    case ftFloat:
    case ftTimeStamp:
    case ftLargeInt:
      ExpToken->SetDataSize(8);
      break;
    case ftBoolean:
    case ftSmallInt:
    case ftWord:
      ExpToken->SetDataSize(2);
      break;
    default:
      break;
  }
  ExpToken->DataDecimals = 0;
}

void TExpressionVerifier::VerifyExtBinary(TExpToken* ExpToken, int Depth) {
  switch (ExpToken->TokenOperator) {
    case eoLIKE:
    case eoNOTLIKE: {
      TExpToken* value = VerifyArgument(ExpToken, 0, Depth);
      TExpToken* pattern = VerifyArgument(ExpToken, 1, Depth);
      // The escape argument is optional, so it is fetched directly; VerifyArgument would raise an
      // error when it is absent.
      TExpToken* escape = ExpToken->GetArgumentExpToken(2);
      if (escape != nullptr) VerifyExpToken(escape, ExpToken, Depth + 1);
      CheckStringTypes(value, FAllowUnknownTypes);
      CheckStringTypes(pattern, FAllowUnknownTypes);
      if (escape != nullptr) CheckStringTypes(escape, FAllowUnknownTypes);
      break;
    }
    case eoIN:
    case eoNOTIN:
    case eoBETWEEN:
    case eoNOTBETWEEN:
    case eoSUBIN:
    case eoNOTSUBIN: {
      TExpToken* tested = VerifyArgument(ExpToken, 0, Depth);
      // A sub-select has exactly one value to compare with; a list one or
      // more.
      const bool subSelect =
          ExpToken->TokenOperator == eoSUBIN || ExpToken->TokenOperator == eoNOTSUBIN;
      // The lower bound of 2 makes the loop ask for argument 1 even when the list is empty, and
      // VerifyArgument then raises the error. With a tested value and three list members the count
      // is 4 and i runs from 1 to 3; BETWEEN passes its two bounds the same way.
      const std::size_t count = subSelect ? 2 : std::max<std::size_t>(ExpToken->ArgumentCount(), 2);
      for (std::size_t i = 1; i < count; ++i) {
        TExpToken* member = VerifyArgument(ExpToken, i, Depth);
        // The tested value may itself be the literal. The first date-time member then converts it,
        // and from there on its new type converts string literals among the later members, so the
        // members have to be taken in order.
        VerifyDateTimeLiteral(tested, member);
        VerifyDateTimeLiteral(member, tested);
        VerifyDecimalLiteral(tested, member, false);
        VerifyDecimalLiteral(member, tested, false);
        // Each member must be comparable with the tested value by the rules of =, also for
        // BETWEEN, whose bounds are not held to the narrower rules of the orderings.
        CheckBinaryTypes(eoEQ, tested, member, FAllowUnknownTypes);
      }
      break;
    }
    default:
      break;
  }
  ExpToken->DataType = ftBoolean;
  ExpToken->SubType = fstNone;
  ExpToken->SetDataSize(2);
  ExpToken->DataDecimals = 0;
}

void TExpressionVerifier::VerifyField(TExpToken* ExpToken) {
  // A "*" names no single column, so it is not passed to the callback.
  if (FFieldCallback != nullptr && ExpToken->FieldName.View() != "*") {
    // Bound again only by the callback that resolves the column now.
    ExpToken->FieldBinding = TExpFieldBinding{};
    if (!FFieldCallback(FFieldClientData, ExpToken)) ExpectedTokenTypesError(ExpToken, {etFIELD});
  }
  // Resolving comes first, because the transformation goes by the data type the token has at this
  // point.
  TransformBoolean(ExpToken);
}

// The callers use the result without a null test: the error call does not return, as it ends in
// RaiseError.
TExpToken* TExpressionVerifier::RequiredArgument(TExpToken* ExpToken, std::size_t Index) {
  TExpToken* argument = ExpToken->GetArgumentExpToken(Index);
  if (argument == nullptr) ExpectedExpressionError(ExpToken, "expression");
  return argument;
}

TExpToken* TExpressionVerifier::VerifyArgument(TExpToken* ExpToken, std::size_t Index, int Depth) {
  TExpToken* argument = RequiredArgument(ExpToken, Index);
  VerifyExpToken(argument, ExpToken, Depth + 1);
  return argument;
}

// --- Boolean transformation ------------------------------------------------------

void TExpressionVerifier::TransformBoolean(TExpToken* ExpToken) {
  if (!FTransformBooleans) return;
  const std::uint8_t type = ExpToken->DataType;
  if (type != ftBoolean && !IsWholeType(type)) return;
  const TExpToken* parent = ExpToken->UpperExpToken;
  // Only a value standing as a condition is rewritten: the root, or an operand of NOT, AND or OR.
  // In "Active AND Qty > 3", Active becomes "Active = TRUE", while Qty sits under > and stays. A
  // second walk changes nothing, because the column then has = as its parent.
  if (parent != nullptr && parent->TokenOperator != eoNOT && parent->TokenOperator != eoAND &&
      parent->TokenOperator != eoOR)
    return;

  // The token stays where its parent links it and becomes "copy = TRUE".
  auto copy = std::make_unique<TExpToken>();
  // Both new tokens stay in smart pointers until the last two lines, so an exception from a copy
  // or an allocation on the way does not leak them.
  auto trueConst = std::make_unique<TExpToken>();
  copy->Copy(*ExpToken);
  copy->Line = ExpToken->Line;
  copy->Column = ExpToken->Column;
  copy->FunctionDefinition = ExpToken->FunctionDefinition;
  copy->UpperExpToken = ExpToken;
  // The arguments now hang under the copy. Without this, their parent links would still name the
  // token that is turning into the "=".
  for (TExpToken* argument : copy->ArgumentExpTokens)
    if (argument != nullptr) argument->UpperExpToken = copy.get();

  trueConst->TokenType = etCONST;
  trueConst->TokenLiteral = "TRUE";
  trueConst->DataType = ftBoolean;
  trueConst->SetDataSize(2);
  // The two bytes are the 16-bit truth value 1 in little-endian order.
  trueConst->Value()[0] = 1;
  trueConst->Value()[1] = 0;
  trueConst->Line = ExpToken->Line;
  trueConst->Column = ExpToken->Column;
  trueConst->UpperExpToken = ExpToken;

  // What named the column or function now belongs to the copy.
  ExpToken->FieldName.Assign("");
  ExpToken->SourceAlias.Assign("");
  ExpToken->FieldNumber = 0;
  ExpToken->FunctionDefinition = nullptr;
  ExpToken->IsNull = false;
  ExpToken->TokenType = etBINARY;
  ExpToken->TokenOperator = eoEQ;
  ExpToken->TokenLiteral = "=";
  ExpToken->DataType = ftBoolean;
  ExpToken->SubType = fstNone;
  ExpToken->DataDecimals = 0;
  ExpToken->SetDataSize(2);
  // As a binary operator the token has its operands in the left and right links, so no arguments
  // may remain. From here the raw links of the tree hold the two released tokens.
  ExpToken->ArgumentExpTokens.clear();
  ExpToken->LeftExpToken = copy.release();
  ExpToken->RightExpToken = trueConst.release();
}

// --- Type checks -------------------------------------------------------------------

void TExpressionVerifier::CheckTypes(TExpToken* ExpToken, const TDataTypeSet& ValidDataTypes,
                                     const TSubTypeSet& ValidSubTypes, bool AllowUnknownTypes) {
  // An unknown type passes only by this flag. Otherwise data type and subtype are looked up
  // separately in the two sets, so the sets cannot tie a subtype to one data type; callers that
  // need that, like CheckStringTypes, first pick a set by the data type.
  if (AllowUnknownTypes && ExpToken->DataType == ftUnknown) return;
  if (ValidDataTypes.Contains(ExpToken->DataType) && ValidSubTypes.Contains(ExpToken->SubType))
    return;
  ExpectedTypesError(ExpToken, ValidDataTypes, ValidSubTypes);
}

void TExpressionVerifier::CheckTypes(TExpToken* ExpToken, const TExpTypeGroup& Group,
                                     bool AllowUnknownTypes) {
  CheckTypes(ExpToken, Group.DataTypes, Group.SubTypes, AllowUnknownTypes);
}

void TExpressionVerifier::CheckBlobTypes(TExpToken* ExpToken, bool AllowUnknownTypes) {
  CheckTypes(ExpToken, AnyBlob, AllowUnknownTypes);
}

void TExpressionVerifier::CheckStringTypes(TExpToken* ExpToken, bool AllowUnknownTypes) {
  // Whatever is not a String is measured against Memo, so a number fails here and the message
  // lists Memo as what was expected.
  CheckTypes(ExpToken, ExpToken->DataType == ftString ? Text : Memo, AllowUnknownTypes);
}

void TExpressionVerifier::CheckStringNumericDateTimeTypes(TExpToken* ExpToken,
                                                          bool AllowUnknownTypes) {
  CheckTypes(ExpToken, StringNumericDateTime, AllowUnknownTypes);
}

void TExpressionVerifier::CheckBooleanTypes(TExpToken* ExpToken, bool AllowUnknownTypes) {
  CheckTypes(ExpToken, BooleanLike, AllowUnknownTypes);
}

void TExpressionVerifier::CheckNumericTypes(TExpToken* ExpToken, bool AllowUnknownTypes) {
  CheckTypes(ExpToken, Numeric, AllowUnknownTypes);
}

void TExpressionVerifier::CheckNumericDateTimeTypes(TExpToken* ExpToken, bool AllowUnknownTypes) {
  CheckTypes(ExpToken, NumericDateTime, AllowUnknownTypes);
}

void TExpressionVerifier::CheckIntegerTypes(TExpToken* ExpToken, bool AllowUnknownTypes) {
  CheckTypes(ExpToken, Whole, AllowUnknownTypes);
}

void TExpressionVerifier::CheckDateTimeTypes(TExpToken* ExpToken, bool AllowUnknownTypes) {
  CheckTypes(ExpToken, DateTime, AllowUnknownTypes);
}

void TExpressionVerifier::CheckUnaryTypes(TExpOperator Operator, TExpToken* LeftExpToken,
                                          bool AllowUnknownTypes) {
  switch (Operator) {
    case eoNOT:
      CheckTypes(LeftExpToken, Boolean, AllowUnknownTypes);
      break;
    case eoPLUS:
    case eoMINUS:
      CheckTypes(LeftExpToken, Numeric, AllowUnknownTypes);
      break;
    default:
      break;
  }
}

void TExpressionVerifier::CheckBinaryTypes(TExpOperator Operator, TExpToken* LeftExpToken,
                                           TExpToken* RightExpToken, bool AllowUnknownTypes) {
  // The left operand is checked against what the operator takes at all, then the right against a
  // set chosen by the left's type, so that a message can name what would fit beside it. If the
  // left is unknown and allowed, no row matches and the right goes unchecked, except for *, / and
  // MOD, which check both sides alike.
  TExpToken* right = RightExpToken;
  const std::uint8_t l = LeftExpToken->DataType;
  // Memo text takes part in the string rules; other BLOBs have a row of their own.
  const bool memoLeft = l == ftBlob && LeftExpToken->SubType == fstMemo;
  // The string rule of =, <>, the orderings and +.
  const auto checkStringRight = [&] {
    CheckTypes(right, right->DataType == ftString ? Text : TextOrMemo, AllowUnknownTypes);
  };
  // The rows of = and <> that the other operators share.
  const auto checkTextBlobDateRight = [&]() -> bool {
    if (l == ftString || memoLeft) {
      checkStringRight();
    } else if (l == ftBlob) {
      CheckTypes(right, Nothing, AllowUnknownTypes);
    } else if (l == ftDate || l == ftTimeStamp) {
      CheckTypes(right, Date, AllowUnknownTypes);
    } else if (l == ftTime) {
      CheckTypes(right, Time, AllowUnknownTypes);
    } else {
      // False tells the caller that the left type has no shared row and that its own rows must
      // decide; true means the right side has been checked.
      return false;
    }
    return true;
  };

  switch (Operator) {
    case eoEQ:
    case eoNE:
      CheckTypes(LeftExpToken, EveryType, AllowUnknownTypes);
      // This break leaves the switch, since the shared rows have already dealt with the right
      // operand.
      if (checkTextBlobDateRight()) break;
      if (l == ftBoolean)
        CheckTypes(right, BooleanLike, AllowUnknownTypes);
      else if (IsWholeType(l))
        CheckTypes(right, BooleanOrNumeric, AllowUnknownTypes);
      else if (l == ftFloat || l == ftBCD)
        CheckTypes(right, Numeric, AllowUnknownTypes);
      else if (l == ftBytes || l == ftVarBytes)
        CheckTypes(right, ByteStrings, AllowUnknownTypes);
      break;
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
      CheckTypes(LeftExpToken, {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 15, 18},
                 {0, 21, 22, 29, 31, 50}, AllowUnknownTypes);
      if (checkTextBlobDateRight()) break;
      if (IsNumericType(l)) CheckTypes(right, Numeric, AllowUnknownTypes);
      break;
    case eoAND:
    case eoOR:
      CheckTypes(LeftExpToken, Boolean, AllowUnknownTypes);
      // Whole-number operands can arrive here as Boolean, because the walk has by then turned them
      // into "= TRUE" comparisons when that option is on.
      if (l == ftBoolean) CheckTypes(right, Boolean, AllowUnknownTypes);
      break;
    case eoADD:
      CheckTypes(LeftExpToken, {1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 18}, {0, 21, 22, 29, 31, 50},
                 AllowUnknownTypes);
      if (l == ftString || memoLeft) {
        checkStringRight();
      } else if (l == ftBlob) {
        CheckTypes(right, Nothing, AllowUnknownTypes);
      } else if (IsDateTimeType(l)) {
        CheckTypes(right, Whole, AllowUnknownTypes);
      } else if (IsWholeType(l)) {
        // A whole number may stand before a date-time, as in 1 + a Date column; BinaryResultType
        // finds the type for it by swapping. Float and BCD do not get this wider set.
        CheckTypes(right, NumericDateTime, AllowUnknownTypes);
      } else if (l == ftFloat || l == ftBCD) {
        CheckTypes(right, Numeric, AllowUnknownTypes);
      }
      break;
    case eoSUB:
      CheckTypes(LeftExpToken, NumericDateTime, AllowUnknownTypes);
      if (l == ftDate)
        CheckTypes(right, {2, 5, 6, 12, 18}, {0, 29}, AllowUnknownTypes);
      else if (l == ftTime)
        CheckTypes(right, {10, 5, 6, 12, 18}, {0, 29}, AllowUnknownTypes);
      else if (l == ftTimeStamp)
        CheckTypes(right, {2, 10, 11, 5, 6, 12, 18}, {0, 29}, AllowUnknownTypes);
      else if (IsNumericType(l))
        CheckTypes(right, Numeric, AllowUnknownTypes);
      break;
    case eoMUL:
    case eoDIV:
      CheckTypes(LeftExpToken, Numeric, AllowUnknownTypes);
      CheckTypes(right, Numeric, AllowUnknownTypes);
      break;
    case eoMOD:
      CheckTypes(LeftExpToken, Whole, AllowUnknownTypes);
      CheckTypes(right, Whole, AllowUnknownTypes);
      break;
    default:
      break;
  }
}

void TExpressionVerifier::CheckArgumentTypes(TExpToken* LeftExpToken, TExpToken* RightExpToken,
                                             bool AllowUnknownTypes) {
  // The rows are close to those of =, but differ for BLOBs: a Memo takes a String or a Memo, and
  // another BLOB takes the AnyBlob group. A rule changed in CheckBinaryTypes does not change here
  // by itself.
  CheckTypes(LeftExpToken, EveryType, AllowUnknownTypes);
  TExpToken* right = RightExpToken;
  const std::uint8_t l = LeftExpToken->DataType;
  const bool rightIsString = right->DataType == ftString;
  if (l == ftString)
    CheckTypes(right, rightIsString ? Text : TextOrMemo, AllowUnknownTypes);
  else if (l == ftBlob && LeftExpToken->SubType == fstMemo)
    CheckTypes(right, rightIsString ? Text : Memo, AllowUnknownTypes);
  else if (l == ftBlob)
    CheckTypes(right, AnyBlob, AllowUnknownTypes);
  else if (l == ftDate || l == ftTimeStamp)
    CheckTypes(right, Date, AllowUnknownTypes);
  else if (l == ftTime)
    CheckTypes(right, Time, AllowUnknownTypes);
  else if (l == ftBoolean)
    CheckTypes(right, BooleanLike, AllowUnknownTypes);
  else if (IsWholeType(l))
    CheckTypes(right, BooleanOrNumeric, AllowUnknownTypes);
  else if (l == ftFloat || l == ftBCD)
    CheckTypes(right, Numeric, AllowUnknownTypes);
  else if (l == ftBytes || l == ftVarBytes)
    CheckTypes(right, ByteStrings, AllowUnknownTypes);
}

void TExpressionVerifier::CheckFieldTokenType(TExpToken* ExpToken) {
  if (ExpToken->TokenType != etFIELD) ExpectedTokenTypesError(ExpToken, {etFIELD});
}

void TExpressionVerifier::CheckConstantTokenType(TExpToken* ExpToken) {
  if (ExpToken->TokenType != etCONST) ExpectedTokenTypesError(ExpToken, {etCONST});
}

void TExpressionVerifier::CheckFieldConstantTokenType(TExpToken* ExpToken) {
  if (ExpToken->TokenType != etFIELD && ExpToken->TokenType != etCONST)
    ExpectedTokenTypesError(ExpToken, {etFIELD, etCONST});
}

// --- Date-time literals --------------------------------------------------------------

void TExpressionVerifier::VerifyDateTimeLiteral(TExpToken* LeftToken, TExpToken* RightToken) {
  // LeftToken supplies the date-time type and RightToken is the constant to convert; other pairs
  // are left as they are. The conversion overwrites the text in the constant's own buffer, so a
  // text that cannot be read raises an error at the literal's position.
  const std::uint8_t type = LeftToken->DataType;
  if (!IsDateTimeType(type)) return;
  if (RightToken->TokenType != etCONST || RightToken->DataType != ftString) return;
  if (!AnsiStrToDateTimeValue(RightToken->Value(),
                              static_cast<std::size_t>(RightToken->ValueBufferSize()), type))
    ExpectedTypesError(RightToken, DateTime.DataTypes, DateTime.SubTypes);
  // The constant now holds the stored form, which its size must keep.
  const std::int32_t storedSize = type == ftTimeStamp ? 8 : 4;
  RightToken->DataType = type;
  RightToken->SubType = fstNone;
  // An operand with a size below the stored form must not shrink the constant: a TimeStamp whose
  // DataSize is 0 still gives 8, and a Date gives 4.
  RightToken->SetDataSize(std::max(LeftToken->DataSize(), storedSize));
  RightToken->DataDecimals = LeftToken->DataDecimals;
}

// --- Decimal literals ---------------------------------------------------------------

void TExpressionVerifier::VerifyDecimalLiteral(const TExpToken* Target, TExpToken* Literal,
                                               bool Assigned) {
  if (Target == nullptr || Literal == nullptr || Target->DataType != ftBCD) return;
  // A signed number is a unary operator over a constant. Both tokens need the new type, because
  // the sign took over the operand's Float type when it was verified.
  TExpToken* sign = nullptr;
  TExpToken* constant = Literal;
  if (Literal->TokenType == etUNARY &&
      (Literal->TokenOperator == eoMINUS || Literal->TokenOperator == eoPLUS) &&
      Literal->RightExpToken == nullptr) {
    sign = Literal;
    constant = Literal->LeftExpToken;
  }
  // A BCD constant was such a number when the tree was verified before.
  if (constant == nullptr || constant->TokenType != etCONST || constant->IsNull ||
      constant->ParamExpToken != nullptr ||
      (constant->DataType != ftFloat && constant->DataType != ftBCD))
    return;
  Currency value = 0;
  // The value is read again from the literal's text, not from the Float in the buffer, as binary
  // floating point cannot hold a number such as 0.1 exactly. The text is left unchanged, so a
  // later walk can repeat the step.
  const TDecimalLiteral read = ReadDecimalLiteral(constant->TokenLiteral, value);
  // In a comparison only an Exact reading is used, because a rounded literal could equal a column
  // value it does not equal as written; otherwise the constant stays Float. With Assigned set, an
  // inexact reading is accepted too, and the target's decimals apply.
  if (read == TDecimalLiteral::None || (!Assigned && read != TDecimalLiteral::Exact)) return;
  const std::uint8_t decimals = Assigned ? Target->DataDecimals : 4;
  Currency held = 0;
  if (!CurrAtPlaces(decimals, value, held)) return;
  TBcd bcd{};
  CurrToBCDWithDecimals(decimals, bcd, value);
  constant->DataType = ftBCD;
  constant->SubType = fstNone;
  // The size is set before the copy so that the buffer has room for a whole TBcd.
  constant->SetDataSize(sizeof(TBcd));
  constant->DataDecimals = decimals;
  std::memcpy(constant->Value(), &bcd, sizeof bcd);
  if (sign != nullptr) {
    sign->DataType = ftBCD;
    sign->SubType = fstNone;
    sign->SetDataSize(sizeof(TBcd));
    sign->DataDecimals = decimals;
  }
}

// --- Errors ----------------------------------------------------------------------------

std::string TExpressionVerifier::ExpectedTypesText(const TDataTypeSet& ValidDataTypes,
                                                   const TSubTypeSet& ValidSubTypes) {
  std::string text = "NULL";
  int appended = 0;
  for (const TTypeName& name : kTypeNames) {
    if (!ValidDataTypes.Contains(name.DataType)) continue;
    if (name.SubType >= 0 && !ValidSubTypes.Contains(static_cast<std::uint8_t>(name.SubType)))
      continue;
    text += ", ";
    text += name.Name;
    ++appended;
  }
  // With two or more names the last blank, which is the one before the last name, becomes " or ":
  // "NULL, Date, Time" turns into "NULL, Date, or Time". This relies on no name in kTypeNames
  // containing a blank. A single name gives "NULL, Boolean expression".
  if (appended > 1) {
    const std::size_t blank = text.rfind(' ');
    text.replace(blank, 1, " or ");
  }
  return text + " expression";
}

std::string TExpressionVerifier::ExpectedTokenTypesText(TExpTokenTypeSet ExpectedTokenTypes) {
  std::vector<const char*> names;
  for (const TKindName& kind : kKindNames)
    if (ExpectedTokenTypes.Contains(kind.Kind)) names.push_back(kind.Name);
  std::string text;
  // One name stands alone; two give "column name, or constant value", with the comma kept before
  // the "or". The order is that of kKindNames, not that of the caller's set.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    if (i > 0 && i + 1 == names.size()) text += "or ";
    text += names[i];
  }
  return text;
}

void TExpressionVerifier::Raise(std::string Message, std::int32_t Line, std::int32_t Column) {
  TErrorNames names;
  // Names and message are cut to fit short strings, so a long literal or context loses its end
  // instead of failing the report. ErrorCode, ErrorContext and the two names are members and must
  // be set before verifying starts.
  names.DatabaseName = CutShortText(ErrorDBName);
  names.TableName = CutShortText(ErrorTableName);
  names.Message = CutShortText(Message, 255);
  names.Line = Line;
  names.Column = Column;
  RaiseError(ErrorCode, names);
}

void TExpressionVerifier::ExpectedTypesError(TExpToken* ExpToken,
                                             const TDataTypeSet& ValidDataTypes,
                                             const TSubTypeSet& ValidSubTypes) {
  Raise("Expected " + ExpectedTypesText(ValidDataTypes, ValidSubTypes) + " but instead found " +
            ExpToken->TokenLiteral + " in " + ErrorContext,
        ExpToken->Line, ExpToken->Column);
}

void TExpressionVerifier::ExpectedExpressionError(TExpToken* ExpToken,
                                                  std::string_view ExpectedExpression) {
  // The operand is missing and has no text or position, so the message names the token that lacks
  // it.
  Raise("Expected " + std::string(ExpectedExpression) + " but instead found " +
            ExpToken->TokenLiteral + " in " + ErrorContext,
        ExpToken->Line, ExpToken->Column);
}

void TExpressionVerifier::ExpectedTokenTypesError(TExpToken* ExpToken,
                                                  TExpTokenTypeSet ExpectedTokenTypes) {
  Raise("Expected " + ExpectedTokenTypesText(ExpectedTokenTypes) + " but instead found " +
            ExpToken->TokenLiteral + " in " + ErrorContext,
        ExpToken->Line, ExpToken->Column);
}

void TExpressionVerifier::GeneralError(std::int32_t Line, std::int32_t Column,
                                       std::string_view ErrorMessage) {
  Raise(std::string(ErrorMessage) + " in " + ErrorContext, Line, Column);
}

void TExpressionVerifier::GeneralError(TExpToken* ExpToken, std::string_view ErrorMessage) {
  // The position reported is that of the last token in the text of the expression, not that of its
  // top operator.
  const TExpToken* last = LastExpTokenInText(ExpToken);
  GeneralError(last->Line, last->Column, ErrorMessage);
}

}  // namespace vortaq
