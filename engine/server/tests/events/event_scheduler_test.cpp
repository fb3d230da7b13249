// The scheduled events' runs under a fake clock: a thread per due run, the
// in-progress guard, the last run, the log texts, and shutdown waiting for
// runs still going.
#include "server/events/event_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "library/values/date_time.h"

namespace vortaq {
namespace {
namespace event_scheduler_test {

// Runs a TEventScheduler against a clock the tests set and a Host that plays the application. A
// check finds the due events in config_ and starts their runs, which call Host::Callback on other
// threads; the outcome comes back as the event's LastRun and InProgress and as texts in Log. Tests
// therefore set now_, call CheckScheduledEvents and then WaitForRuns before they read results.
// Where a run must be caught midway, they set hold first, wait with WaitRunning and end it with
// Release.
double At(int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0) {
  double date = 0, time = 0;
  EXPECT_TRUE(TryEncodeDate(Year, Month, Day, date));
  EXPECT_TRUE(TryEncodeTime(Hour, Minute, Second, 0, time));
  return date + time;
}

// Runs log from their own threads while the test reads, so both the writing and the counting take
// the mutex. Count matches whole texts, not parts of them.
struct Log : TServerLogSink {
  std::mutex mutex;
  std::vector<std::string> texts;
  void LogEvent(TLogCategory, TLogEventType, const std::string& Text) override {
    std::lock_guard<std::mutex> lock(mutex);
    texts.push_back(Text);
  }
  int Count(const std::string& Text) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(std::count(texts.begin(), texts.end(), Text));
  }
};

// The host: reports completion as told, counts calls per event, and can
// hold a run until released.
struct Host {
  std::mutex mutex;
  // Shared by held callbacks and by WaitRunning, which wait for different conditions; that is why
  // both places that signal it use notify_all.
  std::condition_variable changed;
  std::map<std::string, int> calls;
  // The tests set these flags while no run is going. The one change made during a run, in Release,
  // takes the mutex.
  bool complete = true;
  bool hold = false;
  bool raise = false;
  int running = 0;

  static bool Callback(TClientData Data, std::string& EventName, bool& Completed) {
    // The client data is the host's address as a number, as the fixture registered it.
    Host& h = *reinterpret_cast<Host*>(Data);
    std::unique_lock<std::mutex> lock(h.mutex);
    ++h.calls[EventName];
    // Counted before the wait, so that WaitRunning can see a run that is being held.
    ++h.running;
    h.changed.notify_all();
    // Waiting gives up the mutex, which lets a second event's callback enter and be held as well.
    h.changed.wait(lock, [&] { return !h.hold; });
    --h.running;
    // Thrown after running went down again; unwinding releases the lock, so later calls are not
    // blocked.
    if (h.raise) throw std::runtime_error("disk full");
    Completed = h.complete;
    return true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    hold = false;
    changed.notify_all();
  }
  // Needs hold to be set, or a run could come and go unseen. It waits for the exact number and has
  // no time limit.
  void WaitRunning(int Count) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return running == Count; });
  }
  int Calls(const std::string& Name) {
    std::lock_guard<std::mutex> lock(mutex);
    // A name never called is added with zero, so asking for it gives 0.
    return calls[Name];
  }
};

class EventScheduler : public ::testing::Test {
 protected:
  EventScheduler() : config_(engine_, &log_) {
    engine_.SetServerScheduledEventCallback(reinterpret_cast<TClientData>(&host_), &Host::Callback);
  }

  TConfigEvent Daily(int FromHour, int ToHour) {
    TConfigEvent e;
    e.RunType = rtDaily;
    e.Interval = 1;
    e.StartDate = At(2020, 1, 1);
    e.EndDate = At(2030, 12, 31);
    e.StartTime = At(1899, 12, 30, FromHour);
    e.EndTime = At(1899, 12, 30, ToHour);
    return e;
  }

