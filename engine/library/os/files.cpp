#include "library/os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "handles.h"
#include "library/os/errors.h"
#include "base/fast_paths.h"
#include "library/os/paths.h"
#include "library/os/process.h"
#include "library/text/code_page.h"
#include "library/text/path_routines.h"

namespace vortaq {

namespace {

// The engine's own files (lock files, temporary tables) are never opened
// through a link: one placed at their fixed or guessable names by another
// user would redirect the engine's writes to a file of that user's choice.
int LinkFlags(bool Temporary, bool Hidden) {
  return Temporary || Hidden ? O_NOFOLLOW : 0;
}

// A refused link reads as a refused file.
std::uint32_t OpenError(int Errno) {
  return Errno == EISDIR || Errno == ELOOP ? kOSErrorAccessDenied : OSErrorFromErrno(Errno);
}

std::atomic<OSPwriteFunction> gPwrite{nullptr};

ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  const OSPwriteFunction hook = gPwrite.load(std::memory_order_relaxed);
  return hook != nullptr ? hook(fd, buffer, count, offset) : pwrite(fd, buffer, count, offset);
}

std::atomic<OSFtruncateFunction> gFtruncate{nullptr};

int Ftruncate(int fd, off_t length) {
  const OSFtruncateFunction hook = gFtruncate.load(std::memory_order_relaxed);
  return hook != nullptr ? hook(fd, length) : ftruncate(fd, length);
}

// The file-system search mask over upper-cased texts: "*" any run, "?" one
// character (unlike the engine's own wildcard lists, which have no "?").
bool WildcardMatches(std::string_view name, std::string_view mask) {
  std::size_t n = 0, m = 0;
  std::size_t starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool MaskMatches(std::string_view upperName, std::string_view upperMask) {
  if (WildcardMatches(upperName, upperMask)) return true;
  // As on Windows, "x.*" also names "x" without any extension.
  return upperMask.size() >= 2 && upperMask.substr(upperMask.size() - 2) == ".*" &&
         upperName.find('.') == std::string_view::npos &&
         WildcardMatches(upperName, upperMask.substr(0, upperMask.size() - 2));
}

// Descriptor 0 would read as "no handle" to callers that test for a
// positive one; move it up.
int AvoidZero(int fd) {
  if (fd != 0) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
  const int saved = errno;
  close(fd);
  errno = saved;
  return moved;
}

// Fails after closing fd, keeping the last error already set.
std::int32_t Abandon(int fd) {
  const std::uint32_t error = OSGetLastError();
  close(fd);
  OSSetLastError(error);
  return -1;
}

// Finishes an open: the descriptor moved off 0 and its status read into
// Info; -1, with the last error set, when the open or the status failed.
int Opened(int fd, struct stat& Info) {
  if (fd >= 0) fd = AvoidZero(fd);
  if (fd < 0) {
    OSSetLastError(OpenError(errno));
    return -1;
  }
  if (fstat(fd, &Info) != 0) {
    OSSetLastErrorFromErrno(errno);
    return Abandon(fd);
  }
  return fd;
}

std::atomic<std::int64_t> gFileTimeStep{0};

std::int64_t Stepped(std::int64_t Ns) {
  const std::int64_t step = gFileTimeStep.load(std::memory_order_relaxed);
  return step > 0 ? Ns - Ns % step : Ns;
}

TOSFileIdentity IdentityOf(const struct stat& info) {
  TOSFileIdentity identity;
  identity.Device = static_cast<std::uint64_t>(info.st_dev);
  identity.Inode = static_cast<std::uint64_t>(info.st_ino);
  identity.Size = static_cast<std::int64_t>(info.st_size);
  identity.ModifiedNs = Stepped(static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                                info.st_mtim.tv_nsec);
  identity.ChangedNs = Stepped(static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 +
                               info.st_ctim.tv_nsec);
  return identity;
}

// TakenBack: a parked descriptor, whose open file description still has
// the advice it was given at its first open.
std::int32_t Register(int fd, bool canWrite, bool fdWritable, const struct stat& info,
                      bool TakenBack = false, std::string ExactPath = {}) {
  const bool lean = TakenBack && FastPathOn(TFastPath::ParkedTablesKeepMore);
  if (!lean) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::shared_ptr<TOSOpenFile> file;
  try {
    file = std::make_shared<TOSOpenFile>();
    file->locks = InodeLocksFor(info.st_dev, info.st_ino);
  } catch (const std::bad_alloc&) {
    OSSetLastError(kOSErrorNotEnoughMemory);
    return Abandon(fd);
  }
  file->canWrite = canWrite;
  file->fdWritable = fdWritable;
  file->opened = IdentityOf(info);
  file->takenBack = TakenBack;
  file->exactPath = std::move(ExactPath);
  file->fd = fd;  // from here on the entry owns the descriptor
  return RegisterOpenFile(std::move(file));
}

// The read-only attribute: a regular file its owner may not write. It is
// kept for every user, the superuser included, whom the system would let
// write.
bool MarkedReadOnly(const struct stat& info) {
  return S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A rename that never replaces: the system's no-replace rename, or where a
// file system lacks it, a hard link (which refuses an existing name) and
// removal of the old name.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (link(from.c_str(), to.c_str()) == 0) {
    if (unlink(from.c_str()) == 0) return true;
    const int saved = errno;
    unlink(to.c_str());
    errno = saved;
    return false;
  }
  if (errno != EPERM && errno != ENOTSUP) return false;
  struct stat info {};
  if (lstat(to.c_str(), &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

// Opens what an engine path names, its system path left in Path: the
// name as given first, which resolving by case would give whenever it is
// there, and resolved only when it is not. -1 with errno from the open, or
// with Named false and the last error set when the name cannot be used.
// Exact: Path is the name as given, not one resolved by case.
int OpenNamed(std::string_view fileName, int Flags, std::string& Path, bool& Named,
              bool& Exact) {
  Named = false;
  Exact = false;
  if (FastPathOn(TFastPath::OpensSkipLooks)) {
    if (!EnginePathToExactSystemPath(fileName, Path)) return -1;
    Named = true;
    Exact = true;
    const int fd = open(Path.c_str(), Flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    Named = false;
    Exact = false;
  }
  if (!EnginePathToSystemPath(fileName, Path)) return -1;
  Named = true;
  return open(Path.c_str(), Flags);
}

// Parked descriptors (OSParkFile): none holds a lock, and none is in the
// handle table, so nobody sees them but the next open of their names.
constexpr std::size_t kParkedFiles = 16;
constexpr std::chrono::seconds kParkedIdle{5};

struct TParkedFile {
  std::string name;
  std::string exact;  // TOSOpenFile::exactPath
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  std::chrono::steady_clock::time_point since;
};

std::mutex gParkedMutex;
std::vector<TParkedFile>& Parked() {
  static std::vector<TParkedFile>* parked = new std::vector<TParkedFile>();
  return *parked;
}
std::atomic<std::size_t> gParkedCount{0};

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Takes out, under the mutex, the entries that Drop says go; their
// descriptors are closed after it.
template <typename F>
void DropParked(F&& Drop) {
  if (gParkedCount.load(std::memory_order_relaxed) == 0) return;
  std::vector<int> closing;
  {
    std::lock_guard<std::mutex> lock(gParkedMutex);
    std::vector<TParkedFile>& parked = Parked();
    for (auto it = parked.begin(); it != parked.end();) {
      if (Drop(*it)) {
        closing.push_back(it->fd);
        it = parked.erase(it);
      } else {
        ++it;
      }
    }
    gParkedCount.store(parked.size(), std::memory_order_relaxed);
  }
  for (const int fd : closing) close(fd);
}

void DropIdleParked() {
  const auto now = std::chrono::steady_clock::now();
  DropParked([&](const TParkedFile& file) { return now - file.since >= kParkedIdle; });
}

void DropParkedName(std::string_view fileName) {
  DropParked([&](const TParkedFile& file) { return SameName(file.name, fileName); });
}

// A child of fork must not keep its parent's files alive (their space, a
// lock a parent takes later through the same open description).
void CloseParkedInChild() {
  std::vector<TParkedFile>& parked = Parked();
  for (const TParkedFile& file : parked) close(file.fd);
  parked.clear();
  gParkedCount.store(0, std::memory_order_relaxed);
}

void RegisterForkHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    pthread_atfork([] { gParkedMutex.lock(); }, [] { gParkedMutex.unlock(); },
                   [] {
                     gParkedMutex.unlock();
                     CloseParkedInChild();
                   });
  });
}

// The parked descriptor of fileName when the name still leads to its file
// and a fresh open would open it for writing and unmarked; its status (as
// of now) in Info, and in ExactPath the system path of the name as given
// when that is where it was found. -1 when none is parked or it no longer
// fits (closed).
int TakeParked(std::string_view fileName, struct stat& Info, std::string& ExactPath) {
  if (gParkedCount.load(std::memory_order_relaxed) == 0) return -1;
  DropIdleParked();
  TParkedFile found;
  {
    std::lock_guard<std::mutex> lock(gParkedMutex);
    std::vector<TParkedFile>& parked = Parked();
    const auto it = std::find_if(parked.begin(), parked.end(),
                                 [&](const TParkedFile& file) { return file.name == fileName; });
    if (it == parked.end()) return -1;
    found = std::move(*it);
    parked.erase(it);
    gParkedCount.store(parked.size(), std::memory_order_relaxed);
  }
  // The file the open would find, looked up as OpenNamed looks.
  // The path of the name as given is made from the name alone: the one
  // kept from the descriptor's open is the same.
  std::string path;
  bool there = false;
  bool exact = false;
  if (FastPathOn(TFastPath::OpensSkipLooks)) {
    if (!found.exact.empty() && FastPathOn(TFastPath::ParkedPathsKept)) {
      path = std::move(found.exact);
      exact = true;
    } else {
      exact = EnginePathToExactSystemPath(fileName, path);
    }
    there = exact && stat(path.c_str(), &Info) == 0;
  }
  exact = exact && there;
  if (!there && EnginePathToSystemPath(fileName, path)) there = stat(path.c_str(), &Info) == 0;
  const uid_t user =
      FastPathOn(TFastPath::ParkedTablesKeepMore) ? OSEffectiveUser() : geteuid();
  if (there && Info.st_dev == found.device && Info.st_ino == found.inode && S_ISREG(Info.st_mode) &&
      (Info.st_mode & S_IWUSR) != 0 && (user == 0 || Info.st_uid == user)) {
    if (exact && FastPathOn(TFastPath::ParkedPathsKept)) ExactPath = std::move(path);
    return found.fd;
  }
  close(found.fd);
  return -1;
}

}  // namespace

bool OSParkFile(std::int32_t handle, std::string_view fileName) {
  std::shared_ptr<TOSOpenFile> file = UnregisterOpenFile(handle);
  if (!file) return false;
  ReleaseHandleLocks(handle, *file);
  // Only a writable descriptor nobody is using any more; else closed.
  if (file.use_count() != 1 || !file->fdWritable) return true;
  TParkedFile parked;
  parked.name = std::string(fileName);
  parked.exact = std::move(file->exactPath);
  parked.fd = file->fd;
  parked.device = file->locks->device;
  parked.inode = file->locks->inode;
  parked.since = std::chrono::steady_clock::now();
  file->fd = -1;
  file.reset();
  RegisterForkHandlers();
  DropIdleParked();
  int dropped = -1;
  {
    std::lock_guard<std::mutex> lock(gParkedMutex);
    std::vector<TParkedFile>& list = Parked();
    if (list.size() >= kParkedFiles) {
      dropped = list.front().fd;
      list.erase(list.begin());
    }
    list.push_back(std::move(parked));
    gParkedCount.store(list.size(), std::memory_order_relaxed);
  }
  if (dropped >= 0) close(dropped);
  return true;
}

void OSCloseParkedFile(std::string_view fileName) {
  DropParkedName(fileName);
}

std::size_t OSCloseParkedFiles() {
  std::size_t count = 0;
  DropParked([&](const TParkedFile&) { return ++count, true; });
  return count;
}

std::int32_t OSGetFileReadOnly(std::string_view fileName) {
  std::string path;
  struct stat info {};
  if (!EnginePathToSystemPath(fileName, path) || stat(path.c_str(), &info) != 0) {
    OSSetLastError(kOSErrorFileNotFound);
    return -1;
  }
  return (info.st_mode & S_IWUSR) == 0 || access(path.c_str(), W_OK) != 0 ? 1 : 0;
}

std::int32_t OSFileAge(std::string_view fileName) {
  std::string path;
  if (!EnginePathToSystemPath(fileName, path)) return -1;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    OSSetLastErrorFromErrno(errno);
    return -1;
  }
  if (S_ISDIR(info.st_mode)) {
    OSSetLastError(kOSErrorFileNotFound);
    return -1;
  }
  struct tm local {};
  if (localtime_r(&info.st_mtime, &local) == nullptr || local.tm_year < 80 || local.tm_year > 207) {
    OSSetLastError(kOSErrorInvalidParameter);
    return -1;
  }
  const auto date = static_cast<std::uint32_t>(local.tm_year - 80) << 9 |
                    static_cast<std::uint32_t>(local.tm_mon + 1) << 5 |
                    static_cast<std::uint32_t>(local.tm_mday);
  const auto time = static_cast<std::uint32_t>(local.tm_hour) << 11 |
                    static_cast<std::uint32_t>(local.tm_min) << 5 |
                    static_cast<std::uint32_t>(local.tm_sec / 2);
  return static_cast<std::int32_t>(date << 16 | time);
}

