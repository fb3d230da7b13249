// Reading a joined result, and the filters that make it fast.
//
// A joined result is a nested loop over the join tree rooted at the driver
// table. For every record of a table, each of its joins binds its filter on
// the target to the current values of the tables before it and positions
// the target on its first match; advancing works like an odometer, the last
// join first. A join filter is created on the first read of its join and
// only re-bound afterwards. A join on one equality of a column leading a
// target index with a column of the same integer or date type (in an
// UPDATE or DELETE, of a target it does not change, or of an UPDATE's
// target whose indexes it leaves alone) keeps no filter: the
// target is read through that index from the outer value's key
// (sources/source_reads.cpp), which costs a key search per outer row
// instead of a bitmap rebuilt over the whole target. So does, unless
// switched off, a join on an equality of texts through a case-sensitive
// index (its records stop at the first other key, as the filter's key
// range would), and a join whose equality is one condition of an AND
// chain: the others are tested on each record the key finds, where the
// filter would gather each of them from an index for every outer row. A
// SELECT's join that no index serves well, on equalities of columns whose
// equal values have one stored form, gathers its target's records once per
// run by those columns' values instead (ChooseHash). A LEFT OUTER join
// whose target has no match yields the row once with the target's columns
// null, and those of every table joined under it by a condition, for every
// row of the cartesian tables joined from that target.
//
// Also here: what stays in a join condition (the rest goes to the WHERE or
// to the target's per-record scan), the join ordering with its plan
// section, and the plan lines of the joins.
#include <algorithm>
#include "base/fast_paths.h"
#include <atomic>
#include <cstring>
#include <vector>

#include "../prepare/sql_internal.h"
#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/filters/filter.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_prepare.h"
#include "library/expression/exp_tree.h"
#include "library/text/locale_compare.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"

