// Error table, message formatting and the raise path of the engine exception.
#include "base/engine_error.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace vortaq {
namespace {

// Names the value that goes into one placeholder of a message. FillText turns each kind into text:
// kOSError comes from the separate error number, the others from TErrorNames. A new kind needs a
// case there, or its placeholder becomes empty text.
enum Fill : std::uint8_t {
  kServer,
  kUser,
  kDatabase,
  kTable,
  kField,
  kIndex,
  kMessage,
  kProcedure,
  kEvent,
  kLine,
  kColumn,
  kOSError,
  // The message, when there is one, after " - ": the condition behind a
  // failure (a full disk), which travels to remote clients with the names.
  kReason,
};

// One row of the error table. The initializer_list does not own its elements: it refers to an
// array that lives as long as kErrors does, so copying an entry shares that array, and an entry
// should not be built from a braced list in a shorter-lived place.
struct ErrorEntry {
  // The lookup key. FindEntry stops at the first match, so a repeated code would hide the later
  // row.
  std::uint16_t code;
  // The symbolic name returned by TranslateErrorConstant. It is empty for 11299 to 11307, the
  // procedure and event codes.
  const char* constant;
  const char* message;  // "" for a code without a message of its own
  // One item per placeholder of the message, in the order they appear from left to right. The
  // pairing is by position alone, so rewording a message so that its placeholders change places
  // means reordering this list too.
  std::initializer_list<Fill> fills;
};

// Rows are in ascending order of code for the reader; the search does not depend on it. As an
// example, 9729 lists kIndex and then kTable, so the index 'byname' and the table 'orders' give
// "Duplicate key found in the index 'byname' of the table 'orders'". Rows ending in kReason put no
// separator before their last %s, because FillText supplies the " - " itself.
const ErrorEntry kErrors[] = {
    {8705, "VORTAQ_BOF", "Beginning of table '%s' unexpectedly encountered", {kTable}},
    {8706, "VORTAQ_EOF", "End of table '%s' unexpectedly encountered", {kTable}},
    {8708,
     "VORTAQ_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table "
     "'%s'",
     {kTable}},
    {8709, "VORTAQ_NOCURRREC", "No current record in the table '%s'", {kTable}},
    {8710, "VORTAQ_RECNOTFOUND", "Record not found in the table '%s'", {kTable}},
    {8711, "VORTAQ_ENDOFBLOB", "End of BLOB field in the table '%s' reached prematurely", {kTable}},
    {8961, "VORTAQ_HEADERCORRUPT", "Header information corrupt in the table '%s'", {kTable}},
    {8962, "VORTAQ_FILECORRUPT", "Data record buffers corrupt in the table '%s'", {kTable}},
    {8963, "VORTAQ_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", {kTable}},
    {8965, "VORTAQ_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", {kTable}},
    {9217, "VORTAQ_READERR", "Error reading from the table or backup file '%s'", {kTable}},
    {9218,
     "VORTAQ_WRITEERR",
     "Error writing to the table or backup file '%s'%s",
     {kTable, kReason}},
    {9477, "VORTAQ_RECTOOBIG", "Maximum record size exceeded in the table '%s'", {kTable}},
    {9479, "VORTAQ_TABLEFULL", "The table '%s' is full and cannot contain any more data", {kTable}},
    {9480,
     "VORTAQ_DATABASEFULL",
     "The database '%s' is full and cannot contain any more tables",
     {kDatabase}},
    {9482, "VORTAQ_INTERNALLIMIT", "Too many filters defined for the table '%s'", {kTable}},
    {9487,
     "VORTAQ_INDEXLIMIT",
     "Maximum or minimum limits on the index page size, the number of indexes, or the number of "
     "fields in an index exceeded in the table '%s'",
     {kTable}},
    {9492,
     "VORTAQ_FLDLIMIT",
     "Maximum or minimum limits on number of fields exceeded in the table '%s'",
     {kTable}},
    {9494, "VORTAQ_OPENBLOBLIMIT", "Too many BLOBs opened in the table '%s'", {kTable}},
    {9498,
     "VORTAQ_BLOBLIMIT",
     "Too many BLOB fields or invalid BLOB block size specified for the table '%s'",
     {kTable}},
    {9729,
     "VORTAQ_KEYVIOL",
     "Duplicate key found in the index '%s' of the table '%s'",
     {kIndex, kTable}},
    {9730,
     "VORTAQ_MINVALERR",
     "The value for the field '%s' in the table '%s' is below the minimum allowable value",
     {kField, kTable}},
    {9731,
     "VORTAQ_MAXVALERR",
     "The value for the field '%s' in the table '%s' is above the maximum allowable value",
     {kField, kTable}},
    {9732,
     "VORTAQ_REQDERR",
     "A value must be provided for the field '%s' in the table '%s'",
     {kField, kTable}},
    {9985,
     "VORTAQ_OUTOFRANGE",
     "Invalid field number or name '%s' specified for the table '%s'",
     {kField, kTable}},
    {9993,
     "VORTAQ_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table '%s' and cannot be added again",
     {kTable}},
    {9998,
     "VORTAQ_INVALIDBLOBOFFSET",
     "Invalid BLOB offset into the table '%s' specified",
     {kTable}},
    {10000,
     "VORTAQ_INVALIDFLDTYPE",
     "Invalid field definition specified for the field '%s' in the table '%s'",
     {kField, kTable}},
    {10006,
     "VORTAQ_INVALIDVCHKSTRUCT",
     "Invalid default expression or min/max constraint specified for the field '%s' in the table "
     "'%s'",
     {kField, kTable}},
    {10010,
     "VORTAQ_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table '%s'",
     {kTable}},
    {10015, "VORTAQ_INVALIDPASSWORD", "Password provided for the table '%s' is invalid", {kTable}},
    {10022,
     "VORTAQ_INVALIDINDEXNAME",
     "Invalid secondary index name '%s' specified for the table '%s'",
     {kIndex, kTable}},
    {10023,
     "VORTAQ_INVALIDIDXDESC",
     "Invalid field number '%s' specified in the index '%s' for the table '%s'",
     {kField, kIndex, kTable}},
    {10026,
     "VORTAQ_INVALIDKEY",
     "Invalid key size specified in the index '%s' for the table '%s'",
     {kIndex, kTable}},
    {10027,
     "VORTAQ_INDEXEXISTS",
     "The secondary index '%s' already exists for the table '%s'",
     {kIndex, kTable}},
    {10029, "VORTAQ_INVALIDBLOBLEN", "Invalid BLOB length in the table '%s'", {kTable}},
    {10030,
     "VORTAQ_INVALIDBLOBHANDLE",
     "Invalid BLOB handle for the table '%s' specified",
     {kTable}},
    {10031, "VORTAQ_TABLEOPEN", "The table '%s' is already in use", {kTable}},
    {10038,
     "VORTAQ_INVALIDFIELDNAME",
     "Invalid or duplicate field name '%s' specified for the table '%s'",
     {kField, kTable}},
    {10050, "VORTAQ_NOSUCHFILTER", "Invalid filter handle specified for the table '%s'", {kTable}},
    {10051,
     "VORTAQ_INVALIDFILTER",
     "Filter error for the table '%s' - %s at line %u, column %u",
     {kTable, kMessage, kLine, kColumn}},
    {10221,
     "VORTAQ_LOCKREADLOCK",
     "Cannot read lock the lock file for the database '%s'",
     {kDatabase}},
    {10222,
     "VORTAQ_LOCKREADUNLOCK",
     "Cannot read unlock the lock file for the database '%s'",
     {kDatabase}},
    {10223,
     "VORTAQ_LOCKWRITELOCK",
     "Cannot write lock the lock file for the database '%s'",
     {kDatabase}},
    {10224,
     "VORTAQ_LOCKWRITEUNLOCK",
     "Cannot write unlock the lock file for the database '%s'",
     {kDatabase}},
    {10225, "VORTAQ_READLOCK", "Cannot read lock the table '%s'", {kTable}},
    {10226, "VORTAQ_READUNLOCK", "Cannot read unlock the table '%s'", {kTable}},
    {10227, "VORTAQ_WRITELOCK", "Cannot write lock the table '%s'", {kTable}},
    {10228, "VORTAQ_WRITEUNLOCK", "Cannot write unlock the table '%s'", {kTable}},
    {10229, "VORTAQ_TRANSLOCK", "Transaction cannot lock the database '%s'", {kDatabase}},
    {10230, "VORTAQ_TRANSUNLOCK", "Transaction cannot unlock the database '%s'", {kDatabase}},
    {10241, "VORTAQ_LOCKED", "Cannot lock the table '%s'%s", {kTable, kReason}},
    {10242, "VORTAQ_UNLOCKFAILED", "Cannot unlock the table or record in the table '%s'", {kTable}},
    {10253, "VORTAQ_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", {kTable}},
    {10258, "VORTAQ_RECLOCKFAILED", "Cannot lock record in the table '%s'%s", {kTable, kReason}},
    {10498,
     "VORTAQ_NOTSUFFTABLERIGHTS",
     "Insufficient rights to the table '%s', a password is required",
     {kTable}},
    {10753,
     "VORTAQ_NOTABLOB",
     "Invalid BLOB field '%s' specified for the table '%s'",
     {kField, kTable}},
    {11010, "VORTAQ_OSENOENT", "Table or backup file '%s' does not exist", {kTable}},
    {11012,
     "VORTAQ_OSEMFILE",
     "Too many operating system files open while attempting to open the table '%s'",
     {kTable}},
    {11013,
     "VORTAQ_OSEACCES",
     "Access denied to table or backup file '%s'%s",
     {kTable, kReason}},
    {11014, "VORTAQ_OSEBADF", "Invalid operating system file handle for the table '%s'", {kTable}},
    {11016,
     "VORTAQ_OSENOMEM",
     "There is insufficient operating system memory available for the current operation",
     {}},
    {11023,
     "VORTAQ_OSENODEV",
     "Access denied to logical operating system device for the table '%s'",
     {kTable}},
    {11025, "VORTAQ_OSENOTSAM", "The table or backup file '%s' has been moved", {kTable}},
    {11047,
     "VORTAQ_OSUNKNOWN",
     "An unknown operating system error %u occurred with the table or backup file '%s'",
     {kOSError, kTable}},
    {11276,
     "VORTAQ_REMOTECOMMLOST",
     "The connection to the database server at '%s' has been lost",
     {kServer}},
    {11277,
     "VORTAQ_REMOTEENCRYPTREQ",
     "The database server at '%s' requires an encrypted connection",
     {kServer}},
    {11279,
     "VORTAQ_REMOTEUNKNOWN",
     "An unknown error ('%s') occurred with the connection to the database server at '%s', please "
     "check the server log",
     {kMessage, kServer}},
    {11280,
     "VORTAQ_REMOTECONNECT",
     "A connection to the database server at '%s' cannot be established",
     {kServer}},
    {11281,
     "VORTAQ_REMOTENOLOGIN",
     "A connection to the database server at '%s' cannot be established, the server is not "
     "accepting new logins",
     {kServer}},
    {11282,
     "VORTAQ_REMOTEMAXCONNECT",
     "A connection to the database server at '%s' cannot be established, the maximum number of "
     "server or user connections has been reached",
     {kServer}},
    {11283,
     "VORTAQ_REMOTEADDRESSBLOCK",
     "A connection to the database server at '%s' cannot be established, the client address is "
     "blocked",
     {kServer}},
    {11284, "VORTAQ_REMOTECALLBACK", "", {}},
    {11285,
     "VORTAQ_REMOTECALLBACKERR",
     "A server callback error occurred for the database server at '%s'",
     {kServer}},
    {11286,
     "VORTAQ_REMOTEVERSION",
     "A call to the database server at '%s' failed, the client engine version does not match the "
     "server",
     {kServer}},
    {11287,
     "VORTAQ_REMOTEINVLOGIN",
     "A connection to the database server at '%s' cannot be established, the login information "
     "provided is invalid",
     {kServer}},
    {11288,
     "VORTAQ_REMOTENOTAUTH",
     "The user '%s' is not authorized to perform this operation with the database '%s' on the "
     "database server at '%s'",
     {kUser, kDatabase, kServer}},
    {11289,
     "VORTAQ_REMOTENOTADMIN",
     "The user '%s' is not authorized to perform administration functions on the database server "
     "at '%s'",
     {kUser, kServer}},
    {11290, "VORTAQ_REMOTEINVUSER", "The user name is either invalid or blank", {}},
    {11291,
     "VORTAQ_REMOTENOUSER",
     "The user '%s' does not exist on the database server at '%s'",
     {kUser, kServer}},
    {11292,
     "VORTAQ_REMOTEDUPUSER",
     "The user '%s' already exists on the database server at '%s'",
     {kUser, kServer}},
    {11293, "VORTAQ_REMOTEINVDB", "The database name or directory is either invalid or blank", {}},
    {11294,
     "VORTAQ_REMOTENODB",
     "The database '%s' does not exist on the database server at '%s'",
     {kDatabase, kServer}},
    {11295,
     "VORTAQ_REMOTEDUPDB",
     "The database '%s' already exists on the database server at '%s'",
     {kDatabase, kServer}},
    {11296, "VORTAQ_REMOTEINVDBUSER", "The database user name is either invalid or blank", {}},
    {11297,
     "VORTAQ_REMOTENODBUSER",
     "The database user '%s' does not exist for the database '%s' on the database server at '%s'",
     {kUser, kDatabase, kServer}},
    {11298,
     "VORTAQ_REMOTEDUPDBUSER",
     "The database user '%s' already exists for the database '%s' on the database server at '%s'",
     {kUser, kDatabase, kServer}},
    {11299, "", "The procedure name is either invalid or blank", {}},
    {11300,
     "",
     "The procedure '%s' does not exist on the database server at '%s'",
     {kProcedure, kServer}},
    {11301,
     "",
     "The procedure '%s' already exists on the database server at '%s'",
     {kProcedure, kServer}},
    {11302, "", "The procedure user name is either invalid or blank", {}},
    {11303,
     "",
     "The procedure user '%s' does not exist for the procedure '%s' on the database server at '%s'",
     {kUser, kProcedure, kServer}},
    {11304,
     "",
     "The procedure user '%s' already exists for the procedure '%s' on the database server at '%s'",
     {kUser, kProcedure, kServer}},
    {11305, "", "The event name is either invalid or blank", {}},
    {11306, "", "The event '%s' does not exist on the database server at '%s'", {kEvent, kServer}},
    {11307, "", "The event '%s' already exists on the database server at '%s'", {kEvent, kServer}},
    {11308,
     "VORTAQ_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at '%s'",
     {kServer}},
    {11309,
     "VORTAQ_IMPORTERROR",
     "An error occurred during the import into the table '%s' - %s",
     {kTable, kMessage}},
    {11310,
     "VORTAQ_EXPORTERROR",
     "An error occurred during the export from the table '%s' - %s",
     {kTable, kMessage}},
    {11312,
     "VORTAQ_LOADSTREAMERROR",
     "An error occurred during the loading of a stream into the table '%s' - %s",
     {kTable, kMessage}},
    {11313,
     "VORTAQ_SAVESTREAMERROR",
     "An error occurred during the saving of the table '%s' to a stream - %s",
     {kTable, kMessage}},
    {11314,
     "VORTAQ_TRIGGERERROR",
     "An error occurred during a trigger on the table '%s' - %s",
     {kTable, kMessage}},
    {11315,
     "VORTAQ_REMOTEWORKLOST",
     "The database server at '%s' lost this session's open work%s",
     {kServer, kReason}},
    {11316,
     "VORTAQ_REMOTELOGINLOCKED",
     "A connection to the database server at '%s' cannot be established, too many failed logins "
     "from this computer, try again in %s seconds",
     {kServer, kMessage}},
    {11317,
     "VORTAQ_REMOTELASTADMIN",
     "The user '%s' is the last administrator who can log in to the database server at '%s' and "
     "must keep the administrator rights and at least one connection",
     {kUser, kServer}},
    {11949,
     "VORTAQ_SQLPARSE",
     "SQL parsing error - %s at line %u, column %u",
     {kMessage, kLine, kColumn}},
    {11950, "VORTAQ_SQLEXEC", "SQL execution error - %s", {kMessage}},
    {12035, "VORTAQ_OLDVERSION", "The table '%s' is not the correct version", {kTable}},
    {12036, "VORTAQ_BADSIGNATURE", "The table or backup file '%s' is not valid", {kTable}},
    {12292,
     "VORTAQ_SEARCHCOLREQD",
     "Invalid field '%s' specified for the index '%s' in the table '%s'",
     {kField, kIndex, kTable}},
    {13060, "VORTAQ_TABLEEXISTS", "The table '%s' already exists", {kTable}},
    {15001, "VORTAQ_COMPRESS", "Error compressing data", {}},
    {15002, "VORTAQ_UNCOMPRESS", "Error uncompressing data", {}},
    {15878,
     "VORTAQ_CANNOTLOADLDDRV",
     "The locale support for the table '%s' is not available or installed",
     {kTable}},
};

// Used both for a code that is not in the table and for one whose message is empty, as 11284 is.
constexpr const char* kUnknownError = "An unknown error occurred";
// Counted in bytes and applied to the formatted message alone; the prefix that the exception's
// constructor puts in front is not part of it.
constexpr std::size_t kMaxMessage = 254;

// Scans the table from the top and returns a pointer into it, which stays valid as long as the
// table does. An unknown code gives null, and both callers test for that before using the entry.
const ErrorEntry* FindEntry(std::uint16_t code) {
  for (const ErrorEntry& e : kErrors)
    if (e.code == code) return &e;
  return nullptr;
}

// Produces the text for one placeholder. Names are returned as they are, so an empty name leaves
// empty quotes in the message, as in "table ''"; numbers become unsigned decimals.
std::string FillText(Fill f, const TErrorNames& n, std::int32_t osError) {
  switch (f) {
    case kServer:
      return n.RemoteName;
    case kUser:
      return n.UserName;
    case kDatabase:
      return n.DatabaseName;
    case kTable:
      return n.TableName;
    case kField:
      return n.FieldName;
    case kIndex:
      return n.IndexName;
    // The bare message, for rows that write their own separator, such as "SQL execution error -
    // %s". kReason reads the same member but adds the separator.
    case kMessage:
      return n.Message;
    case kProcedure:
      return n.ProcedureName;
    case kEvent:
      return n.EventName;
    case kLine:
      return std::to_string(static_cast<std::uint32_t>(n.Line));
    case kColumn:
      return std::to_string(static_cast<std::uint32_t>(n.Column));
    case kOSError:
      // The unsigned conversion matches the %u of the message: 5 prints as "5", while -1 would
      // print as "4294967295".
      return std::to_string(static_cast<std::uint32_t>(osError));
    case kReason:
      // With the message "disk full", error 9218 on the table 'orders' ends in "'orders' - disk
      // full". With no message the result is empty, and the sentence ends at the quoted name
      // without a dangling dash.
      return n.Message.empty() ? std::string() : " - " + n.Message;
  }
  // Reached only by a value outside the listed kinds; it then contributes nothing to the message.
  return {};
}

// Pending numbers belong to the thread that failed: a raise on one thread
// never takes the number another thread's failure left.
thread_local std::int32_t pendingOSError = 0;
// Kept apart from the operating system number so that one exception can carry both. Zero stands
// for no pending number, the state a thread starts in and returns to after RaiseError.
thread_local std::int32_t pendingSocketError = 0;

}  // namespace

