// The one translation point between engine paths and system paths.
//
// Engine paths are Windows-1252 text with "\" as the delimiter ("/" is
// accepted too). The operating-system layer turns them into system paths
// just before each system call: delimiters become "/", the text becomes
// UTF-8, and a component that does not exist exactly is replaced by the one
// entry of its folder whose name is equal ignoring case (compared with the
// code page's case table on the Windows-1252 form of the entry). With no
// match, or more than one, the component stays as given, so a new file is
// created with the case given. Paths the layer returns go the other way.
// A folder's listing may be kept for the next such look-up in it while the
// folder is provably unchanged (fast path folder-listings-kept); a name that
// such a listing lacks under every case is then missing from one look at
// the folder, without one at the name (fast path missing-names-from-listings).
//
// A name is never cut: a component longer than 255 bytes in UTF-8 fails with
// last error 206, and an engine path holding a zero byte with 123.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vortaq {

// What resolving a path saw of its last name on the way: found (Info is
// its entry, a link not followed), missing as given and by case, or
// unknown (not looked at, or only its folder was).
struct TPathEntry {
  enum TState : unsigned char { Unknown, Found, Missing };
  TState State = Unknown;
  struct stat Info {};
};

// The system path of an engine path, resolved case-insensitively as far as
// its folders exist. False (last error set) when the name cannot be used,
// or when a name not found as given lies in a folder that can be passed but
// not listed: its case cannot be resolved, and the file is reported as
// denied (kOSErrorAccessDenied), not as missing.
bool EnginePathToSystemPath(std::string_view enginePath, std::string& systemPath);
bool EnginePathToSystemPath(std::string_view enginePath, std::string& systemPath,
                            TPathEntry& Seen);

// The system path of an engine path as given, not resolved by case: what
// resolving gives whenever that name is there. False as above.
bool EnginePathToExactSystemPath(std::string_view enginePath, std::string& systemPath);

// How many folders the case look-ups have listed in this process (for
// tests: a kept listing is not read again).
std::uint64_t FolderListingsRead();

// How many names were found missing from a kept listing without a look-up
// of the name itself (for tests).
std::uint64_t NamesMissingFromListings();

// The engine path of a system path: "/" becomes "\", UTF-8 becomes the code
// page (characters it cannot hold become "?").
std::string SystemPathToEnginePath(std::string_view systemPath);

// The engine form of a name read from the system; false when the code page
// cannot hold it exactly, so that the engine could not address the file.
bool SystemNameToEngineName(std::string_view systemName, std::string& engineName);

}  // namespace vortaq
