// THostLog: where the server program's log lines go, one line per event.
//
// A line is "<date time> <LEVEL> <event> [<address>] [user=..] [req=..]
// [thr=..] [ses=0x..] <text>" (fields without a value left out). Towards
// the journal the date is left to the journal and the line starts with the
// syslog priority ("<6>" information, "<4>" warning, "<3>" error) instead.
// Every text that came from outside (user names, addresses, statements in
// the server's messages) is escaped first: control characters and the
// code page's unassigned bytes become \xNN, so one event is always exactly
// one line and no text can forge another line. The engine's texts are in
// its code page and are written as UTF-8.
//
// Lines are written whole with one write() under a lock; a file is opened
// for appending, so several writers and log rotation both work. Reopen
// (after SIGHUP) opens the path again and switches to it only when that
// worked, so a failed reopen keeps the old file.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "server/server/log_record.h"

namespace vortaq {

enum class THostLogLevel { Information, Warning, Error };

class THostLog {
 public:
  // Target: "journal", "stderr" or a file path. False with Error when the
  // file cannot be opened.
  bool Open(const std::string& Target, std::string& Error);
  ~THostLog();

  // Opens a file target again; false (keeping the old one) on failure.
  bool Reopen(std::string& Error);

  // One of the server's log records.
  void Write(const TDataLogRecord& Record);
  // One line of the program's own (UTF-8 text; control characters
  // escaped).
  void Line(THostLogLevel Level, std::string_view Text);

  // The line Write gives for Record, without its line end (for tests).
  std::string Format(const TDataLogRecord& Record) const;

 private:
  std::string Prefix(THostLogLevel Level, double DateTime) const;
  void Emit(const std::string& Line);

  std::mutex FLock;
  std::string FTarget;
  bool FJournal = false;
  int FFile = 2;
};

// Text with control characters and unassigned code-page bytes escaped,
// then made UTF-8.
std::string EscapeLogText(std::string_view Text);

}  // namespace vortaq
