// Grid layout files (see grid_layout.h).
#include "ui/layouts/grid_layout.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vortaq::ui {

namespace {

// Turns a list of column layouts into text and back, and keeps that text in a file. The text is a
// header line, then one line per column with field name, width and title parted by tabs; backslash
// escapes keep tabs and line ends inside a name from breaking a line. Saving passes
// GridLayoutText's result through a temporary file and a rename. Loading hands the file's text to
// ParseGridLayout, which checks the header and gives each line to ParseColumnLine. A bad column
// line is dropped alone; a wrong header or no usable column gives no layout.
constexpr const char* kHeader = "vortaq grid layout 1";
constexpr int kMaxWidth = 100000;

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<std::string> Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    // Steps onto the escape letter; a backslash that ends the text has none, so the text is
    // refused.
    if (++i == s.size()) return std::nullopt;
    switch (s[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::string GridLayoutText(const TGridLayout& layout) {
  std::string text = std::string(kHeader) + "\n";
  for (const TGridColumnLayout& c : layout) {
    // The width the reader takes: a grid may hold one out of range.
    const int width = std::clamp(c.Width, 0, kMaxWidth);
    text += Escape(c.FieldName) + "\t" + std::to_string(width) + "\t" + Escape(c.Title) + "\n";
  }
  return text;
}

namespace {

// One column line, or nothing when it cannot be used.
std::optional<TGridColumnLayout> ParseColumnLine(const std::string& line) {
  const std::size_t t1 = line.find('\t');
  // Without a first tab t2 becomes npos too, so one test below covers both missing tabs.
  const std::size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
  if (t2 == std::string::npos) return std::nullopt;
  auto field = Unescape(line.substr(0, t1));
  auto title = Unescape(line.substr(t2 + 1));
  const std::string w = line.substr(t1 + 1, t2 - t1 - 1);
  long long width = 0;
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), width);
  // The number must fill the whole width part: "12x" is refused, while one too large for long long
  // goes on to be clamped.
  if (!field || !title || w.empty() || end != w.data() + w.size() ||
      (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    return std::nullopt;
  }
  // On overflow from_chars leaves width at 0, so the sign picks the end of the range.
  if (ec == std::errc::result_out_of_range) width = w.front() == '-' ? 0 : kMaxWidth;
  return TGridColumnLayout{*field, *title, static_cast<int>(std::clamp<long long>(width, 0, kMaxWidth))};
}

}  // namespace

std::optional<TGridLayout> ParseGridLayout(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // Accepts files with CRLF line ends; a carriage return inside a title is written escaped and
  // survives this.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line != kHeader) return std::nullopt;
  TGridLayout layout;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (auto column = ParseColumnLine(line)) layout.push_back(std::move(*column));
  }
  if (layout.empty()) return std::nullopt;
  return layout;
}

void SaveGridLayout(const std::string& fileName, const TGridLayout& layout) {
  // Written beside the target, so a failed write leaves the earlier layout as it was.
  const std::string temp = fileName + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << GridLayoutText(layout);
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      throw std::runtime_error("Cannot create file \"" + fileName + "\"");
    }
  }
  if (std::rename(temp.c_str(), fileName.c_str()) != 0) {
    // Kept before the remove, which may change errno.
    const int err = errno;
    std::remove(temp.c_str());
    throw std::runtime_error("Cannot create file \"" + fileName + "\". " + std::strerror(err));
  }
}

std::optional<TGridLayout> LoadGridLayout(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ParseGridLayout(text.str());
}

}  // namespace vortaq::ui
