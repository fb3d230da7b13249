#include "library/os/paths.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "base/fast_paths.h"
#include "library/os/errors.h"
#include "library/os/files.h"
#include "testing/folder_stamps.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace paths_test {

using testing::FolderStampsSettled;
using testing::TempFolder;

TEST(OSPaths, EnginePathsBecomeSystemPathsAndBack) {
  struct Case {
    const char* engine;
    const char* system;
  };
  // None of these exist, so nothing is resolved.
  const Case cases[] = {
      {"\\no_such_root_vq\\Dados\\x.dat", "/no_such_root_vq/Dados/x.dat"},
      {"no_such_vq/mixed\\delims.dat", "no_such_vq/mixed/delims.dat"},
      {"\\no_such_root_vq\\\\double", "/no_such_root_vq/double"},
      {"\\no_such_root_vq\\folder\\", "/no_such_root_vq/folder/"},
      {"C:\\no_such_vq\\a.dat", "C:/no_such_vq/a.dat"},
      {"\\no_such_root_vq\\Ol\xE1 \x80.dat", "/no_such_root_vq/Ol\xC3\xA1 \xE2\x82\xAC.dat"},
  };
  for (const Case& c : cases) {
    std::string system;
    ASSERT_TRUE(EnginePathToSystemPath(c.engine, system)) << c.engine;
    EXPECT_EQ(system, c.system);
  }
  EXPECT_EQ(SystemPathToEnginePath("/srv/dados/Ol\xC3\xA1.dat"), "\\srv\\dados\\Ol\xE1.dat");
  // A character the code page cannot hold.
  EXPECT_EQ(SystemPathToEnginePath("/srv/\xE2\x82\xAC\xE2\x88\x9E"), "\\srv\\\x80?");
}

TEST(OSPaths, ANameIsNeverCut) {
  std::string system;
  const std::string longest(255, 'n');
  EXPECT_TRUE(EnginePathToSystemPath("\\tmp\\" + longest, system));
  EXPECT_FALSE(EnginePathToSystemPath("\\tmp\\" + longest + "n", system));
  EXPECT_EQ(OSGetLastError(), kOSErrorFileNameTooLong);
  EXPECT_EQ(OSLastErrorToEngineError(), VORTAQ_OSUNKNOWN);
  // 200 characters of the code page are 400 bytes in UTF-8.
  EXPECT_FALSE(EnginePathToSystemPath(std::string(200, '\xE9'), system));
  EXPECT_EQ(OSGetLastError(), kOSErrorFileNameTooLong);

  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::int32_t h = OSCreateFile(folder.Engine(longest), false, false);
  EXPECT_GE(h, 0);
  EXPECT_TRUE(OSCloseFile(h));
  EXPECT_EQ(OSCreateFile(folder.Engine(longest + "x"), false, false), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorFileNameTooLong);
  std::vector<std::string> names;
  OSFindFiles(names, folder.Engine("*"), true);
  EXPECT_EQ(names, std::vector<std::string>{longest});
}

class OSPathCase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    ASSERT_EQ(mkdir(folder_.System("Dados").c_str(), 0755), 0);
    std::ofstream(folder_.System("Dados/Clientes.dat")) << "c";
    std::ofstream(folder_.System("Dados/\xC3\xA9\x63ole.dat")) << "e";  // école.dat
    std::ofstream(folder_.System("Dados/twin.dat")) << "1";
    std::ofstream(folder_.System("Dados/TWIN.dat")) << "2";
    ASSERT_EQ(mkdir(folder_.System("Dados/Sub").c_str(), 0755), 0);
    std::ofstream(folder_.System("Dados/Sub/Ficha.dat")) << "f";
  }
  TempFolder folder_;
};

