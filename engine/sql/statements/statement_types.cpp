// The rights and names of the statement kinds.
#include "sql/statements/statement_types.h"

#include <array>

namespace vortaq {

namespace {

struct TKindEntry {
  const char* Name;
  std::optional<TDatabaseRight> Right;
};

// The query type's number is the index here, so the rows must keep the order of the qt values: 1
// gives SELECT, 22 RESTORE. A row too few still compiles and leaves a null Name, which
// QueryTypeName cannot make a string of.
constexpr std::array<TKindEntry, 23> kKinds{{
    {"", std::nullopt},
    {"SELECT", drRead},
    {"INSERT", drInsert},
    {"UPDATE", drUpdate},
    {"DELETE", drDelete},
    {"CREATE TABLE", drCreate},
    {"ALTER TABLE", drAlter},
    {"EMPTY TABLE", drDelete},
    {"OPTIMIZE TABLE", drMaintain},
    {"EXPORT TABLE", drRead},
    {"IMPORT TABLE", drInsert},
    {"VERIFY TABLE", drMaintain},
    {"REPAIR TABLE", drMaintain},
    {"UPGRADE TABLE", drMaintain},
    {"DROP TABLE", drDrop},
    {"RENAME TABLE", drRename},
    {"CREATE INDEX", drCreate},
    {"DROP INDEX", drDrop},
    {"START TRANSACTION", std::nullopt},
    {"ROLLBACK", std::nullopt},
    {"COMMIT", std::nullopt},
    {"BACKUP", drBackup},
    {"RESTORE", drRestore},
}};

}  // namespace

// An empty result means either a kind with no right listed, such as COMMIT, or a number past the
// table, 23 and up.
std::optional<TDatabaseRight> QueryRight(std::uint8_t QueryType) {
  return QueryType < kKinds.size() ? kKinds[QueryType].Right : std::nullopt;
}

// Kept apart from kKinds: a kind not listed here, or an unknown number, gives false.
bool CommitsTransactionFirst(std::uint8_t QueryType) {
  switch (QueryType) {
    case qtCreateTable:
    case qtAlterTable:
    case qtEmptyTable:
    case qtOptimizeTable:
    case qtVerifyTable:
    case qtRepairTable:
    case qtUpgradeTable:
    case qtDropTable:
    case qtRenameTable:
    case qtCreateIndex:
    case qtBackup:
    case qtRestore:
      return true;
    default:
      return false;
  }
}

std::string QueryTypeName(std::uint8_t QueryType) {
  return QueryType < kKinds.size() ? kKinds[QueryType].Name : "";
}

}  // namespace vortaq
