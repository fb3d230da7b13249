// TVORTAQQuery: scripts statement by statement, preparation, the result
// dataset, the error actions and the master link (contract in
// vortaq_query.h).
#include "components/queries/vortaq_query.h"
#include "base/fast_paths.h"

#include <exception>

#include "base/abort.h"
#include "base/exception.h"
#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
#include "components/errors/component_messages.h"
#include "cursor/cursor/data_cursor.h"
#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "db/values/engine_text.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/statement_types.h"

namespace vortaq::components {
namespace {

// Undoes the cast in InstallCallbacks and SaveToTable, where the query passes its own address as
// client data. Both sides must use TVORTAQQuery itself, since a base class pointer could hold
// another address.
TVORTAQQuery* QueryOf(TStatementClientData ClientData) {
  return reinterpret_cast<TVORTAQQuery*>(ClientData);
}

}  // namespace

// The relays from the statement's callbacks to the query's events.
struct TVORTAQQuery::TCallbacks {
  // With no handler assigned, Abort keeps the value the statement passed in.
  static void QueryProgress(TStatementClientData C, std::uint16_t Percent, bool& Abort) {
    TVORTAQQuery* q = QueryOf(C);
    if (q->OnQueryProgress) q->OnQueryProgress(q, Percent, Abort);
  }
  static void SaveProgress(TStatementClientData C, std::uint16_t Percent) {
    TVORTAQQuery* q = QueryOf(C);
    if (q->OnSaveProgress) q->OnSaveProgress(q, Percent);
  }
  // Progress of the statement kind that runs now.
  static void Progress(TStatementClientData C, std::uint16_t Percent) {
    TVORTAQQuery* q = QueryOf(C);
    const TProgressEvent* event = nullptr;
    // Without a handle the kind counts as 0, which ConvertStatementType treats as unknown, so no
    // event is chosen.
    switch (q->FStmtHandle != nullptr ? q->FStmtHandle->StatementType() : 0) {
      case qtAlterTable:
        event = &q->OnAlterProgress;
        break;
      case qtOptimizeTable:
        event = &q->OnOptimizeProgress;
        break;
      case qtExportTable:
        event = &q->OnExportProgress;
        break;
      case qtImportTable:
        event = &q->OnImportProgress;
        break;
      case qtCreateIndex:
        event = &q->OnIndexProgress;
        break;
      default:
        break;
    }
    if (event != nullptr && *event) (*event)(q, Percent);
  }
  // InstallCallbacks asks this too, so the event tested for the progress flag is the very one
  // SteppedProgress calls later.
  static const TSteppedProgressEvent* SteppedEvent(TVORTAQQuery* q) {
    switch (q->FStmtHandle != nullptr ? q->FStmtHandle->StatementType() : 0) {
      case qtVerifyTable:
        return &q->OnVerifyProgress;
      case qtRepairTable:
        return &q->OnRepairProgress;
      case qtUpgradeTable:
        return &q->OnUpgradeProgress;
      default:
        return nullptr;
    }
  }
  static const TLogEvent* LogEvent(TVORTAQQuery* q) {
    switch (q->FStmtHandle != nullptr ? q->FStmtHandle->StatementType() : 0) {
      case qtVerifyTable:
        return &q->OnVerifyLog;
      case qtRepairTable:
        return &q->OnRepairLog;
      case qtUpgradeTable:
        return &q->OnUpgradeLog;
      default:
        return nullptr;
    }
  }
  static void SteppedProgress(TStatementClientData C, std::string& Step, std::uint16_t Percent) {
    TVORTAQQuery* q = QueryOf(C);
    const TSteppedProgressEvent* event = SteppedEvent(q);
    if (event != nullptr && *event) (*event)(q, db::FromEngineText(Step), Percent);
  }
  static void Log(TStatementClientData C, std::string& Message) {
    TVORTAQQuery* q = QueryOf(C);
    const TLogEvent* event = LogEvent(q);
    if (event != nullptr && *event) (*event)(q, db::FromEngineText(Message));
  }
  // Continue and StopAsking are passed on by reference, so the handler's answers go straight back
  // to the statement. Without a handler they stay as they came.
  static void DataLost(TStatementClientData C, std::uint8_t Cause, std::string& Context,
                       bool& Continue, bool& StopAsking) {
    TVORTAQQuery* q = QueryOf(C);
    if (q->OnDataLost) q->OnDataLost(q, Cause, db::FromEngineText(Context), Continue, StopAsking);
  }
};

// --- TVORTAQQueryDataLink -------------------------------------------------------------

db::TDataSet* TVORTAQQueryDataLink::DetailDataSet() const {
  return FQuery;
}

// Opening or closing the master reruns an open detail query; a closed one is left closed.
void TVORTAQQueryDataLink::ActiveChanged() {
  if (FQuery->Active()) FQuery->RefreshDetail();
}

// A null Field stands for the record as a whole, as when the master moves to another row. A change
// to a single field does not rerun the detail.
void TVORTAQQueryDataLink::RecordChanged(db::TField* Field) {
  if (Field == nullptr && FQuery->Active()) FQuery->RefreshDetail();
}

void TVORTAQQueryDataLink::CheckBrowseMode() {
  if (FQuery->Active()) FQuery->CheckBrowseMode();
}

// --- Life cycle ------------------------------------------------------------------------

TVORTAQQuery::TVORTAQQuery(db::TComponent* Owner)
    : TVORTAQDBDataSet(Owner),
      FPlan(std::make_unique<db::TStringList>()),
      FSQL(std::make_unique<db::TStringList>()),
      FParams(std::make_unique<TVORTAQParams>(this)),
      FPSParams(std::make_unique<db::TParams>(this)),
      FDataLink(std::make_unique<TVORTAQQueryDataLink>(this)) {
  FSQL->OnChange = [this](db::TObject*) { SQLChanged(); };
}

// A destructor must not throw, so errors while closing are dropped. The change handler captures
// this query and is taken off the SQL list before the members go.
TVORTAQQuery::~TVORTAQQuery() {
  FDestroying = true;
  Destroying();
  try {
    CloseByDatabase();
  } catch (...) {
  }
  FSQL->OnChange = nullptr;
  FDataLink->SetDataSource(nullptr);
}

// Frees the statement but, unlike UnPrepare, leaves use flag 1 alone.
void TVORTAQQuery::CloseByDatabase() {
  Close();
  ChangePrepared(false);
}

// --- Properties ------------------------------------------------------------------------

void TVORTAQQuery::SetSQL(const db::TStrings& Value) {
  // Equal text returns before Close, so assigning the same script again leaves an open result and
  // a prepared statement as they are.
  if (Value.Text() == FSQL->Text()) return;
  Close();
  UnPrepare();
  // The update bracket groups the edits of the assignment, so that SQLChanged does not parse a
  // half-filled list.
  FSQL->BeginUpdate();
  FSQL->Assign(&Value);
  FSQL->EndUpdate();
}

void TVORTAQQuery::SetSQLText(const std::string& Value) {
  db::TStringList lines;
  lines.SetText(Value);
  SetSQL(lines);
}

void TVORTAQQuery::SetParams(const TVORTAQParams& Value) {
  FParams->AssignValues(Value);
}

db::TDataSource* TVORTAQQuery::DataSource() const {
  return FDataLink->DataSource();
}

void TVORTAQQuery::SetDataSource(db::TDataSource* Value) {
  // A source that leads back to this query would make its own refresh trigger the next one. Null
  // skips the check, as it only detaches the link.
  if (Value != nullptr && IsLinkedTo(Value))
    db::DatabaseError(std::string(db::msg::kCircularDataLink), this);
  FDataLink->SetDataSource(Value);
}

// A statement that already exists gets the new limit at once; a later one picks it up from
// FMaxRowCount in PrepareStatement.
void TVORTAQQuery::SetMaxRowCount(std::int32_t Value) {
  FMaxRowCount = Value;
  if (FStmtHandle != nullptr) FStmtHandle->SetMaxNumOfRows(Value);
}

void TVORTAQQuery::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  CheckInactive();
  FReadOnly = Value;
}

