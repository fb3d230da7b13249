#include "components/bridges/engine_bridges.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/engine_error.h"
#include "components/databases/vortaq_database.h"
#include "components/engine/vortaq_engine.h"
#include "components/params/vortaq_params.h"
#include "components/records/vortaq_record.h"
#include "components/sessions/vortaq_session.h"
#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/hooks/record_hooks.h"
#include "core/sessions/parameter_list.h"
#include "cursor/cursor/data_cursor.h"
#include "db/values/currency_bcd.h"
#include "db/values/engine_text.h"
#include "db/values/time_stamp.h"
#include "library/expression/exp_convert.h"
#include "library/expression/exp_host.h"
#include "sql/statements/query_statement.h"

namespace vortaq::components {
namespace {

TVORTAQEngine& EngineOf(TClientData ClientData) {
  return *reinterpret_cast<TVORTAQEngine*>(ClientData);
}

// --- Wrappers ------------------------------------------------------------------------

// Keeps a wrapper component in an engine object's callback slot: the slot's
// end frees it, and a wrapper freed first (by its owner, or with the
// engine component's sessions) is forgotten.
class TWrapperHolder : public db::TComponent, public TCallbackObject {
 public:
  explicit TWrapperHolder(db::TComponent* Wrapped) : db::TComponent(nullptr), FWrapped(Wrapped) {
    FWrapped->FreeNotification(this);
  }
  ~TWrapperHolder() override {
    db::TComponent* wrapped = FWrapped;
    FWrapped = nullptr;
    if (wrapped != nullptr) {
      wrapped->RemoveFreeNotification(this);
      delete wrapped;
    }
  }
  std::string ClassName() const override { return "TWrapperHolder"; }
  db::TComponent* Wrapped() const { return FWrapped; }

 protected:
  void Notification(db::TComponent* Component, db::TOperation Operation) override {
    db::TComponent::Notification(Component, Operation);
    if (Operation == db::opRemove && Component == FWrapped) FWrapped = nullptr;
  }

