#include "library/os/locks.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <vector>

#include "base/engine_error.h"
#include "library/os/errors.h"
#include "library/os/files.h"
#include "os_test_support.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {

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

}  // namespace
}  // namespace vortaq