// Builds the message by copying the template and replacing each %s or %u with the next item of the
// entry's fills. It does its own substitution and not a printf call, so the two markers behave
// alike and no argument types have to match. It neither reads nor clears the pending numbers: the
// caller passes the operating system number in.
std::string GetErrorString(std::uint16_t code, const TErrorNames& names,
                           std::int32_t osErrorNumber) {
  const ErrorEntry* e = FindEntry(code);
  std::string out;
  // The null test has to come first, as the second test reads through the entry.
  if (e == nullptr || e->message[0] == '\0') {
    out = kUnknownError;
  } else {
    // Advances once per placeholder, which keeps it in step with the template.
    auto fill = e->fills.begin();
    for (const char* p = e->message; *p != '\0'; ++p) {
      // Looking one character ahead stays inside the string, because a '%' at the very end is
      // followed by the terminating zero; such a '%' is copied as plain text, as is one before any
      // other letter.
      if (p[0] == '%' && (p[1] == 's' || p[1] == 'u')) {
        // The inserted text goes straight to the output and is not scanned again, so a table name
        // containing "%s" appears literally. If the list runs out before the placeholders do, the
        // remaining ones vanish from the message and nothing is read past the end.
        if (fill != e->fills.end()) out += FillText(*fill++, names, osErrorNumber);
        // Steps over the letter after the '%'; the loop's own increment then moves to the next
        // character.
        ++p;
      } else {
        out += *p;
      }
    }
  }
  // Long names or messages can push the text past the limit, and what is cut is the end: in a row
  // with kReason last, the reason is lost before the table name.
  if (out.size() > kMaxMessage) out.resize(kMaxMessage);
  return out;
}

