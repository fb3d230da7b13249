// Key range groups: ANDed conditions that one key range of one index
// answers together (see cursor/optimizer/optimizer.h). A group is
// equalities on an index's leading key fields followed by at most a lower
// and an upper bound on the next field (>, >=, <, <=, BETWEEN), each a
// plain column compared with a non-null constant. A BETWEEN alone is a
// group too: the same range, counted and walked as its >= AND <= twin. Its begin key holds the
// equalities and the lower bound (in key order) and is low-filled after
// it, its end key the equalities and the upper bound, high-filled; an
// absent bound is the field's lowest or highest key, nulls left out unless
// the column is a text (a null text orders as the empty one).
//
// Conditions whose single range is not plain key arithmetic (a clamped
// constant that leaves nothing or everything, > or < on a text under a
// locale, a text on a case-insensitive index) stay out of groups and are
// answered one by one as before.
//
// The optimizer gathers a group's conditions into one subtree of their AND
// chain (the tree's other conditions form the rest of the chain); that
// subtree is marked olFull, counted with one pair of descents, answered by
// one walk of its range, and kept whole by the rewrite of AND chains.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/definitions/field_definitions.h"
#include "cursor/optimizer/optimizer.h"
#include "index_restorer.h"
#include "library/expression/exp_tree.h"

