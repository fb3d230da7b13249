// TQueryStatement: the handle of one SQL statement in one database.
//
// The query component creates one per statement it runs, and the database
// server one per client request. The handle is listed in its database
// (TStatementDirectory) from its construction to its destruction. It owns
// the parsed statement (TDataQuery), the expression parser and verifier
// that all statements of the handle share, the list of parameter tokens
// (one constant token per "?", in the order of the text; the tokens belong
// to the statements' trees) and the plan lines.
//
// Preparing parses the text into a fresh TDataQuery; the parser and the
// verifier then raise 11949 "SQL parsing error - %s at line %u, column %u"
// with the database's name and positions counted from the offsets given.
// Executing copies the parameter values into the parameter tokens first.
//
// A handle in a database of a remote session (IsRemote) holds only the
// server's statement handle: creating, preparing, executing, saving the
// result and freeing are requests to the server (query_statement_remote.cpp),
// each with one reconnect and resend, serving the server's progress,
// abort, stepped-progress, log and data-lost callbacks through the
// handle's own callbacks (an unset one answers the server's values back
// unchanged). START TRANSACTION, ROLLBACK and COMMIT are mirrored on the
// client's directory without a request of their own, a COMMIT the server
// refused as the directory's own refused commit (data_directory.h).
// Freeing never raises because of the server. A remote SELECT's result is a cursor of the
// client (ResultTable, and ResultSet of each execution) that mirrors the
// server's: made without a request from the prepare reply in the server's
// directory of the source table (a live result) or in the directory
// object "Remote_Query" (a canned one), both opened without a request; the
// cursor requests read and write its rows on the server. It goes, with its
// directory object, when the handle prepares again or is freed;
// RemoteResult keeps what the server said about it.
//
// One handle is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_types.h"
#include "core/directories/directory_roles.h"
#include "library/expression/exp_host.h"
#include "library/expression/exp_parser.h"
#include "library/expression/exp_token.h"
#include "library/expression/exp_verifier.h"
#include "library/objects/safe_object.h"
#include "sql/statements/statement_shape.h"
#include "sql/statements/statement_watch.h"
#include "sql/statements/statement_types.h"

namespace vortaq {

class TDataQuery;
class TDataCursor;
class TStatementDirectory;
class TDataDirectory;

// The bytes of a BLOB parameter. A BLOB parameter's slot in the value area
// holds its 32-bit length and the 32-bit id under which the caller hands
// the bytes: the 1-based position of its entry in the call's list.
struct TParamBlob {
  const std::uint8_t* Data = nullptr;
  std::uint32_t Length = 0;
};

// The parameter values of one execution: one definition per placeholder,
// in the order of the text (FieldNum, DataType, SubType, DataSize,
// DataDecimals and Offset matter), the value area with one flag byte (0 =
// NULL) and DataSize value bytes at each Offset, and the BLOBs the slots
// name.
struct TStatementParams {
  std::span<const TFieldDefinition* const> ParamDefs;
  std::span<const std::uint8_t> ParamData;
  std::span<const TParamBlob> Blobs;
};

// The remote protocol's statement requests.
inline constexpr std::uint16_t REQUEST_CREATESTMT = 790;
inline constexpr std::uint16_t REQUEST_PREPARESTMT = 800;
inline constexpr std::uint16_t REQUEST_EXECUTESTMT = 810;
inline constexpr std::uint16_t REQUEST_FREESTMT = 820;
inline constexpr std::uint16_t REQUEST_SAVERESULT = 830;
// Versions of the peer from which an item travels.
inline constexpr std::int64_t kVersionStatementTableName = 40100;
inline constexpr std::int64_t kVersionParametersCount = 40301;  // later than 4.03
inline constexpr std::int64_t kVersionTransactionTables = 40600;
inline constexpr std::int64_t kVersionStatementOffsets = 40900;
inline constexpr std::int64_t kVersionStatementPlan = 41100;
inline constexpr std::int64_t kVersionResultDirectoryHandle = 42400;
// The client's directory object of canned remote results.
inline constexpr std::string_view kRemoteQueryDirectoryName = "Remote_Query";

// What the server said about a remote SELECT's result.
struct TRemoteResultInfo {
  bool Valid = false;
  bool Live = false;
  // Live results: the server database holding the source table and its
  // handle (0 from servers before 4.24).
  std::string DirectoryName;
  std::int32_t DirectoryHandle = 0;
  std::int32_t CursorHandle = 0;
  std::string TableName;
  bool Exclusive = false;
  bool Temporary = false;
  bool ResultSet = false;
  bool SourceTable = false;
  // The result table is read-only to this client (by its rights, too).
  bool ReadOnly = false;
  // The result table's definitions.
  std::vector<TFieldDefinition> TableFields;
  // The result's own columns (live results that do not select all).
  std::vector<TFieldDefinition> ResultFields;
  std::int32_t RecordCount = 0;
  std::uint8_t IndexPos = 0;
};

class TQueryStatement : public TSafeObject, public TExpStatement, public TDirectoryStatement {
 public:
  static constexpr TSafeObjectKind kSafeObjectKind = TSafeObjectKind::Statement;

