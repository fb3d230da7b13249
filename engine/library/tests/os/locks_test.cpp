#include "library/os/locks.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_error.h"
#include "library/os/errors.h"
#include "library/os/files.h"
#include "os_test_support.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace locks_test {

using testing::ChildProcess;
using testing::TempFolder;

constexpr std::int64_t kTop = INT64_MAX - 1;  // highest byte a lock may cover

// What an independent observer sees on one byte: F_UNLCK, F_RDLCK or
// F_WRLCK, asked of the system directly through a descriptor of its own.
short ProbeByte(const std::string& systemPath, std::int64_t offset) {
  const int fd = open(systemPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = offset;
  probe.l_len = 1;
  const short type = fcntl(fd, F_OFD_GETLK, &probe) == 0 ? probe.l_type : -1;
  close(fd);
  return type;
}

class OSLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    // The helper process starts before this process opens anything, so it
    // shares none of our descriptors.
    ASSERT_TRUE(child_.ok());
    name_ = folder_.Engine("locks.dat");
    const std::int32_t h = OSCreateFile(name_, false, false);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(OSCloseFile(h));
  }

  TempFolder folder_;
  ChildProcess child_;
  std::string name_;
};

struct RangeCase {
  std::int64_t offset, length;
  bool granted;  // against a lock of [100, 110)
};

const RangeCase kAgainst100To110[] = {
    {100, 10, false}, {95, 10, false}, {105, 2, false}, {109, 5, false},
    {90, 100, false}, {99, 2, false},  {90, 10, true},  {110, 5, true},
    {0, 100, true},   {110, 1, true},  {0, 101, false}, {109, 1, false},
};

TEST_F(OSLocks, SameHandleRefusesAnyOverlapAndGrantsAdjacentRanges) {
  const std::int32_t h = OSOpenFile(name_, false, false, false, false);
  ASSERT_GE(h, 0);
  for (const RangeCase& c : kAgainst100To110) {
    ASSERT_TRUE(OSLockFile(h, 100, 10));
    EXPECT_EQ(OSLockFile(h, c.offset, c.length), c.granted) << c.offset << "+" << c.length;
    if (c.granted) {
      EXPECT_TRUE(OSUnlockFile(h, c.offset, c.length));
    } else {
      EXPECT_EQ(OSGetLastError(), kOSErrorLockViolation);
    }
    ASSERT_TRUE(OSUnlockFile(h, 100, 10));
  }
  EXPECT_TRUE(OSCloseFile(h));
}

TEST_F(OSLocks, AnotherHandleOfThisProcessIsRefusedTheSame) {
  const std::int32_t a = OSOpenFile(name_, false, false, false, false);
  const std::int32_t b = OSOpenFile(name_, false, false, false, false);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_TRUE(OSLockFile(a, 100, 10));
  for (const RangeCase& c : kAgainst100To110) {
    EXPECT_EQ(OSLockFile(b, c.offset, c.length), c.granted) << c.offset << "+" << c.length;
    if (c.granted) {
      EXPECT_TRUE(OSUnlockFile(b, c.offset, c.length));
    }
  }
  EXPECT_TRUE(OSCloseFile(a));
  EXPECT_TRUE(OSCloseFile(b));
}

TEST_F(OSLocks, AnotherProcessIsRefusedTheSame) {
  const std::int32_t h = OSOpenFile(name_, false, false, false, false);
  ASSERT_GE(h, 0);
  const auto theirs = child_.Open(name_, false, false);
  ASSERT_GE(theirs.result, 0);
  const auto other = static_cast<std::int32_t>(theirs.result);
  ASSERT_TRUE(OSLockFile(h, 100, 10));
  for (const RangeCase& c : kAgainst100To110) {
    const auto reply = child_.Lock(other, c.offset, c.length);
    EXPECT_EQ(reply.result == 1, c.granted) << c.offset << "+" << c.length;
    if (c.granted) {
      EXPECT_EQ(child_.Unlock(other, c.offset, c.length).result, 1);
    } else {
      EXPECT_EQ(reply.lastError, kOSErrorLockViolation);
    }
  }
  // And the other way round.
  ASSERT_EQ(child_.Lock(other, 200, 1).result, 1);
  EXPECT_FALSE(OSLockFile(h, 190, 11));
  EXPECT_EQ(OSGetLastError(), kOSErrorLockViolation);
  EXPECT_TRUE(OSLockFile(h, 201, 1));
  EXPECT_TRUE(OSCloseFile(h));
}

TEST_F(OSLocks, UnlockNeedsExactlyALockedRangeOfTheSameHandle) {
  const std::int32_t a = OSOpenFile(name_, false, false, false, false);
  const std::int32_t b = OSOpenFile(name_, false, false, false, false);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_TRUE(OSLockFile(a, 100, 10));
  const RangeCase notLocked[] = {{100, 9, false},  {100, 11, false}, {101, 9, false},
                                 {0, 1000, false}, {100, 0, false},  {-1, 10, false}};
  for (const RangeCase& c : notLocked) {
    EXPECT_FALSE(OSUnlockFile(a, c.offset, c.length)) << c.offset << "+" << c.length;
    EXPECT_EQ(OSGetLastError(), kOSErrorNotLocked);
  }
  EXPECT_FALSE(OSUnlockFile(b, 100, 10));
  EXPECT_EQ(OSGetLastError(), kOSErrorNotLocked);
  EXPECT_EQ(ProbeByte(folder_.System("locks.dat"), 105), F_WRLCK);

  EXPECT_TRUE(OSUnlockFile(a, 100, 10));
  EXPECT_FALSE(OSUnlockFile(a, 100, 10));
  EXPECT_EQ(OSGetLastError(), kOSErrorNotLocked);
  EXPECT_EQ(ProbeByte(folder_.System("locks.dat"), 105), F_UNLCK);
  EXPECT_TRUE(OSLockFile(b, 100, 10));
  EXPECT_TRUE(OSCloseFile(a));
  EXPECT_TRUE(OSCloseFile(b));
}

TEST_F(OSLocks, UnlockingOnePieceOfAdjacentLocksKeepsTheOther) {
  const std::int32_t h = OSOpenFile(name_, false, false, false, false);
  ASSERT_GE(h, 0);
  const auto other = static_cast<std::int32_t>(child_.Open(name_, false, false).result);
  ASSERT_GE(other, 0);
  // The system merges the two ranges of one description; the unlock of one
  // must still leave the other in force.
  ASSERT_TRUE(OSLockFile(h, 10, 5));
  ASSERT_TRUE(OSLockFile(h, 15, 5));
  ASSERT_TRUE(OSUnlockFile(h, 10, 5));
  EXPECT_EQ(child_.Lock(other, 10, 5).result, 1);
  EXPECT_EQ(child_.Lock(other, 15, 1).result, 0);
  EXPECT_EQ(child_.Lock(other, 19, 1).result, 0);
  EXPECT_TRUE(OSCloseFile(h));
}

