// Reads the tab-separated case tables of the tests: one row per line,
// fields split at tabs, '#' lines and empty lines skipped. A missing table
// throws std::runtime_error.
#pragma once

#include <string>
#include <vector>

namespace vortaq::testing {

std::vector<std::vector<std::string>> ReadCaseTable(const std::string& folder,
                                                    const std::string& fileName);

#ifdef TEST_DATA_DIR
// A table of the calling layer's test data folder.
inline std::vector<std::vector<std::string>> ReadCaseTable(const std::string& fileName) {
  return ReadCaseTable(TEST_DATA_DIR, fileName);
}
#endif

}  // namespace vortaq::testing
