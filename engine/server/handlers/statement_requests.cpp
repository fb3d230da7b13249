// The requests on a session's SQL statements (create, prepare, execute,
// save the result, free) and the server procedure request.
//
// A statement is named by a handle of this session (11308 for any other).
// While a request on a statement waits for a callback's answer, the
// client's nested requests may not prepare, run, save or free that same
// statement (11308): the waiting request still uses it.
// The statement's callbacks are wired by its kind for each execution and
// cleared again however the execution ends; a callback the client did not
// ask for is never sent. Parameter lists are read with their limits
// (core/sessions/parameter_list.h) before the engine sees them.
#include "cursor_items.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/sessions/parameter_list.h"
#include "core/tables/blob_file.h"
#include "core/tables/data_header.h"
#include "core/tables/data_table.h"
#include "core/tables/index_file.h"
#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_pack.h"
#include "library/text/locale_compare.h"
#include "server/config/configuration.h"
#include "server/handlers/server_thread.h"
#include "server/protocol/request_codes.h"
#include "server/server/database_server.h"
#include "server/sessions/server_session.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/statement_directory.h"

namespace vortaq {

namespace {

constexpr std::uint16_t REQUEST_PROCEDURE = 1251;
// "The procedure '%s' does not exist on the database server at '%s'".
constexpr std::uint16_t kNoProcedureError = 11300;
// The error context of a log line is cut to this.
constexpr std::size_t kMaxErrorContext = 255;

// The statements that requests of this connection's thread are running,
// outermost first.
thread_local std::vector<const TQueryStatement*> tBusyStatements;

class TBusyStatement {
 public:
  explicit TBusyStatement(const TQueryStatement& Statement) { tBusyStatements.push_back(&Statement); }
  ~TBusyStatement() { tBusyStatements.pop_back(); }
  TBusyStatement(const TBusyStatement&) = delete;
  TBusyStatement& operator=(const TBusyStatement&) = delete;
};

TConnectionExchange& ExchangeOf(TStatementClientData ClientData) {
  return *reinterpret_cast<TConnectionExchange*>(ClientData);
}

void RelayAbortProgress(TStatementClientData ClientData, std::uint16_t PercentDone, bool& Abort) {
  ExchangeOf(ClientData).WaitingCallback(
      [&](TMessageWriter& W) {
        W.PackWord(CALLBACK_ABORTPROGRESS);
        W.PackWord(PercentDone);
        W.PackBoolean(Abort);
      },
      [&](TMessageReader& R) { Abort = R.UnpackBoolean(); });
}

void RelayProgress(TStatementClientData ClientData, std::uint16_t PercentDone) {
  ExchangeOf(ClientData).SendCallback([&](TMessageWriter& W) {
    W.PackWord(CALLBACK_PROGRESS);
    W.PackWord(PercentDone);
  });
}

void RelaySteppedProgress(TStatementClientData ClientData, std::string& Step, std::uint16_t PercentDone) {
  ExchangeOf(ClientData).SendCallback([&](TMessageWriter& W) {
    W.PackWord(CALLBACK_STEPPEDPROGRESS);
    W.PackText(Step);
    W.PackWord(PercentDone);
  });
}

void RelayLog(TStatementClientData ClientData, std::string& LogMessage) {
  ExchangeOf(ClientData).SendCallback([&](TMessageWriter& W) {
    W.PackWord(CALLBACK_LOG);
    W.PackText(LogMessage);
  });
}

void RelayDataLost(TStatementClientData ClientData, std::uint8_t Cause, std::string& ContextInfo, bool& Continue,
                   bool& StopAsking) {
  const bool answered = ExchangeOf(ClientData).WaitingCallback(
      [&](TMessageWriter& W) {
        W.PackWord(CALLBACK_DATALOST);
        W.PackByte(Cause);
        W.PackText(ContextInfo);
        W.PackBoolean(Continue);
        W.PackBoolean(StopAsking);
      },
      [&](TMessageReader& R) {
        Continue = R.UnpackBoolean();
        StopAsking = R.UnpackBoolean();
      });
  // No answer: as if the client declined.
  if (!answered) Continue = false;
}

// Wires the callbacks of one execution by the statement's kind and clears
// them all again when the execution ends.
class TStatementRelays {
 public:
  TStatementRelays(TQueryStatement& Statement, TConnectionExchange& X, bool Progress, bool DataLost, bool Log)
      : FStatement(Statement) {
    Clear();
    const auto data = reinterpret_cast<TStatementClientData>(&X);
    const std::uint8_t kind = Statement.StatementType();
    if (kind >= qtSelect && kind <= qtDelete) {
      if (Progress) Statement.SetAbortProgressCallback(data, &RelayAbortProgress);
    } else if (kind == qtAlterTable || kind == qtCreateIndex) {
      if (Progress) Statement.SetProgressCallback(data, &RelayProgress);
      if (DataLost) Statement.SetDataLostCallback(data, &RelayDataLost);
    } else if (kind >= qtOptimizeTable && kind <= qtImportTable) {
      if (Progress) Statement.SetProgressCallback(data, &RelayProgress);
    } else if (kind >= qtVerifyTable && kind <= qtUpgradeTable) {
      if (Progress) Statement.SetSteppedProgressCallback(data, &RelaySteppedProgress);
      if (Log) Statement.SetLogCallback(data, &RelayLog);
    }
  }
  ~TStatementRelays() { Clear(); }
  TStatementRelays(const TStatementRelays&) = delete;
  TStatementRelays& operator=(const TStatementRelays&) = delete;

