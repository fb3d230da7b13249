// TVORTAQQuery: the SQL dataset component. It holds SQL text (a script of
// statements separated by ";"), its parameters and the statement handle of
// the statement it runs, on the engine directory of its database
// component. ExecSQL runs the whole script statement by statement; when
// the last statement is a SELECT the query opens as a dataset over its
// result cursor. Open does the same through the dataset framework.
// TVORTAQQueryDataLink lets a master dataset's current record feed the
// parameters of a detail query.
//
// THE SCRIPT. The SQL lines are joined and converted to engine text once
// per change (SQLChanged); statements are read from a position that only
// moves forward (Text holds the current one with "?" for its parameters),
// so a script costs time in proportion to its length. With ParamCheck the
// parameters are made anew for every statement read, keeping the values
// of same-named ones.
//
// STATES AND USE FLAGS. Use flag 1 is held by Prepare, flag 0 while a
// script runs or a SELECT result is open; when the last flag goes, the
// query unprepares. So a query not prepared explicitly is unprepared after
// every script without a result and when it closes.
//   closed, unprepared --Prepare--> prepared --ExecSQL/Open--> running
//   running --last statement a SELECT--> open over its result (flag 0)
//   running --otherwise or failure--> closed (prepared only if explicit)
// After a script of several statements the query shows its first
// statement again. The handle of the last statement stays in StmtHandle
// for its properties, but it is never reused for the first statement: the
// next run prepares that one afresh.
//
// KEPT STATEMENTS. While a script runs, the handle of an INSERT, UPDATE
// or DELETE whose literals its constants hold (statement_shape.h) is kept
// instead of freed, and a later statement of the same shape runs on it
// with its own literals: no parse, no preparation, and the cursors of its
// table stay open. Everything else lets every kept handle go before it is
// prepared, and so does an error (before the rollback) and the end of the
// script; results, errors, row counts and where a failing script stops are
// those of a statement prepared afresh. Scripts run without kept handles
// while any event could run between or inside their statements (the
// query's execute, error and parameter events, a master, a plan, the
// engine's trigger and write-error events), and with the switch off.
//
// ERRORS. A statement that fails goes to OnQueryError, which may go on
// with the next statement (aaContinue), run the failed one again
// (aaRetry) or stop with the silent abort (aaAbort). Without a handler the
// error propagates. A transaction the script itself started is rolled back
// before the abort or the error leaves the query.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "components/databases/vortaq_database.h"
#include "components/types/component_types.h"
#include "components/datasets/vortaq_db_dataset.h"
#include "components/params/vortaq_params.h"
#include "db/classes/strings.h"
#include "db/datasets/data_source.h"
#include "sql/statements/statement_shape.h"

namespace vortaq {
class TQueryStatement;
}

namespace vortaq::components {

class TVORTAQQuery;

enum TAbortAction : std::uint8_t { aaContinue, aaRetry, aaAbort };

using TAbortProgressEvent =
    std::function<void(db::TObject* Sender, std::uint16_t PercentDone, bool& Abort)>;
using TAbortErrorEvent =
    std::function<void(db::TObject* Sender, const std::exception& E, TAbortAction& Action)>;

// The link of a detail query to its master's data source.
class TVORTAQQueryDataLink : public db::TDetailDataLink {
 public:
  explicit TVORTAQQueryDataLink(TVORTAQQuery* AQuery) : FQuery(AQuery) {}
  std::string ClassName() const override { return "TVORTAQQueryDataLink"; }
  db::TDataSet* DetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void RecordChanged(db::TField* Field) override;
  void CheckBrowseMode() override;

 private:
  TVORTAQQuery* FQuery;
};

class TVORTAQQuery : public TVORTAQDBDataSet {
 public:
  explicit TVORTAQQuery(db::TComponent* Owner);
  ~TVORTAQQuery() override;
  std::string ClassName() const override { return "TVORTAQQuery"; }

  std::string EngineVersion() const { return "4.29 Build 1"; }

  db::TStrings* SQL() const { return FSQL.get(); }
  // A different text closes and unprepares first.
  void SetSQL(const db::TStrings& Value);
  // The same with one text.
  void SetSQLText(const std::string& Value);

  TVORTAQParams* Params() const { return FParams.get(); }
  // Copies the values of same-named parameters.
  void SetParams(const TVORTAQParams& Value);
  TVORTAQParam* ParamByName(const std::string& Value) const { return FParams->ParamByName(Value); }
  int ParamCount() const { return FParams->Count(); }
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool Value) { FParamCheck = Value; }