namespace vortaq {

namespace {

bool IsComparisonNode(const TExpToken* Node) {
  if (Node == nullptr || (Node->TokenType != etBINARY && Node->TokenType != etCOMPARE))
    return false;
  switch (Node->TokenOperator) {
    case eoEQ:
    case eoNE:
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
      return Node->LeftExpToken != nullptr && Node->RightExpToken != nullptr;
    default:
      return false;
  }
}

bool IsExtendedPredicate(TExpOperator Operator) {
  switch (Operator) {
    case eoIN:
    case eoNOTIN:
    case eoBETWEEN:
    case eoNOTBETWEEN:
    case eoLIKE:
    case eoNOTLIKE:
      return true;
    default:
      return false;
  }
}

// Detaches and frees a node whose operands live on elsewhere.
void FreeShell(TExpToken* Node) {
  Node->LeftExpToken = nullptr;
  Node->RightExpToken = nullptr;
  Node->ArgumentExpTokens.clear();
  FreeExpTokenTree(Node);
}

// Every column of the subtree is read from Table.
bool OnlyColumnsOf(const TExpToken* Node, const TSourceTable* Table) {
  if (Node == nullptr) return true;
  if (Node->TokenType == etFIELD)
    return Node->DataSource == static_cast<const TExpHostObject*>(Table);
  if (!OnlyColumnsOf(Node->LeftExpToken, Table) || !OnlyColumnsOf(Node->RightExpToken, Table))
    return false;
  for (const TExpToken* argument : Node->ArgumentExpTokens)
    if (!OnlyColumnsOf(argument, Table)) return false;
  return true;
}

// Every loop of the joined reads may run long without yielding a row.
void Poll(TDataQuery& Query) {
  Query.QueryStatement()->Watch().Poll();
}

void AddPlanParagraph(TDataQuery& Query, const std::string& Line) {
  Query.AddPlanLine(Line);
  Query.AddPlanLine("");
}

}  // namespace

// --- What stays in a join ----------------------------------------------------------

void TJoin::ReduceJoinExpression() {
  TExpToken* tree = FJoinTokens.release();
  FJoinTokens.reset(ReduceJoinToken(tree, false));
  if (FJoinTokens != nullptr) FJoinTokens->UpperExpToken = nullptr;
}

bool TJoin::MoveSingleTablePart(TExpToken* Node, bool InOr) {
  if (InOr) return false;
  TDataQuery& query = *FSourceTable->FDataQuery;
  if (FJoinType == jtInner) {
    Node->UpperExpToken = nullptr;
    query.AddWhereCondition(Node);
    return true;
  }
  if (FJoinType == jtLeftOuter) {
    Node->UpperExpToken = nullptr;
    FTargetTable->AddJoinScanTokens(Node);
    return true;
  }
  return false;
}

// What remains of Node in the join: Node, nullptr when it moved away, or
// for an AND or OR that lost one operand its other operand.
TExpToken* TJoin::ReduceJoinToken(TExpToken* Node, bool InOr) {
  if (Node == nullptr) return nullptr;
  TDataQuery& query = *FSourceTable->FDataQuery;
  std::string names;
  // A join comparison does not split, yet names two tables.
  const bool spans = query.GetTableReferences(names, Node) || names.find(';') != std::string::npos;
  auto toScan = [&] {
    Node->UpperExpToken = nullptr;
    FTargetTable->AddJoinScanTokens(Node);
    return nullptr;
  };
  switch (Node->TokenType) {
    case etUNARY:
      if (Node->TokenOperator != eoNOT) return Node;
      if (spans) return toScan();
      if (FJoinType == jtInner || FJoinType == jtLeftOuter)
        return MoveSingleTablePart(Node, InOr) ? nullptr : Node;
      Node->LeftExpToken = ReduceJoinToken(Node->LeftExpToken, InOr);
      if (Node->LeftExpToken == nullptr) {
        FreeShell(Node);
        return nullptr;
      }
      return Node;
    case etBINARY:
    case etCOMPARE: {
      if (Node->TokenOperator == eoAND || Node->TokenOperator == eoOR) {
        if (Node->TokenOperator == eoOR && query.GetTableReferences(names, Node)) return toScan();
        const bool joinInside = query.HasJoinComparison(Node);
        if (!joinInside && (FJoinType == jtInner || FJoinType == jtLeftOuter)) {
          if (MoveSingleTablePart(Node, InOr)) return nullptr;
          return Node;
        }
        const bool underOr = InOr || Node->TokenOperator == eoOR;
        TExpToken* left = ReduceJoinToken(Node->LeftExpToken, underOr);
        TExpToken* right = ReduceJoinToken(Node->RightExpToken, underOr);
        Node->LeftExpToken = left;
        Node->RightExpToken = right;
        if (left != nullptr && right != nullptr) return Node;
        TExpToken* rest = left != nullptr ? left : right;
        FreeShell(Node);
        return rest;
      }
      if (!IsComparisonNode(Node)) return Node;
      const bool leftColumns = ExpTokenHasFields(Node->LeftExpToken);
      const bool rightColumns = ExpTokenHasFields(Node->RightExpToken);
      if (leftColumns && rightColumns) {
        std::string side;
        if (query.GetTableReferences(side, Node->LeftExpToken) ||
            query.GetTableReferences(side, Node->RightExpToken))
          return toScan();
        return Node;
      }
      if (!leftColumns && !rightColumns) return Node;
      if (rightColumns) ReverseComparison(Node);
      if (spans) return toScan();
      return MoveSingleTablePart(Node, InOr) ? nullptr : Node;
    }
    case etEXTBINARY:
    case etFUNC:
      if (spans) return toScan();
      return MoveSingleTablePart(Node, InOr) ? nullptr : Node;
    default:
      return Node;
  }
}

// --- The join filter ---------------------------------------------------------------

// A constant holding Source's value now, in TypeOf's type, that is
// computed again from Source for every outer row.
TExpToken* TJoin::ParameterConstant(TExpToken* TypeOf, TExpToken* Source) {
  TDataQuery& query = *FSourceTable->FDataQuery;
  TExpToken* constant =
      CreateConstExpToken(*TypeOf, *Source, nullptr, reinterpret_cast<std::intptr_t>(&query),
                          &TDataQuery::EvaluateSourceFieldCallback, query.FLocaleID);
  constant->ParamExpToken = Source;
  return constant;
}

TExpToken* TJoin::BuildNextJoinFilter(TExpToken* Node) {
  if (Node == nullptr) return nullptr;
  TDataQuery& query = *FSourceTable->FDataQuery;
  const TSourceTable* target = FTargetTable;
  auto prepared = [&](const TExpToken* Part) {
    return PrepareExpTokenTree(Part, reinterpret_cast<std::intptr_t>(&query),
                               &TDataQuery::EvaluateSourceFieldCallback, query.FLocaleID,
                               TPrepareOptions{false, true});
  };
  auto shell = [](const TExpToken* From) {
    auto* copy = new TExpToken();
    copy->Copy(*From);
    copy->LeftExpToken = nullptr;
    copy->RightExpToken = nullptr;
    copy->ArgumentExpTokens.clear();
    copy->UpperExpToken = nullptr;
    return copy;
  };

  const bool andOrArithmetic =
      (Node->TokenType == etBINARY || Node->TokenType == etCOMPARE) && !IsComparisonNode(Node);
  if (andOrArithmetic || (Node->TokenType == etUNARY && ExpTokenHasFields(Node))) {
    TExpTokenTreePtr copy(shell(Node));
    copy->LeftExpToken = BuildNextJoinFilter(Node->LeftExpToken);
    if (copy->LeftExpToken != nullptr) copy->LeftExpToken->UpperExpToken = copy.get();
    if (Node->TokenType != etUNARY) {
      copy->RightExpToken = BuildNextJoinFilter(Node->RightExpToken);
      if (copy->RightExpToken != nullptr) copy->RightExpToken->UpperExpToken = copy.get();
    }
    return copy.release();
  }

  if (IsComparisonNode(Node)) {
    const bool leftColumns = ExpTokenHasFields(Node->LeftExpToken);
    const bool rightColumns = ExpTokenHasFields(Node->RightExpToken);
    if (leftColumns && rightColumns) {
      const bool leftTarget = OnlyColumnsOf(Node->LeftExpToken, target);
      const bool rightTarget = OnlyColumnsOf(Node->RightExpToken, target);
      if (leftTarget && rightTarget) return prepared(Node);
      TExpTokenTreePtr copy(shell(Node));
      if (rightTarget || leftTarget) {
        TExpToken* targetSide = rightTarget ? Node->RightExpToken : Node->LeftExpToken;
        TExpToken* outerSide = rightTarget ? Node->LeftExpToken : Node->RightExpToken;
        copy->LeftExpToken = BuildNextJoinFilter(targetSide);
        copy->RightExpToken = ParameterConstant(targetSide, outerSide);
        if (rightTarget) ReverseCompareOperator(copy.get());
        const bool caseFold =
            IsCaseFunctionOfField(Node->LeftExpToken) &&
            IsCaseFunctionOfField(Node->RightExpToken) &&
            Node->LeftExpToken->TokenOperator == Node->RightExpToken->TokenOperator;
        if (caseFold) copy->CaseInsensitive = true;
      } else {
        // Neither side is the target's: a condition on the outer row only.
        copy->LeftExpToken = ParameterConstant(Node->LeftExpToken, Node->LeftExpToken);
        copy->RightExpToken = ParameterConstant(Node->LeftExpToken, Node->RightExpToken);
      }
      copy->LeftExpToken->UpperExpToken = copy.get();
      copy->RightExpToken->UpperExpToken = copy.get();
      return copy.release();
    }
    if (leftColumns != rightColumns) {
      if (rightColumns) ReverseComparison(Node);
      if (OnlyColumnsOf(Node->LeftExpToken, target)) return prepared(Node);
      TExpTokenTreePtr copy(shell(Node));
      copy->LeftExpToken = ParameterConstant(Node->LeftExpToken, Node->LeftExpToken);
      TExpTokenTreePtr other(prepared(Node->RightExpToken));
      copy->RightExpToken = CreateConstExpToken(
          *Node->LeftExpToken, *other, nullptr, reinterpret_cast<std::intptr_t>(&query),
          &TDataQuery::EvaluateSourceFieldCallback, query.FLocaleID);
      copy->LeftExpToken->UpperExpToken = copy.get();
      copy->RightExpToken->UpperExpToken = copy.get();
      return copy.release();
    }
    return prepared(Node);
  }

  if (Node->TokenType == etEXTBINARY && IsExtendedPredicate(Node->TokenOperator) &&
      !Node->ArgumentExpTokens.empty() && Node->ArgumentExpTokens[0] != nullptr &&
      ExpTokenHasFields(Node->ArgumentExpTokens[0]) &&
      !OnlyColumnsOf(Node->ArgumentExpTokens[0], target)) {
    TExpTokenTreePtr copy(shell(Node));
    TExpToken* first = Node->ArgumentExpTokens[0];
    for (std::size_t i = 0; i < Node->ArgumentExpTokens.size(); ++i) {
      TExpToken* argument = Node->ArgumentExpTokens[i];
      TExpToken* built = nullptr;
      if (argument == nullptr) {
        built = nullptr;
      } else if (i == 0 || ExpTokenHasFields(argument)) {
        built = ParameterConstant(first, argument);
      } else {
        TExpTokenTreePtr value(prepared(argument));
        built =
            CreateConstExpToken(*first, *value, nullptr, reinterpret_cast<std::intptr_t>(&query),
                                &TDataQuery::EvaluateSourceFieldCallback, query.FLocaleID);
      }
      if (built != nullptr) built->UpperExpToken = copy.get();
      copy->SetArgumentExpToken(i, built);
    }
    return copy.release();
  }
  return prepared(Node);
}

namespace {

// The conditions of an AND chain; the whole tree as one when Split is off.
std::vector<TExpToken*> AndChainParts(TExpToken* Root, bool Split) {
  std::vector<TExpToken*> parts;
  const auto flatten = [&](TExpToken* At, const auto& Self) -> void {
    if (Split && At->TokenType == etBINARY && At->TokenOperator == eoAND &&
        At->LeftExpToken != nullptr && At->RightExpToken != nullptr) {
      Self(At->LeftExpToken, Self);
      Self(At->RightExpToken, Self);
      return;
    }
    parts.push_back(At);
  };
  flatten(Root, flatten);
  return parts;
}

// A case-sensitive equality of a column of the join's target with a column
// of another open table of the statement, in either order.
struct TColumnEquality {
  const TExpToken* Target = nullptr;
  const TExpToken* Outer = nullptr;
  const TSourceTable* OuterTable = nullptr;
  const TFieldDefinition* Mine = nullptr;
  const TFieldDefinition* Theirs = nullptr;
};

bool ColumnEquality(const TExpToken* Node, const TSourceTable* Target, TColumnEquality& Found) {
  if (!IsComparisonNode(Node) || Node->TokenOperator != eoEQ || Node->CaseInsensitive) return false;
  const TExpToken* left = Node->LeftExpToken;
  const TExpToken* right = Node->RightExpToken;
  if (left->TokenType != etFIELD || right->TokenType != etFIELD) return false;
  const auto* host = static_cast<const TExpHostObject*>(Target);
  const bool leftTarget = left->DataSource == host;
  Found.Target = leftTarget ? left : right;
  Found.Outer = leftTarget ? right : left;
  Found.OuterTable = dynamic_cast<const TSourceTable*>(Found.Outer->DataSource);
  if (Found.Target->DataSource != host || Found.OuterTable == nullptr ||
      Found.OuterTable == Target || Found.OuterTable->FDataCursor == nullptr)
    return false;
  Found.Mine = Target->FDataCursor->GetPhysicalFieldDefinitionByNumber(Found.Target->FieldNumber);
  Found.Theirs =
      Found.OuterTable->FDataCursor->GetPhysicalFieldDefinitionByNumber(Found.Outer->FieldNumber);
  return Found.Mine != nullptr && Found.Theirs != nullptr &&
         Found.Mine->DataType == Found.Theirs->DataType &&
         Found.Mine->DataSize == Found.Theirs->DataSize;
}

}  // namespace

void TDataQuery::SetJoinSeekExtended(bool On) {
  SetFastPath(TFastPath::JoinSeekExtended, On);
}

std::uint8_t TJoin::ChooseSeek() {
  FSeekTarget = nullptr;
  FSeekOuter = nullptr;
  FSeekByKey = false;
  FSeekRest.clear();
  TExpToken* root = FJoinTokens.get();
  if (root == nullptr) return kPhysicalOrderIndexPos;
  // An UPDATE or DELETE goes to the key only of a table it does not
  // change: a walk along keys it rewrites could meet a record twice.
  if (const TDataQuery& query = *FSourceTable->FDataQuery; query.FQueryType != qtSelect) {
    const TSourceTable* changed = query.TargetSourceTable();
    // Unless the columns it sets are in no index of the target.
    const bool walkKept = changed == FTargetTable && query.ChangeTargetMayBeJoined();
    if ((query.FQueryType != qtUpdate && query.FQueryType != qtDelete) || changed == nullptr ||
        (changed == FTargetTable && !walkKept) ||
        (changed != FTargetTable &&
         AnsiCompareText(changed->TableName().View(), FTargetTable->TableName().View()) == 0))
      return kPhysicalOrderIndexPos;
  }
  const bool extended = FastPathOn(TFastPath::JoinSeekExtended);
  // The conditions of an AND chain: one equality goes to the key, the
  // others are tested on each record it finds.
  const std::vector<TExpToken*> parts = AndChainParts(root, extended);
  TDataCursor& cursor = *FTargetTable->FDataCursor;
  struct TChoice {
    std::uint8_t Pos = kPhysicalOrderIndexPos;
    bool Unique = false;
    bool ByKey = false;
    const TExpToken* Target = nullptr;
    const TExpToken* Outer = nullptr;
    std::size_t Part = 0;
  };
  const auto consider = [&](const TExpToken* Node, TChoice& Choice) {
    TColumnEquality eq;
    if (!ColumnEquality(Node, FTargetTable, eq)) return false;
    const TExpToken* target = eq.Target;
    const TExpToken* outer = eq.Outer;
    const TFieldDefinition* mine = eq.Mine;
    // Types whose equal values have one stored form, so that equal keys are
    // equal values; texts go by the key of a case-sensitive index, as the
    // join's filter finds them.
    bool byKey = false;
    switch (mine->DataType) {
      case ftDate:
      case ftSmallInt:
      case ftInteger:
      case ftWord:
      case ftLargeInt:
        break;
      case ftString:
        if (!extended) return false;
        byKey = true;
        break;
      default:
        return false;
    }
    // The one column binds a whole key only of a unique index of that
    // column alone; of a longer unique key it binds a prefix, which many
    // records share.
    const auto bindsWholeUniqueKey = [](const TIndexDefinition& Index) {
      return Index.KeyUnique != 0 && Index.KeyFieldCount == 1;
    };
    std::uint8_t chosen = kPhysicalOrderIndexPos;
    bool unique = false;
    for (std::uint8_t pos = 0; pos <= cursor.GetIndexCount(); ++pos) {
      if (pos == kTextIndexSlot) continue;
      const TIndexDefinition* index = cursor.GetIndexDefinition(pos);
      if (index == nullptr || index->KeyFieldCount == 0 ||
          GetKeyField(index->KeyFields, 0) != target->FieldNumber ||
          (byKey && index->KeyCaseInsensitive != 0))
        continue;
      // A whole unique key has one record at most: no walk along duplicates.
      unique = bindsWholeUniqueKey(*index);
      if (chosen == kPhysicalOrderIndexPos || unique) chosen = pos;
      if (unique) break;
    }
    if (chosen == kPhysicalOrderIndexPos) return false;
    Choice.Pos = chosen;
    Choice.Unique = unique;
    Choice.ByKey = byKey;
    Choice.Target = target;
    Choice.Outer = outer;
    return true;
  };
  TChoice best;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    TChoice choice;
    if (!consider(parts[i], choice)) continue;
    choice.Part = i;
    // A unique key first, then a value compared in place before a key.
    if (best.Pos == kPhysicalOrderIndexPos || (choice.Unique && !best.Unique) ||
        (choice.Unique == best.Unique && best.ByKey && !choice.ByKey))
      best = choice;
  }
  if (best.Pos == kPhysicalOrderIndexPos) return best.Pos;
  FSeekTarget = best.Target;
  FSeekOuter = best.Outer;
  FSeekUnique = best.Unique;
  FSeekByKey = best.ByKey;
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (i != best.Part) FSeekRest.push_back(parts[i]);
  if (FSeekByKey || !FSeekRest.empty()) FSourceTable->FDataQuery->FJoinSeekExtendedUsed = true;
  return best.Pos;
}