  // A handle listed in Owner. Raises the lost-connection error (11276) in a
  // database of a remote session.
  explicit TQueryStatement(TStatementDirectory& Owner);
  // A handle in an open database of the engine core, seen through a view
  // the handle owns.
  explicit TQueryStatement(TDataDirectory& Owner);
  ~TQueryStatement() override;

  TQueryStatement(const TQueryStatement&) = delete;
  TQueryStatement& operator=(const TQueryStatement&) = delete;

  // Frees the statement that Handle (its Handle()) names. Closing a session
  // frees the statements of its databases, so a caller that outlives the
  // session may hold a handle to a statement that is gone: such a handle,
  // or one freed before, or one of another kind of object, frees nothing
  // and gives false. Callers that may outlive the session keep the handle,
  // not the address.
  static bool FreeStatement(TSafeHandle Handle) noexcept;

  // Parses SQLText into a fresh statement. The offsets are the line and
  // column at which the text begins inside the caller's larger script.
  // Raises 11949 at the first error; the partly parsed statement stays
  // until the next prepare or the handle's end.
  void PrepareStatement(std::string_view SQLText, std::int32_t SQLLineOffset = 1,
                        std::int32_t SQLColumnOffset = 1);

  // Runs the prepared statement: copies Params into the parameter tokens
  // when it holds values, executes, and takes the rows affected and the
  // execution time. ResultSet receives a SELECT's result cursor (owned by
  // the handle; nullptr for other kinds). With GeneratePlan, Plan receives
  // the plan lines, each ended by CR LF; else it is emptied. False when the
  // abort-progress callback stopped a SELECT (on a remote handle: when it
  // answered one of the server's reports with Abort). Arithmetic that fails
  // ("Floating point overflow", "Invalid floating point operation") raises
  // 11950 with that message, like any other execution error.
  // WantProgress, WantDataLost and WantLog matter on a remote handle only:
  // they ask the server to relay those callbacks.
  bool ExecuteStatement(TDataCursor*& ResultSet, const TStatementParams& Params = {},
                        bool GeneratePlan = false, std::string* Plan = nullptr,
                        bool WantProgress = false, bool WantDataLost = false, bool WantLog = false);

  // Copies the executed SELECT's result into a new table (replacing one of
  // that name) with its indexes; progress goes to the progress callback.
  // 11950 when no SELECT has run.
  void SaveResultToTable(std::string& NewDataDirectoryName, std::string& NewTableName,
                         bool SendProgress);

  // Copies the parameter values into the parameter tokens: index 0 up to
  // the number of values, stopping at the number of tokens (extra values
  // are ignored, tokens without a value keep what they held). A value
  // whose slot lies outside the value area, or a BLOB whose id or length
  // does not match the list, raises 11950 before any token changes.
  void SetStatementParameters(const TStatementParams& Params);

  // Raises 11950 "SQL execution error - <message>" with the database's
  // name, no other names and line and column 0.
  [[noreturn]] void ExecuteError(std::string_view ErrorMessage) const;

  // --- Callbacks ------------------------------------------------------------------
  void SetAbortProgressCallback(TStatementClientData ClientData,
                                sql::pAbortProgressCallback Callback);
  void SetProgressCallback(TStatementClientData ClientData, sql::pProgressCallback Callback);
  void SetSteppedProgressCallback(TStatementClientData ClientData,
                                  sql::pSteppedProgressCallback Callback);
  void SetDataLostCallback(TStatementClientData ClientData, sql::pDataLostCallback Callback);
  void SetLogCallback(TStatementClientData ClientData, sql::pLogCallback Callback);
  // Gives every callback that is set the client value NewClientData.
  void CheckCallbacks(TStatementClientData NewClientData) override;
  // The server forgot the session: the next preparation or execution
  // makes a new twin (an execution prepares it again first).
  void ServerTwinLost() override { FRemoteID = 0; }

