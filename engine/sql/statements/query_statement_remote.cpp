// The statement handle's remote face: the statement requests to the
// server, the callback loop of their replies, the reply items by statement
// kind and the transaction mirrored on the client's directory (contract in
// sql/statements/query_statement.h).
#include <cstring>
#include <exception>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/sessions/parameter_list.h"
#include "core/sessions/remote_client.h"
#include "core/tables/blob_file.h"
#include "core/tables/data_header.h"
#include "core/tables/data_table.h"
#include "core/tables/index_file.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/definitions/table_definitions.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/statement_directory.h"

namespace vortaq {

namespace {

constexpr std::uint16_t kRequestCallbackResponse = 780;
constexpr std::uint16_t kCallbackProgress = 2;
constexpr std::uint16_t kCallbackAbortProgress = 3;
constexpr std::uint16_t kCallbackSteppedProgress = 4;
constexpr std::uint16_t kCallbackLog = 5;
constexpr std::uint16_t kCallbackDataLost = 6;
// No reply item is larger than a message may be.
constexpr std::int32_t kMaxReplyItem = 256 * 1024 * 1024;

// The database a remote statement's requests go through: checked, since a
// statement's view of its database need not be a core one.
TDataDirectory& RemoteDirectory(const TQueryStatement& Statement) {
  TDataDirectory* directory = Statement.DataDirectory().CoreDirectory();
  if (directory == nullptr) Statement.ExecuteError("Internal error: the statement has no database");
  return *directory;
}

// One statement request: the bracket of TRemoteRequest with the callback
// loop of the statement's replies.
class TStatementRequest {
 public:
  TStatementRequest(TDataDirectory& Directory, std::uint16_t Code)
      : FEngine(Directory.DataSession().Engine()),
        FVersion(Directory.RemoteEngineVersion()),
        FRequest(Directory.DataSession(), Code) {}

  TRemoteRequest& operator*() { return FRequest; }
  TRemoteRequest* operator->() { return &FRequest; }
  std::int64_t Version() const { return FVersion; }
  // True once the abort-progress callback answered with Abort: the server
  // stops there, and its reply does not say so.
  bool Aborted() const { return FAborted; }
  // The statement's own reply arrived: an error Exchange raised is the
  // server's answer.
  bool Answered() const { return FAnswered; }

  // Sends, serves the callbacks of Statement until its own reply arrives,
  // and raises the server's error.
  void Exchange(const TQueryStatement& Statement) {
    TRemoteClient& client = FRequest.Client();
    client.EndPack();
    std::uint16_t callback = client.SendReceive();
    while (client.GetResultCode() == VORTAQ_REMOTECALLBACK && Serve(Statement, callback)) {
      callback = client.ReceiveNext();
    }
    FAnswered = true;
    client.CheckForException();
  }

  void Fixed(void* Buffer, std::int32_t Width) {
    if (FRequest.Client().Unpack(Buffer, Width) != Width) Malformed();
  }
  // An item of at most Capacity bytes; returns its length.
  std::int32_t Item(void* Buffer, std::int32_t Capacity) {
    return FRequest.Client().Unpack(Buffer, Capacity);
  }
  [[noreturn]] void Malformed() const { FEngine.RaiseError(VORTAQ_UNCOMPRESS); }

 private:
  // False for a type that is not a statement's: the loop ends and the
  // error check reports the reply.
  bool Serve(const TQueryStatement& Statement, std::uint16_t Callback) {
    switch (Callback) {
      case kCallbackProgress:
        Statement.DoProgress(FRequest.UnpackWord());
        return true;
      case kCallbackAbortProgress: {
        const std::uint16_t percent = FRequest.UnpackWord();
        bool abort = FRequest.UnpackBoolean();
        Statement.DoAbortProgress(percent, abort);
        FAborted = FAborted || abort;
        const std::uint8_t answer[1] = {static_cast<std::uint8_t>(abort ? 1 : 0)};
        Answer(answer, 1);
        return true;
      }
      case kCallbackSteppedProgress: {
        std::string step = FRequest.UnpackText();
        const std::uint16_t percent = FRequest.UnpackWord();
        Statement.DoSteppedProgress(step, percent);
        return true;
      }
      case kCallbackLog: {
        std::string line = FRequest.UnpackText();
        Statement.DoLog(line);
        return true;
      }
      case kCallbackDataLost: {
        const std::uint8_t cause = FRequest.UnpackByte();
        std::string context = FRequest.UnpackText();
        bool proceed = FRequest.UnpackBoolean();
        bool stopAsking = FRequest.UnpackBoolean();
        Statement.DoDataLost(cause, context, proceed, stopAsking);
        const std::uint8_t answer[2] = {static_cast<std::uint8_t>(proceed ? 1 : 0),
                                        static_cast<std::uint8_t>(stopAsking ? 1 : 0)};
        Answer(answer, 2);
        return true;
      }
      default:
        return false;
    }
  }

