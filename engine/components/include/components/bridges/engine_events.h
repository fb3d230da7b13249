// The event types through which the engine component hands the engine's
// hooks to the application: its own cipher and compressor, text-index
// filters, custom SQL functions, triggers, the insert, update and delete
// error handlers, and the events of the database server a server engine
// hosts. Sender is always the engine component. In-out
// arguments are the engine's own variables: a handler writes straight into
// them. Memory a handler gives the engine (cipher contexts, compressed and
// expanded buffers) comes from std::malloc; the engine frees it.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "components/types/log_record.h"
#include "db/classes/component.h"
#include "db/classes/object.h"
#include "db/datasets/data_set.h"
#include "db/values/variant.h"

namespace vortaq::components {

class TVORTAQSession;
class TVORTAQDatabase;
class TVORTAQRecord;
class TVORTAQParams;

using TCryptoInitEvent = std::function<void(db::TObject* Sender, const void* Key, std::uint32_t KeyLen,
                                            void*& OutData, std::uint32_t& OutDataBytes)>;
using TEncryptBlockEvent = std::function<void(db::TObject* Sender, void* Data, void* BlockBuffer)>;
using TDecryptBlockEvent = std::function<void(db::TObject* Sender, void* Data, void* BlockBuffer)>;
using TCryptoResetEvent = std::function<void(db::TObject* Sender, void* Data)>;
using TCompressEvent =
    std::function<void(db::TObject* Sender, const void* InBuffer, std::uint32_t InBytes,
                       std::uint8_t Level, void*& OutBuffer, std::uint32_t& OutBytes)>;
using TDecompressEvent = std::function<void(db::TObject* Sender, const void* InBuffer,
                                            std::uint32_t InBytes, void*& OutBuffer,
                                            std::uint32_t& OutBytes)>;
using TTextIndexFilterEvent =
    std::function<void(db::TObject* Sender, const std::string& TableName,
                       const std::string& FieldName, std::string& TextToIndex)>;
using TTextIndexTokenFilterEvent =
    std::function<void(db::TObject* Sender, const std::string& TableName,
                       const std::string& FieldName, const std::string& TextIndexToken,
                       bool& Include)>;
// FunctionName as the engine passes it (upper-cased). Result starts
// unassigned; unassigned or Null gives SQL NULL.
using TCustomFunctionEvent =
    std::function<void(db::TObject* Sender, const std::string& FunctionName,
                       TVORTAQParams* FunctionParams, db::Variant& Result)>;
using TTriggerEvent =
    std::function<void(db::TObject* Sender, TVORTAQSession* TriggerSession,
                       TVORTAQDatabase* TriggerDatabase, const std::string& TableName,
                       TVORTAQRecord* CurrentRecord)>;
// Action starts at daFail; daRetry runs the operation again with the
// record as the handler left it, daAbort ends it silently.
using TErrorEvent =
    std::function<void(db::TObject* Sender, TVORTAQSession* ErrorSession,
                       TVORTAQDatabase* ErrorDatabase, const std::string& TableName,
                       TVORTAQRecord* CurrentRecord, const std::exception& E,
                       db::TDataAction& Action)>;

// The hosted server's events. They run on the server's connection and
// event threads, several at once: a handler guards what it shares.
// UserData is the application's own object for one connection: what the
// connect handler leaves there comes back to the later events of that
// connection (the server never frees it).
using TServerLogEvent = std::function<void(db::TObject* Sender, const TLogRecord& LogRecord)>;
// LogCount and LogRecord answer an administrator's reading of the log.
using TServerLogCountEvent = std::function<void(db::TObject* Sender, std::int32_t& LogCount)>;
using TServerLogRecordEvent =
    std::function<void(db::TObject* Sender, std::int32_t Number, TLogRecord& LogRecord)>;
using TServerConnectEvent =
    std::function<void(db::TObject* Sender, bool IsEncrypted, const std::string& ConnectAddress,
                       db::TObject*& UserData)>;
using TServerReconnectEvent =
    std::function<void(db::TObject* Sender, bool IsEncrypted, const std::string& ConnectAddress,
                       db::TObject* UserData)>;
using TServerLoginEvent = std::function<void(db::TObject* Sender, const std::string& UserName,
                                             db::TObject* UserData)>;
using TServerLogoutEvent = std::function<void(db::TObject* Sender, db::TObject*& UserData)>;
using TServerDisconnectEvent =
    std::function<void(db::TObject* Sender, db::TObject* UserData,
                       const std::string& LastConnectAddress)>;
// Completed starts false; true marks the event's run done.
using TServerScheduledEvent =
    std::function<void(db::TObject* Sender, const std::string& EventName, bool& Completed)>;
// The procedure reads and changes ServerSession's RemoteParams: what it
// leaves there goes back to the caller.
using TServerProcedureEvent = std::function<void(db::TObject* Sender,
                                                 TVORTAQSession* ServerSession,
                                                 const std::string& ProcedureName)>;

}  // namespace vortaq::components
