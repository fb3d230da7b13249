// Grid column layouts in ".cnf" files: the columns of a data grid in their
// order, each with its field name, width and title, as the user left them.
//
// File form (UTF-8 text, one column a line after the first):
//   vortaq grid layout 1
//   <field> TAB <width> TAB <title>
// with "\\", "\t" and "\n" escaping those characters in names and titles.
// A file is read whole or not at all: a missing, unreadable or malformed
// file (wrong first line, a line without its three parts, a width that is
// not a number from 0 to 100000, no column) reads as no layout, so that the
// grid keeps its designed columns. Saving writes a new file beside the old
// one and renames it over, so a crash never leaves half a layout.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vortaq::ui {

struct TGridColumnLayout {
  std::string FieldName;
  std::string Title;
  int Width = 64;

  bool operator==(const TGridColumnLayout&) const = default;
};

using TGridLayout = std::vector<TGridColumnLayout>;

// Raises std::runtime_error (with the file name) when the file cannot be
// written.
void SaveGridLayout(const std::string& fileName, const TGridLayout& layout);

// The layout, or nothing when the file is missing or not a layout.
std::optional<TGridLayout> LoadGridLayout(const std::string& fileName);

// The text form, for both.
std::string GridLayoutText(const TGridLayout& layout);
std::optional<TGridLayout> ParseGridLayout(const std::string& text);

}  // namespace vortaq::ui