void TDataQuery::SetJoinHashes(bool On) {
  SetFastPath(TFastPath::JoinHashes, On);
}

void TDataQuery::SetTextSeeksHashed(bool On) {
  SetFastPath(TFastPath::TextSeeksHashed, On);
}

bool TJoin::HashBeatsTextSeek() const {
  if (!FastPathOn(TFastPath::TextSeeksHashed) || FSeekTarget == nullptr || FSeekTarget->DataType != ftString ||
      FSourceTable == nullptr || FSourceTable->FDataCursor == nullptr ||
      FTargetTable->FDataCursor == nullptr)
    return false;
  // A source under other joins gives its rows again for every outer row:
  // its own count is the least it gives.
  const std::int64_t rows = FSourceTable->FDataCursor->GetRecordCount();
  const std::int64_t records = FTargetTable->FDataCursor->GetRecordCount();
  constexpr std::int64_t kFewerRows = 2;
  return rows * kFewerRows >= records;
}

bool TJoin::ChooseHash(bool Indexed) {
  FHashColumns.clear();
  FSeekRest.clear();
  TDataQuery& query = *FSourceTable->FDataQuery;
  TExpToken* root = FJoinTokens.get();
  // A text seek weighed against the hash has a switch of its own.
  if ((!FastPathOn(TFastPath::JoinHashes) && !Indexed) || root == nullptr || query.FQueryType != qtSelect ||
      !FTargetTable->SeekResultsKept())
    return false;
  TDataCursor& cursor = *FTargetTable->FDataCursor;
  const std::vector<TExpToken*> parts = AndChainParts(root, true);
  const auto hashable = [&](const TExpToken* Node) {
    TColumnEquality eq;
    if (!ColumnEquality(Node, FTargetTable, eq)) return false;
    const TFieldDefinition* mine = eq.Mine;
    const TFieldDefinition* theirs = eq.Theirs;
    if (mine->SubType != theirs->SubType || mine->ExpressionField != 0 ||
        theirs->ExpressionField != 0 || IsSystemFieldNum(mine->FieldNum) ||
        IsSystemFieldNum(theirs->FieldNum))
      return false;
    const TExpToken* target = eq.Target;
    const TExpToken* outer = eq.Outer;
    const TSourceTable* outerTable = eq.OuterTable;
    // Equal values have one stored form; texts compare by their bytes only
    // without a locale (under one, texts of other bytes can be equal), and
    // not as wide characters.
    switch (mine->DataType) {
      case ftDate:
      case ftSmallInt:
      case ftInteger:
      case ftWord:
      case ftLargeInt:
        break;
      case ftString:
        if (mine->SubType == 32 || query.FLocaleID != 0 || cursor.LocaleID() != 0 ||
            outerTable->FDataCursor->LocaleID() != 0)
          return false;
        break;
      default:
        return false;
    }
    FHashColumns.emplace_back(target, outer);
    return true;
  };
  for (TExpToken* part : parts)
    if (!hashable(part)) FSeekRest.push_back(part);
  if (FHashColumns.empty()) {
    FSeekRest.clear();
    return false;
  }
  // Not where an index serves the whole condition, nor where it serves a
  // part that covers few of the target's records: the filter then reads
  // those for each outer row, where the hash reads every record once.
  TExpTokenTreePtr tree(BuildNextJoinFilter(root));
  const TOptimizeLevel level = cursor.GetExpressionOptimizeLevel(tree.get(), true);
  constexpr std::int64_t kFewFactor = 8;
  if (Indexed) return true;
  // Gathering the target costs about as much as filtering it for two or
  // three outer rows: a driver that shows fewer reads it through the
  // filter. (A source under other joins gives its rows again for each of
  // their rows, which its own count does not tell.)
  constexpr std::int64_t kHashOuterRows = 3;
  const TDataCursor* outer = FSourceTable->FDataCursor;
  if (FastPathOn(TFastPath::JoinHashesWeighed) && outer != nullptr &&
      FSourceTable == query.MasterSourceTable() && outer->GetRecordCount() < kHashOuterRows) {
    FHashColumns.clear();
    FSeekRest.clear();
    return false;
  }
  if (level == olFull ||
      (level == olPartial &&
       std::int64_t{tree->OptimizeCount} * kFewFactor < cursor.GetRecordCount())) {
    FHashColumns.clear();
    FSeekRest.clear();
    return false;
  }
  return true;
}