  void Answer(const std::uint8_t* Items, std::int32_t Count) {
    TRemoteClient& client = FRequest.Client();
    client.BeginPack(kRequestCallbackResponse);
    for (std::int32_t i = 0; i < Count; ++i) client.Pack(Items + i, 1);
    client.EndPack();
    client.Send();
  }

  TDataEngine& FEngine;
  std::int64_t FVersion;
  TRemoteRequest FRequest;
  bool FAborted = false;
  bool FAnswered = false;
};

}  // namespace

void TQueryStatement::RemoteCreate() {
  TDataDirectory& directory = RemoteDirectory(*this);
  TStatementRequest request(directory, REQUEST_CREATESTMT);
  request->PackInt32(static_cast<std::int32_t>(directory.RemoteID()));
  request.Exchange(*this);
  FRemoteID = request->UnpackInt32();
}

void TQueryStatement::RemoteFree() noexcept {
  if (FRemoteID == 0) return;
  try {
    TStatementRequest request(RemoteDirectory(*this), REQUEST_FREESTMT);
    request->PackInt32(FRemoteID);
    request.Exchange(*this);
  } catch (...) {
    // The server frees what a lost session held.
  }
  FRemoteID = 0;
}

TDataCursor* TQueryStatement::RemoteResultCursor() const {
  return FRemoteResultCursor != 0 ? TSafeObject::FindObject<TDataCursor>(FRemoteResultCursor) : nullptr;
}

void TQueryStatement::FreeRemoteResult() noexcept {
  FRemoteResult = TRemoteResultInfo{};
  // A result set closes and goes without a request: the server's result
  // belongs to its statement.
  if (TDataCursor* cursor = RemoteResultCursor()) delete cursor;
  FRemoteResultCursor = 0;
  if (FRemoteResultDirectory != 0) {
    if (auto* home = TSafeObject::FindObject<TDataDirectory>(FRemoteResultDirectory)) {
      try {
        home->DataSession().CloseDataDirectory(home, true);
      } catch (...) {
        // Only the local object goes; nothing to report.
      }
    }
  }
  FRemoteResultDirectory = 0;
}

void TQueryStatement::RemotePrepare(std::string_view SQLText, std::int32_t SQLLineOffset,
                                    std::int32_t SQLColumnOffset) {
  FPrepared = false;
  if (FRemoteID == 0) RemoteCreate();
  FTableName.clear();
  // A copy first: a preparation again passes FRemoteText itself.
  std::string text(SQLText);
  FRemoteText = std::move(text);
  SQLText = FRemoteText;
  FRemoteLineOffset = SQLLineOffset;
  FRemoteColumnOffset = SQLColumnOffset;
  FRemotePreparedRows = FMaxNumOfRows;
  // The server drops the previous result with any new preparation.
  FreeRemoteResult();
  if (SQLText.size() > static_cast<std::size_t>(kMaxReplyItem))
    ExecuteError("The SQL text is too long");
  TStatementRequest request(RemoteDirectory(*this), REQUEST_PREPARESTMT);
  const auto length = static_cast<std::int32_t>(SQLText.size());
  request->PackInt32(FRemoteID);
  request->PackInt32(length);
  static const char kNone = 0;
  request->Pack(length != 0 ? SQLText.data() : &kNone, length);
  request->PackBoolean(FWantLiveResult);
  request->PackInt32(FMaxNumOfRows);
  if (request.Version() >= kVersionStatementOffsets) {
    request->PackInt32(SQLLineOffset);
    request->PackInt32(SQLColumnOffset);
  }
  request.Exchange(*this);

  FStatementType = request->UnpackByte();
  FIsLiveResult = request->UnpackBoolean();
  FInPlaceResult = request->UnpackBoolean();
  FSelectAllColumns = request->UnpackBoolean();
  if (request.Version() >= kVersionParametersCount) FParametersCount = request->UnpackInt32();
  if (FStatementType == qtSelect) {
    TRemoteResultInfo info;
    info.Live = FIsLiveResult;
    TDataSession& session = RemoteDirectory(*this).DataSession();
    try {
      TDataDirectory* home = nullptr;
      if (info.Live) {
        info.DirectoryName = request->UnpackText();
        if (request.Version() >= kVersionResultDirectoryHandle)
          info.DirectoryHandle = request->UnpackInt32();
        home = session.OpenDataDirectory(info.DirectoryName, "", false, true, true);
        if (home->RemoteID() == 0) home->SetRemoteID(static_cast<std::uint32_t>(info.DirectoryHandle));
      } else {
        home = session.OpenDataDirectory(kRemoteQueryDirectoryName, "", false, true, true);
      }
      if (home == FDataDirectory.CoreDirectory()) {
        // The statement's own database takes no use for it: closing that
        // database frees the statement with its result, as locally.
        home->DecUseCount();
      } else {
        FRemoteResultDirectory = home->Handle();
      }
      // Listed in its directory from here; FreeRemoteResult finds it.
      auto* cursor = new TDataCursor(*home, true);
      FRemoteResultCursor = cursor->Handle();
      cursor->UnpackResultSetInfo();
      cursor->OpenCursor(true);
      if (info.Live) {
        if (FSelectAllColumns) {
          cursor->SetDefaultFieldMapping();
        } else {
          cursor->UnpackResultSetFields();
        }
      }
      info.CursorHandle = cursor->RemoteID();
      info.TableName = cursor->TableName();
      info.Exclusive = cursor->Exclusive();
      info.Temporary = cursor->Temporary();
      info.ResultSet = cursor->ResultSet();
      info.SourceTable = cursor->SourceTable();
      info.ReadOnly = cursor->ReadOnly();
      TDataTable& table = *cursor->DataTable();
      for (std::uint16_t pos = 1; pos <= table.FieldCount(); ++pos) {
        if (const TFieldDefinition* field = table.GetFieldDefinitionByPos(static_cast<std::int16_t>(pos)))
          info.TableFields.push_back(*field);
      }
      for (std::uint16_t i = 1; info.Live && !FSelectAllColumns && i <= cursor->FieldCount(); ++i)
        info.ResultFields.push_back(*cursor->GetFieldDefinitionByPos(i));
      info.RecordCount = cursor->GetRecordCount();
      info.IndexPos = cursor->IndexPos();
    } catch (...) {
      FreeRemoteResult();
      throw;
    }
    info.Valid = true;
    FRemoteResult = std::move(info);
  } else if (request.Version() >= kVersionStatementTableName) {
    FTableName = request->UnpackText();
  }
  FPrepared = true;
}

bool TQueryStatement::RemoteExecute(const TStatementParams& Params, bool GeneratePlan,
                                    std::string* Plan, bool WantProgress, bool WantDataLost,
                                    bool WantLog) {
  if (!FPrepared) ExecuteError("Internal error: no statement has been prepared");
  // A row limit changed since the preparation reaches the server only
  // through a new one, as a local statement applies it to the next run;
  // so does a twin the server forgot.
  if (FRemoteID == 0 || (FStatementType == qtSelect && FMaxNumOfRows != FRemotePreparedRows)) {
    const std::string text = FRemoteText;
    RemotePrepare(text, FRemoteLineOffset, FRemoteColumnOffset);
  }
  // The values travel as the server reads them; a value area that does
  // not hold every slot is refused here, as locally.
  TParameterList list;
  list.Definitions.reserve(Params.ParamDefs.size());
  for (const TFieldDefinition* def : Params.ParamDefs) {
    if (def == nullptr) ExecuteError("Internal error: invalid value buffer of parameter");
    list.Definitions.push_back(*def);
  }
  list.Data.assign(Params.ParamData.begin(), Params.ParamData.end());
  for (const TParamBlob& blob : Params.Blobs) {
    if (blob.Data == nullptr && blob.Length != 0)
      ExecuteError("Internal error: invalid value buffer of parameter");
    list.Blobs.emplace_back(blob.Data, blob.Data + blob.Length);
  }
  try {
    CheckParameterList(list, [](std::uint16_t Code) { GetDataEngine()->RaiseError(Code); });
  } catch (const EVORTAQEngineError& e) {
    if (e.ErrorCode() != VORTAQ_UNCOMPRESS) throw;
    ExecuteError("Internal error: invalid value buffer of parameter");
  }

  TDataDirectory& directory = RemoteDirectory(*this);
  // A table statement commits the directory's transaction before its work;
  // on the server that would end the transaction behind the mirror's back.
  // Committed from here, both end together.
  if (CommitsTransactionFirst(FStatementType)) directory.CheckTransaction();
  TStatementRequest request(directory, REQUEST_EXECUTESTMT);
  request->PackInt32(FRemoteID);
  PackParameterList(*request, list);
  const bool planWanted = GeneratePlan && request.Version() >= kVersionStatementPlan;
  if (request.Version() >= kVersionStatementPlan) request->PackBoolean(GeneratePlan);
  request->PackBoolean(WantProgress);
  request->PackBoolean(WantDataLost);
  request->PackBoolean(WantLog);
  try {
    request.Exchange(*this);
  } catch (const EVORTAQEngineError& e) {
    if (FStatementType == qtCommit && request.Answered()) directory.EndRefusedCommit(e.ErrorCode());
    throw;
  }

  FExecutionTime = request->UnpackDouble();
  FRowsAffected = request->UnpackInt32();
  if (planWanted) {
    const std::int32_t length = request->UnpackInt32();
    if (length < 0 || length > kMaxReplyItem) request.Malformed();
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    if (request.Item(text.data(), length) != length) request.Malformed();
    text.resize(static_cast<std::size_t>(length));
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      FPlan.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    if (Plan != nullptr) *Plan = std::move(text);
  }
  switch (FStatementType) {
    case qtSelect:
      if (TDataCursor* cursor = RemoteResultCursor()) {
        cursor->UnpackResultSetExecuteInfo();
        FRemoteResult.RecordCount = cursor->GetRecordCount();
      }
      break;
    case qtStartTransaction: {
      std::vector<std::string> tables;
      const bool named = request.Version() >= kVersionTransactionTables;
      if (named) {
        const std::int32_t count = request->UnpackInt32();
        // Each name is an item of at least 4 bytes.
        if (count < 0 || count > kMaxReplyItem / 4) request.Malformed();
        for (std::int32_t i = 0; i < count; ++i) tables.push_back(request->UnpackText());
      }
      if (!directory.InTransaction())
        directory.StartTransaction(true, named && !tables.empty() ? &tables : nullptr);
      break;
    }
    case qtRollback:
      // Also after a failed commit, which the directory then forgets.
      directory.RollbackTransaction(true);
      break;
    case qtCommit:
      if (directory.InTransaction()) directory.CommitTransaction(false, true, true);
      break;
    default:
      break;
  }
  // As locally, only a SELECT reports that it was stopped: a change keeps
  // what it committed and counts as done.
  return !(FStatementType == qtSelect && request.Aborted());
}

void TQueryStatement::RemoteSaveResult(const std::string& NewDataDirectoryName,
                                       const std::string& NewTableName, bool SendProgress) {
  TStatementRequest request(RemoteDirectory(*this), REQUEST_SAVERESULT);
  request->PackInt32(FRemoteID);
  request->PackText(NewDataDirectoryName);
  request->PackText(NewTableName);
  request->PackBoolean(SendProgress);
  request.Exchange(*this);
}

}  // namespace vortaq
