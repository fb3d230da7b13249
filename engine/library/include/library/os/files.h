// Files of the operating-system layer: opening with Windows share modes,
// positioned reads and writes, and the questions the engine asks about
// files by name.
//
// Names are engine paths (see os_paths.h). A handle is a 32-bit number, -1
// when none; each handle keeps its own file position, and reads and writes
// go to that position without moving any shared one. No routine waits for
// a lock and none raises: failures come back as false, -1 or an empty
// result, with the reason in the thread's last error (os_errors.h).
//
// Share modes: every open handle holds a lock on byte 2^63-1 of its file, a
// shared one for an ordinary open and an exclusive one for an exclusive open
// or a create, so an exclusive open fails (last error 32) while anybody else
// has the file open, and an ordinary open fails while an exclusive one
// holds it. Deleting and renaming refuse a file that is open (32), and a
// rename never replaces an existing file (183).
//
// A read-only handle is opened for writing underneath when the file allows
// it (writes through it are still refused), so that its exclusive mode and
// its locks hold against everyone. Where the file does not allow it, an
// exclusive read-only open keeps out every writer and exclusive opener but
// not other shared openers.
//
// The read-only attribute is a regular file without write permission for
// its owner (OSGetFileReadOnly). As on Windows it holds for every user, the
// superuser included: such a file is not opened for writing, not emptied by
// OSCreateFile and not deleted (last error 5); it may be renamed.
//
// The temporary and hidden attributes have no counterpart here and are
// accepted without effect. Descriptors are closed on exec.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vortaq {

// 1 when the file cannot be written (no write permission for its owner, or
// none for this process), 0 when it can; -1 with last error 2 when the file
// cannot be found.
std::int32_t OSGetFileReadOnly(std::string_view fileName);

// The file's last-write time in local time as a DOS date and time (date in
// the high 16 bits: years since 1980 << 9 | month << 5 | day; time in the
// low: hour << 11 | minute << 5 | second / 2). -1 when the file is missing,
// is a folder, or its time lies outside 1980 to 2107.
std::int32_t OSFileAge(std::string_view fileName);

// True when the name is an existing entry other than a folder.
bool OSFileExists(std::string_view fileName);

// Opens an existing file: read-only or read and write, exclusive or shared.
// Returns the handle or -1 (a folder, or a read-only file opened for
// writing, gives last error 5). A temporary or hidden file (the engine's
// own: temporary tables, lock files) is never opened through a link: a
// link there gives last error 5.
std::int32_t OSOpenFile(std::string_view fileName, bool ReadOnly, bool Exclusive, bool Temporary,
                        bool Hidden);

// What tells one state of a file from another without reading it: the
// entry (device and inode), its size and its last change times. A file
// replaced, or written by anyone, differs in one of them.
struct TOSFileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t Size = -1;
  std::int64_t ModifiedNs = 0;
  std::int64_t ChangedNs = 0;
  bool operator==(const TOSFileIdentity&) const = default;
};

// The identity of an open handle's file: as it was when the handle was
// opened or created (Now false, no system call), or as it is now. False
// (last error 6) for an unknown handle, or when the system fails.
bool OSGetFileIdentity(std::int32_t handle, bool Now, TOSFileIdentity& Identity);

// True when the handle is a parked descriptor taken up again (OSParkFile):
// its file has stayed open in this process since the open that parked it,
// so nothing else can have come to carry its device and inode.
bool OSFileTakenBack(std::int32_t handle);

// OSOpenFile with the read-only attribute found on the way (one look at
// the file instead of OSGetFileReadOnly's and the open's): a file that
// carries it, or that this process may not write, is opened read-only
// whatever ReadOnly asks, and Marked is set.
std::int32_t OSOpenFileMarked(std::string_view fileName, bool ReadOnly, bool Exclusive,
                              bool Temporary, bool Hidden, bool& Marked);

// Creates the file, or empties an existing one, for exclusive reading and
// writing. An existing file that somebody has open is left untouched (32),
// and so is a read-only one (5); a temporary or hidden one is never made
// or emptied through a link (5).
std::int32_t OSCreateFile(std::string_view fileName, bool Temporary, bool Hidden);

// A small file of the engine's own naming, written whole: made (or
// emptied), its bytes written with one pwrite (which the tests' write hook
// sees), flushed when Flush, closed. Its folders are resolved as every
// name's; its own name is taken as given, without the case-insensitive
// match, and no share mode is kept: for a file nobody else opens while its
// writer writes it. False, with the last error, when any step fails.
bool OSWriteSmallFile(std::string_view fileName, const void* buffer, std::size_t count,
                      bool flush);
// Deletes such a file; false (last error 2) when it is not there.
bool OSDeleteSmallFile(std::string_view fileName);

// Holds an existing file against every open: while the handle lives,
// OSOpenFile, OSOpenFileMarked and OSCreateFile of the file fail (32) for
// every other handle, of this process too; handles open before stay, and
// the hold is no open for OSDeleteFile and OSRenameFile. The handle reads
// the file. Fails with 32 when another handle holds the file, and with 2
// when the name no longer leads to the file held (it was deleted or
// replaced meanwhile). A maintenance operation holds what it renames, and
// its journal, so that a process finding the journal held knows its owner
// alive.
std::int32_t OSHoldFile(std::string_view fileName);

