// The engine object's error path: the last-error record and the raise.
//
// RaiseError holds the error lock from the recording of the names until the
// engine exception has been built from them, and releases it as the
// exception leaves, so each exception carries the names of its own failure
// and the record shows the last raise as a whole. The exception itself is
// built and thrown by the shared RaiseError of the error vocabulary, which
// takes over the calling thread's pending numbers.
#include <cstring>
#include <mutex>

#include "core/engine/data_engine.h"
#include "library/os/errors.h"

namespace vortaq {

void TDataEngine::RaiseError(std::uint16_t ErrorCode, const TErrorNames& Names) {
  std::lock_guard<std::recursive_mutex> guard(FErrorSection);
  FLastErrorNumber = ErrorCode;
  FLastOSErrorNumber = PendingOSErrorNumber();
  FLastSocketErrorNumber = PendingSocketErrorNumber();
  // The record's names are short texts.
  FLastError = Names;
  // A write error says why when the system told: a full disk, the size limit.
  if (ErrorCode == VORTAQ_WRITEERR && FLastError.Message.empty()) {
    FLastError.Message = OSErrorCondition(static_cast<std::uint32_t>(FLastOSErrorNumber));
  }
  for (std::string* name :
       {&FLastError.RemoteName, &FLastError.UserName, &FLastError.DatabaseName,
        &FLastError.TableName, &FLastError.FieldName, &FLastError.IndexName, &FLastError.Message,
        &FLastError.ProcedureName, &FLastError.EventName}) {
    if (name->size() > 255) name->resize(255);
  }
  vortaq::RaiseError(ErrorCode, FLastError);
}

void TDataEngine::GetErrorString(std::uint16_t ErrorCode, char* Msg) const {
  const std::string text = GetErrorString(ErrorCode);
  // The shared formatter already cuts to 254 characters.
  std::memcpy(Msg, text.data(), text.size());
  Msg[text.size()] = '\0';
}

std::string TDataEngine::GetErrorString(std::uint16_t ErrorCode) const {
  std::lock_guard<std::recursive_mutex> guard(FErrorSection);
  return vortaq::GetErrorString(ErrorCode, FLastError, FLastOSErrorNumber);
}

std::string TDataEngine::TranslateErrorConstant(std::uint16_t Value) {
  return vortaq::TranslateErrorConstant(Value);
}

std::uint16_t TDataEngine::ConvertExceptionToCode(const std::exception& E) {
  return vortaq::ConvertExceptionToCode(E);
}

std::int32_t TDataEngine::OSError() {
  return vortaq::OSError();
}

std::int32_t TDataEngine::OSErrorNumber() const {
  return PendingOSErrorNumber();
}

std::int32_t TDataEngine::SocketErrorNumber() const {
  return PendingSocketErrorNumber();
}

void TDataEngine::SetSocketErrorNumber(std::int32_t Value) {
  SetPendingSocketErrorNumber(Value);
}

std::uint16_t TDataEngine::LastErrorNumber() const {
  std::lock_guard<std::recursive_mutex> guard(FErrorSection);
  return FLastErrorNumber;
}

std::int32_t TDataEngine::LastOSErrorNumber() const {
  std::lock_guard<std::recursive_mutex> guard(FErrorSection);
  return FLastOSErrorNumber;
}

std::int32_t TDataEngine::LastSocketErrorNumber() const {
  std::lock_guard<std::recursive_mutex> guard(FErrorSection);
  return FLastSocketErrorNumber;
}

TErrorNames TDataEngine::LastErrorNames() const {
  std::lock_guard<std::recursive_mutex> guard(FErrorSection);
  return FLastError;
}

std::string TDataEngine::LastErrorRemoteName() const {
  return LastErrorNames().RemoteName;
}
std::string TDataEngine::LastErrorUserName() const {
  return LastErrorNames().UserName;
}
std::string TDataEngine::LastErrorDatabaseName() const {
  return LastErrorNames().DatabaseName;
}
std::string TDataEngine::LastErrorTableName() const {
  return LastErrorNames().TableName;
}
std::string TDataEngine::LastErrorFieldName() const {
  return LastErrorNames().FieldName;
}
std::string TDataEngine::LastErrorIndexName() const {
  return LastErrorNames().IndexName;
}
std::string TDataEngine::LastErrorMessage() const {
  return LastErrorNames().Message;
}
std::string TDataEngine::LastErrorProcedureName() const {
  return LastErrorNames().ProcedureName;
}
std::string TDataEngine::LastErrorEventName() const {
  return LastErrorNames().EventName;
}
std::int32_t TDataEngine::LastErrorLine() const {
  return LastErrorNames().Line;
}
std::int32_t TDataEngine::LastErrorColumn() const {
  return LastErrorNames().Column;
}

}  // namespace vortaq
