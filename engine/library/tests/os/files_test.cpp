/*
 * Runs the handle-based file calls against real files in a temporary folder. The tests prepare and
 * check files through plain system calls on folder_.System paths, and pass the folder_.Engine form
 * of the same name to the calls under test. A failing call returns -1 or false and leaves its
 * reason in the thread's last error, which has to be read before another call can replace it.
 * Parked descriptors and the replaceable pwrite outlive a single call, so the tests that use them
 * put them back in a known state, and some tests fork to see a file as another process does.
 */
#include "library/os/files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_error.h"
#include "base/fast_paths.h"
#include "library/os/errors.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace files_test {

using testing::TempFolder;

// Goes round the tested layer. An existing file is emptied and rewritten in place, so it stays the
// same file, which the parking tests rely on to tell a changed file from a replaced one. The
// stream is a temporary and closes at the end of the statement, so the text can be read by others
// on return.
void WriteText(const std::string& systemPath, const std::string& text) {
  std::ofstream(systemPath, std::ios::binary) << text;
}

// Opens in binary mode, so zero bytes come through; a file that cannot be opened reads as an empty
// string.
std::string ReadText(const std::string& systemPath) {
  std::ifstream in(systemPath, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Folder listings come in no fixed order. The sort goes by byte value, which puts capitals before
// small letters: "C.Dat" comes before "b.dat".
std::vector<std::string> Sorted(std::vector<std::string> list) {
  std::sort(list.begin(), list.end());
  return list;
}

class OSFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }
  // A failed ASSERT leaves the test body early, past its own reset, so a replaced pwrite is taken
  // out here or it would stay in force for the tests that follow.
  void TearDown() override { OSSetPwriteForTesting(nullptr); }
  TempFolder folder_;
};

