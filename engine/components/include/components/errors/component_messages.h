// The fixed English messages of the components' own errors (misuse of a
// component, raised as the framework's EDatabaseError). "%s" placeholders
// are filled by DatabaseErrorFmt. Engine failures carry the engine's
// messages instead (base/engine_error.h).
#pragma once

#include <string_view>

namespace vortaq::components::msg {

// The engine component.
inline constexpr std::string_view kEngineExists = "An engine component already exists";
// Raised through CheckInactive before a custom function declaration changes. The property setters
// ask only when the value really differs, so setting an equal value while the engine is active
// passes without this error.
inline constexpr std::string_view kEngineActive =
    "Cannot perform this operation when the engine is active";
inline constexpr std::string_view kEngineNotActive =
    "Cannot perform this operation when the engine is not active";
inline constexpr std::string_view kNoEngine = "No engine component exists";
inline constexpr std::string_view kInvalidSessionName = "Session name '%s' is not valid";
inline constexpr std::string_view kEmptyExtension = "A file extension cannot be empty";

// Session components.
inline constexpr std::string_view kSessionActive =
    "Cannot perform this operation on an active session";
inline constexpr std::string_view kSessionInactive =
    "Cannot perform this operation on an inactive session";
// Takes no argument, unlike the invalid and duplicate name messages, because there is no name to
// quote.
inline constexpr std::string_view kSessionNameMissing = "Session name is missing";
inline constexpr std::string_view kDuplicateSessionName = "Session name '%s' already exists";
inline constexpr std::string_view kAutoSessionActive =
    "Cannot perform this operation on the active auto-session";
inline constexpr std::string_view kAutoSessionExists = "This auto-session already exists";
inline constexpr std::string_view kAutoSessionOnly =
    "The active auto-session can be the only active session";
inline constexpr std::string_view kRemoteWithServerEngine =
    "Cannot activate a remote session with the server engine";

// Database components.
inline constexpr std::string_view kDatabaseClosed =
    "Cannot perform this operation on a closed database";
inline constexpr std::string_view kDatabaseOpen =
    "Cannot perform this operation on an open database";
inline constexpr std::string_view kDatabaseNameMissing = "Database name is missing";
inline constexpr std::string_view kInvalidDatabaseName = "Database name '%s' is not valid";
inline constexpr std::string_view kDuplicateDatabaseName = "Database name '%s' already exists";
// The placeholder opens the quoted part and takes the database name, as in the opposite message
// below, so both are raised with the same single argument.
inline constexpr std::string_view kActiveTransaction =
    "Database '%s' already has an active transaction";
inline constexpr std::string_view kNoActiveTransaction = "Database '%s' has no active transaction";

// Custom function declarations.
inline constexpr std::string_view kFunctionNotFound = "Function '%s' not found";
// The result type is read from the first item of the same name, ignoring case. A missing type
// there therefore fails every later item of that name as well.
inline constexpr std::string_view kNoFunctionResultType =
    "No function result type for function '%s'";
// A parameter starts as ftUnknown until a data type is set or assigned. The text names the
// function but not the parameter's position.
inline constexpr std::string_view kFunctionParamTypeMissing =
    "Function parameter data type missing for function '%s'";
// Two arguments in this order: the function name, then the limit. With the limit of 64, a function
// with 64 parameters passes and one with 65 is refused before anything is written past the
// record's fixed room.
inline constexpr std::string_view kTooManyFunctionParams =
    "Too many parameters for function '%s': at most %s are allowed";
// The one argument is the number of slots, not the highest index. Slots run from 0 to HighIndex,
// so a HighIndex of 9 allows ten functions and the eleventh is refused.
inline constexpr std::string_view kTooManyFunctions =
    "Too many custom functions: at most %s can be declared";

// Parameters and the query component.
inline constexpr std::string_view kUnsupportedFieldType = "Field '%s' is of an unsupported type";
inline constexpr std::string_view kTooManyStatementParams =
    "Too many parameters in one statement: at most %s are allowed";
// The argument is a size in bytes, while the message above takes a count of parameters.
inline constexpr std::string_view kParamValuesTooLarge =
    "The parameter values of one statement exceed %s bytes";
inline constexpr std::string_view kNoSQLStatement = "No SQL statement available";

// Table components, keys and ranges.
inline constexpr std::string_view kMissingTableName = "Missing table name";
inline constexpr std::string_view kNoTableHandle = "Error creating table handle";
inline constexpr std::string_view kTableNotEditing = "Table is not in edit or insert mode";
inline constexpr std::string_view kNoIndexFields = "No fields defined for the current index";
inline constexpr std::string_view kNoIndexFieldAccess = "Cannot access index field '%s'";
inline constexpr std::string_view kIncompatibleTables =
    "Source and destination tables are incompatible";

// Locate and Lookup.
inline constexpr std::string_view kTooManyLocateFields = "Too many fields for locate";

}  // namespace vortaq::components::msg
