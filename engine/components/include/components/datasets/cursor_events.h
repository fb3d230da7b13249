// The events of long cursor operations (building an index, altering,
// copying, optimizing, verifying, repairing and upgrading a table, moving
// records in and out) and the relay that feeds them from the cursor's
// callbacks.
//
// TCursorEvents installs, for its lifetime, one relay per event given on a
// cursor and takes them all off again when it goes, also when the
// operation fails: the table's own cursor never keeps a relay to a stack
// object. A relay calls its event only when the event is assigned; the
// engine is asked to send a kind of callback (SendProgress, SendLog,
// SendDataLost) exactly when its event is assigned. A data-lost question
// whose event is not assigned keeps the engine's own answer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "components/databases/vortaq_database.h"
#include "cursor/cursor/data_cursor.h"

namespace vortaq::components {

// Sender and the percentage done.
using TProgressEvent = std::function<void(db::TObject* Sender, std::uint16_t PercentDone)>;

// Why a record or value cannot be carried into a restructured table (the
// cursor's codes, in order).
enum TDataLossCause : std::uint8_t {
  dlUnknown,
  dlKeyViolation,
  dlValidityCheckFail,
  dlFieldDeletion,
  dlFieldConversion
};

// Sender, the cause (a TDataLossCause), what it concerns (an index or a
// field), and the answer: Continue (drop it and go on) and StopAsking.
using TDataLostEvent = std::function<void(db::TObject* Sender, std::uint8_t Cause,
                                          const std::string& ContextInfo, bool& Continue,
                                          bool& StopAsking)>;

class TCursorEvents {
 public:
  TCursorEvents(TDataCursor& Cursor, db::TObject* Sender);
  ~TCursorEvents();
  TCursorEvents(const TCursorEvents&) = delete;
  TCursorEvents& operator=(const TCursorEvents&) = delete;

  // Each relays the event from now on; the event must outlive this object.
  void Progress(const TProgressEvent& Event);
  void SteppedProgress(const TSteppedProgressEvent& Event);
  void Log(const TLogEvent& Event);
  void DataLost(const TDataLostEvent& Event);

  bool SendProgress() const;
  bool SendLog() const { return FLog != nullptr && static_cast<bool>(*FLog); }
  bool SendDataLost() const { return FDataLost != nullptr && static_cast<bool>(*FDataLost); }

 private:
  static bool RelayProgress(TClientData ClientData, std::uint16_t PercentDone);
  static bool RelaySteppedProgress(TClientData ClientData, const std::string& Step,
                                   std::uint16_t PercentDone);
  static bool RelayLog(TClientData ClientData, const std::string& LogMessage);
  static bool RelayDataLost(TClientData ClientData, std::uint8_t Cause, std::string& ContextInfo,
                            bool& Continue, bool& StopAsking);

  TDataCursor& FCursor;
  db::TObject* FSender;
  const TProgressEvent* FProgress = nullptr;
  const TSteppedProgressEvent* FSteppedProgress = nullptr;
  const TLogEvent* FLog = nullptr;
  const TDataLostEvent* FDataLost = nullptr;
};

}  // namespace vortaq::components
