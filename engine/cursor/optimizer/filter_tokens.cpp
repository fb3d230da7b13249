// The optimized branches of a filter's bitmap computation: NOT, AND and OR
// as bitmap algebra, and the conditions on a column answered through the
// index the optimizer chose for it (see cursor/optimizer/optimizer.h).
// Anything these leave is evaluated record by record by the filter.
#include <cstdint>
#include <vector>

#include "cursor/filters/filter.h"
#include "cursor/optimizer/optimizer.h"
#include "index_restorer.h"
#include "library/expression/exp_tree.h"
#include "library/expression/exp_value_list.h"

namespace vortaq {
namespace {

// The column a condition tests: Operand, or on a case-insensitive node the
// column under UPPER or LOWER; null for anything else.
const TExpToken* TestedColumn(const TExpToken* Operand, bool NodeCaseInsensitive) {
  if (Operand != nullptr && Operand->TokenType == etFIELD) return Operand;
  if (NodeCaseInsensitive && IsCaseFunctionOfField(Operand)) return Operand->GetArgumentExpToken(0);
  return nullptr;
}

void SizedCopy(TRecordsBitmap& Copy, const TRecordsBitmap& Source) {
  Copy.Assign(Source);
}

}  // namespace

bool TFilter::EvaluateOptimizedTokens(TRecordsBitmap& Bitmap, TExpToken* Node,
                                      TExpOperator UpperOperator) {
  TDataCursor& cursor = *FDataCursor;
  switch (Node->TokenType) {
    case etUNARY: {
      if (Node->LeftExpToken == nullptr) return false;
      if (Node->TokenOperator == eoNOT) {
        TRecordsBitmap inner;
        SizedCopy(inner, Bitmap);
        EvaluateTokens(inner, Node->LeftExpToken, eoNOT);
        Bitmap.Assign(inner);
        Bitmap.NotBits();
        RemoveDeletedRecords(Bitmap);
        return true;
      }
      if (Node->TokenOperator == eoMINUS || Node->TokenOperator == eoPLUS) {
        TRecordsBitmap inner;
        SizedCopy(inner, Bitmap);
        EvaluateTokens(inner, Node->LeftExpToken, UpperOperator);
        Bitmap.Assign(inner);
        return true;
      }
      return false;
    }
    case etBINARY: {
      TExpToken* left = Node->LeftExpToken;
      TExpToken* right = Node->RightExpToken;
      if (left == nullptr || right == nullptr) return false;
      if (Node->TokenOperator == eoAND) {
        if (cursor.KeyRangeGroupBitmap(Bitmap, *Node)) {
          // The whole filter is one range of plain key arithmetic: its
          // bitmap decides each record as the record's values would.
          if (Node == FFilterTokens) FIndexDecides = true;
          return true;
        }
        // The right side only narrows what the left side selected.
        TRecordsBitmap a;
        SizedCopy(a, Bitmap);
        EvaluateTokens(a, left, eoAND);
        a.AndBits(Bitmap);
        TRecordsBitmap b;
        SizedCopy(b, a);
        EvaluateTokens(b, right, eoAND);
        b.AndBits(a);
        Bitmap.Assign(b);
        return true;
      }
      if (Node->TokenOperator == eoOR) {
        TRecordsBitmap a;
        SizedCopy(a, Bitmap);
        EvaluateTokens(a, left, eoOR);
        TRecordsBitmap b;
        SizedCopy(b, a);
        b.SetBits();
        EvaluateTokens(b, right, eoOR);
        b.OrBits(a);
        Bitmap.Assign(b);
        return true;
      }
      if (Node->TokenOperator < eoEQ || Node->TokenOperator > eoLE) return false;
      TIndexRestorer restorer(cursor);
      if (IsTextSearchToken(left)) {
        const TExpToken* column = left->GetArgumentExpToken(1);
        const TExpToken* text = left->GetArgumentExpToken(0);
        if (column == nullptr || column->TokenType != etFIELD || text == nullptr) return false;
        cursor.SelectIndex(kTextIndexSlot);
        cursor.TextSearchBitmap(Bitmap, column->FieldNumber, text->DataSize() - 1,
                                text->ValueText(), column->FieldName.Str());
        // The whole filter is this search: where the index answers as the
        // record's text would, the bitmap decides each record.
        if (Node == FFilterTokens) {
          FIndexDecides = cursor.TextSearchIndexIsExact(
              text->DataSize() - 1, text->ValueText(), column->FieldName.Str());
        }
        return true;
      }
      const TExpToken* column = TestedColumn(left, Node->CaseInsensitive);
      if (column == nullptr ||
          !cursor.ChangeToIndexForFields(column->FieldNumber, Node->CaseInsensitive, false)) {
        return false;
      }
      cursor.CompareBitmap(Bitmap, Node->TokenOperator, 0, right, column);
      return true;
    }
    case etCOMPARE: {
      if (Node->TokenOperator < eoEQ || Node->TokenOperator > eoLE) return false;
      const TExpToken* column = TestedColumn(Node->LeftExpToken, Node->CaseInsensitive);
      TIndexRestorer restorer(cursor);
      if (column == nullptr || Node->RightExpToken == nullptr ||
          !cursor.ChangeToIndexForFields(column->FieldNumber, Node->CaseInsensitive, false)) {
        return false;
      }
      cursor.CompareBitmap(Bitmap, Node->TokenOperator, Node->PartialLength, Node->RightExpToken,
                           column, Node->CaseInsensitive ? TextCase::Ignore : TextCase::Sensitive);
      return true;
    }
    case etEXTBINARY: {
      const TExpOperator op = Node->TokenOperator;
      if (op == eoSUBIN || op == eoNOTSUBIN) {
        const TExpValueList* values = cursor.SubSelectValues(*Node);
        TIndexRestorer restorer(cursor);
        if (values == nullptr ||
            !cursor.ChangeToIndexForFields(Node->GetArgumentExpToken(0)->FieldNumber, false,
                                           false)) {
          return false;
        }
        const TExpToken& column = *Node->GetArgumentExpToken(0);
        const bool plainRanges = cursor.SubSelectBitmap(Bitmap, op, *values, column);
        // Keys of integers, dates and times are their values: where each
        // value is one plain key range, the bitmap decides each record as
        // the row-by-row test would.
        const auto exact = [&] {
          const TFieldDefinition* field = cursor.FilterFieldDefinition(column.FieldNumber);
          if (field == nullptr) return false;
          const std::uint8_t type = field->DataType;
          if (type != ftSmallInt && type != ftWord && type != ftInteger && type != ftLargeInt &&
              type != ftDate && type != ftTime)
            return false;
          // The bitmap's own look at each value, which the one walk
          // keeps; else each value's range again.
          if (SubSelectRangesInOneWalk()) return plainRanges;
          TExpToken value;
          values->PrepareToken(value);
          for (std::size_t i = 0; i < values->Count(); ++i) {
            values->Load(i, value);
            TDataCursor::TRangeCondition condition;
            if (cursor.PrepareRangeCondition(*field, eoEQ, &value, 0, condition)) {
              if (condition.Operator != eoEQ || condition.PartialLength != 0) return false;
            } else if (condition.Outcome != TDataCursor::TRangeOutcome::Nothing) {
              return false;
            }
          }
          return true;
        };
        if (op == eoSUBIN && Node == FFilterTokens && ExactBitmapsDecide() && exact())
          FIndexDecides = true;
        return true;
      }
      const bool in = op == eoIN || op == eoNOTIN;
      const bool between = op == eoBETWEEN || op == eoNOTBETWEEN;
      if (!in && !between) return false;
      if (op == eoBETWEEN && cursor.KeyRangeGroupBitmap(Bitmap, *Node)) {
        // Plain key arithmetic, as for its >= AND <= twin.
        if (Node == FFilterTokens) FIndexDecides = true;
        return true;
      }
      const TExpToken* column = TestedColumn(Node->GetArgumentExpToken(0), Node->CaseInsensitive);
      TIndexRestorer restorer(cursor);
      if (column == nullptr ||
          !cursor.ChangeToIndexForFields(column->FieldNumber, Node->CaseInsensitive, false)) {
        return false;
      }
      if (between) {
        cursor.BetweenBitmap(Bitmap, op, Node->GetArgumentExpToken(2), Node->GetArgumentExpToken(1),
                             column);
        return true;
      }
      // IN: any of the values; NOT IN: none of them.
      TRecordsBitmap scratch;
      scratch.SetNumOfBits(Bitmap.NumOfBits());
      for (std::size_t i = 1; i < Node->ArgumentCount(); ++i) {
        cursor.CompareBitmap(i == 1 ? Bitmap : scratch, op == eoIN ? eoEQ : eoNE, 0,
                             Node->GetArgumentExpToken(i), column);
        if (i == 1) continue;
        if (op == eoIN) {
          Bitmap.OrBits(scratch);
        } else {
          Bitmap.AndBits(scratch);
        }
      }
      return true;
    }
    default:
      return false;
  }
}

TOptimizeLevel TDataCursor::GetFilterOptimizeLevel() const {
  if (FFilters.empty()) return olNone;
  TOptimizeLevel level = FFilters.front()->OptimizeLevel();
  for (std::size_t i = 1; i < FFilters.size(); ++i) {
    level = EvaluateAndOptimizeLevels(level, FFilters[i]->OptimizeLevel());
  }
  return level;
}

}  // namespace vortaq