bool TVORTAQQuery::GetCanModify() const {
  return TVORTAQDBDataSet::GetCanModify() && !FReadOnly;
}

// The engine's kind number is the index into the table, so the order of entries must follow the
// engine's numbering. Kind 1 gives stSelect, 22 gives stRestore, and 23 or more falls outside the
// 23 entries and gives stUnknown.
TSQLStatementType TVORTAQQuery::ConvertStatementType(std::uint8_t Kind) {
  static constexpr TSQLStatementType kTypes[] = {
      stUnknown,          stSelect,          stInsert,           stUpdate,
      stDelete,           stCreateTable,     stAlterTable,       stEmptyTable,
      stOptimizeTable,    stExportTable,     stImportTable,      stVerifyTable,
      stRepairTable,      stUpgradeTable,    stDropTable,        stRenameTable,
      stCreateIndex,      stDropIndex,       stStartTransaction, stRollbackTransaction,
      stCommitTransaction, stBackup,         stRestore};
  return Kind < std::size(kTypes) ? kTypes[Kind] : stUnknown;
}

// Answers from the handle now held, prepared or not. After a script of several statements that is
// the last one prepared, although FText shows the first again.
TSQLStatementType TVORTAQQuery::SQLStatementType() const {
  return FStmtHandle != nullptr ? ConvertStatementType(FStmtHandle->StatementType()) : stUnknown;
}