void TJoin::BuildJoinFilter() {
  if (FJoinTokens == nullptr) return;
  TDataQuery& query = *FSourceTable->FDataQuery;
  TDataCursor& cursor = *FTargetTable->FDataCursor;
  if (FJoinPrepared) {
    // A join that goes to its key has nothing to bind: its first read
    // takes the outer value.
    if (FJoinFilterHandle != nullptr) {
      cursor.ResetFilter(static_cast<TFilter*>(FJoinFilterHandle), nullptr,
                         reinterpret_cast<TClientData>(&query),
                         &TDataQuery::EvaluateSourceFieldCallback, query.FLocaleID);
    }
    return;
  }
  FJoinPrepared = true;
  const std::uint8_t seekIndex = ChooseSeek();
  const bool seek = seekIndex != kPhysicalOrderIndexPos;
  const bool plan = query.GeneratePlan();
  if (seek && !plan && HashBeatsTextSeek()) {
    std::vector<TExpToken*> rest = FSeekRest;
    if (ChooseHash(true) && FTargetTable->EnterHash(this)) {
      query.FJoinHashUsed = true;
      return;
    }
    // The seek as it was chosen.
    FHashColumns.clear();
    FSeekRest = std::move(rest);
  }
  if (seek && !plan) {
    FTargetTable->EnterSeek(this, seekIndex);
    return;
  }
  // The plan tells how the filter would have served the join.
  if (!seek && !plan && ChooseHash()) {
    if (FTargetTable->EnterHash(this)) {
      query.FJoinHashUsed = true;
      return;
    }
    FHashColumns.clear();
    FSeekRest.clear();
  }
  TExpTokenTreePtr tree(BuildNextJoinFilter(FJoinTokens.get()));
  TAddFilterOptions options;
  options.FreeTokens = true;
  options.UseExisting = true;
  options.CalculateCosts = query.FJoinOptimizeCosts;
  options.CaseInsensitive = false;
  options.NoPartialMatch = false;
  TFilter* filter = nullptr;
  cursor.AddFilter(0, nullptr, tree.get(), nullptr, options, filter);
  tree.release();
  if (plan) {
    std::string text;
    ExpTokenToText(FJoinTokens.get(), text);
    if (ExpTokenHasTextSearch(FJoinTokens.get())) {
      AddPlanParagraph(query,
                       "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will "
                       "show zero (0) for any I/O costs");
    }
    if (ExpTokenHasNot(FJoinTokens.get())) {
      AddPlanParagraph(query,
                       "NOTE: Using a NOT operator will force an optimized condition to be "
                       "partially-optimized due to the need for an additional record scan to "
                       "remove deleted records");
    }
    AddPlanParagraph(query, "The expression:");
    AddPlanParagraph(query, text);
    std::string line = std::string(filter->Rewritten() ? "has been rewritten and is " : "is ") +
                       OptimizeLevelToStr(filter->OptimizeLevel());
    if (query.FJoinOptimizeCosts) {
      const TExpToken* root = filter->FilterTokens();
      line += " and is estimated to cost " +
              std::to_string(root != nullptr ? root->OptimizeCost : 0) + " bytes per candidate row";
    }
    AddPlanParagraph(query, line);
  }
  if (seek) {
    // The filter told the plan how the condition optimizes; the reads go
    // to the key instead.
    cursor.DropFilter(filter, false);
    FTargetTable->EnterSeek(this, seekIndex);
    return;
  }
  FJoinFilterHandle = filter;
  cursor.ActivateFilter(filter);
}