 private:
  db::TComponent* FWrapped;
};

// The session component over DataSession: the application's own when one
// has it open, else a wrapper kept in the session's slot.
TVORTAQSession* SessionFor(TVORTAQEngine& Engine, TDataSession* DataSession) {
  if (TVORTAQSession* session = Engine.FindSessionByHandle(DataSession)) return session;
  auto* wrapper = new TVORTAQSession(nullptr);
  try {
    wrapper->AcquireHandle(DataSession);
    DataSession->SetCallbackSessionObject(std::make_unique<TWrapperHolder>(wrapper));
  } catch (...) {
    delete wrapper;
    throw;
  }
  return wrapper;
}

// The database component over Directory, likewise; a wrapper is owned by
// the session component and kept in the directory's slot.
TVORTAQDatabase* DatabaseFor(TVORTAQSession& Session, TDataDirectory* Directory) {
  if (Directory == nullptr) return nullptr;
  if (auto* holder = dynamic_cast<TWrapperHolder*>(Directory->CallbackDatabaseObject()))
    if (holder->Wrapped() != nullptr) return static_cast<TVORTAQDatabase*>(holder->Wrapped());
  for (int i = 0; i < Session.DatabaseCount(); ++i) {
    TVORTAQDatabase* database = Session.Databases(i);
    if (database->Handle() == Directory) return database;
  }
  auto* wrapper = new TVORTAQDatabase(&Session);
  try {
    wrapper->AcquireHandle(Directory);
    Directory->SetCallbackDatabaseObject(std::make_unique<TWrapperHolder>(wrapper));
  } catch (...) {
    delete wrapper;
    throw;
  }
  return wrapper;
}

TVORTAQRecord& RecordFor(TDataCursor& Cursor) {
  if (auto* record = dynamic_cast<TVORTAQRecord*>(Cursor.CallbackRecordObject())) return *record;
  auto record = std::make_unique<TVORTAQRecord>();
  TVORTAQRecord& result = *record;
  Cursor.SetCallbackRecordObject(std::move(record));
  return result;
}

TVORTAQRecord* ExistingRecord(TDataCursor* Cursor) {
  return Cursor == nullptr ? nullptr : dynamic_cast<TVORTAQRecord*>(Cursor->CallbackRecordObject());
}

// Puts the view on the engine's record in edit state. A view still editing
// the same image keeps its edit (a retried operation sees the handler's
// changes); one left on another image starts afresh.
void EditRecord(TVORTAQRecord& Record, TDataCursor* Cursor, std::int32_t RecordNumber,
                void* RecordBuffer, const void* OldRecordBuffer) {
  if (Record.GetEditing()) {
    if (Record.RecordDataSet()->RecordBuffer() == RecordBuffer) return;
    Record.EndEdit();
  }
  Record.Attach(Cursor, RecordNumber, static_cast<std::uint8_t*>(RecordBuffer),
                static_cast<std::uint8_t*>(const_cast<void*>(OldRecordBuffer)), true);
  Record.BeginEdit();
}

std::string TableNameOf(TDataCursor* Cursor) {
  return Cursor == nullptr ? std::string() : db::FromEngineText(Cursor->TableName());
}

// --- Always registered -------------------------------------------------------------

bool TriggerBridge(TClientData ClientData, std::uint8_t TriggerType, TDataSession* DataSession,
                   TDataDirectory* DataDirectory, TDataCursor* DataCursor,
                   std::int32_t RecordNumber, void* RecordBuffer, const void* OldRecordBuffer) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  const std::array<const TTriggerEvent*, 6> events = {
      &engine.BeforeInsertTrigger, &engine.AfterInsertTrigger, &engine.BeforeUpdateTrigger,
      &engine.AfterUpdateTrigger,  &engine.BeforeDeleteTrigger, &engine.AfterDeleteTrigger};
  if (std::none_of(events.begin(), events.end(), [](const TTriggerEvent* e) { return bool(*e); }))
    return true;
  if (TriggerType >= events.size() || DataCursor == nullptr) return true;
  const TTriggerEvent& event = *events[TriggerType];
  try {
    TVORTAQSession* session = SessionFor(engine, DataSession);
    TVORTAQDatabase* database = DatabaseFor(*session, DataDirectory);
    TVORTAQRecord& record = RecordFor(*DataCursor);
    const std::string table = TableNameOf(DataCursor);
    const bool before = TriggerType % 2 == 0;
    if ((TriggerType == kTriggerBeforeUpdate || TriggerType == kTriggerBeforeDelete) &&
        (*events[TriggerType] || *events[TriggerType + 1]) && DataCursor->BlobFieldCount() > 0)
      DataCursor->CreateBlobCopies(static_cast<std::uint8_t*>(RecordBuffer), true);
    if (before) {
      if (!event) return true;
      EditRecord(record, DataCursor, RecordNumber, RecordBuffer, OldRecordBuffer);
      try {
        event(&engine, session, database, table, &record);
      } catch (...) {
        record.EndEdit();
        throw;
      }
    } else {
      record.EndEdit();
      if (!event) return true;
      record.Attach(DataCursor, RecordNumber, static_cast<std::uint8_t*>(RecordBuffer),
                    static_cast<std::uint8_t*>(const_cast<void*>(OldRecordBuffer)), true);
      event(&engine, session, database, table, &record);
    }
  } catch (const EVORTAQEngineError&) {
    throw;
  } catch (const std::exception& e) {
    TErrorNames names;
    names.TableName = DataCursor->ProperTableName();
    names.Message = db::ToEngineText(e.what());
    engine.Handle()->RaiseError(VORTAQ_TRIGGERERROR, names);
  }
  return true;
}

bool ErrorBridge(TClientData ClientData, std::uint8_t ErrorType, TDataSession* DataSession,
                 TDataDirectory* DataDirectory, TDataCursor* DataCursor, std::int32_t RecordNumber,
                 void* RecordBuffer, const std::exception& E, std::uint8_t& Response) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  db::TDataAction action = db::daFail;
  const TErrorEvent* event = ErrorType == kErrorInsert   ? &engine.OnInsertError
                             : ErrorType == kErrorUpdate ? &engine.OnUpdateError
                             : ErrorType == kErrorDelete ? &engine.OnDeleteError
                                                         : nullptr;
  if (event != nullptr && *event && DataCursor != nullptr) {
    TVORTAQSession* session = SessionFor(engine, DataSession);
    TVORTAQDatabase* database = DatabaseFor(*session, DataDirectory);
    TVORTAQRecord& record = RecordFor(*DataCursor);
    EditRecord(record, DataCursor, RecordNumber, RecordBuffer, nullptr);
    try {
      (*event)(&engine, session, database, TableNameOf(DataCursor), &record, E, action);
    } catch (...) {
      record.EndEdit();
      throw;
    }
  }
  Response = static_cast<std::uint8_t>(action);
  // A retry keeps the edit so that the operation sees the handler's
  // changes; anything else ends the operation, and with it the edit.
  if (action != db::daRetry)
    if (TVORTAQRecord* record = ExistingRecord(DataCursor)) record->EndEdit();
  return true;
}

