/*
 * Tests a timer that calls its handler on a background thread, each time after a full interval,
 * and starts the period again when a setting changes. The handlers report through TCallLog, TLatch
 * or atomics, which the test thread then waits on or reads. Lower bounds on time are exact because
 * a busy machine can only make calls late, while upper bounds leave slack. Later tests cover the
 * ends of a run: disabling returns without waiting for a running handler, destruction waits for it
 * unless the handler itself destroys the timer, and no thread may remain.
 */
#include "library/objects/thread_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vortaq {
namespace {
namespace thread_timer_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Records when the handler was called. Declare it before the timer so that
// it outlives the timer.
class TCallLog {
 public:
  TTimerEvent Handler() {
    return [this](TThreadTimer&) {
      std::lock_guard<std::mutex> lock(FMutex);
      // The time is taken under the lock, so the entries stand in the order of their times.
      FCalls.push_back(Clock::now());
      FChanged.notify_all();
    };
  }

  // Returns at once if enough calls are already logged. The long default timeout is reached only
  // when the calls never come, and then the result is false.
  bool WaitFor(std::size_t count, Clock::duration timeout = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> lock(FMutex);
    return FChanged.wait_for(lock, timeout, [&] { return FCalls.size() >= count; });
  }

  std::size_t Count() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FCalls.size();
  }

