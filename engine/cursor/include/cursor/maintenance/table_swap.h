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
// RecoverTableSwap runs the roll forward for a journal left by a process
// that died; a journal cut short (the process died while writing it) means
// the commit never happened and is dropped, leaving the old table.
//
// In-memory tables die with the process: they are swapped by renames in the
// same order (old aside first, new in, then the old removed), without a
// journal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// Replaces the closed table Target with the closed table Staged, the old
// files going as Aside says. Names give the failures their table and
// database names.
void SwapTableFiles(TDataEngine& Engine, const TSwapTable& Staged, const TSwapTable& Target,
                    TSwapAside Aside, const TErrorNames& Names);
// The same with KeepBackup: Backup when true, Discard when false.
void SwapTableFiles(TDataEngine& Engine, const TSwapTable& Staged, const TSwapTable& Target,
                    bool KeepBackup, const TErrorNames& Names);

// Finishes (or drops, when cut short) a swap journal left beside the table;
// nothing when there is none. True when a journal was found.
bool RecoverTableSwap(TDataEngine& Engine, const TSwapTable& Table, const TErrorNames& Names);

// Tests only: called with a running number before every file operation of
// a swap (staging, journal, roll forward), so that a test can end the
// process at each of them. Null switches it off.
using pTableSwapStepHook = void (*)(int Step);
void SetTableSwapStepHook(pTableSwapStepHook Hook);

}  // namespace vortaq
