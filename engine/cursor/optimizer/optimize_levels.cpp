// Optimize levels, counts and costs of a filter's conditions, the choice
// of index for a column, and the rewrite of AND chains (see
// cursor/optimizer/optimizer.h).
#include <algorithm>
#include <array>
#include <cstring>

#include "core/definitions/field_definitions.h"
#include "cursor/optimizer/optimizer.h"
#include "index_restorer.h"
#include "library/expression/exp_host.h"
#include "library/expression/exp_tree.h"
#include "library/expression/exp_value_list.h"

namespace vortaq {
namespace {

// Keys are built from values in the column's own form; a constant of
// another type would give a key that means something else.
bool ConstantFitsField(const TFieldDefinition& Field, const TExpToken& Constant) {
  // A blob column is refused before the null test, so even a null constant does not fit it.
  if (Constant.TokenType != etCONST || Field.DataType == ftBlob) return false;
  if (Constant.IsNull) return true;
  if (Field.DataType == ftString) return Constant.DataType == ftString;
  // Types must be identical; nothing is converted here, so an integer constant on a floating-point
  // column leaves the condition without an index.
  return Constant.DataType == Field.DataType;
}

bool IsComparison(TExpOperator Operator) {
  // Relies on the comparison operators being declared without a gap from eoEQ to eoLE. A new
  // operator placed between them would pass as a comparison.
  return Operator >= eoEQ && Operator <= eoLE;
}

bool IsConstant(const TExpToken* Token) {
  return Token != nullptr && Token->TokenType == etCONST;
}

bool IsField(const TExpToken* Token) {
  return Token != nullptr && Token->TokenType == etFIELD;
}

// The column of a condition's tested operand: the column itself, or on a
// case-insensitive node the column under UPPER or LOWER. CaseFunction
// tells which.
const TExpToken* TestedColumn(const TExpToken* Operand, bool NodeCaseInsensitive,
                              bool& CaseFunction) {
  // Set before any return, so the caller can read it even when no column is found.
  CaseFunction = false;
  if (IsField(Operand)) return Operand;
  if (NodeCaseInsensitive && IsCaseFunctionOfField(Operand)) {
    CaseFunction = true;
    return Operand->GetArgumentExpToken(0);
  }
  return nullptr;
}

// TEXTSEARCH(...) = TRUE, or <> FALSE.
bool AsksForTextMatches(const TExpToken& Node) {
  const TExpToken* constant = Node.RightExpToken;
  if (constant == nullptr || constant->IsNull || constant->Value() == nullptr ||
      constant->DataType != ftBoolean) {
    return false;
  }
  // The boolean is held in two bytes, and any nonzero value is true.
  std::uint16_t value = 0;
  std::memcpy(&value, constant->Value(), sizeof value);
  // = TRUE and <> FALSE pass; = FALSE and <> TRUE ask for the records without the words and fail.
  return Node.TokenOperator == (value != 0 ? eoEQ : eoNE);
}

std::int64_t ScanCost(const TDataCursor& Cursor, std::int64_t Count) {
  // Cost is measured in bytes, the same unit as SetIndexCost, so scans and index walks can be
  // compared. The cast comes first so that the product is computed in 64 bits.
  return static_cast<std::int64_t>(Cursor.PhysicalRecordSize()) * Count;
}

}  // namespace

// --- Combination tables ------------------------------------------------------------

TOptimizeLevel TDataCursor::EvaluateAndOptimizeLevels(TOptimizeLevel LeftLevel,
                                                      TOptimizeLevel RightLevel) {
  if (LeftLevel == olNone && RightLevel == olNone) return olNone;
  if (LeftLevel == olFull && RightLevel == olFull) return olFull;
  // One usable side is enough for an AND, as its records already contain the whole result; the
  // other side is then tested on them.
  return olPartial;
}

TOptimizeLevel TDataCursor::EvaluateOrOptimizeLevels(TOptimizeLevel LeftLevel,
                                                     TOptimizeLevel RightLevel) {
  // An OR needs both sides: a side without an index could match any record, so the other side's
  // index narrows nothing.
  if (LeftLevel == olNone || RightLevel == olNone) return olNone;
  if (LeftLevel == olFull && RightLevel == olFull) return olFull;
  return olPartial;
}

// --- Index choice ---------------------------------------------------------------------

bool TDataCursor::ChangeToIndexForFields(std::uint16_t FieldNum, bool IsCaseInsensitive,
                                         bool AnyIndex) {
  RequireLocal();
  TDataTable& table = Table();
  // count is the last position tried, not a number of indexes, as the loop includes it. The cap
  // keeps the text index out of the choice.
  const std::uint8_t count = std::min<std::uint8_t>(table.IndexCount(), kTextIndexSlot - 1);
  std::int32_t best = -1;
  std::uint16_t bestSize = 0;
  for (std::uint8_t pos = 0; pos <= count; ++pos) {
    const TIndexDefinition& index = *table.GetIndexDefinition(pos);
    // Only the leading key field counts, since an index is ordered by a later field just within
    // equal leading values.
    if (IndexKeyFieldCount(index) == 0 || GetKeyField(index.KeyFields, 0) != FieldNum) continue;
    bool qualifies = AnyIndex || (index.KeyCaseInsensitive != 0) == IsCaseInsensitive;
    if (!qualifies && !IsSystemFieldNum(FieldNum)) {
      const TFieldDefinition* field = FilterFieldDefinition(FieldNum);
      // The case setting of an index matters for texts alone, so a number or date column may use
      // an index of either kind.
      qualifies = field == nullptr || field->DataType != ftString;
    } else if (!qualifies) {
      qualifies = true;
    }
    if (!qualifies) continue;
    const std::uint16_t size = index.KeySize;
    // Strictly smaller, so the lower position wins a tie: key sizes 12, 8, 8 choose the second
    // index.
    if (best < 0 || size < bestSize) {
      best = pos;
      bestSize = size;
    }
  }
  // On failure the current index is left as it was. On success the chosen one stays selected, and
  // the counts and costs that follow depend on it.
  if (best < 0) return false;
  SelectIndex(static_cast<std::uint8_t>(best));
  return true;
}

const TFieldDefinition* TDataCursor::FilterFieldDefinition(std::uint16_t FieldNum) {
  for (const TFieldDefinition* field : PhysicalFields()) {
    if (field->FieldNum == FieldNum) return field;
  }
  // Null means that no physical field has this number, as the callers must expect.
  return nullptr;
}

// --- Levels and costs -------------------------------------------------------------------

void TDataCursor::SetIndexCost(TExpToken& Node, std::int32_t Count) {
  // Without key statistics each index condition has count 0 and cost 0, so costs no longer tell
  // such conditions apart.
  const std::int64_t count = FNoKeyStatistics ? 0 : Count;
  // FKeySize belongs to the current index, so the index that answers the condition must be
  // selected before this call.
  const std::int64_t bytes = static_cast<std::int64_t>(FKeySize) * count;
  // The factor in tenths, so that the truncation is exact: 30% for
  // compressed keys, 40% for plain ones.
  const std::int64_t tenths = FKeyCompressionType != 0 ? 3 : 4;
  Node.OptimizeCount = static_cast<std::int32_t>(count);
  // For 100 keys of 20 bytes, bytes is 2000: the cost is 2600 with compressed keys and 2800 with
  // plain ones.
  Node.OptimizeCost = bytes + bytes * tenths / 10;
}

// Walks the filter tree from the bottom up. Level, and count and cost when asked for, are stored
// in the nodes themselves, where the parent's combination and the later rewrite read them.
TOptimizeLevel TDataCursor::GetExpressionOptimizeLevel(TExpToken* NextToken, bool CalculateCosts) {
  if (NextToken == nullptr) return olNone;
  TExpToken& node = *NextToken;
  const std::int32_t used = PhysicalRecordsUsed();
  // A condition without columns has one answer for the whole table, so it counts as fully
  // optimized, at the cost of reading every record.
  if (!ExpTokenHasFields(&node)) {
    if (CalculateCosts) {
      node.OptimizeCount = used;
      node.OptimizeCost = ScanCost(*this, used);
    }
    node.OptimizeLevel = olFull;
    return olFull;
  }
  // Declared ahead of the switch because its branches change the current index while they look for
  // one.
  TIndexRestorer restorer(*this);
  // The cost of a full scan is the starting value; it remains on a node for which no index is
  // found, so its parent still has figures to compare.
  if (CalculateCosts) {
    node.OptimizeCount = used;
    node.OptimizeCost = ScanCost(*this, used);
  }
  TOptimizeLevel level = olNone;
  switch (node.TokenType) {
    case etUNARY: {
      TExpToken* child = node.LeftExpToken;
      if (node.TokenOperator == eoNOT) {
        if (GetExpressionOptimizeLevel(child, CalculateCosts) != olNone) {
          // A NOT is never olFull, even over a full child. Its cost adds reading the child's
          // records: with a child of count 50 and cost 700 and records of 100 bytes, 700 + 5000 =
          // 5700.
          level = olPartial;
          if (CalculateCosts) {
            node.OptimizeCount = child->OptimizeCount;
            node.OptimizeCost = child->OptimizeCost + ScanCost(*this, child->OptimizeCount);
          }
        }
      } else if (node.TokenOperator == eoMINUS || node.TokenOperator == eoPLUS) {
        level = GetExpressionOptimizeLevel(child, CalculateCosts);
        if (CalculateCosts && child != nullptr) {
          node.OptimizeCount = child->OptimizeCount;
          node.OptimizeCost = child->OptimizeCost;
        }
      }
      break;
    }
    case etBINARY:
      if (node.TokenOperator == eoAND) {
        // An AND first looks for a key range group that one index walk can answer; an OR has no
        // such form and combines its sides directly.
        level = AndOptimizeLevel(node, CalculateCosts);
      } else if (node.TokenOperator == eoOR) {
        level = AndOrOptimizeLevel(node, CalculateCosts);
      } else if (IsComparison(node.TokenOperator)) {
        level = ComparisonOptimizeLevel(node, CalculateCosts, false);
      }
      break;
    case etCOMPARE:
      if (IsComparison(node.TokenOperator)) {
        level = ComparisonOptimizeLevel(node, CalculateCosts, true);
      }
      break;
    case etEXTBINARY:
      level = ExtendedOptimizeLevel(node, CalculateCosts);
      break;
    default:
      break;
  }
  // This mark is not final: an AND above may set it back to olNone when testing this condition on
  // the other side's records is cheaper.
  node.OptimizeLevel = level;
  return level;
}

TOptimizeLevel TDataCursor::AndOrOptimizeLevel(TExpToken& Node, bool CalculateCosts) {
  TExpToken* left = Node.LeftExpToken;
  TExpToken* right = Node.RightExpToken;
  if (left == nullptr || right == nullptr) return olNone;
  // Both sides are visited even if the first gives olNone, since the visit also leaves marks and
  // costs in the nodes below.
  const TOptimizeLevel l = GetExpressionOptimizeLevel(left, CalculateCosts);
  const TOptimizeLevel r = GetExpressionOptimizeLevel(right, CalculateCosts);
  if (Node.TokenOperator == eoOR) {
    const TOptimizeLevel level = EvaluateOrOptimizeLevels(l, r);
    if (CalculateCosts && level != olNone) {
      // Records that match both sides are counted twice. The sum is made unsigned because signed
      // overflow is undefined in C++.
      Node.OptimizeCount =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(left->OptimizeCount) +
                                    static_cast<std::uint32_t>(right->OptimizeCount));
      Node.OptimizeCost = left->OptimizeCost + right->OptimizeCost;
    }
    return level;
  }
  // Without costs neither side can be given up for the other, so the levels are simply combined.
  if (!CalculateCosts) return EvaluateAndOptimizeLevels(l, r);
  // With equal costs both sides keep their marks, and the node takes the cost of one side, not the
  // sum.
  if (left->OptimizeCost == right->OptimizeCost) {
    Node.OptimizeCount = std::min(left->OptimizeCount, right->OptimizeCount);
    Node.OptimizeCost = left->OptimizeCost;
    return EvaluateAndOptimizeLevels(l, r);
  }
  // The dearer side is tested only on the cheaper side's records when
  // reading those costs less than its own index.
  TExpToken& cheaper = left->OptimizeCost < right->OptimizeCost ? *left : *right;
  TExpToken& dearer = &cheaper == left ? *right : *left;
  // With records of 100 bytes, a left side of count 10 and cost 300 and a right side of cost
  // 140000, reading costs 1000. The right side becomes olNone with count 10 and cost 1000, and the
  // node gets count 10, cost 1300 and olPartial.
  const std::int64_t reading = ScanCost(*this, cheaper.OptimizeCount);
  if (reading < dearer.OptimizeCost) {
    dearer.OptimizeLevel = olNone;
    dearer.OptimizeCount = cheaper.OptimizeCount;
    dearer.OptimizeCost = reading;
  }
  Node.OptimizeCount = std::min(left->OptimizeCount, right->OptimizeCount);
  Node.OptimizeCost = left->OptimizeCost + right->OptimizeCost;
  // Reads the levels from the nodes, not l and r, because the step above may have lowered one of
  // them.
  return EvaluateAndOptimizeLevels(left->OptimizeLevel, right->OptimizeLevel);
}

