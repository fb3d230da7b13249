// Triggers and error hooks: the callbacks, run with the session marked as
// inside the engine.
#include "core/hooks/record_hooks.h"

#include "core/engine/data_engine.h"

namespace vortaq {

// Passes record events and errors to the registered callbacks with their client data. Without a
// callback, each method returns before the session is touched; otherwise the bracket lasts until
// the method ends, even when the callback throws.
void TDataEngine::Trigger(std::uint8_t TriggerType, TDataSession* DataSession,
                          TDataDirectory* DataDirectory, TDataCursor* DataCursor,
                          std::int32_t RecordNumber, void* RecordBuffer,
                          const void* OldRecordBuffer) {
  if (FTriggerCallback == nullptr) return;
  InsideEngineBracket inside(DataSession);
  FTriggerCallback(FTriggerClientData, TriggerType, DataSession, DataDirectory, DataCursor,
                   RecordNumber, RecordBuffer, OldRecordBuffer);
}

// Response goes to the callback by reference; without one it keeps the caller's value, so the
// caller must set it beforehand.
void TDataEngine::Error(std::uint8_t ErrorType, TDataSession* DataSession,
                        TDataDirectory* DataDirectory, TDataCursor* DataCursor,
                        std::int32_t RecordNumber, void* RecordBuffer, const std::exception& E,
                        std::uint8_t& Response) {
  if (FErrorCallback == nullptr) return;
  InsideEngineBracket inside(DataSession);
  FErrorCallback(FErrorClientData, ErrorType, DataSession, DataDirectory, DataCursor, RecordNumber,
                 RecordBuffer, E, Response);
}

}  // namespace vortaq