TEST_F(OSPathCase, AMissingComponentResolvesToItsOnlyMatchIgnoringCase) {
  struct Case {
    const char* engine;
    const char* resolved;  // under the folder
  };
  const Case cases[] = {
      {"DADOS\\CLIENTES.DAT", "Dados/Clientes.dat"},
      {"dados\\clientes.dat", "Dados/Clientes.dat"},
      {"Dados\\Clientes.dat", "Dados/Clientes.dat"},
      {"dAdOs\\\xC9\x43OLE.DAT", "Dados/\xC3\xA9\x63ole.dat"},  // ÉCOLE.DAT
      {"DADOS\\twin.dat", "Dados/twin.dat"},                    // exact wins
      {"DADOS\\Twin.dat", "Dados/Twin.dat"},                    // two matches: as given
      {"DADOS\\Novo.dat", "Dados/Novo.dat"},                    // none: as given
      {"NADA\\clientes.dat", "NADA/clientes.dat"},
      // The folder as given, the last name by case.
      {"Dados\\CLIENTES.DAT", "Dados/Clientes.dat"},
      {"Dados\\\xC9\x43OLE.DAT", "Dados/\xC3\xA9\x63ole.dat"},
      {"Dados\\Twin.dat", "Dados/Twin.dat"},
      {"Dados\\Novo.dat", "Dados/Novo.dat"},
      {"Dados\\SUB\\", "Dados/Sub/"},
      {"Dados\\SUB\\FICHA.DAT", "Dados/Sub/Ficha.dat"},
      {"Dados\\Sub\\FICHA.DAT", "Dados/Sub/Ficha.dat"},
      {"Dados\\Clientes.dat\\x", "Dados/Clientes.dat/x"},
      {"Dados\\.\\clientes.dat", "Dados/./Clientes.dat"},
      {"Dados\\Sub\\..\\clientes.dat", "Dados/Sub/../Clientes.dat"},
  };
  for (const Case& c : cases) {
    std::string system;
    ASSERT_TRUE(EnginePathToSystemPath(folder_.Engine(c.engine), system));
    EXPECT_EQ(system, folder_.System(c.resolved)) << c.engine;
  }
}

TEST_F(OSPathCase, FilesOpenUnderAnyCaseAndNewFilesKeepTheCaseGiven) {
  const std::int32_t h =
      OSOpenFile(folder_.Engine("DADOS\\CLIENTES.DAT"), true, false, false, false);
  ASSERT_GE(h, 0);
  char c = 0;
  EXPECT_EQ(OSReadFile(h, &c, 1), 1);
  EXPECT_EQ(c, 'c');
  EXPECT_TRUE(OSCloseFile(h));

  EXPECT_EQ(OSOpenFile(folder_.Engine("dados\\Twin.DAT"), true, false, false, false), -1);
  EXPECT_EQ(OSGetLastError(), kOSErrorFileNotFound);

  const std::int32_t created = OSCreateFile(folder_.Engine("DADOS\\Novo.Dat"), false, false);
  ASSERT_GE(created, 0);
  EXPECT_TRUE(OSCloseFile(created));
  struct stat info {};
  EXPECT_EQ(stat(folder_.System("Dados/Novo.Dat").c_str(), &info), 0);
  // Creating "under another case" empties the file that is there.
  const std::int32_t again = OSCreateFile(folder_.Engine("dados\\clientes.DAT"), false, false);
  ASSERT_GE(again, 0);
  EXPECT_TRUE(OSCloseFile(again));
  ASSERT_EQ(stat(folder_.System("Dados/Clientes.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  EXPECT_NE(stat(folder_.System("Dados/clientes.DAT").c_str(), &info), 0);

  EXPECT_TRUE(OSFileExists(folder_.Engine("DADOS\\\xC9\x43OLE.DAT")));
  EXPECT_EQ(OSGetFileReadOnly(folder_.Engine("dados\\clientes.dat")), 0);
  std::vector<std::string> names;
  OSFindFiles(names, folder_.Engine("DADOS\\CLI*"), false);
  EXPECT_EQ(names, std::vector<std::string>{"Clientes"});
}

// Each change of the folder made right after a look-up that listed it (a
// listing kept, with the path on) is seen by the next look-up: a name made
// under another case, a second match, a name gone, renamed away or in, a
// folder made. With the path on, a second look-up in an unchanged folder
// lists nothing.
TEST_F(OSPathCase, AFolderListingKeptForCaseLookUpsSeesEveryChangeOfTheFolder) {
  const std::string dados = folder_.System("Dados");
  struct Step {
    const char* what;
    std::function<bool()> change;
    const char* engine;
    const char* resolved;  // under the folder
    bool exists;
  };
  const Step steps[] = {
      {"nothing", [] { return true; }, "Dados\\NOVO.DAT", "Dados/NOVO.DAT", false},
      {"made under another case",
       [&] { return std::ofstream(dados + "/novo.dat").good(); }, "Dados\\NOVO.DAT",
       "Dados/novo.dat", true},
      {"a second match", [&] { return std::ofstream(dados + "/Novo.dat").good(); },
       "Dados\\NOVO.DAT", "Dados/NOVO.DAT", false},
      {"one match gone", [&] { return unlink((dados + "/Novo.dat").c_str()) == 0; },
       "Dados\\NOVO.DAT", "Dados/novo.dat", true},
      {"renamed away",
       [&] { return rename((dados + "/novo.dat").c_str(), (dados + "/Sub/novo.dat").c_str()) == 0; },
       "Dados\\NOVO.DAT", "Dados/NOVO.DAT", false},
      {"renamed in",
       [&] { return rename((dados + "/Sub/novo.dat").c_str(), (dados + "/nOvO.dat").c_str()) == 0; },
       "Dados\\NOVO.DAT", "Dados/nOvO.dat", true},
      {"a folder made", [&] { return mkdir((dados + "/NOVA").c_str(), 0755) == 0; },
       "Dados\\nova\\", "Dados/NOVA/", false},
  };
  for (const bool on : {true, false}) {
    TFastPathsKept kept;
    SetFastPath(TFastPath::FolderListingsKept, on);
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.what) + (on ? " (path on)" : " (path off)"));
      const bool settled = FolderStampsSettled(dados);
      std::string system;
      ASSERT_TRUE(EnginePathToSystemPath(folder_.Engine(step.engine), system));
      const std::uint64_t listed = FolderListingsRead();
      ASSERT_TRUE(EnginePathToSystemPath(folder_.Engine(step.engine), system));
      if (on && settled) {
        EXPECT_EQ(FolderListingsRead(), listed);
      } else if (!on) {
        EXPECT_EQ(FolderListingsRead(), listed + 1);
      }
      ASSERT_TRUE(step.change());
      ASSERT_TRUE(EnginePathToSystemPath(folder_.Engine(step.engine), system));
      EXPECT_EQ(system, folder_.System(step.resolved));
      EXPECT_EQ(OSFileExists(folder_.Engine(step.engine)), step.exists);
    }
    // Back as the steps found it, for the other way.
    std::filesystem::remove(dados + "/nOvO.dat");
    std::filesystem::remove(dados + "/NOVA");
  }
}