bool OSFileExists(std::string_view fileName) {
  // Asked of the entry itself, not of its time: a file dated before 1980
  // exists although it has no DOS time.
  std::string path;
  TPathEntry seen;
  if (!EnginePathToSystemPath(fileName, path, seen)) return false;
  const bool told = FastPathOn(TFastPath::FolderListingsKept);
  struct stat info {};
  if (told && seen.State == TPathEntry::Missing) {
    OSSetLastErrorFromErrno(ENOENT);
    return false;
  }
  if (told && seen.State == TPathEntry::Found && !S_ISLNK(seen.Info.st_mode)) {
    info = seen.Info;
  } else if (stat(path.c_str(), &info) != 0) {
    OSSetLastErrorFromErrno(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    OSSetLastError(kOSErrorFileNotFound);
    return false;
  }
  return true;
}

std::int32_t OSOpenFile(std::string_view fileName, bool ReadOnly, bool Exclusive, bool Temporary,
                       bool Hidden) {
  if (!Temporary && !Hidden && FastPathOn(TFastPath::ParkedTablesKeepMore)) {
    struct stat now {};
    std::string exactPath;
    const int parked = TakeParked(fileName, now, exactPath);
    if (parked >= 0) {
      if (!TakeShareLock(parked, Exclusive, true)) return Abandon(parked);
      return Register(parked, !ReadOnly, true, now, true, std::move(exactPath));
    }
  }
  std::string path;
  bool named = false;
  bool exact = false;
  const int kFlags = O_CLOEXEC | O_NOCTTY | LinkFlags(Temporary, Hidden);
  // A read-only handle still opens the file for writing when it may, so
  // that its locks and its exclusive mode can be exclusive for the system.
  int fd = OpenNamed(fileName, O_RDWR | kFlags, path, named, exact);
  if (!named) return -1;
  bool fdWritable = fd >= 0;
  if (fd < 0 && ReadOnly &&
      (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY ||
       errno == EISDIR)) {
    fd = open(path.c_str(), O_RDONLY | kFlags);
  }
  struct stat info {};
  fd = Opened(fd, info);
  if (fd < 0) return -1;
  if (S_ISDIR(info.st_mode) || (!ReadOnly && MarkedReadOnly(info))) {
    OSSetLastError(kOSErrorAccessDenied);
    return Abandon(fd);
  }
  if (!TakeShareLock(fd, Exclusive, fdWritable)) return Abandon(fd);
  // Only a writable descriptor is ever parked.
  const bool keepPath = exact && fdWritable && !Temporary && !Hidden &&
                        FastPathOn(TFastPath::ParkedPathsKept);
  return Register(fd, !ReadOnly, fdWritable, info, false,
                  keepPath ? std::move(path) : std::string());
}

std::int32_t OSOpenFileMarked(std::string_view fileName, bool ReadOnly, bool Exclusive,
                              bool Temporary, bool Hidden, bool& Marked) {
  Marked = false;
  if (!Temporary && !Hidden) {
    struct stat now {};
    std::string exactPath;
    const int parked = TakeParked(fileName, now, exactPath);
    if (parked >= 0) {
      if (!TakeShareLock(parked, Exclusive, true)) return Abandon(parked);
      return Register(parked, !ReadOnly, true, now, true, std::move(exactPath));
    }
  }
  std::string path;
  bool named = false;
  bool exact = false;
  const int kFlags = O_CLOEXEC | O_NOCTTY | LinkFlags(Temporary, Hidden);
  int fd = OpenNamed(fileName, O_RDWR | kFlags, path, named, exact);
  if (!named) return -1;
  const bool fdWritable = fd >= 0;
  // Refused for writing: what OSGetFileReadOnly's look at the access
  // rights would have found.
  bool refused = false;
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
    refused = true;
    fd = open(path.c_str(), O_RDONLY | kFlags);
  } else if (fd < 0 && ReadOnly && errno == EISDIR) {
    fd = open(path.c_str(), O_RDONLY | kFlags);
  }
  struct stat info {};
  fd = Opened(fd, info);
  if (fd < 0) return -1;
  if (S_ISDIR(info.st_mode)) {
    OSSetLastError(kOSErrorAccessDenied);
    return Abandon(fd);
  }
  Marked = refused || (info.st_mode & S_IWUSR) == 0;
  if (!TakeShareLock(fd, Exclusive, fdWritable)) return Abandon(fd);
  const bool keepPath = exact && fdWritable && !Temporary && !Hidden &&
                        FastPathOn(TFastPath::ParkedPathsKept);
  return Register(fd, !(ReadOnly || Marked), fdWritable, info, false,
                  keepPath ? std::move(path) : std::string());
}

