/*
 * Runs the wrappers for a critical section and an event against real threads. A section is
 * allocated, initialised, entered and left, deleted and freed, in that order, and the freeing and
 * closing calls are expected to leave the caller's pointer null. Short sleeps give other threads
 * time to block, and results are read through atomics or after a join.
 */
#include "library/os/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "library/os/errors.h"

namespace vortaq {
namespace {
namespace sync_test {

TEST(OSCriticalSection, IsReentrantAndExcludesOtherThreads) {
  TOSCriticalSection* section = OSAllocCriticalSection();
  ASSERT_NE(section, nullptr);
  OSInitializeCriticalSection(section);

  OSEnterCriticalSection(section);
  OSEnterCriticalSection(section);  // the owner enters again
  std::atomic<bool> entered{false};
  std::thread other([&] {
    OSEnterCriticalSection(section);
    entered = true;
    OSLeaveCriticalSection(section);
  });
  OSLeaveCriticalSection(section);
  // A late start of the other thread cannot make the check below fail, since the flag stays false
  // until the section is left for the second time.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered);  // still held once
  OSLeaveCriticalSection(section);
  other.join();
  EXPECT_TRUE(entered);

  // Counting under the section loses nothing.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        OSEnterCriticalSection(section);
        // A plain long: only the section orders the increments, so 4 x 10000 must give exactly
        // 40000.
        ++counter;
        OSLeaveCriticalSection(section);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);

  OSDeleteCriticalSection(section);
  OSFreeCriticalSection(section);
  EXPECT_EQ(section, nullptr);
}

TEST(OSEvent, WaitResults) {
  TOSEvent* event = OSCreateEvent();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(OSWaitForEvent(event, 0), wrTimeout);
  EXPECT_EQ(OSWaitForEvent(event, 5), wrTimeout);
  EXPECT_TRUE(OSSetEvent(event));
  EXPECT_EQ(OSWaitForEvent(event, 0), wrSignaled);
  // Manual reset: it stays signalled for every later wait.
  EXPECT_EQ(OSWaitForEvent(event, kOSInfinite), wrSignaled);
  EXPECT_EQ(OSWaitForEvent(event, 1000), wrSignaled);
  EXPECT_TRUE(OSResetEvent(event));
  EXPECT_EQ(OSWaitForEvent(event, 0), wrTimeout);
  OSCloseEvent(event);
  EXPECT_EQ(event, nullptr);

  EXPECT_EQ(OSWaitForEvent(nullptr, 0), wrError);
  EXPECT_EQ(OSGetLastError(), kOSErrorInvalidHandle);
  EXPECT_FALSE(OSSetEvent(nullptr));
  EXPECT_FALSE(OSResetEvent(nullptr));
  // The numbers themselves are checked, so reordering the enumerators fails here.
  EXPECT_EQ(static_cast<int>(wrAbandoned), 0);
  EXPECT_EQ(static_cast<int>(wrSignaled), 1);
  EXPECT_EQ(static_cast<int>(wrTimeout), 2);
  EXPECT_EQ(static_cast<int>(wrError), 3);
}

TEST(OSEvent, SettingReleasesEveryWaiter) {
  TOSEvent* event = OSCreateEvent();
  ASSERT_NE(event, nullptr);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (OSWaitForEvent(event, 60000) == wrSignaled) ++released;
    });
  }
  // A waiter that begins to wait only after the set still counts, because the event stays
  // signalled.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(OSSetEvent(event));
  for (auto& w : waiters) w.join();
  EXPECT_EQ(released, 3);
  OSCloseEvent(event);
}

}  // namespace sync_test
}  // namespace
}  // namespace vortaq
