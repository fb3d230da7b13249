// Grid column layouts in ".cnf" files: the columns of a data grid in their
// order, each with its field name, width and title, as the user left them.
//
// File form (UTF-8 text, one column a line after the first):
//   vortaq grid layout 1
//   <field> TAB <width> TAB <title>
// with "\\", "\t" and "\n" escaping those characters in names and titles.
// Whatever is saved reads back: a width is written within 0 .. 100000 and
// a column without a field name is a column like any other. Reading skips
// alone a line it cannot use (without its three parts, a width that is not
// a number, an unknown escape) and takes a width out of range as the
// nearest; a missing or unreadable file, a wrong first line or no usable
// column reads as no layout, so that the grid keeps its designed columns.
// Saving writes a new file beside the old one and renames it over, so a
// crash never leaves half a layout.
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
