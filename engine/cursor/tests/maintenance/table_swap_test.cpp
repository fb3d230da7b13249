// The swap of a rebuilt table, killed with SIGKILL at every one of its file
// operations in turn and at random moments of the whole rebuild: the next
// open finds the old table or the new one, whole, and it verifies. The
// rebuilds are a full alter (work folder beside the data, and on another
// file system) and an optimize; each is a child process with its own
// session, and the parent holds nothing open while it runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/fast_paths.h"
#include "core/tables/table_swap.h"
#include "library/os/paths.h"
#include "support/restructure_fixture.h"
#include "testing/folder_stamps.h"
#include "testing/fuzz_replay.h"
#include "testing/long_tests.h"

namespace vortaq::testing {
namespace {
namespace table_swap_test {

// The swap journals of the folder, under any case.
std::vector<std::string> Journals(const std::string& Folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".swp") found.push_back(entry.path().filename().string());
  }
  return found;
}

// A step number, or kAfterJournal: the first step once the journal is
// written in gJournalFolder.
constexpr int kAfterJournal = -1;
int gKillAtStep = 0;
std::string gJournalFolder;

void KillAtStep(int Step) {
  if (Step == gKillAtStep) raise(SIGKILL);
  if (gKillAtStep == kAfterJournal && !Journals(gJournalFolder).empty()) raise(SIGKILL);
}

enum class Rebuild { AlterBeside, AlterElsewhere, Optimize };

class TableSwapKill : public RestructureFixture {
 protected:
  static constexpr int kRecords = 12;

  void CloseSessions() {
    cursors.clear();
    for (TDataSession* s : sessions) engine->CloseDataSession(s);
    sessions.clear();
    session = nullptr;
    directory = nullptr;
  }
  void OpenSession(const std::string& PrivateFolder) {
    session = NewSession();
    session->SetPrivateDirectory(PrivateFolder);
    directory = session->OpenDataDirectory("Loja", folder.Engine(), false, false, false);
  }

  // The customer definition, with a field "Extra" after the memo when Wide.
  static void Definition(TTableDefinition& t, bool Wide) {
    t.AddField("Codigo", ftInteger, 0, fstAutoInc);
    TFieldDefinition& name = t.AddField("Nome", ftString, 30);
    name.CharCase = 2;
    name.Required = 1;
    TFieldDefinition& value = t.AddField("Valor", ftBCD);
    value.Decimals = 2;
    value.Minimum.Assign("0");
    value.Maximum.Assign("1000");
    t.AddField("Obs", ftBlob, 0, fstMemo);
    if (Wide) t.AddField("Extra", ftInteger);
    t.SetIndex(0, "", {1}, true);
    t.SetIndex(1, "PorNome", {2});
  }

  // The child: the rebuild, killed at step KillAt of the swap (0: never).
  [[noreturn]] void Child(const std::string& Table, Rebuild Kind, bool ToWide,
                          const std::string& PrivateFolder, int KillAt) {
    int code = 0;
    try {
      OpenSession(PrivateFolder);
      gKillAtStep = KillAt;
      SetTableSwapStepHook(KillAtStep);
      TDataCursor& c = Cursor(Table);
      c.SetExclusive(true);
      if (Kind == Rebuild::Optimize) {
        c.OptimizeTable("PorNome", false, false);
      } else {
        TTableDefinition t;
        Definition(t, ToWide);
        c.AlterTable({}, false, false, false, t.FieldCount(), t.FieldList(), 1, t.IndexList());
      }
    } catch (...) {
      code = 3;
    }
    _exit(code);
  }

  // Runs the child to its end or its kill; true when it was killed.
  bool RunChild(const std::string& Table, Rebuild Kind, bool ToWide,
                const std::string& PrivateFolder, int KillAt, int DelayMs) {
    CloseSessions();
    const pid_t child = fork();
    EXPECT_GE(child, 0);
    if (child == 0) Child(Table, Kind, ToWide, PrivateFolder, KillAt);
    if (DelayMs >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs));
      kill(child, SIGKILL);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    OpenSession(PrivateFolder);
    if (WIFSIGNALED(status)) return true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return false;
  }

  // The table opens (read-only and shared when ReadOnly) as the narrow or
  // the wide table with every record; returns whether it is the wide one.
  bool ExpectWhole(const std::string& Table, const std::vector<std::string>& Narrow,
                   bool ReadOnly = false) {
    std::vector<std::string> rows;
    bool wide = false;
    try {
      TDataCursor& c = Cursor(Table);
      c.SetReadOnly(ReadOnly);
      c.OpenCursor();
      wide = c.FieldCount() == 5;
      EXPECT_TRUE(c.FieldCount() == 4 || wide) << c.FieldCount();
      rows = Rows(c);
      c.CloseCursor(false);
      // The reader's open finished the swap (the check below would too).
      if (ReadOnly) {
        EXPECT_TRUE(Journals(folder.System("")).empty());
      }
    } catch (const EVORTAQEngineError& e) {
      ADD_FAILURE() << "the table does not open: " << e.what();
      return false;
    }
    std::vector<std::string> expected = Narrow;
    if (wide) {
      for (std::string& row : expected) row += "|-";
    }
    EXPECT_EQ(rows, expected);
    const RepairOutcome verified = Verify(Table);
    EXPECT_TRUE(verified.result) << verified.Text();
    return wide;
  }
};