// --- The hosted server's events ---------------------------------------------------

bool ServerStartBridge(TClientData ClientData) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (engine.OnServerStart) engine.OnServerStart(&engine);
  return true;
}

bool ServerStopBridge(TClientData ClientData) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (engine.OnServerStop) engine.OnServerStop(&engine);
  return true;
}

// The server's log record and the component's share one layout
// (types/log_record.h): copied whole.
bool ServerLogEventBridge(TClientData ClientData, const TDataLogRecord& LogRecord) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (!engine.OnServerLogEvent) return true;
  TLogRecord record;
  std::memcpy(static_cast<void*>(&record), &LogRecord, sizeof(TLogRecord));
  engine.OnServerLogEvent(&engine, record);
  return true;
}

bool ServerLogCountBridge(TClientData ClientData, std::int32_t& LogCount) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (engine.OnServerLogCount) engine.OnServerLogCount(&engine, LogCount);
  return true;
}

bool ServerLogRecordBridge(TClientData ClientData, std::int32_t Number, TDataLogRecord& LogRecord) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (!engine.OnServerLogRecord) return true;
  TLogRecord record;
  std::memcpy(static_cast<void*>(&record), &LogRecord, sizeof(TLogRecord));
  engine.OnServerLogRecord(&engine, Number, record);
  std::memcpy(&LogRecord, &record, sizeof(TLogRecord));
  return true;
}

// A connection's UserData is the application's object; the engine keeps
// it as an untyped pointer.
db::TObject* ConnectionUserObject(void* UserData) {
  return static_cast<db::TObject*>(UserData);
}

bool ServerConnectBridge(TClientData ClientData, bool IsEncrypted, std::string& ConnectAddress,
                         void*& UserData) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (!engine.OnServerConnect) return true;
  db::TObject* user = ConnectionUserObject(UserData);
  engine.OnServerConnect(&engine, IsEncrypted, db::FromEngineText(ConnectAddress), user);
  UserData = user;
  return true;
}

bool ServerReconnectBridge(TClientData ClientData, bool IsEncrypted, std::string& ConnectAddress,
                           void* UserData) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (engine.OnServerReconnect)
    engine.OnServerReconnect(&engine, IsEncrypted, db::FromEngineText(ConnectAddress),
                             ConnectionUserObject(UserData));
  return true;
}

bool ServerLoginBridge(TClientData ClientData, std::string& UserName, void* UserData) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (engine.OnServerLogin)
    engine.OnServerLogin(&engine, db::FromEngineText(UserName), ConnectionUserObject(UserData));
  return true;
}

bool ServerLogoutBridge(TClientData ClientData, void*& UserData) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (!engine.OnServerLogout) return true;
  db::TObject* user = ConnectionUserObject(UserData);
  engine.OnServerLogout(&engine, user);
  UserData = user;
  return true;
}

bool ServerDisconnectBridge(TClientData ClientData, void* UserData,
                            std::string& LastConnectAddress) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (engine.OnServerDisconnect)
    engine.OnServerDisconnect(&engine, ConnectionUserObject(UserData),
                              db::FromEngineText(LastConnectAddress));
  return true;
}

bool ServerScheduledEventBridge(TClientData ClientData, std::string& EventName, bool& Completed) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (engine.OnServerScheduledEvent)
    engine.OnServerScheduledEvent(&engine, db::FromEngineText(EventName), Completed);
  return true;
}

// The caller's parameters become the session component's RemoteParams;
// what the handler leaves there is the reply.
bool ServerProcedureBridge(TClientData ClientData, TDataSession* DataSession,
                           std::string& ProcedureName, TServerProcedureParams& Params) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  Params.Output.Clear();
  if (!engine.OnServerProcedure || DataSession == nullptr) return true;
  TVORTAQSession* session = SessionFor(engine, DataSession);
  session->RemoteParams().LoadParameterList(Params.Input);
  engine.OnServerProcedure(&engine, session, db::FromEngineText(ProcedureName));
  Params.Output = session->RemoteParams().CreateParameterList();
  return true;
}

// --- Registered by the setters -----------------------------------------------------

bool CryptoInitBridge(TClientData ClientData, const void* Key, std::uint32_t KeyLen,
                      void*& OutData, std::uint32_t& OutDataBytes) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (engine.OnCryptoInit()) engine.OnCryptoInit()(&engine, Key, KeyLen, OutData, OutDataBytes);
  return true;
}

