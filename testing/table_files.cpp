// A table's files for tests of refused maintenance (see table_files.h).
#include "testing/table_files.h"

#include <filesystem>

#include "testing/temp_folder.h"

namespace vortaq::testing {

std::map<std::string, std::string> FolderFiles(const std::string& Folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(Folder)) {
    files[e.path().filename().string()] = ReadSystemFile(e.path().string());
  }
  return files;
}

TTableFiles TableFilesOf(const std::map<std::string, std::string>& Files, std::string_view Table) {
  TTableFiles found;
  const std::string prefix = std::string(Table) + ".";
  for (const auto& [name, bytes] : Files) {
    // rfind from position 0 tests only the start of the name. The dot keeps table "ab" from
    // matching "abc.dat".
    if (name.rfind(prefix, 0) != 0 || bytes.empty()) continue;
    // The map is walked in name order, so the first match is the lowest name.
    if (found.Data.empty() && name.find("dat") != std::string::npos) found.Data = name;
    if (found.Index.empty() && name.find("idx") != std::string::npos) found.Index = name;
  }
  return found;
}

std::string GarbledBytes(std::string_view Original) {
  std::string garbage(Original.size(), '\0');
  // A fixed pattern, the same on every run: 13, 252, 235 and so on. As 7919 is odd, all 256 byte
  // values occur before it repeats.
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919u + 13u) & 0xFF);
  return garbage;
}

}  // namespace vortaq::testing