  // These tests make their checks by hand, so 0 is passed where the timer test passes 20.
  std::unique_ptr<TEventScheduler> Scheduler() {
    return std::make_unique<TEventScheduler>(engine_, config_, log_, 0, [this] { return now_.load(); });
  }

  // The order matters: config_ is built from engine_ and log_, so it must come after them.
  TDataEngine engine_;
  Log log_;
  Host host_;
  TConfiguration config_;
  // Atomic because a scheduler with a timer reads the clock from another thread than the test's.
  std::atomic<double> now_{0};
};

TEST_F(EventScheduler, ACompletedRunSetsTheLastRunToItsScheduledStart) {
  config_.AddEvent("Backup", Daily(2, 3));
  auto s = Scheduler();
  now_ = At(2024, 3, 5, 2, 0, 40);
  s->CheckScheduledEvents();
  // The run has its own thread; without this wait the results below might be read too early.
  s->WaitForRuns();
  EXPECT_EQ(host_.Calls("Backup"), 1);
  TConfigEvent e;
  ASSERT_TRUE(config_.GetEvent("Backup", e));
  EXPECT_DOUBLE_EQ(e.LastRun, At(2024, 3, 5, 2));
  EXPECT_FALSE(e.InProgress);
  EXPECT_EQ(log_.Count("Scheduled event Backup started"), 1);
  EXPECT_EQ(log_.Count("Scheduled event Backup completed"), 1);

  // Still inside the window, but only 1 minute 40 seconds after the recorded start.
  now_ = At(2024, 3, 5, 2, 1, 40);
  s->CheckScheduledEvents();
  now_ = At(2024, 3, 6, 1, 59, 59);
  s->CheckScheduledEvents();
  s->WaitForRuns();
  EXPECT_EQ(host_.Calls("Backup"), 1) << "not again the same day, nor before its time";
  // This is 24 hours and 30 seconds after the recorded 2:00:00. Had the actual 2:00:40 been kept,
  // a full day would be 10 seconds short here and the run would be late.
  now_ = At(2024, 3, 6, 2, 0, 30);
  s->CheckScheduledEvents();
  s->WaitForRuns();
  EXPECT_EQ(host_.Calls("Backup"), 2) << "the next day at the same time of day";
}

TEST_F(EventScheduler, ARunThatDidNotCompleteOrRaisedIsTriedAgainAtTheNextCheck) {
  config_.AddEvent("Backup", Daily(2, 3));
  auto s = Scheduler();
  host_.complete = false;
  now_ = At(2024, 3, 5, 2, 0);
  s->CheckScheduledEvents();
  s->WaitForRuns();
  EXPECT_EQ(log_.Count("Scheduled event Backup did not complete"), 1);
  host_.raise = true;
  // LastRun is still 0 after the incomplete run, so one minute later the event is due again.
  now_ = At(2024, 3, 5, 2, 1);
  s->CheckScheduledEvents();
  s->WaitForRuns();
  EXPECT_EQ(log_.Count("Scheduled event Backup error [disk full]"), 1);
  TConfigEvent e;
  ASSERT_TRUE(config_.GetEvent("Backup", e));
  EXPECT_EQ(e.LastRun, 0);
  EXPECT_FALSE(e.InProgress) << "no longer in progress after a failure";
  EXPECT_EQ(host_.Calls("Backup"), 2);
}

TEST_F(EventScheduler, AnEventInProgressIsNotStartedTwiceAndEventsRunSideBySide) {
  config_.AddEvent("A", Daily(2, 3));
  config_.AddEvent("B", Daily(2, 3));
  auto s = Scheduler();
  host_.hold = true;
  now_ = At(2024, 3, 5, 2, 0);
  s->CheckScheduledEvents();
  // Neither callback can leave while held, so reaching two proves that both runs are inside at the
  // same time.
  host_.WaitRunning(2);
  now_ = At(2024, 3, 5, 2, 1);
  // Both events are still due by the clock, since no last run is set yet; being in progress is
  // what keeps them from starting again.
  s->CheckScheduledEvents();
  EXPECT_EQ(s->RunCount(), 2u);
  TConfigEvent e;
  ASSERT_TRUE(config_.GetEvent("A", e));
  EXPECT_TRUE(e.InProgress);
  host_.Release();
  s->WaitForRuns();
  EXPECT_EQ(host_.Calls("A"), 1);
  EXPECT_EQ(host_.Calls("B"), 1);
}