TEST_F(OSFiles, WritesReadsSeeksAndTruncatesAtTheHandlesPosition) {
  const std::string name = folder_.Engine("data.dat");
  const std::int32_t h = OSCreateFile(name, false, false);
  ASSERT_GT(h, 0);
  EXPECT_EQ(OSWriteFile(h, "hello world", 11), 11);
  // The second argument is the origin: 0 for the start, 1 for the current position, 2 for the end.
  // An offset of 0 from origin 1 therefore reads the position without moving it.
  EXPECT_EQ(OSSeekFile(h, 1, 0), 11);
  EXPECT_EQ(OSSeekFile(h, 2, 0), 11);  // from the end: the size
  EXPECT_EQ(OSSeekFile(h, 0, 6), 6);
  char buffer[16] = {};
  EXPECT_EQ(OSReadFile(h, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "wor");
  // The read of 3 bytes at 6 left the position at 9, so going back 4 gives 5, and 6 of the 11
  // bytes remain for the next read.
  EXPECT_EQ(OSSeekFile(h, 1, -4), 5);
  EXPECT_EQ(OSReadFile(h, buffer, 16), 6);  // less at the end
  EXPECT_EQ(std::string(buffer, 6), " world");
  EXPECT_EQ(OSReadFile(h, buffer, 16), 0);  // nothing at the end
  EXPECT_EQ(OSReadFile(h, buffer, 0), 0);

  EXPECT_EQ(OSSeekFile(h, 2, -6), 5);
  // The cut falls at the handle's position, 11 - 6 = 5, which keeps "hello".
  EXPECT_TRUE(OSTruncateFile(h));
  EXPECT_EQ(OSSeekFile(h, 2, 0), 5);
  // Writing past the end leaves a zero-filled gap.
  EXPECT_EQ(OSSeekFile(h, 0, 7), 7);
  EXPECT_EQ(OSWriteFile(h, "!", 1), 1);
  EXPECT_TRUE(OSFlushFile(h));
  EXPECT_TRUE(OSCloseFile(h));
  // The length is spelled out because the text holds zero bytes: 5 letters, the gap at 5 and 6,
  // and the mark at 7 make 8.
  EXPECT_EQ(ReadText(folder_.System("data.dat")), std::string("hello\0\0!", 8));
}

TEST_F(OSFiles, EachHandleKeepsItsOwnPosition) {
  WriteText(folder_.System("two.dat"), "abcdef");
  const std::int32_t a = OSOpenFile(folder_.Engine("two.dat"), false, false, false, false);
  const std::int32_t b = OSOpenFile(folder_.Engine("two.dat"), true, false, false, false);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  char x[3] = {}, y[3] = {};
  // The first handle moves before the second one reads; with a shared position the second would
  // get "de" instead of "ab".
  EXPECT_EQ(OSSeekFile(a, 0, 3), 3);
  EXPECT_EQ(OSReadFile(b, y, 2), 2);
  EXPECT_EQ(OSReadFile(a, x, 2), 2);
  EXPECT_EQ(std::string(x, 2), "de");
  EXPECT_EQ(std::string(y, 2), "ab");
  EXPECT_TRUE(OSCloseFile(a));
  EXPECT_TRUE(OSCloseFile(b));
}

// A positional read leaves the handle's position alone, so threads that
// share a handle read without a lock around a seek and a read.
TEST_F(OSFiles, AReadAtAPositionLeavesTheHandlesPosition) {
  WriteText(folder_.System("at.dat"), "abcdefgh");
  const std::int32_t h = OSOpenFile(folder_.Engine("at.dat"), true, false, false, false);
  ASSERT_GE(h, 0);
  EXPECT_EQ(OSSeekFile(h, 0, 2), 2);
  // A read that crosses the end returns what is there: 5 bytes asked at 6 give the 2 left. At the
  // end or far past it the result is 0, not an error.
  const struct {
    std::int64_t position;
    std::int32_t count;
    std::string read;
  } cases[] = {{4, 3, "efg"}, {0, 2, "ab"}, {6, 5, "gh"}, {8, 4, ""}, {100, 1, ""}};
  for (const auto& c : cases) {
    char buffer[8] = {};
    EXPECT_EQ(OSReadFileAt(h, c.position, buffer, c.count),
              static_cast<std::int32_t>(c.read.size()))
        << c.position;
    EXPECT_EQ(std::string(buffer, c.read.size()), c.read) << c.position;
    EXPECT_EQ(OSSeekFile(h, 1, 0), 2) << c.position;
  }
  char buffer[2] = {};
  EXPECT_EQ(OSReadFileAt(h, -1, buffer, 1), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorInvalidParameter);
  EXPECT_EQ(OSReadFileAt(h, 0, buffer, -1), -1);
  // Threads of one handle, each at its own position, at once.
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop variable changes while the threads
    // run. Neighbouring threads start one byte apart, so a position shared between them would soon
    // hand one thread another's byte.
    readers.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        const int at = (t + i) % 8;
        char byte = 0;
        if (OSReadFileAt(h, at, &byte, 1) != 1 || byte != "abcdefgh"[at]) ++wrong;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(OSSeekFile(h, 1, 0), 2);
  EXPECT_TRUE(OSCloseFile(h));
  // The number of a closed handle is refused before any read, with the same error as a handle that
  // was never given out.
  EXPECT_EQ(OSReadFileAt(h, 0, buffer, 1), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorInvalidHandle);
}

TEST_F(OSFiles, SeekRefusesNegativePositionsAndUnknownOrigins) {
  const std::int32_t h = OSCreateFile(folder_.Engine("seek.dat"), false, false);
  ASSERT_GE(h, 0);
  EXPECT_EQ(OSSeekFile(h, 0, 4), 4);
  // From position 4, going back 5 would land at -1.
  EXPECT_EQ(OSSeekFile(h, 1, -5), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorNegativeSeek);
  EXPECT_EQ(OSSeekFile(h, 2, -1), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorNegativeSeek);
  EXPECT_EQ(OSSeekFile(h, 3, 0), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorInvalidParameter);
  // Adding 4 to the largest 64-bit value would overflow, so the sum must be refused and not wrap
  // round to a negative position.
  EXPECT_EQ(OSSeekFile(h, 1, INT64_MAX), -1);
  EXPECT_EQ(OSSeekFile(h, 1, 0), 4);  // unchanged by the failures
  EXPECT_TRUE(OSCloseFile(h));
}

TEST_F(OSFiles, CreateEmptiesAnExistingFile) {
  WriteText(folder_.System("old.dat"), "old contents");
  const std::int32_t h = OSCreateFile(folder_.Engine("old.dat"), true, true);
  ASSERT_GE(h, 0);
  // The end lies at position 0, so the old 12 bytes are gone.
  EXPECT_EQ(OSSeekFile(h, 2, 0), 0);
  EXPECT_TRUE(OSCloseFile(h));
}

TEST_F(OSFiles, AMissingFileIsError2AndEngine11010) {
  const std::string missing = folder_.Engine("missing.dat");
  EXPECT_EQ(OSOpenFile(missing, false, false, false, false), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorFileNotFound);
  EXPECT_EQ(OSLastErrorToEngineError(), VORTAQ_OSENOENT);

  // Cleared so that the number checked next has to come from the attribute call and not from the
  // failed open above.
  OSSetLastError(0);
  EXPECT_EQ(OSGetFileReadOnly(missing), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorFileNotFound);
  EXPECT_EQ(OSLastErrorToEngineError(), VORTAQ_OSENOENT);

  // A missing folder on the way to the file gives the same engine code as a missing file.
  EXPECT_EQ(OSOpenFile(folder_.Engine("nofolder\\x.dat"), true, false, false, false), -1);
  EXPECT_EQ(OSLastErrorToEngineError(), VORTAQ_OSENOENT);
  EXPECT_FALSE(OSDeleteFile(missing));
  EXPECT_EQ(OSGetLastError(), kOSErrorFileNotFound);
  EXPECT_FALSE(OSRenameFile(missing, folder_.Engine("other.dat")));
  EXPECT_EQ(OSGetLastError(), kOSErrorFileNotFound);
  EXPECT_FALSE(OSFileExists(missing));
  EXPECT_EQ(OSFileAge(missing), -1);
}

TEST_F(OSFiles, ReadOnlyAttributeAndReadOnlyHandles) {
  WriteText(folder_.System("ro.dat"), "fixed");
  // The result has three values: 0 for a writable file, 1 for a read-only one and -1 when the file
  // cannot be looked up.
  EXPECT_EQ(OSGetFileReadOnly(folder_.Engine("ro.dat")), 0);
  ASSERT_EQ(chmod(folder_.System("ro.dat").c_str(), 0444), 0);
  EXPECT_EQ(OSGetFileReadOnly(folder_.Engine("ro.dat")), 1);

  const std::int32_t h = OSOpenFile(folder_.Engine("ro.dat"), true, false, false, false);
  ASSERT_GE(h, 0);
  // The system itself answers EBADF to a write on a descriptor opened for reading, which would map
  // to the invalid handle number. Callers are to see access denied, since the handle is a good
  // one.
  EXPECT_EQ(OSWriteFile(h, "x", 1), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorAccessDenied);
  EXPECT_FALSE(OSTruncateFile(h));
  EXPECT_EQ(OSGetLastError(), kOSErrorAccessDenied);
  char buffer[8] = {};
  EXPECT_EQ(OSReadFile(h, buffer, 8), 5);
  EXPECT_TRUE(OSCloseFile(h));
  EXPECT_EQ(ReadText(folder_.System("ro.dat")), "fixed");

  // The attribute holds for every user, the superuser included: no opening
  // for writing, no emptying by a create, no deleting. A rename is allowed.
  EXPECT_EQ(OSOpenFile(folder_.Engine("ro.dat"), false, false, false, false), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorAccessDenied);
  EXPECT_EQ(OSLastErrorToEngineError(), VORTAQ_OSEACCES);
  EXPECT_EQ(OSCreateFile(folder_.Engine("ro.dat"), false, false), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorAccessDenied);
  EXPECT_FALSE(OSDeleteFile(folder_.Engine("ro.dat")));
  EXPECT_EQ(OSGetLastError(), kOSErrorAccessDenied);
  EXPECT_EQ(ReadText(folder_.System("ro.dat")), "fixed");
  EXPECT_TRUE(OSRenameFile(folder_.Engine("ro.dat"), folder_.Engine("ro2.dat")));
  EXPECT_EQ(OSGetFileReadOnly(folder_.Engine("ro2.dat")), 1);

  // With the write permission back, the same file opens and deletes, which shows that the refusals
  // above hung on the attribute alone.
  ASSERT_EQ(chmod(folder_.System("ro2.dat").c_str(), 0644), 0);
  const std::int32_t w = OSOpenFile(folder_.Engine("ro2.dat"), false, false, false, false);
  ASSERT_GE(w, 0);
  EXPECT_TRUE(OSCloseFile(w));
  EXPECT_TRUE(OSDeleteFile(folder_.Engine("ro2.dat")));
}

TEST_F(OSFiles, AFolderIsNotAFile) {
  ASSERT_EQ(mkdir(folder_.System("sub").c_str(), 0755), 0);
  const std::string sub = folder_.Engine("sub");
  EXPECT_FALSE(OSFileExists(sub));
  EXPECT_EQ(OSFileAge(sub), -1);
  // Both modes matter: a POSIX system opens a folder for reading without complaint, so that
  // refusal has to come from the layer, while an open for writing fails with EISDIR, which has no
  // Windows number of its own and must still arrive as access denied.
  for (const bool readOnly : {false, true}) {
    EXPECT_EQ(OSOpenFile(sub, readOnly, false, false, false), -1);
    EXPECT_EQ(OSGetLastError(), kOSErrorAccessDenied);
  }
  EXPECT_EQ(OSCreateFile(sub, false, false), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorAccessDenied);
  EXPECT_FALSE(OSDeleteFile(sub));
  EXPECT_EQ(OSGetLastError(), kOSErrorAccessDenied);
}

// A link at the name of one of the engine's own files (a temporary table,
// a lock file) could have been placed by another user: the engine's
// writes must not land on the file it points to. Tables the user linked
// on purpose still open through their links.
TEST_F(OSFiles, TheEnginesOwnFilesAreNeverOpenedThroughALink) {
  // The loop below covers the three combinations with at least one flag set; with neither set the
  // file counts as a user's table and its link is followed, as the end of the test checks.
  struct Flags {
    bool Temporary;
    bool Hidden;
  };
  for (const Flags f : {Flags{true, false}, Flags{false, true}, Flags{true, true}}) {
    SCOPED_TRACE(std::to_string(f.Temporary) + std::to_string(f.Hidden));
    WriteText(folder_.System("victim"), "precious");
    ::unlink(folder_.System("own.lck").c_str());
    ASSERT_EQ(symlink(folder_.System("victim").c_str(), folder_.System("own.lck").c_str()), 0);
    for (const bool readOnly : {false, true}) {
      // Reset on each pass, since the previous one left the very number that is expected here.
      OSSetLastError(0);
      EXPECT_EQ(OSOpenFile(folder_.Engine("own.lck"), readOnly, false, f.Temporary, f.Hidden), -1);
      EXPECT_EQ(OSGetLastError(), kOSErrorAccessDenied);
      bool marked = false;
      // The second way of opening has to refuse the link too, or it would be a way round the
      // first.
      EXPECT_EQ(OSOpenFileMarked(folder_.Engine("own.lck"), readOnly, false, f.Temporary,
                                 f.Hidden, marked),
                -1);
      EXPECT_EQ(OSGetLastError(), kOSErrorAccessDenied);
    }
    EXPECT_EQ(OSCreateFile(folder_.Engine("own.lck"), f.Temporary, f.Hidden), -1);
    EXPECT_EQ(OSGetLastError(), kOSErrorAccessDenied);
    EXPECT_EQ(OSLastErrorToEngineError(), VORTAQ_OSEACCES);
    // A dangling link is not followed to make its target either.
    ::unlink(folder_.System("own.lck").c_str());
    ASSERT_EQ(symlink(folder_.System("made").c_str(), folder_.System("own.lck").c_str()), 0);
    EXPECT_EQ(OSCreateFile(folder_.Engine("own.lck"), f.Temporary, f.Hidden), -1);
    // The target of the dangling link must not have come into being. The victim's text is read
    // next because a create that followed the first link would have emptied it.
    EXPECT_EQ(access(folder_.System("made").c_str(), F_OK), -1);
    EXPECT_EQ(ReadText(folder_.System("victim")), "precious");
  }

  ASSERT_EQ(symlink(folder_.System("victim").c_str(), folder_.System("linked.dat").c_str()), 0);
  const std::int32_t h = OSOpenFile(folder_.Engine("linked.dat"), false, false, false, false);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(OSCloseFile(h));
}

TEST_F(OSFiles, FileAgeIsTheLocalDosDateTime) {
  const std::string path = folder_.System("aged.dat");
  WriteText(path, "x");
  struct tm when {};
  when.tm_year = 2023 - 1900;
  when.tm_mon = 6;  // July
  when.tm_mday = 15;
  when.tm_hour = 13;
  when.tm_min = 45;
  when.tm_sec = 37;
  // Lets mktime work out whether summer time applies on that day, so that the local time read back
  // is 13:45:37 in the machine's own zone.
  when.tm_isdst = -1;
  const time_t stamp = mktime(&when);
  const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // Years count from 1980, so 2023 is stored as 43, and seconds are kept in steps of two, so 37
  // becomes 18. The date fills the upper 16 bits and the time the lower 16.
  const std::uint32_t want =
      (43u << 25) | (7u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 18u;
  EXPECT_EQ(static_cast<std::uint32_t>(OSFileAge(folder_.Engine("aged.dat"))), want);
  EXPECT_TRUE(OSFileExists(folder_.Engine("aged.dat")));
}

TEST_F(OSFiles, AFileDatedBefore1980StillExists) {
  const std::string path = folder_.System("epoch.dat");
  WriteText(path, "x");
  // One day after the Unix epoch, which a DOS date cannot express. The age is then -1, the same
  // answer as for a missing file, so existence must not be judged from the age.
  const struct timespec times[2] = {{86400, 0}, {86400, 0}};  // 1970-01-02
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(OSFileAge(folder_.Engine("epoch.dat")), -1);
  EXPECT_TRUE(OSFileExists(folder_.Engine("epoch.dat")));
}

TEST_F(OSFiles, UnknownHandlesAreError6) {
  char buffer[4];
  EXPECT_FALSE(OSCloseFile(-1));
  EXPECT_EQ(OSGetLastError(), kOSErrorInvalidHandle);
  EXPECT_EQ(OSLastErrorToEngineError(), VORTAQ_OSEBADF);
  // A descriptor this layer did not open is no handle of it.
  EXPECT_EQ(OSReadFile(0, buffer, 4), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorInvalidHandle);
  // Descriptor 2 is open in the process, yet it must be refused: a number counts as a handle when
  // the layer gave it out, not when the system knows it.
  EXPECT_EQ(OSWriteFile(2, "x", 1), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorInvalidHandle);
  EXPECT_EQ(OSSeekFile(99999, 0, 0), -1);
  EXPECT_FALSE(OSTruncateFile(99999));
  EXPECT_FALSE(OSFlushFile(99999));

  const std::int32_t h = OSCreateFile(folder_.Engine("closed.dat"), false, false);
  ASSERT_GE(h, 0);
  ASSERT_TRUE(OSCloseFile(h));
  // These calls come straight after the close, before any new open could be given the same number
  // and make it valid again.
  EXPECT_FALSE(OSCloseFile(h));
  EXPECT_EQ(OSReadFile(h, buffer, 4), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorInvalidHandle);
}

TEST_F(OSFiles, AFullDeviceFailsTheWriteWithError112) {
  // On Linux each write to this device fails with ENOSPC, so the full disk needs no preparation.
  // The backslash name also shows that the layer turns engine separators into system ones.
  const std::int32_t h = OSOpenFile("\\dev\\full", false, false, false, false);
  ASSERT_GE(h, 0) << OSGetLastError();
  const std::string block(4096, 'x');
  EXPECT_EQ(OSWriteFile(h, block.data(), 4096), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorDiskFull);
  EXPECT_EQ(OSLastErrorToEngineError(), VORTAQ_WRITEERR);
  EXPECT_TRUE(OSCloseFile(h));
}

// A pwrite that writes at most three bytes a call and is interrupted every
// other call.
ssize_t ChoppyPwrite(int fd, const void* buffer, size_t count, off_t offset) {
  // Kept across calls: odd calls write, even ones fail with EINTR and write nothing.
  static int calls = 0;
  if (++calls % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  return pwrite(fd, buffer, std::min<size_t>(count, 3), offset);
}

// Writes part of the data, then finds the disk full.
ssize_t FillingPwrite(int fd, const void* buffer, size_t count, off_t offset) {
  if (offset >= 4) {
    errno = ENOSPC;
    return -1;
  }
  // The offset is below 4 here, so the subtraction leaves at least 1 and cannot wrap. The file
  // thus grows to 4 bytes at most before the next call reports a full disk.
  return pwrite(fd, buffer, std::min<size_t>(count, 4 - static_cast<size_t>(offset)), offset);
}

TEST_F(OSFiles, InterruptedAndPartialWritesAreContinued) {
  const std::int32_t h = OSCreateFile(folder_.Engine("choppy.dat"), false, false);
  ASSERT_GE(h, 0);
  OSSetPwriteForTesting(ChoppyPwrite);
  // These 30 bytes need 10 writes of 3 with interruptions in between, so the layer has to move
  // both the data pointer and the offset on by what was really written, and repeat an interrupted
  // call unchanged.
  const std::string text = "the whole of this text arrives";
  EXPECT_EQ(OSWriteFile(h, text.data(), static_cast<std::int32_t>(text.size())),
            static_cast<std::int32_t>(text.size()));
  OSSetPwriteForTesting(nullptr);
  // The position advances by the whole text, not by the length of the last piece.
  EXPECT_EQ(OSSeekFile(h, 1, 0), static_cast<std::int64_t>(text.size()));
  EXPECT_TRUE(OSCloseFile(h));
  EXPECT_EQ(ReadText(folder_.System("choppy.dat")), text);
}

TEST_F(OSFiles, AWriteThatStopsPartWayIsAFailureNotAShortCount) {
  const std::int32_t h = OSCreateFile(folder_.Engine("full.dat"), false, false);
  ASSERT_GE(h, 0);
  OSSetPwriteForTesting(FillingPwrite);
  // The first call takes "0123" and the second fails at offset 4. The result is -1 and not 4, so a
  // caller cannot take a partly written block for a finished one.
  EXPECT_EQ(OSWriteFile(h, "0123456789", 10), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorDiskFull);
  OSSetPwriteForTesting(nullptr);
  EXPECT_TRUE(OSCloseFile(h));
}

TEST_F(OSFiles, AFileSizeLimitMidWriteIsAFailure) {
  // The kernel writes up to the limit, then refuses: a real short write.
  const std::string name = folder_.Engine("limited.dat");
  // The limit applies to the whole process, and an unprivileged process cannot raise its hard
  // limit again, so it is set in a child that is thrown away.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default this signal ends the process when the limit is hit; ignored, it lets the write
    // return EFBIG instead.
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::int32_t h = OSCreateFile(name, false, false);
    // Leaves through _exit so that the child neither runs the exit handlers nor flushes output
    // buffers copied from the parent. Status 2 means the create failed, 1 that the write gave the
    // wrong answer.
    if (h < 0) _exit(2);
    const std::int32_t written = OSWriteFile(h, "0123456789abcdefghij", 20);
    const bool ok = written == -1 && OSGetLastError() == (kOSErrorUnmappedErrno | EFBIG);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The failure does not take back what was written: the 10 bytes that fit are still in the file.
  EXPECT_EQ(ReadText(folder_.System("limited.dat")), "0123456789");
}

TEST_F(OSFiles, RenameNeverReplacesAnExistingFile) {
  WriteText(folder_.System("a.dat"), "A");
  WriteText(folder_.System("b.dat"), "B");
  // The system's plain rename would silently replace the target, so the layer has to notice the
  // existing file itself.
  EXPECT_FALSE(OSRenameFile(folder_.Engine("a.dat"), folder_.Engine("b.dat")));
  EXPECT_EQ(OSGetLastError(), kOSErrorAlreadyExists);
  // The engine code is the same as for access denied; the last error is what tells the two apart.
  EXPECT_EQ(OSLastErrorToEngineError(), VORTAQ_OSEACCES);
  // Another case of an existing name is that name.
  EXPECT_FALSE(OSRenameFile(folder_.Engine("a.dat"), folder_.Engine("B.DAT")));
  EXPECT_EQ(OSGetLastError(), kOSErrorAlreadyExists);
  EXPECT_EQ(ReadText(folder_.System("a.dat")), "A");
  EXPECT_EQ(ReadText(folder_.System("b.dat")), "B");

  EXPECT_TRUE(OSRenameFile(folder_.Engine("a.dat"), folder_.Engine("c.dat")));
  EXPECT_EQ(ReadText(folder_.System("c.dat")), "A");
  EXPECT_FALSE(OSFileExists(folder_.Engine("a.dat")));
  // A file may take another case of its own name.
  EXPECT_TRUE(OSRenameFile(folder_.Engine("c.dat"), folder_.Engine("C.Dat")));
  std::vector<std::string> names;
  OSFindFiles(names, folder_.Engine("*"), true);
  // The new spelling must really be on disk: a rename that found the source itself under the
  // target name and did nothing would still list "c.dat".
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"C.Dat", "b.dat"}));
}