bool TVORTAQQuery::ResultIsLive() const {
  return FStmtHandle != nullptr && FStmtHandle->IsLiveResult();
}

std::string TVORTAQQuery::TableName() const {
  return FStmtHandle != nullptr ? db::FromEngineText(FStmtHandle->TableName()) : std::string();
}

// --- Reading the script ------------------------------------------------------------------

bool TVORTAQQuery::RecreateParams() const {
  // True means that each statement read gets a parameter list built from its own text; false keeps
  // the present list. In the designer FParamCheck has no say.
  return FParamCheck || ComponentState().Contains(db::csDesigning);
}

// Takes the next statement of FSQLText into FText and moves the position past it. The position
// before the move is saved first, because ExecuteScript returns to it when an error handler asks
// for a retry.
void TVORTAQQuery::ReadNextStatement(bool Recreate) {
  FSaveSQLTextPos = FSQLTextPos;
  FSaveSQLTextLine = FSQLTextLine;
  FSaveSQLTextColumn = FSQLTextColumn;
  FSaveSQLLastTextLine = FSQLLastTextLine;
  FSaveSQLLastTextColumn = FSQLLastTextColumn;
  if (!Recreate) {
    FParams->ParseSQL(FSQLText, FSQLTextPos, FText, false, FSQLLastTextColumn, FSQLLastTextLine,
                      FSQLTextColumn, FSQLTextLine);
    return;
  }
  // The new list is filled and given the old values before it replaces FParams, so a parse that
  // throws leaves the old list in place. The swap destroys the old parameters, so pointers to them
  // must not be held across this call.
  auto fresh = std::make_unique<TVORTAQParams>(this);
  fresh->ParseSQL(FSQLText, FSQLTextPos, FText, true, FSQLLastTextColumn, FSQLLastTextLine,
                  FSQLTextColumn, FSQLTextLine);
  fresh->AssignValues(*FParams);
  FParams = std::move(fresh);
}

// Position, line and column all count from 1, which is why the end test in ExecuteScript subtracts
// 1.
void TVORTAQQuery::ResetToFirstStatement() {
  FSQLTextPos = FSQLTextLine = FSQLTextColumn = 1;
  FSQLLastTextLine = FSQLLastTextColumn = 1;
}

