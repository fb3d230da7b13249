// The vocabulary of SQL statements: the statement kinds with the database
// right each needs, the two kinds of child statement, and the callbacks
// through which a statement reports progress, asks about lost data and
// logs.
//
// The kind numbers are stored in the statement handle and travel to remote
// clients, so their values are fixed. Kinds 21 and 22 (BACKUP and RESTORE)
// have rights and numbers but no SQL syntax: nothing in the SQL engine
// produces them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/sessions/data_session.h"

namespace vortaq {

// Statement kinds (TDataQuery.QueryType, TQueryStatement.StatementType).
enum TQueryType : std::uint8_t {
  qtNone = 0,  // not parsed yet
  qtSelect = 1,
  qtInsert = 2,
  qtUpdate = 3,
  qtDelete = 4,
  qtCreateTable = 5,
  qtAlterTable = 6,
  qtEmptyTable = 7,
  qtOptimizeTable = 8,
  qtExportTable = 9,
  qtImportTable = 10,
  qtVerifyTable = 11,
  qtRepairTable = 12,
  qtUpgradeTable = 13,
  qtDropTable = 14,
  qtRenameTable = 15,
  qtCreateIndex = 16,
  qtDropIndex = 17,
  qtStartTransaction = 18,
  qtRollback = 19,
  qtCommit = 20,
  qtBackup = 21,
  qtRestore = 22,
};

// The rights a session user holds on a database are the session's
// TDatabaseRight (drRead ... drRestore).

// The right a statement kind needs; none for the transaction statements
// and for numbers that are no kind.
std::optional<TDatabaseRight> QueryRight(std::uint8_t QueryType);

// The words that name a kind in texts ("CREATE TABLE"); empty for numbers
// that are no kind.
std::string QueryTypeName(std::uint8_t QueryType);

// The kinds whose work begins by committing the database's transaction
// (the cursor's or the backup's CheckTransaction): the table statements
// but EXPORT, IMPORT and DROP INDEX, and BACKUP and RESTORE.
bool CommitsTransactionFirst(std::uint8_t QueryType);

// What a child statement is to its parent.
enum TSubSelectType : std::uint8_t {
  stNone = 0,
  stInsertSelect = 1,  // the SELECT that feeds an INSERT
  stSubSelect = 2,     // IN (SELECT ...) inside a condition
};

// --- Callbacks ---------------------------------------------------------------
// Plain functions that receive the caller's client value first; the engine
// hands it back unchanged. A null function switches the callback off.

using TStatementClientData = std::intptr_t;

// The statement's own callback types; the cursor and the directory have
// callbacks of these names with other signatures, hence the namespace.
namespace sql {

// Progress of SELECT, INSERT, UPDATE and DELETE; setting Abort stops the
// statement.
using pAbortProgressCallback = void (*)(TStatementClientData ClientData, std::uint16_t PercentDone,
                                        bool& Abort);
// Progress of ALTER TABLE, CREATE INDEX, OPTIMIZE, EXPORT, IMPORT and of
// saving a result.
using pProgressCallback = void (*)(TStatementClientData ClientData, std::uint16_t PercentDone);
// Progress by stage of VERIFY, REPAIR and UPGRADE.
using pSteppedProgressCallback = void (*)(TStatementClientData ClientData, std::string& Step,
                                          std::uint16_t PercentDone);
// Asks whether a restructure that loses data of kind Cause may go on.
using pDataLostCallback = void (*)(TStatementClientData ClientData, std::uint8_t Cause,
                                   std::string& ContextInfo, bool& Continue, bool& StopAsking);
// One line of the log of VERIFY, REPAIR and UPGRADE.
using pLogCallback = void (*)(TStatementClientData ClientData, std::string& LogMessage);

}  // namespace sql

}  // namespace vortaq