  // Calls the callback when one is set (the statement's relays use them).
  void DoAbortProgress(std::uint16_t PercentDone, bool& Abort) const;
  void DoProgress(std::uint16_t PercentDone) const;
  void DoSteppedProgress(std::string& Step, std::uint16_t PercentDone) const;
  void DoDataLost(std::uint8_t Cause, std::string& ContextInfo, bool& Continue,
                  bool& StopAsking) const;
  void DoLog(std::string& LogMessage) const;

  // --- TExpStatement ---------------------------------------------------------------
  // A sub-select of the statement being parsed; the handle keeps it until a
  // statement takes it as a child.
  TExpQuery* CreateQuery() override;
  void AddConstantParameter(TExpToken* Token) override;
  void RemoveConstantParameter(TExpToken* Token) override;

  // --- Running other texts of one shape (statement_shape.cpp) -------------------------
  // After preparing Shape's text: true when each of its literals is one
  // constant of the prepared trees, as the parser made it, that execution
  // reads; the handle then runs other texts of the shape after
  // SetShapeLiterals. False (and not bound) for anything else, and always
  // for a remote handle or one with parameters.
  bool BindShape(const TStatementShape& Shape);
  // Puts Shape's literals into the bound constants; Shape has the key of
  // the text bound.
  void SetShapeLiterals(const TStatementShape& Shape);

  // --- Properties ---------------------------------------------------------------------
  TExpressionParser& ExpressionParser() { return FExpressionParser; }
  TExpressionVerifier& ExpressionVerifier() { return FExpressionVerifier; }
  std::int32_t ParametersCount() const { return FParametersCount; }
  const std::vector<TExpToken*>& ConstantParameters() const { return FConstantParameters; }
  TStatementDirectory& DataDirectory() const { return FDataDirectory; }
  std::string ProperDataDirectoryName() const;
  TDataQuery* DataQuery() const { return FDataQuery.get(); }
  TDataCursor* ResultTable() const;
  std::uint8_t StatementType() const { return FStatementType; }
  double ExecutionTime() const { return FExecutionTime; }
  bool WantLiveResult() const { return FWantLiveResult; }
  void SetWantLiveResult(bool Value) { FWantLiveResult = Value; }
  std::int32_t MaxNumOfRows() const { return FMaxNumOfRows; }
  // Also sets the parsed statement's limit when there is one.
  void SetMaxNumOfRows(std::int32_t Value);
  bool IsLiveResult() const { return FIsLiveResult; }
  bool InPlaceResult() const { return FInPlaceResult; }
  bool SelectAllColumns() const { return FSelectAllColumns; }
  const std::string& TableName() const { return FTableName; }
  std::int32_t RowsAffected() const { return FRowsAffected; }
  // On (the default), a SELECT whose plan allows it hands its rows to the
  // result cursor from memory as they are read (TDataQuery::Streaming);
  // off, every result is filled into its table as it runs.
  bool StreamResults() const { return FStreamResults; }
  void SetStreamResults(bool Value) { FStreamResults = Value; }
  // Fills a streamed result's table now (nothing otherwise).
  void DrainResult();
  // A local execution (and the filling of its streamed result) that runs
  // longer than this ends with 11950 (0, the default: no limit). The
  // server sets its [limits] statement_ms.
  void SetTimeLimit(std::int64_t Milliseconds) { FTimeLimit = Milliseconds; }
  std::int64_t TimeLimit() const { return FTimeLimit; }
  // What the long loops of a run poll (statement_watch.h).
  TStatementWatch& Watch() { return FWatch; }
  bool IsRemote() const;
  // The server's handle of a remote statement (0 locally).
  std::int32_t RemoteID() const { return FRemoteID; }
  const TRemoteResultInfo& RemoteResult() const { return FRemoteResult; }
  // The session's progress step in percent (100 without a core database).
  std::uint16_t ProgressPercent() const;
  bool GeneratePlan() const { return FGeneratePlan; }
  void SetGeneratePlan(bool Value) { FGeneratePlan = Value; }
  const std::vector<std::string>& Plan() const { return FPlan; }
  std::vector<std::string>& Plan() { return FPlan; }

