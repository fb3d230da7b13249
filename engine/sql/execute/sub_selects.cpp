// IN sub-selects: `x IN (SELECT c FROM t)` and NOT IN.
//
// The sub-select is prepared and run before its outer statement; its
// result is a live table cursor or a canned result table (always canned
// under an UPDATE or DELETE of a table it reads, so that it shows that
// table as it stood before the statement). Each time the outer statement
// tests the IN for a row, the sub-select's result is filtered on its
// column being equal to the outer value, and the evaluator counts the rows
// left (more than 0: IN holds; 0: NOT IN holds). The filter is built once
// per run and only re-bound for every later row: its constant keeps the
// outer expression it came from, which ResetFilter evaluates again. A
// reference to the outer statement's columns inside the sub-select is not
// resolved (correlated sub-selects are not supported).
//
// An IN or NOT IN whose outer operand is a plain column leading an index
// of its table is placed as a filter on that table instead: the filter
// looks each value of the sub-select's column up in that index. That is
// only done where the row-by-row test would compare the same values: the
// outer column's type converts to the sub-select's column unchanged (same
// type, no longer text, no more decimals) and texts compare under one
// locale. A null value matches the nulls of the outer column, as the
// row-by-row test matches null with null. A sub-select that reads its
// table whole (no WHERE, range or filter) takes those values from the keys
// of an index its column leads where the keys give them back (integers,
// dates, times), each distinct value once, instead of reading every record.
// Where the outer column is also held in a range by constants in the same
// AND chain of the WHERE, that walk keeps to the range and the nulls.
//
// Unless switched off, the row-by-row test of any other IN or NOT IN whose
// outer operand is a plain column searches the sub-select's values, read
// once per run and sorted, instead of re-binding the filter for each row:
// where the same rule holds (texts also, when they compare by their bytes
// and the outer text fits the column).
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include "base/fast_paths.h"
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/definitions/field_definitions.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/filters/filter.h"
#include "key_values.h"
#include "library/expression/exp_prepare.h"
#include "library/expression/exp_tree.h"
#include "library/text/text_routines.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"

namespace vortaq {

namespace {

bool IsComparison(TExpOperator Operator) {
  switch (Operator) {
    case eoEQ:
    case eoNE:
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
      return true;
    default:
      return false;
  }
}

// A copy of Node alone, without operands or arguments.
TExpToken* CopyNode(const TExpToken& Node) {
  auto* copy = new TExpToken;
  copy->Copy(Node);
  copy->LeftExpToken = nullptr;
  copy->RightExpToken = nullptr;
  copy->UpperExpToken = nullptr;
  copy->ArgumentExpTokens.clear();
  return copy;
}

// The result cursor of a statement as the expression evaluator sees it:
// the rows its range and filters leave.
class TResultCursorServices final : public TExpCursorServices {
 public:
  explicit TResultCursorServices(TDataCursor*& Cursor) : FCursor(Cursor) {}
  bool TextSearch(const TTextSearchRequest& /*Request*/) override { return false; }
  std::int32_t TextOccurs(const TTextSearchRequest& /*Request*/) override { return 0; }
  std::int32_t GetLastAutoIncID() override {
    return FCursor != nullptr ? FCursor->LastAutoIncID() : -1;
  }
  std::int32_t GetRecordCount() override {
    return FCursor != nullptr ? FCursor->GetRecordCount() : 0;
  }
  std::string CursorTableName() const override {
    return FCursor != nullptr ? FCursor->TableName() : std::string();
  }

