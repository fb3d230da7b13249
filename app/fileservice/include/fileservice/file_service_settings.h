// The file service program's settings file, read as the database server
// reads its own: INI text of "[section]" lines, "key = value" lines, blank
// lines and comments starting with "#" or ";". Sections and keys (the
// defaults in brackets):
//   [service]   address [all], port [12003],
//               upload_port [80] (where the workstations serve an upload's
//               file; told to them in the reply of ATIVO),
//               allow [the loopback only] (the addresses and networks,
//               a.b.c.d or a.b.c.d/n, separated by commas or blanks, that
//               may use the service; others get no reply),
//               max_connections [32] (requests served at once; more are
//               closed unanswered), max_per_address [8] (of those, from one
//               address; the service keeps it below max_connections),
//               timeout_ms [5000] (a peer silent this long is dropped,
//               one taking nothing of a file sent eight times this long;
//               also the upload fetch's connect time-out),
//               request_ms [10000] (a request's line, headers and body must
//               all arrive within it), transfer_ms [60000] (an upload's
//               fetch, and a file sent, must end within it),
//               min_rate [4096] (bytes a second: a fetch or a file sent
//               that moves fewer than min_rate_ms/1000 times this in any
//               min_rate_ms of it is dropped, a file sent judged by what
//               the peer took over longer windows when it takes it in large
//               steps; 0 turns this off, and then no transfer gives way),
//               min_rate_ms [5000]
//   [limits]    max_request [1048576] (bytes of one request, a note's text
//               included), max_file [67108864] (bytes of one uploaded file),
//               min_free_disk [268435456] (writes answer FALHA while the
//               disk of the folders has less free space than this)
//   [log]       text [journal] ("journal", "stderr" or a file path)
//   [databases] <database name> = <folder>: the folders served, each
//               reached by its absolute path or by the database's name
// A port of 0 asks for a free port (the program logs the one it got).
// Anything else (an unknown section or key, a key twice, a value out of
// range, a line that is none of the above) is an error naming the line.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fileservice/allowed_peers.h"

namespace vortaq::fileservice {

inline constexpr char kDefaultSettingsPath[] = "/etc/vortaq/fileservice.ini";

struct FileServiceSettings {
  std::string address;
  std::int32_t port = 12003;
  std::int32_t uploadPort = 80;
  AllowedPeers allow;
  std::int32_t maxConnections = 32;
  std::int32_t maxPerAddress = 8;
  std::int32_t timeoutMs = 5000;
  std::int32_t requestMs = 10000;
  std::int32_t transferMs = 60000;
  std::int64_t minRate = 4096;
  std::int32_t minRateMs = 5000;
  std::int64_t maxRequest = 1048576;
  std::int64_t maxFile = 67108864;
  std::int64_t minFreeDisk = 268435456;
  std::string logText = "journal";
  // Name and folder, in file order.
  std::vector<std::pair<std::string, std::string>> databases;
};

// Reads path into settings; false with error ("<path>:<line>: <what>") on
// the first fault. At least one database must be named.
bool ReadFileServiceSettings(const std::string& path, FileServiceSettings& settings,
                             std::string& error);

}  // namespace vortaq::fileservice