bool EncryptBlockBridge(TClientData ClientData, void* Data, void* BlockBuffer) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (engine.OnEncryptBlock()) engine.OnEncryptBlock()(&engine, Data, BlockBuffer);
  return true;
}

bool DecryptBlockBridge(TClientData ClientData, void* Data, void* BlockBuffer) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (engine.OnDecryptBlock()) engine.OnDecryptBlock()(&engine, Data, BlockBuffer);
  return true;
}

bool CryptoResetBridge(TClientData ClientData, void* Data) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (engine.OnCryptoReset()) engine.OnCryptoReset()(&engine, Data);
  return true;
}

bool CompressBridge(TClientData ClientData, const void* InBuffer, std::uint32_t InBytes,
                    std::uint8_t Level, void*& OutBuffer, std::uint32_t& OutBytes) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (engine.OnCompress()) engine.OnCompress()(&engine, InBuffer, InBytes, Level, OutBuffer, OutBytes);
  return true;
}

bool DecompressBridge(TClientData ClientData, const void* InBuffer, std::uint32_t InBytes,
                      void*& OutBuffer, std::uint32_t& OutBytes) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (engine.OnDecompress()) engine.OnDecompress()(&engine, InBuffer, InBytes, OutBuffer, OutBytes);
  return true;
}

bool TextIndexFilterBridge(TClientData ClientData, std::string& TableName, std::string& FieldName,
                           std::string& Text) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (!engine.OnTextIndexFilter()) return true;
  std::string text = db::FromEngineText(Text);
  engine.OnTextIndexFilter()(&engine, db::FromEngineText(TableName), db::FromEngineText(FieldName),
                             text);
  Text = db::ToEngineText(text);
  return true;
}

bool TextIndexTokenFilterBridge(TClientData ClientData, std::string& TableName,
                                std::string& FieldName, std::string& TextIndexToken,
                                bool& Include) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  if (engine.OnTextIndexTokenFilter())
    engine.OnTextIndexTokenFilter()(&engine, db::FromEngineText(TableName),
                                    db::FromEngineText(FieldName),
                                    db::FromEngineText(TextIndexToken), Include);
  return true;
}

// The engine's result buffer for a custom function.
constexpr std::size_t kResultBufferSize = 513;
constexpr std::size_t kMaxResultText = kResultBufferSize - 1;

template <class T>
void Store(std::uint8_t* Buffer, T Value) {
  std::memcpy(Buffer, &Value, sizeof(T));
}

// The Result's native engine type and its bytes in Buffer; false for a
// Variant kind that has none.
bool StoreVariant(const db::Variant& Result, std::uint8_t* Buffer, std::uint8_t& Type,
                  std::uint16_t& Size) {
  switch (Result.VarType()) {
    case db::varSmallint:
    case db::varByte:
      Store(Buffer, static_cast<std::int16_t>(Result.AsInteger()));
      Type = ftSmallInt;
      Size = 2;
      return true;
    case db::varInteger:
      Store(Buffer, static_cast<std::int32_t>(Result.AsInteger()));
      Type = ftInteger;
      Size = 4;
      return true;
    case db::varSingle:
    case db::varDouble:
      Store(Buffer, Result.AsDouble());
      Type = ftFloat;
      Size = 8;
      return true;
    case db::varCurrency: {
      TBcd bcd{};
      db::CurrToBCD(Result.AsCurrency(), bcd, 4);
      static_assert(sizeof(TBcd) == 34);
      Store(Buffer, bcd);
      Type = ftBCD;
      Size = sizeof(TBcd);
      return true;
    }
    case db::varDate:
      Store(Buffer, db::TimeStampToMSecs(db::DateTimeToTimeStamp(Result.AsDate())));
      Type = ftTimeStamp;
      Size = 8;
      return true;
    case db::varBoolean:
      Store(Buffer, static_cast<std::int16_t>(Result.AsBoolean() ? 1 : 0));
      Type = ftBoolean;
      Size = 2;
      return true;
    case db::varString:
    case db::varUString:
    case db::varOleStr: {
      std::string text = Result.VarType() == db::varString ? Result.AsAnsiString()
                                                           : db::ToEngineText(Result.AsString());
      if (text.size() > kMaxResultText) text.resize(kMaxResultText);
      std::memcpy(Buffer, text.data(), text.size());
      Type = ftString;
      Size = static_cast<std::uint16_t>(text.size() + 1);
      return true;
    }
    default:
      return false;
  }
}