TOptimizeLevel TDataCursor::ComparisonOptimizeLevel(TExpToken& Node, bool CalculateCosts,
                                                    bool IsCompareNode) {
  TExpToken* left = Node.LeftExpToken;
  TExpToken* right = Node.RightExpToken;
  // Only the form with the constant on the right is handled; a constant on the left gives olNone.
  if (!IsConstant(right) || left == nullptr) return olNone;
  if (!IsCompareNode && IsTextSearchToken(left)) {
    // The searched text is argument 0 and the column argument 1. The column must be in the text
    // index's own list; ordinary indexes are not tried for a text search.
    const TExpToken* column = left->GetArgumentExpToken(1);
    if (!IsField(column) || !IsTextIndexedFieldNum(column->FieldNumber)) return olNone;
    // The index gives the records that hold the words: the condition must
    // ask for those (= TRUE, <> FALSE), not for the others.
    if (!AsksForTextMatches(Node)) return olNone;
    // Must come before SetIndexCost, which takes the key size from the current index.
    SelectIndex(kTextIndexSlot);
    if (CalculateCosts) {
      std::string name = column->FieldName.Str();
      const TExpToken* text = left->GetArgumentExpToken(0);
      SetIndexCost(Node,
                   GetTextSearchOptimizationCount(column->FieldNumber, name,
                                                  text != nullptr ? text->ValueText() : nullptr,
                                                  text != nullptr ? text->DataSize() : 0));
    }
    return olFull;
  }
  bool caseFunction = false;
  const TExpToken* column = TestedColumn(left, Node.CaseInsensitive, caseFunction);
  // Tested before an index is chosen, so a constant of the wrong type never reaches the key
  // building in GetOptimizationCount.
  if (column == nullptr || !IndexableConstant(*column, *right)) return olNone;
  // A plain comparison needs a case-sensitive index, UPPER or LOWER a
  // case-insensitive one, a case-insensitive compare node either.
  const bool caseInsensitive = caseFunction || (IsCompareNode && Node.CaseInsensitive);
  if (!ChangeToIndexForFields(column->FieldNumber, caseInsensitive, false)) return olNone;
  const std::int32_t partial = IsCompareNode ? Node.PartialLength : 0;
  // A <> on the first characters of a text is only partly answered by the index. The records it
  // leaves must be read as well, hence the extra scan cost and olPartial.
  const bool partialNE = IsCompareNode && Node.TokenOperator == eoNE && partial != 0;
  if (CalculateCosts) {
    const std::int32_t count =
        FNoKeyStatistics ? 0 : GetOptimizationCount(Node.TokenOperator, column, right, partial);
    SetIndexCost(Node, count);
    if (partialNE) Node.OptimizeCost += ScanCost(*this, Node.OptimizeCount);
  }
  return partialNE ? olPartial : olFull;
}

