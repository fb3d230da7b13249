// The server configuration file (".scf") and its previous copy (".scb").
//
// Layout (integers little-endian):
//   0   8     format version, the engine version x 10000 (this writer: 42900)
//   8   rest  the body: one zlib stream (level 9), enciphered in place with
//             Blowfish-CBC under the MD5 digest of the configuration
//             password, whole 8-byte blocks from its start, the last
//             (size mod 8) bytes left plain
// Inside the body, without padding: a text is an int32 length and at most
// 255 bytes; a count an int32; a Boolean one byte; a date-time an 8-byte
// double. Sections: authorized address patterns (count, texts), blocked
// patterns, DenyLogins (1), MaxConnections, Timeout, DeadSessionInterval,
// DeadSessionExpires, MaxDeadSessions (2 each), TemporaryDirectory, users
// (count; name, full name, password, description, administrator (1),
// limit (2, from 4.09)), databases (count; name, description (from 4.22),
// path, entry count, entries of pattern and rights (4)), procedures (only
// above 4.04: count; name, description (from 4.23), entries), events
// (count; name, description, run type (1), start date, end date, start
// time, end time (8 each), interval (4: bytes 0-1 the interval, bytes 2-3
// the Sunday and Monday flags again on write, ignored on read), 7 day
// flags, day of month (1), day of week (1), 12 month flags, last run (8)).
// Files of 4.00 and later are read in their own version's form; the writer
// always writes the 4.29 form. Files before 4.00 (a scrambled layout whose
// seed this engine does not have) count as unreadable.
//
// Reading rejects damage before it allocates from it: a body that ends
// early, a text longer than 255 bytes, a count beyond what the rest of the
// body could hold, or an expansion beyond kMaxConfigBody.
//
// Saving never leaves a half-written ".scf" (invariants kept by
// WriteToFile):
//  1. The new contents go to "<name>.new" in the same folder, are flushed
//     to the disk, and only then renamed over the ".scf"; the folder is
//     flushed after the rename.
//  2. Before that rename the present ".scf" is copied to ".scb" the same
//     way (a temporary copy renamed into place), so ".scb" is always a
//     whole earlier state.
//  3. A file that could not be read at start is never overwritten and
//     never copied over ".scb": the first save renames it aside to
//     "<name>.unreadable-YYYYMMDDhhmmss" and then writes the new file.
// A kill at any point therefore leaves a ".scf" that reads back as the
// state before the save or the state after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vortaq {

class TConfiguration;

inline constexpr std::int64_t kConfigFileVersion = 42900;
inline constexpr std::uint32_t kMaxConfigBody = 64u << 20;

// The points of a save, in order, for tests that end the process at each.
enum class TConfigSaveStep : std::uint8_t {
  SetAside,        // an unreadable file moved aside
  NewOpened,       // the new file created, empty
  NewHalfWritten,  // half of its bytes written
  NewWritten,      // all written, not yet flushed
  NewFlushed,
  BackupHalfWritten,
  BackupWritten,   // the copy flushed, not yet renamed
  BackupRenamed,
  Renamed,         // the new file in place, the folder not yet flushed
  Done,
};
// Called at each step when set (tests only; a process-wide slot).
using TConfigSaveHook = void (*)(TConfigSaveStep Step);
void SetConfigSaveHook(TConfigSaveHook Hook);

// The body codec, exposed for the reference tests.
class TConfigurationFile {
 public:
  // The plain body of Config in the 4.29 form.
  static std::vector<std::uint8_t> WriteBody(const TConfiguration& Config);
  // Reads a plain body of file version Version into Config (adding to what
  // it holds); false when the body is damaged (Config then holds what was
  // read before the damage).
  static bool ReadBody(TConfiguration& Config, const std::uint8_t* Body, std::size_t Size,
                       std::int64_t Version);
  // The whole file for a plain body: version, then the compressed and
  // enciphered body.
  static std::vector<std::uint8_t> Seal(TConfiguration& Config, const std::vector<std::uint8_t>& Body);
  // The plain body of a whole file; false when it cannot be opened.
  static bool Open(TConfiguration& Config, const std::vector<std::uint8_t>& File,
                   std::vector<std::uint8_t>& Body, std::int64_t& Version);
};

}  // namespace vortaq