 private:
  // The view of a core directory the handle was made on; empty when the
  // caller gave its own view.
  std::unique_ptr<TStatementDirectory> FOwnedDirectory;
  TStatementDirectory& FDataDirectory;
  std::int32_t FRemoteID = 0;
  TRemoteResultInfo FRemoteResult;
  // A remote SELECT's result cursor and its directory object, by registry
  // handle: a closing session may free either before the handle.
  TSafeHandle FRemoteResultCursor = 0;
  TSafeHandle FRemoteResultDirectory = 0;
  TExpressionParser FExpressionParser{this};
  TExpressionVerifier FExpressionVerifier{this};
  // Sub-selects made by the parser that no statement has taken yet.
  std::vector<std::unique_ptr<TDataQuery>> FPendingQueries;
  std::unique_ptr<TDataQuery> FDataQuery;
  // FDataQuery is as the handle made it: no text has been prepared into it.
  bool FDataQueryUntouched = false;
  std::int32_t FParametersCount = 0;
  std::vector<TExpToken*> FConstantParameters;
  // Where RemoveConstantParameter looks first.
  std::size_t FRemovedHint = 0;
  TStatementClientData FAbortProgressClientData = 0;
  sql::pAbortProgressCallback FAbortProgressCallback = nullptr;
  TStatementClientData FProgressClientData = 0;
  sql::pProgressCallback FProgressCallback = nullptr;
  TStatementClientData FSteppedProgressClientData = 0;
  sql::pSteppedProgressCallback FSteppedProgressCallback = nullptr;
  sql::pDataLostCallback FDataLostCallback = nullptr;
  TStatementClientData FDataLostClientData = 0;
  TStatementClientData FLogClientData = 0;
  sql::pLogCallback FLogCallback = nullptr;
  std::uint8_t FStatementType = qtNone;
  // The last text was prepared in full; only then may it run.
  bool FPrepared = false;
  double FExecutionTime = 0;
  bool FWantLiveResult = false;
  std::int32_t FMaxNumOfRows = -1;
  std::int64_t FTimeLimit = 0;
  TStatementWatch FWatch;
  // A remote statement's text and the row limit the server prepared it
  // with: the server takes a limit only with a preparation.
  std::string FRemoteText;
  std::int32_t FRemoteLineOffset = 1;
  std::int32_t FRemoteColumnOffset = 1;
  std::int32_t FRemotePreparedRows = -1;
  bool FIsLiveResult = false;
  bool FInPlaceResult = false;
  bool FSelectAllColumns = false;
  std::string FTableName;
  std::int32_t FRowsAffected = 0;
  bool FGeneratePlan = false;
  bool FStreamResults = true;
  std::vector<std::string> FPlan;
  // The constants BindShape found, in the order of the text.
  std::vector<TShapeConstant> FShapeConstants;
  // The text of the last local preparation and what it was prepared with,
  // for one that may serve the same text again (KeepsPreparation).
  std::string FPreparedText;
  std::int32_t FPreparedLine = 0;
  std::int32_t FPreparedColumn = 0;
  std::string FPreparedPrivateFolder;

  friend class TDataQuery;
  explicit TQueryStatement(std::unique_ptr<TStatementDirectory> OwnedView);
  // Lists the handle in its database (refused for a remote session).
  void Register();
  // The remote face (query_statement_remote.cpp).
  void RemoteCreate();
  void RemoteFree() noexcept;
  void RemotePrepare(std::string_view SQLText, std::int32_t SQLLineOffset,
                     std::int32_t SQLColumnOffset);
  // False when a SELECT's abort-progress callback answered the server with
  // Abort.
  bool RemoteExecute(const TStatementParams& Params, bool GeneratePlan, std::string* Plan,
                     bool WantProgress, bool WantDataLost, bool WantLog);
  void RemoteSaveResult(const std::string& NewDataDirectoryName, const std::string& NewTableName,
                        bool SendProgress);
  TDataCursor* RemoteResultCursor() const;
  // Drops the result cursor and releases its directory object, locally.
  void FreeRemoteResult() noexcept;
  // Takes a pending sub-select out of the handle's keeping.
  std::unique_ptr<TDataQuery> AdoptPendingQuery(TDataQuery* Query);
  // Whether preparing SQLText again may keep the statement prepared now
  // (PreparedTextKept): the same text of a SELECT into a temporary result,
  // without parameters, whose tables the handle holds open all along, so
  // that no one could change their columns meanwhile (changing a table's
  // shape needs it to itself; an index added beside it leaves the plan's
  // indexes where they were).
  bool KeepsPreparation(std::string_view SQLText, std::int32_t SQLLineOffset,
                        std::int32_t SQLColumnOffset) const;
};

}  // namespace vortaq
