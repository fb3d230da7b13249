// The framework's fixed English messages, in one table. "%s" placeholders
// are filled by Fmt, DatabaseErrorFmt and the raisers of each class.
#pragma once

#include <string_view>

namespace vortaq::db::msg {

// Lists, strings, streams, components.
inline constexpr std::string_view kListIndexError = "List index out of bounds (%s)";
// A view of a literal, which lives as long as the program, so it can be passed on or kept without
// a copy; inline lets many sources include the header and share one definition.
inline constexpr std::string_view kDuplicateString = "String list does not allow duplicates";
inline constexpr std::string_view kSortedListError = "Operation not allowed on sorted list";
inline constexpr std::string_view kBitsIndexError = "Bits index out of range";
inline constexpr std::string_view kReadError = "Stream read error";
inline constexpr std::string_view kWriteError = "Stream write error";
// Arguments go in by position, file name and then reason: {"a.txt", "Permission denied"} gives:
// Cannot open file "a.txt". Permission denied
inline constexpr std::string_view kFOpenError = "Cannot open file \"%s\". %s";
inline constexpr std::string_view kFCreateError = "Cannot create file \"%s\". %s";
// An empty name is valid and does not belong here; "1st" does, as it starts with a figure.
inline constexpr std::string_view kInvalidName = "'%s' is not a valid component name";
// Names are compared ignoring case, so "Table1" collides with "TABLE1" under the same owner, while
// another owner may hold either.
inline constexpr std::string_view kDuplicateName = "A component named %s already exists";
// Source class first, destination second; swapping the arguments still formats but reverses the
// meaning.
inline constexpr std::string_view kAssignError = "Cannot assign a %s to a %s";
inline constexpr std::string_view kInvalidPropertyValue = "Invalid property value";

// Variants.
inline constexpr std::string_view kVarTypeCast =
    "Could not convert variant of type (%s) into type (%s)";
inline constexpr std::string_view kVarOverflow =
    "Overflow while converting variant of type (%s) into type (%s)";
inline constexpr std::string_view kVarArrayBounds = "Variant or safe array index out of bounds";

// Datasets, fields, definitions and parameters.
inline constexpr std::string_view kDataSetClosed =
    "Cannot perform this operation on a closed dataset";
// With no placeholder this needs no Fmt, but DatabaseError takes a std::string, to which a
// string_view does not convert implicitly: build one explicitly.
inline constexpr std::string_view kDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr std::string_view kNotEditing = "Dataset not in edit or insert mode";
// The required check runs after BeforePost, so a handler of that event can still supply the
// missing value.
inline constexpr std::string_view kFieldRequired = "Field '%s' must have a value";
inline constexpr std::string_view kFieldNotFound = "Field '%s' not found";
inline constexpr std::string_view kFieldNameMissing = "Field name missing";
inline constexpr std::string_view kUnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr std::string_view kInvalidFieldSize = "Invalid field size";
inline constexpr std::string_view kRecordChanged = "Record not found or changed by another user";
// Example: A has B as its master; giving B a data source that shows A would close the loop, which
// IsLinkedTo detects by following the masters.
inline constexpr std::string_view kCircularDataLink = "Circular data links are not allowed";
inline constexpr std::string_view kFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr std::string_view kNoDataSet = "Field '%s' has no dataset";
inline constexpr std::string_view kDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr std::string_view kFieldAccessError = "Cannot access field '%s' as type %s";
// Four arguments, the value before the field: {"300", "AGE", "0", "255"} gives "300 is not a valid
// value for field 'AGE'. The allowed range is 0 to 255". Numbers must be turned into text first.
inline constexpr std::string_view kFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
// The rejected text comes first and the field second, the reverse of kFieldAccessError, which
// starts with the field.
inline constexpr std::string_view kNotBoolean = "'%s' is not a valid boolean value for field '%s'";
inline constexpr std::string_view kInvalidBoolValue =
    "Invalid value for boolean display values: '%s'";
inline constexpr std::string_view kInvalidFloatValue = "'%s' is not a valid floating point value";
inline constexpr std::string_view kInvalidIntegerValue = "'%s' is not a valid integer value";
inline constexpr std::string_view kFieldIndexError = "Field index out of range";
inline constexpr std::string_view kDuplicateItemName = "Duplicate name '%s' in %s";
inline constexpr std::string_view kIndexNotFound = "Index '%s' not found";
// One placeholder serves the whole list, so several names must be joined into a single argument,
// such as "a;b".
inline constexpr std::string_view kNoIndexForFields = "No index for fields '%s'";
inline constexpr std::string_view kDuplicateIndexName = "Duplicate index name '%s'";
inline constexpr std::string_view kParameterNotFound = "Parameter '%s' not found";
inline constexpr std::string_view kLookupInfoError =
    "Lookup information for field '%s' is incomplete";
inline constexpr std::string_view kBcdOverflow = "BCD overflow";
inline constexpr std::string_view kRecordNotFound = "Record not found";
inline constexpr std::string_view kDataSetEmpty =
    "Cannot perform this operation on an empty dataset";
inline constexpr std::string_view kDataSetReadOnly = "Cannot modify a read-only dataset";
// Order is field, expected type, actual type.
inline constexpr std::string_view kFieldTypeMismatch =
    "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr std::string_view kNoFieldsForLocate = "No fields specified for locate";
inline constexpr std::string_view kBlobNotAllowed =
    "Blob field '%s' not allowed in locate or lookup";
inline constexpr std::string_view kKeyViolation = "Key violation";
inline constexpr std::string_view kNoFieldDefs = "Missing data provider or data packet";
inline constexpr std::string_view kBadDataFile = "'%s' is not a valid dataset file: %s";
// The position is also a "%s", since Fmt takes only texts: {"unexpected end", "7"} ends in "at
// position 7".
inline constexpr std::string_view kFilterError = "Filter error: %s at position %s";

}  // namespace vortaq::db::msg
