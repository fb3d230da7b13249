// Swapping a rebuilt table in for the one it replaces (see table_swap.h for
// the phases and why the table survives a crash at any point).
#include "core/tables/table_swap.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <thread>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "library/os/errors.h"
#include "core/tables/table_journal.h"
#include "library/os/errors.h"
#include "library/os/files.h"
#include "library/text/locale_compare.h"

namespace vortaq {
namespace {

pTableSwapStepHook gStepHook = nullptr;

constexpr std::string_view kJournalExtension = ".swp";
constexpr std::string_view kJournalSignature = "VORTAQ table swap 1";
constexpr std::string_view kJournalEnd = "end";

// The three files of a table, in the order they are swapped.
enum TFileKind : unsigned { fkData = 0, fkIndex = 1, fkBlob = 2 };
constexpr std::array<TFileKind, 3> kKinds = {fkData, fkIndex, fkBlob};

class TSwapRun {
 public:
  TSwapRun(TDataEngine& Engine, const TErrorNames& Names) : FEngine(Engine), FNames(Names) {}

  void Step() {
    if (gStepHook != nullptr) gStepHook(++FStep);
  }

  const std::string& Extension(TFileKind Kind) const {
    switch (Kind) {
      case fkData:
        return FEngine.DataExtension();
      case fkIndex:
        return FEngine.IndexExtension();
      default:
        return FEngine.BlobExtension();
    }
  }
  const std::string& BackupExtension(TFileKind Kind) const {
    switch (Kind) {
      case fkData:
        return FEngine.DataBackupExtension();
      case fkIndex:
        return FEngine.IndexBackupExtension();
      default:
        return FEngine.BlobBackupExtension();
    }
  }
  const std::string& UpgradeExtension(TFileKind Kind) const {
    switch (Kind) {
      case fkData:
        return FEngine.DataUpgradeExtension();
      case fkIndex:
        return FEngine.IndexUpgradeExtension();
      default:
        return FEngine.BlobUpgradeExtension();
    }
  }
  // The name an old file of Target moves to: kept beside the table under
  // the backup or upgrade extensions, or under the staged name until the
  // new table stands.
  std::string AsideName(const TSwapTable& Target, const std::string& StagedName, TFileKind Kind,
                        TSwapAside Aside) const {
    switch (Aside) {
      case TSwapAside::Backup:
        return Target.Folder + Target.Name + BackupExtension(Kind);
      case TSwapAside::Upgrade:
        return Target.Folder + Target.Name + UpgradeExtension(Kind);
      default:
        return Target.Folder + StagedName + BackupExtension(Kind);
    }
  }

  bool Exists(const std::string& Name, bool InMemory) {
    return FEngine.FileExists(Name, InMemory, false);
  }
  // A file held by the swap opens for nobody, but an open may hold it for
  // the moment it takes to find the hold and give up: a refusal is tried
  // again a while.
  void Rename(const std::string& From, bool InMemory, const std::string& To) {
    Step();
    std::int32_t result = FEngine.RenameFile(From, InMemory, To);
    for (int tries = 0; result == -VORTAQ_OSEACCES && tries < kBusyTries; ++tries) {
      Pause();
      result = FEngine.RenameFile(From, InMemory, To);
    }
    if (result < 0) Fail(static_cast<std::uint16_t>(-result));
  }
  void Delete(const std::string& Name, bool InMemory) {
    Step();
    std::int32_t result = FEngine.DeleteFile(Name, InMemory);
    for (int tries = 0; result == -VORTAQ_OSEACCES && tries < kBusyTries; ++tries) {
      Pause();
      result = FEngine.DeleteFile(Name, InMemory);
    }
    if (result < 0) Fail(static_cast<std::uint16_t>(-result));
  }
  static void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
  static constexpr int kBusyTries = 200;
  void DeleteIfThere(const std::string& Name, bool InMemory) {
    if (Exists(Name, InMemory)) Delete(Name, InMemory);
  }
  void FlushFolder(const std::string& Folder) {
    Step();
    if (!OSFlushFolder(Folder)) Fail(OSError());
  }

  // A move into another folder of the disk: a rename, or across file
  // systems a copy flushed to the disk before the original goes.
  void Move(const std::string& From, const std::string& To) {
    Step();
    if (FEngine.RenameFile(From, false, To) >= 0) return;
    Copy(From, To);
    Delete(From, false);
  }

