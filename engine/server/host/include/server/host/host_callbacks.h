// THostCallbacks: what this program does when the server engine calls its
// host.
//
//  - Log records go to the log (THostLog) as one escaped line and into the
//    bounded record store, which also answers the log-count and
//    log-record questions.
//  - A scheduled event runs its command (TEventCommand); it completed when
//    the command exited 0 in time.
//  - Connects, reconnects, logins, logouts and disconnects are only
//    counted. The server tells a session's end (its log-out) also for a
//    session that never logged in (a refused log-in, a connection that
//    only connected); those are counted apart, so log-outs never outnumber
//    log-ins. Each session is told apart by a number the connect
//    notification leaves in its user data.
//  - A procedure call runs the procedure handler the program was given,
//    which reads the call's parameters and leaves the reply's; without one
//    every call is refused with the engine's 11300 naming the procedure
//    (the configuration may list procedures no handler serves).
// The server serialises the log callbacks under its log lock and calls the
// session notifications under its session lock; the counters are atomic
// and events may run on several threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "server/host/event_command.h"
#include "server/host/host_log.h"
#include "server/host/log_record_store.h"

namespace vortaq {

class TDataEngine;
struct TServerProcedureParams;

// Runs one server procedure: Params.Input holds the caller's parameters,
// Params.Output receives the reply's. An exception is the caller's error.
using THostProcedureHandler =
    std::function<void(const std::string& ProcedureName, TServerProcedureParams& Params)>;

struct THostCounters {
  std::atomic<std::int64_t> Connects{0}, Reconnects{0}, Logins{0}, Logouts{0}, Disconnects{0};
  // Sessions that ended without having logged in.
  std::atomic<std::int64_t> EndedWithoutLogin{0};
};

class THostCallbacks {
 public:
  THostCallbacks(THostLog& Log, TLogRecordStore& Records, TEventCommand& Events,
                 THostProcedureHandler Procedures = {})
      : FLog(Log), FRecords(Records), FEvents(Events), FProcedures(std::move(Procedures)) {}

  // Registers every host callback of Engine with this object; Unregister
  // takes them back (before this object goes).
  void Register(TDataEngine& Engine);
  static void Unregister(TDataEngine& Engine);

  const THostCounters& Counters() const { return FCounters; }
  // One line with the counters, for the log at the end.
  std::string CountersText() const;

 private:
  static THostCallbacks& Self(std::intptr_t ClientData) {
    return *reinterpret_cast<THostCallbacks*>(ClientData);
  }

  THostLog& FLog;
  TLogRecordStore& FRecords;
  TEventCommand& FEvents;
  THostProcedureHandler FProcedures;
  THostCounters FCounters;
  std::atomic<std::uintptr_t> FNextSession{0};
  std::mutex FLoggedInLock;
  std::set<void*> FLoggedIn;  // the sessions logged in, by their number
};

}  // namespace vortaq
