#include "library/os/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/fast_paths.h"
#include "library/text/code_page.h"
#include "library/os/errors.h"

namespace vortaq {

namespace {

constexpr std::size_t kMaxNameBytes = 255;

bool IsDelimiter(char c) {
  return c == '\\' || c == '/';
}

std::string UpperAnsi(std::string_view text) {
  std::string upper(text);
  AnsiUpperInPlace(upper);
  return upper;
}

std::atomic<std::uint64_t> gListingsRead{0};
std::atomic<std::uint64_t> gMissingFromListings{0};

// A folder's entries by their upper-cased engine names, kept from one
// case look-up to the next while the folder stays as it was listed. A
// change of entries moves the folder's modification time, a change of its
// rights its change time; both are stamped from the system's coarse clock,
// so a listing is kept only when both are older than that clock's reading
// taken before the listing began: a later change can then never carry the
// stamps the listing was taken under. Only on local file systems whose
// stamps come from this machine's clock; elsewhere every look-up lists.
// A listing also tells that a name is missing under every case, where a
// look-up of the name itself would have said so: only when this process
// could search the folder while it was as listed.
struct TListingMatch {
  std::string Name;  // the system name of the first entry found
  int Count = 0;
};

struct TFolderListing {
  std::string Folder;
  dev_t Device = 0;
  ino_t Inode = 0;
  struct timespec Modified {};
  struct timespec Changed {};
  off_t Size = 0;
  mode_t Mode = 0;
  bool Searchable = false;  // this process may look names up in it
  std::unordered_map<std::string, TListingMatch> Entries;
  std::uint64_t LastUse = 0;
};

constexpr std::size_t kKeptListings = 8;
// A folder this large is listed every time rather than held in memory.
constexpr std::size_t kMaxKeptEntries = 20000;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool Unchanged(const TFolderListing& Listing, const struct stat& Info) {
  return Listing.Device == Info.st_dev && Listing.Inode == Info.st_ino &&
         SameTime(Listing.Modified, Info.st_mtim) && SameTime(Listing.Changed, Info.st_ctim) &&
         Listing.Size == Info.st_size && Listing.Mode == Info.st_mode;
}

bool StampedByThisClock(int FolderHandle) {
  struct statfs fs {};
  if (fstatfs(FolderHandle, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2/3/4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0x794C7630UL:  // overlay
      return true;
    default:
      return false;
  }
}

class TFolderListings {
 public:
  TFolderListings() {
    // A child forked while another thread held the lock would wait on it
    // for ever. A child may take another user, who may not search the
    // folders listed: it answers no missing name from a listing it did not
    // make itself.
    pthread_atfork([] { Instance().FLock.lock(); }, [] { Instance().FLock.unlock(); },
                   [] {
                     for (TFolderListing& listing : Instance().FListings) listing.Searchable = false;
                     Instance().FLock.unlock();
                   });
  }

  static TFolderListings& Instance() {
    static TFolderListings listings;
    return listings;
  }

  // The matches of Wanted in the folder's kept listing; false when none is
  // kept for the folder as Info shows it.
  bool Find(const std::string& Folder, const struct stat& Info, const std::string& Wanted,
            std::string& Match, int& Matches) {
    std::lock_guard<std::mutex> lock(FLock);
    for (TFolderListing& listing : FListings) {
      if (listing.Folder != Folder) continue;
      if (!Unchanged(listing, Info)) return false;
      listing.LastUse = ++FUses;
      const auto found = listing.Entries.find(Wanted);
      Matches = found == listing.Entries.end() ? 0 : found->second.Count;
      if (Matches > 0) Match = found->second.Name;
      return true;
    }
    return false;
  }

  // Whether the folder's kept listing, searchable, lacks Wanted under every
  // case: as Info shows the folder, or (Info null) whatever the folder is
  // now, which a look at it must then confirm.
  bool Lacks(const std::string& Folder, const struct stat* Info, const std::string& Wanted) {
    std::lock_guard<std::mutex> lock(FLock);
    for (TFolderListing& listing : FListings) {
      if (listing.Folder != Folder) continue;
      if (!listing.Searchable || (Info != nullptr && !Unchanged(listing, *Info))) return false;
      if (listing.Entries.count(Wanted) != 0) return false;
      if (Info != nullptr) listing.LastUse = ++FUses;
      return true;
    }
    return false;
  }

  void Keep(TFolderListing&& Listing) {
    std::lock_guard<std::mutex> lock(FLock);
    Listing.LastUse = ++FUses;
    for (TFolderListing& listing : FListings) {
      if (listing.Folder == Listing.Folder) {
        listing = std::move(Listing);
        return;
      }
    }
    if (FListings.size() < kKeptListings) {
      FListings.push_back(std::move(Listing));
      return;
    }
    TFolderListing* oldest = &FListings.front();
    for (TFolderListing& listing : FListings) {
      if (listing.LastUse < oldest->LastUse) oldest = &listing;
    }
    *oldest = std::move(Listing);
  }

 private:
  std::mutex FLock;
  std::vector<TFolderListing> FListings;
  std::uint64_t FUses = 0;
};

// The name of the single entry of a folder that equals name ignoring case;
// false when there is none or more than one. A folder that may be passed
// but not listed (permission denied) leaves the name unknown: denied is
// set, and the caller reports it rather than a missing file. With the
// folder's own entry (FolderInfo, not followed) the listing may be kept
// for the next look-up in the folder, or taken from the last one.
bool FindUniqueCaseMatch(const std::string& folder, std::string_view engineName,
                         std::string& match, bool& denied,
                         const struct stat* FolderInfo = nullptr) {
  denied = false;
  const std::string wanted = UpperAnsi(engineName);
  const bool keep = FolderInfo != nullptr && S_ISDIR(FolderInfo->st_mode) &&
                    FastPathOn(TFastPath::FolderListingsKept);
  int matches = 0;
  if (keep && TFolderListings::Instance().Find(folder, *FolderInfo, wanted, match, matches)) {
    return matches == 1;
  }
  struct timespec began {};
  const bool clock = keep && clock_gettime(CLOCK_REALTIME_COARSE, &began) == 0;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    denied = errno == EACCES || errno == EPERM;
    return false;
  }
  gListingsRead.fetch_add(1, std::memory_order_relaxed);
  TFolderListing listing;
  bool whole = clock;
  while (const dirent* entry = readdir(dir)) {
    std::string name;
    if (!SystemNameToEngineName(entry->d_name, name)) continue;
    if (name == "." || name == "..") continue;
    if (whole) {
      AnsiUpperInPlace(name);
      if (listing.Entries.size() >= kMaxKeptEntries) {
        whole = false;
        listing.Entries.clear();
      } else {
        TListingMatch& kept = listing.Entries[name];
        if (kept.Count++ == 0) kept.Name = entry->d_name;
      }
    } else if (name.size() == wanted.size()) {
      AnsiUpperInPlace(name);
    } else {
      continue;
    }
    if (name == wanted && ++matches == 1) match = entry->d_name;
    if (matches > 1 && !whole) break;
  }
  struct stat now {};
  if (whole && fstat(dirfd(dir), &now) == 0 && now.st_dev == FolderInfo->st_dev &&
      now.st_ino == FolderInfo->st_ino && Before(now.st_mtim, began) &&
      Before(now.st_ctim, began) && StampedByThisClock(dirfd(dir))) {
    listing.Folder = folder;
    listing.Device = now.st_dev;
    listing.Inode = now.st_ino;
    listing.Modified = now.st_mtim;
    listing.Changed = now.st_ctim;
    listing.Size = now.st_size;
    listing.Mode = now.st_mode;
    // Asked of the folder listed, after its stamps were found older than
    // the listing: a change of its rights since would show in them.
    listing.Searchable = FastPathOn(TFastPath::MissingNamesFromListings) &&
                         faccessat(dirfd(dir), ".", X_OK, AT_EACCESS) == 0;
    TFolderListings::Instance().Keep(std::move(listing));
  }
  closedir(dir);
  return matches == 1;
}

}  // namespace

std::uint64_t FolderListingsRead() {
  return gListingsRead.load(std::memory_order_relaxed);
}

std::uint64_t NamesMissingFromListings() {
  return gMissingFromListings.load(std::memory_order_relaxed);
}

bool EnginePathToSystemPath(std::string_view enginePath, std::string& systemPath) {
  TPathEntry seen;
  return EnginePathToSystemPath(enginePath, systemPath, seen);
}

namespace {

// The engine path's components in both forms and its system path as
// given; false (last error set) when the name cannot be used.
struct TSplitPath {
  std::vector<std::string_view> Components;
  std::vector<std::string> Utf8;
  bool Absolute = false;
  bool Trailing = false;
  std::string Exact;
};

bool SplitEnginePath(std::string_view enginePath, TSplitPath& Split) {
  if (enginePath.find('\0') != std::string_view::npos) {
    OSSetLastError(kOSErrorInvalidName);
    return false;
  }
  std::vector<std::string_view>& components = Split.Components;
  std::size_t start = 0;
  while (start <= enginePath.size()) {
    std::size_t end = start;
    while (end < enginePath.size() && !IsDelimiter(enginePath[end])) ++end;
    if (end > start) components.push_back(enginePath.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::string>& utf8 = Split.Utf8;
  utf8.resize(components.size());
  for (std::size_t i = 0; i < components.size(); ++i) {
    utf8[i] = AnsiToUtf8(components[i]);
    if (utf8[i].size() > kMaxNameBytes) {
      OSSetLastError(kOSErrorFileNameTooLong);
      return false;
    }
  }
  Split.Absolute = !enginePath.empty() && IsDelimiter(enginePath.front());
  Split.Trailing = enginePath.size() > 1 && IsDelimiter(enginePath.back());
  std::string& exact = Split.Exact;
  exact = Split.Absolute ? "/" : "";
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (i > 0) exact += '/';
    exact += utf8[i];
  }
  if (Split.Trailing) exact += '/';
  if (exact.size() >= PATH_MAX) {
    OSSetLastError(kOSErrorFileNameTooLong);
    return false;
  }
  return true;
}

}  // namespace

bool EnginePathToExactSystemPath(std::string_view enginePath, std::string& systemPath) {
  systemPath.clear();
  TSplitPath split;
  if (!SplitEnginePath(enginePath, split)) return false;
  systemPath = std::move(split.Exact);
  return true;
}

bool EnginePathToSystemPath(std::string_view enginePath, std::string& systemPath,
                            TPathEntry& Seen) {
  Seen.State = TPathEntry::Unknown;
  systemPath.clear();
  TSplitPath split;
  if (!SplitEnginePath(enginePath, split)) return false;
  const std::vector<std::string_view>& components = split.Components;
  const std::vector<std::string>& utf8 = split.Utf8;
  const bool absolute = split.Absolute;
  const bool trailing = split.Trailing;
  std::string& exact = split.Exact;

  struct stat info {};
  if (exact.empty()) {
    systemPath = std::move(exact);
    return true;
  }
  // A name the kept listing of its folder lacks, in a folder still as it
  // was listed: missing as given and by case, from one look at the folder
  // instead of one at the name and one at the folder. Names usually
  // missing (a journal, a temporary name tried) are asked for this way.
  const bool plainLast = !utf8.empty() && utf8.back() != "." && utf8.back() != "..";
  // The folder's entry when it was looked at for that and found changed:
  // the look-up by case below starts from it rather than looking again.
  struct stat folderInfo {};
  bool folderLooked = false;
  if (plainLast && FastPathOn(TFastPath::MissingNamesFromListings) &&
      FastPathOn(TFastPath::FolderListingsKept)) {
    const std::size_t cut = exact.size() - (trailing ? 1 : 0) - utf8.back().size();
    if (cut > 0) {
      std::string folder = exact.substr(0, cut);
      const std::string wanted = UpperAnsi(components.back());
      TFolderListings& listings = TFolderListings::Instance();
      if (listings.Lacks(folder, nullptr, wanted) && lstat(folder.c_str(), &folderInfo) == 0 &&
          S_ISDIR(folderInfo.st_mode)) {
        if (listings.Lacks(folder, &folderInfo, wanted)) {
          gMissingFromListings.fetch_add(1, std::memory_order_relaxed);
          Seen.State = TPathEntry::Missing;
          folder += utf8.back();
          if (trailing) folder += '/';
          systemPath = std::move(folder);
          errno = ENOENT;
          return true;
        }
        folderLooked = true;
      }
    }
  }
  if (lstat(exact.c_str(), &info) == 0) {
    Seen.State = TPathEntry::Found;
    Seen.Info = info;
    systemPath = std::move(exact);
    return true;
  }
  if (errno != ENOENT) {
    systemPath = std::move(exact);
    return true;
  }

  // Most often only the last name is missing (a file about to be made, a
  // temporary name tried): when its folder exists as given, the walk below
  // would find every folder as given too, so it is skipped and only that
  // folder is searched by case.
  if (plainLast) {
    const std::size_t cut = exact.size() - (trailing ? 1 : 0) - utf8.back().size();
    std::string folder = exact.substr(0, cut);
    if (folderLooked) {
      info = folderInfo;
    } else if (folder.empty() || lstat(folder.c_str(), &info) != 0) {
      info.st_mode = 0;
    }
    if (!folder.empty() && S_ISDIR(info.st_mode)) {
      std::string match;
      bool denied = false;
      if (FindUniqueCaseMatch(folder, components.back(), match, denied, &info)) {
        folder += match;
      } else if (denied) {
        OSSetLastError(kOSErrorAccessDenied);
        return false;
      } else {
        // Not there as given nor by case.
        Seen.State = TPathEntry::Missing;
        folder += utf8.back();
      }
      if (trailing) folder += '/';
      systemPath = std::move(folder);
      return true;
    }
  }

  // Walk the components, resolving each missing one by case while the
  // folders exist.
  std::string current = absolute ? "/" : "";
  bool resolving = true;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const std::string candidate = current + utf8[i];
    if (!resolving || utf8[i] == "." || utf8[i] == "..") {
      current = candidate;
    } else if (lstat(candidate.c_str(), &info) == 0) {
      current = candidate;
    } else {
      std::string match;
      bool denied = false;
      if (errno == ENOENT && FindUniqueCaseMatch(current, components[i], match, denied)) {
        current += match;
      } else if (denied) {
        OSSetLastError(kOSErrorAccessDenied);
        return false;
      } else {
        current = candidate;
        resolving = false;
      }
    }
    if (i + 1 < utf8.size()) current += '/';
  }
  if (trailing) current += '/';
  systemPath = std::move(current);
  return true;
}

std::string SystemPathToEnginePath(std::string_view systemPath) {
  std::string engine = Utf8ToAnsi(systemPath);
  for (char& c : engine) {
    if (c == '/') c = '\\';
  }
  return engine;
}

bool SystemNameToEngineName(std::string_view systemName, std::string& engineName) {
  bool lossless = true;
  engineName = Utf8ToAnsi(systemName, &lossless);
  return lossless;
}

}  // namespace vortaq