TOptimizeLevel TDataCursor::ExtendedOptimizeLevel(TExpToken& Node, bool CalculateCosts) {
  const TExpOperator op = Node.TokenOperator;
  if (op == eoSUBIN || op == eoNOTSUBIN) {
    const TExpValueList* values = SubSelectValues(Node);
    const TExpToken* column = Node.GetArgumentExpToken(0);
    // The value list is tested first, so a sub-select that cannot be used leaves the current index
    // alone. For a text column the index must be case-sensitive.
    if (values == nullptr || !ChangeToIndexForFields(column->FieldNumber, false, false))
      return olNone;
    if (CalculateCosts) {
      // Counted for a sample of the values at most: each count is two
      // descents of the index.
      constexpr std::size_t kCountedValues = 64;
      const std::size_t total = values->Count();
      // The division truncates, so the sample can exceed 64: 127 values give step 1 and are all
      // counted, 200 give step 3 and 67 counts.
      const std::size_t step = std::max<std::size_t>(1, total / kCountedValues);
      std::uint32_t sum = 0;
      std::size_t counted = 0;
      TExpToken value;
      // One token serves for all values: it is prepared once, and Load then puts each value in it.
      values->PrepareToken(value);
      for (std::size_t i = 0; !FNoKeyStatistics && i < total; i += step, ++counted) {
        values->Load(i, value);
        sum += static_cast<std::uint32_t>(GetOptimizationCount(eoEQ, column, &value, 0));
      }
      // Scales the sample up to the whole list: a sum of 134 from 67 of 200 values gives 400. The
      // result is then held to the records in use, as an estimate may exceed them.
      std::int64_t count = counted == 0 ? 0 : static_cast<std::int64_t>(sum) * total / counted;
      const std::int64_t used = PhysicalRecordsUsed();
      count = std::min(count, used);
      // Skipped without statistics, where count is a plain 0 and its complement would stand for
      // the whole table.
      if (op == eoNOTSUBIN && !FNoKeyStatistics) count = used - count;
      SetIndexCost(Node, static_cast<std::int32_t>(count));
    }
    return olFull;
  }
  const bool in = op == eoIN || op == eoNOTIN;
  const bool between = op == eoBETWEEN || op == eoNOTBETWEEN;
  if (!in && !between) return olNone;
  // Argument 0 is the tested column; BETWEEN adds exactly two bounds, IN at least one value.
  if (between && Node.ArgumentCount() != 3) return olNone;
  if (in && Node.ArgumentCount() < 2) return olNone;
  bool caseFunction = false;
  const TExpToken* column =
      TestedColumn(Node.GetArgumentExpToken(0), Node.CaseInsensitive, caseFunction);
  if (column == nullptr) return olNone;
  // One argument that is not a constant or does not fit the column rules out the index for the
  // whole list.
  for (std::size_t i = 1; i < Node.ArgumentCount(); ++i) {
    const TExpToken* argument = Node.GetArgumentExpToken(i);
    if (!IsConstant(argument) || !IndexableConstant(*column, *argument)) return olNone;
  }
  if (!ChangeToIndexForFields(column->FieldNumber, caseFunction, false)) return olNone;
  if (CalculateCosts) {
    std::int32_t count = 0;
    if (!FNoKeyStatistics) {
      if (in) {
        std::uint32_t sum = 0;
        for (std::size_t i = 1; i < Node.ArgumentCount(); ++i) {
          sum += static_cast<std::uint32_t>(GetOptimizationCount(op == eoIN ? eoEQ : eoNE, column,
                                                                 Node.GetArgumentExpToken(i), 0));
        }
        count = static_cast<std::int32_t>(sum);
      } else if (TKeyRangeGroup group; op == eoBETWEEN && FindKeyRangeGroup(Node, group)) {
        // One pair of descents, on the index its range walks.
        count = CountKeysInRange(group.BeginKey.data(), group.EndKey.data());
      } else {
        // The records at or above the lower bound and those at or below the
        // upper one overlap in the range: counted once, not as the smaller side.
        const std::int64_t used = PhysicalRecordsUsed();
        // With 1000 records, 700 at or above the lower bound and 500 at or below the upper one,
        // 700 + 500 - 1000 = 200 lie inside and 800 outside. Bounds in reverse order can give a
        // negative number, which the clamp turns into 0.
        const std::int64_t inside = std::clamp<std::int64_t>(
            std::int64_t{GetOptimizationCount(eoGE, column, Node.GetArgumentExpToken(1), 0)} +
                GetOptimizationCount(eoLE, column, Node.GetArgumentExpToken(2), 0) - used,
            0, used);
        count = static_cast<std::int32_t>(op == eoBETWEEN ? inside : used - inside);
      }
    }
    SetIndexCost(Node, count);
  }
  return olFull;
}

