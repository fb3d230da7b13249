// The clause items of a parsed statement.
//
// A TDataQuery keeps each clause as a list of small items: the select list
// (TResultField), the target columns and values of INSERT and UPDATE
// (TUpdateField, TUpdateValue), the column and index definitions of CREATE
// TABLE, ALTER TABLE and CREATE INDEX (TCreateField, TCreateIndex with its
// TCreateIndexField entries), the ORDER BY and GROUP BY items and the JOIN
// clauses as written (TJoinExpression). The grammar creates and fills them;
// preparation completes them and execution reads them.
//
// Ownership: the statement owns its items; each item owns its expression
// trees (TExpTokenTreePtr) and a TCreateIndex its index columns. Short
// texts are ShortStrings: a longer text is cut where it is stored, and
// names then compare cut. Items raise nothing themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/short_string.h"
#include "library/expression/exp_host.h"
#include "library/expression/exp_token.h"
#include "library/text/text_routines.h"

namespace vortaq {

class TDataQuery;
class TSourceTable;

// The aggregate a result column computes. rcStdDevSum is declared and
// never assigned.
enum TResultCalculation : std::uint8_t {
  rcNone = 0,
  rcSum = 1,
  rcRunSum = 2,
  rcMin = 3,
  rcMax = 4,
  rcAvg = 5,
  rcStdDev = 6,
  rcStdDevSum = 7,
  rcCount = 8,
  rcList = 9,
};

// One column of the select list. An aggregate inside an expression points
// at the hidden column that computes it through its DataSource, which is
// why a column is a host object of expression tokens.
class TResultField : public TExpHostObject {
 public:
  explicit TResultField(TDataQuery* Owner);
  ~TResultField() override;

  TResultField(const TResultField&) = delete;
  TResultField& operator=(const TResultField&) = delete;

  const ShortString<60>& FieldName() const { return FFieldName; }
  // Stores a name that differs from the current one; while no result name
  // is given, a name other than "*" becomes the result name too.
  void SetFieldName(std::string_view Value);

  TDataQuery* FDataQuery;
  TSourceTable* FSourceTable = nullptr;
  ShortString<60> FAliasName;
  std::uint16_t FFieldNum = 0;
  std::uint8_t FDataType = 0;
  std::uint8_t FSubType = 0;
  std::uint16_t FDataSize = 0;
  std::uint8_t FDataDecimals = 0;
  ShortString<255> FResultName;
  bool FAutoResultName = true;
  std::uint16_t FResultNum = 0;
  std::uint8_t FResultDataType = 0;
  std::uint8_t FResultSubType = 0;
  std::uint16_t FResultDataSize = 0;
  std::uint8_t FResultDataDecimals = 0;
  bool FIsExpression = false;
  TResultCalculation FCalculationType = rcNone;
  std::uint16_t FCountNum = 0;
  std::uint16_t FSumNum = 0;
  bool FCountAll = false;
  ShortString<255> FListSeparator;
  bool FIsHidden = false;
  bool FIsAggregateExpression = false;
  ShortString<255> FExpressionLiteral;
  TExpTokenTreePtr FExpressionTokens;
  ShortString<255> FResultExpressionLiteral;
  TExpTokenTreePtr FResultExpressionTokens;

 private:
  ShortString<60> FFieldName;
};

// A target column of INSERT or UPDATE.
class TUpdateField {
 public:
  explicit TUpdateField(TDataQuery* Owner) : FDataQuery(Owner) {}

  TDataQuery* FDataQuery;
  TSourceTable* FSourceTable = nullptr;
  ShortString<255> FFieldName;
  std::uint16_t FFieldNum = 0;
  ShortString<255> FAliasName;
  std::uint8_t FDataType = 0;
  std::uint8_t FSubType = 0;
  std::uint16_t FDataSize = 0;
  std::uint8_t FDataDecimals = 0;
  ShortString<255> FExpressionLiteral;
  TExpTokenTreePtr FExpressionTokens;
};

// A value of INSERT ... VALUES or of an UPDATE assignment.
class TUpdateValue {
 public:
  explicit TUpdateValue(TDataQuery* Owner) : FDataQuery(Owner) {}

  TDataQuery* FDataQuery;
  ShortString<255> FExpressionLiteral;
  TExpTokenTreePtr FExpressionTokens;
};

// A column definition of CREATE TABLE or ALTER TABLE. Each ...Set flag
// tells whether the statement named the attribute, whatever its value.
class TCreateField {
 public:
  explicit TCreateField(TDataQuery* Owner) : FDataQuery(Owner) {}

