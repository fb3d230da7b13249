#include "library/os/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "library/text/code_page.h"
#include "library/os/errors.h"

namespace vortaq {

namespace {

constexpr std::size_t kMaxNameBytes = 255;

bool IsDelimiter(char c) {
  return c == '\\' || c == '/';
}

std::string UpperAnsi(std::string_view text) {
  std::string upper(text);
  AnsiUpperInPlace(upper);
  return upper;
}

// The name of the single entry of a folder that equals name ignoring case;
// false when there is none or more than one. A folder that may be passed
// but not listed (permission denied) leaves the name unknown: denied is
// set, and the caller reports it rather than a missing file.
bool FindUniqueCaseMatch(const std::string& folder, std::string_view engineName,
                         std::string& match, bool& denied) {
  denied = false;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    denied = errno == EACCES || errno == EPERM;
    return false;
  }
  const std::string wanted = UpperAnsi(engineName);
  int matches = 0;
  while (const dirent* entry = readdir(dir)) {
    std::string name;
    if (!SystemNameToEngineName(entry->d_name, name)) continue;
    if (name.size() != wanted.size() || name == "." || name == "..") continue;
    AnsiUpperInPlace(name);
    if (name == wanted) {
      if (++matches > 1) break;
      match = entry->d_name;
    }
  }
  closedir(dir);
  return matches == 1;
}

}  // namespace

bool EnginePathToSystemPath(std::string_view enginePath, std::string& systemPath) {
  systemPath.clear();
  if (enginePath.find('\0') != std::string_view::npos) {
    OSSetLastError(kOSErrorInvalidName);
    return false;
  }
  // Split into components, each kept in both forms.
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= enginePath.size()) {
    std::size_t end = start;
    while (end < enginePath.size() && !IsDelimiter(enginePath[end])) ++end;
    if (end > start) components.push_back(enginePath.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::string> utf8(components.size());
  for (std::size_t i = 0; i < components.size(); ++i) {
    utf8[i] = AnsiToUtf8(components[i]);
    if (utf8[i].size() > kMaxNameBytes) {
      OSSetLastError(kOSErrorFileNameTooLong);
      return false;
    }
  }
  const bool absolute = !enginePath.empty() && IsDelimiter(enginePath.front());
  const bool trailing = enginePath.size() > 1 && IsDelimiter(enginePath.back());

  std::string exact = absolute ? "/" : "";
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (i > 0) exact += '/';
    exact += utf8[i];
  }
  if (trailing) exact += '/';
  if (exact.size() >= PATH_MAX) {
    OSSetLastError(kOSErrorFileNameTooLong);
    return false;
  }

  struct stat info {};
  if (exact.empty() || lstat(exact.c_str(), &info) == 0 || errno != ENOENT) {
    systemPath = std::move(exact);
    return true;
  }

  // Most often only the last name is missing (a file about to be made, a
  // temporary name tried): when its folder exists as given, the walk below
  // would find every folder as given too, so it is skipped and only that
  // folder is searched by case.
  if (!utf8.empty() && utf8.back() != "." && utf8.back() != "..") {
    const std::size_t cut = exact.size() - (trailing ? 1 : 0) - utf8.back().size();
    std::string folder = exact.substr(0, cut);
    if (!folder.empty() && lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      std::string match;
      bool denied = false;
      if (FindUniqueCaseMatch(folder, components.back(), match, denied)) {
        folder += match;
      } else if (denied) {
        OSSetLastError(kOSErrorAccessDenied);
        return false;
      } else {
        folder += utf8.back();
      }
      if (trailing) folder += '/';
      systemPath = std::move(folder);
      return true;
    }
  }

  // Walk the components, resolving each missing one by case while the
  // folders exist.
  std::string current = absolute ? "/" : "";
  bool resolving = true;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const std::string candidate = current + utf8[i];
    if (!resolving || utf8[i] == "." || utf8[i] == "..") {
      current = candidate;
    } else if (lstat(candidate.c_str(), &info) == 0) {
      current = candidate;
    } else {
      std::string match;
      bool denied = false;
      if (errno == ENOENT && FindUniqueCaseMatch(current, components[i], match, denied)) {
        current += match;
      } else if (denied) {
        OSSetLastError(kOSErrorAccessDenied);
        return false;
      } else {
        current = candidate;
        resolving = false;
      }
    }
    if (i + 1 < utf8.size()) current += '/';
  }
  if (trailing) current += '/';
  systemPath = std::move(current);
  return true;
}

std::string SystemPathToEnginePath(std::string_view systemPath) {
  std::string engine = Utf8ToAnsi(systemPath);
  for (char& c : engine) {
    if (c == '/') c = '\\';
  }
  return engine;
}

bool SystemNameToEngineName(std::string_view systemName, std::string& engineName) {
  bool lossless = true;
  engineName = Utf8ToAnsi(systemName, &lossless);
  return lossless;
}

}  // namespace vortaq