std::int32_t OSHoldFile(std::string_view fileName) {
  std::string path;
  if (!EnginePathToSystemPath(fileName, path)) return -1;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  struct stat info {};
  fd = Opened(fd, info);
  if (fd < 0) return -1;
  if (!S_ISREG(info.st_mode)) {
    OSSetLastError(kOSErrorAccessDenied);
    return Abandon(fd);
  }
  if (!TakeHold(fd)) return Abandon(fd);
  // Held, the file can no longer be replaced by a create; it may have
  // been deleted or replaced before.
  struct stat now {};
  if (stat(path.c_str(), &now) != 0 || now.st_dev != info.st_dev || now.st_ino != info.st_ino) {
    OSSetLastError(kOSErrorFileNotFound);
    return Abandon(fd);
  }
  return Register(fd, false, true, info);
}

bool OSFileIsOpen(std::string_view fileName) {
  std::string path;
  if (!EnginePathToSystemPath(fileName, path)) return false;
  return IsFileHeld(path.c_str());
}

bool OSFileTakenBack(std::int32_t handle) {
  const std::shared_ptr<TOSOpenFile> file = FindOpenFile(handle);
  return file && file->takenBack;
}

bool OSGetFileIdentity(std::int32_t handle, bool Now, TOSFileIdentity& Identity) {
  const std::shared_ptr<TOSOpenFile> file = FindOpenFile(handle);
  if (!file) return false;
  if (!Now) {
    Identity = file->opened;
    return true;
  }
  struct stat info {};
  if (fstat(file->fd, &info) != 0) {
    OSSetLastErrorFromErrno(errno);
    return false;
  }
  Identity = IdentityOf(info);
  return true;
}

