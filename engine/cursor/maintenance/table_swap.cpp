// Swapping a rebuilt table in for the one it replaces (see table_swap.h for
// the phases and why the table survives a crash at any point).
#include "cursor/maintenance/table_swap.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "library/os/errors.h"
#include "library/os/files.h"
#include "library/text/locale_compare.h"

namespace vortaq {
namespace {

// Replaces a table's data, index and BLOB files by renames, with a small journal file marking the
// point from which a swap is finished rather than dropped. SwapTableFiles brings the new files
// into the target's folder, writes the journal and calls RollForward; RecoverTableSwap, given a
// journal left behind, enters the same RollForward, which must therefore cope with work already
// half done. They share a bit mask of the new files and a choice of what becomes of the old ones.
// TSwapRun does the disk steps and turns failures into engine errors. Tables in memory skip the
// journal and the flushes.
pTableSwapStepHook gStepHook = nullptr;

constexpr std::string_view kJournalExtension = ".swp";
constexpr std::string_view kJournalSignature = "VORTAQ table swap 1";
constexpr std::string_view kJournalEnd = "end";

// The three files of a table, in the order they are swapped.
enum TFileKind : unsigned { fkData = 0, fkIndex = 1, fkBlob = 2 };
// The values double as bit numbers in the mask of new files: data is 1, index 2 and BLOB 4, so 3
// means a new table without a BLOB file and 7 one with it.
constexpr std::array<TFileKind, 3> kKinds = {fkData, fkIndex, fkBlob};

// One object serves one swap or one recovery. It keeps references to the engine and the error
// names, so both must outlive it, and its step count starts again with it.
class TSwapRun {
 public:
  TSwapRun(TDataEngine& Engine, const TErrorNames& Names) : FEngine(Engine), FNames(Names) {}

  // Called before the work it announces: a hook that stops the process at step n leaves the steps
  // before n done and step n untouched. Without a hook nothing is counted.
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
        // Discard borrows the staged name, so that the table's own backup files are left alone.
        // With staged name T9, the old data file of Orders waits as T9 plus the data backup
        // extension.
        return Target.Folder + StagedName + BackupExtension(Kind);
    }
  }

