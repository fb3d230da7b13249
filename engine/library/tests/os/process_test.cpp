/*
 * Checks the process and system queries against values worked out separately from libc and kernel
 * calls: folders, host name, ids, kernel version, ticks, dates and GUIDs. Two tests alter state
 * shared by the whole process, the TMPDIR variable and the tick offset, and put it back before
 * they end.
 */
#include "library/os/process.h"

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

namespace vortaq {
namespace {
namespace process_test {

TEST(OSProcess, Delimiters) {
  EXPECT_EQ(OSPathDelimiter(), '\\');
  EXPECT_EQ(OSAltPathDelimiter(), '/');
  EXPECT_EQ(OSDriveDelimiter(), ':');
  EXPECT_EQ(OSExtensionDelimiter(), '.');
}

TEST(OSProcess, FoldersComeBackAsEnginePaths) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string want = cwd;
  for (char& c : want) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(OSGetCurrentDirectory(), want);

  const char* saved = std::getenv("TMPDIR");
  // Copied because setenv and unsetenv may invalidate the pointer getenv gave.
  const std::string savedValue = saved != nullptr ? saved : "";
  setenv("TMPDIR", "/var/tmp/x", 1);
  EXPECT_EQ(OSGetTempPath(), "\\var\\tmp\\x\\");
  setenv("TMPDIR", "/var/tmp/y/", 1);
  EXPECT_EQ(OSGetTempPath(), "\\var\\tmp\\y\\");
  unsetenv("TMPDIR");
  EXPECT_EQ(OSGetTempPath(), "\\tmp\\");
  if (saved != nullptr) setenv("TMPDIR", savedValue.c_str(), 1);
}

TEST(OSProcess, ComputerNameIsTheShortHostNameInUpperCase) {
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(host, HOST_NAME_MAX), 0);
  std::string want(host);
  // Cut at the first dot, then to 15 characters: "db-server-number-7.lan" gives "db-server-numbe".
  // Without a dot, find returns npos and the whole name goes on to the second cut.
  want = want.substr(0, want.find('.')).substr(0, 15);
  for (char& c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(OSGetComputerName(), want);
}

TEST(OSProcess, Ids) {
  EXPECT_EQ(OSGetCurrentProcessID(), static_cast<std::uint32_t>(getpid()));
  const std::uint32_t mine = OSGetCurrentThreadID();
  // Starts equal to mine, so a thread that stored nothing would fail the check.
  std::uint32_t other = mine;
  std::thread([&other] { other = OSGetCurrentThreadID(); }).join();
  EXPECT_NE(other, mine);
  EXPECT_EQ(OSGetCurrentThreadID(), mine);
}

TEST(OSProcess, VersionIsTheKernelsMajorDotMinor) {
  utsname info{};
  ASSERT_EQ(uname(&info), 0);
  int major = 0, minor = 0;
  ASSERT_EQ(std::sscanf(info.release, "%d.%d", &major, &minor), 2);
  // Decimal figures of the minor: 15 reads as .15, 1 as .1.
  const std::string text = std::to_string(major) + "." + std::to_string(minor);
  // Currency counts ten-thousandths, so 5.15 becomes 51500; adding 0.5 rounds where the cast would
  // cut.
  const Currency want = static_cast<Currency>(std::strtod(text.c_str(), nullptr) * 10000 + 0.5);
  EXPECT_EQ(OSGetVersion(), want);
  EXPECT_EQ(OSGetPlatform(), 2);
}

TEST(OSProcess, TicksWrapAndTheDifferenceSurvivesTheWrap) {
  // Unsigned subtraction works modulo 2^32: 6 ticks up to the wrap and 5 after it make 11.
  EXPECT_EQ(OSTicksBetween(4294967290u, 5u), 11u);
  EXPECT_EQ(OSTicksBetween(5u, 16u), 11u);
  EXPECT_EQ(OSTicksBetween(7u, 7u), 0u);

  const std::uint32_t plain = OSGetTickCount();
  OSSetTickCountOffsetForTesting(0u - plain - 5u);  // 5 ms before the wrap
  const std::uint32_t before = OSGetTickCount();
  struct timespec pause = {0, 20 * 1000000};
  nanosleep(&pause, nullptr);
  const std::uint32_t after = OSGetTickCount();
  OSSetTickCountOffsetForTesting(0);
  EXPECT_GT(before, 0xFFFF0000u);
  EXPECT_LT(after, 0x10000u);  // wrapped
  EXPECT_GE(OSTicksBetween(before, after), 20u);
  // A loose upper limit, so a slow machine passes but a wrong difference near 2^32 does not.
  EXPECT_LT(OSTicksBetween(before, after), 60000u);
}

TEST(OSProcess, UTCDateTimeCountsDaysFrom1899_12_30) {
  const double now = OSGetUTCDateTime();
  // 25569 is the day number of 1970-01-01, so noon on the next day is 25570.5. Five seconds are
  // allowed between the two clock readings.
  const double want = 25569.0 + static_cast<double>(time(nullptr)) / 86400.0;
  EXPECT_NEAR(now, want, 5.0 / 86400.0);
}

TEST(OSProcess, LocalDateTimeAddsTheZoneOffset) {
  const time_t seconds = time(nullptr);
  tm local{};
  ASSERT_NE(localtime_r(&seconds, &local), nullptr);
  // tm_gmtoff is in seconds east of UTC: three hours west is -10800, or 0.125 of a day less.
  const double want = 25569.0 + static_cast<double>(seconds + local.tm_gmtoff) / 86400.0;
  EXPECT_NEAR(OSGetLocalDateTime(), want, 5.0 / 86400.0);
}

TEST(OSProcess, GUIDsAreRandomVersion4InBraces) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string guid = OSCreateGUIDString();
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
    for (std::size_t p = 1; p < 37; ++p) {
      // With the brace at 0, these places split the digits 8-4-4-4-12.
      if (p == 9 || p == 14 || p == 19 || p == 24) {
        EXPECT_EQ(guid[p], '-') << guid;
      } else {
        EXPECT_TRUE((guid[p] >= '0' && guid[p] <= '9') || (guid[p] >= 'A' && guid[p] <= 'F'))
            << guid;
      }
    }
    EXPECT_EQ(guid[15], '4') << guid;
    // The variant's top two bits are 10, which leaves 8, 9, A or B as this digit.
    EXPECT_NE(std::string("89AB").find(guid[20]), std::string::npos) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace process_test
}  // namespace
}  // namespace vortaq