 private:
  void Clear() {
    FStatement.SetAbortProgressCallback(0, nullptr);
    FStatement.SetProgressCallback(0, nullptr);
    FStatement.SetSteppedProgressCallback(0, nullptr);
    FStatement.SetDataLostCallback(0, nullptr);
    FStatement.SetLogCallback(0, nullptr);
  }
  TQueryStatement& FStatement;
};

class TStatementRequests {
 public:
  TStatementRequests(TServerThread& Thread, TServerSession& Session, TConnectionExchange& X)
      : FThread(Thread), FSession(Session), FX(X), FR(X.Request()), FEngine(Thread.Server().Engine()) {}

  bool Handle(std::uint16_t Code);

 private:
  [[noreturn]] void Invalid() const { FEngine.RaiseError(VORTAQ_REMOTEINVREQUEST); }
  [[noreturn]] void Malformed() const { FEngine.RaiseError(VORTAQ_UNCOMPRESS); }

  TQueryStatement& UnpackStatement() {
    TQueryStatement* statement = FSession.FindStatement(static_cast<std::uint32_t>(FR.UnpackInt32()));
    if (statement == nullptr) Invalid();
    for (const TQueryStatement* busy : tBusyStatements) {
      if (busy == statement) Invalid();
    }
    return *statement;
  }
  void UnpackParameters(TParameterList& List) {
    UnpackParameterList(FR, FR.RemainingSize(), List, [this](std::uint16_t Code) { FEngine.RaiseError(Code); });
  }

  void Create();
  void Prepare();
  void Execute();
  void Free();
  void SaveResult();
  void Procedure();

  // A SELECT's result: its directory gets its rights first.
  TDataCursor& ResultCursor(TQueryStatement& Statement);
  void PackResultSetInfo(TQueryStatement& Statement, TDataCursor& Cursor);
  void PackStaticTableInfo(TDataCursor& Cursor) {
    vortaq::PackStaticTableInfo(FX.Reply(), Cursor, FThread.ClientVersion());
  }
  void PackCursorInfo(TDataCursor& Cursor) { PackCursorState(FX.Reply(), Cursor); }
  void PackResultSetFields(TDataCursor& Cursor);

