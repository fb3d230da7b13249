// The engine exception as the components raise and the application catches
// it.
//
// EVORTAQEngineError is the engine's one exception (base/engine_error.h),
// a database error (EDatabaseError), so the datasets' error events see
// engine failures too. Its text is "VORTAQ Engine Error # <code> <message>"
// with the engine's message for the code, in the engine's code page. It
// carries, under these names:
//   ErrorCode                      the 16-bit code
//   OSErrorNumber, SocketErrorNumber
//                                  the operating-system and socket numbers
//                                  of the failure, 0 when it had none
//   RemoteName, UserName, DatabaseName, TableName, FieldName, IndexName,
//   ErrorMessage, ProcedureName, EventName
//                                  the names its message needs (8-bit)
//   Line, Column                   the place of a filter or SQL error
//
// Every engine failure is raised through the engine object's RaiseError,
// which records the failure as the engine's last error and builds the
// exception from that record while it holds the engine's error lock: each
// exception carries the context of its own failure, also when threads fail
// at once. RaiseEngineError is the components' way into that path.
#pragma once

#include <cstdint>

#include "base/engine_error.h"

namespace vortaq::components {

using vortaq::EVORTAQEngineError;
using vortaq::TErrorNames;

// Records the failure on the process's engine object (the engine
// component's Handle) and raises the engine exception for it. Never
// returns.
[[noreturn]] void RaiseEngineError(std::uint16_t ErrorCode, const TErrorNames& Names = {});

}  // namespace vortaq::components
