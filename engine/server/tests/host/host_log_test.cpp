// The program's log lines: one line per event whatever its texts hold, the
// fields of a record in their places, the journal's priorities, and a log
// file that moves away being followed after a reopen.
#include "server/host/host_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "server/config/configuration.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace host_log_test {

using testing::ReadSystemFile;
using testing::TempFolder;

TEST(HostLogEscape, ControlCharactersNeverReachTheLine) {
  // Each text is paired with its expected line. The NUL case gives its length, 5, because a plain
  // literal would end at the NUL. The literal after \x81 is split because the following "b" is a
  // hex digit and would join the escape. Backslashes pass unchanged, so an escaped line cannot
  // always be turned back into its exact text.
  const struct {
    std::string text, line;
  } cases[] = {
      {"plain text", "plain text"},
      {"two\nlines", "two\\x0Alines"},
      {"cr\rlf\r\n", "cr\\x0Dlf\\x0D\\x0A"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"tab\tesc\x1b[31m", "tab\\x09esc\\x1B[31m"},
      {"del\x7f", "del\\x7F"},
      {"C:\\dados\\loja", "C:\\dados\\loja"},
      // The code page's letters become UTF-8; its unassigned bytes, C1
      // controls once converted, are escaped.
      {"Jo\xe3o S\xe1", "Jo\xc3\xa3o S\xc3\xa1"},
      {"a\x81"
       "b\x9d",
       "a\\x81b\\x9D"},
      {"\x80", "\xe2\x82\xac"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeLogText(c.text), c.line) << c.text;
}

// Fills only the fields that every line shows; a test adds the client's fields itself when it
// needs them.
TDataLogRecord Record(TLogCategory Category, TLogEventType Event, const std::string& Text) {
  TDataLogRecord r;
  // The whole part counts days and the fraction is the time of day, so .5 is noon.
  r.DateTime = 46143.5;  // 2026-05-01 12:00:00
  r.Category = Category;
  r.EventType = Event;
  StoreLogText(r.Text, Text);
  return r;
}

TEST(HostLogFormat, ARecordsFieldsAreInTheirPlaces) {
  THostLog log;
  std::string error;
  // Open comes before Format because the destination decides the line's start: a date and time
  // here, a priority for the journal.
  ASSERT_TRUE(log.Open("stderr", error));
  TDataLogRecord r = Record(lcWarning, leMaxConnect, "Maximum connections reached");
  StoreLogText(r.ClientAddress, "10.0.0.5");
  StoreLogText(r.ClientUser, "ann");
  r.ClientRequest = 1;
  StoreLogText(r.ClientRequestName, "REQUEST_LOGIN");
  r.ClientThread = 1234;
  // The session is printed as eight hex digits, so this value gains two leading zeros: 0x005A1F00.
  r.ClientSession = 0x5A1F00;
  EXPECT_EQ(log.Format(r),
            "2026-05-01 12:00:00 WARN leMaxConnect 10.0.0.5 user=ann req=REQUEST_LOGIN thr=1234 "
            "ses=0x005A1F00 "
            "Maximum connections reached");
  // Without a client only the event and the text follow the level.
  EXPECT_EQ(log.Format(Record(lcError, leConfiguration, "Bad")),
            "2026-05-01 12:00:00 ERROR leConfiguration Bad");
  EXPECT_EQ(log.Format(Record(lcInformation, leServerStart, "Up")),
            "2026-05-01 12:00:00 INFO leServerStart Up");
}

TEST(HostLogFormat, AUserNameCannotForgeALine) {
  THostLog log;
  std::string error;
  ASSERT_TRUE(log.Open("stderr", error));
  // The part after the line break imitates a complete log line, which would pass for a real event
  // if the break were written as it is.
  TDataLogRecord r =
      Record(lcWarning, leInvalidLogin, "Invalid login\n2026-05-01 12:00:01 INFO leLogin ok");
  StoreLogText(r.ClientUser, "ann\nroot");
  const std::string line = log.Format(r);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find("user=ann\\x0Aroot"), std::string::npos) << line;
}

TEST(HostLogFormat, TowardsTheJournalALineStartsWithItsPriority) {
  THostLog log;
  std::string error;
  ASSERT_TRUE(log.Open("journal", error));
  // The journal line has no date or time. The number is the syslog priority: 6 for information, 4
  // for warning, 3 for error.
  EXPECT_EQ(log.Format(Record(lcInformation, leLogin, "a")), "<6>INFO leLogin a");
  EXPECT_EQ(log.Format(Record(lcWarning, leLogin, "a")), "<4>WARN leLogin a");
  EXPECT_EQ(log.Format(Record(lcError, leLogin, "a")), "<3>ERROR leLogin a");
}

TEST(HostLogFile, LinesAreAppendedAndAReopenFollowsAMovedFile) {
  TempFolder folder;
  const std::string path = folder.System("server.log");
  // Existing content shows that Open appends; a truncating open would lose this line.
  testing::WriteSystemFile(path, "earlier line\n");
  THostLog log;
  std::string error;
  ASSERT_TRUE(log.Open(path, error)) << error;
  log.Write(Record(lcInformation, leServerStart, "first"));
  // On POSIX, a rename does not affect an open file, so the log goes on writing to the moved one
  // until Reopen opens the path again.
  ASSERT_EQ(std::rename(path.c_str(), (path + ".1").c_str()), 0);
  log.Line(THostLogLevel::Information, "second\tstill old");
  ASSERT_TRUE(log.Reopen(error)) << error;
  log.Line(THostLogLevel::Warning, "third");
  const std::string old = ReadSystemFile(path + ".1");
  // rfind from position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(old.rfind("earlier line\n", 0), 0u) << old;
  EXPECT_NE(old.find("INFO leServerStart first\n"), std::string::npos) << old;
  EXPECT_NE(old.find("INFO second\\x09still old\n"), std::string::npos) << old;
  const std::string fresh = ReadSystemFile(path);
  EXPECT_NE(fresh.find("WARN third\n"), std::string::npos) << fresh;
  EXPECT_EQ(fresh.find("first"), std::string::npos);
}

TEST(HostLogFile, AFailedReopenKeepsTheOldFile) {
  TempFolder folder;
  const std::string path = folder.System("sub/server.log");
  std::filesystem::create_directories(folder.System("sub"));
  THostLog log;
  std::string error;
  ASSERT_TRUE(log.Open(path, error)) << error;
  // Moving the folder away leaves the path without a parent, so the file cannot be created there
  // and Reopen must fail.
  ASSERT_EQ(std::rename(folder.System("sub").c_str(), folder.System("moved").c_str()), 0);
  EXPECT_FALSE(log.Reopen(error));
  EXPECT_NE(error.find("cannot reopen"), std::string::npos) << error;
  // The line must land in the moved file, which shows that the failed Reopen left the old file
  // open.
  log.Line(THostLogLevel::Information, "kept");
  EXPECT_NE(ReadSystemFile(folder.System("moved/server.log")).find("kept"), std::string::npos);
  // A first Open in a folder that does not exist fails too; the log does not create folders.
  EXPECT_FALSE(log.Open(folder.System("none/server.log"), error));
}

}  // namespace host_log_test
}  // namespace
}  // namespace vortaq