// A name missing under every case, answered from the kept listing of its
// folder with the path on, is seen as soon as another process makes it: as
// given, under another case, twice under two other cases, as a folder. The
// other process acts right after such an answer; with the path off, the
// same answers from looking at the name.
TEST_F(OSPathCase, ANameMissingFromAKeptListingIsSeenOnceAnotherProcessMakesIt) {
  struct Case {
    const char* what;
    std::vector<std::string> made;  // by the other process; "/" at the end: a folder
    const char* resolved;           // under the case's folder
    TPathEntry::TState state;
    bool exists;
  };
  const Case cases[] = {
      {"nothing", {}, "diario.swp", TPathEntry::Missing, false},
      {"as given", {"diario.swp"}, "diario.swp", TPathEntry::Found, true},
      {"under another case", {"DIARIO.SWP"}, "DIARIO.SWP", TPathEntry::Unknown, true},
      {"under two other cases", {"Diario.swp", "DIARIO.swp"}, "diario.swp", TPathEntry::Missing,
       false},
      {"a folder", {"Diario.Swp/"}, "Diario.Swp", TPathEntry::Unknown, false},
  };
  int made = 0;
  for (const bool on : {true, false}) {
    TFastPathsKept kept;
    SetFastPath(TFastPath::MissingNamesFromListings, on);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (on ? " (path on)" : " (path off)"));
      const std::string sub = "Dados/c" + std::to_string(made++);
      ASSERT_EQ(mkdir(folder_.System(sub).c_str(), 0755), 0);
      std::ofstream(folder_.System(sub + "/tabela.dat")) << "t";
      ASSERT_TRUE(FolderStampsSettled(folder_.System(sub)));
      const std::string engine = folder_.Engine(sub + "/diario.swp");
      std::string system;
      TPathEntry seen;
      // The first look lists the folder and keeps the listing; the second
      // is answered from it with the path on.
      ASSERT_TRUE(EnginePathToSystemPath(engine, system, seen));
      EXPECT_EQ(seen.State, TPathEntry::Missing);
      const std::uint64_t listed = FolderListingsRead();
      const std::uint64_t answered = NamesMissingFromListings();
      ASSERT_TRUE(EnginePathToSystemPath(engine, system, seen));
      EXPECT_EQ(seen.State, TPathEntry::Missing);
      EXPECT_EQ(system, folder_.System(sub + "/diario.swp"));
      EXPECT_FALSE(OSFileExists(engine));
      EXPECT_EQ(FolderListingsRead(), listed);
      EXPECT_EQ(NamesMissingFromListings(), answered + (on ? 2 : 0));

      std::fflush(nullptr);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        for (const std::string& name : c.made) {
          const std::string path = folder_.System(sub + "/" + name);
          if (name.back() == '/' ? mkdir(path.c_str(), 0755) != 0
                                 : !std::ofstream(path).good())
            _exit(1);
        }
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

      for (int again = 0; again < 2; ++again) {
        ASSERT_TRUE(EnginePathToSystemPath(engine, system, seen));
        EXPECT_EQ(system, folder_.System(sub + "/" + c.resolved));
        EXPECT_EQ(seen.State, c.state);
        EXPECT_EQ(OSFileExists(engine), c.exists);
      }
    }
  }
}

