/*
 * Reads the server's INI settings into THostSettings and fetches the two passwords those settings
 * point to. ReadHostSettings builds a table of sections and keys whose parsers write straight into
 * the caller's fields, goes through the file once, then fills in the defaults that depend on other
 * values. It stops at the first fault, and fields stored by then stay changed, so Settings should
 * not be used after a false result. ReadSecrets and ReadWirePassword come afterwards and share one
 * lookup: file, then environment, then default.
 */
#include "server/host/host_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "server/config/configuration.h"
#include "server/connection/request_memory.h"

namespace vortaq {

namespace {

// Including "\r" lets files with Windows line ends read the same. For "  a b \r" the first kept
// character is at 2 and the last at 4, so three characters, "a b", remain.
std::string Trim(const std::string& Text) {
  const char* space = " \t\r\n";
  const std::size_t first = Text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return Text.substr(first, Text.find_last_not_of(space) - first + 1);
}

bool ToInteger(const std::string& Text, std::int64_t Low, std::int64_t High, std::int64_t& Value) {
  const char* end = Text.data() + Text.size();
  // from_chars skips no blanks and stops at the first character that does not belong to the
  // number, so the ptr == end test is what refuses "10s". A number too large for 64 bits fails
  // through ec. Value may already hold the parsed number when the range test fails.
  auto [ptr, ec] = std::from_chars(Text.data(), end, Value);
  return ec == std::errc() && ptr == end && !Text.empty() && Value >= Low && Value <= High;
}

// One key's parser: false when the value does not fit.
using TKeyParser = std::function<bool(const std::string& Value)>;

// Accepts any text, even an empty one, so settings that must not be empty are checked after the
// whole file is read. The parser keeps a reference, so Field must outlive it.
TKeyParser Text(std::string& Field) {
  return [&Field](const std::string& Value) {
    Field = Value;
    return true;
  };
}

TKeyParser Number(std::int32_t& Field, std::int64_t Low, std::int64_t High) {
  return [&Field, Low, High](const std::string& Value) {
    // Parsing in 64 bits lets the range test see the full number before it is narrowed. Low and
    // High must themselves fit in 32 bits for the cast to keep the value.
    std::int64_t n = 0;
    if (!ToInteger(Value, Low, High, n)) return false;
    Field = static_cast<std::int32_t>(n);
    return true;
  };
}

TKeyParser Boolean(bool& Field) {
  return [&Field](const std::string& Value) {
    // The match is exact, so "True" or "YES" is refused.
    if (Value == "true" || Value == "yes" || Value == "1") {
      Field = true;
    } else if (Value == "false" || Value == "no" || Value == "0") {
      Field = false;
    } else {
      return false;
    }
    return true;
  };
}

}  // namespace

bool ReadHostSettings(const std::string& Path, THostSettings& Settings, std::string& Error) {
  std::ifstream in(Path);
  if (!in) {
    Error = Path + ": cannot open the settings file (" + std::strerror(errno) + ")";
    return false;
  }
  THostSettings& s = Settings;
  // This table is both the list of accepted names and the place where ranges are set: a key
  // without an entry here is an error in the file. The parsers refer to fields of Settings, so the
  // table is built anew for each call.
  const std::map<std::string, std::map<std::string, TKeyParser>> keys = {
      {"server",
       {{"name", Text(s.Name)},
        {"description", Text(s.Description)},
        {"main_address", Text(s.MainAddress)},
        {"main_port", Number(s.MainPort, 0, 65535)},
        {"main_thread_cache", Number(s.MainThreadCache, 0, 1000)},
        {"admin_address", Text(s.AdminAddress)},
        {"admin_port", Number(s.AdminPort, 0, 65535)},
        {"admin_thread_cache", Number(s.AdminThreadCache, 0, 1000)},
        {"encrypted_only", Boolean(s.EncryptedOnly)},
        {"encryption_password_file", Text(s.EncryptionPasswordFile)},
        {"config_file", Text(s.ConfigFile)},
        {"config_password_file", Text(s.ConfigPasswordFile)},
        {"temporary_directory", Text(s.TemporaryDirectory)}}},
      {"limits",
       {{"max_message",
         [&s](const std::string& Value) {
           // These byte limits are 64-bit fields, so they call ToInteger directly instead of going
           // through Number, which fills 32-bit ones.
           return ToInteger(Value, 65536, 0x7FFFFFFF, s.MaxMessage);
         }},
        {"request_ms", Number(s.RequestMilliseconds, 1000, 3600000)},
        {"statement_ms", Number(s.StatementMilliseconds, 0, 86400000)},
        {"dead_session_lock_grace", Number(s.DeadSessionLockGrace, 1, 43200)},
        {"max_message_memory",
         [&s](const std::string& Value) {
           return ToInteger(Value, 1048576, std::int64_t{1} << 40, s.MaxMessageMemory);
         }},
        {"max_message_memory_per_user",
         [&s](const std::string& Value) {
           // The lower bound keeps 0 from being given in the file, which leaves 0 free to mean
           // "not set" for the default filled in at the end.
           return ToInteger(Value, 1048576, std::int64_t{1} << 40, s.MaxMessageMemoryPerUser);
         }},
        {"max_open_cursors", Number(s.MaxOpenCursors, 16, 1000000)},
        {"max_open_blobs", Number(s.MaxOpenBlobs, 16, 1000000)},
        {"callback_ms", Number(s.CallbackMilliseconds, 1000, 3600000)},
        {"handshake_seconds", Number(s.HandshakeSeconds, 1, 3600)},
        {"max_pending_connections", Number(s.MaxPendingConnections, 1, 100000)},
        {"max_pending_per_address", Number(s.MaxPendingPerAddress, 1, 100000)},
        {"failed_logins", Number(s.FailedLogins, 0, 100000)},
        {"failed_logins_per_address", Number(s.FailedLoginsPerAddress, 0, 100000)},
        {"failed_login_delay_ms", Number(s.FailedLoginDelayMs, 0, 2000)},
        {"cache_mb", Number(s.CacheMegabytes, 0, 2047)},
        {"session_cache_kb", Number(s.SessionCacheKilobytes, 16, 2047 * 1024)},
        {"table_cache_mb", Number(s.TableCacheMegabytes, 1, 2047)}}},
      {"log",
       {{"text", Text(s.LogText)},
        {"records", Text(s.LogRecords)},
        {"max_records", Number(s.MaxRecords, 1, 10000000)}}},
      {"events",
       {{"command_dir", Text(s.EventCommandDir)},
        {"timeout_seconds", Number(s.EventTimeoutSeconds, 1, 604800)}}},
  };

  std::string section;
  // Holds section and key joined by a line feed, which neither can contain because lines are split
  // there. A section may be opened twice, but a key repeated in its second part is still caught.
  std::set<std::string> seen;
  std::string line;
  int number = 0;
  // Captures number by reference, so the message names the line being read at the time of the
  // call.
  auto fail = [&](const std::string& What) {
    Error = Path + ":" + std::to_string(number) + ": " + What;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    line = Trim(line);
    // Comment signs count only at the start of a line; further along, "#" and ";" belong to the
    // value.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return fail("a section line must end with \"]\"");
      // A lone "[" has already failed the test for "]", so the line has at least two characters
      // and the length cannot wrap around. "[]" gives an empty name, which is refused as unknown.
      section = Trim(line.substr(1, line.size() - 2));
      // The databases section has no table entry because its keys are database names chosen by the
      // user.
      if (section != "databases" && keys.find(section) == keys.end()) {
        return fail("unknown section [" + section + "]");
      }
      continue;
    }
    // Only the first "=" separates, so "name = a=b" gives the value "a=b".
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return fail("expected \"key = value\"");
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    if (section.empty()) return fail("\"" + key + "\" comes before any section");
    if (key.empty()) return fail("a key is missing before \"=\"");
    if (!seen.insert(section + "\n" + key).second)
      return fail("\"" + key + "\" is given twice in [" + section + "]");
    if (section == "databases") {
      if (value.empty()) return fail("database \"" + key + "\" has no folder");
      s.Databases.emplace_back(key, value);
      continue;
    }
    // at() finds its entry here: section headings were checked against the table when read, and
    // databases was handled just above.
    const auto& known = keys.at(section);
    const auto parser = known.find(key);
    if (parser == known.end()) return fail("unknown key \"" + key + "\" in [" + section + "]");
    if (!parser->second(value)) return fail("bad value \"" + value + "\" for \"" + key + "\"");
  }
  if (s.LogText.empty()) {
    number = 0;
    return fail("[log] text must be \"journal\", \"stderr\" or a file path");
  }
  if (s.ConfigFile.empty()) {
    number = 0;
    return fail("[server] config_file must not be empty");
  }
  if (s.TemporaryDirectory.empty()) {
    // Relies on the check above that ConfigFile is not empty. "/srv/db/dbsrvr.scf" gives
    // "/srv/db/temp", while a bare "dbsrvr.scf" gives the relative path "temp".
    s.TemporaryDirectory = (std::filesystem::path(s.ConfigFile).parent_path() / "temp").string();
  }
  // Has to wait until the whole file is read, because max_message and max_message_memory may come
  // in either order.
  if (s.MaxMessageMemoryPerUser == 0) s.MaxMessageMemoryPerUser = DefaultMessageShare(s.MaxMessageMemory, s.MaxMessage);
  return true;
}