  void Copy(const std::string& From, const std::string& To) {
    Step();
    const std::int32_t from = OSOpenFile(From, true, true, false, false);
    if (from < 0) Fail(OSError());
    const std::int32_t to = OSCreateFile(To, false, false);
    if (to < 0) {
      const std::uint16_t code = OSError();
      OSCloseFile(from);
      Fail(code);
    }
    std::vector<std::uint8_t> chunk(1 << 16);
    std::uint16_t failure = 0;
    for (;;) {
      const std::int32_t count =
          OSReadFile(from, chunk.data(), static_cast<std::int32_t>(chunk.size()));
      if (count < 0) {
        failure = OSError();
        break;
      }
      if (count == 0) break;
      if (OSWriteFile(to, chunk.data(), count) != count) {
        failure = OSError();
        break;
      }
    }
    if (failure == 0 && !OSFlushFile(to)) failure = OSError();
    OSCloseFile(from);
    OSCloseFile(to);
    if (failure != 0) {
      OSDeleteFile(To);
      Fail(failure);
    }
  }

  [[noreturn]] void Fail(std::uint16_t Code) {
    FEngine.RaiseError(Code == 0 ? VORTAQ_WRITEERR : Code, FNames);
  }

  TDataEngine& FEngine;
  const TErrorNames& FNames;
  int FStep = 0;
};

std::string FileOf(const std::string& Folder, const std::string& Name, const std::string& Ext) {
  return Folder + Name + Ext;
}

std::string JournalName(const TSwapTable& Table) {
  return Table.Folder + Table.Name + std::string(kJournalExtension);
}

// Phase 3 (see table_swap.h); every step may run again after a crash.
void RollForward(TSwapRun& Run, const TSwapTable& Target, const std::string& StagedName,
                 unsigned NewFiles, TSwapAside Aside) {
  const bool memory = Target.InMemory;
  // A table journal left pending belongs to the old files: taken up
  // later, it would write over the new ones. Nobody writes the new table
  // before the swap journal goes, so one found here is always the old
  // table's.
  if (!memory) {
    Run.DeleteIfThere(Target.Folder + Target.Name + std::string(TTableJournal::kExtension), false);
  }
  for (const TFileKind kind : kKinds) {
    const std::string current = FileOf(Target.Folder, Target.Name, Run.Extension(kind));
    const std::string staged = FileOf(Target.Folder, StagedName, Run.Extension(kind));
    const std::string aside = Run.AsideName(Target, StagedName, kind, Aside);
    const bool isNew = (NewFiles & (1u << kind)) != 0;
    const bool stagedThere = isNew && Run.Exists(staged, memory);
    // The current file is the old one unless its staged successor has
    // already taken its place.
    if ((!isNew || stagedThere) && Run.Exists(current, memory)) {
      Run.DeleteIfThere(aside, memory);
      Run.Rename(current, memory, aside);
    }
    if (stagedThere) Run.Rename(staged, memory, current);
  }
  if (!memory) {
    Run.FlushFolder(Target.Folder);
    Run.Delete(JournalName(Target), false);
    Run.FlushFolder(Target.Folder);
  }
  if (Aside == TSwapAside::Discard) {
    for (const TFileKind kind : kKinds) {
      Run.DeleteIfThere(Run.AsideName(Target, StagedName, kind, Aside), memory);
    }
  }
}

void WriteJournal(TSwapRun& Run, const TSwapTable& Target, const std::string& StagedName,
                  unsigned NewFiles, TSwapAside Aside, TTableSwapHold& Hold) {
  const std::string text =
      std::string(kJournalSignature) + "\n" + StagedName + "\n" + std::to_string(NewFiles) + "\n" +
      std::to_string(static_cast<unsigned>(Aside)) + "\n" + std::string(kJournalEnd) + "\n";
  const std::string name = JournalName(Target);
  Run.Step();
  const std::int32_t handle = OSCreateFile(name, false, false);
  if (handle < 0) Run.Fail(OSError());
  std::uint16_t failure = 0;
  const auto size = static_cast<std::int32_t>(text.size());
  if (OSWriteFile(handle, text.data(), size) != size || !OSFlushFile(handle)) failure = OSError();
  // Held before the create's handle lets go: a recoverer finds it open or
  // held as long as this process lives.
  if (failure == 0 && !Hold.Add(name, Run.FNames, Run.FEngine)) failure = OSError();
  OSCloseFile(handle);
  if (failure != 0) {
    OSDeleteFile(name);
    Run.Fail(failure);
  }
  Run.FlushFolder(Target.Folder);
}

// The journal's lines; false when it is not one whole journal.
bool ReadJournal(std::int32_t Handle, std::string& StagedName, unsigned& NewFiles,
                 TSwapAside& Aside) {
  std::string text(4096, '\0');
  const std::int32_t count =
      OSReadFileAt(Handle, 0, text.data(), static_cast<std::int32_t>(text.size()));
  if (count <= 0) return false;
  text.resize(static_cast<std::size_t>(count));
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (lines.size() != 5 || lines[0] != kJournalSignature || lines[4] != kJournalEnd) return false;
  if (lines[1].empty() || lines[2].size() != 1 || lines[3].size() != 1) return false;
  if (lines[2][0] < '0' || lines[2][0] > '7' || lines[3][0] < '0' || lines[3][0] > '2') {
    return false;
  }
  StagedName = lines[1];
  NewFiles = static_cast<unsigned>(lines[2][0] - '0');
  Aside = static_cast<TSwapAside>(lines[3][0] - '0');
  return (NewFiles & 3u) == 3u;
}

bool SameFolder(const TSwapTable& A, const TSwapTable& B) {
  return A.InMemory == B.InMemory && AnsiCompareShortText(A.Folder, B.Folder) == 0;
}

// Waits until nobody has any of Names open (handles opened before the
// hold let go); false when somebody still has one at the end of the wait.
bool WaitUntilClosed(const std::vector<std::string>& Names) {
  constexpr int kWaits = 3000;
  for (int wait = 0;; ++wait) {
    bool open = false;
    for (const std::string& name : Names) open = open || OSFileIsOpen(name);
    if (!open) return true;
    if (wait == kWaits) return false;
    TSwapRun::Pause();
  }
}

// The table's files (Name's in Folder) that are there, and the staged
// files of a journal.
std::vector<std::string> FilesThere(TSwapRun& Run, const std::string& Folder,
                                    const std::string& Name) {
  std::vector<std::string> names;
  for (const TFileKind kind : kKinds) {
    const std::string name = FileOf(Folder, Name, Run.Extension(kind));
    if (OSFileExists(name)) names.push_back(name);
  }
  return names;
}

}  // namespace

void SetTableSwapStepHook(pTableSwapStepHook Hook) {
  gStepHook = Hook;
}

TTableSwapHold::~TTableSwapHold() {
  Release();
}

void TTableSwapHold::Take(TDataEngine& Engine, const TSwapTable& Table, const TErrorNames& Names) {
  if (Table.InMemory) return;
  TSwapRun run(Engine, Names);
  for (const std::string& name : FilesThere(run, Table.Folder, Table.Name)) {
    Add(name, Names, Engine);
  }
}

bool TTableSwapHold::Add(const std::string& FileName, const TErrorNames& Names,
                         TDataEngine& Engine) {
  const std::int32_t handle = OSHoldFile(FileName);
  if (handle >= 0) {
    FHandles.push_back(handle);
    return true;
  }
  if (OSGetLastError() == kOSErrorFileNotFound || !OSFileExists(FileName)) return false;
  Engine.RaiseError(OSError() == 0 ? VORTAQ_OSEACCES : OSError(), Names);
}

void TTableSwapHold::Release() {
  for (const std::int32_t handle : FHandles) OSCloseFile(handle);
  FHandles.clear();
}

void SwapTableFiles(TDataEngine& Engine, const TSwapTable& Staged, const TSwapTable& Target,
                    bool KeepBackup, const TErrorNames& Names, TTableSwapHold* Held) {
  SwapTableFiles(Engine, Staged, Target, KeepBackup ? TSwapAside::Backup : TSwapAside::Discard,
                 Names, Held);
}

void SwapTableFiles(TDataEngine& Engine, const TSwapTable& Staged, const TSwapTable& Target,
                    TSwapAside Aside, const TErrorNames& Names, TTableSwapHold* Held) {
  TTableSwapHold own;
  TTableSwapHold& hold = Held != nullptr ? *Held : own;
  struct TLetGo {
    TTableSwapHold& Hold;
    ~TLetGo() { Hold.Release(); }
  } letGo{hold};
  TSwapRun run(Engine, Names);
  unsigned newFiles = 0;
  for (const TFileKind kind : kKinds) {
    if (run.Exists(FileOf(Staged.Folder, Staged.Name, run.Extension(kind)), Staged.InMemory)) {
      newFiles |= 1u << kind;
    }
  }
  if ((newFiles & 3u) != 3u) run.Fail(VORTAQ_OSENOENT);

  if (Target.InMemory || Staged.InMemory) {
    // Nothing of memory outlives the process: old aside, new in, old gone.
    for (const TFileKind kind : kKinds) {
      const std::string current = FileOf(Target.Folder, Target.Name, run.Extension(kind));
      const std::string aside = run.AsideName(Target, Staged.Name, kind, Aside);
      if (run.Exists(current, Target.InMemory)) {
        run.DeleteIfThere(aside, Target.InMemory);
        run.Rename(current, Target.InMemory, aside);
      }
    }
    for (const TFileKind kind : kKinds) {
      if ((newFiles & (1u << kind)) == 0) continue;
      run.Rename(FileOf(Staged.Folder, Staged.Name, run.Extension(kind)), Target.InMemory,
                 FileOf(Target.Folder, Target.Name, run.Extension(kind)));
    }
    if (Aside == TSwapAside::Discard) {
      for (const TFileKind kind : kKinds) {
        run.DeleteIfThere(run.AsideName(Target, Staged.Name, kind, Aside), Target.InMemory);
      }
    }
    return;
  }

  // The old files held first: from here on nobody opens them.
  if (!hold.Taken()) hold.Take(Engine, Target, Names);
  // Phase 1: the new files in the table's folder, under a name of their own.
  std::string stagedName = Staged.Name;
  bool moved = false;
  try {
    if (!SameFolder(Staged, Target)) {
      const std::string temp =
          Engine.GetTempFileName(Target.Folder, Engine.DataExtension(), false, false);
      stagedName = temp.substr(Target.Folder.size(),
                               temp.size() - Target.Folder.size() - Engine.DataExtension().size());
      for (const TFileKind kind : kKinds) {
        // A leftover of a swap that died before its commit names no table.
        run.DeleteIfThere(FileOf(Target.Folder, stagedName, run.Extension(kind)), false);
      }
      moved = true;
      for (const TFileKind kind : kKinds) {
        if ((newFiles & (1u << kind)) == 0) continue;
        run.Move(FileOf(Staged.Folder, Staged.Name, run.Extension(kind)),
                 FileOf(Target.Folder, stagedName, run.Extension(kind)));
      }
    }
    for (const TFileKind kind : kKinds) {
      if ((newFiles & (1u << kind)) != 0) {
        hold.Add(FileOf(Target.Folder, stagedName, run.Extension(kind)), Names, Engine);
      }
    }
    // Handles opened before the hold (readers beside the swapper) go first.
    if (!WaitUntilClosed(FilesThere(run, Target.Folder, Target.Name))) run.Fail(VORTAQ_OSEACCES);
    run.FlushFolder(Target.Folder);
    // Phase 2: the commit.
    WriteJournal(run, Target, stagedName, newFiles, Aside, hold);
  } catch (...) {
    // Before the commit the old table stands: staged files moved here
    // would only pile up.
    if (moved) {
      for (const TFileKind kind : kKinds) {
        OSDeleteFile(FileOf(Target.Folder, stagedName, run.Extension(kind)));
      }
    }
    throw;
  }
  // Phase 3.
  RollForward(run, Target, stagedName, newFiles, Aside);
}

TSwapRecovery RecoverTableSwap(TDataEngine& Engine, const TSwapTable& Table,
                               const TErrorNames& Names) {
  if (Table.InMemory) return TSwapRecovery::None;
  const std::string journal = JournalName(Table);
  if (!OSFileExists(journal)) return TSwapRecovery::None;
  TSwapRun run(Engine, Names);
  TTableSwapHold hold;
  // The journal's owner holds it while it lives, and has it open while it
  // writes it: either way the swap is not this process's to finish.
  try {
    if (!hold.Add(journal, Names, Engine)) return TSwapRecovery::None;
  } catch (const EVORTAQEngineError& e) {
    if (e.ErrorCode() != VORTAQ_OSEACCES) throw;
    return TSwapRecovery::Live;
  }
  if (OSFileIsOpen(journal)) return TSwapRecovery::Live;
  std::string stagedName;
  unsigned newFiles = 0;
  TSwapAside aside = TSwapAside::Discard;
  // The hold's own handle reads the journal: an open would be refused.
  if (!ReadJournal(hold.Last(), stagedName, newFiles, aside)) {
    // Cut short: the commit never happened and the old table stands.
    run.Delete(journal, false);
    run.FlushFolder(Table.Folder);
    return TSwapRecovery::Recovered;
  }
  // In the owner's place: the table's files, old and staged, held, and let
  // go by readers that opened them half swapped (they find the journal
  // and close).
  std::vector<std::string> files = FilesThere(run, Table.Folder, Table.Name);
  for (const std::string& name : FilesThere(run, Table.Folder, stagedName)) files.push_back(name);
  try {
    for (const std::string& name : files) hold.Add(name, Names, Engine);
  } catch (const EVORTAQEngineError& e) {
    if (e.ErrorCode() != VORTAQ_OSEACCES) throw;
    return TSwapRecovery::Live;
  }
  if (!WaitUntilClosed(files)) return TSwapRecovery::Live;
  RollForward(run, Table, stagedName, newFiles, aside);
  return TSwapRecovery::Recovered;
}

bool TableSwapUnderWay(TDataEngine& Engine, const TSwapTable& Table) {
  (void)Engine;
  return !Table.InMemory && OSFileExists(JournalName(Table));
}

}  // namespace vortaq
