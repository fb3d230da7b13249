/*
 * Runs TPhysicalFile against real files in a temporary folder and compares what the object reports
 * with what the system sees, through /proc, direct file reads and a second process. Each test
 * starts with a ten-byte table.dat that is named but not yet open. Open hands out logical handles
 * numbered from 1 over one system descriptor, so position, read-only state and locks belong to the
 * object, not to a handle. Failed opens, creations, renames and deletes return negated VORTAQ_OS
 * codes.
 */
#include "core/files/physical_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/engine_error.h"
#include "files_test_support.h"
#include "library/os/files.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace physical_file_test {

using testing::OtherProcessCanLock;
using testing::ReadSystemFile;
using testing::TempFolder;
using testing::WriteSystemFile;

// The total includes ".", ".." and the descriptor opendir itself holds, so only a comparison
// between two calls means anything.
int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

class PhysicalFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    // Each byte is the digit of its own offset, so the bytes a test reads show where the read
    // began.
    WriteSystemFile(folder_.System("table.dat"), "0123456789");
    file_.SetFileName(folder_.Engine("table.dat"));
  }

  TempFolder folder_;
  TPhysicalFile file_{nullptr};
};

TEST_F(PhysicalFile, LogicalHandlesShareOneDescriptor) {
  const int before = OpenDescriptorCount();
  ASSERT_EQ(file_.Open(), 1);
  const std::int32_t system = file_.PhysicalHandle();
  EXPECT_GT(system, 0);
  const int withOne = OpenDescriptorCount();
  ASSERT_EQ(file_.Open(), 2);
  ASSERT_EQ(file_.Open(), 3);
  EXPECT_EQ(OpenDescriptorCount(), withOne);
  EXPECT_EQ(file_.PhysicalHandle(), system);
  // Closing 2 does not free its number: with 1 and 3 still open, the next Open returns 4.
  file_.Close(2);
  EXPECT_EQ(file_.Open(), 4);
  file_.Close(1);
  file_.Close(3);
  // Handle 1 caused the system open, yet closing it leaves the descriptor alone; only the last
  // Close, of 4, releases it.
  EXPECT_EQ(file_.PhysicalHandle(), system);
  file_.Close(4);
  EXPECT_EQ(file_.UseCount(), 0);
  EXPECT_EQ(file_.PhysicalHandle(), 0);
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(PhysicalFile, HandlesShareOnePosition) {
  const std::int32_t a = file_.Open(), b = file_.Open();
  char bytes[3];
  // Seeking through a moves b too: b reads offsets 4 to 6, and a then finds the position at 7.
  file_.Seek(a, 4, kSeekFromStart);
  ASSERT_EQ(file_.Read(b, bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "456");
  EXPECT_EQ(file_.Seek(a, 0, kSeekFromCurrent), 7);
}

TEST_F(PhysicalFile, MissingFileIsNotFound) {
  file_.SetFileName(folder_.Engine("missing.dat"));
  EXPECT_EQ(file_.Open(), -VORTAQ_OSENOENT);
  EXPECT_EQ(file_.UseCount(), 0);
  EXPECT_EQ(file_.PhysicalHandle(), 0);
}

TEST_F(PhysicalFile, ReadOnlyAttributeOpensReadOnly) {
  ASSERT_EQ(chmod(folder_.System("table.dat").c_str(), 0444), 0);
  // Writing is asked for, but the 0444 mode wins: the open succeeds as read-only instead of
  // failing.
  file_.SetReadOnly(false);
  const std::int32_t handle = file_.Open();
  ASSERT_EQ(handle, 1);
  EXPECT_TRUE(file_.ReadOnly());
  EXPECT_TRUE(file_.MarkedReadOnly());
  EXPECT_EQ(file_.Write(handle, "x", 1), -1);
  char bytes[10];
  EXPECT_EQ(file_.Read(handle, bytes, 10), 10);
}

TEST_F(PhysicalFile, LaterOpenersShareAReadOnlyHandle) {
  file_.SetReadOnly(true);
  const std::int32_t first = file_.Open();
  ASSERT_EQ(first, 1);
  // Read-only was the caller's choice here, not the file's own mode, so the mark stays false while
  // ReadOnly is true.
  EXPECT_FALSE(file_.MarkedReadOnly());
  file_.SetReadOnly(false);  // a second user asks for writing
  const std::int32_t second = file_.Open();
  ASSERT_EQ(second, 2);
  EXPECT_TRUE(file_.ReadOnly());  // what it gets is the shared read-only handle
  EXPECT_EQ(file_.Write(second, "x", 1), -1);
}

TEST_F(PhysicalFile, FileHeldExclusivelyByAnotherProcessIsRefused) {
  // The child signals on ready once it has tried its open, then blocks on release, so it still
  // holds the file while the parent tries.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const std::string name = folder_.Engine("table.dat");
  const pid_t child = fork();
  if (child == 0) {
    const std::int32_t h = OSOpenFile(name, false, true, false, false);
    char c = h >= 0 ? '1' : '0';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    // _exit skips destructors, so the child's copies of folder_ and file_ do no cleanup behind the
    // parent's back.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  EXPECT_EQ(file_.Open(), -VORTAQ_OSEACCES);  // also after the read-only retry
  EXPECT_EQ(file_.UseCount(), 0);
  (void)!write(release[1], &c, 1);
  // The child's descriptor is certain to be closed only once it has ended, so the second Open must
  // come after this wait.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(file_.Open(), 1);
  EXPECT_FALSE(file_.ReadOnly());
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST_F(PhysicalFile, ZeroByteWriteCutsAtTheSharedPosition) {
  const std::int32_t handle = file_.Open();
  EXPECT_EQ(file_.Seek(handle, -4, kSeekFromEnd), 6);
  // With the position at 6, a write of no bytes truncates the file there, leaving offsets 0 to 5.
  EXPECT_EQ(file_.Write(handle, nullptr, 0), 0);
  EXPECT_EQ(ReadSystemFile(folder_.System("table.dat")), "012345");
  file_.Seek(handle, 2, kSeekFromStart);
  EXPECT_EQ(file_.GetFileSize(), 6);
  EXPECT_EQ(file_.Seek(handle, 0, kSeekFromCurrent), 6);  // the size moved it to the end
}

TEST_F(PhysicalFile, ReadsAndWritesAtThePosition) {
  const std::int32_t handle = file_.Open();
  file_.Seek(handle, 8, kSeekFromStart);
  // Two of the bytes replace "89" and two extend the file, from 10 to 12 bytes.
  EXPECT_EQ(file_.Write(handle, "abcd", 4), 4);
  EXPECT_EQ(ReadSystemFile(folder_.System("table.dat")), "01234567abcd");
  file_.Seek(handle, 10, kSeekFromStart);
  char bytes[8];
  // Only 2 bytes remain after offset 10; a read at the end then gives 0, not an error.
  EXPECT_EQ(file_.Read(handle, bytes, 8), 2);
  EXPECT_EQ(file_.Read(handle, bytes, 8), 0);
  EXPECT_TRUE(file_.Flush(handle));
}

TEST_F(PhysicalFile, LocksConflictInsideAndAcrossProcesses) {
  ASSERT_EQ(file_.Open(), 1);
  ASSERT_EQ(file_.Open(), 2);  // a second user of the same file
  const std::string path = folder_.System("table.dat");
  // This is 4294967295, beyond a signed 32-bit offset. The first lock covers top - 10 to top - 1,
  // so top itself stays free.
  const std::int64_t top = (std::int64_t{1} << 32) - 1;
  ASSERT_TRUE(file_.Lock(top - 10, 10));
  EXPECT_FALSE(file_.Lock(top - 5, 1));  // any user of the object is refused
  EXPECT_TRUE(file_.Lock(top - 11, 1));  // the adjacent byte is free
  EXPECT_FALSE(OtherProcessCanLock(path, top - 1, 1));
  EXPECT_TRUE(OtherProcessCanLock(path, top, 1));
  // The range must match the lock exactly; a part of it is refused and the whole lock stays in
  // force.
  EXPECT_FALSE(file_.Unlock(top - 10, 5));  // only the range locked
  ASSERT_TRUE(file_.Unlock(top - 10, 10));
  EXPECT_TRUE(OtherProcessCanLock(path, top - 10, 10));
  EXPECT_FALSE(OtherProcessCanLock(path, top - 11, 1));
}

TEST_F(PhysicalFile, CreateNewEmptiesTheFile) {
  // CreateNew truncates an existing file and also opens it, returning the first logical handle.
  EXPECT_EQ(file_.CreateNew(), 1);
  EXPECT_EQ(file_.GetFileSize(), 0);
  EXPECT_EQ(ReadSystemFile(folder_.System("table.dat")), "");
  EXPECT_EQ(file_.CreateNew(), -VORTAQ_OSEACCES);  // not while a handle is open
  file_.Close(1);
  TPhysicalFile created(nullptr);
  created.SetFileName(folder_.Engine("new.dat"));
  EXPECT_EQ(created.CreateNew(), 1);
  EXPECT_EQ(created.Write(1, "new", 3), 3);
  created.Close(1);
  EXPECT_EQ(ReadSystemFile(folder_.System("new.dat")), "new");
}

TEST_F(PhysicalFile, RenameAndDeleteGoThroughTheSystem) {
  EXPECT_EQ(file_.Rename(folder_.Engine("moved.dat")), 0);
  EXPECT_EQ(file_.FileName(), folder_.Engine("moved.dat"));
  EXPECT_EQ(ReadSystemFile(folder_.System("moved.dat")), "0123456789");
  WriteSystemFile(folder_.System("other.dat"), "x");
  EXPECT_EQ(file_.Rename(folder_.Engine("other.dat")), -VORTAQ_OSEACCES);  // never replaces
  // A refused rename keeps the old name, so the Delete below removes moved.dat and not other.dat.
  EXPECT_EQ(file_.FileName(), folder_.Engine("moved.dat"));
  EXPECT_EQ(file_.Delete(), 0);
  EXPECT_EQ(file_.Delete(), -VORTAQ_OSENOENT);
}

}  // namespace physical_file_test
}  // namespace
}  // namespace vortaq