void TJoin::DropJoinFilter() {
  if (FJoinFilterHandle == nullptr) return;
  TFilter* filter = static_cast<TFilter*>(FJoinFilterHandle);
  FJoinFilterHandle = nullptr;
  if (FTargetTable != nullptr && FTargetTable->FDataCursor != nullptr &&
      FTargetTable->FDataCursor->IsOpen())
    FTargetTable->FDataCursor->DropFilter(filter, false);
}

void TJoin::PlanJoinScan() {
  if (FScanTokensGenerated) return;
  FScanTokensGenerated = true;
  TDataQuery& query = *FSourceTable->FDataQuery;
  if (FTargetTable->FJoinScanTokens == nullptr || !query.GeneratePlan()) return;
  std::string text;
  ExpTokenToText(FTargetTable->FJoinScanTokens.get(), text);
  AddPlanParagraph(query, "The expression:");
  AddPlanParagraph(query, text);
  AddPlanParagraph(query, "is UN-OPTIMIZED");
}

bool TJoin::InitializeJoin() {
  BuildJoinFilter();
  PlanJoinScan();
  const bool found = FTargetTable->FirstRecordRead(FJoinType);
  return found || (FJoinType == jtLeftOuter && FTargetTable->FNullRowReadable);
}

bool TJoin::NullTarget() {
  // Built once all the same, so that the plan and the later runs find the
  // join as they would have.
  if (!FJoinPrepared) BuildJoinFilter();
  PlanJoinScan();
  return FTargetTable->ShowNullRow();
}

