// The relay of a cursor's progress, log and data-lost callbacks to the
// components' events (contract in cursor_events.h).
#include "components/datasets/cursor_events.h"

#include "db/values/engine_text.h"

namespace vortaq::components {

// The callbacks carry this object's address, so it must stay in place, and the cursor must outlive
// it.
TCursorEvents::TCursorEvents(TDataCursor& Cursor, db::TObject* Sender)
    : FCursor(Cursor), FSender(Sender) {}

TCursorEvents::~TCursorEvents() {
  // Only callbacks set through this object are removed; the others on the cursor are left alone.
  if (FProgress != nullptr) FCursor.SetProgressCallback(0, nullptr);
  if (FSteppedProgress != nullptr) FCursor.SetSteppedProgressCallback(0, nullptr);
  if (FLog != nullptr) FCursor.SetLogCallback(0, nullptr);
  if (FDataLost != nullptr) FCursor.SetDataLostCallback(0, nullptr);
}

void TCursorEvents::Progress(const TProgressEvent& Event) {
  // An empty event sets no callback and leaves the pointer null, so SendProgress and the
  // destructor pass over it.
  if (!Event) return;
  // Keeps a pointer, not a copy: the event must exist for as long as this object does.
  FProgress = &Event;
  FCursor.SetProgressCallback(reinterpret_cast<TClientData>(this), &RelayProgress);
}

void TCursorEvents::SteppedProgress(const TSteppedProgressEvent& Event) {
  if (!Event) return;
  FSteppedProgress = &Event;
  FCursor.SetSteppedProgressCallback(reinterpret_cast<TClientData>(this), &RelaySteppedProgress);
}

void TCursorEvents::Log(const TLogEvent& Event) {
  if (!Event) return;
  FLog = &Event;
  FCursor.SetLogCallback(reinterpret_cast<TClientData>(this), &RelayLog);
}

void TCursorEvents::DataLost(const TDataLostEvent& Event) {
  if (!Event) return;
  FDataLost = &Event;
  FCursor.SetDataLostCallback(reinterpret_cast<TClientData>(this), &RelayDataLost);
}

bool TCursorEvents::SendProgress() const {
  // Plain and stepped progress both count, so one registered event is enough.
  return FProgress != nullptr || FSteppedProgress != nullptr;
}

bool TCursorEvents::RelayProgress(TClientData ClientData, std::uint16_t PercentDone) {
  const auto* self = reinterpret_cast<const TCursorEvents*>(ClientData);
  // Tested again because the pointer leads to the live event, which may have been emptied since it
  // was registered.
  if (*self->FProgress) (*self->FProgress)(self->FSender, PercentDone);
  return true;
}

bool TCursorEvents::RelaySteppedProgress(TClientData ClientData, const std::string& Step,
                                         std::uint16_t PercentDone) {
  const auto* self = reinterpret_cast<const TCursorEvents*>(ClientData);
  if (*self->FSteppedProgress)
    (*self->FSteppedProgress)(self->FSender, db::FromEngineText(Step), PercentDone);
  return true;
}

bool TCursorEvents::RelayLog(TClientData ClientData, const std::string& LogMessage) {
  const auto* self = reinterpret_cast<const TCursorEvents*>(ClientData);
  if (*self->FLog) (*self->FLog)(self->FSender, db::FromEngineText(LogMessage));
  return true;
}

bool TCursorEvents::RelayDataLost(TClientData ClientData, std::uint8_t Cause,
                                  std::string& ContextInfo, bool& Continue, bool& StopAsking) {
  const auto* self = reinterpret_cast<const TCursorEvents*>(ClientData);
  if (*self->FDataLost) {
    // Causes above dlFieldConversion are reported as dlUnknown, so handlers see no number beyond
    // the known range.
    const std::uint8_t cause = Cause <= dlFieldConversion ? Cause : std::uint8_t{dlUnknown};
    (*self->FDataLost)(self->FSender, cause, db::FromEngineText(ContextInfo), Continue, StopAsking);
  }
  // With an emptied event, Continue and StopAsking go back as the engine set them.
  return true;
}

}  // namespace vortaq::components