// True when somebody has the file open (a hold is no open).
bool OSFileIsOpen(std::string_view fileName);

// Closes the handle; its locks go with it.
bool OSCloseFile(std::int32_t handle);

// Closes the handle as OSCloseFile does for everyone to see (every lock
// released, its share mode too, the handle gone), but keeps the descriptor
// parked under fileName for a while: the next OSOpenFileMarked of that
// name (not temporary, not hidden; or OSOpenFile, with the fast path
// parked-tables-keep-more) takes it up instead of opening the file
// again when the name still leads to the very file (device and inode), the
// descriptor may write and the file's owner bits let this process write
// it; otherwise that open closes it and opens afresh. A few are kept per
// process, each for a few seconds (looked at by later parks and opens);
// a delete, rename or create of the name here closes its one, and a
// forked child closes those it inherited. False as OSCloseFile is.
bool OSParkFile(std::int32_t handle, std::string_view fileName);
// Closes the descriptor parked under fileName (any case), if one is.
void OSCloseParkedFile(std::string_view fileName);
// Closes every parked descriptor; how many there were.
std::size_t OSCloseParkedFiles();

// Deletes a file; refused while somebody has it open (32) or while it is
// read-only (5).
bool OSDeleteFile(std::string_view fileName);

// Moves a file to a new name, which must not exist (the same file under
// another case may be renamed). Across file systems it fails with 17.
bool OSRenameFile(std::string_view oldName, std::string_view newName);

// Moves the handle's position: origin 0 from the start, 1 from the current
// position, 2 from the end. Returns the new position; -1 with last error
// 131 when that would be negative, 87 for another origin.
std::int64_t OSSeekFile(std::int32_t handle, std::int32_t origin, std::int64_t distance);

// Reads up to count bytes at the position and advances it; returns the count
// read (less at the end of the file, 0 there) or -1.
std::int32_t OSReadFile(std::int32_t handle, void* buffer, std::int32_t count);

// Reads up to count bytes at position without moving the handle's position,
// so that threads sharing the handle need no lock around it; returns the
// count read (less at the end of the file, 0 there) or -1.
std::int32_t OSReadFileAt(std::int32_t handle, std::int64_t position, void* buffer,
                          std::int32_t count);

// Writes count bytes at the position and advances it. Interrupted and
// partial writes are continued; returns count, or -1 when any part could not
// be written (a full disk gives 112), never a shorter count. A read-only
// handle gives 5.
std::int32_t OSWriteFile(std::int32_t handle, const void* buffer, std::int32_t count);

// Makes the handle's position the end of the file.
bool OSTruncateFile(std::int32_t handle);

// Takes the disk's room for the bytes from From up to To of the file, so
// that later writes there cannot fail for a full disk (fails here with 112);
// the file becomes at least To bytes long.
bool OSAllocateFile(std::int32_t handle, std::int64_t from, std::int64_t to);

// The largest size a file may reach in this process (its RLIMIT_FSIZE,
// past which every write fails, an overwrite too), or INT64_MAX.
std::int64_t OSFileSizeLimit();

// Writes the file's data held by the system to the disk (fdatasync).
bool OSFlushFile(std::int32_t handle);

// Writes a folder's entries to the disk (fsync of the folder), so that
// files created, renamed or deleted in it stay so after a crash.
bool OSFlushFolder(std::string_view folderName);

// Clears the list, then adds the name of every file in the mask's folder
// whose name matches the mask's last component ("*" any run, "?" one
// character, case ignored; a trailing ".*" also matches no extension).
// Folders, hidden files (names starting with ".") and names the code page
// cannot hold are left out. Without extensions, each name loses the text
// from its last ".".
void OSFindFiles(std::vector<std::string>& list, std::string_view mask, bool WithExtensions);

// The same for folders: the name of every folder in the mask's folder whose
// name matches the mask's last component. Hidden folders and links are left
// out, so a walk down the folders never loops.
void OSFindFolders(std::vector<std::string>& list, std::string_view mask);

// For tests only: replaces the system's pwrite under OSWriteFile so that
// interrupted, partial and failed writes can be produced; nullptr restores
// it.
using OSPwriteFunction = ssize_t (*)(int fd, const void* buffer, size_t count, off_t offset);
void OSSetPwriteForTesting(OSPwriteFunction function);

// For tests only: the same for the system's ftruncate under OSTruncateFile
// (a file cut to its end), so that a process can die at a cut.
using OSFtruncateFunction = int (*)(int fd, off_t length);
void OSSetFtruncateForTesting(OSFtruncateFunction function);

// For tests only: the times of file identities (TOSFileIdentity) counted in
// whole steps of Ns nanoseconds, as a file system that keeps coarse times
// gives them (a second on many; INT64_MAX: times that never move); 0
// restores the system's own.
void OSSetFileTimeStepForTesting(std::int64_t Ns);

}  // namespace vortaq