std::int32_t OSCreateFile(std::string_view fileName, bool Temporary, bool Hidden) {
  DropParkedName(fileName);
  std::string path;
  if (!EnginePathToSystemPath(fileName, path)) return -1;
  struct stat existing {};
  if (stat(path.c_str(), &existing) == 0 && MarkedReadOnly(existing)) {
    OSSetLastError(kOSErrorAccessDenied);
    return -1;
  }
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | LinkFlags(Temporary, Hidden),
                0666);
  if (fd >= 0) fd = AvoidZero(fd);
  if (fd < 0) {
    OSSetLastError(OpenError(errno));
    return -1;
  }
  // The share mode first: emptying a file somebody has open would destroy
  // their data.
  if (!TakeShareLock(fd, true, true)) return Abandon(fd);
  // An empty file is left alone: on some file systems (ext4) a file cut to
  // zero is written back when it is closed, and removing it then waits for
  // that write (a temporary table made and dropped for every statement).
  struct stat info {};
  if (fstat(fd, &info) != 0 ||
      (S_ISREG(info.st_mode) && info.st_size != 0 && ftruncate(fd, 0) != 0)) {
    OSSetLastErrorFromErrno(errno);
    return Abandon(fd);
  }
  return Register(fd, true, true, info);
}

bool OSCloseFile(std::int32_t handle) {
  DropIdleParked();
  std::shared_ptr<TOSOpenFile> file = UnregisterOpenFile(handle);
  if (!file) return false;
  ReleaseHandleLocks(handle, *file);
  // Close here to report the result, unless a call on this handle is still
  // running; then its last user closes the descriptor.
  if (file.use_count() == 1) {
    const int fd = file->fd;
    file->fd = -1;
    if (close(fd) != 0 && errno != EINTR) {
      OSSetLastErrorFromErrno(errno);
      return false;
    }
  }
  return true;
}