// Positions count in the converted engine text, so FSQLText must be renewed and the position reset
// before anything is read.
void TVORTAQQuery::SQLChanged() {
  FSQLText = db::ToEngineText(FSQL->Text());
  ResetToFirstStatement();
  // While the component is loading, the statement is only read: nothing is closed, and the
  // parameter list is not rebuilt.
  if (ComponentState().Contains(db::csLoading)) {
    ReadNextStatement(false);
    return;
  }
  Close();
  UnPrepare();
  ReadNextStatement(RecreateParams());
  DataEvent(db::dePropertyChange, 0);
}

// --- Preparing -----------------------------------------------------------------------------

bool TVORTAQQuery::SetDatabaseUseFlag(int Flag, bool Value) {
  // Clearing the last use flag frees the statement before the base class gives up the database.
  // With flags 0 and 1 both set, DBFlags is 3; clearing flag 0 leaves 2, so the statement stays.
  // With only flag 0 set, nothing is left and it goes.
  if (!Value) {
    const auto bit = static_cast<std::uint16_t>(1u << (Flag & 15));
    if ((DBFlags() & ~bit) == 0 && (DBFlags() & bit) != 0) {
      try {
        ChangePrepared(false);
      } catch (...) {
        // The flag is cleared even if freeing fails, so the query does not go on counting as a
        // user of the database.
        TVORTAQDBDataSet::SetDatabaseUseFlag(Flag, false);
        throw;
      }
    }
  }
  return TVORTAQDBDataSet::SetDatabaseUseFlag(Flag, Value);
}

// Flag 1 marks use by preparation, flag 0 use by a run or an open result. The flag is set first
// because PrepareStatement asks for DBHandle, and it is taken back if preparing fails.
void TVORTAQQuery::Prepare() {
  SetDatabaseUseFlag(1, true);
  try {
    ChangePrepared(true);
  } catch (...) {
    SetDatabaseUseFlag(1, false);
    throw;
  }
}

void TVORTAQQuery::UnPrepare() {
  ChangePrepared(false);
  SetDatabaseUseFlag(1, false);
}

void TVORTAQQuery::SetPrepared(bool Value) {
  if (Value)
    Prepare();
  else
    UnPrepare();
}

// During a script that keeps statements, a handle with a key moves into FKept for reuse; any other
// handle is destroyed. The key is cleared either way, so it cannot pass to the next handle.
void TVORTAQQuery::FreeStatement() {
  if (FKeeping && !FKeptKey.empty() && FStmtHandle != nullptr)
    FKept.Keep(FKeptKey, std::move(FStmtHandle));
  FKeptKey.clear();
  FStmtHandle.reset();
  FPrepared = false;
}

void TVORTAQQuery::SetKeptStatements(bool On) {
  SetFastPath(TFastPath::KeptStatements, On);
}

bool TVORTAQQuery::KeptStatements() {
  return FastPathOn(TFastPath::KeptStatements);
}

// One of these settings is enough to turn keeping off for the whole script, since ExecuteScript
// asks once, before its loop. A missing engine component counts as one without triggers.
bool TVORTAQQuery::MayKeepStatements() const {
  if (!FastPathOn(TFastPath::KeptStatements) || BeforeExecute || AfterExecute || OnQueryError || OnGetParams ||
      DataSource() != nullptr || FGeneratePlan || ComponentState().Contains(db::csDesigning))
    return false;
  const TVORTAQEngine* engine = GetEngineComponent();
  return engine == nullptr ||
         !(engine->BeforeInsertTrigger || engine->AfterInsertTrigger ||
           engine->BeforeUpdateTrigger || engine->AfterUpdateTrigger ||
           engine->BeforeDeleteTrigger || engine->AfterDeleteTrigger || engine->OnInsertError ||
           engine->OnUpdateError || engine->OnDeleteError);
}

