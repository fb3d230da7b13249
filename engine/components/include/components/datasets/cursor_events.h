// The events of long cursor operations (building an index, altering,
// copying, optimizing, verifying, repairing and upgrading a table, moving
// records in and out) and the relay that feeds them from the cursor's
// callbacks.
//
// TCursorEvents installs, for its lifetime, a relay for each assigned
// event given on a cursor and takes them all off again when it goes, also
// when the operation fails: the table's own cursor never keeps a relay to
// a stack object. An event that is not assigned gets no relay at all, and
// the engine is asked to send a kind of callback (SendProgress, SendLog,
// SendDataLost) exactly when its event is assigned. This matters for data
// loss: a cursor with a data-lost callback drops what does not fit and
// asks, one without refuses with its error, so without an OnDataLost
// handler nothing is dropped silently.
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
using TDataLostEvent =
    std::function<void(db::TObject* Sender, std::uint8_t Cause, const std::string& ContextInfo,
                       bool& Continue, bool& StopAsking)>;

class TCursorEvents {
 public:
  TCursorEvents(TDataCursor& Cursor, db::TObject* Sender);
  ~TCursorEvents();
  TCursorEvents(const TCursorEvents&) = delete;
  TCursorEvents& operator=(const TCursorEvents&) = delete;

  // Each relays the event from now on when it is assigned; the event must
  // outlive this object.
  void Progress(const TProgressEvent& Event);
  void SteppedProgress(const TSteppedProgressEvent& Event);
  void Log(const TLogEvent& Event);
  void DataLost(const TDataLostEvent& Event);

  bool SendProgress() const;
  bool SendLog() const { return FLog != nullptr; }
  bool SendDataLost() const { return FDataLost != nullptr; }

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
