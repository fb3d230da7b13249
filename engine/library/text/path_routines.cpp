/*
 * Edits path and file names as plain text, without touching the file system. Extension handling
 * rests on one helper that finds the last dot and rejects it when a delimiter follows. The
 * routines that add or remove delimiters at the ends trim blanks first, so a delimiter followed by
 * spaces still counts as trailing. Results are new strings and the input is left as it was.
 */
#include "library/text/path_routines.h"

#include "library/os/process.h"

#include "library/text/locale_compare.h"
#include "library/text/text_routines.h"

namespace vortaq {

namespace {

constexpr char kPathDelimiter = OSPathDelimiter();
constexpr char kAltPathDelimiter = OSAltPathDelimiter();
constexpr char kDriveDelimiter = OSDriveDelimiter();
constexpr char kExtensionDelimiter = OSExtensionDelimiter();

// Position of the "." that starts the extension, or npos. The extension's
// dot must follow every one of the given delimiters.
std::size_t ExtensionDot(std::string_view name, std::string_view delimiters) {
  const std::size_t dot = name.rfind(kExtensionDelimiter);
  if (dot == std::string_view::npos) return dot;
  const std::size_t delim = name.find_last_of(delimiters);
  // With a backslash as delimiter, "a.b\c" has its dot at 1 and the delimiter at 3, so the dot
  // belongs to a directory and there is no extension.
  if (delim != std::string_view::npos && delim > dot) return std::string_view::npos;
  return dot;
}

}  // namespace

std::string SlashesToBackslashes(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == kAltPathDelimiter) c = kPathDelimiter;
  return out;
}

std::string StripFileExt(std::string_view name, std::string_view ext) {
  const std::size_t dot = ExtensionDot(name, std::string_view(&kPathDelimiter, 1));
  if (dot == std::string_view::npos) return std::string(name);
  // An ext that is given must include the dot, since the compared part starts at it. An empty ext
  // strips whatever extension is there.
  if (!ext.empty() && AnsiCompareShortText(name.substr(dot), ext) != 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string ReplaceFileExt(std::string_view name, std::string_view oldExt,
                           std::string_view newExt) {
  static constexpr char kDelimiters[] = {kPathDelimiter, kDriveDelimiter};
  std::string trimmed = TrimText(name);
  const std::size_t dot = ExtensionDot(trimmed, std::string_view(kDelimiters, 2));
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : std::string_view(trimmed).substr(dot);
  // The view ext points into trimmed, so it must be compared before the erase. The new extension
  // is appended even without a match: replacing ".dat" by ".idx" turns "a.dat" into "a.idx" but
  // "a.txt" into "a.txt.idx".
  if (AnsiCompareShortText(ext, oldExt) == 0 && dot != std::string_view::npos) trimmed.erase(dot);
  trimmed += newExt;
  return trimmed;
}

std::string AddTrailingBackslash(std::string_view name) {
  std::string out = TrimText(name);
  // An empty name stays empty; adding a delimiter would turn it into a path of its own.
  if (!out.empty() && out.back() != kPathDelimiter) out += kPathDelimiter;
  return out;
}

std::string RemoveTrailingBackslash(std::string_view name) {
  std::string out = TrimText(name);
  if (!out.empty() && out.back() == kPathDelimiter) out.pop_back();
  return out;
}

std::string RemoveLeadingBackslash(std::string_view name) {
  std::string out = TrimText(name);
  if (!out.empty() && out.front() == kPathDelimiter) out.erase(0, 1);
  return out;
}

std::string RemoveTrailingBackslashes(std::string_view name) {
  std::string out = TrimText(name);
  while (!out.empty() && out.back() == kPathDelimiter) out.pop_back();
  return out;
}

std::string RemoveLeadingBackslashes(std::string_view name) {
  std::string out = TrimText(name);
  const std::size_t first = out.find_first_not_of(kPathDelimiter);
  // A name made up of delimiters alone has no first other character and becomes empty.
  out.erase(0, first == std::string::npos ? out.size() : first);
  return out;
}

std::string TrimBackslashes(std::string_view name) {
  return RemoveTrailingBackslashes(RemoveLeadingBackslashes(name));
}

bool IsPathName(std::string_view name) {
  return name.find(kDriveDelimiter) != std::string_view::npos ||
         name.find(kPathDelimiter) != std::string_view::npos;
}

bool IsMemoryDirectory(std::string_view name) {
  return AnsiCompareShortText(TrimBackslashes(name), "Memory") == 0;
}

std::string ExtractTableName(std::string_view path, std::string_view ext) {
  static constexpr char kDelimiters[] = {kPathDelimiter, kDriveDelimiter};
  // The array has no terminating zero, so its length is passed explicitly.
  const std::size_t delim = path.find_last_of(std::string_view(kDelimiters, 2));
  const std::string_view last = delim == std::string_view::npos ? path : path.substr(delim + 1);
  return StripFileExt(last, ext);
}

}  // namespace vortaq
