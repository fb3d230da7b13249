// Facts about the process and the machine: path delimiters, folders, names,
// ids, version, clocks and GUIDs.
//
// Folders come back as engine paths: Windows-1252 text with "\" delimiters.
// The tick count is a 32-bit millisecond counter of the monotonic clock that
// wraps; OSTicksBetween measures across a wrap. Nothing here raises; a
// routine that cannot answer returns an empty text and sets the last error.
#pragma once

#include <cstdint>
#include <string>

#include "base/data_types.h"

namespace vortaq {

constexpr char OSPathDelimiter() {
  return '\\';
}
constexpr char OSAltPathDelimiter() {
  return '/';
}
constexpr char OSDriveDelimiter() {
  return ':';
}
constexpr char OSExtensionDelimiter() {
  return '.';
}

// The current folder, with no delimiter added.
std::string OSGetCurrentDirectory();

// The folder for temporary files ($TMPDIR, else /tmp), ending in "\".
std::string OSGetTempPath();

// The machine's host name without its domain, at most 15 characters, upper
// case.
std::string OSGetComputerName();

std::uint32_t OSGetCurrentProcessID();
std::uint32_t OSGetCurrentThreadID();

// The process's effective user, learnt at its first use. Only a call the
// process makes itself changes it, and the engine makes none; a program's
// child that takes another user does so after its fork, where this is
// learnt anew.
std::uint32_t OSEffectiveUser();

// The kernel's version major.minor as a currency value (6.1 for "6.1.0");
// the minor is read as decimal figures, so 5.15 is 5.15 and 6.10 is 6.1.
Currency OSGetVersion();

// The platform family id: always 2, the NT family.
std::int32_t OSGetPlatform();

// Milliseconds of the monotonic clock, truncated to 32 bits.
std::uint32_t OSGetTickCount();

// Stop minus start in 32-bit arithmetic: right across one wrap of the
// counter.
constexpr std::uint32_t OSTicksBetween(std::uint32_t start, std::uint32_t stop) {
  return stop - start;
}

// The current UTC time as a date-time value: days since 1899-12-30 with the
// time of day as the fraction.
double OSGetUTCDateTime();

// The same in the machine's local time (the time zone's offset added).
double OSGetLocalDateTime();

// A new random (version 4) GUID as text: "{", 8-4-4-4-12 upper-case
// hexadecimal figures joined by "-", "}" (38 characters).
std::string OSCreateGUIDString();

// For tests only: an amount added to every tick count, so that the wrap of
// the counter can be reached.
void OSSetTickCountOffsetForTesting(std::uint32_t offset);

}  // namespace vortaq
