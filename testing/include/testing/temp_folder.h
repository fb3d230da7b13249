// A scratch folder per test, removed with all its contents when the object
// goes, and whole-file reads and writes through the system.
#pragma once

#include <string>
#include <string_view>

namespace vortaq::testing {

// A fresh folder under the system's temporary folder ($TMPDIR or /tmp).
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // False when the folder could not be made.
  bool ok() const { return !path_.empty(); }
  // The system path of an entry of the folder (UTF-8, "/").
  std::string System(std::string_view name = {}) const;
  // The engine path of an entry of the folder (Windows-1252, "\"); the
  // folder itself with its trailing "\" for an empty name.
  std::string Engine(std::string_view name = {}) const;

 private:
  std::string path_;
};

// The whole file, or nothing when it cannot be read.
std::string ReadSystemFile(const std::string& path);
// Replaces the file's contents with bytes.
void WriteSystemFile(const std::string& path, std::string_view bytes);
// Copies the files of one folder into another (not its subfolders): a
// fixture made once and copied into each case's fresh folder.
void CopyFolderFiles(const TempFolder& from, const TempFolder& to);

}  // namespace vortaq::testing