bool ReadSecretFile(const std::string& Path, std::string& Secret, std::string& Error,
                    std::vector<std::string>& Warnings) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) {
    Error = Path + ": cannot read the password file (" + std::strerror(errno) + ")";
    return false;
  }
  // Tests all permission bits for others and only warns: mode 0644 leaves 4 and adds a warning,
  // 0640 leaves 0. Reading goes on in both cases.
  if ((st.st_mode & S_IRWXO) != 0)
    Warnings.push_back("Password file " + Path + " can be read by every user");
  std::ifstream in(Path, std::ios::binary);
  // Only line-end characters are stripped below, so blanks around the password are part of it. A
  // file with no bytes fails in getline, while one whose first line is blank is reported as empty.
  std::string line;
  if (!in || !std::getline(in, line)) {
    Error = Path + ": cannot read the password file";
    return false;
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.empty()) {
    Error = Path + ": the password file is empty";
    return false;
  }
  Secret = line;
  return true;
}

namespace {

bool ReadSecret(const std::string& File, const char* Variable, const char* Default,
                std::string& Secret, bool& IsDefault, std::string& Error,
                std::vector<std::string>& Warnings) {
  if (!File.empty()) {
    // A file that is named but unreadable is an error; it does not fall back to the environment or
    // the default.
    if (!ReadSecretFile(File, Secret, Error, Warnings)) return false;
  } else if (const char* value = std::getenv(Variable); value != nullptr && *value != '\0') {
    Secret = value;
  } else {
    Secret = Default;
  }
  // Compares the text, not the source, so a file or variable that holds the default password is
  // flagged as well.
  IsDefault = Secret == Default;
  return true;
}

}  // namespace

