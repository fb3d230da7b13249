/*
 * Turns engine records and the program's own messages into single lines and writes them to a file
 * descriptor. Write builds its line through Format, Line builds its own from Prefix and
 * EscapeControls, and both end in Emit, which writes under FLock. Reopen swaps the descriptor
 * under the same lock, so no line goes to a descriptor that is being closed. Before Open succeeds,
 * lines go to descriptor 2.
 */
#include "server/host/host_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "library/os/process.h"
#include "library/text/code_page.h"
#include "library/values/date_time_text.h"
#include "server/config/configuration.h"

namespace vortaq {

namespace {

// Indexed by a record's EventType, so the order must follow the numeric event values. A value past
// the end is still logged by number: with these 18 names, 18 prints as "le18".
constexpr const char* kEventNames[] = {
    "leNone",
    "leServerStart",
    "leServerStop",
    "leConnect",
    "leReconnect",
    "leDisconnect",
    "leLogin",
    "leLogout",
    "leDeadSession",
    "leNoSession",
    "leAddressBlock",
    "leMaxConnect",
    "leInvalidLogin",
    "leLoginDenied",
    "leConfiguration",
    "leScheduledEvent",
    "leEncryptionMismatch",
    "leVersionMismatch",
};

// O_CLOEXEC keeps the descriptor out of programs the server starts. The mode 0640 matters only
// when the file is created, and the umask still applies to it.
int OpenAppend(const std::string& Path) {
  return ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
}

THostLogLevel LevelOf(std::uint8_t Category) {
  switch (Category) {
    case lcWarning:
      return THostLogLevel::Warning;
    case lcError:
      return THostLogLevel::Error;
    default:
      return THostLogLevel::Information;
  }
}

}  // namespace

namespace {

// Ansi: Text is in the engine's code page (else UTF-8 already).
std::string EscapeControls(std::string_view Text, bool Ansi) {
  std::string escaped;
  escaped.reserve(Text.size());
  for (const char c : Text) {
    // Without the cast, a platform with signed char would see bytes from 0x80 up as negative,
    // hence below 0x20, and would escape all UTF-8 text beyond ASCII.
    const auto b = static_cast<unsigned char>(c);
    // The code page leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D unassigned;
    // they would reach the line as C1 control characters.
    const bool unassigned = Ansi && (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D);
    if (b < 0x20 || b == 0x7F || unassigned) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      escaped += hex;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string EscapeLogText(std::string_view Text) {
  // Escaping must come before the conversion: it tests single code-page bytes, and in UTF-8 a byte
  // such as 0x81 can be a regular part of a longer character.
  return AnsiToUtf8(EscapeControls(Text, true));
}

THostLog::~THostLog() {
  if (FFile > 2) ::close(FFile);
}

bool THostLog::Open(const std::string& Target, std::string& Error) {
  FTarget = Target;
  FJournal = Target == "journal";
  if (FJournal || Target == "stderr") {
    // The journal and stderr share descriptor 2 and differ only in the prefix that FJournal
    // selects.
    FFile = 2;
    return true;
  }
  const int fd = OpenAppend(Target);
  if (fd < 0) {
    Error = Target + ": cannot open the log file (" + std::strerror(errno) + ")";
    return false;
  }
  FFile = fd;
  return true;
}

bool THostLog::Reopen(std::string& Error) {
  std::lock_guard<std::mutex> lock(FLock);
  if (FFile <= 2) return true;
  // The new descriptor is opened before the old one is closed, so a failure leaves logging as it
  // was.
  const int fd = OpenAppend(FTarget);
  if (fd < 0) {
    Error = FTarget + ": cannot reopen the log file (" + std::strerror(errno) + ")";
    return false;
  }
  ::close(FFile);
  FFile = fd;
  return true;
}

std::string THostLog::Prefix(THostLogLevel Level, double DateTime) const {
  static constexpr const char* kWords[] = {"INFO", "WARN", "ERROR"};
  static constexpr const char* kPriorities[] = {"<6>", "<4>", "<3>"};
  // Both tables follow the order of THostLogLevel: Warning is 1 and gives "<4>WARN" for the
  // journal, or the date and "WARN" elsewhere.
  const int index = static_cast<int>(Level);
  if (FJournal) return std::string(kPriorities[index]) + kWords[index];
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", DateTime) + " " + kWords[index];
}

std::string THostLog::Format(const TDataLogRecord& Record) const {
  std::string line = Prefix(LevelOf(Record.Category), Record.DateTime);
  line += ' ';
  line += Record.EventType < std::size(kEventNames) ? kEventNames[Record.EventType]
                                                    : "le" + std::to_string(Record.EventType);
  const std::string address = ReadLogText(Record.ClientAddress);
  if (!address.empty()) line += " " + EscapeLogText(address);
  const std::string user = ReadLogText(Record.ClientUser);
  if (!user.empty()) line += " user=" + EscapeLogText(user);
  if (Record.ClientRequest != 0)
    line += " req=" + EscapeLogText(ReadLogText(Record.ClientRequestName));
  if (Record.ClientThread != 0) line += " thr=" + std::to_string(Record.ClientThread);
  if (Record.ClientSession != 0) {
    char session[16];
    // Eight digits with leading zeros, so session 255 shows as 0x000000FF.
    std::snprintf(session, sizeof session, "0x%08X",
                  static_cast<std::uint32_t>(Record.ClientSession));
    line += " ses=";
    line += session;
  }
  line += ' ';
  line += EscapeLogText(ReadLogText(Record.Text));
  return line;
}

void THostLog::Write(const TDataLogRecord& Record) {
  Emit(Format(Record));
}

void THostLog::Line(THostLogLevel Level, std::string_view Text) {
  Emit(Prefix(Level, OSGetLocalDateTime()) + " " + EscapeControls(Text, false));
}

void THostLog::Emit(const std::string& Line) {
  // The line end joins the text before writing, so a single write can carry the whole line.
  const std::string whole = Line + "\n";
  std::lock_guard<std::mutex> lock(FLock);
  std::size_t done = 0;
  while (done < whole.size()) {
    const ssize_t n = ::write(FFile, whole.data() + done, whole.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere else to tell
    // A short write goes on from where it stopped: if 60 of 100 bytes went out, the next call
    // sends the other 40. The lock is held throughout, so no other line from this object gets in
    // between.
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace vortaq