  Clock::time_point At(std::size_t i) {
    std::lock_guard<std::mutex> lock(FMutex);
    // Throws std::out_of_range for a call not logged yet, so callers first wait for it or check
    // Count.
    return FCalls.at(i);
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<Clock::time_point> FCalls;
};

// A one-shot signal between the handler and the test.
class TLatch {
 public:
  // The flag is never cleared, so a Wait that begins after Set returns at once and the signal
  // cannot be missed.
  void Set() {
    std::lock_guard<std::mutex> lock(FMutex);
    FSet = true;
    FChanged.notify_all();
  }
  bool Wait(Clock::duration timeout = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> lock(FMutex);
    return FChanged.wait_for(lock, timeout, [&] { return FSet; });
  }
  bool IsSet() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FSet;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FSet = false;
};

// Finds the "Threads:" line of the process status; the label has 8 characters, and stoi skips the
// blanks after it. Without such a line the result is -1.
int ProcessThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// Stopped threads end shortly after their last call; give them that time.
bool ThreadCountReturnsTo(int baseline) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  // Only a count above the baseline is waited for, so threads that were there before and have
  // since ended do no harm.
  while (ProcessThreadCount() > baseline) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

TEST(ThreadTimer, StartsStoppedWithIntervalOneSecond) {
  TThreadTimer timer;
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_FALSE(timer.OnTimer());
}

TEST(ThreadTimer, DoTimerRunsTheHandlerWithTheTimerAsSender) {
  TThreadTimer timer;
  timer.DoTimer();  // no handler: nothing
  TThreadTimer* sender = nullptr;
  std::thread::id thread;
  // The timer is never enabled, so DoTimer is the only caller, and it runs the handler on the
  // calling thread. That is why plain locals can be written here without a lock.
  timer.SetOnTimer([&](TThreadTimer& s) {
    sender = &s;
    thread = std::this_thread::get_id();
  });
  timer.DoTimer();
  EXPECT_EQ(sender, &timer);
  EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST(ThreadTimer, FirstCallComesOneFullIntervalAfterEnabling) {
  TCallLog log;
  TThreadTimer timer;
  timer.SetOnTimer(log.Handler());
  timer.SetInterval(80);
  // Taken before enabling: a delay between the two lines can only lengthen the measured time,
  // never make a correct timer look early.
  const auto t0 = Clock::now();
  timer.SetEnabled(true);
  ASSERT_TRUE(log.WaitFor(2));
  EXPECT_GE(log.At(0) - t0, milliseconds(80));
  // The second interval counts from the first call, not from a fixed schedule. If the first call
  // came at 95 ms, a schedule would put the next at 160, a gap of only 65.
  EXPECT_GE(log.At(1) - log.At(0), milliseconds(80));
}

TEST(ThreadTimer, AboutTenCallsInASecondAt100Milliseconds) {
  TCallLog log;
  TThreadTimer timer;
  timer.SetOnTimer(log.Handler());
  timer.SetInterval(100);
  const auto t0 = Clock::now();
  timer.SetEnabled(true);
  std::this_thread::sleep_until(t0 + milliseconds(1050));
  timer.SetEnabled(false);
  std::size_t inFirstSecond = 0;
  // Disabling does not wait for a running handler, so Count may still grow during this loop.
  // Entries are only appended, so each index below it stays valid.
  for (std::size_t i = 0; i < log.Count(); ++i)
    if (log.At(i) - t0 <= milliseconds(1000)) ++inFirstSecond;
  EXPECT_GE(inFirstSecond, 6u);
  // With a full interval before each call, the tenth comes at 1000 ms at the earliest, so more
  // than 10 is impossible. The lower bound of 6 allows for late wake-ups.
  EXPECT_LE(inFirstSecond, 10u);
}

TEST(ThreadTimer, NeverEnabledTimerCallsNothing) {
  TCallLog log;
  TThreadTimer timer;
  timer.SetOnTimer(log.Handler());
  timer.SetInterval(10);
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(log.Count(), 0u);
}

TEST(ThreadTimer, EnabledWithoutHandlerCallsNothingUntilOneIsAssigned) {
  TCallLog log;
  TThreadTimer timer;
  timer.SetInterval(10);
  timer.SetEnabled(true);
  std::this_thread::sleep_for(milliseconds(60));
  const auto t1 = Clock::now();
  // Assigning the handler starts a new period, so the 60 ms already spent enabled do not count
  // towards the first call.
  timer.SetOnTimer(log.Handler());
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_GE(log.At(0) - t1, milliseconds(10));
}

TEST(ThreadTimer, IntervalZeroStartsNothingUntilANonZeroInterval) {
  TCallLog log;
  TThreadTimer timer;
  timer.SetOnTimer(log.Handler());
  timer.SetInterval(0);
  timer.SetEnabled(true);
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(log.Count(), 0u);
  const auto t1 = Clock::now();
  // The timer has stayed enabled all along, so the new interval alone must start it.
  timer.SetInterval(30);
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_GE(log.At(0) - t1, milliseconds(30));
}

TEST(ThreadTimer, WritingTheSameIntervalOrEnabledKeepsThePeriod) {
  TCallLog log;
  TThreadTimer timer;
  timer.SetOnTimer(log.Handler());
  timer.SetInterval(400);
  timer.SetEnabled(true);
  // This is both the head start that a restart would lose and the slack for a late wake-up: the
  // call is due about 250 ms after t1 and fails the test only from 400.
  std::this_thread::sleep_for(milliseconds(150));
  const auto t1 = Clock::now();
  timer.SetInterval(400);
  timer.SetEnabled(true);
  ASSERT_TRUE(log.WaitFor(1));
  // A restart would put the first call at t1 + 400 or later; the running
  // period brings it about 150 ms earlier.
  EXPECT_LT(log.At(0) - t1, milliseconds(400));
}

// Every write that takes effect starts the period again from the write.
struct TRestartCase {
  // Becomes part of the test's name, so it must be unique and hold only characters that GoogleTest
  // allows there.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture; they get what they need
  // as arguments.
  void (*change)(TThreadTimer& timer, TCallLog& log);
  std::uint32_t intervalAfter;
};

class ThreadTimerRestart : public ::testing::TestWithParam<TRestartCase> {};

TEST_P(ThreadTimerRestart, NextCallComesOneFullIntervalAfterTheChange) {
  TCallLog log;
  TThreadTimer timer;
  timer.SetOnTimer(log.Handler());
  timer.SetInterval(200);
  timer.SetEnabled(true);
  // Must stay below the interval of 200. A period that was not restarted would then end about 80
  // ms after t1, under the least wait any case expects, 150.
  std::this_thread::sleep_for(milliseconds(120));
  const auto t1 = Clock::now();
  GetParam().change(timer, log);
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_GE(log.At(0) - t1, milliseconds(GetParam().intervalAfter));
}

std::string CaseName(const ::testing::TestParamInfo<TRestartCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Writes, ThreadTimerRestart,
                         ::testing::Values(TRestartCase{"SameHandlerAgain",
                                                        [](TThreadTimer& timer, TCallLog&) {
                                                          // Writing back the handler already set still
                                                          // restarts the period, unlike writing an equal
                                                          // interval or enabled state.
                                                          timer.SetOnTimer(timer.OnTimer());
                                                        },
                                                        200},
                                           TRestartCase{"DisableThenEnable",
                                                        [](TThreadTimer& timer, TCallLog&) {
                                                          timer.SetEnabled(false);
                                                          timer.SetEnabled(true);
                                                        },
                                                        200},
                                           TRestartCase{"OtherInterval",
                                                        [](TThreadTimer& timer, TCallLog&) {
                                                          timer.SetInterval(150);
                                                        },
                                                        150}),
                         CaseName);

TEST(ThreadTimer, DisablingDoesNotWaitForARunningHandlerAndNoCallFollows) {
  TCallLog log;
  TLatch entered, release;
  TThreadTimer timer;
  TTimerEvent record = log.Handler();
  timer.SetOnTimer([&](TThreadTimer& sender) {
    record(sender);
    entered.Set();
    // Holds the call open until the test has disabled the timer, so the disabling surely happens
    // while the handler runs.
    release.Wait();
  });
  timer.SetInterval(10);
  timer.SetEnabled(true);
  ASSERT_TRUE(entered.Wait());
  timer.SetEnabled(false);  // would hang here if it waited for the handler
  release.Set();
  // Eight intervals, time enough for a wrongly continued run to log a second call.
  std::this_thread::sleep_for(milliseconds(80));
  EXPECT_EQ(log.Count(), 1u);
}

TEST(ThreadTimer, DestroyWaitsForTheRunningHandlerAndNoCallFollows) {
  TCallLog log;
  TLatch entered;
  std::atomic<bool> finished{false}, destroyed{false};
  std::atomic<int> lateCalls{0};
  auto timer = std::make_unique<TThreadTimer>();
  TTimerEvent record = log.Handler();
  timer->SetOnTimer([&](TThreadTimer& sender) {
    // The flag is set only after the destructor has returned, so a call that sees it began too
    // late.
    if (destroyed) ++lateCalls;
    record(sender);
    entered.Set();
    // Keeps the handler busy well past the start of the destruction. Since finished is set last,
    // finding it true after the reset shows that the destructor waited.
    std::this_thread::sleep_for(milliseconds(100));
    finished = true;
  });
  timer->SetInterval(10);
  timer->SetEnabled(true);
  ASSERT_TRUE(entered.Wait());
  timer.reset();
  destroyed = true;
  EXPECT_TRUE(finished);
  std::this_thread::sleep_for(milliseconds(60));
  EXPECT_EQ(log.Count(), 1u);
  EXPECT_EQ(lateCalls, 0);
}

TEST(ThreadTimer, HandlerMayDestroyItsOwnTimer) {
  const int baseline = ProcessThreadCount();
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> calls{0};
    std::promise<void> done;
    std::unique_ptr<TThreadTimer> timer = std::make_unique<TThreadTimer>();
    timer->SetOnTimer([&](TThreadTimer& sender) {
      ++calls;
      EXPECT_EQ(&sender, timer.get());
      // The destructor runs on the timer's own thread here, so waiting for the running call would
      // be waiting for itself. The lambda goes on to use its captures afterwards, so the handler
      // being run must outlive the timer.
      timer.reset();
      done.set_value();
    });
    timer->SetInterval(5);
    timer->SetEnabled(true);
    // The time limit turns a deadlock into a failed test instead of a hang.
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "destroying the timer from its handler deadlocked";
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(calls, 1);
  }
  EXPECT_TRUE(ThreadCountReturnsTo(baseline));
}

TEST(ThreadTimer, HandlerThatThrowsEndsItsRunUntilTheNextChange) {
  TCallLog log;
  TThreadTimer timer;
  TTimerEvent record = log.Handler();
  timer.SetOnTimer([&](TThreadTimer& sender) {
    record(sender);
    // An exception that left the thread's function would end the process through std::terminate,
    // so the timer has to stop it before that.
    throw std::runtime_error("handler failed");
  });
  timer.SetInterval(10);
  timer.SetEnabled(true);
  ASSERT_TRUE(log.WaitFor(1));
  std::this_thread::sleep_for(milliseconds(80));
  EXPECT_EQ(log.Count(), 1u);
  // Must differ from 10, because writing the same interval changes nothing and would not start a
  // new run.
  timer.SetInterval(11);
  EXPECT_TRUE(log.WaitFor(2));
}

// A stop that lands anywhere in the thread's cycle (waiting, between the end
// of a wait and the call, inside the call) ends the run: at most the call
// already under way completes.
TEST(ThreadTimer, StopIsNeverLost) {
  std::mt19937 rng(7);
  for (int round = 0; round < 100; ++round) {
    std::atomic<int> calls{0};
    TThreadTimer timer;
    timer.SetOnTimer([&](TThreadTimer&) { ++calls; });
    timer.SetInterval(1);
    timer.SetEnabled(true);
    // Up to 3 ms against an interval of 1 ms, so over the rounds the stop falls at many different
    // points of the cycle.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    timer.SetEnabled(false);
    const int atStop = calls;
    std::this_thread::sleep_for(milliseconds(5));
    // One more is allowed because a call under way at the stop may not have counted itself yet. A
    // lost stop would go on for about five intervals and add more.
    ASSERT_LE(calls - atStop, 1) << "round " << round;
  }
}

TEST(ThreadTimer, RestartsLeakNoThreads) {
  const int baseline = ProcessThreadCount();
  {
    std::atomic<int> calls{0};
    TThreadTimer timer;
    timer.SetOnTimer([&](TThreadTimer&) { ++calls; });
    timer.SetEnabled(true);
    // The intervals run 1, 2, 3, 1 and so on, so each write differs from the one before and takes
    // effect.
    for (std::uint32_t i = 0; i < 300; ++i) timer.SetInterval(1 + i % 3);
    std::this_thread::sleep_for(milliseconds(10));
    timer.SetInterval(50);
    // One thread may remain, that of the timer still enabled. Had each restart left its thread
    // behind, hundreds would.
    EXPECT_TRUE(ThreadCountReturnsTo(baseline + 1));
  }
  EXPECT_TRUE(ThreadCountReturnsTo(baseline));
}

// Owners on several threads change their timers at random while handlers
// sleep, and destroy and recreate them. No call may run or begin after the
// destructor has returned, and no thread may be left behind.
TEST(ThreadTimer, StormOfChangesAndDestruction) {
  // One record belongs to one timer's lifetime. The handlers share ownership of it, so a late call
  // can still read the flag after the owner has moved on to a new record.
  struct TRecord {
    std::atomic<bool> destroyed{false};
    std::atomic<int> calls{0};
  };
  const int baseline = ProcessThreadCount();
  std::atomic<int> lateCalls{0};
  std::atomic<int> totalCalls{0};
  std::vector<std::thread> owners;
  for (int o = 0; o < 4; ++o) {
    owners.emplace_back([&, o] {
      std::mt19937 rng(static_cast<unsigned>(o) * 31 + 5);
      auto makeHandler = [&](const std::shared_ptr<TRecord>& record) {
        return [record, &lateCalls, &totalCalls](TThreadTimer&) {
          if (record->destroyed) ++lateCalls;
          ++record->calls;
          ++totalCalls;
          // One generator for each thread that runs handlers, so that no generator is shared and
          // no lock is needed.
          thread_local std::minstd_rand sleeps(
              static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id())));
          std::this_thread::sleep_for(std::chrono::microseconds(sleeps() % 1500));
          // The check before the sleep finds calls that began after the destruction; this one
          // finds calls that were still running when the destructor returned.
          if (record->destroyed) ++lateCalls;
        };
      };
      auto record = std::make_shared<TRecord>();
      auto timer = std::make_unique<TThreadTimer>();
      timer->SetOnTimer(makeHandler(record));
      for (int step = 0; step < 300; ++step) {
        switch (rng() % 6) {
          case 0:
            timer->SetEnabled(true);
            break;
          case 1:
            timer->SetEnabled(false);
            break;
          case 2:
            timer->SetInterval(rng() % 4);  // 0 stops the timer
            break;
          case 3:
            timer->SetOnTimer(makeHandler(record));
            break;
          case 4:
            timer->SetInterval(1 + rng() % 3);
            timer->SetEnabled(true);
            break;
          default:
            timer.reset();
            // Set only after the reset: a call that the destructor is still waiting for is allowed
            // and must not count as late.
            record->destroyed = true;
            // The old record keeps its flag set for stray calls, while the new timer's handlers
            // start with a clear one.
            record = std::make_shared<TRecord>();
            timer = std::make_unique<TThreadTimer>();
            timer->SetOnTimer(makeHandler(record));
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
      }
      timer.reset();
      record->destroyed = true;
    });
  }
  for (auto& owner : owners) owner.join();
  // Gives a stray call time to show itself before the count is read.
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(lateCalls, 0);
  // Without this the test would also pass if no handler had ever run.
  EXPECT_GT(totalCalls, 0);
  EXPECT_TRUE(ThreadCountReturnsTo(baseline));
}

}  // namespace thread_timer_test
}  // namespace
}  // namespace vortaq