// FKeeping goes off first, so a later FreeStatement destroys its handle instead of storing it. The
// handle in FStmtHandle is not touched; it only loses its key.
void TVORTAQQuery::EndKeptStatements() noexcept {
  FKeeping = false;
  FKeptKey.clear();
  FKept.Clear();
}

// An open query is refused through CheckInactive. Preparing twice does nothing the second time,
// which lets a run use the statement an earlier Prepare made.
void TVORTAQQuery::ChangePrepared(bool Value) {
  if (Active()) CheckInactive();
  if (!Value) {
    // Also a handle kept only for its properties after a script.
    FreeStatement();
    return;
  }
  if (FPrepared) return;
  if (FText.find_first_not_of(" \t\r\n") == std::string::npos)
    db::DatabaseError(std::string(msg::kNoSQLStatement), this);
  PrepareStatement();
  FPrepared = true;
}

// Makes FStmtHandle for FText, either by reusing a kept statement of the same shape or by
// preparing a new one. If three statements in a row share a key and BindShape accepts the first,
// the second and third reuse it and FKeptRuns ends at 2.
void TVORTAQQuery::PrepareStatement() {
  FStmtHandle.reset();
  FKeptKey.clear();
  bool shaped = false;
  if (FKeeping) {
    shaped = ReadStatementShape(FText, FSQLLastTextLine, FSQLLastTextColumn, FShape);
    if (!shaped) {
      // Another kind of statement may need the tables the kept cursors hold.
      FKept.Clear();
    } else if (std::unique_ptr<TQueryStatement> kept = FKept.Take(FShape.Key)) {
      // Take hands over ownership, so the statement is out of the store until FreeStatement puts
      // it back under its key. Its literals must be replaced first, as it still carries those of
      // its last run.
      kept->SetShapeLiterals(FShape);
      FStmtHandle = std::move(kept);
      // Swapped, not copied: the shape's key is read afresh each time.
      FKeptKey.swap(FShape.Key);
      ++FKeptRuns;
      return;
    }
  }
  TDataDirectory* directory = DBHandle();
  if (directory == nullptr) db::DatabaseError(std::string(msg::kDatabaseClosed), this);
  // The statement is built in a local, so an error while preparing leaves FStmtHandle null instead
  // of half ready.
  auto statement = std::make_unique<TQueryStatement>(*directory);
  statement->SetWantLiveResult(FRequestLive);
  statement->SetMaxNumOfRows(FMaxRowCount);
  statement->PrepareStatement(FText, FSQLLastTextLine, FSQLLastTextColumn);
  FStmtHandle = std::move(statement);
  // Only a statement that BindShape accepts gets a key; without one FreeStatement destroys it.
  if (shaped && FStmtHandle->BindShape(FShape)) FKeptKey.swap(FShape.Key);
}

// --- Running -------------------------------------------------------------------------------

void TVORTAQQuery::ExecSQL() {
  CheckInactive();
  SetDatabaseUseFlag(0, true);
  try {
    TDataCursor* result = RunScript();
    if (result != nullptr && FStmtHandle != nullptr &&
        FStmtHandle->StatementType() == qtSelect) {
      // Open calls back into CreateCursorHandle, which returns this cursor instead of running the
      // script a second time. Both fields are reset on success and failure, so a later Open runs
      // the script again.
      FUseExistingHandle = true;
      FExistingCursor = result;
      try {
        Open();
      } catch (...) {
        FUseExistingHandle = false;
        FExistingCursor = nullptr;
        throw;
      }
      FUseExistingHandle = false;
      FExistingCursor = nullptr;
    } else {
      // If Prepare has not set flag 1, this is the last flag and the override also frees the
      // statement.
      SetDatabaseUseFlag(0, false);
    }
  } catch (...) {
    SetDatabaseUseFlag(0, false);
    throw;
  }
}

