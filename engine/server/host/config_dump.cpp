/*
 * Writes a server configuration as readable text in sections: the server's settings first, then
 * one section for each user, database, procedure and event. Everything comes from a single
 * snapshot taken at the start, so the sections belong to the same state. Small helpers turn flags,
 * lists, dates and folders into text, and stored names, descriptions and addresses are escaped on
 * the way out. Passwords are never written, only whether one is set.
 */
#include "server/host/config_dump.h"

#include <string>
#include <vector>

#include "library/values/date_time_text.h"
#include "server/config/configuration.h"
#include "server/host/host_log.h"

namespace vortaq {

namespace {

const char* YesNo(bool Value) {
  return Value ? "true" : "false";
}

// The separator is written only once there is text before it, so "a" and "b" give "a, b" and an
// empty list gives an empty value.
std::string Joined(const std::vector<std::string>& List) {
  std::string text;
  for (const std::string& item : List) text += (text.empty() ? "" : ", ") + EscapeLogText(item);
  return text;
}

// Zero stands for a date that is not set. In the format, nn is the minutes, since mm is already
// the month.
std::string Date(double Value) {
  return Value == 0 ? "never" : FormatDateTime("yyyy-mm-dd hh:nn:ss", Value);
}

// One digit for each entry, the first entry leftmost: true, false, true gives "101".
std::string Flags(const bool* Flags, std::size_t Count) {
  std::string text;
  for (std::size_t i = 0; i < Count; ++i) text += Flags[i] ? '1' : '0';
  return text;
}

// Folders are stored with the engine's "\\"; the dump shows them as the
// system names them.
std::string SystemFolder(std::string Stored) {
  // The slashes are turned before the escaping, so whatever the escaping adds is left alone. The
  // parameter is a copy, and the stored folder keeps its form.
  for (char& c : Stored) c = c == '\\' ? '/' : c;
  return EscapeLogText(Stored);
}

// Shared by databases and procedures. The rights are written as one decimal number, and an empty
// list adds no line.
void Rights(const TConfigList<std::uint32_t>& Users, std::ostream& Out) {
  for (const auto& [pattern, rights] : Users)
    Out << "user " << EscapeLogText(pattern) << " = " << rights << "\n";
}

}  // namespace

void DumpConfiguration(const TConfiguration& Config, std::ostream& Out) {
  const TConfiguration::TSnapshot s = Config.Snapshot();
  Out << "[server]\n"
      << "deny_logins = " << YesNo(s.Server.DenyLogins) << "\n"
      << "max_connections = " << s.Server.MaxConnections << "\n"
      << "timeout = " << s.Server.Timeout << "\n"
      << "dead_session_interval = " << s.Server.DeadSessionInterval << "\n"
      << "dead_session_expires = " << s.Server.DeadSessionExpires << "\n"
      << "max_dead_sessions = " << s.Server.MaxDeadSessions << "\n"
      << "temporary_directory = " << SystemFolder(s.Server.TemporaryDirectory) << "\n"
      << "authorized_addresses = " << Joined(s.Server.AuthorizedAddresses) << "\n"
      << "blocked_addresses = " << Joined(s.Server.BlockedAddresses) << "\n";
  for (const auto& [name, user] : s.Users) {
    // The password line depends only on whether the stored text is empty; the mask has a fixed
    // length and tells nothing about the real one.
    Out << "\n[user " << EscapeLogText(name) << "]\n"
        << "full_name = " << EscapeLogText(user.FullName) << "\n"
        << "password = " << (user.Password.empty() ? "(none)" : "********") << "\n"
        << "description = " << EscapeLogText(user.Description) << "\n"
        << "administrator = " << YesNo(user.Administrator) << "\n"
        << "max_connections = " << user.MaxConnections << "\n";
  }
  for (const auto& [name, database] : s.Databases) {
    Out << "\n[database " << EscapeLogText(name) << "]\n"
        << "description = " << EscapeLogText(database.Description) << "\n"
        << "path = " << SystemFolder(database.Path) << "\n";
    Rights(database.AuthorizedUsers, Out);
  }
  for (const auto& [name, procedure] : s.Procedures) {
    Out << "\n[procedure " << EscapeLogText(name) << "]\n"
        << "description = " << EscapeLogText(procedure.Description) << "\n";
    Rights(procedure.AuthorizedUsers, Out);
  }
  // Indexed by RunType, so 0 is "once" and 4 is "monthly"; the order must not change.
  static constexpr const char* kRunTypes[] = {"once", "hourly", "daily", "weekly", "monthly"};
  for (const auto& [name, event] : s.Events) {
    // A run type of 5 or more is outside the table and is written as its number. Date and time are
    // stored apart and added before formatting, so "never" appears when their sum is zero. The int
    // casts make small integer fields print as numbers, not characters.
    Out << "\n[event " << EscapeLogText(name) << "]\n"
        << "description = " << EscapeLogText(event.Description) << "\n"
        << "run_type = "
        << (event.RunType < 5 ? kRunTypes[event.RunType] : std::to_string(event.RunType)) << "\n"
        << "start = " << Date(event.StartDate + event.StartTime) << "\n"
        << "end = " << Date(event.EndDate + event.EndTime) << "\n"
        << "interval = " << event.Interval << "\n"
        << "days = " << Flags(event.Days.data(), event.Days.size()) << "\n"
        << "day_of_month = " << int(event.DayOfMonth) << "\n"
        << "day_of_week = " << int(event.DayOfWeek) << "\n"
        << "months = " << Flags(event.Months.data(), event.Months.size()) << "\n"
        << "last_run = " << Date(event.LastRun) << "\n";
  }
}

}  // namespace vortaq