// The parameter buffer of the call, as the parameters' loader reads it.
TStatementParams CallParams(const TCustomFunctionCall& Call,
                            std::vector<const TFieldDefinition*>& Definitions,
                            std::vector<TParamBlob>& Blobs) {
  std::size_t end = 0;
  for (std::uint8_t i = 0; i < Call.ParamCount; ++i) {
    const TFieldDefinition& def = Call.ParamDefinitions[i];
    Definitions.push_back(&def);
    const std::size_t slot = def.DataType == ftBlob ? 8 : def.DataSize;
    end = std::max(end, static_cast<std::size_t>(def.Offset) + 1 + slot);
  }
  for (const TFunctionArgBlob& blob : Call.Blobs) Blobs.push_back({blob.Data, blob.Length});
  TStatementParams params;
  params.ParamDefs = Definitions;
  params.ParamData = std::span<const std::uint8_t>(Call.ParamValues, Call.ParamValues ? end : 0);
  params.Blobs = Blobs;
  return params;
}

bool CustomFunctionBridge(TClientData ClientData, const TCustomFunctionCall& Call,
                          std::int32_t& ResultSize, void*& ResultBuffer) {
  TVORTAQEngine& engine = EngineOf(ClientData);
  ResultBuffer = nullptr;
  ResultSize = 0;
  if (!engine.OnCustomFunction()) return true;
  db::Variant result;
  {
    TVORTAQParams params(&engine);
    std::vector<const TFieldDefinition*> definitions;
    std::vector<TParamBlob> blobs;
    params.LoadParamBuffer(CallParams(Call, definitions, blobs));
    engine.OnCustomFunction()(&engine, std::string(Call.FunctionName), &params, result);
  }
  if (result.IsEmptyOrNull()) return true;

  if (Call.ResultType == ftBlob) {
    if (!result.IsStr()) return true;
    const std::string text = result.VarType() == db::varString ? result.AsAnsiString()
                                                               : db::ToEngineText(result.AsString());
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(text.size() + 1));
    if (buffer == nullptr) throw std::bad_alloc();
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    ResultBuffer = buffer;
    ResultSize = static_cast<std::int32_t>(text.size() + 1);
    return true;
  }

  auto* buffer = static_cast<std::uint8_t*>(std::calloc(kResultBufferSize, 1));
  if (buffer == nullptr) throw std::bad_alloc();
  std::uint8_t type = 0;
  std::uint16_t size = 0;
  if (!StoreVariant(result, buffer, type, size)) {
    std::free(buffer);
    return true;
  }
  const std::uint8_t dest = Call.ResultType;
  std::uint16_t destSize = GetDataTypeSize(dest, 0);
  if (type != dest) {
    if (destSize == 0 || destSize > kResultBufferSize ||
        !ConvertFieldValue(type, size, 4, dest, destSize, 4, buffer)) {
      std::free(buffer);
      return true;
    }
  }
  if (dest == ftString) {
    buffer[kMaxResultText] = 0;
    destSize = static_cast<std::uint16_t>(std::strlen(reinterpret_cast<char*>(buffer)) + 1);
  }
  ResultBuffer = buffer;
  ResultSize = destSize;
  return true;
}

}  // namespace

TVORTAQSession* TVORTAQEngine::FindSessionByHandle(const TDataSession* DataSession) const {
  std::lock_guard<std::recursive_mutex> guard(FSessionSection);
  for (TVORTAQSession* session : FSessions)
    if (session->Handle() == DataSession) return session;
  return nullptr;
}

// --- Registration ------------------------------------------------------------------

void TEngineBridges::Register(TVORTAQEngine& Engine) {
  const auto data = reinterpret_cast<TClientData>(&Engine);
  TDataEngine& e = *Engine.FHandle;
  e.SetTriggerCallback(data, &TriggerBridge);
  e.SetErrorCallback(data, &ErrorBridge);
  e.SetServerStartCallback(data, &ServerStartBridge);
  e.SetServerStopCallback(data, &ServerStopBridge);
  e.SetServerLogEventCallback(data, &ServerLogEventBridge);
  e.SetServerLogCountCallback(data, &ServerLogCountBridge);
  e.SetServerLogRecordCallback(data, &ServerLogRecordBridge);
  e.SetServerConnectCallback(data, &ServerConnectBridge);
  e.SetServerReconnectCallback(data, &ServerReconnectBridge);
  e.SetServerLoginCallback(data, &ServerLoginBridge);
  e.SetServerLogoutCallback(data, &ServerLogoutBridge);
  e.SetServerDisconnectCallback(data, &ServerDisconnectBridge);
  e.SetServerScheduledEventCallback(data, &ServerScheduledEventBridge);
  e.SetServerProcedureCallback(data, &ServerProcedureBridge);
}