bool TJoin::NamesOtherTables() const {
  auto other = [this](const TExpToken* Node, const auto& Self) -> bool {
    if (Node == nullptr) return false;
    if (Node->TokenType == etFIELD)
      return Node->DataSource != static_cast<const TExpHostObject*>(FSourceTable) &&
             Node->DataSource != static_cast<const TExpHostObject*>(FTargetTable);
    if (Self(Node->LeftExpToken, Self) || Self(Node->RightExpToken, Self)) return true;
    for (const TExpToken* argument : Node->ArgumentExpTokens)
      if (Self(argument, Self)) return true;
    return false;
  };
  return other(FJoinTokens.get(), other);
}

// --- Joined reads -------------------------------------------------------------------

bool TSourceTable::MatchesJoinScan() {
  if (FJoinScanTokens == nullptr) return true;
  FDataQuery->EvaluateSourceRow(FJoinScanTokens.get());
  return ConditionHolds(*FJoinScanTokens);
}

bool TSourceTable::FirstRecordRead(TJoinType /*JoinType*/) {
  FNullRowReadable = true;
  FirstRecord();
  if (FEndOfTable) {
    // The tables joined from here read as null too. A cross join with an
    // empty table is empty, null row or not.
    if (!FJoins.empty() && this != FDataQuery->MasterSourceTable()) ShowNullRow();
    return false;
  }
  if (FJoins.empty()) return true;
  for (;;) {
    Poll(*FDataQuery);
    bool all = true;
    bool cartesian = true;
    for (const auto& join : FJoins) {
      const bool found = join->InitializeJoin();
      if (!found && join->FJoinType == jtNone) cartesian = false;
      all = found && all;
    }
    if (all) return true;
    // Joins naming an earlier sibling may match once the joins before
    // them move on; only those are tried again.
    const bool siblings = std::any_of(FJoins.begin(), FJoins.end(),
                                      [](const auto& join) { return join->NamesOtherTables(); });
    if (siblings && SettleJoins()) return true;
    NextRecord();
    if (FEndOfTable) {
      // A cartesian table does not depend on this one's record: as it
      // fared for the last record, so it fares for the null row. The
      // typed joins found what they did for that record, not for none.
      FNullRowReadable = NullTypedTargets() && cartesian;
      return false;
    }
  }
}

bool TSourceTable::NextRecordRead() {
  if (FJoins.empty()) {
    NextRecord();
    return !FEndOfTable;
  }
  if (PriorJoinReadNext(static_cast<std::ptrdiff_t>(FJoins.size()) - 1)) return true;
  for (;;) {
    Poll(*FDataQuery);
    NextRecord();
    if (FEndOfTable) return false;
    if (SettleJoins()) return true;
  }
}

bool TSourceTable::SettleJoins() {
  for (std::size_t i = 0; i < FJoins.size(); ++i) {
    while (!FJoins[i]->InitializeJoin()) {
      Poll(*FDataQuery);
      // Without an earlier sibling in its condition the join finds nothing
      // whatever the joins before it show.
      if (i == 0 || !FJoins[i]->NamesOtherTables()) return false;
      if (!PriorJoinReadNext(static_cast<std::ptrdiff_t>(i) - 1)) return false;
    }
  }
  return true;
}

bool TSourceTable::PriorJoinReadNext(std::ptrdiff_t JoinPos) {
  if (JoinPos < 0) return false;
  TJoin& join = *FJoins[static_cast<std::size_t>(JoinPos)];
  TSourceTable& target = *join.FTargetTable;
  // A target that showed its null row has no other record, but the
  // cartesian tables joined from it have.
  if (target.FEndOfTable ? target.NullRowReadNext() : target.NextRecordRead()) return true;
  const bool rebind = join.NamesOtherTables();
  for (;;) {
    Poll(*FDataQuery);
    if (!PriorJoinReadNext(JoinPos - 1)) return false;
    // The joins before this one moved on: a condition naming one of them
    // takes its new values, and may find a match where the last did not.
    if (rebind) {
      if (join.InitializeJoin()) return true;
      continue;
    }
    if (target.FirstRecordRead(join.FJoinType)) return true;
    return join.FJoinType == jtLeftOuter && target.FNullRowReadable;
  }
}

bool TSourceTable::NullRowReadNext() {
  return NullJoinReadNext(static_cast<std::ptrdiff_t>(FJoins.size()) - 1);
}

bool TSourceTable::NullJoinReadNext(std::ptrdiff_t JoinPos) {
  if (JoinPos < 0) return false;
  TJoin& join = *FJoins[static_cast<std::size_t>(JoinPos)];
  TSourceTable& target = *join.FTargetTable;
  // A cartesian table does not depend on this one: it pairs every record
  // with the null row. A typed join's target shows what it found for the
  // null values, once, save for the cartesian tables under its own null row.
  bool moved = false;
  if (target.FEndOfTable) {
    moved = target.NullRowReadNext();
  } else if (join.FJoinType == jtNone) {
    moved = target.NextRecordRead();
  }
  if (moved) return true;
  if (!NullJoinReadNext(JoinPos - 1)) return false;
  // As when the null row was first read, the join is placed again whatever
  // it finds.
  if (join.FJoinType == jtNone) {
    join.InitializeJoin();
  } else {
    join.NullTarget();
  }
  return true;
}

// A null row stands for "no row" of this table and of every table joined
// under it by a condition: a LEFT OUTER join's target that found nothing
// has no record of the part nested under it either, and a RIGHT OUTER
// join turned round reaches the tables of its other side that way. Their
// conditions are not looked up with the null values, which NULL = NULL
// would match to records whose keys are null.
bool TSourceTable::ShowNullRow() {
  FEndOfTable = true;
  FDataCursor->ClearRecord(FCurRecordBuffer.get());
  FNullRowReadable = true;
  for (const auto& join : FJoins) {
    const bool placed = join->FJoinType == jtNone ? join->InitializeJoin() : join->NullTarget();
    if (!placed) FNullRowReadable = false;
  }
  return FNullRowReadable;
}

bool TSourceTable::NullTypedTargets() {
  bool readable = true;
  for (const auto& join : FJoins)
    if (join->FJoinType != jtNone && !join->NullTarget()) readable = false;
  return readable;
}

// --- Join ordering ------------------------------------------------------------------