TEST_F(OSLocks, OffsetsReachTheByteBelowTheShareByte) {
  const std::int32_t h = OSOpenFile(name_, false, false, false, false);
  ASSERT_GE(h, 0);
  const auto other = static_cast<std::int32_t>(child_.Open(name_, false, false).result);
  ASSERT_GE(other, 0);
  ASSERT_TRUE(OSLockFile(h, kTop, 1));
  EXPECT_EQ(ProbeByte(folder_.System("locks.dat"), kTop), F_WRLCK);
  EXPECT_FALSE(OSLockFile(h, kTop - 1, 2));
  const auto reply = child_.Lock(other, kTop, 1);
  EXPECT_EQ(reply.result, 0);
  EXPECT_EQ(reply.lastError, kOSErrorLockViolation);
  EXPECT_EQ(child_.Lock(other, kTop - 10, 10).result, 1);
  // A 32-bit layout's lock bytes sit just below 2^32-1.
  EXPECT_TRUE(OSLockFile(h, 0xFFFFFFFEll, 1));
  EXPECT_TRUE(OSUnlockFile(h, kTop, 1));

  struct BadCase {
    std::int64_t offset, length;
  };
  const BadCase bad[] = {{kTop + 1, 1}, {kTop, 2}, {-1, 1}, {0, 0}, {0, -5}, {kTop, INT64_MAX}};
  for (const BadCase& c : bad) {
    EXPECT_FALSE(OSLockFile(h, c.offset, c.length)) << c.offset << "+" << c.length;
    EXPECT_EQ(OSGetLastError(), kOSErrorInvalidParameter);
  }
  EXPECT_TRUE(OSCloseFile(h));
}

TEST_F(OSLocks, KillingTheHolderFreesItsLocksAtOnce) {
  const auto other = static_cast<std::int32_t>(child_.Open(name_, false, false).result);
  ASSERT_GE(other, 0);
  ASSERT_EQ(child_.Lock(other, 0, 100).result, 1);
  ASSERT_EQ(child_.Lock(other, kTop, 1).result, 1);
  const std::int32_t h = OSOpenFile(name_, false, false, false, false);
  ASSERT_GE(h, 0);
  EXPECT_FALSE(OSLockFile(h, 50, 1));
  EXPECT_FALSE(OSLockFile(h, kTop, 1));

  child_.Kill();  // waits until the process is gone
  EXPECT_TRUE(OSLockFile(h, 50, 1));
  EXPECT_TRUE(OSLockFile(h, kTop, 1));
  EXPECT_TRUE(OSCloseFile(h));
}

TEST_F(OSLocks, ClosingAHandleDropsItsLocksForEveryone) {
  const auto other = static_cast<std::int32_t>(child_.Open(name_, false, false).result);
  ASSERT_GE(other, 0);
  const std::int32_t a = OSOpenFile(name_, false, false, false, false);
  const std::int32_t b = OSOpenFile(name_, false, false, false, false);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_TRUE(OSLockFile(a, 0, 10));
  ASSERT_TRUE(OSLockFile(a, 20, 10));
  ASSERT_TRUE(OSLockFile(b, 10, 10));
  ASSERT_TRUE(OSCloseFile(a));
  EXPECT_EQ(ProbeByte(folder_.System("locks.dat"), 5), F_UNLCK);
  EXPECT_EQ(ProbeByte(folder_.System("locks.dat"), 15), F_WRLCK);
  EXPECT_TRUE(OSLockFile(b, 0, 10));
  EXPECT_EQ(child_.Lock(other, 20, 10).result, 1);
  EXPECT_FALSE(OSUnlockFile(a, 0, 10));
  EXPECT_EQ(OSGetLastError(), kOSErrorInvalidHandle);
  EXPECT_TRUE(OSCloseFile(b));
  EXPECT_EQ(child_.Lock(other, 0, 20).result, 1);
}

TEST_F(OSLocks, ReadOnlyHandlesLockExclusivelyToo) {
  const std::int32_t a = OSOpenFile(name_, true, false, false, false);
  ASSERT_GE(a, 0);
  const auto other = static_cast<std::int32_t>(child_.Open(name_, true, false).result);
  ASSERT_GE(other, 0);
  ASSERT_TRUE(OSLockFile(a, 0, 10));
  EXPECT_EQ(child_.Lock(other, 5, 1).result, 0);
  EXPECT_TRUE(OSCloseFile(a));
}

TEST_F(OSLocks, UnknownHandle) {
  EXPECT_FALSE(OSLockFile(12345, 0, 1));
  EXPECT_EQ(OSGetLastError(), kOSErrorInvalidHandle);
  EXPECT_FALSE(OSUnlockFile(-1, 0, 1));
  EXPECT_EQ(OSGetLastError(), kOSErrorInvalidHandle);
}

// A wait for a lock of this process ends with the release of a lock that
// overlaps the wanted bytes, and with no other. The waits are far longer
// than the test: a wait that is not ended by the right release hangs it.
TEST_F(OSLocks, AWaiterIsWokenByTheReleaseOfAnOverlappingLockOnly) {
  using namespace std::chrono_literals;
  const std::int32_t a = OSOpenFile(name_, false, false, false, false);
  const std::int32_t b = OSOpenFile(name_, false, false, false, false);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_TRUE(OSLockFile(a, 100, 10));
  ASSERT_TRUE(OSLockFile(a, 200, 10));
  std::uint64_t place = 0;
  auto waiter = std::async(std::launch::async, [&] {
    return OSWaitForLockRelease(b, 105, 1, 120000, place);
  });
  ASSERT_TRUE(OSUnlockFile(a, 200, 10));
  EXPECT_EQ(waiter.wait_for(300ms), std::future_status::timeout);
  ASSERT_TRUE(OSUnlockFile(a, 100, 10));
  ASSERT_EQ(waiter.wait_for(20s), std::future_status::ready);
  waiter.get();

  // Closing the holder's handle releases its locks: its waiters wake too.
  ASSERT_TRUE(OSLockFile(a, 0, 1000));
  place = 0;
  waiter = std::async(std::launch::async, [&] {
    return OSWaitForLockRelease(b, 500, 10, 120000, place);
  });
  EXPECT_EQ(waiter.wait_for(300ms), std::future_status::timeout);
  ASSERT_TRUE(OSCloseFile(a));
  ASSERT_EQ(waiter.wait_for(20s), std::future_status::ready);
  waiter.get();
  EXPECT_TRUE(OSCloseFile(b));
}

// Threads waiting for the same range take it in the order they came:
// each release wakes the first of them only, which takes the lock and
// releases it in turn. Waiters of other ranges it overlaps all wake.
TEST_F(OSLocks, WaitersOfOneRangeTakeItInTurn) {
  using namespace std::chrono_literals;
  const std::int32_t h = OSOpenFile(name_, false, false, false, false);
  ASSERT_GE(h, 0);
  ASSERT_TRUE(OSLockFile(h, 0, 100));
  constexpr int kWaiters = 4;
  std::mutex orderLock;
  std::vector<int> order;
  std::vector<std::future<void>> waiters;
  std::vector<std::uint64_t> places(kWaiters, 0);
  for (int i = 0; i < kWaiters; ++i) {
    waiters.push_back(std::async(std::launch::async, [&, i] {
      while (!OSLockFile(h, 0, 100)) OSWaitForLockRelease(h, 0, 100, 120000, places[i]);
      {
        std::lock_guard<std::mutex> guard(orderLock);
        order.push_back(i);
      }
      OSUnlockFile(h, 0, 100);
    }));
    // Queued before the next one comes.
    std::this_thread::sleep_for(200ms);
  }
  std::uint64_t readerPlace = 0;
  auto reader = std::async(std::launch::async, [&] {
    return OSWaitForLockRelease(h, 50, 1, 120000, readerPlace);
  });
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(OSUnlockFile(h, 0, 100));
  for (auto& w : waiters) ASSERT_EQ(w.wait_for(20s), std::future_status::ready);
  ASSERT_EQ(reader.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(OSCloseFile(h));
}

TEST_F(OSLocks, AWaitReturnsAtOnceWhenNoLockOfThisProcessIsInTheWay) {
  const std::int32_t h = OSOpenFile(name_, false, false, false, false);
  ASSERT_GE(h, 0);
  const auto other = static_cast<std::int32_t>(child_.Open(name_, false, false).result);
  ASSERT_GE(other, 0);
  ASSERT_EQ(child_.Lock(other, 100, 10).result, 1);
  ASSERT_TRUE(OSLockFile(h, 300, 10));
  // Another process's lock cannot wake this one: the caller polls.
  std::uint64_t place = 0;
  auto waiter = std::async(std::launch::async, [&] {
    return std::array<bool, 2>{OSWaitForLockRelease(h, 100, 10, 120000, place),
                               OSWaitForLockRelease(h, 290, 10, 120000, place)};
  });
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), (std::array<bool, 2>{false, false}));
  // Held here but still there at the end of the time given: true.
  EXPECT_TRUE(OSWaitForLockRelease(h, 309, 5, 20, place));
  EXPECT_FALSE(OSLockFile(h, 300, 10));
  EXPECT_FALSE(OSWaitForLockRelease(h, -1, 1, 20, place));
  EXPECT_EQ(OSGetLastError(), kOSErrorInvalidParameter);
  EXPECT_TRUE(OSCloseFile(h));
  EXPECT_FALSE(OSWaitForLockRelease(h, 300, 10, 20, place));
  EXPECT_EQ(OSGetLastError(), kOSErrorInvalidHandle);
}