  TDataQuery* FDataQuery;
  ShortString<255> FFieldName;
  ShortString<255> FNewFieldName;
  std::uint16_t FFieldNum = 0;
  std::uint8_t FDataType = 0;
  std::uint8_t FSubType = 0;
  std::uint16_t FLength = 0;
  std::uint8_t FDecimals = 0;
  ShortString<255> FDescription;
  bool FDescriptionSet = false;
  bool FRequired = false;
  bool FRequiredSet = false;
  std::uint8_t FCharCase = 0;  // 0 as typed, 1 lower, 2 upper
  bool FCharCaseSet = false;
  std::uint8_t FCompression = 0;
  bool FCompressionSet = false;
  ShortString<255> FMinimumValue;
  bool FMinimumValueSet = false;
  ShortString<255> FMaximumValue;
  bool FMaximumValueSet = false;
  ShortString<255> FDefaultValue;
  bool FDefaultValueSet = false;
  bool FAddField = false;
  bool FRedefineField = false;
  bool FDropField = false;
  std::uint16_t FAtPos = 0;  // 0: not given
  ShortString<255> FExpressionLiteral;
  TExpTokenTreePtr FExpressionTokens;
  ShortString<255> FNewExpressionLiteral;
  TExpTokenTreePtr FNewExpressionTokens;
  bool FOnlyIfExists = false;
  bool FOnlyIfNotExists = false;
};

// A column of an index definition.
class TCreateIndexField {
 public:
  explicit TCreateIndexField(TDataQuery* Owner) : FDataQuery(Owner) {}

  TDataQuery* FDataQuery;
  ShortString<255> FFieldName;
  bool FDescending = false;
  ShortString<255> FExpressionLiteral;
  TExpTokenTreePtr FExpressionTokens;
};

// An index definition of CREATE TABLE, CREATE INDEX or ALTER TABLE, or the
// full-text index.
class TCreateIndex {
 public:
  explicit TCreateIndex(TDataQuery* Owner) : FDataQuery(Owner) {}
  ~TCreateIndex() { ClearFields(); }

  TCreateIndex(const TCreateIndex&) = delete;
  TCreateIndex& operator=(const TCreateIndex&) = delete;

  // Frees the index columns, the last first.
  void ClearFields();

  TDataQuery* FDataQuery;
  ShortString<255> FIndexName;
  std::vector<std::unique_ptr<TCreateIndexField>> FFieldsList;
  bool FUnique = false;
  bool FCaseInsensitive = false;
  std::uint8_t FCompressionLevel = 0;  // 0 none, 1 duplicate, 2 trailing, 3 full
  bool FNoKeyStats = false;
  bool FAddIndex = false;
  bool FRedefineIndex = false;
  bool FDropIndex = false;
  bool FTextIndex = false;
  std::int32_t FLine = 0;
  std::int32_t FColumn = 0;
};

// An ORDER BY item.
class TOrderByField {
 public:
  explicit TOrderByField(TDataQuery* Owner) : FDataQuery(Owner) {}

  TDataQuery* FDataQuery;
  ShortString<255> FFieldName;
  ShortString<255> FAliasName;
  std::uint16_t FFieldNum = 0;
  bool FDescending = false;
  ShortString<255> FExpressionLiteral;
  TExpTokenTreePtr FExpressionTokens;
};

// A GROUP BY item.
class TGroupByField {
 public:
  explicit TGroupByField(TDataQuery* Owner) : FDataQuery(Owner) {}

  TDataQuery* FDataQuery;
  ShortString<255> FFieldName;
  ShortString<255> FAliasName;
  std::uint16_t FFieldNum = 0;
  ShortString<255> FExpressionLiteral;
  TExpTokenTreePtr FExpressionTokens;
};

// One JOIN ... ON clause as written. The statement keeps it until the joins
// are built; the condition is then handed over to the join and this item's
// tree is left empty.
class TJoinExpression {
 public:
  TJoinExpression(TDataQuery* Owner, TJoinType JoinType, TExpToken* NextJoinToken,
                  TSourceTable* TargetTable)
      : FDataQuery(Owner),
        FJoinType(JoinType),
        FTargetTable(TargetTable),
        FJoinTokens(NextJoinToken) {}

  TDataQuery* FDataQuery;
  TJoinType FJoinType;
  TSourceTable* FTargetTable;  // the table named after JOIN
  TExpTokenTreePtr FJoinTokens;
};

}  // namespace vortaq