  bool Exists(const std::string& Name, bool InMemory) {
    return FEngine.FileExists(Name, InMemory, false);
  }
  void Rename(const std::string& From, bool InMemory, const std::string& To) {
    Step();
    const std::int32_t result = FEngine.RenameFile(From, InMemory, To);
    // The engine reports a failure as the negated error code, so a result of -5 is raised as error
    // 5.
    if (result < 0) Fail(static_cast<std::uint16_t>(-result));
  }
  void Delete(const std::string& Name, bool InMemory) {
    Step();
    const std::int32_t result = FEngine.DeleteFile(Name, InMemory);
    if (result < 0) Fail(static_cast<std::uint16_t>(-result));
  }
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
    // A failed rename is not raised, whatever its code; the copy is tried instead.
    if (FEngine.RenameFile(From, false, To) >= 0) return;
    Copy(From, To);
    // Reached once Copy has written and flushed the whole file, so at no moment is the original
    // gone without a complete successor.
    Delete(From, false);
  }

  void Copy(const std::string& From, const std::string& To) {
    Step();
    const std::int32_t from = OSOpenFile(From, true, true, false, false);
    if (from < 0) Fail(OSError());
    const std::int32_t to = OSCreateFile(To, false, false);
    if (to < 0) {
      // Saved before the close, since a later system call may replace the last error. Fail does
      // not return, so the open handle has to be closed first.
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
    // Flushed just when the copying went well, so that an earlier error is the one reported.
    if (failure == 0 && !OSFlushFile(to)) failure = OSError();
    OSCloseFile(from);
    OSCloseFile(to);
    if (failure != 0) {
      // A partial copy is removed, which leaves the original as the one file of that content.
      OSDeleteFile(To);
      Fail(failure);
    }
  }

  // A short write may leave the system's error at 0; it is then raised as a write error instead of
  // as code 0.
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

// Named after the target, not the staged table, so that recovery finds it knowing the table alone.
std::string JournalName(const TSwapTable& Table) {
  return Table.Folder + Table.Name + std::string(kJournalExtension);
}

// Phase 3 (see table_swap.h); every step may run again after a crash.
void RollForward(TSwapRun& Run, const TSwapTable& Target, const std::string& StagedName,
                 unsigned NewFiles, TSwapAside Aside) {
  const bool memory = Target.InMemory;
  for (const TFileKind kind : kKinds) {
    const std::string current = FileOf(Target.Folder, Target.Name, Run.Extension(kind));
    const std::string staged = FileOf(Target.Folder, StagedName, Run.Extension(kind));
    const std::string aside = Run.AsideName(Target, StagedName, kind, Aside);
    // With NewFiles 3 the BLOB kind is not new: an old BLOB file is still moved aside, and nothing
    // takes its place.
    const bool isNew = (NewFiles & (1u << kind)) != 0;
    const bool stagedThere = isNew && Run.Exists(staged, memory);
    // The current file is the old one unless its staged successor has
    // already taken its place.
    if ((!isNew || stagedThere) && Run.Exists(current, memory)) {
      // The aside name may be held by an older backup, which must go before the rename. After a
      // crash between the two renames the current file is missing and the staged one still there:
      // this block is skipped and the rename below completes the kind.
      Run.DeleteIfThere(aside, memory);
      Run.Rename(current, memory, aside);
    }
    if (stagedThere) Run.Rename(staged, memory, current);
  }
  if (!memory) {
    // The renames must be on disk before the journal goes, because the journal is what tells a
    // later run to finish them.
    Run.FlushFolder(Target.Folder);
    Run.Delete(JournalName(Target), false);
    Run.FlushFolder(Target.Folder);
  }
  // The old files are deleted last, when the new table already stands under the target's name.
  if (Aside == TSwapAside::Discard) {
    for (const TFileKind kind : kKinds) {
      Run.DeleteIfThere(Run.AsideName(Target, StagedName, kind, Aside), memory);
    }
  }
}

void WriteJournal(TSwapRun& Run, const TSwapTable& Target, const std::string& StagedName,
                  unsigned NewFiles, TSwapAside Aside) {
  // Five lines: signature, staged name, mask, aside choice, end mark. The mask is at most 7 and so
  // stays one digit, as ReadJournal demands.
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
  OSCloseFile(handle);
  if (failure != 0) {
    OSDeleteFile(name);
    Run.Fail(failure);
  }
  // The file's bytes were flushed above; this makes its folder entry last too. From here on the
  // swap counts as committed.
  Run.FlushFolder(Target.Folder);
}

// The journal's lines; false when it is not one whole journal.
bool ReadJournal(const std::string& Name, std::string& StagedName, unsigned& NewFiles,
                 TSwapAside& Aside) {
  const std::int32_t handle = OSOpenFile(Name, true, false, false, false);
  if (handle < 0) return false;
  std::string text(4096, '\0');
  const std::int32_t count =
      OSReadFile(handle, text.data(), static_cast<std::int32_t>(text.size()));
  OSCloseFile(handle);
  if (count <= 0) return false;
  text.resize(static_cast<std::size_t>(count));
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Text counts as a line when a line break closes it. A journal cut right after its end mark,
  // before the break, gives four lines and is rejected.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (lines.size() != 5 || lines[0] != kJournalSignature || lines[4] != kJournalEnd) return false;
  if (lines[1].empty() || lines[2].size() != 1 || lines[3].size() != 1) return false;
  // The digits are checked before the conversions below, so the mask stays within three bits and
  // the cast within 0 to 2.
  if (lines[2][0] < '0' || lines[2][0] > '7' || lines[3][0] < '0' || lines[3][0] > '2') {
    return false;
  }
  StagedName = lines[1];
  NewFiles = static_cast<unsigned>(lines[2][0] - '0');
  Aside = static_cast<TSwapAside>(lines[3][0] - '0');
  // A table needs its data and index files, bits 1 and 2; masks 3 and 7 pass. The outputs are
  // already filled here, so a caller must ignore them on false.
  return (NewFiles & 3u) == 3u;
}

bool SameFolder(const TSwapTable& A, const TSwapTable& B) {
  return A.InMemory == B.InMemory && AnsiCompareShortText(A.Folder, B.Folder) == 0;
}

}  // namespace