// Threads of this process, each with a handle of its own on one file,
// lock and unlock overlapping ranges at once (the system calls run outside
// the file's mutex): no two ever hold a byte together, every refusal is a
// lock violation, a handle takes again what it released, and a waiter
// for a held range is woken by its release.
TEST_F(OSLocks, ThreadsOfThisProcessNeverHoldOverlappingRanges) {
  using namespace std::chrono_literals;
  constexpr int kThreads = 6;
  constexpr int kBytes = 24;
  std::array<std::atomic<int>, kBytes> holders{};
  std::atomic<int> overlaps{0}, otherErrors{0}, granted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::int32_t h = OSOpenFile(name_, false, false, false, false);
      if (h < 0) {
        ++otherErrors;
        return;
      }
      std::mt19937 random(static_cast<unsigned>(t + 1));
      for (int i = 0; i < 3000; ++i) {
        const int first = static_cast<int>(random() % kBytes);
        const int length = 1 + static_cast<int>(random() % std::min(4, kBytes - first));
        if (!OSLockFile(h, 1000 + first, length)) {
          if (OSGetLastError() != kOSErrorLockViolation) ++otherErrors;
          if (i % 16 == 0) {
            std::uint64_t place = 0;
            OSWaitForLockRelease(h, 1000 + first, length, 20000, place);
          }
          continue;
        }
        ++granted;
        for (int b = first; b < first + length; ++b) {
          if (holders[static_cast<std::size_t>(b)].fetch_add(1) != 0) ++overlaps;
        }
        std::this_thread::yield();
        for (int b = first; b < first + length; ++b) holders[static_cast<std::size_t>(b)].fetch_sub(1);
        if (!OSUnlockFile(h, 1000 + first, length)) ++otherErrors;
        // Taken again, unless another thread got there first.
        if (i % 8 == 0 && OSLockFile(h, 1000 + first, length)) {
          if (!OSUnlockFile(h, 1000 + first, length)) ++otherErrors;
        } else if (i % 8 == 0 && OSGetLastError() != kOSErrorLockViolation) {
          ++otherErrors;
        }
      }
      if (!OSCloseFile(h)) ++otherErrors;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(otherErrors.load(), 0);
  EXPECT_GT(granted.load(), 0);
  // Nothing is left held, in this process or for any other.
  for (int b = 0; b < kBytes; ++b) EXPECT_EQ(ProbeByte(folder_.System("locks.dat"), 1000 + b), F_UNLCK) << b;
  const std::int32_t h = OSOpenFile(name_, false, false, false, false);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(OSLockFile(h, 1000, kBytes));
  EXPECT_TRUE(OSCloseFile(h));
}