  db::TDataSource* DataSource() const;
  // "Circular data links are not allowed" when it would link to itself.
  void SetDataSource(db::TDataSource* Value);

  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool Value) { FRequestLive = Value; }
  std::int32_t MaxRowCount() const { return FMaxRowCount; }
  void SetMaxRowCount(std::int32_t Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool GeneratePlan() const { return FGeneratePlan; }
  void SetGeneratePlan(bool Value) { FGeneratePlan = Value; }
  db::TStrings* Plan() const { return FPlan.get(); }

  bool Prepared() const { return FPrepared; }
  void SetPrepared(bool Value);
  void Prepare();
  void UnPrepare();
  void ExecSQL();

  TQueryStatement* StmtHandle() const { return FStmtHandle.get(); }
  const std::string& Text() const { return FText; }
  TSQLStatementType SQLStatementType() const;
  bool ResultIsLive() const;
  std::string TableName() const;
  std::int32_t RowsAffected() const { return FRowsAffected; }
  double ExecutionTime() const { return FExecutionTime; }
  // Where the current statement begins in the script.
  std::int32_t StatementLine() const { return FSQLLastTextLine; }
  std::int32_t StatementColumn() const { return FSQLLastTextColumn; }

  static TSQLStatementType ConvertStatementType(std::uint8_t Kind);

  // On (the default), scripts keep the handles of statements of one shape
  // (see KEPT STATEMENTS); off, every statement is prepared afresh.
  static void SetKeptStatements(bool On);
  static bool KeptStatements();
  // How many statements of the last script ran on a kept handle.
  std::int32_t KeptStatementRuns() const { return FKeptRuns; }

  // Copies the open result into a table of a database; nothing without an
  // open result.
  void SaveToTable(const std::string& NewDatabaseName, const std::string& NewTableName);

  void CloseByDatabase() override;
  // Clearing the last flag unprepares the query.
  bool SetDatabaseUseFlag(int Flag, bool Value) override;

  // The master fields that parameters name and the query's own fields of
  // those names.
  void GetDetailLinkFields(std::vector<db::TField*>& MasterFields,
                           std::vector<db::TField*>& DetailFields);

  TAbortProgressEvent OnQueryProgress;
  TProgressEvent OnSaveProgress;
  db::TNotifyEvent OnGetParams, BeforeExecute, AfterExecute;
  TAbortErrorEvent OnQueryError;
  // The events of the statement kinds that report progress, logs or lost
  // data.
  // (Export and import progress are the dataset's events.)
  TProgressEvent OnAlterProgress, OnOptimizeProgress, OnIndexProgress;
  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
  TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TDataLostEvent OnDataLost;

 protected:
  TDataCursor* CreateCursorHandle() override;
  bool GetCanModify() const override;
  db::TDataSource* GetDataSource() const override { return DataSource(); }

 private:
  friend class TVORTAQQueryDataLink;
  struct TCallbacks;

  void SQLChanged();
  // Reads the statement at the current position into Text (and, asked so,
  // new parameters).
  void ReadNextStatement(bool Recreate);
  bool RecreateParams() const;
  void ResetToFirstStatement();
  void ChangePrepared(bool Value);
  void PrepareStatement();
  void FreeStatement();
  TDataCursor* RunScript();
  TDataCursor* ExecuteScript();
  void InstallCallbacks(bool& WantProgress, bool& WantDataLost, bool& WantLog,
                        bool& StartsTransaction, bool& EndsTransaction);
  void RemoveCallbacks();
  void RollbackScriptTransaction(bool ScriptStarted);
  void SetParamsFromMaster();
  void RefreshDetail();
  // No event could run between or inside the statements of a script.
  bool MayKeepStatements() const;
  // Lets every kept handle go and stops keeping them.
  void EndKeptStatements() noexcept;

  std::unique_ptr<TQueryStatement> FStmtHandle;
  std::unique_ptr<db::TStringList> FPlan;
  std::unique_ptr<db::TStringList> FSQL;
  bool FGeneratePlan = false;
  bool FPrepared = false;
  std::unique_ptr<TVORTAQParams> FParams;
  std::unique_ptr<db::TParams> FPSParams;
  std::string FText;
  // The script as engine text, joined once per change of the lines.
  std::string FSQLText;
  std::int32_t FSQLTextPos = 1, FSQLTextLine = 1, FSQLTextColumn = 1;
  std::int32_t FSQLLastTextLine = 1, FSQLLastTextColumn = 1;
  std::int32_t FSaveSQLTextPos = 1, FSaveSQLTextLine = 1, FSaveSQLTextColumn = 1;
  std::int32_t FSaveSQLLastTextLine = 1, FSaveSQLLastTextColumn = 1;
  std::unique_ptr<TVORTAQQueryDataLink> FDataLink;
  bool FRequestLive = false;
  std::int32_t FMaxRowCount = -1;
  std::int32_t FRowsAffected = 0;
  double FExecutionTime = 0;
  bool FParamCheck = true;
  bool FReadOnly = false;
  bool FUseExistingHandle = false;
  TDataCursor* FExistingCursor = nullptr;
  bool FDestroying = false;
  // Kept handles of the running script (KEPT STATEMENTS), whether the
  // script keeps them, the shape of the statement being prepared and, when
  // the current handle may be kept, its key.
  TShapedStatements FKept;
  bool FKeeping = false;
  TStatementShape FShape;
  std::string FKeptKey;
  std::int32_t FKeptRuns = 0;
};

}  // namespace vortaq::components