void TEngineBridges::Unregister(TVORTAQEngine& Engine) {
  TDataEngine& e = *Engine.FHandle;
  e.SetTriggerCallback(0, nullptr);
  e.SetErrorCallback(0, nullptr);
  e.SetServerStartCallback(0, nullptr);
  e.SetServerStopCallback(0, nullptr);
  e.SetServerLogEventCallback(0, nullptr);
  e.SetServerLogCountCallback(0, nullptr);
  e.SetServerLogRecordCallback(0, nullptr);
  e.SetServerConnectCallback(0, nullptr);
  e.SetServerReconnectCallback(0, nullptr);
  e.SetServerLoginCallback(0, nullptr);
  e.SetServerLogoutCallback(0, nullptr);
  e.SetServerDisconnectCallback(0, nullptr);
  e.SetServerScheduledEventCallback(0, nullptr);
  e.SetServerProcedureCallback(0, nullptr);
}

namespace {

// Stores a handler and registers its bridge, or no hook when cleared.
template <class Event, class Callback>
void Hook(TVORTAQEngine& Engine, Event& Field, Event Value, TDataEngine* Handle,
          void (TDataEngine::*Setter)(TClientData, Callback), Callback Bridge) {
  Field = std::move(Value);
  if (Field) {
    (Handle->*Setter)(reinterpret_cast<TClientData>(&Engine), Bridge);
  } else {
    (Handle->*Setter)(0, nullptr);
  }
}

}  // namespace

void TVORTAQEngine::SetOnCryptoInit(TCryptoInitEvent Value) {
  Hook(*this, FOnCryptoInit, std::move(Value), FHandle, &TDataEngine::SetCryptoInitCallback,
       pCryptoInitCallback{&CryptoInitBridge});
}

void TVORTAQEngine::SetOnEncryptBlock(TEncryptBlockEvent Value) {
  Hook(*this, FOnEncryptBlock, std::move(Value), FHandle, &TDataEngine::SetEncryptBlockCallback,
       pEncryptBlockCallback{&EncryptBlockBridge});
}

void TVORTAQEngine::SetOnDecryptBlock(TDecryptBlockEvent Value) {
  Hook(*this, FOnDecryptBlock, std::move(Value), FHandle, &TDataEngine::SetDecryptBlockCallback,
       pDecryptBlockCallback{&DecryptBlockBridge});
}

void TVORTAQEngine::SetOnCryptoReset(TCryptoResetEvent Value) {
  Hook(*this, FOnCryptoReset, std::move(Value), FHandle, &TDataEngine::SetCryptoResetCallback,
       pCryptoResetCallback{&CryptoResetBridge});
}

void TVORTAQEngine::SetOnCompress(TCompressEvent Value) {
  Hook(*this, FOnCompress, std::move(Value), FHandle, &TDataEngine::SetCompressCallback,
       pCompressCallback{&CompressBridge});
}

void TVORTAQEngine::SetOnDecompress(TDecompressEvent Value) {
  Hook(*this, FOnDecompress, std::move(Value), FHandle, &TDataEngine::SetDecompressCallback,
       pDecompressCallback{&DecompressBridge});
}

void TVORTAQEngine::SetOnTextIndexFilter(TTextIndexFilterEvent Value) {
  Hook(*this, FOnTextIndexFilter, std::move(Value), FHandle,
       &TDataEngine::SetTextIndexFilterCallback, pTextIndexFilterCallback{&TextIndexFilterBridge});
}

void TVORTAQEngine::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent Value) {
  Hook(*this, FOnTextIndexTokenFilter, std::move(Value), FHandle,
       &TDataEngine::SetTextIndexTokenFilterCallback,
       pTextIndexTokenFilterCallback{&TextIndexTokenFilterBridge});
}

void TVORTAQEngine::SetOnCustomFunction(TCustomFunctionEvent Value) {
  Hook(*this, FOnCustomFunction, std::move(Value), FHandle,
       &TDataEngine::SetCustomFunctionCallback, pFunctionCallback{&CustomFunctionBridge});
}

}  // namespace vortaq::components