TDataCursor* TVORTAQQuery::CreateCursorHandle() {
  if (FUseExistingHandle) return FExistingCursor;
  return RunScript();
}

TDataCursor* TVORTAQQuery::RunScript() {
  if (FSQL->Count() == 0) db::DatabaseError(std::string(msg::kNoSQLStatement), this);
  return ExecuteScript();
}

// Installs the relays for the current kind of statement and reports through the flags which events
// have a handler. It also fills parameters, so it must run before ExecuteScript builds the
// parameter buffer.
void TVORTAQQuery::InstallCallbacks(bool& WantProgress, bool& WantDataLost, bool& WantLog,
                                    bool& StartsTransaction, bool& EndsTransaction) {
  TQueryStatement& s = *FStmtHandle;
  const auto self = reinterpret_cast<TStatementClientData>(this);
  WantProgress = WantDataLost = WantLog = false;
  StartsTransaction = EndsTransaction = false;
  switch (s.StatementType()) {
    case qtSelect:
    case qtInsert:
    case qtUpdate:
    case qtDelete:
      s.SetAbortProgressCallback(self, &TCallbacks::QueryProgress);
      WantProgress = static_cast<bool>(OnQueryProgress);
      // The handler runs before the master's values are copied, so for a parameter named like a
      // master field the master wins.
      if (OnGetParams && FParams->Count() > 0) OnGetParams(this);
      if (DataSource() != nullptr) SetParamsFromMaster();
      break;
    case qtAlterTable:
      s.SetProgressCallback(self, &TCallbacks::Progress);
      s.SetDataLostCallback(self, &TCallbacks::DataLost);
      WantProgress = static_cast<bool>(OnAlterProgress);
      WantDataLost = static_cast<bool>(OnDataLost);
      break;
    case qtOptimizeTable:
      s.SetProgressCallback(self, &TCallbacks::Progress);
      WantProgress = static_cast<bool>(OnOptimizeProgress);
      break;
    case qtExportTable:
      s.SetProgressCallback(self, &TCallbacks::Progress);
      WantProgress = static_cast<bool>(OnExportProgress);
      break;
    case qtImportTable:
      s.SetProgressCallback(self, &TCallbacks::Progress);
      WantProgress = static_cast<bool>(OnImportProgress);
      break;
    case qtVerifyTable:
    case qtRepairTable:
    case qtUpgradeTable: {
      s.SetSteppedProgressCallback(self, &TCallbacks::SteppedProgress);
      s.SetLogCallback(self, &TCallbacks::Log);
      const TSteppedProgressEvent* progress = TCallbacks::SteppedEvent(this);
      const TLogEvent* log = TCallbacks::LogEvent(this);
      WantProgress = progress != nullptr && static_cast<bool>(*progress);
      WantLog = log != nullptr && static_cast<bool>(*log);
      break;
    }
    case qtCreateIndex:
      s.SetProgressCallback(self, &TCallbacks::Progress);
      s.SetDataLostCallback(self, &TCallbacks::DataLost);
      WantProgress = static_cast<bool>(OnIndexProgress);
      WantDataLost = static_cast<bool>(OnDataLost);
      break;
    // Transaction statements need no relay; ExecuteScript only notes them to know whether a
    // failure calls for a rollback.
    case qtStartTransaction:
      StartsTransaction = true;
      break;
    case qtRollback:
    case qtCommit:
      EndsTransaction = true;
      break;
    default:
      break;
  }
}

// The handle can outlive the run and would otherwise go on pointing at this query's relays.
void TVORTAQQuery::RemoveCallbacks() {
  if (FStmtHandle == nullptr) return;
  FStmtHandle->SetAbortProgressCallback(0, nullptr);
  FStmtHandle->SetProgressCallback(0, nullptr);
  FStmtHandle->SetSteppedProgressCallback(0, nullptr);
  FStmtHandle->SetDataLostCallback(0, nullptr);
  FStmtHandle->SetLogCallback(0, nullptr);
}

