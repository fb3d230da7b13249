// The statement handle's local face: its life in the database's list,
// preparing (parsing) a text, parameter values, callbacks and errors.
#include "sql/statements/query_statement.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "base/engine_error.h"
#include "base/fast_paths.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "library/expression/exp_host.h"
#include "library/text/path_routines.h"
#include "library/values/numeric.h"
#include "library/values/rtl_errors.h"
#include "sql/statements/core_statement_directory.h"
#include "sql/statements/data_query.h"
#include "sql/statements/statement_directory.h"

namespace vortaq {

namespace {

constexpr std::string_view kStatementContext = "SQL statement";

}  // namespace

TQueryStatement::TQueryStatement(TDataDirectory& Owner)
    : TQueryStatement(std::make_unique<TCoreStatementDirectory>(Owner)) {}

TQueryStatement::TQueryStatement(std::unique_ptr<TStatementDirectory> OwnedView)
    : TSafeObject(kSafeObjectKind),
      FOwnedDirectory(std::move(OwnedView)),
      FDataDirectory(*FOwnedDirectory) {
  Register();
}

TQueryStatement::TQueryStatement(TStatementDirectory& Owner)
    : TSafeObject(kSafeObjectKind), FDataDirectory(Owner) {
  Register();
}

void TQueryStatement::Register() {
  TStatementDirectory& Owner = FDataDirectory;
  if (Owner.IsRemote()) {
    if (Owner.CoreDirectory() == nullptr) {
      TErrorNames names;
      names.RemoteName = Owner.DirectoryName();
      names.DatabaseName = Owner.ProperDataDirectoryName();
      GetDataEngine()->RaiseError(VORTAQ_REMOTECOMMLOST, names);
    }
    RemoteCreate();
  } else {
    FDataQuery = std::make_unique<TDataQuery>(this);
    FDataQueryUntouched = true;
  }
  FDataDirectory.AddQueryStatement(this);
}

TQueryStatement::~TQueryStatement() {
  FDataDirectory.RemoveQueryStatement(this);
  if (IsRemote()) {
    FreeRemoteResult();
    RemoteFree();
  }
  // The parameter tokens belong to the statements' trees.
  FShapeConstants.clear();
  FConstantParameters.clear();
  FDataQuery.reset();
  FPendingQueries.clear();
}

bool TQueryStatement::FreeStatement(TSafeHandle Handle) noexcept {
  // The registry forgets a statement before its memory goes, so a stale
  // handle is never followed.
  TQueryStatement* statement = FindObject<TQueryStatement>(Handle);
  if (statement == nullptr) return false;
  delete statement;
  return true;
}

std::string TQueryStatement::ProperDataDirectoryName() const {
  return FDataDirectory.ProperDataDirectoryName();
}

std::uint16_t TQueryStatement::ProgressPercent() const {
  const TDataDirectory* directory = FDataDirectory.CoreDirectory();
  return directory != nullptr ? directory->ProgressPercent() : 100;
}

bool TQueryStatement::IsRemote() const {
  return FDataDirectory.IsRemote();
}

TDataCursor* TQueryStatement::ResultTable() const {
  if (IsRemote()) return RemoteResultCursor();
  return FDataQuery != nullptr ? FDataQuery->ResultCursor() : nullptr;
}

void TQueryStatement::SetMaxNumOfRows(std::int32_t Value) {
  FMaxNumOfRows = Value;
  if (FDataQuery != nullptr) FDataQuery->SetMaxNumOfRows(Value);
}

void TQueryStatement::PrepareStatement(std::string_view SQLText, std::int32_t SQLLineOffset,
                                       std::int32_t SQLColumnOffset) {
  if (IsRemote()) {
    FShapeConstants.clear();
    RemotePrepare(SQLText, SQLLineOffset, SQLColumnOffset);
    return;
  }
  // The last run's watch ends with its result; preparing is not a run.
  FWatch.Stop();
  // The statement's own stream ends with its result.
  if (FDataQuery) FDataQuery->EndResultStream();
  if (KeepsPreparation(SQLText, SQLLineOffset, SQLColumnOffset)) return;
  FPreparedText.clear();
  // Each text is parsed into a statement of its own.
  FShapeConstants.clear();
  FConstantParameters.clear();
  if (FDataQueryUntouched) {
    // The handle's first text takes the statement made with the handle:
    // nothing has been parsed into it, and only the row limit set since.
    FDataQueryUntouched = false;
    FDataQuery->SetMaxNumOfRows(-1);
  } else {
    FDataQuery.reset();
  }
  FPendingQueries.clear();
  if (FDataQuery == nullptr) FDataQuery = std::make_unique<TDataQuery>(this);
  FStatementType = qtNone;
  FPrepared = false;
  FParametersCount = 0;
  FIsLiveResult = false;
  FInPlaceResult = false;
  FSelectAllColumns = false;
  FTableName.clear();

  const std::string database = ProperDataDirectoryName();
  FExpressionParser.SetErrorCode(VORTAQ_SQLPARSE);
  FExpressionParser.SetErrorDBName(database);
  FExpressionParser.SetErrorTableName("");
  FExpressionParser.SetErrorContext(kStatementContext);
  FExpressionParser.SetObjectContext(FDataQuery.get());
  FExpressionVerifier.ErrorCode = VORTAQ_SQLPARSE;
  FExpressionVerifier.ErrorDBName = database;
  FExpressionVerifier.ErrorTableName.clear();
  FExpressionVerifier.ErrorContext = kStatementContext;
  FExpressionVerifier.SetFieldCallback(0, nullptr);
  FExpressionParser.SetExpression(SQLText, SQLLineOffset, SQLColumnOffset);
  FExpressionParser.NextToken();

  TDataQuery& query = *FDataQuery;
  FRemovedHint = 0;
  try {
    query.ParseQuery(nullptr);
  } catch (...) {
    std::erase(FConstantParameters, nullptr);
    throw;
  }
  FStatementType = query.QueryType();
  if (FStatementType == qtSelect) {
    query.SetWantLiveResult(FWantLiveResult);
    query.SetMaxNumOfRows(FMaxNumOfRows);
  } else {
    query.SetWantLiveResult(true);
    query.SetMaxNumOfRows(-1);
  }

  // A view without a database of the engine core parses only.
  if (FDataDirectory.CoreDirectory() != nullptr) {
    query.PrepareQuery();
    FPrepared = true;
  }

  FIsLiveResult = query.IsLiveResult();
  FInPlaceResult = query.InPlaceResult();
  FSelectAllColumns = query.SelectAllColumns();
  FParametersCount = static_cast<std::int32_t>(FConstantParameters.size());
  if (FPrepared && FStatementType == qtSelect) {
    FPreparedText.assign(SQLText);
    FPreparedLine = SQLLineOffset;
    FPreparedColumn = SQLColumnOffset;
    FPreparedPrivateFolder = FDataDirectory.CoreDirectory()->DataSession().PrivateDirectory();
  }
  if (FStatementType >= qtInsert && FStatementType <= qtDelete) {
    if (const TSourceTable* target = query.TargetSourceTable())
      FTableName = target->TableName().Str();
  } else if (FStatementType >= qtCreateTable && FStatementType <= qtDropIndex) {
    // The target table's cursor names it once preparation opens it; the
    // name it is opened by is the same.
    FTableName =
        ExtractTableName(SlashesToBackslashes(query.ResultTableName().View()), ExpDataExtension());
  }
}

bool TQueryStatement::KeepsPreparation(std::string_view SQLText, std::int32_t SQLLineOffset,
                                       std::int32_t SQLColumnOffset) const {
  if (!FastPathOn(TFastPath::PreparedTextKept) || !FPrepared || FDataQuery == nullptr ||
      FStatementType != qtSelect || FPreparedText.empty() || SQLText != FPreparedText ||
      SQLLineOffset != FPreparedLine || SQLColumnOffset != FPreparedColumn)
    return false;
  // Parameter tokens keep the last run's values and shape literals may
  // stand in for the text's: a fresh preparation starts from the text.
  if (!FConstantParameters.empty() || !FShapeConstants.empty()) return false;
  const TDataQuery& query = *FDataQuery;
  // A live result is the source table's own cursor, as the caller left it.
  if (query.InPlaceResult() || query.IsLiveResult() || !query.ResultTableName().Empty())
    return false;
  if (query.WantLiveResult() != FWantLiveResult || query.MaxNumOfRows() != FMaxNumOfRows)
    return false;
  const TDataDirectory* directory = FDataDirectory.CoreDirectory();
  // A new private folder takes the next result.
  return directory != nullptr &&
         directory->DataSession().PrivateDirectory() == FPreparedPrivateFolder;
}

bool TQueryStatement::ExecuteStatement(TDataCursor*& ResultSet, const TStatementParams& Params,
                                       bool GeneratePlan, std::string* Plan, bool WantProgress,
                                       bool WantDataLost, bool WantLog) {
  ResultSet = nullptr;
  FGeneratePlan = GeneratePlan;
  FPlan.clear();
  if (Plan != nullptr) Plan->clear();
  if (IsRemote()) {
    const bool done = RemoteExecute(Params, GeneratePlan, Plan, WantProgress, WantDataLost, WantLog);
    if (FStatementType == qtSelect) ResultSet = RemoteResultCursor();
    return done;
  }
  if (!FPrepared) ExecuteError("Internal error: no statement has been prepared");
  // The last run's stream ends unwatched.
  FWatch.Stop();
  if (FDataQuery) FDataQuery->EndResultStream();
  if (!Params.ParamDefs.empty()) SetStatementParameters(Params);
  TStatementWatch::TAsk ask;
  if (FAbortProgressCallback != nullptr)
    ask = [this](std::uint16_t PercentDone, bool& Abort) { DoAbortProgress(PercentDone, Abort); };
  FWatch.Start(FTimeLimit, std::move(ask), [this](std::int64_t Limit) {
    ExecuteError("The statement ran longer than its time limit of " + std::to_string(Limit) +
                 " ms and was stopped");
  });
  bool done = false;
  try {
    done = FDataQuery->ExecuteQuery(ResultSet);
  } catch (const TStatementStopped&) {
    // Stopped in a loop that reports no abort of its own: as an abort,
    // with what the statement wrote undone on the way out and no result.
    ResultSet = nullptr;
    done = FStatementType != qtSelect;
  } catch (const EMathError& e) {
    // The arithmetic that stands in for the processor's traps fails as
    // the statement's own error; what the statement wrote is undone on the
    // way out, as for any other error.
    ResultSet = nullptr;
    ExecuteError(e.what());
  }
  FExecutionTime = FDataQuery->ExecutionTime();
  FRowsAffected = FDataQuery->RowsAffected();
  if (GeneratePlan && Plan != nullptr) {
    for (const std::string& line : FPlan) {
      Plan->append(line);
      Plan->append("\r\n");
    }
  }
  return done;
}

void TQueryStatement::DrainResult() {
  if (!FDataQuery) return;
  try {
    FDataQuery->DrainResultStream();
  } catch (const TStatementStopped&) {
    // The rows read so far stay, as after an abort of the walk.
  }
}

void TQueryStatement::SetStatementParameters(const TStatementParams& Params) {
  const std::size_t count = std::min(Params.ParamDefs.size(), FConstantParameters.size());
  const std::size_t area = Params.ParamData.size();
  auto badSlot = [this](std::size_t index) {
    ExecuteError("Internal error: invalid value buffer of parameter " +
                 IntToAnsiStr(static_cast<std::int32_t>(index + 1)));
  };
  // Every slot is checked before any token changes.
  for (std::size_t i = 0; i < count; ++i) {
    const TFieldDefinition* def = Params.ParamDefs[i];
    if (def == nullptr) badSlot(i);
    const std::size_t size = def->DataType == ftBlob ? 8 : def->DataSize;
    if (def->Offset >= area || area - def->Offset < size + 1) badSlot(i);
    if (def->DataType != ftBlob) continue;
    const std::uint8_t* slot = Params.ParamData.data() + def->Offset + 1;
    std::uint32_t length = 0;
    std::uint32_t id = 0;
    std::memcpy(&length, slot, 4);
    std::memcpy(&id, slot + 4, 4);
    if (length == 0) continue;
    if (id == 0 || id > Params.Blobs.size()) badSlot(i);
    const TParamBlob& blob = Params.Blobs[id - 1];
    if (blob.Data == nullptr || blob.Length < length ||
        length >= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
      badSlot(i);
  }

  for (std::size_t i = 0; i < count; ++i) {
    const TFieldDefinition& def = *Params.ParamDefs[i];
    TExpToken& token = *FConstantParameters[i];
    const std::uint8_t* slot = Params.ParamData.data() + def.Offset;
    token.DataType = def.DataType;
    token.SubType = def.SubType;
    token.IsNull = slot[0] == 0;
    if (def.DataType != ftBlob) {
      token.SetDataSize(def.DataSize);
      token.DataDecimals = def.DataDecimals;
      if (def.DataSize != 0) std::memcpy(token.Value(), slot + 1, def.DataSize);
      continue;
    }
    std::uint32_t length = 0;
    std::uint32_t id = 0;
    std::memcpy(&length, slot + 1, 4);
    std::memcpy(&id, slot + 5, 4);
    const auto n = static_cast<std::int32_t>(length);
    token.DataDecimals = 0;
    if (def.SubType == fstMemo) {
      // The text's terminating zero is written too: the value buffer is
      // reused between executions, and a shorter text must not run on into
      // the tail of an earlier one.
      token.SetDataSize(n + 1);
      if (n != 0) std::memcpy(token.Value(), Params.Blobs[id - 1].Data, length);
      token.Value()[n] = 0;
    } else {
      token.SetDataSize(n);
      if (n != 0) std::memcpy(token.Value(), Params.Blobs[id - 1].Data, length);
    }
  }
}

void TQueryStatement::ExecuteError(std::string_view ErrorMessage) const {
  TErrorNames names;
  names.DatabaseName = ProperDataDirectoryName();
  names.Message = std::string(ErrorMessage);
  GetDataEngine()->RaiseError(VORTAQ_SQLEXEC, names);
}

// --- Callbacks -------------------------------------------------------------------------

void TQueryStatement::SetAbortProgressCallback(TStatementClientData ClientData,
                                               sql::pAbortProgressCallback Callback) {
  FAbortProgressClientData = ClientData;
  FAbortProgressCallback = Callback;
}

void TQueryStatement::SetProgressCallback(TStatementClientData ClientData,
                                          sql::pProgressCallback Callback) {
  FProgressClientData = ClientData;
  FProgressCallback = Callback;
}

void TQueryStatement::SetSteppedProgressCallback(TStatementClientData ClientData,
                                                 sql::pSteppedProgressCallback Callback) {
  FSteppedProgressClientData = ClientData;
  FSteppedProgressCallback = Callback;
}

void TQueryStatement::SetDataLostCallback(TStatementClientData ClientData,
                                          sql::pDataLostCallback Callback) {
  FDataLostClientData = ClientData;
  FDataLostCallback = Callback;
}

void TQueryStatement::SetLogCallback(TStatementClientData ClientData, sql::pLogCallback Callback) {
  FLogClientData = ClientData;
  FLogCallback = Callback;
}

void TQueryStatement::CheckCallbacks(TStatementClientData NewClientData) {
  if (FAbortProgressCallback != nullptr) FAbortProgressClientData = NewClientData;
  if (FProgressCallback != nullptr) FProgressClientData = NewClientData;
  if (FSteppedProgressCallback != nullptr) FSteppedProgressClientData = NewClientData;
  if (FDataLostCallback != nullptr) FDataLostClientData = NewClientData;
  if (FLogCallback != nullptr) FLogClientData = NewClientData;
}

void TQueryStatement::DoAbortProgress(std::uint16_t PercentDone, bool& Abort) const {
  if (FAbortProgressCallback != nullptr)
    FAbortProgressCallback(FAbortProgressClientData, PercentDone, Abort);
}

void TQueryStatement::DoProgress(std::uint16_t PercentDone) const {
  if (FProgressCallback != nullptr) FProgressCallback(FProgressClientData, PercentDone);
}

void TQueryStatement::DoSteppedProgress(std::string& Step, std::uint16_t PercentDone) const {
  if (FSteppedProgressCallback != nullptr)
    FSteppedProgressCallback(FSteppedProgressClientData, Step, PercentDone);
}

void TQueryStatement::DoDataLost(std::uint8_t Cause, std::string& ContextInfo, bool& Continue,
                                 bool& StopAsking) const {
  if (FDataLostCallback != nullptr)
    FDataLostCallback(FDataLostClientData, Cause, ContextInfo, Continue, StopAsking);
}

void TQueryStatement::DoLog(std::string& LogMessage) const {
  if (FLogCallback != nullptr) FLogCallback(FLogClientData, LogMessage);
}

// --- Sub-selects and parameters ------------------------------------------------------------

TExpQuery* TQueryStatement::CreateQuery() {
  FPendingQueries.push_back(std::make_unique<TDataQuery>(this));
  return FPendingQueries.back().get();
}

std::unique_ptr<TDataQuery> TQueryStatement::AdoptPendingQuery(TDataQuery* Query) {
  for (auto it = FPendingQueries.begin(); it != FPendingQueries.end(); ++it) {
    if (it->get() != Query) continue;
    std::unique_ptr<TDataQuery> owned = std::move(*it);
    FPendingQueries.erase(it);
    return owned;
  }
  return nullptr;
}

void TQueryStatement::AddConstantParameter(TExpToken* Token) {
  FConstantParameters.push_back(Token);
}

// A failed parse takes back the parameters it listed, oldest first; they
// are the newest entries of the list. Each is cleared where it stands,
// found by searching on from where the last one was, and the list is
// compacted once the parse has failed, so that taking back many costs no
// more than listing them.
void TQueryStatement::RemoveConstantParameter(TExpToken* Token) {
  const std::size_t count = FConstantParameters.size();
  std::size_t at = std::min(FRemovedHint, count);
  for (std::size_t n = 0; n < count; ++n, at = at + 1 < count ? at + 1 : 0) {
    if (FConstantParameters[at] != Token) continue;
    FConstantParameters[at] = nullptr;
    FRemovedHint = at + 1;
    return;
  }
}

}  // namespace vortaq
