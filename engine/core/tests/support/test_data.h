// Reading the files of the core tests' data folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vortaq::testing {

// The rows of a tab-separated table (or, with separator ' ', a table of
// blank-separated fields); '#' lines and empty lines are skipped.
std::vector<std::vector<std::string>> ReadDataTable(const std::string& fileName,
                                                    char separator = '\t');

// The bytes of a hexadecimal text; "-" stands for no bytes.
std::vector<std::uint8_t> FromHex(std::string_view hex);

// The full path of a file in the data folder.
std::string DataPath(const std::string& fileName);

}  // namespace vortaq::testing
