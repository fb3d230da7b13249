// The folder where a process of one user makes its temporary files.
//
// A folder that only this user may write is used as it is. A folder that
// others may write (the system's /tmp, a group's folder) is never used
// directly: whoever makes a fixed name there first owns it, and a link
// placed there redirects what is written through it. Beneath such a folder
// each user gets "vortaq-<uid>", made 0700 when missing, and refused when
// it is a link or not a folder, belongs to another user, or is open to
// others: another user made it, and may read or redirect what goes in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vortaq {

// The name of the per-user folder made beneath a shared one.
std::string OSPrivateFolderName();

// The folder for this user's temporary files in or beneath Folder (an
// engine path), as an engine path ending in "\". False, with Reason (one
// English sentence naming the folder), when the per-user folder cannot be
// made or is refused. A missing Folder is given back as it is: what comes
// of it is for whoever opens it.
// With Make false nothing is made: the same checks of what is there, and a
// missing per-user folder is accepted when this user could make it (for a
// check of settings before a start).
// Identity, when given, receives the device and inode of the folder given
// back (both 0 when it was not found): one folder stays one while they do.
struct TOSFolderIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  bool operator==(const TOSFolderIdentity&) const = default;
};
bool OSPrivateFolder(std::string_view Folder, std::string& Private, std::string& Reason,
                     TOSFolderIdentity* Identity = nullptr, bool Make = true);

// What one look at a private folder found, for seeing later whether the
// same look would give the same answer: the folders it judged, each by
// device, inode, mode and owner, and the user it judged them for. Empty
// (Private empty) when the answer is not one to be kept: a missing or
// refused folder, or a name found only by its case.
struct TOSPrivateFolderSeen {
  struct TStat {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::uint32_t Mode = 0;
    std::uint32_t Owner = 0;
    bool operator==(const TStat&) const = default;
  };
  std::string Folder;   // the engine path asked about
  std::string Private;  // the answer
  std::uint32_t User = 0;
  std::string Base;     // system path of Folder
  TStat BaseStat;
  std::string Own;      // system path of the per-user folder, or empty
  TStat OwnStat;
};

// OSPrivateFolder (Make true) that also records in Seen what it looked at.
bool OSPrivateFolder(std::string_view Folder, std::string& Private, std::string& Reason,
                     TOSFolderIdentity* Identity, TOSPrivateFolderSeen& Seen);

// Whether OSPrivateFolder(Folder) would give Seen's answer again: the same
// user, and each folder it judged still the same folder with the same mode
// and owner. One or two stats instead of the whole look. The process's user
// is learnt once, and again in a forked child, which may take another user
// (fast path private-folder-user-kept); the engine never changes its own.
bool OSPrivateFolderUnchanged(const TOSPrivateFolderSeen& Seen, std::string_view Folder);

}  // namespace vortaq
