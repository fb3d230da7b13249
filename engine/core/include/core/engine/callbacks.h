// The callback types of the engine object's slots.
//
// Every replaceable service and every host notification of the engine is a
// slot: a client value and a plain function. The engine hands the client
// value back unchanged as the first argument of each call; the Boolean that
// each callback returns is ignored. An empty slot (no function) means the
// built-in behaviour, or no notification. Client values are pointer-sized,
// so that a host may pass the address of its own object.
//
// Memory that a callback hands to the engine (cipher contexts, compressed
// and expanded buffers, custom-function definitions and results) comes from
// std::malloc and is freed by its receiver with std::free.
//
// The slots are plain fields without a lock: they are set while the engine
// is configured, before sessions run.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace vortaq {

using TClientData = std::intptr_t;

class TDataSession;
class TDataDirectory;
class TDataCursor;
struct TFunctionDefinition;
struct TCustomFunctionCall;
struct TDataLogRecord;
struct TServerProcedureParams;

// Encryption (see core/services/crypto.h). The context block a crypto-init
// callback returns is opaque to the engine; the block callbacks encipher or
// decipher 8 bytes in place and keep their chaining state in the context.
using pCryptoInitCallback = bool (*)(TClientData ClientData, const void* Key, std::uint32_t KeyLen,
                                     void*& OutData, std::uint32_t& OutDataBytes);
using pEncryptBlockCallback = bool (*)(TClientData ClientData, void* Data, void* BlockBuffer);
using pDecryptBlockCallback = bool (*)(TClientData ClientData, void* Data, void* BlockBuffer);
using pCryptoResetCallback = bool (*)(TClientData ClientData, void* Data);

// Compression (see core/services/compression.h).
using pCompressCallback = bool (*)(TClientData ClientData, const void* InBuffer,
                                   std::uint32_t InBytes, std::uint8_t Level, void*& OutBuffer,
                                   std::uint32_t& OutBytes);
using pDecompressCallback = bool (*)(TClientData ClientData, const void* InBuffer,
                                     std::uint32_t InBytes, void*& OutBuffer,
                                     std::uint32_t& OutBytes);

// Full-text indexing: the text filter may replace the text to be indexed;
// the token filter may clear Include to leave a word out.
using pTextIndexFilterCallback = bool (*)(TClientData ClientData, std::string& TableName,
                                          std::string& FieldName, std::string& Text);
using pTextIndexTokenFilterCallback = bool (*)(TClientData ClientData, std::string& TableName,
                                               std::string& FieldName, std::string& TextIndexToken,
                                               bool& Include);

// Custom functions (see core/hooks/custom_functions.h). The call callback
// leaves ResultBuffer null for a null result, else a block of ResultSize
// bytes. The get-functions callback stores one new definition per declared
// function in FunctionDefinitions[0 .. HighIndex] and their number in
// FunctionCount.
using pFunctionCallback = bool (*)(TClientData ClientData, const TCustomFunctionCall& Call,
                                   std::int32_t& ResultSize, void*& ResultBuffer);
using pGetFunctionsCallback = bool (*)(TClientData ClientData, std::uint16_t& FunctionCount,
                                       TFunctionDefinition** FunctionDefinitions,
                                       std::uint16_t HighIndex);

// Triggers and error hooks (see core/hooks/record_hooks.h).
using pTriggerCallback = bool (*)(TClientData ClientData, std::uint8_t TriggerType,
                                  TDataSession* DataSession, TDataDirectory* DataDirectory,
                                  TDataCursor* DataCursor, std::int32_t RecordNumber,
                                  void* RecordBuffer, const void* OldRecordBuffer);
using pErrorCallback = bool (*)(TClientData ClientData, std::uint8_t ErrorType,
                                TDataSession* DataSession, TDataDirectory* DataDirectory,
                                TDataCursor* DataCursor, std::int32_t RecordNumber,
                                void* RecordBuffer, const std::exception& E,
                                std::uint8_t& Response);

// Database server notifications. UserData is the host's own object for one
// connection, given by the connect callback and handed back afterwards.
using pServerNotifyCallback = bool (*)(TClientData ClientData);
using pServerLogEventCallback = bool (*)(TClientData ClientData, const TDataLogRecord& LogRecord);
using pServerLogCountCallback = bool (*)(TClientData ClientData, std::int32_t& LogCount);
using pServerLogRecordCallback = bool (*)(TClientData ClientData, std::int32_t Number,
                                          TDataLogRecord& LogRecord);
using pServerConnectCallback = bool (*)(TClientData ClientData, bool IsEncrypted,
                                        std::string& ConnectAddress, void*& UserData);
using pServerReconnectCallback = bool (*)(TClientData ClientData, bool IsEncrypted,
                                          std::string& ConnectAddress, void* UserData);
using pServerLoginCallback = bool (*)(TClientData ClientData, std::string& UserName,
                                      void* UserData);
using pServerLogoutCallback = bool (*)(TClientData ClientData, void*& UserData);
using pServerDisconnectCallback = bool (*)(TClientData ClientData, void* UserData,
                                           std::string& LastConnectAddress);
using pServerScheduledEventCallback = bool (*)(TClientData ClientData, std::string& EventName,
                                               bool& Completed);
using pServerProcedureCallback = bool (*)(TClientData ClientData, TDataSession* DataSession,
                                          std::string& ProcedureName,
                                          TServerProcedureParams& Params);

}  // namespace vortaq