// Acts only if the script reached a start of its own with no commit or rollback after it, and the
// database is still in a transaction.
void TVORTAQQuery::RollbackScriptTransaction(bool ScriptStarted) {
  TVORTAQDatabase* database = Database();
  if (ScriptStarted && database != nullptr && database->InTransaction()) database->Rollback();
}

// Each round prepares, runs and then reads the next statement. Rows and time add up over the
// script, so statements touching 3 and 4 rows give 7, while the returned cursor is that of the
// last round only.
TDataCursor* TVORTAQQuery::ExecuteScript() {
  FRowsAffected = 0;
  FExecutionTime = 0;
  TAbortAction action = aaContinue;
  const auto length = static_cast<std::int32_t>(FSQLText.size());
  bool multi = false;
  bool scriptStarted = false;
  TDataCursor* result = nullptr;
  // The position is the next character to read, counted from 1: a script of 10 characters is
  // finished at position 11.
  const auto atEnd = [&] { return FSQLTextPos - 1 >= length; };
  // After a script of several statements the query shows its first one;
  // the last statement's handle stays for its properties but no longer
  // counts as prepared, so that the next run prepares the first afresh.
  const auto showFirst = [&] {
    EndKeptStatements();
    // A single statement needs no rereading and stays prepared for the next run.
    if (!multi) return;
    ResetToFirstStatement();
    ReadNextStatement(RecreateParams());
    FPrepared = false;
  };
  FKeptRuns = 0;
  EndKeptStatements();
  FKeeping = MayKeepStatements();
  try {
    while (action != aaAbort) {
      result = nullptr;
      try {
        try {
          ChangePrepared(true);
        } catch (...) {
          // Set on failure too, or showFirst would not rewind a script whose first statement could
          // not be prepared.
          if (!atEnd()) multi = true;
          throw;
        }
        if (!atEnd()) multi = true;
        bool wantProgress = false, wantDataLost = false, wantLog = false;
        bool starts = false, ends = false;
        try {
          InstallCallbacks(wantProgress, wantDataLost, wantLog, starts, ends);
          if (starts) scriptStarted = true;
          if (ends) scriptStarted = false;
          if (BeforeExecute) BeforeExecute(this);
          FPlan->Clear();
          std::string plan;
          // Built only now, so that values set by OnGetParams, the master and BeforeExecute all
          // count.
          const TParamBuffer buffer = FParams->CreateParamBuffer();
          FStmtHandle->ExecuteStatement(result, buffer.Params(), FGeneratePlan, &plan, wantProgress,
                                        wantDataLost, wantLog);
          // A dataset counts its result and moves about it at once, and keeps
          // it open while the form sits idle: it is filled now, as always.
          FStmtHandle->DrainResult();
          FRowsAffected += FStmtHandle->RowsAffected();
          FExecutionTime += FStmtHandle->ExecutionTime();
          FPlan->SetText(plan);
        } catch (...) {
          RemoveCallbacks();
          throw;
        }
        RemoveCallbacks();
      } catch (const Exception& e) {
        // The statement may have set the cursor before it failed, and it must not reach the
        // caller.
        result = nullptr;
        // The failed statement's handle stays; the kept ones go before any
        // rollback, as they would have gone after their own statements.
        EndKeptStatements();
        // With no handler, or in the designer, the error goes to the caller after the rollback.
        if (!OnQueryError || ComponentState().Contains(db::csDesigning)) {
          RollbackScriptTransaction(scriptStarted);
          throw;
        }
        // The action starts as aaContinue, so a handler that leaves it alone skips the failed
        // statement and the script goes on.
        OnQueryError(this, e, action);
        if (action == aaAbort) {
          RollbackScriptTransaction(scriptStarted);
          throw EAbort();
        }
        if (action == aaRetry) {
          // Puts the position back to the start of the failed statement, so the read below fetches
          // the same text again.
          FSQLTextPos = FSaveSQLTextPos;
          FSQLTextLine = FSaveSQLTextLine;
          FSQLTextColumn = FSaveSQLTextColumn;
          FSQLLastTextLine = FSaveSQLLastTextLine;
          FSQLLastTextColumn = FSaveSQLLastTextColumn;
        }
      }
      // This also runs after a failed statement whose handler chose to continue or retry.
      if (AfterExecute) AfterExecute(this);
      if (atEnd() && action != aaRetry) break;
      ReadNextStatement(RecreateParams());
      // Blanks after the last statement end the script quietly; otherwise the next round would
      // raise the error for a missing statement.
      if (FText.find_first_not_of(" \t\r\n") == std::string::npos && action != aaRetry) break;
      // Lets go of the finished statement, into FKept or for good, so that the next round prepares
      // the new FText.
      ChangePrepared(false);
      action = aaContinue;
    }
  } catch (...) {
    showFirst();
    throw;
  }
  // A read-only cursor makes GetCanModify answer false through the same flag that SetReadOnly
  // sets.
  if (result != nullptr && result->ReadOnly()) FReadOnly = true;
  showFirst();
  return result;
}