TEST_F(EventScheduler, AnEventDeletedDuringItsRunStaysDeleted) {
  config_.AddEvent("Temp", Daily(2, 3));
  auto s = Scheduler();
  host_.hold = true;
  now_ = At(2024, 3, 5, 2, 0);
  s->CheckScheduledEvents();
  host_.WaitRunning(1);
  // The run ends after its event is gone. Recording the outcome must not add the event back, yet
  // the completion is still logged.
  ASSERT_TRUE(config_.DeleteEvent("Temp"));
  host_.Release();
  s->WaitForRuns();
  TConfigEvent e;
  EXPECT_FALSE(config_.GetEvent("Temp", e));
  EXPECT_EQ(log_.Count("Scheduled event Temp completed"), 1);
}

TEST_F(EventScheduler, ShutdownWaitsForRunsStillGoing) {
  config_.AddEvent("Long", Daily(2, 3));
  auto s = Scheduler();
  host_.hold = true;
  now_ = At(2024, 3, 5, 2, 0);
  s->CheckScheduledEvents();
  host_.WaitRunning(1);
  std::atomic<bool> destroyed{false};
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // If the destructor did not wait, destroyed would be set long before these 100 milliseconds
    // are over.
    EXPECT_FALSE(destroyed.load()) << "the scheduler went before its run ended";
    host_.Release();
  });
  // Blocks until the releaser lets the held run finish, which is why the release has to come from
  // another thread.
  s.reset();
  destroyed = true;
  releaser.join();
  EXPECT_EQ(log_.Count("Waiting for 1 scheduled event(s) to finish"), 1);
  TConfigEvent e;
  ASSERT_TRUE(config_.GetEvent("Long", e));
  EXPECT_FALSE(e.InProgress);
  // A run that finishes during shutdown is recorded like any other.
  EXPECT_DOUBLE_EQ(e.LastRun, At(2024, 3, 5, 2));
}

TEST_F(EventScheduler, WithoutAHostARunDoesNotComplete) {
  // Replaces the host that the fixture registered.
  engine_.SetServerScheduledEventCallback(0, nullptr);
  TConfigEvent once = Daily(2, 3);
  once.RunType = rtOnce;
  config_.AddEvent("Once", once);
  auto s = Scheduler();
  now_ = At(2024, 3, 5, 2, 30);
  s->CheckScheduledEvents();
  s->WaitForRuns();
  EXPECT_EQ(log_.Count("Scheduled event Once did not complete"), 1);
  TConfigEvent e;
  ASSERT_TRUE(config_.GetEvent("Once", e));
  // A once event with a last run would never be due again, so a run nobody carried out must not
  // set one.
  EXPECT_EQ(e.LastRun, 0);
}

TEST_F(EventScheduler, TheTimerChecksOnItsOwn) {
  config_.AddEvent("Backup", Daily(2, 3));
  now_ = At(2024, 3, 5, 2, 0);
  TEventScheduler s(engine_, config_, log_, 20, [this] { return now_.load(); });
  // The deadline just bounds a failing test on a slow machine; the loop leaves as soon as the
  // first call is seen.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (host_.Calls("Backup") == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Later checks find the clock unchanged at 2:00 and, once the run is recorded, nothing due.
  EXPECT_EQ(host_.Calls("Backup"), 1);
}

}  // namespace event_scheduler_test
}  // namespace
}  // namespace vortaq
