// Reads the tab-separated case tables under the test data folder: one row
// per line, '#' lines and empty lines skipped.
#pragma once

#include <string>
#include <vector>

namespace vortaq::shell::testing {

std::vector<std::vector<std::string>> ReadCaseTable(const std::string& fileName);

}  // namespace vortaq::shell::testing
