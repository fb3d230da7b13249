// Swapping a rebuilt table in for the one it replaces, so that the table is
// never lost: whatever moment the process dies at, the next look at the
// table finds either the old table or the new one, whole.
//
// A table is three files (data, index and BLOB), and no file system renames
// three files at once. The swap therefore runs in three phases:
//  1. Staging: the new files move into the table's own folder under a
//     temporary table name (a rename, or across file systems a copy that is
//     flushed before its original goes). The old table is untouched.
//  2. Commit: a small swap journal beside the table ("<table>.swp") names
//     the staged table, which of its files exist and where the old files
//     go: kept as the table's backup, kept as its upgrade copies, or
//     dropped. The journal is written and flushed,
//     then the folder. From here on the swap is finished by whoever finds
//     the journal.
//  3. Roll forward: each old file moves aside (to the backup or upgrade
//     extensions, or to the staged name's backup extensions when the old
//     files are dropped; an older file of that name goes first), each
//     staged file takes the table's name, the folder is flushed, the
//     journal goes, and only then do the set-aside files go when no backup
//     is kept. Every step can be repeated: a file that is already where it
//     belongs is left alone.
// Ownership: the process that swaps holds (OSHoldFile) the table's files,
// old and staged, from before it lets go of the table until the roll
// forward is done, and its journal from the commit to its deletion.
// While held, no process opens the table (its opens fail with 11013), and
// the renames meet no reader. Before the commit the swapper waits, for a
// bounded time, until nobody has the old files open: handles opened
// before the hold are let go, or the swap fails "in use" with the old
// table untouched.
// RecoverTableSwap runs the roll forward only for a journal nobody holds:
// its owner died. It takes the owner's place first (the journal held, then
// the table's files held and let go by everyone), so two recoverers never
// act at once and a reader that opened the half swapped table closes it
// before the files move; a journal cut short (the process died while
// writing it) means the commit never happened and is dropped, leaving the
// old table. A pending table journal (".jnl") of the old files goes with
// them: it is deleted before any staged file takes the table's name.
//
// In-memory tables die with the process: they are swapped by renames in the
// same order (old aside first, new in, then the old removed), without a
// journal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_error.h"

namespace vortaq {

class TDataEngine;

// One side of a swap: a folder (an engine path ending in "\", or the
// in-memory folder) and a table name without extension.
struct TSwapTable {
  std::string Folder;
  bool InMemory = false;
  std::string Name;
};

// What becomes of the replaced table's files.
enum class TSwapAside : std::uint8_t {
  Discard = 0,  // deleted once the new table is in place
  Backup = 1,   // kept beside the table under the backup extensions
  Upgrade = 2,  // kept beside the table under the upgrade extensions
};

// The files of a table on disk held against every open (see above). A
// caller that has the table open exclusively takes the hold before it
// closes the table, so that nobody opens the old files between its close
// and the swap.
class TTableSwapHold {
 public:
  TTableSwapHold() = default;
  ~TTableSwapHold();
  TTableSwapHold(const TTableSwapHold&) = delete;
  TTableSwapHold& operator=(const TTableSwapHold&) = delete;

  // Holds Table's data, index and BLOB files that are there; 11013 when
  // another process holds one of them (it swaps the table).
  void Take(TDataEngine& Engine, const TSwapTable& Table, const TErrorNames& Names);
  // Holds one file more; false when it is not there.
  bool Add(const std::string& FileName, const TErrorNames& Names, TDataEngine& Engine);
  void Release();
  bool Taken() const { return !FHandles.empty(); }
  // The handle of the file held last (it reads the file).
  std::int32_t Last() const { return FHandles.empty() ? -1 : FHandles.back(); }

 private:
  std::vector<std::int32_t> FHandles;
};

// Replaces the closed table Target with the closed table Staged, the old
// files going as Aside says. Names give the failures their table and
// database names. Held: the target's files held already (else the swap
// holds them itself); released when the swap ends, done or failed.
void SwapTableFiles(TDataEngine& Engine, const TSwapTable& Staged, const TSwapTable& Target,
                    TSwapAside Aside, const TErrorNames& Names, TTableSwapHold* Held = nullptr);
// The same with KeepBackup: Backup when true, Discard when false.
void SwapTableFiles(TDataEngine& Engine, const TSwapTable& Staged, const TSwapTable& Target,
                    bool KeepBackup, const TErrorNames& Names, TTableSwapHold* Held = nullptr);

enum class TSwapRecovery : std::uint8_t {
  None,       // no journal beside the table
  Recovered,  // a dead swapper's journal finished (or dropped)
  Live,       // its owner is at work, or readers had the files open: try again later
};

// Finishes (or drops, when cut short) a swap journal left by a process that
// died; never one whose owner lives.
TSwapRecovery RecoverTableSwap(TDataEngine& Engine, const TSwapTable& Table,
                               const TErrorNames& Names);

// True when a swap journal is beside the table (a swap under way, or left
// by a process that died).
bool TableSwapUnderWay(TDataEngine& Engine, const TSwapTable& Table);

// Tests only: called with a running number before every file operation of
// a swap (staging, journal, roll forward), so that a test can end the
// process at each of them. Null switches it off.
using pTableSwapStepHook = void (*)(int Step);
void SetTableSwapStepHook(pTableSwapStepHook Hook);

}  // namespace vortaq