// Gives the symbolic name of a code, for example "VORTAQ_EOF" for 8706. An empty result has two
// meanings: the code is unknown, or its row has no constant. A caller cannot tell them apart from
// the result alone.
std::string TranslateErrorConstant(std::uint16_t code) {
  const ErrorEntry* e = FindEntry(code);
  return e != nullptr ? e->constant : "";
}

// Takes the names by value so that the exception owns its strings after the raising code has
// unwound. The base class is initialized before the members, so the message is formatted while
// names is still intact and the move into names_ comes afterwards; accessors and message thus
// agree. Code 11290 gives "VORTAQ Engine Error # 11290 The user name is either invalid or blank".
// The constructor leaves the pending numbers alone; collecting them is the work of RaiseError.
EVORTAQEngineError::EVORTAQEngineError(std::uint16_t code, TErrorNames names,
                                       std::int32_t osErrorNumber, std::int32_t socketErrorNumber)
    : EDatabaseError("VORTAQ Engine Error # " + std::to_string(code) + " " +
                     GetErrorString(code, names, osErrorNumber)),
      code_(code),
      names_(std::move(names)),
      osErrorNumber_(osErrorNumber),
      socketErrorNumber_(socketErrorNumber) {}

// Leaves the number for the next RaiseError on the same thread. A second call before that raise
// replaces the first number, and a call with zero withdraws it.
void SetPendingOSErrorNumber(std::int32_t number) {
  pendingOSError = number;
}

