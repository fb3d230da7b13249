// Triggers and error hooks: the application's code around each insert,
// update and delete of a record.
//
// The cursor calls TDataEngine::Trigger before and after each record
// operation and, when an operation raises, TDataEngine::Error with a
// response set to kErrorFail; it then re-raises the operation's exception
// (fail), raises EAbort instead (abort: the operation ends silently), or
// runs the whole operation again, triggers included (retry). It skips both
// when its triggers are suppressed.
//
// While the application's callback runs, its session is marked as inside
// the engine (InsideEngineBracket). The mark is put back as it was when the
// callback returns or raises, so a trigger that runs while the session is
// already inside the engine leaves the mark set for the outermost caller.
#pragma once

#include <cstdint>

#include "base/abort.h"
#include "core/sessions/data_session.h"

namespace vortaq {

// Trigger types.
inline constexpr std::uint8_t kTriggerBeforeInsert = 0;
inline constexpr std::uint8_t kTriggerAfterInsert = 1;
inline constexpr std::uint8_t kTriggerBeforeUpdate = 2;
inline constexpr std::uint8_t kTriggerAfterUpdate = 3;
inline constexpr std::uint8_t kTriggerBeforeDelete = 4;
inline constexpr std::uint8_t kTriggerAfterDelete = 5;

// Error types: the failed operation.
inline constexpr std::uint8_t kErrorInsert = 0;
inline constexpr std::uint8_t kErrorUpdate = 1;
inline constexpr std::uint8_t kErrorDelete = 3;

// Error responses.
inline constexpr std::uint8_t kErrorFail = 0;
inline constexpr std::uint8_t kErrorAbort = 1;
inline constexpr std::uint8_t kErrorRetry = 2;

// Marks a session as inside the engine for the lifetime of the bracket and
// clears the mark again at its end only when it was clear at its start. A
// null session is left alone.
class InsideEngineBracket {
 public:
  explicit InsideEngineBracket(TDataSession* Session)
      : FSession(Session), FWasInside(Session != nullptr && Session->InsideEngine()) {
    if (FSession != nullptr) FSession->SetInsideEngine(true);
  }
  ~InsideEngineBracket() {
    if (FSession != nullptr && !FWasInside) FSession->SetInsideEngine(false);
  }

  InsideEngineBracket(const InsideEngineBracket&) = delete;
  InsideEngineBracket& operator=(const InsideEngineBracket&) = delete;

 private:
  TDataSession* FSession;
  bool FWasInside;
};

}  // namespace vortaq