  TServerThread& FThread;
  TServerSession& FSession;
  TConnectionExchange& FX;
  TMessageReader& FR;
  TDataEngine& FEngine;
};

bool TStatementRequests::Handle(std::uint16_t Code) {
  switch (Code) {
    case REQUEST_CREATESTMT:
      Create();
      break;
    case REQUEST_PREPARESTMT:
      Prepare();
      return true;  // the reply, or the error reply with its context, is built
    case REQUEST_EXECUTESTMT:
      Execute();
      break;
    case REQUEST_FREESTMT:
      Free();
      return true;
    case REQUEST_SAVERESULT:
      SaveResult();
      break;
    case REQUEST_PROCEDURE:
      Procedure();
      break;
    default:
      return false;
  }
  FX.EndPack();
  return true;
}

void TStatementRequests::Create() {
  TDataDirectory* directory = FSession.FindDirectory(static_cast<std::uint32_t>(FR.UnpackInt32()));
  if (directory == nullptr) Invalid();
  FSession.CheckCursorRoom();
  auto statement = std::make_unique<TQueryStatement>(*directory);
  const std::uint32_t handle = FSession.AddStatement(statement.get());
  FX.BeginPack(0);
  FX.Reply().PackInt32(static_cast<std::int32_t>(handle));
  // The directory's list holds it from here; freeing the session or the
  // directory frees it.
  statement.release();
}

TDataCursor& TStatementRequests::ResultCursor(TQueryStatement& Statement) {
  TDataCursor* cursor = Statement.ResultTable();
  if (cursor == nullptr || !cursor->IsOpen() || cursor->DataTable() == nullptr)
    Statement.ExecuteError("Internal error: the statement has no result");
  TDataDirectory& directory = cursor->DataDirectory();
  if (Statement.IsLiveResult() && !directory.InMemory()) {
    directory.SetServerRights(FThread.Server().DatabaseRights(FSession.UserName, directory.Name()));
  } else {
    directory.SetServerRights(kAllDatabaseRights);
  }
  return *cursor;
}

void TStatementRequests::PackResultSetInfo(TQueryStatement& Statement, TDataCursor& Cursor) {
  TMessageWriter& w = FX.Reply();
  // A cursor handle of this session names the result to the cursor
  // requests until the statement prepares again or goes.
  w.PackInt32(static_cast<std::int32_t>(FSession.AddResultCursor(Statement, &Cursor)));
  w.PackText(Cursor.TableName());
  w.PackBoolean(Cursor.Exclusive());
  w.PackBoolean(Cursor.Temporary());
  w.PackBoolean(Cursor.ResultSet());
  w.PackBoolean(Cursor.SourceTable());
}

void TStatementRequests::PackResultSetFields(TDataCursor& Cursor) {
  TMessageWriter& w = FX.Reply();
  const std::uint16_t count = Cursor.FieldCount();
  w.PackWord(count);
  std::vector<std::uint8_t> packed;
  for (std::uint16_t i = 1; i <= count; ++i) {
    TFieldDefinition field = *Cursor.GetFieldDefinitionByPos(i);
    // The tree travels packed beside the definition, never as a slot.
    field.ExpressionTokens = 0;
    w.Pack(&field, kFieldDefinitionSize);
    if (field.ExpressionField == 0) continue;
    TExpToken* tree = Cursor.GetFieldExpression(i);
    // Clients up to 4.05 number the token kinds the older way; the tree is
    // the cursor's own and gets its kinds back however packing ends.
    const bool oldKinds = FThread.ClientVersion() <= kOldExpTokenTypesVersion;
    struct TKinds {
      TExpToken* Tree;
      bool Old;
      ~TKinds() {
        if (Old) DecodeExpTokenTypes(Tree);
      }
    } kinds{tree, oldKinds};
    if (oldKinds) EncodeExpTokenTypes(tree);
    const std::int32_t size = PackExpTokenTree(tree, packed);
    w.PackInt32(size);
    w.Pack(packed.data(), size);
  }
}

void TStatementRequests::Prepare() {
  std::string context;
  try {
    TQueryStatement& statement = UnpackStatement();
    const std::int32_t length = FR.UnpackInt32();
    if (length < 0 || length > FR.RemainingSize()) Malformed();
    std::string text(static_cast<std::size_t>(length), '\0');
    if (FR.Unpack(text.data(), length) != length) Malformed();
    context = text.substr(0, kMaxErrorContext);
    const bool wantLive = FR.UnpackBoolean();
    const std::int32_t maxRows = FR.UnpackInt32();
    std::int32_t line = 1, column = 1;
    if (FThread.ClientVersion() >= kVersionStatementOffsets) {
      line = FR.UnpackInt32();
      column = FR.UnpackInt32();
    }
    TBusyStatement busy(statement);
    statement.SetWantLiveResult(wantLive);
    statement.SetMaxNumOfRows(maxRows);
    statement.PrepareStatement(text, line, column);

    FX.BeginPack(0);
    TMessageWriter& w = FX.Reply();
    w.PackByte(statement.StatementType());
    w.PackBoolean(statement.IsLiveResult());
    w.PackBoolean(statement.InPlaceResult());
    w.PackBoolean(statement.SelectAllColumns());
    if (FThread.ClientVersion() >= kVersionParametersCount) w.PackInt32(statement.ParametersCount());
    if (statement.StatementType() == qtSelect) {
      TDataCursor& cursor = ResultCursor(statement);
      if (statement.IsLiveResult()) {
        TDataDirectory& directory = cursor.DataDirectory();
        w.PackText(directory.Name());
        if (FThread.ClientVersion() >= kVersionResultDirectoryHandle)
          w.PackInt32(static_cast<std::int32_t>(FSession.DirectoryHandle(&directory)));
        PackResultSetInfo(statement, cursor);
        // Always: a table's use count is shared by every session, so it
        // cannot tell whether this client has the information already.
        PackStaticTableInfo(cursor);
        PackCursorInfo(cursor);
        w.PackByte(cursor.IndexPos());
        if (!statement.SelectAllColumns()) PackResultSetFields(cursor);
      } else {
        PackResultSetInfo(statement, cursor);
        PackStaticTableInfo(cursor);
        PackCursorInfo(cursor);
        w.PackByte(cursor.IndexPos());
      }
    } else {
      w.PackText(statement.TableName());
    }
    FX.EndPack();
  } catch (const std::exception& e) {
    FX.SendException(e, context);
  }
}

void TStatementRequests::Execute() {
  TQueryStatement& statement = UnpackStatement();
  TParameterList params;
  UnpackParameters(params);
  const bool plan = FThread.ClientVersion() >= kVersionStatementPlan ? FR.UnpackBoolean() : false;
  const bool progress = FR.UnpackBoolean();
  const bool dataLost = FR.UnpackBoolean();
  const bool log = FR.UnpackBoolean();
  // Every parameter must have its value and its BLOB bytes.
  std::vector<const TFieldDefinition*> definitions;
  definitions.reserve(params.Count());
  for (const TFieldDefinition& def : params.Definitions) definitions.push_back(&def);
  std::vector<TParamBlob> blobs;
  blobs.reserve(params.Blobs.size());
  for (const auto& blob : params.Blobs) blobs.push_back({blob.data(), static_cast<std::uint32_t>(blob.size())});
  TStatementParams values{definitions, params.Data, blobs};

  TDataCursor* result = nullptr;
  std::string planText;
  {
    TBusyStatement busy(statement);
    TStatementRelays relays(statement, FX, progress, dataLost, log);
    statement.SetTimeLimit(FThread.Server().StatementTimeLimit());
    statement.ExecuteStatement(result, values, plan, &planText);
    // The reply carries the result's count and position, and the client
    // reads it at its own pace, or not at all: it is filled now, as always.
    statement.DrainResult();
  }
  FX.BeginPack(0);
  TMessageWriter& w = FX.Reply();
  w.PackDouble(statement.ExecutionTime());
  w.PackInt32(statement.RowsAffected());
  if (plan) {
    w.PackInt32(static_cast<std::int32_t>(planText.size()));
    w.Pack(planText.data(), static_cast<std::int32_t>(planText.size()));
  }
  const std::uint8_t kind = statement.StatementType();
  if (kind == qtSelect) {
    PackCursorInfo(ResultCursor(statement));
  } else if (kind == qtStartTransaction && FThread.ClientVersion() >= kVersionTransactionTables) {
    const std::vector<std::string>* tables =
        statement.DataQuery() != nullptr ? statement.DataQuery()->TransactionTables() : nullptr;
    w.PackInt32(tables != nullptr ? static_cast<std::int32_t>(tables->size()) : 0);
    if (tables != nullptr) {
      for (const std::string& table : *tables) w.PackText(table);
    }
  }
}

void TStatementRequests::Free() {
  std::string context;
  try {
    const auto handle = static_cast<std::uint32_t>(FR.UnpackInt32());
    TQueryStatement* statement = FSession.FindStatement(handle);
    if (statement == nullptr) Invalid();
    for (const TQueryStatement* busy : tBusyStatements) {
      if (busy == statement) Invalid();
    }
    context = std::string(statement->ExpressionParser().Expression().substr(0, kMaxErrorContext));
    FSession.FreeStatement(handle);
    FX.BeginPack(0);
    FX.EndPack();
  } catch (const std::exception& e) {
    FX.SendException(e, context);
  }
}

void TStatementRequests::SaveResult() {
  TQueryStatement& statement = UnpackStatement();
  if (TDataDirectory* directory = statement.DataDirectory().CoreDirectory()) FThread.CheckRight(*directory, drCreate);
  std::string directoryName = FR.UnpackText();
  std::string tableName = FR.UnpackText();
  const bool progress = FR.UnpackBoolean();
  {
    TBusyStatement busy(statement);
    // The copy reports through the statement's progress callback.
    statement.SetProgressCallback(progress ? reinterpret_cast<TStatementClientData>(&FX) : 0,
                                  progress ? &RelayProgress : nullptr);
    struct TClear {
      TQueryStatement& S;
      ~TClear() { S.SetProgressCallback(0, nullptr); }
    } clear{statement};
    statement.SaveResultToTable(directoryName, tableName, progress);
  }
  FX.BeginPack(0);
}

void TStatementRequests::Procedure() {
  const std::string name = FR.UnpackText();
  TServerProcedureParams params;
  UnpackParameters(params.Input);
  if (!FThread.Server().Configuration().CheckForProcedure(FSession.UserName, name)) {
    TErrorNames names;
    names.RemoteName = FThread.Server().Name();
    names.ProcedureName = name;
    FEngine.RaiseError(kNoProcedureError, names);
  }
  FSession.DataSession().ServerProcedure(name, params);
  CheckParameterList(params.Output, [this](std::uint16_t Code) { FEngine.RaiseError(Code); });
  FX.BeginPack(0);
  PackParameterList(FX.Reply(), params.Output);
}

}  // namespace

bool TServerThread::HandleStatementRequest(TConnectionExchange& X, std::uint16_t Code) {
  if (Code != REQUEST_PROCEDURE && (Code < REQUEST_CREATESTMT || Code > REQUEST_SAVERESULT)) return false;
  TStatementRequests requests(*this, *FSession, X);
  return requests.Handle(Code);
}

}  // namespace vortaq
