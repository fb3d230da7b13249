/*
 * Finds test data files under TEST_DATA_DIR, a folder set when the tests are built, and turns
 * their text into rows of strings and hexadecimal text into bytes. Fields stay text, so a caller
 * converts them itself, with FromHex for byte values. A file that cannot be opened or malformed
 * hexadecimal text throws std::runtime_error, so a test does not go on with partial data.
 */
#include "support/test_data.h"

#include <fstream>
#include <stdexcept>

namespace vortaq::testing {

std::string DataPath(const std::string& fileName) {
  return std::string(TEST_DATA_DIR) + "/" + fileName;
}

std::vector<std::vector<std::string>> ReadDataTable(const std::string& fileName, char separator) {
  std::ifstream in(DataPath(fileName));
  if (!in) throw std::runtime_error("missing data file " + fileName);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      // Adjacent separators give an empty field and so does one at the line's end: "a", tab, tab,
      // "b" gives three fields.
      const std::size_t at = line.find(separator, start);
      fields.push_back(
          line.substr(start, at == std::string::npos ? std::string::npos : at - start));
      if (at == std::string::npos) break;
      start = at + 1;
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

std::vector<std::uint8_t> FromHex(std::string_view hex) {
  if (hex == "-") return {};
  // The even length keeps hex[i + 1] in range below; "1f" gives 1 * 16 + 15 = 31.
  if (hex.size() % 2 != 0) throw std::runtime_error("odd hexadecimal text");
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw std::runtime_error("bad hexadecimal digit");
  };
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
  return bytes;
}

}  // namespace vortaq::testing