TEST_F(TableSwapKill, EveryStepOfTheSwapLeavesOneWholeTable) {
  const std::unique_ptr<TempFolder> elsewhere = FolderOnAnotherFileSystem();
  ASSERT_TRUE(elsewhere->ok());
  // The first open after the kill is a writer's or a read-only shared
  // one's, which looks for the swap journal only once its files are open.
  struct Case {
    const char* name;
    Rebuild kind;
    bool readOnly;
  };
  const Case cases[] = {{"alter beside", Rebuild::AlterBeside, true},
                        {"alter elsewhere", Rebuild::AlterElsewhere, false},
                        {"optimize", Rebuild::Optimize, true}};
  int table = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string t = "troca" + std::to_string(table++);
    Customers(t, kRecords);
    const std::vector<std::string> narrow = Rows(t);
    const std::string privateFolder =
        k.kind == Rebuild::AlterElsewhere ? elsewhere->Engine() : work.Engine();
    bool wide = false;
    // Step 1, 2, ... until a run gets through without meeting its step: a
    // sample of them (every one in the long form), step 6 always.
    const SampledWalk sample(3, {6});
    int lastKilled = 0;
    for (int step = 1; step < 100; ++step) {
      if (!sample.Takes(step)) continue;
      SCOPED_TRACE(step);
      const bool wasKilled = RunChild(t, k.kind, !wide, privateFolder, step, -1);
      wide = ExpectWhole(t, narrow, k.readOnly);
      if (!wasKilled) break;
      lastKilled = step;
    }
    // Every swap has its staging, commit and roll-forward steps.
    EXPECT_GE(lastKilled, 6);
  }
}

TEST_F(TableSwapKill, KilledAtRandomMomentsOfTheRebuild) {
  Customers("acaso", kRecords);
  const std::vector<std::string> narrow = Rows("acaso");
  TSequence random(20261212);
  bool wide = false;
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE(round);
    const Rebuild kind = round % 3 == 2 ? Rebuild::Optimize : Rebuild::AlterBeside;
    RunChild("acaso", kind, !wide, work.Engine(), 0, static_cast<int>(random.Below(40)));
    wide = ExpectWhole("acaso", narrow, round % 2 == 0);
  }
}

TEST_F(TableSwapKill, AJournalCutShortLeavesTheOldTable) {
  Customers("curto", 3);
  const std::string data = Bytes("curto", ".dat");
  WriteSystemFile(folder.System("curto.swp"), "VORTAQ table swap 1\n999\n");
  EXPECT_EQ(Rows("curto").size(), 3u);
  EXPECT_TRUE(ReadSystemFile(folder.System("curto.swp")).empty());
  EXPECT_EQ(Bytes("curto", ".dat"), data);
}

// A table this process holds open cannot have been swapped since it was
// opened: a second cursor opens without looking for a journal, and one
// found later is still taken up by the first open after the table closed.
TEST_F(TableSwapKill, AJournalIsTakenUpOnceTheTableIsNoLongerHeldOpen) {
  Customers("aberta", 3);
  const std::string data = Bytes("aberta", ".dat");
  TDataCursor& held = Cursor("aberta");
  held.OpenCursor();
  WriteSystemFile(folder.System("aberta.swp"), "VORTAQ table swap 1\n999\n");
  EXPECT_EQ(Rows("aberta").size(), 3u);
  EXPECT_FALSE(ReadSystemFile(folder.System("aberta.swp")).empty());
  held.CloseCursor(false);
  EXPECT_EQ(Rows("aberta").size(), 3u);
  EXPECT_TRUE(ReadSystemFile(folder.System("aberta.swp")).empty());
  EXPECT_EQ(Bytes("aberta", ".dat"), data);
}

// Another process's swap killed at its first step after its journal is
// written, between two opens here: the next open finishes it, whether the
// looks for the journal before it were answered from the folder's kept
// listing (path on) or by asking for the name. The other process names the table in capitals, so
// its journal differs in case from the name looked for here.
TEST_F(TableSwapKill, AJournalLeftBetweenTwoOpensIsTakenUpByTheNext) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "path on" : "path off");
    TFastPathsKept kept;
    SetFastPath(TFastPath::MissingNamesFromListings, on);
    const std::string t = on ? "entre1" : "entre0";
    const std::string other = on ? "ENTRE1" : "ENTRE0";
    Customers(t, kRecords);
    const std::vector<std::string> narrow = Rows(t);
    ASSERT_TRUE(FolderStampsSettled(folder.System("")));
    EXPECT_EQ(Rows(t), narrow);
    const std::uint64_t answered = NamesMissingFromListings();
    EXPECT_EQ(Rows(t), narrow);
    if (on) {
      EXPECT_GT(NamesMissingFromListings(), answered);
    } else {
      EXPECT_EQ(NamesMissingFromListings(), answered);
    }
    gJournalFolder = folder.System("");
    ASSERT_TRUE(RunChild(other, Rebuild::AlterBeside, true, work.Engine(), kAfterJournal, -1))
        << "the swap ended without leaving its journal";
    ASSERT_EQ(Journals(folder.System("")).size(), 1u);
    EXPECT_TRUE(ExpectWhole(t, narrow));
    EXPECT_TRUE(Journals(folder.System("")).empty());
  }
}

}  // namespace table_swap_test
}  // namespace
}  // namespace vortaq::testing
