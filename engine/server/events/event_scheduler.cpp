/*
 * Runs due events on threads of their own. A timer calls the check, which joins finished runs,
 * asks EventDue about each event not in progress and starts a thread for those due; the thread
 * calls the engine's callback and records the outcome in the configuration. FRunsLock guards the
 * list of runs and the stopping flag, FClockLock the replaceable clock.
 */
#include "server/events/event_scheduler.h"

#include "core/engine/data_engine.h"
#include "library/os/process.h"
#include "server/events/event_schedule.h"

namespace vortaq {

TEventScheduler::TEventScheduler(TDataEngine& Engine, TConfiguration& Configuration, TServerLogSink& Log,
                                 std::uint32_t CheckInterval, TClock Clock)
    : FEngine(Engine), FConfiguration(Configuration), FLog(Log), FClock(std::move(Clock)) {
  // With an interval of 0 there is no timer, and checks happen only when CheckScheduledEvents is
  // called directly.
  if (CheckInterval != 0) {
    FTimer = std::make_unique<TThreadTimer>();
    FTimer->SetInterval(CheckInterval);
    FTimer->SetOnTimer([this](TThreadTimer&) { CheckScheduledEvents(); });
    FTimer->SetEnabled(true);
  }
}

TEventScheduler::~TEventScheduler() {
  // The check first (its destructor waits for one in progress), then the
  // runs.
  FTimer.reset();
  std::list<std::unique_ptr<TRun>> runs;
  {
    std::lock_guard<std::mutex> guard(FRunsLock);
    // Set under the same lock StartScheduledEvent takes, so no run can join the list after it is
    // swapped out.
    FStopping = true;
    runs.swap(FRuns);
  }
  std::size_t going = 0;
  for (const auto& r : runs) going += r->Done ? 0 : 1;
  if (going != 0) {
    FLog.LogEvent(lcInformation, leScheduledEvent,
                  "Waiting for " + std::to_string(going) + " scheduled event(s) to finish");
  }
  for (auto& r : runs) r->Thread.join();
}

void TEventScheduler::SetClock(TClock Clock) {
  std::lock_guard<std::mutex> guard(FClockLock);
  FClock = std::move(Clock);
}

double TEventScheduler::Now() {
  // The lock is held while the clock runs, so a clock function must not call SetClock or Now.
  std::lock_guard<std::mutex> guard(FClockLock);
  return FClock ? FClock() : OSGetLocalDateTime();
}

void TEventScheduler::CheckScheduledEvents() {
  JoinFinished();
  // Read once, so all events in this check are judged at the same moment.
  const double now = Now();
  for (const std::string& name : FConfiguration.GetEventList()) {
    TConfigEvent event;
    if (!FConfiguration.GetEvent(name, event) || event.InProgress) continue;
    if (EventDue(event, now)) StartScheduledEvent(name, now);
  }
}

void TEventScheduler::StartScheduledEvent(const std::string& Name, double Now) {
  std::lock_guard<std::mutex> guard(FRunsLock);
  if (FStopping) return;
  // In progress from here, so the next check cannot start it again before
  // its thread runs.
  TConfigEvent event;
  // Read again because the event may have been deleted since the check.
  if (!FConfiguration.GetEvent(Name, event)) return;
  FConfiguration.ModifyEventInProgress(Name, true, EventScheduledStart(event, Now));
  auto run = std::make_unique<TRun>();
  TRun& r = *run;
  FRuns.push_back(std::move(run));
  // The lock is still held here, so JoinFinished cannot see Done before Thread is assigned. The
  // run lives behind a unique_ptr, so r stays valid when its list entry moves.
  r.Thread = std::thread([this, &r, Name] {
    Run(Name);
    r.Done = true;
  });
}

void TEventScheduler::Run(const std::string& Name) {
  try {
    FLog.LogEvent(lcInformation, leScheduledEvent, "Scheduled event " + Name + " started");
    // Stays false without a callback, and the run is then logged as not completed. LastRun is left
    // alone in that case, so a later check may start the event again.
    bool completed = false;
    if (FEngine.ServerScheduledEventCallback() != nullptr) {
      std::string name = Name;
      FEngine.ServerScheduledEventCallback()(FEngine.ServerScheduledEventClientData(), name, completed);
    }
    if (completed) {
      FConfiguration.ModifyEventLastRun(Name);
      FLog.LogEvent(lcInformation, leScheduledEvent, "Scheduled event " + Name + " completed");
    } else {
      FLog.LogEvent(lcWarning, leScheduledEvent, "Scheduled event " + Name + " did not complete");
    }
  } catch (const std::exception& e) {
    FLog.LogEvent(lcError, leScheduledEvent, "Scheduled event " + Name + " error [" + e.what() + "]");
  } catch (...) {
    FLog.LogEvent(lcError, leScheduledEvent, "Scheduled event " + Name + " error [unknown]");
  }
  TConfigEvent event;
  // Clears only the progress mark: the start time set at launch is written back as it was.
  const double start = FConfiguration.GetEvent(Name, event) ? event.StartRun : 0;
  FConfiguration.ModifyEventInProgress(Name, false, start);
}

void TEventScheduler::JoinFinished() {
  std::list<std::unique_ptr<TRun>> done;
  {
    std::lock_guard<std::mutex> guard(FRunsLock);
    for (auto it = FRuns.begin(); it != FRuns.end();) {
      if ((*it)->Done) {
        done.push_back(std::move(*it));
        it = FRuns.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined outside the lock, so starting or counting runs does not wait for threads to end.
  for (auto& r : done) r->Thread.join();
}

std::size_t TEventScheduler::RunCount() {
  std::lock_guard<std::mutex> guard(FRunsLock);
  return FRuns.size();
}

// Polls every 5 ms until the list is empty, counting runs started meanwhile. Calling it from
// inside a run would never return, since that run is not Done until its callback ends.
void TEventScheduler::WaitForRuns() {
  for (;;) {
    JoinFinished();
    if (RunCount() == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace vortaq
