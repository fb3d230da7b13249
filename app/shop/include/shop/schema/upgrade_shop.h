// The schema tool's upgrade: brings the tables of an existing folder (a
// shop's, or a workstation's working directory) to the shop's rules of
// today, the Portuguese (Brazil) locale and the full-text space
// characters (shop_schema.h), rebuilding their indexes under them.
//
// Safely: before anything changes, every file of the folder's top level is
// copied into a new backup folder beside it ("<folder>-backup-<stamp>").
// A table that already follows the rules is left alone, so running the
// upgrade again changes nothing. When a table cannot be rebuilt (another
// workstation holds it, a disk error), the tables rebuilt so far and the
// failing one get their files back from the backup, and the engine's
// error is raised: the folder is as it was.
//
// Only the tables of the description are touched; the folder must hold at
// least one of them. Nobody may have the folder's tables open meanwhile.
#pragma once

#include <string>
#include <vector>

namespace vortaq::shop {

struct UpgradeReport {
  std::string Backup;                // the backup folder; empty when nothing changed
  std::vector<std::string> Rebuilt;  // the tables brought to the rules
  std::vector<std::string> Current;  // the tables that already followed them
};

UpgradeReport UpgradeShopTables(const std::string& Folder);

}  // namespace vortaq::shop