TEST_F(OSFiles, DeleteIsRefusedWhileAHandleHoldsTheFile) {
  WriteText(folder_.System("held.dat"), "x");
  const std::int32_t h = OSOpenFile(folder_.Engine("held.dat"), true, false, false, false);
  ASSERT_GE(h, 0);
  // POSIX lets an open file be unlinked or renamed, so the refusal is the layer's own rule, and a
  // handle opened just for reading is enough to trigger it.
  EXPECT_FALSE(OSDeleteFile(folder_.Engine("held.dat")));
  EXPECT_EQ(OSGetLastError(), kOSErrorSharingViolation);
  EXPECT_FALSE(OSRenameFile(folder_.Engine("held.dat"), folder_.Engine("gone.dat")));
  EXPECT_EQ(OSGetLastError(), kOSErrorSharingViolation);
  EXPECT_TRUE(OSCloseFile(h));
  // The name is found whatever its case, and the delete succeeds as soon as the handle is closed.
  EXPECT_TRUE(OSDeleteFile(folder_.Engine("HELD.DAT")));
  EXPECT_FALSE(OSFileExists(folder_.Engine("held.dat")));
}

// Runs Body in a forked child; its result as the exit status (255 when
// the child did not end normally).
int InChildProcess(const std::function<int()>& Body) {
  const pid_t child = fork();
  // The child ends here with the body's result and never returns into the test run it was copied
  // from.
  if (child == 0) _exit(Body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 255;
  return WEXITSTATUS(status);
}

// What another process finds: 0 when it opens the file exclusively, 32
// when the share mode refuses it, 1 when it inherited a parked descriptor.
int OtherProcessOpensExclusively(const std::string& Name) {
  return InChildProcess([&] {
    // Runs before the open, as a parked descriptor that came along through the fork could
    // otherwise influence the answer.
    if (OSCloseParkedFiles() != 0) return 1;
    bool marked = false;
    const std::int32_t h = OSOpenFileMarked(Name, false, true, false, false, marked);
    // Any other failure gives 2, which no caller expects, so it shows up as a failed check and is
    // not mistaken for a sharing refusal.
    if (h < 0) return static_cast<int>(OSGetLastError() == kOSErrorSharingViolation ? 32 : 2);
    OSCloseFile(h);
    return 0;
  });
}

TEST_F(OSFiles, AParkedDescriptorHoldsNothingAndIsTakenUpOnlyForTheSameFile) {
  // Starts with nothing parked, whatever earlier tests in the process left behind.
  OSCloseParkedFiles();
  const std::string name = folder_.Engine("t.dat");
  const std::string other = folder_.Engine("t2.dat");
  struct TCase {
    const char* What;
    // Done to the parked file's name by somebody else; the content the
    // next open reads, or empty when it must fail.
    std::function<void()> Change;
    std::string Reads;
    // The read-only attribute as the open reports it. OSOpenFileMarked succeeds on such a file,
    // where OSOpenFile refuses to open it for writing, and sets the flag.
    bool Marked;
    bool TakenBack;  // the parked descriptor itself
  };
  // Writing in place keeps the file, so the parked descriptor is taken back and reads the new
  // text. A rename puts a different file under the name, and a changed attribute makes the old
  // descriptor unfit although the file is the same; both lead to a fresh open.
  const TCase cases[] = {
      {"unchanged", [] {}, "one", false, true},
      {"written", [&] { WriteText(folder_.System("t.dat"), "two"); }, "two", false, true},
      {"replaced by a rename",
       [&] {
         WriteText(folder_.System("t2.dat"), "new");
         ASSERT_EQ(rename(folder_.System("t2.dat").c_str(), folder_.System("t.dat").c_str()), 0);
       },
       "new", false, false},
      {"deleted", [&] { ASSERT_EQ(unlink(folder_.System("t.dat").c_str()), 0); }, "", false, false},
      {"made read-only", [&] { ASSERT_EQ(chmod(folder_.System("t.dat").c_str(), 0444), 0); },
       "one", true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Undoes the read-only case should it have run before. After the deleted case there is no file
    // and the call fails, which does no harm because the next line makes one.
    chmod(folder_.System("t.dat").c_str(), 0644);
    WriteText(folder_.System("t.dat"), "one");
    bool marked = false;
    std::int32_t h = OSOpenFileMarked(name, false, false, false, false, marked);
    ASSERT_GE(h, 0);
    EXPECT_EQ(OtherProcessOpensExclusively(name), 32);
    ASSERT_TRUE(OSParkFile(h, name));
    // Parked: nobody sees it open, not even this process's own look.
    EXPECT_FALSE(OSFileIsOpen(name));
    EXPECT_EQ(OtherProcessOpensExclusively(name), 0);
    c.Change();
    // Parking ended the use of the old handle number, so the handle is assigned afresh from this
    // open.
    h = OSOpenFileMarked(name, false, false, false, false, marked);
    if (c.Reads.empty()) {
      EXPECT_LT(h, 0);
      EXPECT_EQ(OSGetLastError(), kOSErrorFileNotFound);
      continue;
    }
    ASSERT_GE(h, 0);
    EXPECT_EQ(marked, c.Marked);
    EXPECT_EQ(OSFileTakenBack(h), c.TakenBack);
    char text[8] = {};
    EXPECT_EQ(OSReadFileAt(h, 0, text, sizeof text), static_cast<std::int32_t>(c.Reads.size()));
    // Three bytes at most were read into eight zeroed ones, so the text is terminated.
    EXPECT_EQ(std::string(text), c.Reads);
    TOSFileIdentity opened, now;
    // Both ways of asking must name the same file; after the rename, the file that had been parked
    // would give itself away here.
    ASSERT_TRUE(OSGetFileIdentity(h, false, opened));
    ASSERT_TRUE(OSGetFileIdentity(h, true, now));
    EXPECT_EQ(opened, now);
    // Taken up or opened afresh, its share mode holds again.
    EXPECT_EQ(OtherProcessOpensExclusively(name), 32);
    EXPECT_TRUE(OSCloseFile(h));
    EXPECT_EQ(OtherProcessOpensExclusively(name), 0);
  }
  chmod(folder_.System("t.dat").c_str(), 0644);
  // A delete, rename or create of the name here closes its parked one.
  WriteText(folder_.System("t.dat"), "one");
  bool marked = false;
  // Each round parks the file and then touches its name in one way: delete, rename, create.
  // Nothing may be left to close afterwards, and the file is put back under its first name for the
  // next round.
  for (int round = 0; round < 3; ++round) {
    const std::int32_t h = OSOpenFileMarked(name, false, false, false, false, marked);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(OSParkFile(h, name));
    if (round == 0) EXPECT_TRUE(OSDeleteFile(name));
    if (round == 1) EXPECT_TRUE(OSRenameFile(name, other));
    if (round == 2) {
      const std::int32_t made = OSCreateFile(name, false, false);
      ASSERT_GE(made, 0);
      OSCloseFile(made);
    }
    EXPECT_EQ(OSCloseParkedFiles(), 0u);
    if (round == 0) WriteText(folder_.System("t.dat"), "one");
    if (round == 1) ASSERT_TRUE(OSRenameFile(other, name));
  }
}

// A plain open (a table's journal) takes up the descriptor parked under
// the name only with the fast path parked-tables-keep-more, and only while
// the name leads to its file; what it takes up holds the share mode again.
TEST_F(OSFiles, APlainOpenTakesUpAParkedDescriptorOnlyWithItsPath) {
  OSCloseParkedFiles();
  const std::string name = folder_.Engine("t.jnl");
  struct TCase {
    const char* What;
    bool PathOn;
    bool Replaced;  // by another file under the name while parked
    bool TakenBack;
  };
  const TCase cases[] = {
      {"kept", true, false, true},
      {"replaced", true, true, false},
      {"path off", false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFastPathsKept kept;
    SetFastPath(TFastPath::ParkedTablesKeepMore, c.PathOn);
    WriteText(folder_.System("t.jnl"), "one");
    std::int32_t h = OSOpenFile(name, false, false, false, false);
    ASSERT_GE(h, 0);
    // Nothing was parked under the name before this open, so it has to be a fresh one.
    EXPECT_FALSE(OSFileTakenBack(h));
    ASSERT_TRUE(OSParkFile(h, name));
    EXPECT_EQ(OtherProcessOpensExclusively(name), 0);
    if (c.Replaced) {
      WriteText(folder_.System("t2.jnl"), "new");
      ASSERT_EQ(rename(folder_.System("t2.jnl").c_str(), folder_.System("t.jnl").c_str()), 0);
    }
    // Asks for reading although the parked descriptor was opened for writing; in the kept case it
    // is taken up all the same.
    h = OSOpenFile(name, true, false, false, false);
    ASSERT_GE(h, 0);
    EXPECT_EQ(OSFileTakenBack(h), c.TakenBack);
    char text[8] = {};
    // Both texts are 3 bytes long, so the count cannot tell the files apart and the content check
    // below has to.
    EXPECT_EQ(OSReadFileAt(h, 0, text, sizeof text), 3);
    EXPECT_EQ(std::string(text), c.Replaced ? "new" : "one");
    EXPECT_EQ(OtherProcessOpensExclusively(name), 32);
    EXPECT_TRUE(OSCloseFile(h));
    EXPECT_EQ(OtherProcessOpensExclusively(name), 0);
    // With the path off, the open did not take up the parked descriptor, so it is closed here
    // before the next case begins.
    OSCloseParkedFiles();
  }
}

// A descriptor taken back keeps the path it was found by for its next
// take-back, and only the path of the name as given: a name found by case
// after the one as given went away is looked up afresh, so that the file
// made later under the name as given is the one opened.
TEST_F(OSFiles, ATakenBackDescriptorFollowsTheNameAsGiven) {
  OSCloseParkedFiles();
  const std::string name = folder_.Engine("t.jnl");
  // The steps must come out the same with and without kept paths: the setting may change how a
  // file is found again, but not which file is opened.
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "paths kept" : "paths made again");
    TFastPathsKept paths;
    SetFastPath(TFastPath::ParkedPathsKept, kept);
    struct TStep {
      const char* What;
      std::function<void()> Change;  // while parked
      const char* Reads;
      bool TakenBack;
    };
    // The steps run in order on one name, each starting from the descriptor parked by the step
    // before. Near the end both "T.jnl" and "t.jnl" exist: the parked descriptor still leads to an
    // unchanged "T.jnl", but the exact spelling wins, so "own" is read from a fresh open.
    const TStep steps[] = {
        {"first open", [] {}, "one", false},
        {"unchanged", [] {}, "one", true},
        {"unchanged again", [] {}, "one", true},
        {"written", [&] { WriteText(folder_.System("t.jnl"), "two"); }, "two", true},
        {"gone, another case there",
         [&] {
           ASSERT_EQ(unlink(folder_.System("t.jnl").c_str()), 0);
           WriteText(folder_.System("T.jnl"), "new");
         },
         "new", false},
        {"found by case again", [] {}, "new", true},
        {"the name as given made again",
         [&] { WriteText(folder_.System("t.jnl"), "own"); }, "own", false},
        {"the name as given again", [] {}, "own", true},
    };
    WriteText(folder_.System("t.jnl"), "one");
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.What);
      step.Change();
      const std::int32_t h = OSOpenFile(name, false, false, false, false);
      ASSERT_GE(h, 0);
      EXPECT_EQ(OSFileTakenBack(h), step.TakenBack);
      char text[8] = {};
      EXPECT_EQ(OSReadFileAt(h, 0, text, sizeof text), 3);
      EXPECT_EQ(std::string(text), step.Reads);
      // Parks again after each step, the last one included, which is why the parked files are
      // closed after the loop.
      ASSERT_TRUE(OSParkFile(h, name));
    }
    OSCloseParkedFiles();
    unlink(folder_.System("t.jnl").c_str());
    // The steps leave two files whose names differ in case alone. Both must go, or the second pass
    // would start with a "T.jnl" that its early steps do not expect.
    unlink(folder_.System("T.jnl").c_str());
  }
}