TOptimizeLevel TDataQuery::GetJoinsOptimizeLevel() {
  TOptimizeLevel result = olFull;
  for (const auto& table : FSourceTables) {
    for (const auto& join : table->Joins()) {
      if (join->FJoinTokens == nullptr) continue;
      TExpTokenTreePtr tree(join->BuildNextJoinFilter(join->FJoinTokens.get()));
      const TOptimizeLevel level =
          join->FTargetTable->FDataCursor->GetExpressionOptimizeLevel(tree.get(), false);
      join->FJoinOptimizeLevel = level;
      result = TDataCursor::EvaluateAndOptimizeLevels(result, level);
    }
  }
  return result;
}

namespace {

// Whether Node, or a node under it, reads a field of Table numbered in
// Numbers.
bool ReadsFields(const TExpToken* Node, const TSourceTable* Table,
                 const std::vector<std::uint16_t>& Numbers) {
  if (Node == nullptr) return false;
  if (Node->TokenType == etFIELD && Node->DataSource == static_cast<const TExpHostObject*>(Table) &&
      std::find(Numbers.begin(), Numbers.end(), Node->FieldNumber) != Numbers.end())
    return true;
  if (ReadsFields(Node->LeftExpToken, Table, Numbers) ||
      ReadsFields(Node->RightExpToken, Table, Numbers))
    return true;
  for (std::size_t i = 0; i < Node->ArgumentCount(); ++i)
    if (ReadsFields(Node->GetArgumentExpToken(i), Table, Numbers)) return true;
  return false;
}

// Whether the AND chain at Node holds an equality of a field of Target
// with a field of Other that alone keys a unique index of Other: each
// record of Target then meets one record of Other at most.
bool MeetsOneByUniqueKey(const TExpToken* Node, const TSourceTable* Target,
                         const TSourceTable* Other) {
  if (Node == nullptr) return false;
  if (Node->TokenType == etBINARY && Node->TokenOperator == eoAND)
    return MeetsOneByUniqueKey(Node->LeftExpToken, Target, Other) ||
           MeetsOneByUniqueKey(Node->RightExpToken, Target, Other);
  if (Node->TokenType != etBINARY || Node->TokenOperator != eoEQ || Node->CaseInsensitive ||
      Node->LeftExpToken == nullptr || Node->RightExpToken == nullptr ||
      Node->LeftExpToken->TokenType != etFIELD || Node->RightExpToken->TokenType != etFIELD)
    return false;
  const TExpToken* left = Node->LeftExpToken;
  const TExpToken* right = Node->RightExpToken;
  const TExpToken* theirs = left->DataSource == static_cast<const TExpHostObject*>(Other) ? left
                                                                                         : right;
  const TExpToken* mine = theirs == left ? right : left;
  if (theirs->DataSource != static_cast<const TExpHostObject*>(Other) ||
      mine->DataSource != static_cast<const TExpHostObject*>(Target) || theirs->FieldNumber == 0)
    return false;
  TDataCursor& cursor = *Other->FDataCursor;
  for (std::uint8_t pos = 0; pos <= cursor.GetIndexCount(); ++pos) {
    if (pos == kTextIndexSlot) continue;
    const TIndexDefinition* index = cursor.GetIndexDefinition(pos);
    if (index != nullptr && index->KeyUnique != 0 && index->KeyFieldCount == 1 &&
        GetKeyField(index->KeyFields, 0) == theirs->FieldNumber)
      return true;
  }
  return false;
}

}  // namespace

void TDataQuery::SetChangeTargetJoined(bool On) {
  SetFastPath(TFastPath::ChangeTargetJoined, On);
}

// Each record of the target meets one joined row at most, and nothing the
// change writes decides which rows there are or where an index walk goes:
// the rows changed and what they become do not depend on the table that
// drives.
bool TDataQuery::ChangeTargetMayBeJoined() const {
  if (!FastPathOn(TFastPath::ChangeTargetJoined) || FQueryType != qtUpdate || FSourceTables.size() != 2 ||
      !FSubQueries.empty() || FHasScanExpressions || FHasTempScanExpressions)
    return false;
  const TSourceTable* target = TargetSourceTable();
  const TSourceTable* other =
      FSourceTables[0].get() == target ? FSourceTables[1].get() : FSourceTables[0].get();
  if (target == nullptr || target->FDataCursor == nullptr || other->FDataCursor == nullptr ||
      target->FDataCursor->IsRemote() ||
      target->FDataCursor->DataSession().Engine().TriggerCallback() != nullptr ||
      (other->FDataDirectory == target->FDataDirectory &&
       AnsiCompareText(other->TableName().View(), target->TableName().View()) == 0))
    return false;
  std::vector<std::uint16_t> set;
  for (const auto& field : FUpdateFields) set.push_back(field->FFieldNum);
  TDataCursor& cursor = *target->FDataCursor;
  for (std::uint8_t pos = 0; pos <= cursor.GetIndexCount(); ++pos) {
    const TIndexDefinition* index = cursor.GetIndexDefinition(pos);
    if (index == nullptr) continue;
    for (std::uint8_t k = 0; k < std::min<std::uint8_t>(index->KeyFieldCount, kMaxKeyFields); ++k)
      if (std::find(set.begin(), set.end(), GetKeyField(index->KeyFields, k)) != set.end())
        return false;
  }
  if (ReadsFields(FWhereExpressionTokens.get(), target, set)) return false;
  // One inner join between the two, through a unique key of the other.
  const TJoin* between = nullptr;
  for (const auto& table : FSourceTables) {
    if (ReadsFields(table->FJoinScanTokens.get(), target, set)) return false;
    for (const auto& join : table->Joins()) {
      if (join->FJoinType != jtInner || between != nullptr) return false;
      between = join.get();
    }
  }
  return between != nullptr && !ReadsFields(between->FJoinTokens.get(), target, set) &&
         MeetsOneByUniqueKey(between->FJoinTokens.get(), target, other);
}

