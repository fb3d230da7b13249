// The enumerations the database components share with the application and
// the server: the kind of engine, of session, of locking and of statement,
// and the category and event of a server log record. Their ordinal values
// are fixed: the application stores some of them and the server log
// carries the last two.
#pragma once

#include <cstdint>

#include "core/sessions/data_session.h"

namespace vortaq::components {

// A client engine works on folders and servers; a server engine also runs
// the database server.
enum TEngineType : std::uint8_t { etClient = 0, etServer = 1 };

enum TSessionType : std::uint8_t { stLocal = 0, stRemote = 1 };

// The locking of edited records, as the engine session keeps it:
// lpPessimistic 0, lpOptimistic 1.
using vortaq::TLockProtocol;

// The kind of statement a query component holds. The ordinals are the
// components' own, not the SQL engine's statement kinds.
enum TSQLStatementType : std::uint8_t {
  stUnknown = 0,
  stSelect,
  stInsert,
  stUpdate,
  stDelete,
  stCreateTable,
  stCreateIndex,
  stAlterTable,
  stEmptyTable,
  stOptimizeTable,
  stExportTable,
  stImportTable,
  stVerifyTable,
  stRepairTable,
  stUpgradeTable,
  stDropIndex,
  stDropTable,
  stRenameTable,
  stStartTransaction,
  stRollbackTransaction,
  stCommitTransaction,
  stBackup,
  stRestore = 22,
};

enum TLogCategory : std::uint8_t { lcInformation = 0, lcWarning, lcError = 2 };

enum TLogEventType : std::uint8_t {
  leNone = 0,
  leServerStart,
  leServerStop,
  leConnect,
  leReconnect,
  leDisconnect,
  leLogin,
  leLogout,
  leDeadSession,
  leNoSession,
  leAddressBlock,
  leMaxConnect,
  leInvalidLogin,
  leLoginDenied,
  leConfiguration,
  leScheduledEvent,
  leEncryptionMismatch,
  leVersionMismatch = 17,
};

}  // namespace vortaq::components