TEST_F(OSFiles, FindFilesListsMatchingRegularFiles) {
  // The accented name is written to disk in UTF-8 as two bytes, while the listing below returns it
  // as the single byte E9.
  for (const char* name : {"Alpha.DAT", "beta.dat", "gamma.txt", "noext", ".hidden.dat",
                           "two.dots.dat", "Caf\xC3\xA9.dat"}) {
    WriteText(folder_.System(name), "x");
  }
  // The folder matches "*.dat" but must not be listed; the link does count, because it leads to a
  // regular file.
  ASSERT_EQ(mkdir(folder_.System("folder.dat").c_str(), 0755), 0);
  ASSERT_EQ(symlink("beta.dat", folder_.System("link.dat").c_str()), 0);

  struct Case {
    const char* mask;
    bool withExtensions;
    std::vector<std::string> want;
  };
  // Masks ignore case, accented letters included: C9 in the mask finds E9 in the name. "*.*" also
  // matches a name without a dot, the dot file appears in no result, and dropping the extension
  // removes just the last part, so "two.dots.dat" becomes "two.dots".
  const Case cases[] = {
      {"*.dat", true, {"Alpha.DAT", "Caf\xE9.dat", "beta.dat", "link.dat", "two.dots.dat"}},
      {"*.DAT", false, {"Alpha", "Caf\xE9", "beta", "link", "two.dots"}},
      {"?ETA.*", true, {"beta.dat"}},
      {"*.*", false, {"Alpha", "Caf\xE9", "beta", "gamma", "link", "noext", "two.dots"}},
      {"*",
       true,
       {"Alpha.DAT", "Caf\xE9.dat", "beta.dat", "gamma.txt", "link.dat", "noext", "two.dots.dat"}},
      {"CAF\xC9.*", true, {"Caf\xE9.dat"}},
      {"*.xyz", true, {}},
      {"", true, {}},
  };
  for (const Case& c : cases) {
    // The old entry must disappear even when nothing matches: the call replaces the list and does
    // not append to it.
    std::vector<std::string> list = {"stale"};
    OSFindFiles(list, folder_.Engine(c.mask), c.withExtensions);
    EXPECT_EQ(Sorted(list), c.want) << c.mask;
  }
  std::vector<std::string> list = {"stale"};
  // A missing folder gives an empty list, just like a mask without matches.
  OSFindFiles(list, folder_.Engine("nofolder\\*.dat"), true);
  EXPECT_TRUE(list.empty());
}

TEST_F(OSFiles, NamesWithAZeroByteAreRefused) {
  // The length 5 is needed because the text begins with a zero byte, at which the plain
  // constructor would stop.
  const std::string name = folder_.Engine("a.dat") + std::string("\0.txt", 5);
  EXPECT_EQ(OSCreateFile(name, false, false), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorInvalidName);
  // A system call would read the name only up to the zero byte and create "a.dat", so the refusal
  // has to come before the name reaches it.
  EXPECT_FALSE(OSFileExists(folder_.Engine("a.dat")));
}

}  // namespace files_test
}  // namespace
}  // namespace vortaq