bool OSDeleteFile(std::string_view fileName) {
  DropParkedName(fileName);
  std::string path;
  if (!EnginePathToSystemPath(fileName, path)) return false;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    OSSetLastErrorFromErrno(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode) || MarkedReadOnly(info)) {
    OSSetLastError(kOSErrorAccessDenied);
    return false;
  }
  if (S_ISREG(info.st_mode) && IsFileHeld(path.c_str())) {
    OSSetLastError(kOSErrorSharingViolation);
    return false;
  }
  if (unlink(path.c_str()) != 0) {
    OSSetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

namespace {

// The system name of a small file: its folder resolved, its own name as
// given.
bool SmallFileSystemName(std::string_view fileName, std::string& path) {
  const std::size_t slash = fileName.find_last_of("\\/");
  const std::string_view own = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  if (own.empty()) {
    OSSetLastError(kOSErrorInvalidName);
    return false;
  }
  if (slash == std::string_view::npos) {
    path.clear();
  } else {
    if (!EnginePathToSystemPath(fileName.substr(0, slash + 1), path)) return false;
    if (path.empty() || path.back() != '/') path += '/';
  }
  path += AnsiToUtf8(own);
  return true;
}

}  // namespace

bool OSWriteSmallFile(std::string_view fileName, const void* buffer, std::size_t count,
                      bool flush) {
  std::string path;
  if (!SmallFileSystemName(fileName, path)) return false;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    OSSetLastErrorFromErrno(errno);
    return false;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  bool written = true;
  for (std::size_t done = 0; done < count && written;) {
    const ssize_t put = Pwrite(fd, bytes + done, count - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      OSSetLastErrorFromErrno(put < 0 ? errno : ENOSPC);
      written = false;
    } else {
      done += static_cast<std::size_t>(put);
    }
  }
  if (written && flush && fdatasync(fd) != 0) {
    OSSetLastErrorFromErrno(errno);
    written = false;
  }
  close(fd);
  return written;
}

bool OSDeleteSmallFile(std::string_view fileName) {
  std::string path;
  if (!SmallFileSystemName(fileName, path)) return false;
  if (unlink(path.c_str()) != 0) {
    OSSetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

bool OSRenameFile(std::string_view oldName, std::string_view newName) {
  DropParkedName(oldName);
  DropParkedName(newName);
  std::string from, to;
  if (!EnginePathToSystemPath(oldName, from) || !EnginePathToSystemPath(newName, to)) return false;
  struct stat source {};
  if (lstat(from.c_str(), &source) != 0) {
    OSSetLastErrorFromErrno(errno);
    return false;
  }
  if (S_ISREG(source.st_mode) && IsFileHeld(from.c_str())) {
    OSSetLastError(kOSErrorSharingViolation);
    return false;
  }
  struct stat target {};
  if (lstat(to.c_str(), &target) == 0) {
    if (!SameFile(source, target)) {
      OSSetLastError(kOSErrorAlreadyExists);
      return false;
    }
    // The new name found this very file under another case: give it the
    // case asked for.
    const std::size_t cut = newName.find_last_of("\\/");
    const std::string_view given =
        cut == std::string_view::npos ? newName : newName.substr(cut + 1);
    const std::size_t slash = to.rfind('/');
    to = (slash == std::string::npos ? std::string() : to.substr(0, slash + 1)) + AnsiToUtf8(given);
  }
  if (!RenameNoReplace(from, to)) {
    OSSetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

std::int64_t OSSeekFile(std::int32_t handle, std::int32_t origin, std::int64_t distance) {
  const std::shared_ptr<TOSOpenFile> file = FindOpenFile(handle);
  if (!file) return -1;
  std::int64_t base = 0;
  switch (origin) {
    case 0:
      break;
    case 1:
      base = file->position.load();
      break;
    case 2: {
      struct stat info {};
      if (fstat(file->fd, &info) != 0) {
        OSSetLastErrorFromErrno(errno);
        return -1;
      }
      base = info.st_size;
      break;
    }
    default:
      OSSetLastError(kOSErrorInvalidParameter);
      return -1;
  }
  std::int64_t position = 0;
  if (__builtin_add_overflow(base, distance, &position)) {
    OSSetLastError(distance < 0 ? kOSErrorNegativeSeek : kOSErrorInvalidParameter);
    return -1;
  }
  if (position < 0) {
    OSSetLastError(kOSErrorNegativeSeek);
    return -1;
  }
  file->position.store(position);
  return position;
}

namespace {

// Reads up to count bytes of the open file at position: the count read or -1.
std::int32_t ReadAt(const TOSOpenFile& file, std::int64_t position, void* buffer,
                    std::int32_t count) {
  if (count < 0 || position < 0) {
    OSSetLastError(kOSErrorInvalidParameter);
    return -1;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::int32_t done = 0;
  while (done < count) {
    if (position > INT64_MAX - done) break;
    const ssize_t got = pread(file.fd, bytes + done, static_cast<size_t>(count - done),
                              static_cast<off_t>(position + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      OSSetLastErrorFromErrno(errno);
      return -1;
    }
    if (got == 0) break;  // end of file
    done += static_cast<std::int32_t>(got);
  }
  return done;
}

}  // namespace

std::int32_t OSReadFile(std::int32_t handle, void* buffer, std::int32_t count) {
  const std::shared_ptr<TOSOpenFile> file = FindOpenFile(handle);
  if (!file) return -1;
  const std::int64_t position = file->position.load();
  const std::int32_t done = ReadAt(*file, position, buffer, count);
  if (done > 0) file->position.store(position + done);
  return done;
}

std::int32_t OSReadFileAt(std::int32_t handle, std::int64_t position, void* buffer,
                          std::int32_t count) {
  const std::shared_ptr<TOSOpenFile> file = FindOpenFile(handle);
  if (!file) return -1;
  return ReadAt(*file, position, buffer, count);
}

std::int32_t OSWriteFile(std::int32_t handle, const void* buffer, std::int32_t count) {
  const std::shared_ptr<TOSOpenFile> file = FindOpenFile(handle);
  if (!file) return -1;
  if (!file->canWrite) {
    OSSetLastError(kOSErrorAccessDenied);
    return -1;
  }
  const std::int64_t position = file->position.load();
  if (count < 0 || position > INT64_MAX - count) {
    OSSetLastError(kOSErrorInvalidParameter);
    return -1;
  }
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::int32_t done = 0;
  while (done < count) {
    const ssize_t put = Pwrite(file->fd, bytes + done, static_cast<size_t>(count - done),
                               static_cast<off_t>(position + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      OSSetLastErrorFromErrno(errno);
      return -1;
    }
    if (put == 0) {
      // No progress and no reason: stop rather than spin.
      OSSetLastError(kOSErrorIODevice);
      return -1;
    }
    done += static_cast<std::int32_t>(put);
  }
  file->position.store(position + done);
  return done;
}

bool OSTruncateFile(std::int32_t handle) {
  const std::shared_ptr<TOSOpenFile> file = FindOpenFile(handle);
  if (!file) return false;
  if (!file->canWrite) {
    OSSetLastError(kOSErrorAccessDenied);
    return false;
  }
  while (Ftruncate(file->fd, static_cast<off_t>(file->position.load())) != 0) {
    if (errno != EINTR) {
      OSSetLastErrorFromErrno(errno);
      return false;
    }
  }
  return true;
}

bool OSAllocateFile(std::int32_t handle, std::int64_t from, std::int64_t to) {
  const std::shared_ptr<TOSOpenFile> file = FindOpenFile(handle);
  if (!file) return false;
  if (!file->canWrite) {
    OSSetLastError(kOSErrorAccessDenied);
    return false;
  }
  if (to <= from) return true;
  int result = 0;
  while ((result = posix_fallocate(file->fd, from, to - from)) == EINTR) {
  }
  if (result != 0) {
    OSSetLastErrorFromErrno(result);
    return false;
  }
  return true;
}

std::int64_t OSFileSizeLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= static_cast<rlim_t>(INT64_MAX)) {
    return INT64_MAX;
  }
  return static_cast<std::int64_t>(limit.rlim_cur);
}

bool OSFlushFile(std::int32_t handle) {
  const std::shared_ptr<TOSOpenFile> file = FindOpenFile(handle);
  if (!file) return false;
  if (fdatasync(file->fd) != 0) {
    OSSetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

bool OSFlushFolder(std::string_view folderName) {
  std::string path;
  if (!EnginePathToSystemPath(folderName, path)) return false;
  if (path.empty()) path.push_back('.');
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    OSSetLastErrorFromErrno(errno);
    return false;
  }
  const bool flushed = fsync(fd) == 0;
  if (!flushed) OSSetLastErrorFromErrno(errno);
  close(fd);
  return flushed;
}

namespace {

enum class TEntryKind { File, Folder };

// A file follows its link; a folder never does.
bool IsEntryOfKind(DIR* dir, const dirent* entry, TEntryKind kind) {
  const unsigned char wanted = kind == TEntryKind::File ? DT_REG : DT_DIR;
  if (entry->d_type == wanted) return true;
  if (entry->d_type != DT_UNKNOWN && (kind == TEntryKind::Folder || entry->d_type != DT_LNK)) {
    return false;
  }
  struct stat info {};
  const int flags = kind == TEntryKind::File ? 0 : AT_SYMLINK_NOFOLLOW;
  if (fstatat(dirfd(dir), entry->d_name, &info, flags) != 0) return false;
  return kind == TEntryKind::File ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode);
}

void FindEntries(std::vector<std::string>& list, std::string_view mask, TEntryKind kind,
                 bool WithExtensions) {
  list.clear();
  const std::size_t cut = mask.find_last_of("\\/");
  const std::string_view folder =
      cut == std::string_view::npos ? std::string_view() : mask.substr(0, cut + 1);
  std::string pattern(cut == std::string_view::npos ? mask : mask.substr(cut + 1));
  AnsiUpperInPlace(pattern);
  std::string path;
  if (!EnginePathToSystemPath(folder, path)) return;
  DIR* dir = opendir(path.empty() ? "." : path.c_str());
  if (dir == nullptr) {
    OSSetLastErrorFromErrno(errno);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (!IsEntryOfKind(dir, entry, kind)) continue;
    std::string name;
    if (!SystemNameToEngineName(entry->d_name, name)) continue;
    std::string upper = name;
    AnsiUpperInPlace(upper);
    if (!MaskMatches(upper, pattern)) continue;
    list.push_back(WithExtensions ? std::move(name) : StripFileExt(name, ""));
  }
  closedir(dir);
}

}  // namespace

void OSFindFiles(std::vector<std::string>& list, std::string_view mask, bool WithExtensions) {
  FindEntries(list, mask, TEntryKind::File, WithExtensions);
}

void OSFindFolders(std::vector<std::string>& list, std::string_view mask) {
  FindEntries(list, mask, TEntryKind::Folder, true);
}

void OSSetPwriteForTesting(OSPwriteFunction function) {
  gPwrite.store(function, std::memory_order_relaxed);
}

void OSSetFileTimeStepForTesting(std::int64_t Ns) {
  gFileTimeStep.store(Ns, std::memory_order_relaxed);
}

void OSSetFtruncateForTesting(OSFtruncateFunction function) {
  gFtruncate.store(function, std::memory_order_relaxed);
}

}  // namespace vortaq
