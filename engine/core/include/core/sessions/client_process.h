// The process text a client gives a database server: its computer name and
// its process id as two fields joined by "#". The server names each
// process's in-memory folder by it and deletes the in-memory tables of a
// computer by comparing the computer field alone, so "PC1" never takes the
// tables of computer "PC10" (with the fields joined bare, "PC104242" read as
// either). A "#" in the computer's own name becomes "_": the last "#" is
// always the separator.
#pragma once

#include <string>

namespace vortaq {

// The computer name as the client sends it: at most 15 characters, no "#".
std::string ClientComputerName();
// ClientComputerName, "#", the process id in decimal.
std::string ClientProcessText();
// The two fields of a process text; false for a text without a separator
// or whose process id is not a decimal number (an older client's text).
bool SplitProcessText(const std::string& Process, std::string& Computer, std::string& ProcessID);

}  // namespace vortaq