bool TDataCursor::IndexableConstant(const TExpToken& Column, const TExpToken& Constant) {
  if (Constant.TokenType != etCONST) return false;
  const TFieldDefinition* field = FilterFieldDefinition(Column.FieldNumber);
  return field != nullptr && ConstantFitsField(*field, Constant);
}

const TExpValueList* TDataCursor::SubSelectValues(const TExpToken& Node) {
  // Returns the values of a sub-select only if the index of the tested column can look them up;
  // null tells the caller to treat the condition as not optimizable.
  if (Node.TokenType != etEXTBINARY ||
      (Node.TokenOperator != eoSUBIN && Node.TokenOperator != eoNOTSUBIN) || Node.CaseInsensitive)
    return nullptr;
  const TExpToken* column = Node.GetArgumentExpToken(0);
  const TExpToken* placeholder = Node.GetArgumentExpToken(1);
  if (!IsField(column) || placeholder == nullptr || IsSystemFieldNum(column->FieldNumber))
    return nullptr;
  // The cast yields null when the placeholder's source is absent or is not a TExpQuery; the test
  // below covers both.
  auto* query = dynamic_cast<TExpQuery*>(placeholder->SourceObject);
  const TFieldDefinition* field = FilterFieldDefinition(column->FieldNumber);
  if (query == nullptr || field == nullptr || field->DataType == ftBlob) return nullptr;
  // The values are requested in the column's own type, size, decimals and locale, as keys will be
  // built from them.
  const TExpValueList* values = query->SubSelectValues(
      field->DataType, field->SubType, field->DataSize, field->DataDecimals, FLocaleID);
  if (values == nullptr) return nullptr;
  // The values are all of one type: a null fits any column, the others
  // as that type does.
  if (values->HasValues()) {
    TExpToken value;
    values->PrepareToken(value);
    // A null would pass ConstantFitsField whatever its type, so the flag is cleared to have the
    // type itself tested.
    value.IsNull = false;
    if (!ConstantFitsField(*field, value)) return nullptr;
  }
  return values;
}

