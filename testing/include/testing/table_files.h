// A table's files as tests of refused maintenance see them: every file of
// a folder with its bytes (to show that nothing changed), the data and
// index file of a table among them, and bytes that are no table's.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vortaq::testing {

// Every file directly in Folder, by name, with its bytes.
std::map<std::string, std::string> FolderFiles(const std::string& Folder);

struct TTableFiles {
  std::string Data;
  std::string Index;
};

// The names of the first non-empty data and index file in Files whose
// name starts with Table and a dot; empty where there is none.
TTableFiles TableFilesOf(const std::map<std::string, std::string>& Files, std::string_view Table);

// Bytes as long as Original that no file format of the engine takes for its own.
std::string GarbledBytes(std::string_view Original);

}  // namespace vortaq::testing
