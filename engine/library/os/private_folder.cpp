/*
 * Picks the folder for a user's temporary files: the given one when it is the user's own and
 * closed to other writers, or is no existing folder at all, otherwise a 0700 subfolder named after
 * the effective user id. Both OSPrivateFolder overloads go through LookAtPrivateFolder, which puts
 * an engine path in Private or, on failure, a message in Reason. One overload also records what
 * was seen, and OSPrivateFolderUnchanged later compares that record with the folders as they are,
 * so an earlier answer can be reused without the full checks.
 */
#include "library/os/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/fast_paths.h"
#include "library/os/paths.h"
#include "library/os/process.h"

namespace vortaq {

namespace {

std::string WithSlash(std::string Path) {
  if (Path.empty() || Path.back() != '/') Path += '/';
  return Path;
}

std::string WithBackslash(std::string Path) {
  if (Path.empty() || (Path.back() != '\\' && Path.back() != '/')) Path += '\\';
  return Path;
}

// Only this user may write it.
bool OwnAndClosed(const struct stat& Info) {
  // Reading by others is allowed here: 0755 & 0022 is 0 and passes, while 01777 & 0022 is 0022 and
  // leads to the subfolder.
  return Info.st_uid == ::geteuid() && (Info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Leaves out times and size, so files made inside do not count as a change; a replaced folder,
// another owner or other mode bits do.
TOSPrivateFolderSeen::TStat StatOf(const struct stat& Info) {
  return {static_cast<std::uint64_t>(Info.st_dev), static_cast<std::uint64_t>(Info.st_ino),
          static_cast<std::uint32_t>(Info.st_mode), static_cast<std::uint32_t>(Info.st_uid)};
}

bool LookAtPrivateFolder(std::string_view Folder, std::string& Private, std::string& Reason,
                         TOSFolderIdentity* Identity, bool Make, TOSPrivateFolderSeen* Seen);

}  // namespace

std::string OSPrivateFolderName() {
  return "vortaq-" + std::to_string(::geteuid());
}

bool OSPrivateFolder(std::string_view Folder, std::string& Private, std::string& Reason,
                     TOSFolderIdentity* Identity, bool Make) {
  return LookAtPrivateFolder(Folder, Private, Reason, Identity, Make, nullptr);
}

bool OSPrivateFolder(std::string_view Folder, std::string& Private, std::string& Reason,
                     TOSFolderIdentity* Identity, TOSPrivateFolderSeen& Seen) {
  // Cleared on entry and again on failure: OSPrivateFolderUnchanged answers false for an empty
  // Private, so a stale or half-filled record is not reused.
  Seen = {};
  const bool found = LookAtPrivateFolder(Folder, Private, Reason, Identity, true, &Seen);
  if (!found) Seen = {};
  return found;
}

bool OSPrivateFolderUnchanged(const TOSPrivateFolderSeen& Seen, std::string_view Folder) {
  if (Seen.Private.empty() || Folder != Seen.Folder) return false;
  const std::uint32_t user = FastPathOn(TFastPath::PrivateFolderUserKept)
                                 ? OSEffectiveUser()
                                 : static_cast<std::uint32_t>(::geteuid());
  if (user != Seen.User) return false;
  struct stat info {};
  if (::stat(Seen.Base.c_str(), &info) != 0 || StatOf(info) != Seen.BaseStat) return false;
  // Own is empty when the base itself was the answer; nothing more to compare.
  if (Seen.Own.empty()) return true;
  // lstat, unlike the base's stat: a link put in the subfolder's place must show as itself.
  return ::lstat(Seen.Own.c_str(), &info) == 0 && StatOf(info) == Seen.OwnStat;
}

namespace {

bool LookAtPrivateFolder(std::string_view Folder, std::string& Private, std::string& Reason,
                         TOSFolderIdentity* Identity, bool Make, TOSPrivateFolderSeen* Seen) {
  Reason.clear();
  if (Identity != nullptr) *Identity = {};
  std::string base;
  const std::string folder = WithBackslash(std::string(Folder));
  if (!EnginePathToSystemPath(folder, base)) {
    Reason = "The temporary folder " + std::string(Folder) + " cannot be named on this system";
    return false;
  }
  // A name found by its case may be found otherwise once the exact one
  // exists: only an exact name's answer is kept.
  if (Seen != nullptr) {
    std::string exact;
    if (EnginePathToExactSystemPath(folder, exact) && exact == base) {
      Seen->Folder.assign(Folder);
      Seen->User = static_cast<std::uint32_t>(::geteuid());
    } else {
      // Drops only the local pointer; the caller's record keeps its empty Private.
      Seen = nullptr;
    }
  }
  base = WithSlash(base);
  // The base is the user's or the administrator's choice: a link to it is
  // theirs too, so it is followed.
  struct stat info {};
  // A base that is missing or no folder is handed back with success but no identity. info starts
  // zeroed, so S_ISDIR stays false after a failed stat.
  if (::stat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || OwnAndClosed(info)) {
    if (Identity != nullptr && S_ISDIR(info.st_mode)) *Identity = {info.st_dev, info.st_ino};
    Private = folder;
    if (Seen != nullptr && S_ISDIR(info.st_mode)) {
      Seen->Base = base;
      Seen->BaseStat = StatOf(info);
      Seen->Private = Private;
    }
    return true;
  }
  // Taken now because the lstat calls below overwrite info.
  const TOSPrivateFolderSeen::TStat baseStat = StatOf(info);
  const std::string own = base + OSPrivateFolderName();
  if (!Make) {
    // Looked at only: a missing folder is made at the start, when the
    // shared one lets this user make it.
    if (::lstat(own.c_str(), &info) != 0 && errno == ENOENT) {
      // Success here means the folder could be made, not that it exists; Identity stays empty.
      if (::access(base.c_str(), W_OK | X_OK) != 0) {
        Reason = "The temporary folder " + own + " cannot be made (" + std::strerror(errno) + ")";
        return false;
      }
      Private = SystemPathToEnginePath(own) + "\\";
      return true;
    }
  } else if (::mkdir(own.c_str(), 0700) == 0) {
    // The umask may have taken more than asked; a made folder is set once.
    if (::chmod(own.c_str(), 0700) != 0) {
      Reason = "The temporary folder " + own + " cannot be set to 0700 (" + std::strerror(errno) +
               ")";
      return false;
    }
  } else if (errno != EEXIST) {
    Reason = "The temporary folder " + own + " cannot be made (" + std::strerror(errno) + ")";
    return false;
  }
  // mkdir gives EEXIST for any entry of that name, even a dangling link, so an existing one must
  // pass the same checks as a new folder.
  if (::lstat(own.c_str(), &info) != 0) {
    Reason = "The temporary folder " + own + " cannot be read (" + std::strerror(errno) + ")";
    return false;
  }
  if (S_ISLNK(info.st_mode)) {
    Reason = "The temporary folder " + own + " is a link; remove it";
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    Reason = "The temporary folder " + own + " is not a folder; remove it";
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    Reason = "The temporary folder " + own + " belongs to another user (uid " +
             std::to_string(info.st_uid) + "); remove it";
    return false;
  }
  // Stricter than for the base, as even reading is refused: 0750 & 077 is 050, 0700 & 077 is 0.
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    Reason = "The temporary folder " + own + " is open to other users (mode " + mode +
             "); make it 0700 or remove it";
    return false;
  }
  if (Identity != nullptr) *Identity = {info.st_dev, info.st_ino};
  Private = SystemPathToEnginePath(own) + "\\";
  if (Seen != nullptr) {
    Seen->Base = base;
    Seen->BaseStat = baseStat;
    Seen->Own = own;
    Seen->OwnStat = StatOf(info);
    Seen->Private = Private;
  }
  return true;
}

}  // namespace

}  // namespace vortaq