 private:
  TDataCursor*& FCursor;
};

}  // namespace

TExpCursorServices* TDataQuery::ResultTable() {
  if (FResultTable == nullptr) return nullptr;
  if (FResultServices == nullptr)
    FResultServices = std::make_unique<TResultCursorServices>(FResultTable);
  return FResultServices.get();
}

bool TDataQuery::VerifyConditionFieldCallback(std::intptr_t ClientData, TExpToken* FieldToken) {
  auto* owner = dynamic_cast<TDataQuery*>(FieldToken->SourceObject);
  auto* client = reinterpret_cast<TDataQuery*>(ClientData);
  if (owner == nullptr || owner == client || owner->FSubSelectType != stSubSelect)
    return VerifySourceFieldCallback(ClientData, FieldToken);
  // The column of another statement's IN sub-select: its first result
  // column, read from its live table or from its result table.
  if (owner->FResultFields.empty()) return false;
  const TResultField& first = *owner->FResultFields.front();
  if (owner->FLiveResult) {
    FieldToken->FieldName.Assign(first.FieldName().View());
    FieldToken->SourceAlias.Assign(first.FAliasName.View());
    return VerifySourceFieldCallback(ClientData, FieldToken);
  }
  if (owner->FResultTable == nullptr) return false;
  const TFieldDefinition* field =
      owner->FResultTable->GetPhysicalFieldDefinitionByNumber(first.FResultNum);
  if (field == nullptr) return false;
  FieldToken->DataSource = nullptr;
  FieldToken->SourceAlias.Assign(first.FAliasName.View());
  FieldToken->FieldNumber = first.FResultNum;
  FieldToken->FieldName.Assign(first.FResultName.View());
  FieldToken->DataType = field->DataType;
  FieldToken->SubType = field->SubType;
  FieldToken->SetDataSize(field->DataSize);
  FieldToken->DataDecimals = field->DataDecimals;
  return true;
}

TExpToken* TDataQuery::RewriteSubSelectCondition(TExpToken* Token, std::intptr_t ClientData,
                                                 std::uint32_t LocaleID,
                                                 pEvaluateFieldCallback FieldCallback) {
  if (Token == nullptr) return nullptr;
  auto rewrite = [&](TExpToken* Node) {
    return RewriteSubSelectCondition(Node, ClientData, LocaleID, FieldCallback);
  };
  // The constant of Outer (evaluated now, for the current outer row) in
  // Column's type; it keeps Outer for the re-binding of later rows.
  auto constantFor = [&](TExpToken& Outer, const TExpToken& Column) {
    TExpToken* constant =
        CreateConstExpToken(Column, Outer, nullptr, ClientData, FieldCallback, LocaleID);
    constant->ParamExpToken = &Outer;
    return constant;
  };
  auto caseInsensitive = [](const TExpToken* Outer, const TExpToken* Column) {
    return IsCaseFunctionOfField(Outer) && IsCaseFunctionToken(Column) &&
           Outer->TokenOperator == Column->TokenOperator;
  };
  TExpToken* copy = nullptr;
  try {
    if (Token->TokenType == etEXTBINARY &&
        (Token->TokenOperator == eoSUBIN || Token->TokenOperator == eoNOTSUBIN)) {
      TExpToken* outer = Token->GetArgumentExpToken(0);
      TExpToken* column = Token->GetArgumentExpToken(1);
      if (outer == nullptr || column == nullptr)
        ExecuteError("Internal error: an IN sub-query without its operands");
      copy = new TExpToken;
      copy->TokenType = etBINARY;
      copy->TokenOperator = eoEQ;
      copy->DataType = ftBoolean;
      copy->LeftExpToken = CopyNode(*column);
      copy->LeftExpToken->UpperExpToken = copy;
      copy->RightExpToken = constantFor(*outer, *column);
      copy->RightExpToken->UpperExpToken = copy;
      copy->CaseInsensitive = caseInsensitive(outer, column);
      return copy;
    }
    copy = CopyNode(*Token);
    switch (Token->TokenType) {
      case etUNARY:
        copy->LeftExpToken = rewrite(Token->LeftExpToken);
        break;
      case etBINARY:
      case etCOMPARE:
        if (IsComparison(Token->TokenOperator) && Token->LeftExpToken != nullptr &&
            Token->RightExpToken != nullptr) {
          copy->LeftExpToken = rewrite(Token->RightExpToken);
          copy->RightExpToken = constantFor(*Token->LeftExpToken, *Token->RightExpToken);
          copy->CaseInsensitive = caseInsensitive(Token->LeftExpToken, Token->RightExpToken);
        } else {
          copy->LeftExpToken = rewrite(Token->LeftExpToken);
          copy->RightExpToken = rewrite(Token->RightExpToken);
        }
        break;
      case etFUNC:
        for (TExpToken* argument : Token->ArgumentExpTokens) {
          TExpToken* next = nullptr;
          if (argument != nullptr && ExpTokenHasFields(argument)) {
            next = rewrite(argument);
          } else if (argument != nullptr) {
            next = CreateConstExpToken(*argument, *argument, nullptr, ClientData, FieldCallback,
                                       LocaleID);
          }
          copy->ArgumentExpTokens.push_back(next);
        }
        break;
      default:
        break;
    }
    if (copy->LeftExpToken != nullptr) copy->LeftExpToken->UpperExpToken = copy;
    if (copy->RightExpToken != nullptr) copy->RightExpToken->UpperExpToken = copy;
    for (TExpToken* argument : copy->ArgumentExpTokens)
      if (argument != nullptr) argument->UpperExpToken = copy;
    return copy;
  } catch (...) {
    FreeExpTokenTree(copy);
    throw;
  }
}

const TFieldDefinition* TDataQuery::SubSelectColumnField() const {
  if (FSubSelectType != stSubSelect || FResultTable == nullptr || FResultFields.empty())
    return nullptr;
  const TResultField& first = *FResultFields.front();
  if (FLiveResult && first.FIsExpression) return nullptr;
  return FResultTable->GetPhysicalFieldDefinitionByNumber(FLiveResult ? first.FFieldNum
                                                                      : first.FResultNum);
}

bool TDataQuery::SubSelectColumnHolds(std::uint8_t DataType, std::uint8_t SubType,
                                      std::int32_t DataSize, std::int32_t DataDecimals,
                                      std::uint32_t LocaleID, bool Texts) const {
  const TFieldDefinition* field = SubSelectColumnField();
  if (field == nullptr || field->DataType == ftBlob || IsSystemFieldNum(field->FieldNum))
    return false;
  if (field->DataType != DataType || field->SubType != SubType ||
      field->DataDecimals != DataDecimals)
    return false;
  // Texts only where they compare by their bytes (no locale, none on the
  // sub-select either) and the outer text fits the column whole: under a
  // locale, texts of other bytes can compare equal, and the values are
  // matched by their bytes.
  if (DataType == ftString)
    return Texts && LocaleID == 0 && FLocaleID == 0 && DataSize <= field->DataSize;
  return field->DataSize == DataSize;
}

bool TDataQuery::SubSelectLooksUpValues() const {
  return FSubSelectIndexed || (FastPathOn(TFastPath::SubSelectValuesPerRow) && FSubSelectType == stSubSelect);
}

void TDataQuery::SetSubSelectValuesPerRow(bool On) {
  SetFastPath(TFastPath::SubSelectValuesPerRow, On);
}

bool TDataQuery::SubSelectContains(const TExpToken& Value, bool& Found) {
  // The IN placed on an index of its outer table, whose filter's
  // verification of a record cannot go through the outer statement's row;
  // else, unless switched off, any outer row's test, which a search of
  // the values read once answers instead of a filter re-bound per row.
  if (!SubSelectLooksUpValues()) return false;
  const TExpValueList* values =
      ReadSubSelectValues(Value.DataType, Value.SubType, Value.DataSize(), Value.DataDecimals,
                          FResultTable != nullptr ? FResultTable->LocaleID() : 0,
                          !FSubSelectIndexed);
  if (values == nullptr) return false;
  if (!FSubSelectIndexed) FSubSelectValuesTested = true;
  Found = values->Contains(Value);
  return true;
}

TSourceTable* TDataQuery::IndexedSubSelectColumn(TExpToken& Node) {
  TExpToken* column = Node.GetArgumentExpToken(0);
  const TExpToken* placeholder = Node.GetArgumentExpToken(1);
  if (Node.CaseInsensitive || column == nullptr || column->TokenType != etFIELD ||
      placeholder == nullptr)
    return nullptr;
  auto* sub = dynamic_cast<TDataQuery*>(placeholder->SourceObject);
  auto* owner = dynamic_cast<TDataQuery*>(column->SourceObject);
  if (sub == nullptr || (owner != nullptr && owner != this)) return nullptr;
  std::uint16_t fieldNum = 0;
  TSourceTable* table =
      FindSourceColumn(column->SourceAlias.View(), column->FieldName.View(), fieldNum, false);
  if (table == nullptr || table->FDataCursor == nullptr || IsSystemFieldNum(fieldNum))
    return nullptr;
  TDataCursor& cursor = *table->FDataCursor;
  const TFieldDefinition* field = cursor.GetPhysicalFieldDefinitionByNumber(fieldNum);
  if (field == nullptr || !sub->SubSelectColumnHolds(field->DataType, field->SubType,
                                                     field->DataSize, field->DataDecimals,
                                                     cursor.LocaleID()))
    return nullptr;
  const std::uint8_t indexPos = cursor.IndexPos();
  const bool indexed = cursor.ChangeToIndexForFields(fieldNum, false, false);
  if (cursor.IndexPos() != indexPos) cursor.SelectIndex(indexPos);
  if (!indexed) return nullptr;
  sub->FSubSelectIndexed = true;
  column->DataSource = table;
  column->FieldNumber = fieldNum;
  column->SourceAlias.Assign(table->AliasName().View());
  return table;
}

const TExpValueList* TDataQuery::SubSelectValues(std::uint8_t DataType, std::uint8_t SubType,
                                                 std::int32_t DataSize,
                                                 std::int32_t DataDecimals,
                                                 std::uint32_t LocaleID) {
  return ReadSubSelectValues(DataType, SubType, DataSize, DataDecimals, LocaleID, false);
}

const TExpValueList* TDataQuery::ReadSubSelectValues(std::uint8_t DataType, std::uint8_t SubType,
                                                     std::int32_t DataSize,
                                                     std::int32_t DataDecimals,
                                                     std::uint32_t LocaleID, bool Texts) {
  if (!SubSelectColumnHolds(DataType, SubType, DataSize, DataDecimals, LocaleID, Texts))
    return nullptr;
  if (FSubSelectValuesRead) return &FSubSelectValues;
  // A result already filtered for a row-by-row test shows one value only.
  if (FSubSelectFilterHandle != nullptr) return nullptr;
  const TFieldDefinition& field = *SubSelectColumnField();
  TDataCursor& result = *FResultTable;
  std::vector<std::uint8_t> row(
      static_cast<std::size_t>(std::max(result.RecordSize(), result.PhysicalRecordSize())));
  TExpToken reader;
  reader.TokenType = etFIELD;
  reader.FieldNumber = field.FieldNum;
  reader.FieldName.Assign(field.FieldName.View());
  reader.DataType = field.DataType;
  reader.SubType = field.SubType;
  reader.DataDecimals = field.DataDecimals;
  reader.SetDataSize(field.DataSize);
  // Each value is kept as its null flag and bytes, side by side, with no
  // token of its own.
  FSubSelectValues.Reset(field.DataType, field.SubType, field.DataSize, field.DataDecimals);
  const auto keep = [&] {
    TDataCursor::GetFilterFieldValue(reinterpret_cast<std::intptr_t>(&result), row.data(),
                                     &reader);
    FSubSelectValues.Add(reader.IsNull, reader.Value());
  };
  FSubSelectKeysWalked = WalkSubSelectKeys(field, row, keep);
  if (!FSubSelectKeysWalked) {
    result.SetToBegin();
    while (result.GetNextRecord(row.data()) == 0) {
      FQueryStatement->Watch().Poll();
      if (TDataCursor::GetRecordStatus(row.data()) == kRecordFree) continue;
      keep();
    }
  }
  // Each value once, in the order of their bytes (a null first).
  FSubSelectValues.Settle();
  FSubSelectValuesRead = true;
  return &FSubSelectValues;
}

namespace {

bool IsWholeNumberType(std::uint8_t Type) {
  return Type == ftSmallInt || Type == ftWord || Type == ftInteger || Type == ftLargeInt;
}

// The value of a non-null constant compared with a column of type Column
// as whole numbers: integers with an integer column, a date with a date
// column, a time with a time column; false for anything else.
bool WholeConstant(const TExpToken* Token, std::uint8_t Column, std::int64_t& Value) {
  // A negative number is a minus on its constant.
  if (Token != nullptr && Token->TokenType == etUNARY && Token->TokenOperator == eoMINUS) {
    if (!WholeConstant(Token->LeftExpToken, Column, Value) || Value == INT64_MIN ||
        Token->LeftExpToken->TokenType != etCONST)
      return false;
    Value = -Value;
    return true;
  }
  if (Token == nullptr || Token->TokenType != etCONST || Token->IsNull) return false;
  const std::uint8_t* bytes = Token->Value();
  const std::int32_t size = Token->DataSize();
  const auto read = [&](auto Sample) {
    if (size != static_cast<std::int32_t>(sizeof Sample)) return false;
    std::memcpy(&Sample, bytes, sizeof Sample);
    Value = static_cast<std::int64_t>(Sample);
    return true;
  };
  switch (Token->DataType) {
    case ftSmallInt:
      return IsWholeNumberType(Column) && read(std::int16_t{});
    case ftWord:
      return IsWholeNumberType(Column) && read(std::uint16_t{});
    case ftInteger:
      return IsWholeNumberType(Column) && read(std::int32_t{});
    case ftLargeInt:
      return IsWholeNumberType(Column) && read(std::int64_t{});
    case ftDate:
    case ftTime:
      return Column == Token->DataType && read(std::int32_t{});
    default:
      return false;
  }
}

// The values a column of Type can hold.
void TypeLimits(std::uint8_t Type, std::int64_t& Low, std::int64_t& High) {
  switch (Type) {
    case ftSmallInt:
      Low = INT16_MIN;
      High = INT16_MAX;
      return;
    case ftWord:
      Low = 0;
      High = UINT16_MAX;
      return;
    case ftLargeInt:
      Low = INT64_MIN;
      High = INT64_MAX;
      return;
    default:
      Low = INT32_MIN;
      High = INT32_MAX;
      return;
  }
}

// The key part (presence byte, key form) of a value of Type within its
// limits.
void WholeKeyPart(std::uint8_t Type, std::int64_t Value, std::uint8_t* Part) {
  Part[0] = 1;
  switch (Type) {
    case ftSmallInt:
      SmallIntToKey(static_cast<std::int16_t>(Value), Part + 1);
      return;
    case ftWord:
      WordToKey(static_cast<std::uint16_t>(Value), Part + 1);
      return;
    case ftLargeInt:
      LargeIntToKey(Part + 1, Value);
      return;
    default:
      IntegerToKey(static_cast<std::int32_t>(Value), Part + 1);
      return;
  }
}

}  // namespace

void TDataQuery::BoundSubSelectWalks() {
  if (!FastPathOn(TFastPath::SubSelectWalksBounded) || !FHasWhereExpression) return;
  std::vector<TExpToken*> parts;
  const auto flatten = [&](TExpToken* At, const auto& Self) -> void {
    if (At == nullptr) return;
    if (At->TokenType == etBINARY && At->TokenOperator == eoAND) {
      Self(At->LeftExpToken, Self);
      Self(At->RightExpToken, Self);
      return;
    }
    parts.push_back(At);
  };
  flatten(FWhereExpressionTokens.get(), flatten);
  // A plain column of this statement's own tables, as its table and number.
  const auto resolve = [&](const TExpToken* Token, TSourceTable*& Table, std::uint16_t& FieldNum) {
    if (Token == nullptr || Token->TokenType != etFIELD) return false;
    auto* owner = dynamic_cast<TDataQuery*>(Token->SourceObject);
    if (owner != nullptr && owner != this) return false;
    Table = FindSourceColumn(Token->SourceAlias.View(), Token->FieldName.View(), FieldNum, false);
    return Table != nullptr && Table->FDataCursor != nullptr && !IsSystemFieldNum(FieldNum);
  };
  for (TExpToken* part : parts) {
    if (part->TokenType != etEXTBINARY ||
        (part->TokenOperator != eoSUBIN && part->TokenOperator != eoNOTSUBIN) ||
        part->CaseInsensitive)
      continue;
    const TExpToken* placeholder = part->GetArgumentExpToken(1);
    auto* sub = placeholder != nullptr ? dynamic_cast<TDataQuery*>(placeholder->SourceObject)
                                       : nullptr;
    TSourceTable* table = nullptr;
    std::uint16_t fieldNum = 0;
    if (sub == nullptr || sub == this || !resolve(part->GetArgumentExpToken(0), table, fieldNum))
      continue;
    const TFieldDefinition* field =
        table->FDataCursor->GetPhysicalFieldDefinitionByNumber(fieldNum);
    if (field == nullptr || !sql_keys::KeyGivesValueBack(*field)) continue;
    const std::uint8_t type = field->DataType;
    std::int64_t low = 0;
    std::int64_t high = 0;
    TypeLimits(type, low, high);
    bool bounded = false;
    const auto same = [&](const TExpToken* Token) {
      TSourceTable* other = nullptr;
      std::uint16_t otherNum = 0;
      return resolve(Token, other, otherNum) && other == table && otherNum == fieldNum;
    };
    const auto above = [&](std::int64_t Value) {
      low = std::max(low, Value);
      bounded = true;
    };
    const auto below = [&](std::int64_t Value) {
      high = std::min(high, Value);
      bounded = true;
    };
    for (const TExpToken* range : parts) {
      std::int64_t value = 0;
      std::int64_t second = 0;
      if (range->TokenType == etEXTBINARY && range->TokenOperator == eoBETWEEN) {
        if (!range->CaseInsensitive && same(range->GetArgumentExpToken(0)) &&
            WholeConstant(range->GetArgumentExpToken(1), type, value) &&
            WholeConstant(range->GetArgumentExpToken(2), type, second)) {
          above(value);
          below(second);
        }
        continue;
      }
      if (range->TokenType != etBINARY || range->CaseInsensitive) continue;
      TExpOperator op = range->TokenOperator;
      if (op != eoEQ && op != eoLT && op != eoLE && op != eoGT && op != eoGE) continue;
      if (same(range->LeftExpToken) && WholeConstant(range->RightExpToken, type, value)) {
      } else if (same(range->RightExpToken) &&
                 WholeConstant(range->LeftExpToken, type, value)) {
        // The constant first: the column's side of it turns round.
        op = op == eoLT ? eoGT : op == eoLE ? eoGE : op == eoGT ? eoLT : op == eoGE ? eoLE : op;
      } else {
        continue;
      }
      // Both ends are kept: a bound one past would gain nothing here.
      if (op == eoEQ || op == eoGT || op == eoGE) above(value);
      if (op == eoEQ || op == eoLT || op == eoLE) below(value);
    }
    if (!bounded) continue;
    sub->FSubSelectBounded = true;
    sub->FSubSelectBoundType = type;
    sub->FSubSelectLow = low;
    sub->FSubSelectHigh = high;
  }
}

void TDataQuery::SetSubSelectKeyWalk(bool On) {
  SetFastPath(TFastPath::SubSelectKeyWalk, On);
}

bool TDataQuery::WalkSubSelectKeys(const TFieldDefinition& Field, std::vector<std::uint8_t>& Row,
                                   const std::function<void()>& Keep) {
  // A live result read whole: every live record of its table, each of
  // whose values one key of an index the column leads holds.
  FSubSelectKeysBounded = false;
  if (!FastPathOn(TFastPath::SubSelectKeyWalk) || !FLiveResult || FResultTable == nullptr ||
      !sql_keys::KeyGivesValueBack(Field))
    return false;
  TDataCursor& cursor = *FResultTable;
  if (!cursor.IsOpen() || cursor.IsRemote() || cursor.FilterCount() != 0 ||
      cursor.KeysLeftOut() || cursor.RangeInEffect())
    return false;
  std::uint8_t chosen = kPhysicalOrderIndexPos;
  std::uint16_t chosenKeySize = 0;
  const std::uint8_t count = cursor.GetIndexCount();
  for (std::uint8_t position = 0; position <= count; ++position) {
    if (position == kTextIndexSlot) continue;
    const TIndexDefinition* index = cursor.GetIndexDefinition(position);
    if (index == nullptr || index->RemoveIndex != 0 || index->KeyFieldCount == 0 ||
        GetKeyField(index->KeyFields, 0) != Field.FieldNum)
      continue;
    if (chosen == kPhysicalOrderIndexPos || index->KeySize < chosenKeySize) {
      chosen = position;
      chosenKeySize = index->KeySize;
    }
  }
  if (chosen == kPhysicalOrderIndexPos) return false;
  const std::size_t prefix = 1u + GetFieldKeySize(Field);
  if (prefix > chosenKeySize) return false;
  // The distinct leading parts, in key order; a restarted walk drops what
  // it had given only.
  std::vector<std::uint8_t> prefixes;
  std::size_t mark = 0;
  const auto visit = [&](const std::uint8_t* Key, std::int32_t /*RecordNumber*/) {
    if (prefixes.size() > mark &&
        std::memcmp(prefixes.data() + prefixes.size() - prefix, Key, prefix) == 0)
      return;
    prefixes.insert(prefixes.end(), Key, Key + prefix);
  };
  const auto restarted = [&] { prefixes.resize(mark); };
  // Bounded: the nulls, then the values in the range, each a walk from
  // its first key. The bounds follow the key's order where its column
  // ascends.
  FSubSelectKeysBounded = FSubSelectBounded && FastPathOn(TFastPath::SubSelectWalksBounded) &&
                          FSubSelectBoundType == Field.DataType &&
                          cursor.GetIndexDefinition(chosen)->KeyDescendingFields.Descending[0] == 0;
  if (!FSubSelectKeysBounded) {
    cursor.WalkIndexKeys(chosen, visit, restarted, prefix);
  } else {
    std::array<std::uint8_t, kKeyBufferSize> low{};
    std::array<std::uint8_t, kKeyBufferSize> high{};
    std::memset(high.data() + 1, 0xFF, prefix - 1);
    const TDataCursor::TKeyPrefixBounds nulls{low.data(), high.data(), prefix};
    cursor.WalkIndexKeys(chosen, visit, restarted, prefix, &nulls);
    std::int64_t least = 0;
    std::int64_t most = 0;
    TypeLimits(Field.DataType, least, most);
    const std::int64_t from = std::max(FSubSelectLow, least);
    const std::int64_t to = std::min(FSubSelectHigh, most);
    if (from <= to) {
      WholeKeyPart(Field.DataType, from, low.data());
      WholeKeyPart(Field.DataType, to, high.data());
      const TDataCursor::TKeyPrefixBounds values{low.data(), high.data(), prefix};
      mark = prefixes.size();
      cursor.WalkIndexKeys(chosen, visit, restarted, prefix, &values);
    }
  }
  std::fill(Row.begin(), Row.end(), 0);
  for (std::size_t at = 0; at < prefixes.size(); at += prefix) {
    sql_keys::PutSlotFromKey(Field, prefixes.data() + at, Row.data());
    Keep();
  }
  return true;
}

void TDataQuery::BuildSubSelectFilter(TExpToken* InToken) {
  if (FResultTable == nullptr)
    ExecuteError("Internal error: the result of a sub-query is not available");
  TDataCursor& result = *FResultTable;
  const auto client = reinterpret_cast<std::intptr_t>(this);
  if (FSubSelectFilterHandle != nullptr) {
    result.ResetFilter(static_cast<TFilter*>(FSubSelectFilterHandle), nullptr, client,
                       &TDataQuery::EvaluateSourceFieldCallback, FLocaleID);
    return;
  }
  TExpToken* tree = RewriteSubSelectCondition(InToken, client, FLocaleID,
                                              &TDataQuery::EvaluateSourceFieldCallback);
  TAddFilterOptions options;
  options.FreeTokens = true;
  options.UseExisting = true;
  options.CalculateCosts = true;
  TFilter* handle = nullptr;
  try {
    result.AddFilter(0, nullptr, tree, nullptr, options, handle);
  } catch (...) {
    if (handle == nullptr) FreeExpTokenTree(tree);
    throw;
  }
  FSubSelectFilterHandle = handle;
  if (GeneratePlan()) {
    std::string text;
    ExpTokenToText(InToken, text);
    AddPlanLine("Sub-Query Execution");
    AddPlanLine(std::string(19, '-'));
    AddPlanLine("");
    AddPlanLine("The expression:");
    AddPlanLine("");
    AddPlanLine(text);
    AddPlanLine("");
    const TExpToken* tokens = handle->FilterTokens();
    AddPlanLine(std::string(handle->Rewritten() ? "has been rewritten and is " : "is ") +
                OptimizeLevelToStr(handle->OptimizeLevel()) + " and is estimated to cost " +
                std::to_string(tokens != nullptr ? tokens->OptimizeCost : 0) +
                " bytes per candidate row");
    AddPlanLine("");
  }
  result.ActivateFilter(handle);
}

}  // namespace vortaq