bool TDataCursor::IsTextIndexedFieldNum(std::uint16_t FieldNum) {
  const TIndexDefinition& text = *Table().GetIndexDefinition(kTextIndexSlot);
  // A key size of 0 means that the table has no text index.
  if (text.KeySize == 0) return false;
  // The text index's list names the indexed columns, ended by 0.
  const std::size_t count = CountKeyFields(text.KeyFields);
  for (std::size_t i = 0; i < count; ++i) {
    if (GetKeyField(text.KeyFields, i) == FieldNum) return true;
  }
  return false;
}

// --- Counts ----------------------------------------------------------------------------

std::int32_t TDataCursor::GetTextSearchOptimizationCount(std::uint16_t, std::string&, const char*,
                                                         std::int32_t) {
  return 0;
}

// Counts the keys in the range or ranges that the condition covers on the current index, so the
// caller must have selected one that leads with this column.
std::int32_t TDataCursor::GetOptimizationCount(TExpOperator Operator, const TExpToken* FieldToken,
                                               const TExpToken* ConstantToken,
                                               std::int32_t PartialLength) {
  RequireLocal();
  if (FieldToken == nullptr) return 0;
  const TFieldDefinition* field = FilterFieldDefinition(FieldToken->FieldNumber);
  if (field == nullptr) return 0;
  TRangeCondition condition;
  if (!PrepareRangeCondition(*field, Operator, ConstantToken, PartialLength, condition)) {
    // No range is left to count here: the condition holds for every record or for none, as Outcome
    // tells.
    return condition.Outcome == TRangeOutcome::Everything ? PhysicalRecordsUsed() : 0;
  }
  const std::uint8_t type = field->DataType;
  const std::int32_t fieldKeySize = GetFieldKeySize(*field);
  std::array<std::uint8_t, kKeyBufferSize> begin;
  std::array<std::uint8_t, kKeyBufferSize> end{};
  // BuildRangeKeys gets the condition's key in begin and a zeroed end, and turns the pair into the
  // limits of the range.
  begin = condition.Key;
  if (condition.Operator == eoNE && !condition.IsNull && condition.PartialLength != 0) {
    BuildRangeKeys(eoNE, type, false, false, end.data(), begin.data(), condition.PartialLength,
                   fieldKeySize);
    // Counts the keys that do start with the text and subtracts them: 30 such keys among 1000
    // records give 970.
    return PhysicalRecordsUsed() - CountKeysInRange(begin.data(), end.data());
  }
  if (condition.Operator == eoNE && !condition.IsNull) {
    // A <> is counted as two ranges, the keys below the value and those above it.
    BuildRangeKeys(eoLT, type, true, false, end.data(), begin.data(), 0, fieldKeySize);
    const std::int32_t below = CountKeysInRange(begin.data(), end.data());
    // The first range has overwritten both buffers, so they are set up again from the condition's
    // key.
    begin = condition.Key;
    end.fill(0);
    BuildRangeKeys(eoGT, type, true, false, end.data(), begin.data(), 0, fieldKeySize);
    return below + CountKeysInRange(begin.data(), end.data());
  }
  BuildRangeKeys(condition.Operator, type, false, condition.IsNull, end.data(), begin.data(),
                 condition.PartialLength, fieldKeySize);
  return CountKeysInRange(begin.data(), end.data());
}

