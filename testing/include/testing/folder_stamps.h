// Whether a folder's stamps lie before the system's coarse clock, which
// its next change cannot carry: only then does the engine keep a listing
// of it for the next look-ups. Tests of kept listings wait for that.
#pragma once

#include <string>

namespace vortaq::testing {

// Waits for the clock to pass the folder's stamps, ten seconds at most:
// false when it did not, or the folder cannot be looked at.
bool FolderStampsSettled(const std::string& Folder);

}  // namespace vortaq::testing