// Works like its operating system counterpart on a separate variable, so setting one does not
// disturb the other. The socket number is carried by the exception but does not appear in the
// message text.
void SetPendingSocketErrorNumber(std::int32_t number) {
  pendingSocketError = number;
}

// Reads without clearing, so looking at the number does not take it away from the later raise.
std::int32_t PendingOSErrorNumber() {
  return pendingOSError;
}

// Also a plain read for the calling thread; zero means nothing has been left since the last raise.
std::int32_t PendingSocketErrorNumber() {
  return pendingSocketError;
}

// Throws the engine exception with whatever numbers this thread has pending, and does not return.
// Code that wants a number reported has to set it on the same thread before calling this: after
// setting 5, raising 11047 for the table 'orders' reads "An unknown operating system error 5
// occurred with the table or backup file 'orders'".
void RaiseError(std::uint16_t code, const TErrorNames& names) {
  // Taking and zeroing in one step, before the throw, keeps a later unrelated error on this thread
  // from reporting the same number again.
  const std::int32_t os = std::exchange(pendingOSError, 0);
  const std::int32_t sock = std::exchange(pendingSocketError, 0);
  throw EVORTAQEngineError(code, names, os, sock);
}

// Reduces a caught exception to an error code. It keeps the code alone: the names, the numbers and
// the text of the exception are not passed on, so a caller that needs them must read them from the
// exception itself.
std::uint16_t ConvertExceptionToCode(const std::exception& e) {
  // The pointer form of dynamic_cast yields null for another type instead of throwing. Classes
  // derived from the engine exception match as well, which requires the caller to have caught by
  // reference.
  if (auto* engine = dynamic_cast<const EVORTAQEngineError*>(&e)) return engine->ErrorCode();
  // Any other exception, a standard library one for instance, is reported under the code for an
  // unknown operating system error, whatever its real cause.
  return VORTAQ_OSUNKNOWN;
}

}  // namespace vortaq