namespace vortaq {
namespace {

bool IsAnd(const TExpToken* Node) {
  return Node != nullptr && Node->TokenType == etBINARY && Node->TokenOperator == eoAND &&
         Node->LeftExpToken != nullptr && Node->RightExpToken != nullptr;
}

// The conditions of an AND chain, left to right, and its AND nodes, the
// top one first.
void FlattenChain(TExpToken* Node, std::vector<TExpToken*>& Conditions,
                  std::vector<TExpToken*>* Ands) {
  if (!IsAnd(Node)) {
    Conditions.push_back(Node);
    return;
  }
  if (Ands != nullptr) Ands->push_back(Node);
  FlattenChain(Node->LeftExpToken, Conditions, Ands);
  FlattenChain(Node->RightExpToken, Conditions, Ands);
}

bool IsPlainConstant(const TExpToken* Token) {
  return Token != nullptr && Token->TokenType == etCONST && !Token->IsNull;
}

// Node as a group may use it: Column Operator Constant, or Column BETWEEN
// Constant AND Upper.
template <class TTerm>
bool AsTerm(TExpToken* Node, TTerm& Term) {
  if (Node == nullptr || Node->CaseInsensitive) return false;
  Term.Node = Node;
  if (Node->TokenType == etBINARY) {
    const TExpOperator op = Node->TokenOperator;
    if (op != eoEQ && op != eoGT && op != eoGE && op != eoLT && op != eoLE) return false;
    const TExpToken* column = Node->LeftExpToken;
    if (column == nullptr || column->TokenType != etFIELD || !IsPlainConstant(Node->RightExpToken))
      return false;
    Term.Column = column;
    Term.Operator = op;
    Term.Constant = Node->RightExpToken;
    return true;
  }
  if (Node->TokenType == etEXTBINARY && Node->TokenOperator == eoBETWEEN &&
      Node->ArgumentCount() == 3) {
    const TExpToken* column = Node->GetArgumentExpToken(0);
    if (column == nullptr || column->TokenType != etFIELD ||
        !IsPlainConstant(Node->GetArgumentExpToken(1)) ||
        !IsPlainConstant(Node->GetArgumentExpToken(2)))
      return false;
    Term.Column = column;
    Term.Operator = eoBETWEEN;
    Term.Constant = Node->GetArgumentExpToken(1);
    Term.Upper = Node->GetArgumentExpToken(2);
    return true;
  }
  return false;
}

// Rebuilds an AND chain under the same AND nodes (Ands, the top first,
// which stays on top) as a left-deep chain of Ordered: its first k
// conditions form one subtree for every k of at least 2.
void RegroupChain(const std::vector<TExpToken*>& Ands, const std::vector<TExpToken*>& Ordered) {
  const std::size_t n = Ordered.size();  // Ands.size() == n - 1
  for (std::size_t i = 0; i + 1 < n; ++i) {
    TExpToken* node = Ands[i];
    TExpToken* left = i + 2 < n ? Ands[i + 1] : Ordered[0];
    TExpToken* right = Ordered[n - 1 - i];
    node->LeftExpToken = left;
    node->RightExpToken = right;
    left->UpperExpToken = node;
    right->UpperExpToken = node;
  }
}

}  // namespace

bool TDataCursor::GroupBound(const TFieldDefinition& Field, TExpOperator Operator,
                             const TExpToken* Constant, TRangeCondition& Condition) {
  if (!PrepareRangeCondition(Field, Operator, Constant, 0, Condition) || Condition.IsNull)
    return false;
  // Under a locale no key lies just beside a text.
  return !(Field.DataType == ftString && FLocaleID != 0 &&
           (Condition.Operator == eoGT || Condition.Operator == eoLT));
}

bool TDataCursor::BuildKeyRangeGroup(const std::vector<TKeyRangeTerm>& Terms,
                                     TKeyRangeGroup& Group) {
  Group.Members.clear();
  std::uint8_t* begin = Group.BeginKey.data();
  std::uint8_t* end = Group.EndKey.data();
  Group.BeginKey.fill(0);
  Group.EndKey.fill(0);
  std::vector<bool> used(Terms.size(), false);
  const auto take = [&](std::size_t K) {
    used[K] = true;
    Group.Members.push_back(Terms[K].Node);
  };
  std::int32_t start = 0;  // the flag byte of the field at hand
  bool bounded = false;
  for (std::uint8_t i = 0; i < FKeyFieldCount && !bounded; ++i) {
    const std::uint16_t number = FKeyFields.Fields[i];
    const TFieldDefinition* field = FKeyFieldDefinitions[i];
    if (IsSystemFieldNum(number) || field == nullptr) break;
    const bool string = field->DataType == ftString;
    if (string && FKeyCaseInsensitive) break;
    const std::int32_t size = KeyFieldSize(i);
    const std::int32_t last = start + size;  // the field's last byte
    const auto equality = std::find_if(Terms.begin(), Terms.end(), [&](const TKeyRangeTerm& t) {
      return !used[static_cast<std::size_t>(&t - Terms.data())] &&
             t.Column->FieldNumber == number && t.Operator == eoEQ;
    });
    if (equality != Terms.end()) {
      TRangeCondition condition;
      if (!PrepareRangeCondition(*field, eoEQ, equality->Constant, 0, condition) ||
          condition.IsNull || condition.Operator != eoEQ)
        break;
      std::memcpy(begin + start, condition.Key.data(), static_cast<std::size_t>(size + 1));
      std::memcpy(end + start, condition.Key.data(), static_cast<std::size_t>(size + 1));
      take(static_cast<std::size_t>(equality - Terms.begin()));
      start = last + 1;
      continue;
    }
    // Bounds on this field end the group: one lower, one upper.
    TRangeCondition low;
    TRangeCondition high;
    bool hasLow = false;
    bool hasHigh = false;
    for (std::size_t k = 0; k < Terms.size(); ++k) {
      const TKeyRangeTerm& term = Terms[k];
      if (used[k] || term.Column->FieldNumber != number) continue;
      const TExpOperator op = term.Operator;
      if (op == eoBETWEEN) {
        if (hasLow || hasHigh || !GroupBound(*field, eoGE, term.Constant, low) ||
            !GroupBound(*field, eoLE, term.Upper, high))
          continue;
        hasLow = hasHigh = true;
      } else if ((op == eoGT || op == eoGE) && !hasLow) {
        if (!GroupBound(*field, op, term.Constant, low)) continue;
        hasLow = true;
      } else if ((op == eoLT || op == eoLE) && !hasHigh) {
        if (!GroupBound(*field, op, term.Constant, high)) continue;
        hasHigh = true;
      } else {
        continue;
      }
      take(k);
    }
    if (!hasLow && !hasHigh) break;
    bounded = true;
    // In key order a descending field's upper bound comes first.
    const bool descending = FKeyDescendingFields.Descending[i] != 0;
    const TRangeCondition* first = descending ? (hasHigh ? &high : nullptr) : (hasLow ? &low : nullptr);
    const TRangeCondition* second = descending ? (hasLow ? &low : nullptr) : (hasHigh ? &high : nullptr);
    // One side of the range: the bound's key, stepped past it when it is
    // exclusive, filled after the field; or the field's open end. Nulls
    // sort first ascending, last descending; only a text's null (the
    // empty text) lies inside an open side.
    const auto side = [&](std::uint8_t* Key, const TRangeCondition* Bound, bool High) {
      if (Bound == nullptr) {
        Key[start] = string && descending == High ? 0 : 1;
        FillKey(Key, start + 1, High);
        return;
      }
      std::memcpy(Key + start, Bound->Key.data(), static_cast<std::size_t>(size + 1));
      if (Bound->Operator == eoGT || Bound->Operator == eoLT) {
        std::array<std::uint8_t, kKeyBufferSize> reference;
        std::memcpy(reference.data(), Key, static_cast<std::size_t>(FKeySize));
        if (High) {
          SetKeyBefore(Key, reference.data(), last, field->DataType);
        } else {
          SetKeyAfter(Key, reference.data(), last, field->DataType);
        }
      }
      FillKey(Key, last + 1, High);
    };
    side(begin, first, false);
    side(end, second, true);
  }
  if (!bounded) {
    FillKeyLow(begin, start);
    FillKeyHigh(end, start);
  }
  // A BETWEEN is both bounds of its field on its own.
  const bool between = Group.Members.size() == 1 &&
                       Group.Members.front()->TokenType == etEXTBINARY &&
                       Group.Members.front()->TokenOperator == eoBETWEEN;
  return Group.Members.size() >= 2 || between;
}

bool TDataCursor::FindKeyRangeGroup(TExpToken& Node, TKeyRangeGroup& Group) {
  const bool between = Node.TokenType == etEXTBINARY && Node.TokenOperator == eoBETWEEN;
  if ((!IsAnd(&Node) && !between) || IsRemote()) return false;
  std::vector<TExpToken*> conditions;
  FlattenChain(&Node, conditions, nullptr);
  std::vector<TKeyRangeTerm> terms;
  for (TExpToken* condition : conditions) {
    TKeyRangeTerm term;
    if (!AsTerm(condition, term) || !IndexableConstant(*term.Column, *term.Constant) ||
        (term.Upper != nullptr && !IndexableConstant(*term.Column, *term.Upper)))
      continue;
    terms.push_back(term);
  }
  if (terms.size() < 2 && !(between && terms.size() == 1)) return false;
  TDataTable& table = Table();
  const std::uint8_t count = std::min<std::uint8_t>(table.IndexCount(), kTextIndexSlot - 1);
  bool found = false;
  std::uint16_t foundKeySize = 0;
  TKeyRangeGroup candidate;
  for (std::uint8_t pos = 0; pos <= count; ++pos) {
    const TIndexDefinition& index = *table.GetIndexDefinition(pos);
    if (IndexKeyFieldCount(index) == 0) continue;
    const std::uint16_t leading = GetKeyField(index.KeyFields, 0);
    if (std::none_of(terms.begin(), terms.end(),
                     [&](const TKeyRangeTerm& t) { return t.Column->FieldNumber == leading; }))
      continue;
    SelectIndex(pos);
    if (!BuildKeyRangeGroup(terms, candidate)) continue;
    // The most conditions, then the smallest key, then the lower position.
    if (found && (candidate.Members.size() < Group.Members.size() ||
                  (candidate.Members.size() == Group.Members.size() &&
                   index.KeySize >= foundKeySize)))
      continue;
    Group.IndexPos = pos;
    Group.Members = candidate.Members;
    Group.BeginKey = candidate.BeginKey;
    Group.EndKey = candidate.EndKey;
    foundKeySize = index.KeySize;
    found = true;
  }
  if (!found) return false;
  Group.Conditions = conditions.size();
  SelectIndex(Group.IndexPos);
  return true;
}

bool TDataCursor::IsKeyRangeGroup(TExpToken& Node) {
  TIndexRestorer restorer(*this);
  TKeyRangeGroup group;
  return FindKeyRangeGroup(Node, group) && group.Members.size() == group.Conditions;
}

TOptimizeLevel TDataCursor::AndOptimizeLevel(TExpToken& Node, bool CalculateCosts) {
  TKeyRangeGroup group;
  if (!FindKeyRangeGroup(Node, group)) return AndOrOptimizeLevel(Node, CalculateCosts);
  if (group.Members.size() < group.Conditions) {
    // The group's conditions become one subtree, which the level of the
    // chain then finds whole.
    std::vector<TExpToken*> conditions;
    std::vector<TExpToken*> ands;
    FlattenChain(&Node, conditions, &ands);
    std::vector<TExpToken*> ordered;
    for (TExpToken* condition : conditions) {
      if (std::find(group.Members.begin(), group.Members.end(), condition) != group.Members.end())
        ordered.push_back(condition);
    }
    for (TExpToken* condition : conditions) {
      if (std::find(group.Members.begin(), group.Members.end(), condition) == group.Members.end())
        ordered.push_back(condition);
    }
    RegroupChain(ands, ordered);
    return AndOrOptimizeLevel(Node, CalculateCosts);
  }
  const std::int32_t count = CalculateCosts && !FNoKeyStatistics
                                 ? CountKeysInRange(group.BeginKey.data(), group.EndKey.data())
                                 : 0;
  // The conditions keep marks of their own for a re-binding of constants
  // that breaks the group.
  AndOrOptimizeLevel(Node, CalculateCosts);
  if (CalculateCosts) {
    SelectIndex(group.IndexPos);
    SetIndexCost(Node, count);
  }
  return olFull;
}

bool TDataCursor::KeyRangeGroupBitmap(TRecordsBitmap& Bitmap, TExpToken& Node) {
  TIndexRestorer restorer(*this);
  TKeyRangeGroup group;
  if (!FindKeyRangeGroup(Node, group) || group.Members.size() != group.Conditions) return false;
  ScanRangeIntoBitmap(group.BeginKey.data(), group.EndKey.data(), Bitmap);
  return true;
}

}  // namespace vortaq