// --- Rewrite of AND chains --------------------------------------------------------------

TExpToken* TDataCursor::CompareCosts(TExpToken* LeftToken, TExpToken* RightToken, bool UseCosts) {
  const TOptimizeLevel l = LeftToken->OptimizeLevel;
  const TOptimizeLevel r = RightToken->OptimizeLevel;
  // Equal costs do not decide; the levels below do.
  if (UseCosts && LeftToken->OptimizeCost != RightToken->OptimizeCost) {
    // An unoptimized condition never wins over an optimized one by cost.
    if (RightToken->OptimizeCost < LeftToken->OptimizeCost && (r != olNone || l == olNone)) {
      return RightToken;
    }
    return LeftToken;
  }
  // The right one must be strictly better to win; on a tie the left one stays, which keeps the
  // conditions in the order they had.
  if ((l == olNone && r != olNone) || (l == olPartial && r == olFull)) return RightToken;
  return LeftToken;
}

TExpToken* TDataCursor::GetSmallestCost(TExpToken* UpperToken, TExpToken* NextToken,
                                        bool UseCosts) {
  // A key range group is one condition: its members stay together.
  if (NextToken->TokenType == etBINARY && NextToken->TokenOperator == eoAND &&
      NextToken->LeftExpToken != nullptr && NextToken->RightExpToken != nullptr &&
      !IsKeyRangeGroup(*NextToken)) {
    // Links and depths are set on the way down, because RewriteExpression compares the depths of
    // the conditions returned from here.
    for (TExpToken* child : {NextToken->LeftExpToken, NextToken->RightExpToken}) {
      child->UpperExpToken = NextToken;
      child->Level = NextToken->Level + 1;
    }
    TExpToken* left = GetSmallestCost(NextToken, NextToken->LeftExpToken, UseCosts);
    TExpToken* right = GetSmallestCost(NextToken, NextToken->RightExpToken, UseCosts);
    return CompareCosts(left, right, UseCosts);
  }
  // Its Level was already set by the caller; only the link to the parent is renewed.
  NextToken->UpperExpToken = UpperToken;
  return NextToken;
}