// --- Results -------------------------------------------------------------------------------

void TVORTAQQuery::SaveToTable(const std::string& NewDatabaseName,
                               const std::string& NewTableName) {
  // Without an open result there is nothing to save, and the call returns without an error.
  if (FStmtHandle == nullptr || !Active()) return;
  // The names are cut to 255 characters after conversion, so the limit applies to the engine's
  // form of the text.
  std::string database = db::ToEngineText(NewDatabaseName).substr(0, 255);
  std::string table = db::ToEngineText(NewTableName).substr(0, 255);
  // The save borrows the statement's progress callback for its own event and clears it on both
  // ways out, because the handle lives on.
  FStmtHandle->SetProgressCallback(reinterpret_cast<TStatementClientData>(this),
                                   &TCallbacks::SaveProgress);
  try {
    FStmtHandle->SaveResultToTable(database, table, static_cast<bool>(OnSaveProgress));
  } catch (...) {
    FStmtHandle->SetProgressCallback(0, nullptr);
    throw;
  }
  FStmtHandle->SetProgressCallback(0, nullptr);
}

// --- Master and detail ---------------------------------------------------------------------

void TVORTAQQuery::SetParamsFromMaster() {
  db::TDataSource* source = DataSource();
  db::TDataSet* master = source != nullptr ? source->DataSet() : nullptr;
  if (master == nullptr) return;
  for (int i = 0; i < FParams->Count(); ++i) {
    TVORTAQParam* p = FParams->Items(i);
    if (db::TField* field = master->FindField(p->Name()))
      p->AssignFieldValue(*field, field->AsVariant());
  }
}

// Opening again runs the script, and InstallCallbacks then copies the values of the master's
// current row. Controls are held still in between, and each way out enables them again to keep the
// calls balanced.
void TVORTAQQuery::RefreshDetail() {
  DisableControls();
  try {
    Close();
    Open();
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

// The two lists need not pair up by index. If parameters A and B are both master fields but only B
// is in this result, the master list has two entries and the detail list has one.
void TVORTAQQuery::GetDetailLinkFields(std::vector<db::TField*>& MasterFields,
                                       std::vector<db::TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  db::TDataSource* source = DataSource();
  db::TDataSet* master = source != nullptr ? source->DataSet() : nullptr;
  if (master == nullptr) return;
  for (int i = 0; i < FParams->Count(); ++i) {
    db::TField* field = master->FindField(FParams->Items(i)->Name());
    if (field == nullptr) continue;
    MasterFields.push_back(field);
    if (db::TField* own = FindField(FParams->Items(i)->Name())) DetailFields.push_back(own);
  }
}

}  // namespace vortaq::components
