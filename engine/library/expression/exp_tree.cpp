// Tree routines: questions, rewrites, comparison, search and text.
#include "library/expression/exp_tree.h"

#include <algorithm>
#include <utility>

#include "base/data_types.h"
#include "library/text/text_routines.h"

namespace vortaq {

namespace {

// Answers questions about expression trees, rewrites comparisons and links, compares trees and
// turns them back into text. The walks share one idea of a node's shape: a unary node has its
// operand on the left, binary and comparison nodes use both links, extended binary nodes and
// functions use the argument list, and other types are leaves. IsBinaryKind and IsListKind choose
// the route. For text, ExpTokenToText starts AppendText, which calls itself through the helpers
// for each operand. The walks are recursive, so their stack use grows with the depth of the tree.
bool IsBinaryKind(const TExpToken* t) {
  return t->TokenType == etBINARY || t->TokenType == etCOMPARE;
}

bool IsListKind(const TExpToken* t) {
  return t->TokenType == etEXTBINARY || t->TokenType == etFUNC;
}

// Stops at the first argument that answers yes. Empty slots are passed on as null, so each
// question must accept a null token.
template <typename Question>
bool AnyArgument(const TExpToken* t, Question question) {
  return std::any_of(t->ArgumentExpTokens.begin(), t->ArgumentExpTokens.end(), question);
}

// Folds only the letters A to Z, so the result does not depend on the locale.
bool SameTextIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

// For UPPER(Name) = 'X' the walk goes from the comparison to the function and its argument, and
// the field there gives true.
bool ExpTokenHasFields(const TExpToken* Tree) {
  if (Tree == nullptr) return false;
  if (Tree->TokenType == etFIELD) return true;
  if (Tree->TokenType == etUNARY) return ExpTokenHasFields(Tree->LeftExpToken);
  if (IsBinaryKind(Tree))
    return ExpTokenHasFields(Tree->LeftExpToken) || ExpTokenHasFields(Tree->RightExpToken);
  if (IsListKind(Tree)) return AnyArgument(Tree, ExpTokenHasFields);
  return false;
}

bool ExpTokenHasFieldsOutsideAggregates(const TExpToken* Tree) {
  if (Tree == nullptr) return false;
  if (Tree->TokenType == etFIELD) return true;
  if (Tree->TokenType == etUNARY) return ExpTokenHasFieldsOutsideAggregates(Tree->LeftExpToken);
  if (IsBinaryKind(Tree))
    return ExpTokenHasFieldsOutsideAggregates(Tree->LeftExpToken) ||
           ExpTokenHasFieldsOutsideAggregates(Tree->RightExpToken);
  // This must come before the list check, because an aggregate is a function too and its arguments
  // would be searched. SUM(Price) gives false, while SUM(Price) + Qty gives true through Qty.
  if (Tree->TokenType == etFUNC && IsAggregateOperator(Tree->TokenOperator)) return false;
  if (IsListKind(Tree)) return AnyArgument(Tree, ExpTokenHasFieldsOutsideAggregates);
  return false;
}

bool ExpTokenHasConstants(const TExpToken* Tree) {
  if (Tree == nullptr) return false;
  if (Tree->TokenType == etCONST) return true;
  if (Tree->TokenType == etUNARY) return ExpTokenHasConstants(Tree->LeftExpToken);
  if (IsBinaryKind(Tree))
    return ExpTokenHasConstants(Tree->LeftExpToken) || ExpTokenHasConstants(Tree->RightExpToken);
  if (IsListKind(Tree)) return AnyArgument(Tree, ExpTokenHasConstants);
  return false;
}

bool ExpTokenHasNot(const TExpToken* Tree) {
  if (Tree == nullptr) return false;
  // Only the unary operator counts; negated forms with an operator of their own, such as eoNOTLIKE
  // or eoNOTIN, are not reported.
  if (Tree->TokenType == etUNARY) return Tree->TokenOperator == eoNOT;
  if (IsBinaryKind(Tree))
    return ExpTokenHasNot(Tree->LeftExpToken) || ExpTokenHasNot(Tree->RightExpToken);
  if (IsListKind(Tree)) return AnyArgument(Tree, ExpTokenHasNot);
  return false;
}

bool ExpTokenHasTextSearch(const TExpToken* Tree) {
  if (Tree == nullptr) return false;
  if (Tree->TokenType == etUNARY) return ExpTokenHasTextSearch(Tree->LeftExpToken);
  if (IsBinaryKind(Tree))
    return ExpTokenHasTextSearch(Tree->LeftExpToken) || ExpTokenHasTextSearch(Tree->RightExpToken);
  // Tested before the general function case, which would look only at the arguments and miss the
  // search itself.
  if (Tree->TokenType == etFUNC && Tree->TokenOperator == eoTEXTSEARCH) return true;
  if (IsListKind(Tree)) return AnyArgument(Tree, ExpTokenHasTextSearch);
  return false;
}

bool ExpTokenHasAggregates(const TExpToken* Tree) {
  if (Tree == nullptr) return false;
  if (Tree->TokenType == etUNARY) return ExpTokenHasAggregates(Tree->LeftExpToken);
  if (Tree->TokenType == etBINARY)
    return ExpTokenHasAggregates(Tree->LeftExpToken) || ExpTokenHasAggregates(Tree->RightExpToken);
  if (Tree->TokenType == etFUNC && IsAggregateOperator(Tree->TokenOperator)) return true;
  if (IsListKind(Tree)) return AnyArgument(Tree, ExpTokenHasAggregates);
  return false;
}

// Mirrors the operator for exchanged operands and does not negate it: greater becomes less, not
// less or equal. Operators that read the same both ways, such as equality, fall to the default and
// stay.
void ReverseCompareOperator(TExpToken* Node) {
  switch (Node->TokenOperator) {
    case eoGT:
      Node->TokenOperator = eoLT;
      break;
    case eoLT:
      Node->TokenOperator = eoGT;
      break;
    case eoGE:
      Node->TokenOperator = eoLE;
      break;
    case eoLE:
      Node->TokenOperator = eoGE;
      break;
    default:
      break;
  }
}

// The operator stays as it is, so on its own this keeps the meaning only where operand order does
// not matter; ReverseComparison handles the rest.
TExpToken* SwapExpTokenOperands(TExpToken* Node) {
  std::swap(Node->LeftExpToken, Node->RightExpToken);
  return Node;
}

// Turns 5 < x into x > 5, which has the same result.
void ReverseComparison(TExpToken* Node) {
  ReverseCompareOperator(Node);
  SwapExpTokenOperands(Node);
}

// Each token must be the left or right operand of its parent, since one not found on the left is
// taken to be on the right; argument lists are not handled. Neither token may lie beneath the
// other, or the links would form a loop. For a token without a parent, the caller must update its
// own root pointer.
void ExchangeExpTokens(TExpToken* A, TExpToken* B) {
  TExpToken* parentA = A->UpperExpToken;
  TExpToken* parentB = B->UpperExpToken;
  // Both places are read before either changes, so siblings swap too.
  const bool aWasLeft = parentA != nullptr && parentA->LeftExpToken == A;
  // With A on the left and B on the right of one parent, a test made after the first change would
  // find B on the left and put A back there.
  const bool bWasLeft = parentB != nullptr && parentB->LeftExpToken == B;
  if (parentA != nullptr) (aWasLeft ? parentA->LeftExpToken : parentA->RightExpToken) = B;
  if (parentB != nullptr) (bWasLeft ? parentB->LeftExpToken : parentB->RightExpToken) = A;
  A->UpperExpToken = parentB;
  B->UpperExpToken = parentA;
}

// The tree takes over Condition. Each call puts a new AND on top, so adding a, b and c in turn
// gives (a AND b) AND c.
void AddAndCondition(TExpToken*& Tree, TExpToken* Condition) {
  if (Tree == nullptr) {
    Tree = Condition;
    return;
  }
  auto* node = new TExpToken;
  node->TokenLiteral = "AND";
  node->TokenType = etBINARY;
  node->TokenOperator = eoAND;
  node->DataType = ftBoolean;
  node->LeftExpToken = Tree;
  node->RightExpToken = Condition;
  Tree = node;
}

bool SameExpTokenTree(const TExpToken* A, const TExpToken* B) {
  // A missing tree equals only another missing one.
  if (A == nullptr || B == nullptr) return A == B;
  return SameExpTokenSubtree(A, B);
}

// Both tokens must be non-null. The comparison follows the structure, so a = b and b = a are
// different trees although they mean the same.
bool SameExpTokenSubtree(const TExpToken* A, const TExpToken* B) {
  auto sameOperand = [](const TExpToken* x, const TExpToken* y) {
    return (x == nullptr && y == nullptr) ||
           (x != nullptr && y != nullptr && SameExpTokenSubtree(x, y));
  };
  if (!sameOperand(A->LeftExpToken, B->LeftExpToken)) return false;
  if (!sameOperand(A->RightExpToken, B->RightExpToken)) return false;
  // Equal counts are needed before the loop below, which uses A's count to index B's arguments.
  if (A->ArgumentCount() != B->ArgumentCount()) return false;
  if (!A->Compare(*B)) return false;
  for (std::size_t i = 0; i < A->ArgumentCount(); ++i)
    if (!sameOperand(A->ArgumentExpTokens[i], B->ArgumentExpTokens[i])) return false;
  return true;
}

// Searches depth first from left to right, so for a + b it returns a. The result still belongs to
// the tree.
TExpToken* FindFirstFieldToken(TExpToken* Tree) {
  if (Tree == nullptr) return nullptr;
  if (Tree->TokenType == etFIELD) return Tree;
  if (Tree->TokenType == etUNARY) return FindFirstFieldToken(Tree->LeftExpToken);
  if (IsBinaryKind(Tree)) {
    if (TExpToken* found = FindFirstFieldToken(Tree->LeftExpToken)) return found;
    return FindFirstFieldToken(Tree->RightExpToken);
  }
  if (IsListKind(Tree)) {
    for (TExpToken* argument : Tree->ArgumentExpTokens)
      if (TExpToken* found = FindFirstFieldToken(argument)) return found;
  }
  return nullptr;
}

// Goes by the recorded Line and Column, not by the side of the tree, because an operand swap can
// put the later text on the left. A function counts as one token and its arguments are not
// searched. The positions must be present, and a plain Copy does not carry them.
TExpToken* LastExpTokenInText(TExpToken* Tree) {
  if (Tree == nullptr) return nullptr;
  if (Tree->TokenType == etUNARY)
    return Tree->LeftExpToken != nullptr ? LastExpTokenInText(Tree->LeftExpToken) : Tree;
  if (IsBinaryKind(Tree)) {
    TExpToken* left = LastExpTokenInText(Tree->LeftExpToken);
    TExpToken* right = LastExpTokenInText(Tree->RightExpToken);
    // With neither operand present the operator node itself is the last token.
    if (left == nullptr) return right != nullptr ? right : Tree;
    if (right == nullptr) return left;
    if (left->Line != right->Line) return left->Line > right->Line ? left : right;
    return left->Column > right->Column ? left : right;
  }
  return Tree;
}

TExpOperator AggregateOperatorFromName(std::string_view Name) {
  // These are the same eight operators that IsAggregateOperator accepts; a new aggregate has to be
  // added in both places.
  static constexpr std::pair<std::string_view, TExpOperator> kNames[] = {
      {"SUM", eoSUM}, {"RUNSUM", eoRUNSUM}, {"AVG", eoAVG},     {"STDDEV", eoSTDDEV},
      {"MIN", eoMIN}, {"MAX", eoMAX},       {"COUNT", eoCOUNT}, {"LIST", eoLIST},
  };
  for (const auto& [name, op] : kNames)
    if (SameTextIgnoringAsciiCase(Name, name)) return op;
  return eoNOTDEFINED;
}

namespace {

const char* ExtractPartName(TExpOperator op) {
  switch (op) {
    case eoEXTRACTYEAR:
      return "YEAR";
    case eoEXTRACTMONTH:
      return "MONTH";
    case eoEXTRACTWEEK:
      return "WEEK";
    case eoEXTRACTDAY:
      return "DAY";
    case eoEXTRACTDAYOFWEEK:
      return "DAYOFWEEK";
    case eoEXTRACTDAYOFYEAR:
      return "DAYOFYEAR";
    case eoEXTRACTHOUR:
      return "HOUR";
    case eoEXTRACTMINUTE:
      return "MINUTE";
    case eoEXTRACTSECOND:
      return "SECOND";
    case eoEXTRACTMSECOND:
      return "MSECOND";
    default:
      // Null tells AppendFunction that the operator is not an extraction, so the next form is
      // tried.
      return nullptr;
  }
}

const char* TrimDirectionName(TExpOperator op) {
  switch (op) {
    case eoTRIMLEADING:
      return "LEADING";
    case eoTRIMTRAILING:
      return "TRAILING";
    case eoTRIMBOTH:
      return "BOTH";
    default:
      return nullptr;
  }
}

// Declared ahead because the helpers below call it for their operands while it calls them for the
// node types they handle.
void AppendText(const TExpToken* t, std::string& out);

void AppendArgument(const TExpToken* t, std::size_t i, std::string& out) {
  AppendText(t->GetArgumentExpToken(i), out);
}

// Argument 0 is the value being tested and stands before the operator; the loops start at 1 for
// what follows it.
void AppendExtBinary(const TExpToken* t, std::string& out) {
  const std::string& L = t->TokenLiteral;
  const std::size_t n = t->ArgumentCount();
  AppendArgument(t, 0, out);
  out += ' ';
  out += L;
  switch (t->TokenOperator) {
    case eoLIKE:
    case eoNOTLIKE:
    case eoSUBIN:
    case eoNOTSUBIN:
      for (std::size_t i = 1; i < n; ++i) {
        out += ' ';
        AppendArgument(t, i, out);
      }
      break;
    case eoIN:
    case eoNOTIN:
      out += " (";
      for (std::size_t i = 1; i < n; ++i) {
        // With the literal IN and the arguments x, 1 and 2 the text is "x IN (1 , 2)".
        if (i > 1) out += " , ";
        AppendArgument(t, i, out);
      }
      out += ')';
      break;
    case eoBETWEEN:
    case eoNOTBETWEEN:
      for (std::size_t i = 1; i < n; ++i) {
        // The first bound follows a blank and the next follows AND, which gives "x BETWEEN 1 AND
        // 5".
        out += i == 1 ? " " : " AND ";
        AppendArgument(t, i, out);
      }
      break;
    default:
      break;
  }
}

void AppendFunction(const TExpToken* t, std::string& out) {
  out += t->TokenLiteral;
  out += '(';
  // The direction is kept in the operator, not among the arguments, so it is written from there,
  // as in "TRIM(BOTH a,b)".
  if (const char* direction = TrimDirectionName(t->TokenOperator)) {
    out += direction;
    out += ' ';
    AppendArgument(t, 0, out);
    out += ',';
    AppendArgument(t, 1, out);
  } else if (t->TokenOperator == eoCAST) {
    AppendArgument(t, 0, out);
    out += ',';
    // The target type is not an argument either; it is the result type stored in the CAST node
    // itself.
    out += FieldTypeToSQLStr(t->DataType, t->SubType, t->DataSize(), t->DataDecimals);
  } else if (const char* part = ExtractPartName(t->TokenOperator)) {
    out += part;
    out += ',';
    AppendArgument(t, 0, out);
  } else {
    for (std::size_t i = 0; i < t->ArgumentCount(); ++i) {
      if (i > 0) out += ',';
      AppendArgument(t, i, out);
    }
  }
  out += ')';
}

void AppendText(const TExpToken* t, std::string& out) {
  // A missing operand adds nothing, so an incomplete tree can still be shown.
  if (t == nullptr) return;
  switch (t->TokenType) {
    case etUNARY:
      out += t->TokenLiteral;
      // The literal of a sign already holds its operand's literal.
      if (t->TokenOperator != eoMINUS && t->TokenOperator != eoPLUS) {
        out += ' ';
        AppendText(t->LeftExpToken, out);
      }
      break;
    case etBINARY:
    case etCOMPARE:
      AppendText(t->LeftExpToken, out);
      out += ' ';
      out += t->TokenLiteral;
      out += ' ';
      AppendText(t->RightExpToken, out);
      break;
    case etEXTBINARY:
      AppendExtBinary(t, out);
      break;
    case etFUNC:
      AppendFunction(t, out);
      break;
    default:
      out += t->TokenLiteral;
      break;
  }
}

}  // namespace

void ExpTokenToText(const TExpToken* Tree, std::string& Text) {
  // The old contents are dropped first, so one string can serve for many calls. It must not be a
  // literal inside the tree, which would be erased before it is read.
  Text.clear();
  AppendText(Tree, Text);
}

}  // namespace vortaq