TSourceTable* TDataQuery::JoinDriverCandidate() const {
  for (const auto& table : FSourceTables)
    if (table->FJoinScanTokens != nullptr) return nullptr;
  TSourceTable* driver = MasterSourceTable();
  const bool targetJoined = FQueryType == qtUpdate && ChangeTargetMayBeJoined();
  TSourceTable* best = nullptr;
  std::int32_t bestCount = 0;
  for (const auto& pointer : FSourceTables) {
    TSourceTable* table = pointer.get();
    if (FQueryType != qtSelect && table == driver) continue;
    if (!IsInnerJoinTarget(table)) continue;
    if (IsJoinedAbove(jtLeftOuter, FindJoinSourceTable(jtInner, table))) continue;
    if (FQueryType != qtSelect && FindJoinRoot(table) == driver && !targetJoined) continue;
    if (std::find(FLastSmallestTable.begin(), FLastSmallestTable.end(), table) !=
        FLastSmallestTable.end())
      continue;
    const std::int32_t count = table->FDataCursor->GetRecordCount();
    if (best == nullptr || count < bestCount) {
      best = table;
      bestCount = count;
    }
  }
  return best;
}

bool TDataQuery::CanReorderJoins() const {
  if (FNoJoinOptimizations) return false;
  TSourceTable* candidate = JoinDriverCandidate();
  TSourceTable* driver = MasterSourceTable();
  return candidate != nullptr && candidate != driver &&
         candidate->FDataCursor->GetRecordCount() < driver->FDataCursor->GetRecordCount();
}

TSourceTable* TDataQuery::PromoteSmallestTable() {
  TSourceTable* driver = MasterSourceTable();
  TSourceTable* candidate = JoinDriverCandidate();
  if (candidate != nullptr && candidate != driver &&
      candidate->FDataCursor->GetRecordCount() < driver->FDataCursor->GetRecordCount()) {
    MoveToMaster(jtInner, candidate);
    RenumberJoinOrders();
  }
  return driver;
}

void TDataQuery::MakeMasterTable(TSourceTable* Table) {
  MoveToMaster(jtInner, Table);
  RenumberJoinOrders();
}

bool TDataQuery::JoinOrderValid() {
  for (const auto& table : FSourceTables)
    for (const auto& join : table->Joins())
      if (!JoinTokensResolvable(join->FJoinTokens.get(), join->FTargetTable->FJoinOrder))
        return false;
  return true;
}

std::string TDataQuery::GetJoinText() const {
  const TSourceTable& driver = *MasterSourceTable();
  std::string text = "The driver table is the " + driver.TableName().Str() + " table (" +
                     driver.AliasName().Str() + ")";
  for (const auto& table : FSourceTables) {
    for (const auto& join : table->Joins()) {
      const TSourceTable& target = *join->FTargetTable;
      const std::string head = "The " + table->TableName().Str() + " table (" +
                               table->AliasName().Str() + ") is joined to the " +
                               target.TableName().Str() + " table (" + target.AliasName().Str() +
                               ") with ";
      std::string condition;
      if (join->FJoinTokens != nullptr) ExpTokenToText(join->FJoinTokens.get(), condition);
      std::string scan;
      if (target.FJoinScanTokens != nullptr) ExpTokenToText(target.FJoinScanTokens.get(), scan);
      std::string line;
      if (join->FJoinType == jtNone) {
        line = head + "a " + JoinTypeToStr(jtNone);
      } else if (!condition.empty() || !scan.empty()) {
        std::string expression = condition;
        if (!condition.empty() && !scan.empty()) expression += " AND ";
        expression += scan;
        line = head + "the " + JoinTypeToStr(join->FJoinType) + " expression:\r\n\r\n" + expression;
      } else {
        continue;
      }
      text += "\r\n\r\n" + line;
    }
  }
  return text;
}

void TDataQuery::OrderJoins() {
  const bool plan = GeneratePlan();
  const TOptimizeLevel declared = GetJoinsOptimizeLevel();
  if (plan) {
    AddPlanLine("Join Ordering");
    AddPlanLine(std::string(13, '-'));
    AddPlanLine("");
    AddPlanLine(GetJoinText());
    AddPlanLine("");
    if (!FNoJoinOptimizations) {
      AddPlanLine("Optimizer will attempt to re-order the joins to a more optimal order");
      AddPlanLine(
          "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer "
          "to leave the joins in their declared order");
      AddPlanLine("");
    }
  }
  FLastSmallestTable.clear();
  bool attempted = false;
  bool improved = false;
  for (std::size_t pass = 0; pass < FSourceTables.size(); ++pass) {
    if (!CanReorderJoins()) continue;
    attempted = true;
    TSourceTable* previous = PromoteSmallestTable();
    FLastSmallestTable.push_back(MasterSourceTable());
    const TOptimizeLevel level = GetJoinsOptimizeLevel();
    const bool worse =
        (declared == olFull && level != olFull) || (declared == olPartial && level == olNone);
    if (worse || !JoinOrderValid()) {
      MakeMasterTable(previous);
      continue;
    }
    improved = true;
    break;
  }
  if (!plan) return;
  if (attempted && improved) {
    AddPlanLine("Optimized Join Ordering");
    AddPlanLine(std::string(23, '-'));
    AddPlanLine("");
    AddPlanLine(GetJoinText());
    AddPlanLine("");
  } else if (!attempted && FNoJoinOptimizations) {
    AddPlanLine(
        "The joins have not been attempted to be optimized due to the inclusion of the "
        "NOJOINOPTIMIZE clause");
    AddPlanLine("");
  } else {
    AddPlanLine("The joins are already in optimal order and cannot be optimized any further");
    AddPlanLine("");
  }
}

void TDataQuery::PlanJoinExecution() {
  if (!GeneratePlan()) return;
  AddPlanLine("Join Execution");
  AddPlanLine(std::string(14, '-'));
  AddPlanLine("");
  if (FJoinOptimizeCosts) {
    AddPlanLine("Costs ARE being taken into account when executing this join");
    AddPlanLine(
        "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
        "optimizer to stop considering costs when optimizing this join");
  } else {
    AddPlanLine("Costs ARE NOT being taken into account when executing this join");
    AddPlanLine(
        "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer "
        "to consider costs when optimizing this join");
  }
  AddPlanLine("");
}

}  // namespace vortaq
