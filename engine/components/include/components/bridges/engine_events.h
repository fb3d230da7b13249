// The event types through which the engine component hands the engine's
// hooks to the application: its own cipher and compressor, text-index
// filters, custom SQL functions, triggers and the insert, update and
// delete error handlers. Sender is always the engine component. In-out
// arguments are the engine's own variables: a handler writes straight into
// them. Memory a handler gives the engine (cipher contexts, compressed and
// expanded buffers) comes from std::malloc; the engine frees it.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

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

}  // namespace vortaq::components