void SetTableSwapStepHook(pTableSwapStepHook Hook) {
  gStepHook = Hook;
}

void SwapTableFiles(TDataEngine& Engine, const TSwapTable& Staged, const TSwapTable& Target,
                    bool KeepBackup, const TErrorNames& Names) {
  SwapTableFiles(Engine, Staged, Target, KeepBackup ? TSwapAside::Backup : TSwapAside::Discard,
                 Names);
}

void SwapTableFiles(TDataEngine& Engine, const TSwapTable& Staged, const TSwapTable& Target,
                    TSwapAside Aside, const TErrorNames& Names) {
  TSwapRun run(Engine, Names);
  unsigned newFiles = 0;
  for (const TFileKind kind : kKinds) {
    if (run.Exists(FileOf(Staged.Folder, Staged.Name, run.Extension(kind)), Staged.InMemory)) {
      newFiles |= 1u << kind;
    }
  }
  // Checked before the first change: an incomplete staged table leaves the target as it was.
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
    // The new files move in after the old ones of every kind have left, so no rename meets an
    // occupied name.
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

  // Phase 1: the new files in the table's folder, under a name of their own.
  std::string stagedName = Staged.Name;
  if (!SameFolder(Staged, Target)) {
    const std::string temp =
        Engine.GetTempFileName(Target.Folder, Engine.DataExtension(), false, false);
    // Cuts the folder and the extension off the full name: with folder "d/" and extension ".dat",
    // "d/ab12.dat" gives "ab12".
    stagedName = temp.substr(Target.Folder.size(),
                             temp.size() - Target.Folder.size() - Engine.DataExtension().size());
    for (const TFileKind kind : kKinds) {
      // A leftover of a swap that died before its commit names no table.
      run.DeleteIfThere(FileOf(Target.Folder, stagedName, run.Extension(kind)), false);
    }
    for (const TFileKind kind : kKinds) {
      if ((newFiles & (1u << kind)) == 0) continue;
      run.Move(FileOf(Staged.Folder, Staged.Name, run.Extension(kind)),
               FileOf(Target.Folder, stagedName, run.Extension(kind)));
    }
  }
  // The journal will name these files, so their folder entries must reach the disk before it does.
  run.FlushFolder(Target.Folder);
  // Phase 2: the commit.
  WriteJournal(run, Target, stagedName, newFiles, Aside);
  // Phase 3.
  RollForward(run, Target, stagedName, newFiles, Aside);
}

// True when a journal was found, whether the swap was finished or dropped; false for a table in
// memory or one without a journal.
bool RecoverTableSwap(TDataEngine& Engine, const TSwapTable& Table, const TErrorNames& Names) {
  if (Table.InMemory) return false;
  const std::string journal = JournalName(Table);
  if (!OSFileExists(journal)) return false;
  TSwapRun run(Engine, Names);
  std::string stagedName;
  unsigned newFiles = 0;
  TSwapAside aside = TSwapAside::Discard;
  if (!ReadJournal(journal, stagedName, newFiles, aside)) {
    // Cut short: the commit never happened and the old table stands.
    run.Delete(journal, false);
    run.FlushFolder(Table.Folder);
    return true;
  }
  RollForward(run, Table, stagedName, newFiles, aside);
  return true;
}

}  // namespace vortaq