// Brings the best condition of an AND chain to the left operand of the top node, then does the
// same for each operand. The result tells whether anything moved. Costs and levels must already be
// stored in the nodes.
bool TDataCursor::RewriteExpression(TExpToken* NextToken, bool UseCosts) {
  if (NextToken == nullptr) return false;
  TExpToken& node = *NextToken;
  // Depths are relative to the node at hand, so each recursive call starts again at 1.
  node.Level = 1;
  if (node.TokenType != etBINARY || node.TokenOperator != eoAND || node.LeftExpToken == nullptr ||
      node.RightExpToken == nullptr || IsKeyRangeGroup(node)) {
    return false;
  }
  // The node's own operands count as equally deep.
  node.LeftExpToken->Level = 2;
  node.RightExpToken->Level = 2;
  TExpToken* lc = GetSmallestCost(&node, node.LeftExpToken, UseCosts);
  TExpToken* rc = GetSmallestCost(&node, node.RightExpToken, UseCosts);
  TExpToken* winner = CompareCosts(lc, rc, UseCosts);
  bool rewritten = false;
  if (winner == lc) {
    // In (x AND a) AND b with a the winner, a is deeper than b: the exchange gives (x AND b) AND
    // a, and the swap a AND (x AND b). When it is not deeper it stays in place.
    if (lc->Level > rc->Level) {
      ExchangeExpTokens(lc, rc);
      SwapExpTokenOperands(&node);
      rewritten = true;
    }
  } else {
    rewritten = true;
    // A deeper winner changes places with lc: a AND (x AND b) becomes b AND (x AND a). Otherwise
    // swapping the operands is enough: (x AND a) AND b becomes b AND (x AND a).
    if (rc->Level > lc->Level) {
      ExchangeExpTokens(lc, rc);
    } else {
      SwapExpTokenOperands(&node);
    }
  }
  // Both calls are made before the results are combined; inside the || a true value would skip the
  // rewrite of the remaining operands.
  const bool left = RewriteExpression(node.LeftExpToken, UseCosts);
  const bool right = RewriteExpression(node.RightExpToken, UseCosts);
  return rewritten || left || right;
}

}  // namespace vortaq
