// The parsed statement: construction with its defaults, the fixed order of
// destruction, children, rights, errors, plan lines and the callback
// relays.
#include "sql/statements/data_query.h"

#include "library/expression/exp_parser.h"
#include "library/expression/exp_verifier.h"
#include "sql/plan/plan_text.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/statement_directory.h"

namespace vortaq {

namespace {

// Destroys the elements one by one from the last to the first; the vector's clear promises no
// order.
template <typename T>
void EmptyFromBack(std::vector<T>& List) {
  while (!List.empty()) List.pop_back();
}

// ClientData must have been made from a TDataQuery pointer itself: reinterpret_cast neither checks
// the type nor adjusts the address from a base class.
TDataQuery* QueryOf(TStatementClientData ClientData) {
  return reinterpret_cast<TDataQuery*>(ClientData);
}

}  // namespace

TDataQuery::TDataQuery(TQueryStatement* Owner) : FQueryStatement(Owner) {
  FDateFormat.Assign("yyyy-mm-dd");
  FTimeFormat.Assign("hh:mm:ss.zzz ampm");
}

TDataQuery::~TDataQuery() {
  // The result cursor lets go of the kept rows before they go.
  EndResultStream();
  FFields.reset();
  FTransactionTables.reset();
  FStopWords.clear();
  // The joins of all tables go before any table does, since a join points at a target that may be
  // another entry of the same list. Each table's own destructor would clear only its own joins,
  // when other tables are already gone.
  for (const auto& table : FSourceTables) table->ClearJoins();
  EmptyFromBack(FSourceTables);
  EmptyFromBack(FExtraTables);
  FLastSmallestTable.clear();
  EmptyFromBack(FJoinExpressions);
  // A live result is the driver table's own cursor, gone with its source
  // table; a canned one is closed here (a temporary table with it).
  try {
    CloseResult();
  } catch (...) {
    // No exception may leave a destructor. After a failed close the result pointers are dropped
    // and the rest of the teardown goes on.
    FResultTable = nullptr;
    FResultDataDirectory = nullptr;
  }
  EmptyFromBack(FResultFields);
  EmptyFromBack(FHiddenResultFields);
  EmptyFromBack(FUpdateFields);
  EmptyFromBack(FUpdateValues);
  EmptyFromBack(FCreateFields);
  EmptyFromBack(FCreateIndexes);
  FCreateTextIndex.reset();
  FFieldCount = 0;
  EmptyFromBack(FFieldDefinitions);
  FIndexCount = 0;
  EmptyFromBack(FIndexDefinitions);
  EmptyFromBack(FOrderByFields);
  EmptyFromBack(FGroupByFields);
  FWhereExpressionTokens.reset();
  FHavingExpressionTokens.reset();
  FScanExpressionTokens.reset();
  FTempScanExpressionTokens.reset();
  EmptyFromBack(FSubQueries);
  EmptyFromBack(FMergeQueries);
}

// Needs a query with a statement handle, unlike DataDirectory and GeneratePlan, which answer null
// and false without one.
TExpressionParser& TDataQuery::Parser() const {
  return FQueryStatement->ExpressionParser();
}

TExpressionVerifier& TDataQuery::Verifier() const {
  return FQueryStatement->ExpressionVerifier();
}

// Null only when the query has no statement handle; TSourceTable::Open turns that into an error.
TStatementDirectory* TDataQuery::DataDirectory() const {
  return FQueryStatement != nullptr ? &FQueryStatement->DataDirectory() : nullptr;
}

bool TDataQuery::GeneratePlan() const {
  return FQueryStatement != nullptr && FQueryStatement->GeneratePlan();
}

TSourceTable* TDataQuery::MasterSourceTable() const {
  return FSourceTables.empty() ? nullptr : FSourceTables.front().get();
}

// An explicitly set change target wins; otherwise it is the first source table, or null when the
// list is empty.
TSourceTable* TDataQuery::TargetSourceTable() const {
  return FChangeTarget != nullptr ? FChangeTarget : MasterSourceTable();
}

// A null pointer or another kind of TExpQuery fails the cast and is ignored, and a query never
// becomes its own child. Ownership moves here from the statement handle.
void TDataQuery::AddSubQuery(TExpQuery* NewSubQuery) {
  auto* query = dynamic_cast<TDataQuery*>(NewSubQuery);
  if (query == nullptr || query == this) return;
  // Only a statement the handle keeps is taken; any other has an owner.
  if (std::unique_ptr<TDataQuery> owned = FQueryStatement->AdoptPendingQuery(query))
    FSubQueries.push_back(std::move(owned));
}

void TDataQuery::AddMergeQuery(std::unique_ptr<TDataQuery> NewMergeQuery) {
  FMergeQueries.push_back(std::move(NewMergeQuery));
}

void TDataQuery::SetSubSelect() {
  FSubSelectType = stSubSelect;
  FWantLiveResult = true;
}

// The list owns the table and the caller only borrows it. The pointer stays valid when the list
// grows, because the vector moves the owning pointers and not the tables.
TExpSourceTable* TDataQuery::AddExtraTable(std::string_view TableName) {
  auto table = std::make_unique<TSourceTable>(this);
  table->SetTableName(TableName);
  FExtraTables.push_back(std::move(table));
  return FExtraTables.back().get();
}

// A statement type for which QueryRight gives no right passes without a check.
void TDataQuery::CheckQueryRights(TStatementDirectory& Directory) const {
  if (const std::optional<TDatabaseRight> right = QueryRight(FQueryType))
    Directory.CheckRights(*right);
}

void TDataQuery::ExecuteError(std::string_view ErrorMessage) const {
  FQueryStatement->ExecuteError(ErrorMessage);
}

void TDataQuery::AddPlanLine(std::string_view Line) {
  FQueryStatement->Plan().push_back(WrapPlanLine(Line));
}

// The callback relays find their query through ClientData and pass the call on to its statement
// handle.
void TDataQuery::DoAbortProgress(TStatementClientData ClientData, std::uint16_t PercentDone,
                                 bool& Abort) {
  TQueryStatement& statement = *QueryOf(ClientData)->FQueryStatement;
  // The watch is told before the handler runs, so it has the percentage even if the handler
  // throws.
  statement.Watch().Asked(PercentDone);
  statement.DoAbortProgress(PercentDone, Abort);
}

void TDataQuery::DoProgress(TStatementClientData ClientData, std::uint16_t PercentDone) {
  QueryOf(ClientData)->FQueryStatement->DoProgress(PercentDone);
}

void TDataQuery::DoSteppedProgress(TStatementClientData ClientData, std::string& Step,
                                   std::uint16_t PercentDone) {
  QueryOf(ClientData)->FQueryStatement->DoSteppedProgress(Step, PercentDone);
}

// ContextInfo, Continue and StopAsking are passed on by reference, so what the handler sets in
// them reaches the caller that raised the event.
void TDataQuery::DoDataLost(TStatementClientData ClientData, std::uint8_t Cause,
                            std::string& ContextInfo, bool& Continue, bool& StopAsking) {
  QueryOf(ClientData)->FQueryStatement->DoDataLost(Cause, ContextInfo, Continue, StopAsking);
}

void TDataQuery::DoLog(TStatementClientData ClientData, std::string& LogMessage) {
  QueryOf(ClientData)->FQueryStatement->DoLog(LogMessage);
}

}  // namespace vortaq