bool ReadWirePassword(const THostSettings& Settings, std::string& Secret, std::string& Error,
                      std::vector<std::string>& Warnings) {
  bool isDefault = true;
  return ReadSecret(Settings.EncryptionPasswordFile, kWirePasswordVariable, kDefaultWirePassword,
                    Secret, isDefault, Error, Warnings);
}

bool ReadSecrets(const THostSettings& Settings, THostSecrets& Secrets, std::string& Error,
                 std::vector<std::string>& Warnings) {
  // The result is kept so that both variables are removed even when a read fails. If the
  // configuration password fails, the wire password is not read at all. A later ReadSecrets or
  // ReadWirePassword no longer finds the variables, so anything that needs them must run before
  // this. The environment belongs to the whole process, so call this before other threads use it.
  const bool ok =
      ReadSecret(Settings.ConfigPasswordFile, kConfigPasswordVariable, kDefaultConfigPassword,
                 Secrets.ConfigPassword, Secrets.DefaultConfigPassword, Error, Warnings) &&
      ReadSecret(Settings.EncryptionPasswordFile, kWirePasswordVariable, kDefaultWirePassword,
                 Secrets.WirePassword, Secrets.DefaultWirePassword, Error, Warnings);
  ::unsetenv(kConfigPasswordVariable);
  ::unsetenv(kWirePasswordVariable);
  return ok;
}

}  // namespace vortaq
