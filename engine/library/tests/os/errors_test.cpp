/*
 * Follows an error number along its path: an errno turns into a Windows number, which is held as
 * the thread's last error and then turned into an engine code, a condition text or a field of a
 * raised exception. The last error outlives a single test, so the tests that read it set it
 * themselves first.
 */
#include "library/os/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "base/engine_error.h"

namespace vortaq {
namespace {
namespace errors_test {

TEST(OSErrors, SystemErrorsTakeWindowsNumbers) {
  // EACCES, EPERM and EROFS share number 5. An errno with no Windows number keeps its own value
  // with 0x20000000 added, so EINVAL, 22 on Linux, becomes 0x20000016.
  const std::pair<int, std::uint32_t> cases[] = {
      {0, 0},
      {ENOENT, 2},
      {ENOTDIR, 3},
      {EMFILE, 4},
      {EACCES, 5},
      {EPERM, 5},
      {EROFS, 5},
      {EBADF, 6},
      {ENOMEM, 8},
      {EXDEV, 17},
      {ENOSPC, 112},
      {EEXIST, 183},
      {ENAMETOOLONG, 206},
      {EIO, 1117},
      {EINVAL, 0x20000000u | EINVAL},
      {EFBIG, 0x20000000u | EFBIG},
      {EISDIR, 0x20000000u | EISDIR},
  };
  for (const auto& [errnoValue, code] : cases) {
    EXPECT_EQ(OSErrorFromErrno(errnoValue), code) << errnoValue;
  }
}

TEST(OSErrors, WindowsNumbersTakeEngineCodes) {
  const std::pair<std::uint32_t, std::uint16_t> cases[] = {
      {2, VORTAQ_OSENOENT},    {3, VORTAQ_OSENOENT},    {4, VORTAQ_OSEMFILE},
      {5, VORTAQ_OSEACCES},    {32, VORTAQ_OSEACCES},   {65, VORTAQ_OSEACCES},
      {183, VORTAQ_OSEACCES},  {6, VORTAQ_OSEBADF},     {8, VORTAQ_OSENOMEM},
      {14, VORTAQ_OSENOMEM},   {15, VORTAQ_OSENODEV},   {17, VORTAQ_OSENOTSAM},
      {0, VORTAQ_OSUNKNOWN},   {33, VORTAQ_OSUNKNOWN},  {158, VORTAQ_OSUNKNOWN},
      {206, VORTAQ_OSUNKNOWN}, {0x20000016u, VORTAQ_OSUNKNOWN},
      // A full disk and the file-size limit are write errors.
      {112, VORTAQ_WRITEERR},  {0x20000000u | EFBIG, VORTAQ_WRITEERR},
  };
  for (const auto& [code, engine] : cases) {
    EXPECT_EQ(OSLastErrorToEngineError(code), engine) << code;
  }
  // The table above uses the same constants on both sides and would not notice a renumbering; the
  // literals do.
  EXPECT_EQ(VORTAQ_OSENOENT, 11010);
  EXPECT_EQ(VORTAQ_OSEACCES, 11013);
  EXPECT_EQ(VORTAQ_OSUNKNOWN, 11047);
}

TEST(OSErrors, AFullDiskAndTheSizeLimitNameTheirCondition) {
  const std::pair<int, std::string> cases[] = {
      {ENOSPC, "the disk is full"},
      {EFBIG, "the file would pass the largest size the system allows"},
      {EIO, ""},
      {EACCES, ""},
  };
  for (const auto& [errnoValue, condition] : cases) {
    EXPECT_EQ(OSErrorCondition(OSErrorFromErrno(errnoValue)), condition) << errnoValue;
  }
}

TEST(OSErrors, TheLastErrorBelongsToItsThread) {
  OSSetLastErrorFromErrno(ENOENT);
  // Starts at 1 so that the 0 expected below proves the new thread read a last error of its own.
  std::uint32_t seen = 1;
  std::thread([&seen] {
    seen = OSGetLastError();
    OSSetLastError(kOSErrorSharingViolation);
  }).join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(OSGetLastError(), kOSErrorFileNotFound);
  EXPECT_EQ(OSLastErrorToEngineError(), VORTAQ_OSENOENT);
}

TEST(OSErrors, OSErrorMapsAndCarriesTheSystemNumber) {
  struct Case {
    std::uint32_t last;
    std::uint16_t code;
  } cases[] = {{2, VORTAQ_OSENOENT}, {32, VORTAQ_OSEACCES}, {1117, VORTAQ_OSUNKNOWN}};
  for (const Case& c : cases) {
    OSSetLastError(c.last);
    EXPECT_EQ(OSError(), c.code);
    // RaiseError is handed the engine code but no system number, so the number in the exception
    // has to come from the last error set above.
    try {
      RaiseError(c.code, {});
    } catch (const EVORTAQEngineError& e) {
      EXPECT_EQ(e.OSErrorNumber(), static_cast<std::int32_t>(c.last));
    }
  }
}

}  // namespace errors_test
}  // namespace
}  // namespace vortaq
