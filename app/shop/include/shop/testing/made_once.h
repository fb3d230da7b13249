// Shops made once per test program, shared by its processes.
// Making the shop's tables and filling the demo shop took most of a window
// test's time; the first folder of a kind is made in a folder of its own,
// kept closed, and every folder of that kind is a copy of its files.
#pragma once

#include <functional>
#include <string>

namespace vortaq::shop::testing {

// Makes Folder (existing and empty) hold what Make writes into an empty
// folder; Kind names what Make makes. Make leaves every table closed and
// writes nothing that depends on the folder's path.
void MakeOnce(const std::string& Kind, const std::string& Folder,
              const std::function<void(const std::string& Folder)>& Make);

}  // namespace vortaq::shop::testing
