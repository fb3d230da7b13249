// The case-table reader of the tests; see case_table.h.
#include "testing/case_table.h"

#include <fstream>
#include <stdexcept>

namespace vortaq::testing {

std::vector<std::vector<std::string>> ReadCaseTable(const std::string& folder,
                                                    const std::string& fileName) {
  std::ifstream in(folder + "/" + fileName);
  if (!in) throw std::runtime_error("missing case table " + fileName);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    // Only a '#' in the first column marks a comment, and a line of blanks still counts as a row.
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Empty fields are kept: "a", two tabs and "b" give three fields, the middle one empty, and a
    // tab at the end of a line gives a last empty field.
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(
          line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

}  // namespace vortaq::testing
