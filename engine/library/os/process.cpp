/*
 * Answers questions about the running process and its host by asking the kernel or C library:
 * paths, host name, ids, kernel release, clocks, random identifiers and the effective user. Paths
 * pass through SystemPathToEnginePath before they leave. When getcwd, gethostname or uname fails,
 * the error goes to OSSetLastErrorFromErrno and the caller gets an empty string or zero. Two
 * atomics outlive a call: the tick offset and the cached effective user, which a fork resets in
 * the child.
 */
#include "library/os/process.h"

#include <pthread.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "library/text/code_page.h"
#include "library/os/errors.h"
#include "library/os/paths.h"

namespace vortaq {

namespace {

// Added modulo 2^32 to each tick reading. Relaxed order is enough, since no other data is
// published through it.
std::atomic<std::uint32_t> gTickOffset{0};

constexpr double kUnixEpochDateTime = 25569.0;  // 1970-01-01 as days since 1899-12-30

// Reads leading decimal figures; returns how many were read.
std::size_t ReadFigures(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end - from;
}

// Fills bytes from the kernel's generator; when that is not available, from
// a mix of the clock and the process and thread ids, never left unset.
void FillRandom(unsigned char* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    // getrandom may deliver fewer bytes than asked, so the loop requests the rest from where it
    // stopped.
    const ssize_t got = getrandom(bytes + done, count - done, 0);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (done == count) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t state = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
                        static_cast<std::uint64_t>(now.tv_nsec);
  // The process id goes into the high half and the thread id into the low one, so two threads
  // reading the same clock value still start from different states.
  state ^= static_cast<std::uint64_t>(getpid()) << 32;
  state ^= static_cast<std::uint64_t>(gettid());
  // Continues at done, so bytes the kernel already delivered are kept.
  for (; done < count; ++done) {
    // splitmix64
    state += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    bytes[done] = static_cast<unsigned char>(z ^ (z >> 31));
  }
}

}  // namespace

std::string OSGetCurrentDirectory() {
  std::string buffer(PATH_MAX, '\0');
  // ERANGE means the path did not fit: the buffer doubles and the call is repeated. Other errors
  // end the attempt.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      OSSetLastErrorFromErrno(errno);
      return std::string();
    }
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return SystemPathToEnginePath(buffer);
}

std::string OSGetTempPath() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also guarantees that back() below has a character to
  // look at.
  std::string path = (dir != nullptr && dir[0] != '\0') ? std::string(dir) : std::string("/tmp");
  if (path.back() != '/') path += '/';
  return SystemPathToEnginePath(path);
}

std::string OSGetComputerName() {
  char host[HOST_NAME_MAX + 1] = {};
  // The last byte is withheld from the call and stays zero, so a truncated name is still
  // terminated.
  if (gethostname(host, sizeof host - 1) != 0) {
    OSSetLastErrorFromErrno(errno);
    return std::string();
  }
  std::string_view name(host);
  // Without a dot, find gives npos and substr keeps the whole name; "db1.example.org" becomes
  // "db1".
  name = name.substr(0, name.find('.'));
  std::string result = Utf8ToAnsi(name);
  // Cut after the conversion, so the limit counts bytes of the ANSI text, not of the UTF-8 one.
  if (result.size() > 15) result.resize(15);
  AnsiUpperInPlace(result);
  return result;
}

std::uint32_t OSGetCurrentProcessID() {
  return static_cast<std::uint32_t>(getpid());
}

std::uint32_t OSGetCurrentThreadID() {
  return static_cast<std::uint32_t>(gettid());
}

Currency OSGetVersion() {
  utsname info{};
  if (uname(&info) != 0) {
    OSSetLastErrorFromErrno(errno);
    return 0;
  }
  const std::string_view release(info.release);
  const std::size_t majorLength = ReadFigures(release, 0);
  // A release with no leading figures, or more than nine, gives zero without setting the last
  // error.
  if (majorLength == 0 || majorLength > 9) return 0;
  Currency value = std::atoll(std::string(release.substr(0, majorLength)).c_str()) * kCurrencyScale;
  if (majorLength < release.size() && release[majorLength] == '.') {
    const std::size_t minorLength = ReadFigures(release, majorLength + 1);
    // Only four decimal places survive in currency; the fifth rounds.
    Currency scale = kCurrencyScale / 10;
    // The minor number is read as decimal places: "5.15.0" gives 5 + 0.1 + 0.05 = 5.15, and what
    // follows the second dot is ignored.
    for (std::size_t i = 0; i < minorLength && i < 5; ++i) {
      const int figure = release[majorLength + 1 + i] - '0';
      if (i < 4) {
        value += figure * scale;
        scale /= 10;
      } else if (figure >= 5) {
        // One smallest unit, with carry: "5.99995" becomes 5.9999 + 0.0001 = 6.
        value += 1;
      }
    }
  }
  return value;
}

std::int32_t OSGetPlatform() {
  return 2;
}

std::uint32_t OSGetTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  // Wraps to zero after 2^32 ms, about 49.7 days; unsigned subtraction of two readings still gives
  // the right interval across one wrap.
  return static_cast<std::uint32_t>(ms) + gTickOffset.load(std::memory_order_relaxed);
}

void OSSetTickCountOffsetForTesting(std::uint32_t offset) {
  gTickOffset.store(offset, std::memory_order_relaxed);
}

double OSGetUTCDateTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t ms = static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  // Days with the time as fraction: 43200000 ms, noon on 1970-01-01, gives 25569.5.
  return kUnixEpochDateTime + static_cast<double>(ms) / 86400000.0;
}

double OSGetLocalDateTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  const time_t seconds = now.tv_sec;
  // tm_gmtoff: the zone's offset east of UTC at that instant, summer time
  // included; 0 when the local time cannot be had.
  const std::int64_t offset = localtime_r(&seconds, &local) != nullptr ? local.tm_gmtoff : 0;
  const std::int64_t ms =
      (static_cast<std::int64_t>(now.tv_sec) + offset) * 1000 + now.tv_nsec / 1000000;
  return kUnixEpochDateTime + static_cast<double>(ms) / 86400000.0;
}

std::string OSCreateGUIDString() {
  unsigned char bytes[16];
  FillRandom(bytes, sizeof bytes);
  // Keeps the low four bits and fixes the high ones: 0xAB becomes 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(38);
  text += '{';
  for (int i = 0; i < 16; ++i) {
    // Dashes before these bytes group the digits 8-4-4-4-12.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  text += '}';
  return text;
}

namespace {
// -1 means not asked yet; 64 bits leave room for it beside every 32-bit user id.
std::atomic<std::int64_t> gEffectiveUser{-1};
}  // namespace

std::uint32_t OSEffectiveUser() {
  // The static's initialiser runs once, even with several threads arriving together, so the fork
  // handler is registered once and before a user is first cached.
  static const bool registered = [] {
    pthread_atfork(nullptr, nullptr, [] { gEffectiveUser.store(-1, std::memory_order_relaxed); });
    return true;
  }();
  (void)registered;
  std::int64_t user = gEffectiveUser.load(std::memory_order_relaxed);
  if (user < 0) {
    // Threads racing here each ask and store for themselves, so no lock is needed. The stored
    // answer is then reused until a fork clears it in the child.
    user = static_cast<std::int64_t>(::geteuid());
    gEffectiveUser.store(user, std::memory_order_relaxed);
  }
  return static_cast<std::uint32_t>(user);
}

}  // namespace vortaq
