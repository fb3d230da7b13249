// TEventScheduler: runs the configuration's scheduled events at their
// times.
//
// Every 60 seconds (on its own timer thread) the check reads the event
// names, skips events that are gone or in progress, and starts each due
// event (event_schedule.h) on a thread of its own. A run marks the event
// in progress with its scheduled start, logs "Scheduled event N started",
// hands the name to the host (the engine's scheduled-event callback) and,
// when the host reports completion, sets the last run to the scheduled
// start (saved) and logs "... completed"; otherwise "... did not
// complete" (a warning); an exception logs "... error [message]". Last,
// always, the event is no longer in progress. Log records carry no client.
//
// Threads: the scheduler keeps every run's thread and joins finished ones
// at each check; its destructor stops the timer, refuses new runs and joins
// every run still going (logging when it has to wait), so no run outlives
// the configuration it uses. The clock is injectable for tests.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "library/objects/thread_timer.h"
#include "server/config/configuration.h"

namespace vortaq {

class TDataEngine;

class TEventScheduler {
 public:
  using TClock = std::function<double()>;  // local date-time

  // CheckInterval 0: no timer; the owner calls CheckScheduledEvents.
  TEventScheduler(TDataEngine& Engine, TConfiguration& Configuration, TServerLogSink& Log,
                  std::uint32_t CheckInterval = 60000, TClock Clock = {});
  ~TEventScheduler();

  TEventScheduler(const TEventScheduler&) = delete;
  TEventScheduler& operator=(const TEventScheduler&) = delete;

  void SetClock(TClock Clock);
  // One check: starts every due event.
  void CheckScheduledEvents();
  // Runs still going or not yet joined.
  std::size_t RunCount();
  // Waits until every started run has ended.
  void WaitForRuns();

 private:
  struct TRun {
    std::thread Thread;
    std::atomic<bool> Done{false};
  };
  void StartScheduledEvent(const std::string& Name, double Now);
  void Run(const std::string& Name);
  void JoinFinished();
  double Now();

  TDataEngine& FEngine;
  TConfiguration& FConfiguration;
  TServerLogSink& FLog;
  std::mutex FClockLock;
  TClock FClock;
  std::mutex FRunsLock;
  std::list<std::unique_ptr<TRun>> FRuns;
  bool FStopping = false;
  // Last: its thread uses everything above.
  std::unique_ptr<TThreadTimer> FTimer;
};

}  // namespace vortaq