// A child forked after this process kept a listing, that then takes a
// user who may not search the folder (mode 0700, ours), is denied a name
// missing there, not told it is missing: the listing is this process's.
TEST_F(OSPathCase, AChildThatTookAnotherUserIsNotAnsweredFromItsParentsListing) {
  constexpr uid_t kNobody = 65534;
  if (geteuid() != 0) GTEST_SKIP() << "only root can take another user";
  ASSERT_EQ(chmod(folder_.System("").c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder_.System("Dados").c_str(), 0700), 0);
  ASSERT_TRUE(FolderStampsSettled(folder_.System("Dados")));
  const std::string engine = folder_.Engine("Dados\\diario.swp");
  std::string system;
  TPathEntry seen;
  ASSERT_TRUE(EnginePathToSystemPath(engine, system, seen));
  const std::uint64_t answered = NamesMissingFromListings();
  ASSERT_FALSE(OSFileExists(engine));
  EXPECT_EQ(NamesMissingFromListings(), answered + 1);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(90);
    OSSetLastError(kOSErrorSuccess);
    if (OSFileExists(engine)) _exit(1);
    _exit(OSGetLastError() == kOSErrorAccessDenied ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: found, 2: not denied, 90: could not become nobody";
  chmod(folder_.System("Dados").c_str(), 0755);
}

// A folder that can be passed but not listed (mode 0300): a name as it is
// on disk still opens; any other is denied, never taken for missing, as
// its case cannot be looked up. Run as an ordinary user (nobody, when the
// test runs as root, whom no mode stops) in a child process.
TEST_F(OSPathCase, ANameInAFolderThatCannotBeListedIsDeniedNotMissing) {
  constexpr uid_t kNobody = 65534;
  if (geteuid() == 0) {
    std::error_code error;
    (void)!chown(folder_.System("").c_str(), kNobody, kNobody);
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder_.System(""), error))
      (void)!lchown(e.path().c_str(), kNobody, kNobody);
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(90);
    if (chmod(folder_.System("Dados").c_str(), 0300) != 0) _exit(91);
    int failed = 0;
    std::string system;
    // As on disk: resolved without a listing, and it opens.
    if (!EnginePathToSystemPath(folder_.Engine("Dados\\Clientes.dat"), system) ||
        system != folder_.System("Dados/Clientes.dat"))
      failed = 1;
    const std::int32_t h = OSOpenFile(folder_.Engine("Dados\\Clientes.dat"), true, false, false, false);
    if (h < 0 || !OSCloseFile(h)) failed = 2;
    // Under another case, or not there at all: denied.
    for (const char* name : {"Dados\\CLIENTES.DAT", "Dados\\Novo.dat", "Dados\\SUB\\FICHA.DAT"}) {
      OSSetLastError(kOSErrorSuccess);
      if (EnginePathToSystemPath(folder_.Engine(name), system) ||
          OSGetLastError() != kOSErrorAccessDenied)
        failed = 3;
      if (OSOpenFile(folder_.Engine(name), true, false, false, false) != -1 ||
          OSGetLastError() != kOSErrorAccessDenied)
        failed = 4;
    }
    chmod(folder_.System("Dados").c_str(), 0755);
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not resolved as given, 2: not opened, 3: not denied, "
                                       "4: open not denied, 9x: could not become nobody";
}

}  // namespace paths_test
}  // namespace
}  // namespace vortaq