TEST_F(OSLocks, ManyProcessesNeverHoldOverlappingRanges) {
  // Each process locks random ranges of a 64-byte area at both ends of the
  // offset space, marks the bytes it holds in shared memory and checks that
  // nobody else marked them meanwhile.
  constexpr int kProcesses = 4;
  constexpr int kRounds = 1500;
  constexpr int kArea = 64;
  auto* owners = static_cast<std::atomic<std::int32_t>*>(
      mmap(nullptr, 2 * kArea * sizeof(std::atomic<std::int32_t>), PROT_READ | PROT_WRITE,
           MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(owners, MAP_FAILED);
  for (int i = 0; i < 2 * kArea; ++i) new (&owners[i]) std::atomic<std::int32_t>(0);

  std::vector<pid_t> pids;
  for (int p = 1; p <= kProcesses; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      int failures = 0;
      std::mt19937 random(static_cast<unsigned>(p));
      // Two handles per process, so handles of one process contend as well.
      std::int32_t handles[2] = {OSOpenFile(name_, false, false, false, false),
                                 OSOpenFile(name_, false, false, false, false)};
      if (handles[0] < 0 || handles[1] < 0) _exit(2);
      for (int round = 0; round < kRounds; ++round) {
        const int side = static_cast<int>(random() % 2);
        const std::int64_t base = side == 0 ? 1000 : kTop + 1 - kArea;
        const int start = static_cast<int>(random() % kArea);
        const int length = 1 + static_cast<int>(random() % std::min(8, kArea - start));
        const std::int32_t h = handles[random() % 2];
        const std::int32_t me = p * 2 + (h == handles[0] ? 0 : 1);
        if (!OSLockFile(h, base + start, length)) continue;
        std::atomic<std::int32_t>* area = owners + side * kArea + start;
        for (int i = 0; i < length; ++i) {
          std::int32_t expected = 0;
          if (!area[i].compare_exchange_strong(expected, me)) ++failures;
        }
        for (int i = 0; i < length; ++i) {
          std::int32_t expected = me;
          if (!area[i].compare_exchange_strong(expected, 0)) ++failures;
        }
        if (!OSUnlockFile(h, base + start, length)) ++failures;
      }
      _exit(failures == 0 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    pids.push_back(pid);
  }
  for (const pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  munmap(owners, 2 * kArea * sizeof(std::atomic<std::int32_t>));
}

// Shared regions: the record bytes of a 32-bit layout.

constexpr std::int64_t kRegion = 4294967295 - 200000000;
constexpr std::int64_t kRegionLength = 200000000;

class OSSharedRegion : public OSLocks {
 protected:
  // A handle of this process with the region declared.
  std::int32_t OpenShared() {
    const std::int32_t h = OSOpenFile(name_, false, false, false, false);
    EXPECT_GE(h, 0);
    EXPECT_TRUE(OSShareLockRegion(h, kRegion, kRegionLength));
    return h;
  }
  // The helper's handle with the region declared.
  std::int32_t OpenSharedThere() {
    const auto h = static_cast<std::int32_t>(child_.Open(name_, false, false).result);
    EXPECT_GE(h, 0);
    EXPECT_EQ(child_.Share(h, kRegion, kRegionLength).result, 1);
    return h;
  }
  std::string System() { return folder_.System("locks.dat"); }
};

// Against byte kRegion + 10 held by one handle: what a lock of the same
// handle, another handle of this process and another process is granted.
struct SharedCase {
  std::int64_t offset, length;
  bool granted;
  std::uint32_t error;  // when refused
};

const SharedCase kAgainstByte10[] = {
    {kRegion + 10, 1, false, kOSErrorLockViolation},
    {kRegion + 11, 1, true, 0},
    {kRegion + 9, 1, true, 0},
    {kRegion, 1, true, 0},
    {kRegion + kRegionLength - 1, 1, true, 0},
    {kRegion, kRegionLength, false, kOSErrorLockViolation},
    {kRegion + 9, 2, false, kOSErrorInvalidParameter},  // neither a byte nor the region
    {kRegion - 1, 2, false, kOSErrorInvalidParameter},
    {kRegion - 1, kRegionLength + 1, false, kOSErrorInvalidParameter},
    {kRegion - 1, 1, true, 0},  // outside: a system lock
    {kRegion + kRegionLength, 1, true, 0},
};

TEST_F(OSSharedRegion, EveryHolderIsRefusedAHeldByteAndTheWholeRegion) {
  const std::int32_t a = OpenShared();
  const std::int32_t b = OpenShared();
  const std::int32_t theirs = OpenSharedThere();
  ASSERT_TRUE(OSLockFile(a, kRegion + 10, 1));
  for (const SharedCase& c : kAgainstByte10) {
    SCOPED_TRACE(::testing::Message() << c.offset - kRegion << "+" << c.length);
    for (const std::int32_t h : {a, b}) {
      EXPECT_EQ(OSLockFile(h, c.offset, c.length), c.granted) << (h == a ? "same" : "other");
      if (c.granted) {
        EXPECT_TRUE(OSUnlockFile(h, c.offset, c.length));
      } else {
        EXPECT_EQ(OSGetLastError(), c.error);
      }
    }
    const auto reply = child_.Lock(theirs, c.offset, c.length);
    EXPECT_EQ(reply.result == 1, c.granted) << "process";
    if (c.granted) {
      EXPECT_EQ(child_.Unlock(theirs, c.offset, c.length).result, 1);
    } else {
      EXPECT_EQ(reply.lastError, c.error);
    }
  }
  // The system's lock list never sees the region's locks.
  EXPECT_EQ(ProbeByte(System(), kRegion + 10), F_UNLCK);

  // The whole region against a byte of the other process, and the other
  // way round.
  ASSERT_TRUE(OSUnlockFile(a, kRegion + 10, 1));
  ASSERT_EQ(child_.Lock(theirs, kRegion + 5, 1).result, 1);
  EXPECT_FALSE(OSLockFile(a, kRegion, kRegionLength));
  EXPECT_EQ(OSGetLastError(), kOSErrorLockViolation);
  ASSERT_EQ(child_.Unlock(theirs, kRegion + 5, 1).result, 1);
  ASSERT_TRUE(OSLockFile(a, kRegion, kRegionLength));
  for (const std::int64_t offset : {kRegion, kRegion + 5, kRegion + kRegionLength - 1}) {
    EXPECT_FALSE(OSLockFile(a, offset, 1));
    EXPECT_FALSE(OSLockFile(b, offset, 1));
    const auto reply = child_.Lock(theirs, offset, 1);
    EXPECT_EQ(reply.result, 0);
    EXPECT_EQ(reply.lastError, kOSErrorLockViolation);
  }
  EXPECT_EQ(child_.Lock(theirs, kRegion, kRegionLength).result, 0);
  EXPECT_FALSE(OSLockFile(b, kRegion, kRegionLength));
  ASSERT_TRUE(OSUnlockFile(a, kRegion, kRegionLength));
  EXPECT_EQ(child_.Lock(theirs, kRegion, kRegionLength).result, 1);
  EXPECT_TRUE(OSCloseFile(a));
  EXPECT_TRUE(OSCloseFile(b));
}

TEST_F(OSSharedRegion, UnlockNeedsAByteOrTheRegionThisHandleHolds) {
  const std::int32_t a = OpenShared();
  const std::int32_t b = OpenShared();
  ASSERT_TRUE(OSLockFile(a, kRegion + 10, 1));
  const SharedCase notHeld[] = {{kRegion + 11, 1, false, 0},
                                {kRegion, kRegionLength, false, 0},
                                {kRegion + 10, 2, false, 0},
                                {kRegion + 9, 2, false, 0},
                                {kRegion - 1, kRegionLength + 1, false, 0}};
  for (const SharedCase& c : notHeld) {
    EXPECT_FALSE(OSUnlockFile(a, c.offset, c.length)) << c.offset - kRegion << "+" << c.length;
    EXPECT_EQ(OSGetLastError(), kOSErrorNotLocked);
  }
  EXPECT_FALSE(OSUnlockFile(b, kRegion + 10, 1));  // never attached
  EXPECT_EQ(OSGetLastError(), kOSErrorNotLocked);
  ASSERT_TRUE(OSLockFile(b, kRegion + 11, 1));
  EXPECT_FALSE(OSUnlockFile(b, kRegion + 10, 1));  // a's
  EXPECT_EQ(OSGetLastError(), kOSErrorNotLocked);
  EXPECT_TRUE(OSUnlockFile(a, kRegion + 10, 1));
  EXPECT_FALSE(OSUnlockFile(a, kRegion + 10, 1));
  EXPECT_EQ(OSGetLastError(), kOSErrorNotLocked);
  EXPECT_TRUE(OSLockFile(b, kRegion + 10, 1));
  EXPECT_TRUE(OSCloseFile(a));
  EXPECT_TRUE(OSCloseFile(b));
}

// Bytes released together: a mix of this handle's bytes (more than one
// round of the table), another handle's, bytes nobody holds and bytes
// outside the region, in no order. Exactly this handle's go, for this
// process and another; the rest come back in the order given.
TEST_F(OSSharedRegion, BytesReleasedTogetherAreExactlyThoseThisHandleHeld) {
  const std::int32_t a = OpenShared();
  const std::int32_t b = OpenShared();
  const std::int32_t theirs = OpenSharedThere();
  std::mt19937 random(5);
  std::vector<std::int64_t> offsets;
  std::vector<std::int64_t> mine, others, bs;
  for (std::int64_t byte = 0; byte < 3000; ++byte) {
    const std::int64_t offset = kRegion + (byte % 3 == 0 ? byte * 65536 : byte);
    const unsigned kind = random() % 10;
    if (kind < 7) {
      ASSERT_TRUE(OSLockFile(a, offset, 1));
      mine.push_back(offset);
    } else if (kind < 9) {
      ASSERT_TRUE(OSLockFile(b, offset, 1));
      others.push_back(offset);
      bs.push_back(offset);
    } else {
      others.push_back(offset);  // nobody's
    }
  }
  for (const std::int64_t outside : {kRegion - 1, kRegion + kRegionLength}) {
    ASSERT_TRUE(OSLockFile(a, outside, 1));
    mine.push_back(outside);
  }
  others.push_back(kRegion - 2);  // outside, nobody's
  offsets = mine;
  offsets.insert(offsets.end(), others.begin(), others.end());
  std::shuffle(offsets.begin(), offsets.end(), random);
  std::vector<std::int64_t> expected;
  for (const std::int64_t offset : offsets) {
    if (std::find(mine.begin(), mine.end(), offset) == mine.end()) expected.push_back(offset);
  }

  const std::size_t kept = OSUnlockFileBytes(a, offsets.data(), offsets.size());
  EXPECT_EQ(OSGetLastError(), kOSErrorNotLocked);
  offsets.resize(kept);
  EXPECT_EQ(offsets, expected);
  for (const std::int64_t offset : mine) {
    ASSERT_TRUE(OSLockFile(b, offset, 1)) << offset - kRegion;
  }
  for (std::size_t n = 0; n < mine.size(); n += 97) {
    EXPECT_EQ(child_.Lock(theirs, mine[n], 1).lastError, kOSErrorLockViolation);  // b's now
  }
  // b releases all it holds at once; the other process then gets them.
  std::vector<std::int64_t> all = mine;
  all.insert(all.end(), bs.begin(), bs.end());
  EXPECT_EQ(OSUnlockFileBytes(b, all.data(), all.size()), 0u);
  for (std::size_t n = 0; n < all.size(); n += 97) {
    EXPECT_EQ(child_.Lock(theirs, all[n], 1).result, 1) << all[n] - kRegion;
  }
  EXPECT_EQ(OSUnlockFileBytes(a, nullptr, 0), 0u);
  EXPECT_TRUE(OSCloseFile(a));
  EXPECT_TRUE(OSCloseFile(b));
}

// Bytes taken together, as one by one up to the first refused: by this
// handle, another handle of this process or another process, across
// rounds of the table, outside the region, or a bad offset. What was taken
// is held against every other holder; nothing after the refused one is.
TEST_F(OSSharedRegion, BytesTakenTogetherStopAtTheFirstRefused) {
  const std::int32_t a = OpenShared();
  const std::int32_t b = OpenShared();
  const std::int32_t theirs = OpenSharedThere();
  ASSERT_TRUE(OSLockFile(b, kRegion + 2000, 1));
  ASSERT_EQ(child_.Lock(theirs, kRegion + 3000, 1).result, 1);
  ASSERT_TRUE(OSLockFile(a, kRegion + 4000, 1));
  const auto run = [](std::int64_t First, std::int64_t Count) {
    std::vector<std::int64_t> offsets;
    for (std::int64_t n = 0; n < Count; ++n) offsets.push_back(First + n);
    return offsets;
  };
  struct TogetherCase {
    const char* what;
    std::vector<std::int64_t> offsets;
    std::size_t taken;
    std::uint32_t error;  // when fewer were taken
  };
  std::vector<TogetherCase> cases = {
      {"more than a round", run(kRegion + 10, 1500), 1500, 0},
      {"up to another handle's", run(kRegion + 1990, 20), 10, kOSErrorLockViolation},
      {"up to another process's", run(kRegion + 2990, 20), 10, kOSErrorLockViolation},
      {"up to this handle's own", run(kRegion + 3995, 10), 5, kOSErrorLockViolation},
      {"then outside the region", {kRegion + 5000, kRegion - 1, kRegion + 5001}, 3, 0},
      {"up to a bad offset", {kRegion + 6000, -1, kRegion + 6001}, 1, kOSErrorInvalidParameter},
      {"nothing", {}, 0, 0},
  };
  for (TogetherCase& c : cases) {
    SCOPED_TRACE(c.what);
    OSSetLastError(0);
    EXPECT_EQ(OSLockFileBytes(a, c.offsets.data(), c.offsets.size()), c.taken);
    if (c.taken < c.offsets.size()) {
      EXPECT_EQ(OSGetLastError(), c.error);
    }
    for (std::size_t n = 0; n < c.offsets.size(); n += 7) {
      if (c.offsets[n] < 0) continue;
      const bool mine = n < c.taken;
      if (mine) {
        EXPECT_EQ(child_.Lock(theirs, c.offsets[n], 1).lastError, kOSErrorLockViolation);
      }
      if (!mine && c.offsets[n] != kRegion + 2000 && c.offsets[n] != kRegion + 3000 &&
          c.offsets[n] != kRegion + 4000) {
        EXPECT_TRUE(OSLockFile(b, c.offsets[n], 1)) << c.offsets[n] - kRegion;
        EXPECT_TRUE(OSUnlockFile(b, c.offsets[n], 1));
      }
    }
    std::vector<std::int64_t> mine(c.offsets.begin(), c.offsets.begin() + c.taken);
    EXPECT_EQ(OSUnlockFileBytes(a, mine.data(), mine.size()), 0u);
  }
  EXPECT_EQ(child_.Close(theirs).result, 1);
  EXPECT_TRUE(OSCloseFile(a));
  EXPECT_TRUE(OSCloseFile(b));
}

TEST_F(OSSharedRegion, TheRegionIsDeclaredOnceBeforeAnyLockInIt) {
  const std::int32_t h = OSOpenFile(name_, false, false, false, false);
  ASSERT_GE(h, 0);
  ASSERT_TRUE(OSLockFile(h, kRegion + 3, 1));  // a system lock, before
  EXPECT_FALSE(OSShareLockRegion(h, kRegion, kRegionLength));
  EXPECT_EQ(OSGetLastError(), kOSErrorLockViolation);
  ASSERT_TRUE(OSUnlockFile(h, kRegion + 3, 1));
  struct BadCase {
    std::int64_t offset, length;
  };
  const BadCase bad[] = {{-1, 10}, {0, 0}, {kTop, 2}, {0, 0xFFFFFFFFll}};
  for (const BadCase& c : bad) {
    EXPECT_FALSE(OSShareLockRegion(h, c.offset, c.length)) << c.offset << "+" << c.length;
    EXPECT_EQ(OSGetLastError(), kOSErrorInvalidParameter);
  }
  EXPECT_TRUE(OSShareLockRegion(h, kRegion, kRegionLength));
  EXPECT_TRUE(OSShareLockRegion(h, kRegion, kRegionLength));
  EXPECT_FALSE(OSShareLockRegion(h, kRegion, kRegionLength - 1));
  EXPECT_EQ(OSGetLastError(), kOSErrorInvalidParameter);
  // Declared for the file: another handle of this process keeps it too.
  const std::int32_t other = OSOpenFile(name_, false, false, false, false);
  ASSERT_GE(other, 0);
  EXPECT_FALSE(OSLockFile(other, kRegion + 1, 2));
  EXPECT_EQ(OSGetLastError(), kOSErrorInvalidParameter);
  EXPECT_TRUE(OSCloseFile(other));
  EXPECT_TRUE(OSCloseFile(h));
  EXPECT_FALSE(OSShareLockRegion(h, kRegion, kRegionLength));
  EXPECT_EQ(OSGetLastError(), kOSErrorInvalidHandle);
}

TEST_F(OSSharedRegion, AKilledOrClosedHolderHoldsNothingAtOnce) {
  const std::int32_t theirs = OpenSharedThere();
  const std::int32_t h = OpenShared();
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "region" : "bytes");
    ChildProcess helper;
    ASSERT_TRUE(helper.ok());
    const auto held = static_cast<std::int32_t>(helper.Open(name_, false, false).result);
    ASSERT_EQ(helper.Share(held, kRegion, kRegionLength).result, 1);
    if (whole) {
      ASSERT_EQ(helper.Lock(held, kRegion, kRegionLength).result, 1);
    } else {
      for (std::int64_t i = 0; i < 200; ++i)
        ASSERT_EQ(helper.Lock(held, kRegion + 7 * i, 1).result, 1);
    }
    EXPECT_FALSE(OSLockFile(h, kRegion + 7, 1));
    EXPECT_EQ(child_.Lock(theirs, kRegion + 14, 1).result, 0);
    helper.Kill();
    // Nobody waits or retries: the first attempt is granted.
    EXPECT_TRUE(OSLockFile(h, kRegion + 7, 1));
    EXPECT_EQ(child_.Lock(theirs, kRegion + 14, 1).result, 1);
    EXPECT_TRUE(OSUnlockFile(h, kRegion + 7, 1));
    EXPECT_EQ(child_.Unlock(theirs, kRegion + 14, 1).result, 1);
  }
  // Closing: the bytes and the region go with the handle.
  const std::int32_t a = OpenShared();
  ASSERT_TRUE(OSLockFile(a, kRegion + 1, 1));
  ASSERT_TRUE(OSLockFile(a, kRegion + 2, 1));
  EXPECT_EQ(child_.Lock(theirs, kRegion, kRegionLength).result, 0);
  EXPECT_TRUE(OSCloseFile(a));
  EXPECT_EQ(child_.Lock(theirs, kRegion, kRegionLength).result, 1);
  EXPECT_FALSE(OSLockFile(h, kRegion + 1, 1));
  EXPECT_EQ(child_.Close(theirs).result, 1);
  EXPECT_TRUE(OSLockFile(h, kRegion + 1, 1));
  EXPECT_TRUE(OSLockFile(h, kRegion + 2, 1));
  EXPECT_TRUE(OSCloseFile(h));
}

// A process that cannot make the table (here, a file-size limit below its
// size) keeps the region's locks as system locks, and every holder that
// comes while it lives does the same; once it is gone, the table is made
// again. One that finds the table made needs no room and joins it.
TEST_F(OSSharedRegion, WhoCannotMakeTheTableKeepsSystemLocksAndSoDoesEverybodyMeanwhile) {
  ChildProcess limited;
  ASSERT_TRUE(limited.ok());
  ASSERT_EQ(limited.LimitFileSize(1000).result, 1);
  const auto theirs = static_cast<std::int32_t>(limited.Open(name_, false, false).result);
  ASSERT_EQ(limited.Share(theirs, kRegion, kRegionLength).result, 1);
  ASSERT_EQ(limited.Lock(theirs, kRegion + 3, 1).result, 1);
  EXPECT_EQ(ProbeByte(System(), kRegion + 3), F_WRLCK);  // a system lock
  const std::int32_t other = OpenSharedThere();
  const std::int32_t h = OpenShared();
  // Against byte 3 of the limited process, from this process and another.
  const SharedCase cases[] = {{kRegion + 3, 1, false, kOSErrorLockViolation},
                              {kRegion + 4, 1, true, 0},
                              {kRegion, kRegionLength, false, kOSErrorLockViolation},
                              {kRegion + 2, 2, false, kOSErrorInvalidParameter}};
  for (const SharedCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset - kRegion << "+" << c.length);
    EXPECT_EQ(OSLockFile(h, c.offset, c.length), c.granted);
    if (c.granted) {
      EXPECT_TRUE(OSUnlockFile(h, c.offset, c.length));
    } else {
      EXPECT_EQ(OSGetLastError(), c.error);
    }
    const auto reply = child_.Lock(other, c.offset, c.length);
    EXPECT_EQ(reply.result == 1, c.granted);
    if (c.granted) {
      EXPECT_EQ(child_.Unlock(other, c.offset, c.length).result, 1);
    } else {
      EXPECT_EQ(reply.lastError, c.error);
    }
  }
  ASSERT_TRUE(OSLockFile(h, kRegion + 4, 1));
  EXPECT_EQ(ProbeByte(System(), kRegion + 4), F_WRLCK);
  EXPECT_EQ(limited.Lock(theirs, kRegion + 4, 1).result, 0);
  // Bytes taken together are system locks too, up to the limited one's.
  const std::int64_t together[] = {kRegion + 7, kRegion + 8, kRegion + 3, kRegion + 9};
  EXPECT_EQ(OSLockFileBytes(h, together, std::size(together)), 2u);
  EXPECT_EQ(ProbeByte(System(), kRegion + 8), F_WRLCK);
  EXPECT_EQ(ProbeByte(System(), kRegion + 9), F_UNLCK);
  std::int64_t taken[] = {kRegion + 7, kRegion + 8};
  EXPECT_EQ(OSUnlockFileBytes(h, taken, std::size(taken)), 0u);
  limited.Kill();
  EXPECT_TRUE(OSUnlockFile(h, kRegion + 4, 1));
  EXPECT_TRUE(OSLockFile(h, kRegion + 3, 1));  // freed with the process
  EXPECT_TRUE(OSCloseFile(h));
  EXPECT_EQ(child_.Close(other).result, 1);

  // Nobody left: the table again. A limited process joins it.
  const std::int32_t again = OpenShared();
  ASSERT_TRUE(OSLockFile(again, kRegion + 5, 1));
  EXPECT_EQ(ProbeByte(System(), kRegion + 5), F_UNLCK);
  ChildProcess joiner;
  ASSERT_TRUE(joiner.ok());
  ASSERT_EQ(joiner.LimitFileSize(1000).result, 1);
  const auto joined = static_cast<std::int32_t>(joiner.Open(name_, false, false).result);
  ASSERT_EQ(joiner.Share(joined, kRegion, kRegionLength).result, 1);
  EXPECT_EQ(joiner.Lock(joined, kRegion + 5, 1).result, 0);
  EXPECT_EQ(joiner.Lock(joined, kRegion + 6, 1).result, 1);
  EXPECT_EQ(ProbeByte(System(), kRegion + 6), F_UNLCK);
  EXPECT_FALSE(OSLockFile(again, kRegion + 6, 1));
  EXPECT_TRUE(OSCloseFile(again));
}

// A program of another build keeps the table in another layout: this one
// never uses it, and every lock in the region is refused at once with 1306,
// the other program's layout told, while that program holds the table; once
// it is gone, the table is made again in this program's layout.
TEST_F(OSSharedRegion, ATableOfAnotherLayoutIsRefusedAndItsLayoutTold) {
  const std::uint32_t theirs = OSLockLayout() + 1;
  ASSERT_EQ(child_.SetLockLayout(theirs).result, 1);
  const std::int32_t other = OpenSharedThere();
  ASSERT_EQ(child_.Lock(other, kRegion + 1, 1).result, 1);
  const std::int32_t h = OpenShared();
  for (const std::int64_t length : {std::int64_t{1}, kRegionLength}) {
    SCOPED_TRACE(length);
    const std::int64_t offset = length == 1 ? kRegion + 2 : kRegion;
    EXPECT_FALSE(OSLockFile(h, offset, length));
    EXPECT_EQ(OSGetLastError(), kOSErrorRevisionMismatch);
    EXPECT_EQ(OSForeignLockLayout(), theirs);
  }
  // Nor does the other program use this one's.
  ChildProcess ours;
  ASSERT_TRUE(ours.ok());
  child_.Kill();
  EXPECT_TRUE(OSLockFile(h, kRegion + 2, 1));
  const auto again = static_cast<std::int32_t>(ours.Open(name_, false, false).result);
  ASSERT_EQ(ours.Share(again, kRegion, kRegionLength).result, 1);
  ASSERT_EQ(ours.SetLockLayout(theirs).result, 1);
  const auto refused = ours.Lock(again, kRegion + 3, 1);
  EXPECT_EQ(refused.result, 0);
  EXPECT_EQ(refused.lastError, kOSErrorRevisionMismatch);
  EXPECT_TRUE(OSCloseFile(h));
}

// Names of the shared objects of the file's tables.
std::vector<std::string> TablesOf(const std::string& systemPath) {
  struct stat info {};
  std::vector<std::string> names;
  if (stat(systemPath.c_str(), &info) != 0) return names;
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "vortaq-locks-%llx-%llx-",
                static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

// (A name may be there before: one left behind for a file of the same
// inode number, deleted since.)
TEST_F(OSSharedRegion, TheTableLivesWhileAHolderIsAttached) {
  const std::int32_t theirs = OpenSharedThere();
  const std::int32_t h = OpenShared();
  ASSERT_EQ(child_.Lock(theirs, kRegion + 1, 1).result, 1);
  ASSERT_TRUE(OSLockFile(h, kRegion + 2, 1));
  EXPECT_EQ(TablesOf(System()).size(), 1u);
  EXPECT_TRUE(OSCloseFile(h));
  EXPECT_EQ(TablesOf(System()).size(), 1u);
  // Its last holder dies: the table stays behind (unless another process,
  // making a table meanwhile, swept it), and the next holder, alone, makes
  // it anew.
  child_.Kill();
  EXPECT_LE(TablesOf(System()).size(), 1u);
  const std::int32_t again = OpenShared();
  EXPECT_TRUE(OSLockFile(again, kRegion + 1, 1));
  EXPECT_TRUE(OSCloseFile(again));
  EXPECT_TRUE(TablesOf(System()).empty());

  // Left behind by a holder that went without detaching, and swept away
  // when the table of any file is made next.
  ChildProcess leaver;
  ASSERT_TRUE(leaver.ok());
  const auto left = static_cast<std::int32_t>(leaver.Open(name_, false, false).result);
  ASSERT_EQ(leaver.Share(left, kRegion, kRegionLength).result, 1);
  ASSERT_EQ(leaver.Lock(left, kRegion + 1, 1).result, 1);
  leaver.Kill();
  // Any other process making a table meanwhile (tests run side by side)
  // may already have swept it.
  EXPECT_LE(TablesOf(System()).size(), 1u);
  const std::string otherName = folder_.Engine("other.dat");
  const std::int32_t created = OSCreateFile(otherName, false, false);
  ASSERT_GE(created, 0);
  ASSERT_TRUE(OSShareLockRegion(created, kRegion, kRegionLength));
  ASSERT_TRUE(OSLockFile(created, kRegion + 1, 1));
  EXPECT_TRUE(TablesOf(System()).empty());
  EXPECT_EQ(TablesOf(folder_.System("other.dat")).size(), 1u);
  EXPECT_TRUE(OSCloseFile(created));
  EXPECT_TRUE(TablesOf(folder_.System("other.dat")).empty());
}

// How the model test draws the bytes it locks: scattered over the region,
// or in dense runs (the records a statement changes) that start at
// multiples of 2^16, so that many bytes share their low bits.
struct ByteDraw {
  const char* name;
  std::int64_t (*draw)(std::mt19937&);
};

const ByteDraw kByteDraws[] = {
    {"scattered",
     [](std::mt19937& Random) {
       return static_cast<std::int64_t>(Random() % 6000) * 977 % kRegionLength;
     }},
    {"runs",
     [](std::mt19937& Random) {
       const auto run = static_cast<std::int64_t>(Random() % 40);
       return run * 65536 + static_cast<std::int64_t>(Random() % 300);
     }},
};

// Three handles take and release random bytes and the region; each answer
// must be the one a plain model gives. Enough bytes are held at times for
// the table to grow and shrink several times, each way of drawing bytes.
TEST_F(OSSharedRegion, LocksMatchAModelThroughGrowthAndShrinking) {
  for (const ByteDraw& draw : kByteDraws) {
    SCOPED_TRACE(draw.name);
    const std::int32_t handles[3] = {OpenShared(), OpenShared(), OpenShared()};
    std::map<std::int64_t, int> held;  // byte -> holder
    int regionHolder = -1;
    std::mt19937 random(11);
    for (int round = 0; round < 60000; ++round) {
      const int who = static_cast<int>(random() % 3);
      const std::int32_t h = handles[who];
      // Phases of mostly locking and mostly unlocking.
      const bool filling = (round / 10000) % 2 == 0;
      const unsigned kind = random() % 100;
      if (kind == 0) {
        const bool granted = regionHolder < 0 && held.empty();
        ASSERT_EQ(OSLockFile(h, kRegion, kRegionLength), granted) << round;
        if (granted) regionHolder = who;
      } else if (kind == 1) {
        const bool released = regionHolder == who;
        ASSERT_EQ(OSUnlockFile(h, kRegion, kRegionLength), released) << round;
        if (released) regionHolder = -1;
      } else if ((kind < 70) == filling) {
        const std::int64_t byte = draw.draw(random);
        const bool granted = regionHolder < 0 && held.count(byte) == 0;
        ASSERT_EQ(OSLockFile(h, kRegion + byte, 1), granted) << round;
        if (granted) held[byte] = who;
      } else {
        auto it = held.lower_bound(static_cast<std::int64_t>(random() % kRegionLength));
        if (it == held.end()) it = held.begin();
        if (it == held.end()) continue;
        const bool mine = it->second == who;
        ASSERT_EQ(OSUnlockFile(h, kRegion + it->first, 1), mine) << round;
        if (mine) held.erase(it);
      }
    }
    // A handle that closes leaves the others' bytes alone.
    ASSERT_TRUE(OSCloseFile(handles[0]));
    for (const auto& [byte, who] : held) {
      EXPECT_EQ(OSLockFile(handles[1], kRegion + byte, 1), who == 0) << byte;
      if (who == 0) {
        EXPECT_TRUE(OSUnlockFile(handles[1], kRegion + byte, 1));
      }
    }
    EXPECT_TRUE(OSCloseFile(handles[1]));
    EXPECT_TRUE(OSCloseFile(handles[2]));
  }
}

// Processes take random bytes of the region while holding hundreds each,
// and mark what they hold in shared memory. Half way they all stop, one of
// them is killed holding its bytes, and those bytes must be granted at once
// to whoever asks next; then the rest go on.
TEST_F(OSSharedRegion, ManyProcessesNeverHoldTheSameByte) {
  constexpr int kProcesses = 6;
  constexpr int kRounds = 4000;
  constexpr int kBytes = 3000;
  constexpr int kVictim = 3;
  struct TShared {
    std::atomic<std::int32_t> owners[kBytes];
    std::atomic<std::int32_t> arrived;
    std::atomic<std::int32_t> go;
  };
  void* memory =
      mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* shared = new (memory) TShared{};

  std::vector<pid_t> pids;
  for (int p = 1; p <= kProcesses; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      int failures = 0;
      std::mt19937 random(static_cast<unsigned>(p));
      const std::int32_t h = OSOpenFile(name_, false, false, false, false);
      if (h < 0 || !OSShareLockRegion(h, kRegion, kRegionLength)) _exit(2);
      std::vector<int> mine;
      for (int round = 0; round < kRounds; ++round) {
        if (round == kRounds / 2) {
          ++shared->arrived;
          if (p == kVictim) {
            for (;;) pause();  // killed here, holding its bytes
          }
          for (int wait = 0; shared->go.load() == 0; ++wait) {
            if (wait == 300000) _exit(3);  // a minute
            usleep(200);
          }
        }
        if (mine.size() < 300 || random() % 2 == 0) {
          const int byte = static_cast<int>(random() % kBytes);
          if (!OSLockFile(h, kRegion + byte, 1)) continue;
          std::int32_t expected = 0;
          if (!shared->owners[byte].compare_exchange_strong(expected, p)) ++failures;
          mine.push_back(byte);
        } else {
          const std::size_t at = random() % mine.size();
          const int byte = mine[at];
          mine[at] = mine.back();
          mine.pop_back();
          std::int32_t expected = p;
          if (!shared->owners[byte].compare_exchange_strong(expected, 0)) ++failures;
          if (!OSUnlockFile(h, kRegion + byte, 1)) ++failures;
        }
      }
      for (const int byte : mine) {
        std::int32_t expected = p;
        if (!shared->owners[byte].compare_exchange_strong(expected, 0)) ++failures;
        if (!OSUnlockFile(h, kRegion + byte, 1)) ++failures;
      }
      _exit(failures == 0 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    pids.push_back(pid);
  }
  for (int wait = 0; shared->arrived.load() < kProcesses; ++wait) {
    if (wait == 60000) {  // a minute
      for (const pid_t pid : pids) kill(pid, SIGKILL);
      for (const pid_t pid : pids) waitpid(pid, nullptr, 0);
      FAIL() << "the processes never got half way";
    }
    usleep(1000);
  }
  std::vector<int> victims;
  for (int i = 0; i < kBytes; ++i) {
    if (shared->owners[i].load() == kVictim) victims.push_back(i);
  }
  EXPECT_GE(victims.size(), 250u);
  const std::int32_t h = OpenShared();
  for (int i : victims) EXPECT_FALSE(OSLockFile(h, kRegion + i, 1)) << i;
  kill(pids[kVictim - 1], SIGKILL);
  ASSERT_EQ(waitpid(pids[kVictim - 1], nullptr, 0), pids[kVictim - 1]);
  for (int i : victims) EXPECT_TRUE(OSLockFile(h, kRegion + i, 1)) << i;
  for (int i : victims) {
    EXPECT_TRUE(OSUnlockFile(h, kRegion + i, 1)) << i;
    shared->owners[i].store(0);
  }
  shared->go.store(1);
  for (std::size_t i = 0; i < pids.size(); ++i) {
    if (static_cast<int>(i) == kVictim - 1) continue;
    int status = 0;
    ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "process " << i + 1;
  }
  // Everybody is gone: the region is free.
  EXPECT_TRUE(OSLockFile(h, kRegion, kRegionLength));
  EXPECT_TRUE(OSCloseFile(h));
  munmap(memory, sizeof(TShared));
}

// Holders killed at random moments, some of them inside the table's mutex
// in the middle of a change: the next user recovers the table, which still
// holds what the living hold and nothing of the dead.
TEST_F(OSSharedRegion, HoldersKilledAtAnyMomentLeaveTheTableSound) {
  const std::int32_t h = OpenShared();
  ASSERT_TRUE(OSLockFile(h, kRegion + 5, 1));  // keeps the table alive
  std::mt19937 random(5);
  for (int round = 0; round < 40; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      const std::int32_t mine = OSOpenFile(name_, false, false, false, false);
      if (mine < 0 || !OSShareLockRegion(mine, kRegion, kRegionLength)) _exit(2);
      char c = 1;
      (void)!write(ready[1], &c, 1);
      std::mt19937 own(static_cast<unsigned>(round));
      // Enough bytes held for the table to grow and shrink now and then.
      for (;;) {
        for (std::int64_t i = 0; i < 1500; ++i)
          OSLockFile(mine, kRegion + 10 + (own() % 100000), 1);
        for (std::int64_t i = 0; i < 100000; ++i) OSUnlockFile(mine, kRegion + 10 + i, 1);
      }
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    usleep(static_cast<useconds_t>(random() % 20000));
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    EXPECT_FALSE(OSLockFile(h, kRegion + 5, 1));
    EXPECT_TRUE(OSLockFile(h, kRegion + 10 + static_cast<std::int64_t>(random() % 100000), 1));
    EXPECT_FALSE(OSLockFile(h, kRegion, kRegionLength));  // our own bytes
  }
  ChildProcess other;
  ASSERT_TRUE(other.ok());
  const auto theirs = static_cast<std::int32_t>(other.Open(name_, false, false).result);
  ASSERT_EQ(other.Share(theirs, kRegion, kRegionLength).result, 1);
  EXPECT_EQ(other.Lock(theirs, kRegion + 5, 1).result, 0);
  EXPECT_EQ(other.Lock(theirs, kRegion, kRegionLength).result, 0);
  EXPECT_TRUE(OSCloseFile(h));
  EXPECT_EQ(other.Lock(theirs, kRegion, kRegionLength).result, 1);
}

// Share modes.

TEST_F(OSLocks, ExclusiveOpenFailsWhileAnotherProcessHasTheFileOpen) {
  const auto theirs = child_.Open(name_, true, false);
  ASSERT_GE(theirs.result, 0);
  EXPECT_EQ(OSOpenFile(name_, false, true, false, false), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorSharingViolation);
  EXPECT_EQ(OSLastErrorToEngineError(), VORTAQ_OSEACCES);
  EXPECT_EQ(OSOpenFile(name_, true, true, false, false), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorSharingViolation);
  // Creating would empty it: refused as well.
  EXPECT_EQ(OSCreateFile(name_, false, false), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorSharingViolation);

  const std::int32_t shared = OSOpenFile(name_, false, false, false, false);
  EXPECT_GE(shared, 0);
  EXPECT_TRUE(OSCloseFile(shared));

  ASSERT_EQ(child_.Close(static_cast<std::int32_t>(theirs.result)).result, 1);
  const std::int32_t exclusive = OSOpenFile(name_, false, true, false, false);
  EXPECT_GE(exclusive, 0);
  EXPECT_TRUE(OSCloseFile(exclusive));
}

TEST_F(OSLocks, SharedOpenFailsWhileAnExclusiveOneIsHeld) {
  const auto theirs = child_.Open(name_, false, true);
  ASSERT_GE(theirs.result, 0);
  EXPECT_EQ(ProbeByte(folder_.System("locks.dat"), kTop + 1), F_WRLCK);
  for (const bool readOnly : {false, true}) {
    for (const bool exclusive : {false, true}) {
      EXPECT_EQ(OSOpenFile(name_, readOnly, exclusive, false, false), -1);
      EXPECT_EQ(OSGetLastError(), kOSErrorSharingViolation);
      EXPECT_EQ(OSLastErrorToEngineError(), VORTAQ_OSEACCES);
    }
  }
  ASSERT_EQ(child_.Close(static_cast<std::int32_t>(theirs.result)).result, 1);
  EXPECT_EQ(ProbeByte(folder_.System("locks.dat"), kTop + 1), F_UNLCK);
  const std::int32_t h = OSOpenFile(name_, false, false, false, false);
  EXPECT_GE(h, 0);
  EXPECT_EQ(ProbeByte(folder_.System("locks.dat"), kTop + 1), F_RDLCK);
  EXPECT_TRUE(OSCloseFile(h));
}

TEST_F(OSLocks, ShareModesHoldBetweenHandlesOfOneProcess) {
  const std::int32_t exclusive = OSOpenFile(name_, false, true, false, false);
  ASSERT_GE(exclusive, 0);
  EXPECT_EQ(OSOpenFile(name_, false, false, false, false), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorSharingViolation);
  EXPECT_TRUE(OSCloseFile(exclusive));

  const std::int32_t shared = OSOpenFile(name_, true, false, false, false);
  ASSERT_GE(shared, 0);
  EXPECT_EQ(OSOpenFile(name_, false, true, false, false), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorSharingViolation);
  EXPECT_TRUE(OSCloseFile(shared));
}

TEST_F(OSLocks, CreateIsExclusive) {
  const auto theirs = child_.Create(name_);
  ASSERT_GE(theirs.result, 0);
  EXPECT_EQ(OSOpenFile(name_, true, false, false, false), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorSharingViolation);
}

TEST_F(OSLocks, DeleteAndRenameAreRefusedWhileAnotherProcessHoldsTheFile) {
  const auto theirs = child_.Open(name_, true, false);
  ASSERT_GE(theirs.result, 0);
  EXPECT_FALSE(OSDeleteFile(name_));
  EXPECT_EQ(OSGetLastError(), kOSErrorSharingViolation);
  EXPECT_EQ(OSLastErrorToEngineError(), VORTAQ_OSEACCES);
  EXPECT_FALSE(OSRenameFile(name_, folder_.Engine("moved.dat")));
  EXPECT_EQ(OSGetLastError(), kOSErrorSharingViolation);
  EXPECT_TRUE(OSFileExists(name_));
  EXPECT_FALSE(OSFileExists(folder_.Engine("moved.dat")));

  ASSERT_EQ(child_.Close(static_cast<std::int32_t>(theirs.result)).result, 1);
  EXPECT_TRUE(OSRenameFile(name_, folder_.Engine("moved.dat")));
  EXPECT_TRUE(OSDeleteFile(folder_.Engine("moved.dat")));
  EXPECT_FALSE(OSFileExists(folder_.Engine("moved.dat")));
}

}  // namespace locks_test
}  // namespace
}  // namespace vortaq
