// THostSettings: the database server program's own settings file, and the
// secrets it names.
//
// The file is INI text: "[section]" lines, "key = value" lines, blank lines
// and comments starting with "#" or ";". Sections and keys are these (the
// defaults in brackets):
//   [server]    name [DBSRVR], description [VORTAQ Database Server],
//               main_address [all], main_port [12005], main_thread_cache [10],
//               admin_address [all], admin_port [12006], admin_thread_cache [1],
//               encrypted_only [false], encryption_password_file [],
//               config_file [dbsrvr.scf], config_password_file [],
//               temporary_directory [the folder "temp" beside config_file]
//               (the sessions' temporary tables: the server's own folder,
//               never one other users may write; see server_program.cpp)
//   [limits]    max_message [67108864] (a logged-in client's largest
//               request), request_ms [60000] (for a request to arrive
//               whole from its first byte), statement_ms [600000] (for a
//               statement to run, its result filled; 0: no limit),
//               dead_session_lock_grace [30]
//               (seconds a dead session keeps its transaction and locks),
//               max_message_memory [1073741824]
//               (what all connections' requests hold together: received,
//               inflating and inflated),
//               max_message_memory_per_user [a quarter of
//               max_message_memory, at least 4 x max_message, at most
//               max_message_memory] (what one user's requests hold
//               together, and what one address's hold together),
//               max_open_cursors [1024] (cursors and statements one
//               session holds open), max_open_blobs [256] (BLOBs one
//               session holds open), callback_ms [60000] (for the client
//               to answer a server callback, nested requests included),
//               handshake_seconds [10], max_pending_connections [256],
//               max_pending_per_address [64] (connections not logged in),
//               failed_logins [6] (of one user from one address within a
//               minute, before that user is refused from that address for a
//               minute; 0: never), failed_logins_per_address [30] (of any
//               users from one address, before the address is; 0: never),
//               failed_login_delay_ms [250] (the third failure's wait,
//               doubling up to 2 s; 0: none),
//               cache_mb [64] (the one cache of table file blocks that
//               every session reads through, 0 to 2047; 0: none),
//               session_cache_kb [128] (what each table file may keep
//               per session beside it: its working blocks; a transaction's
//               changed blocks come on top until its commit),
//               table_cache_mb [64] (with cache_mb 0 only: what each table
//               file may cache per session, 1 to 2047; a BLOB file a
//               quarter of it)
//   [log]       text [journal] ("journal", "stderr" or a file path),
//               records [] (the record store's file; empty keeps it in
//               memory), max_records [100000]
//   [events]    command_dir [], timeout_seconds [3600]
//   [databases] <database name> = <folder>, one line per database served
// A port of 0 asks for a free port (the program logs the one it got).
// Anything else (an unknown section or key, a key twice, a value out of
// range, a line that is none of the above) is an error naming the line, so
// a mistyped key never silently falls back to a default.
//
// Passwords never come from the command line: the configuration password
// and the wire (encryption) password are read from the file the settings
// name, else from the environment (VORTAQ_CONFIG_PASSWORD,
// VORTAQ_WIRE_PASSWORD), else the engine's defaults apply and the program
// warns. ReadSecrets takes both variables out of the environment, so
// commands the server starts never see them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vortaq {

inline constexpr char kConfigPasswordVariable[] = "VORTAQ_CONFIG_PASSWORD";
inline constexpr char kWirePasswordVariable[] = "VORTAQ_WIRE_PASSWORD";
// The password clients and servers encipher with when none is set.
inline constexpr char kDefaultWirePassword[] = "brimwastoke";

struct THostSettings {
  std::string Name = "DBSRVR";
  std::string Description = "VORTAQ Database Server";
  std::string MainAddress;
  std::int32_t MainPort = 12005;
  std::int32_t MainThreadCache = 10;
  std::string AdminAddress;
  std::int32_t AdminPort = 12006;
  std::int32_t AdminThreadCache = 1;
  bool EncryptedOnly = false;
  std::string EncryptionPasswordFile;
  std::string ConfigFile = "dbsrvr.scf";
  std::string ConfigPasswordFile;
  // Never empty once read: the default is filled in from ConfigFile.
  std::string TemporaryDirectory;
  std::int64_t MaxMessage = 67108864;
  std::int32_t RequestMilliseconds = 60000;
  std::int32_t StatementMilliseconds = 600000;
  std::int32_t DeadSessionLockGrace = 30;
  std::int64_t MaxMessageMemory = std::int64_t{1} << 30;
  // Never 0 once read: the default is filled in from the two above.
  std::int64_t MaxMessageMemoryPerUser = 0;
  std::int32_t MaxOpenCursors = 1024;
  std::int32_t MaxOpenBlobs = 256;
  std::int32_t CallbackMilliseconds = 60000;
  std::int32_t HandshakeSeconds = 10;
  std::int32_t MaxPendingConnections = 256;
  std::int32_t MaxPendingPerAddress = 64;
  std::int32_t FailedLogins = 6;
  std::int32_t FailedLoginsPerAddress = 30;
  std::int32_t FailedLoginDelayMs = 250;
  std::int32_t CacheMegabytes = 64;
  std::int32_t SessionCacheKilobytes = 128;
  std::int32_t TableCacheMegabytes = 64;
  std::string LogText = "journal";
  std::string LogRecords;
  std::int32_t MaxRecords = 100000;
  std::string EventCommandDir;
  std::int32_t EventTimeoutSeconds = 3600;
  // Name and folder, in file order.
  std::vector<std::pair<std::string, std::string>> Databases;
};

// Reads Path into Settings; false with Error ("<path>:<line>: <what>") on
// the first fault.
bool ReadHostSettings(const std::string& Path, THostSettings& Settings, std::string& Error);

// The two passwords and whether each is the engine's default.
struct THostSecrets {
  std::string ConfigPassword;
  std::string WirePassword;
  bool DefaultConfigPassword = true;
  bool DefaultWirePassword = true;
};

// Reads the secrets as described above and clears both variables from the
// environment; false with Error when a named file cannot be read or is
// empty. Warnings (a password file others may read) go to Warnings.
bool ReadSecrets(const THostSettings& Settings, THostSecrets& Secrets, std::string& Error,
                 std::vector<std::string>& Warnings);

// The wire password alone, found as ReadSecrets finds it; the environment
// is left as it is.
bool ReadWirePassword(const THostSettings& Settings, std::string& Secret, std::string& Error,
                      std::vector<std::string>& Warnings);

// The first line of a password file, without its line end; false with
// Error when it cannot be read or is empty. A file every user may read
// adds a warning.
bool ReadSecretFile(const std::string& Path, std::string& Secret, std::string& Error,
                    std::vector<std::string>& Warnings);

}  // namespace vortaq
