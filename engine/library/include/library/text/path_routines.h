// Path rules of the engine: how the names of databases, folders and tables
// that users write become file names.
//
// Engine paths use "\" as the folder delimiter (the operating-system layer
// turns it into "/" at the system call), ":" as the drive delimiter and "."
// before an extension. Every routine works on 8-bit short texts and returns
// a new text; "trimmed" removes leading and trailing characters below code
// 33. Extensions and the in-memory folder name compare ignoring case under
// the user's locale (AnsiCompareShortText).
#pragma once

#include <string>
#include <string_view>

namespace vortaq {

// Every "/" replaced by "\".
std::string SlashesToBackslashes(std::string_view name);

// Name without its extension (the text from the last "." to the end) when
// that "." comes after the last "\" and, when ext is not empty, the
// extension with its "." equals ext ignoring case; otherwise name unchanged.
std::string StripFileExt(std::string_view name, std::string_view ext);

// The trimmed name with its extension (from the last "." after the last "\"
// or ":") replaced by newExt when it equals oldExt ignoring case; otherwise
// newExt appended: customer, customer.dat -> customer.idx; customer.x ->
// customer.x.idx (for .dat -> .idx).
std::string ReplaceFileExt(std::string_view name, std::string_view oldExt, std::string_view newExt);

// Trimmed, then "\" appended unless empty or already ending in "\".
std::string AddTrailingBackslash(std::string_view name);
// Trimmed, then one "\" removed at the end (at the start) when present.
std::string RemoveTrailingBackslash(std::string_view name);
std::string RemoveLeadingBackslash(std::string_view name);
// Trimmed, then every "\" removed at the end (at the start).
std::string RemoveTrailingBackslashes(std::string_view name);
std::string RemoveLeadingBackslashes(std::string_view name);
// RemoveLeadingBackslashes, then RemoveTrailingBackslashes.
std::string TrimBackslashes(std::string_view name);

// True when the name holds ":" or "\": a folder path rather than the name
// of a database on a server.
bool IsPathName(std::string_view name);

// True when the name with its backslashes trimmed is "Memory" ignoring case:
// the in-memory database.
bool IsMemoryDirectory(std::string_view name);

// The part of path after its last "\" or ":", then StripFileExt with ext.
std::string ExtractTableName(std::string_view path, std::string_view ext);

}  // namespace vortaq
