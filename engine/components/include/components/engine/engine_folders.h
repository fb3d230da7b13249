// The folder test the session and database components make before they
// hand a folder to the engine, which would otherwise take a missing folder
// for an empty, read-only database.
#pragma once

#include <string_view>

namespace vortaq::components {

// True when the engine path (8-bit, "\" or "/") names an existing folder;
// the empty path is the current folder.
bool FolderExists(std::string_view EnginePath);

}  // namespace vortaq::components
