/*
 * Checks how OSPrivateFolder picks the folder private to this user, either the base it is given or
 * a per-user folder beneath it, and how a recorded look is rechecked later. Each case builds a
 * fresh temporary base with plain system calls, lets a lambda alter it, then compares the answer
 * with what lies on disk. System calls take the system form of a path while the functions under
 * test take and return the engine form. The later tests pass the record filled by the longer
 * OSPrivateFolder call to OSPrivateFolderUnchanged, after a change or from a forked child.
 */
#include "library/os/private_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/fast_paths.h"
#include "library/os/paths.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace private_folder_test {

// Used as a user and as a group number; the kernel takes both as they are, so no account of that
// name is looked up.
constexpr uid_t kNobody = 65534;

// Looks with lstat, so a link is judged itself and not its target. The mask drops the file type: a
// folder's 040700 becomes 0700. 0 stands for an entry that is not there, which is how the tests
// check that nothing was made.
mode_t ModeOf(const std::string& Path) {
  struct stat info {};
  if (::lstat(Path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The base folder is shared like the system's /tmp unless a case says
// otherwise; Own is where this user's folder goes beneath it.
struct Case {
  const char* Name;
  // Set where Setup gives an entry to another user, which an ordinary user may not do.
  bool NeedsRoot;
  // Runs once the base stands at mode 01777 and before anything exists at Own. It returns void
  // because the ASSERT macros need that; a failing one leaves the lambda, not the test.
  std::function<void(const std::string& Base, const std::string& Own)> Setup;
  // Empty: the per-user folder is used; "base": the base itself; else a
  // word the refusal must hold.
  const char* Expect;
};

TEST(OSPrivateFolder, SharedFoldersGetAPerUserFolderThatNoOtherUserPlaced) {
  const Case cases[] = {
      {"missing, made 0700", false, [](const std::string&, const std::string&) {}, ""},
      {"ours and closed",
       false,
       [](const std::string&, const std::string& Own) { ::mkdir(Own.c_str(), 0700); },
       ""},
      {"ours but open to others",
       false,
       [](const std::string&, const std::string& Own) {
         ::mkdir(Own.c_str(), 0700);
         ::chmod(Own.c_str(), 0777);
       },
       "open to other users"},
      {"ours but readable by the group",
       false,
       [](const std::string&, const std::string& Own) {
         ::mkdir(Own.c_str(), 0700);
         ::chmod(Own.c_str(), 0750);
       },
       "open to other users"},
      {"another user's",
       true,
       [](const std::string&, const std::string& Own) {
         ::mkdir(Own.c_str(), 0700);
         ASSERT_EQ(::chown(Own.c_str(), kNobody, kNobody), 0);
       },
       "another user"},
      {"a link to a folder",
       false,
       [](const std::string& Base, const std::string& Own) {
         ::mkdir((Base + "/elsewhere").c_str(), 0700);
         // The target is a closed folder of our own, so only the link itself can cause the
         // refusal.
         ASSERT_EQ(::symlink((Base + "/elsewhere").c_str(), Own.c_str()), 0);
       },
       "is a link"},
      {"a dangling link",
       false,
       [](const std::string& Base, const std::string& Own) {
         // Following this link would report a missing entry, which is otherwise a case for making
         // the folder; the refusal expected here needs the link to be seen.
         ASSERT_EQ(::symlink((Base + "/nothing").c_str(), Own.c_str()), 0);
       },
       "is a link"},
      {"a file",
       false,
       [](const std::string&, const std::string& Own) {
         ::close(::open(Own.c_str(), O_CREAT | O_WRONLY, 0600));
       },
       "not a folder"},
      {"base only this user may write",
       false,
       [](const std::string& Base, const std::string&) { ::chmod(Base.c_str(), 0755); },
       "base"},
      {"base the group may write",
       false,
       [](const std::string& Base, const std::string&) { ::chmod(Base.c_str(), 0770); },
       ""},
      {"base of another user that we may write",
       true,
       [](const std::string& Base, const std::string&) {
         ::chmod(Base.c_str(), 0755);
         // The mode is the 0755 of the "only this user may write" case, yet a per-user folder is
         // expected: the owner of the base counts as well as its mode.
         ASSERT_EQ(::chown(Base.c_str(), kNobody, kNobody), 0);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Goes on to the next case, where GTEST_SKIP would end the whole table.
    if (c.NeedsRoot && ::geteuid() != 0) continue;
    testing::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string base = folder.System("base");
    ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    // mkdir's mode is cut by the umask (0777 under 022 gives 0755), so chmod sets the exact bits.
    ASSERT_EQ(::chmod(base.c_str(), 01777), 0);
    const std::string own = base + "/" + OSPrivateFolderName();
    c.Setup(base, own);
    // Taken after Setup, so that a refusal can be shown to repair nothing: an entry opened to 0750
    // must still be 0750 afterwards.
    const mode_t before = ModeOf(own);

    std::string got, reason;
    const bool ok = OSPrivateFolder(folder.Engine("base"), got, reason);
    const std::string expect = c.Expect;
    if (expect == "base") {
      EXPECT_TRUE(ok) << reason;
      EXPECT_EQ(got, folder.Engine("base") + "\\");
      EXPECT_EQ(ModeOf(own), 0u) << "nothing is made beneath a folder of our own";
    } else if (expect.empty()) {
      EXPECT_TRUE(ok) << reason;
      EXPECT_EQ(got, SystemPathToEnginePath(own) + "\\");
      EXPECT_EQ(ModeOf(own), 0700u);
      struct stat info {};
      ASSERT_EQ(::lstat(own.c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, ::geteuid());
    } else {
      EXPECT_FALSE(ok);
      // The reason must hold both the expected words and the system path of the refused entry.
      EXPECT_NE(reason.find(expect), std::string::npos) << reason;
      EXPECT_NE(reason.find(own), std::string::npos) << reason;
      EXPECT_EQ(ModeOf(own), before) << "a refused entry is left as it was";
    }
    ::chmod(base.c_str(), 0700);
  }
}

// A missing base is no failure: the path comes back with the closing delimiter, and the folder is
// not made on the way.
TEST(OSPrivateFolder, AMissingFolderIsGivenBackAsItIs) {
  testing::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  std::string got, reason;
  ASSERT_TRUE(OSPrivateFolder(folder.Engine("absent"), got, reason)) << reason;
  EXPECT_EQ(got, folder.Engine("absent") + "\\");
  EXPECT_EQ(ModeOf(folder.System("absent")), 0u);
}

// A look's record holds while nothing it judged changed, and whenever it
// holds a whole look gives its answer again; each change below makes the
// whole look answer otherwise, refuse, or judge a different folder.
TEST(OSPrivateFolder, ARecordedLookHoldsOnlyWhileWhatItJudgedStays) {
  struct TChange {
    const char* Name;
    mode_t BaseMode;  // the base's mode at the first look
    std::function<void(const std::string& Base, const std::string& Own)> Change;
    // What OSPrivateFolderUnchanged must answer after Change.
    bool Holds;
  };
  const TChange changes[] = {
      {"nothing, shared base", 01777, [](const std::string&, const std::string&) {}, true},
      {"nothing, base of our own", 0700, [](const std::string&, const std::string&) {}, true},
      {"own folder opened to the group", 01777,
       [](const std::string&, const std::string& Own) { ::chmod(Own.c_str(), 0750); }, false},
      {"own folder moved away and made anew", 01777,
       [](const std::string& Base, const std::string& Own) {
         // Renamed rather than removed: while the old folder lives on, the new one cannot be given
         // its inode number. Path, owner and mode are the same as before, so the record must tell
         // the two folders apart otherwise.
         ASSERT_EQ(::rename(Own.c_str(), (Base + "/old").c_str()), 0);
         ASSERT_EQ(::mkdir(Own.c_str(), 0700), 0);
       },
       false},
      {"own folder swapped for a link", 01777,
       [](const std::string& Base, const std::string& Own) {
         // The link leads to the very folder judged at first, so a recheck that followed links
         // would find the same folder.
         ASSERT_EQ(::rename(Own.c_str(), (Base + "/old").c_str()), 0);
         ASSERT_EQ(::symlink((Base + "/old").c_str(), Own.c_str()), 0);
       },
       false},
      {"shared base closed to others", 01777,
       [](const std::string& Base, const std::string&) { ::chmod(Base.c_str(), 0700); }, false},
      {"base of our own shared", 0700,
       [](const std::string& Base, const std::string&) { ::chmod(Base.c_str(), 01777); }, false},
      {"base moved away and made anew", 0700,
       [](const std::string& Base, const std::string&) {
         ASSERT_EQ(::rename(Base.c_str(), (Base + "-old").c_str()), 0);
         ASSERT_EQ(::mkdir(Base.c_str(), 0700), 0);
       },
       false},
  };
  for (const TChange& c : changes) {
    SCOPED_TRACE(c.Name);
    testing::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string base = folder.System("base");
    ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(base.c_str(), c.BaseMode), 0);
    const std::string own = base + "/" + OSPrivateFolderName();
    const std::string asked = folder.Engine("base");
    std::string got, reason;
    TOSPrivateFolderSeen seen;
    // With a shared base this look also makes Own, which the changes to the own folder need to
    // find there.
    ASSERT_TRUE(OSPrivateFolder(asked, got, reason, nullptr, seen)) << reason;
    EXPECT_EQ(seen.Private, got);
    EXPECT_TRUE(OSPrivateFolderUnchanged(seen, asked));
    // A record answers only for the path it was asked with.
    EXPECT_FALSE(OSPrivateFolderUnchanged(seen, folder.Engine("other")));
    c.Change(base, own);
    // Asked before the second whole look, since that one may itself change the disk, such as
    // making Own beneath a base that has just become shared.
    const bool holds = OSPrivateFolderUnchanged(seen, asked);
    EXPECT_EQ(holds, c.Holds);
    std::string again;
    const bool ok = OSPrivateFolder(asked, again, reason);
    // Only a record that holds is bound to the whole look's answer. Otherwise that look may refuse
    // or succeed, so its result is left unchecked.
    if (holds) {
      EXPECT_TRUE(ok) << reason;
      EXPECT_EQ(again, seen.Private);
    }
    ::chmod(base.c_str(), 0700);
  }
}

// Answers not worth keeping leave nothing to recheck: a missing folder, a
// name found only by its case.
TEST(OSPrivateFolder, MissingOrCaseFoundFoldersAreNotRecorded) {
  testing::TempFolder folder;
  ASSERT_TRUE(folder.ok());
  // Makes "BASE" a name that matches by case alone, while "absent" matches nothing.
  ASSERT_EQ(::mkdir(folder.System("base").c_str(), 0700), 0);
  for (const char* name : {"absent", "BASE"}) {
    SCOPED_TRACE(name);
    std::string got, reason;
    TOSPrivateFolderSeen seen;
    ASSERT_TRUE(OSPrivateFolder(folder.Engine(name), got, reason, nullptr, seen)) << reason;
    // Both looks succeed, so an empty Private, not a failure, marks that there is no record; the
    // recheck must then refuse even the same path.
    EXPECT_TRUE(seen.Private.empty());
    EXPECT_FALSE(OSPrivateFolderUnchanged(seen, folder.Engine(name)));
  }
}

// A look recorded for one user does not hold for another: a child forked
// after the parent's recheck, that then takes another user, finds it no
// longer holding, while the parent's still does. Needs root to change user.
TEST(OSPrivateFolder, ARecordedLookDoesNotHoldForAChildThatTookAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can take another user";
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "path on" : "path off");
    TFastPathsKept kept;
    SetFastPath(TFastPath::PrivateFolderUserKept, on);
    testing::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    // The child may pass on to the base, and find it as it was.
    ASSERT_EQ(::chmod(folder.System("").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.System("base").c_str(), 0700), 0);
    const std::string asked = folder.Engine("base");
    std::string got, reason;
    TOSPrivateFolderSeen seen;
    ASSERT_TRUE(OSPrivateFolder(asked, got, reason, nullptr, seen)) << reason;
    ASSERT_TRUE(OSPrivateFolderUnchanged(seen, asked));
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Groups go first: once setuid has given up root, the process may no longer change them.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        _exit(90);
      // _exit ends the child without running destructors or exit handlers, so the temporary folder
      // stays for the parent to use.
      _exit(OSPrivateFolderUnchanged(seen, asked) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: held for another user, 90: could not become nobody";
    // The child's change of user must leave the parent's answer as it was.
    EXPECT_TRUE(OSPrivateFolderUnchanged(seen, asked));
  }
}

}  // namespace private_folder_test
}  // namespace
}  // namespace vortaq
