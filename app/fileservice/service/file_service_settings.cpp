/*
 * Fills the caller's settings from a text file of [section] headers and "key = value" lines. A
 * table maps each section and key to a parser that checks the value and writes it straight into
 * its field, while [databases] takes free names and appends them to a list. The read loop trims
 * each line, remembers the current section and stops at the first fault with path, line number and
 * reason. Settings parsed before a fault stay changed, and a key that is not given leaves its
 * field as the caller set it.
 */
#include "fileservice/file_service_settings.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>

namespace vortaq::fileservice {

namespace {

std::string TrimSetting(const std::string& text) {
  const char* space = " \t\r\n";
  const std::size_t first = text.find_first_not_of(space);
  // A line of nothing but blanks gives an empty string; past this point the second search must
  // find something. For " a b " first is 1 and the last is 3, so 3 characters are kept.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// One key's parser: false when the value does not fit.
using SettingParser = std::function<bool(const std::string& value)>;

template <typename Integer>
SettingParser Whole(Integer& field, std::int64_t low, std::int64_t high) {
  // The parser holds a reference to the field, so it must not outlive the settings.
  return [&field, low, high](const std::string& value) {
    std::int64_t n = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, n);
    // Requiring ptr to reach end refuses "80x", where from_chars stops happily after 80. The range
    // is checked on the 64-bit number, before the cast to the field's own type.
    if (value.empty() || ec != std::errc() || ptr != end || n < low || n > high) return false;
    field = static_cast<Integer>(n);
    return true;
  };
}

SettingParser Words(std::string& field) {
  return [&field](const std::string& value) {
    field = value;
    return true;
  };
}

SettingParser Peers(AllowedPeers& field) {
  return [&field](const std::string& value) {
    // The reason Parse gives is dropped; the user sees the reader's "bad value" message instead.
    std::string ignored;
    return field.Parse(value, ignored);
  };
}

}  // namespace

bool ReadFileServiceSettings(const std::string& path, FileServiceSettings& settings,
                             std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open the settings file (" + std::strerror(errno) + ")";
    return false;
  }
  FileServiceSettings& s = settings;
  const std::map<std::string, std::map<std::string, SettingParser>> keys = {
      {"service",
       {{"address", Words(s.address)},
        {"port", Whole(s.port, 0, 65535)},
        {"upload_port", Whole(s.uploadPort, 1, 65535)},
        {"allow", Peers(s.allow)},
        {"max_connections", Whole(s.maxConnections, 1, 10000)},
        {"max_per_address", Whole(s.maxPerAddress, 1, 10000)},
        {"timeout_ms", Whole(s.timeoutMs, 100, 600000)},
        {"request_ms", Whole(s.requestMs, 100, 600000)},
        {"transfer_ms", Whole(s.transferMs, 100, 86400000)},
        {"min_rate", Whole(s.minRate, 0, std::int64_t{1} << 30)},
        {"min_rate_ms", Whole(s.minRateMs, 100, 600000)}}},
      {"limits",
       {{"max_request", Whole(s.maxRequest, 4096, std::int64_t{1} << 30)},
        {"max_file", Whole(s.maxFile, 1, std::int64_t{1} << 40)},
        {"min_free_disk", Whole(s.minFreeDisk, 0, std::int64_t{1} << 50)}}},
      {"log", {{"text", Words(s.logText)}}},
  };
  std::string section;
  std::set<std::string> seen;
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& what) {
    error = path + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    line = TrimSetting(line);
    // A comment must start its line: in "port = 80 # x" the value is "80 # x", which Whole
    // refuses.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      // A lone "[" fails here too, so the size - 2 below cannot wrap.
      if (line.back() != ']') return fail("a section line must end with \"]\"");
      section = TrimSetting(line.substr(1, line.size() - 2));
      if (section != "databases" && keys.find(section) == keys.end())
        return fail("unknown section [" + section + "]");
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return fail("expected \"key = value\"");
    const std::string key = TrimSetting(line.substr(0, equals));
    const std::string value = TrimSetting(line.substr(equals + 1));
    if (section.empty()) return fail("\"" + key + "\" comes before any section");
    if (key.empty()) return fail("a key is missing before \"=\"");
    // The newline cannot occur in a line read by getline, so two different pairs never join into
    // the same entry. A section opened a second time still counts its earlier keys.
    if (!seen.insert(section + "\n" + key).second)
      return fail("\"" + key + "\" is given twice in [" + section + "]");
    if (section == "databases") {
      // A name is one folder name: it must not be read as a path.
      if (key.find_first_of("/\\") != std::string::npos || key == "." || key == "..")
        return fail("database name \"" + key + "\" must not hold \"/\" or \"\\\"");
      if (value.empty() || value.front() != '/')
        return fail("database \"" + key + "\" needs an absolute folder");
      s.databases.emplace_back(key, value);
      continue;
    }
    // at() cannot throw: the section was looked up when its header was read, and [databases] has
    // been dealt with above.
    const auto& known = keys.at(section);
    const auto parser = known.find(key);
    if (parser == known.end()) return fail("unknown key \"" + key + "\" in [" + section + "]");
    if (!parser->second(value)) return fail("bad value \"" + value + "\" for \"" + key + "\"");
  }
  number = 0;
  if (s.logText.empty()) return fail("[log] text must be \"journal\", \"stderr\" or a file path");
  if (s.databases.empty()) return fail("[databases] names no folder to serve");
  return true;
}

}  // namespace vortaq::fileservice
