// The database server's configuration as the engine's administration
// operations see it: the value types of users, events and settings, and
// the operations they forward to. The server's own configuration
// implements the interface; the engine never links against it.
//
// Every operation reports "not found", "already exists" and a folder that
// cannot be made by its Boolean result and changes nothing when it fails;
// a change is saved before it returns. None checks names for emptiness or
// reserved words: the callers do.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vortaq {

struct TConfigUser {
  std::string FullName;
  std::string Password;
  std::string Description;
  bool Administrator = false;
  std::uint16_t MaxConnections = 100;
  std::uint16_t CurConnections = 0;  // memory only
};

enum TEventRunType : std::uint8_t { rtOnce, rtHourly, rtDaily, rtWeekly, rtMonthly };
using TConfigDays = std::array<bool, 7>;     // Sunday first
using TConfigMonths = std::array<bool, 12>;  // January first

// One scheduled event. Days are stored as they travel: DayOfMonth 1-31, or
// 32-36 for the first to fourth and the last DayOfWeek of the month;
// DayOfWeek 1-7 with 1 Sunday.
struct TConfigEvent {
  std::string Description;
  std::uint8_t RunType = rtOnce;
  double StartDate = 0, EndDate = 0, StartTime = 0, EndTime = 0;
  std::uint16_t Interval = 0;
  TConfigDays Days{};
  std::uint8_t DayOfMonth = 1;
  std::uint8_t DayOfWeek = 1;
  TConfigMonths Months{};
  double LastRun = 0;
  bool InProgress = false;  // memory only
  double StartRun = 0;      // memory only
};

// The settings and the address lists as one value.
struct TConfigServerSettings {
  bool DenyLogins = false;
  std::uint16_t MaxConnections = 65535;
  std::uint16_t Timeout = 300;
  std::uint16_t DeadSessionInterval = 30;
  std::uint16_t DeadSessionExpires = 43200;
  std::uint16_t MaxDeadSessions = 64;
  std::string TemporaryDirectory;
  std::vector<std::string> AuthorizedAddresses;
  std::vector<std::string> BlockedAddresses;
};

class TDataServerConfiguration {
 public:
  virtual ~TDataServerConfiguration() = default;

  virtual std::vector<std::string> GetUserList() const = 0;
  virtual bool GetUser(std::string_view UserName, TConfigUser& User) const = 0;
  virtual bool AddUser(std::string_view UserName, std::string_view UserPassword,
                       std::string_view UserDescription, bool IsAdministrator, std::uint16_t MaxConnect) = 0;
  virtual bool ModifyUser(std::string_view UserName, std::string_view UserPassword,
                          std::string_view UserDescription, bool IsAdministrator, std::uint16_t MaxConnect) = 0;
  virtual bool ModifyUserPassword(std::string_view UserName, std::string_view UserPassword) = 0;
  virtual bool DeleteUser(std::string_view UserName) = 0;

  virtual std::vector<std::string> GetAllDatabaseList() const = 0;
  virtual bool GetDatabase(std::string_view DatabaseName, std::string& DatabaseDescription,
                           std::string& DataPath) const = 0;
  // DirectoryError: the folder could not be made.
  virtual bool AddDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                           std::string_view DataPath, bool& DirectoryError) = 0;
  virtual bool ModifyDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                              std::string_view DataPath, bool& DirectoryError) = 0;
  virtual bool DeleteDatabase(std::string_view DatabaseName) = 0;
  virtual bool GetDatabaseUserList(std::string_view DatabaseName, std::vector<std::string>& List) const = 0;
  virtual bool GetDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                               std::uint32_t& Rights) const = 0;
  virtual bool AddDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                               std::uint32_t Rights) = 0;
  virtual bool ModifyDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                  std::uint32_t Rights) = 0;
  virtual bool DeleteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser) = 0;

  virtual std::vector<std::string> GetAllProcedureList() const = 0;
  virtual bool GetProcedure(std::string_view ProcedureName, std::string& ProcedureDescription) const = 0;
  virtual bool AddProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) = 0;
  virtual bool ModifyProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) = 0;
  virtual bool DeleteProcedure(std::string_view ProcedureName) = 0;
  virtual bool GetProcedureUserList(std::string_view ProcedureName, std::vector<std::string>& List) const = 0;
  virtual bool GetProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                std::uint32_t& Rights) const = 0;
  virtual bool AddProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                std::uint32_t Rights) = 0;
  virtual bool ModifyProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                   std::uint32_t Rights) = 0;
  virtual bool DeleteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser) = 0;

  virtual std::vector<std::string> GetEventList() const = 0;
  virtual bool GetEvent(std::string_view EventName, TConfigEvent& Event) const = 0;
  virtual bool AddEvent(std::string_view EventName, const TConfigEvent& Event) = 0;
  virtual bool ModifyEvent(std::string_view EventName, const TConfigEvent& Event) = 0;
  virtual bool DeleteEvent(std::string_view EventName) = 0;

  virtual TConfigServerSettings GetServer() const = 0;
};

}  // namespace vortaq
