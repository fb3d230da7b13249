// The types of server administration shared by the engine component (a
// server engine's own administration) and the session component (the same
// over the network), and their conversions to the engine's forms.
//
// Rights travel as a word in which right ordinal n is bit n (drRead 1,
// drInsert 2, ... drRestore 1024; prExecute 1); bits beyond the last right
// are dropped on the way back. The engine numbers the days of an event
// from 1 (day of month 1-36, day of week 1-7 with Sunday 1), the
// components from 0: the conversions add and subtract that 1.
//
// Texts go to the engine in its text form cut to a short text, and come
// back as the components' text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/engine/server_configuration.h"
#include "core/sessions/data_session.h"
#include "db/classes/sets.h"
#include "db/classes/strings.h"
#include "library/values/date_time.h"

namespace vortaq::components {

using vortaq::TDatabaseRight;
using TDatabaseRights = db::TSet<TDatabaseRight>;

enum TProcedureRight : std::uint8_t { prExecute = 0 };
using TProcedureRights = db::TSet<TProcedureRight>;

using vortaq::TEventRunType;

// The week days (Sunday first) and months (January first) an event may
// run on.
using TEventDays = std::array<bool, 7>;
using TEventMonths = std::array<bool, 12>;

enum TEventDayOfMonth : std::uint8_t {
  md1st = 0,
  md2nd, md3rd, md4th, md5th, md6th, md7th, md8th, md9th, md10th,
  md11th, md12th, md13th, md14th, md15th, md16th, md17th, md18th, md19th, md20th,
  md21st, md22nd, md23rd, md24th, md25th, md26th, md27th, md28th, md29th, md30th,
  md31st = 30,
  mdFirstDayOfWeek,
  mdSecondDayOfWeek,
  mdThirdDayOfWeek,
  mdFourthDayOfWeek,
  mdLastDayOfWeek = 35,
};

enum TEventDayOfWeek : std::uint8_t {
  wdSunday = 0,
  wdMonday,
  wdTuesday,
  wdWednesday,
  wdThursday,
  wdFriday,
  wdSaturday = 6,
};

inline std::uint16_t DatabaseRightsToWord(TDatabaseRights Rights) {
  return static_cast<std::uint16_t>(Rights.Bits() & 0x7FF);
}
inline TDatabaseRights WordToDatabaseRights(std::uint32_t Word) {
  return TDatabaseRights::FromBits(Word & 0x7FF);
}
inline std::uint16_t ProcedureRightsToWord(TProcedureRights Rights) {
  return static_cast<std::uint16_t>(Rights.Bits() & 1);
}
inline TProcedureRights WordToProcedureRights(std::uint32_t Word) {
  return TProcedureRights::FromBits(Word & 1);
}

// One event's values as the components hand them over (the last run is
// only read back).
struct TEventValues {
  std::string Description;
  TEventRunType RunType = rtOnce;
  double StartDate = 0, EndDate = 0, StartTime = 0, EndTime = 0;
  std::uint16_t Interval = 0;
  TEventDays Days{};
  TEventDayOfMonth DayOfMonth = md1st;
  TEventDayOfWeek DayOfWeek = wdSunday;
  TEventMonths Months{};
};

// The engine's event of these values (days counted from 1).
TConfigEvent EngineEvent(const TEventValues& Values);
// The values of the engine's event; a day the engine holds out of range
// comes back as the first of its kind.
TEventValues ComponentEvent(const TConfigEvent& Event);

// A component's text as the engine takes it, and back.
std::string AdminIn(const std::string& Value);
std::string AdminOut(const std::string& Value);
// The engine's names of a component's list.
std::vector<std::string> AdminInList(const db::TStrings& List);

// Clears List, lets Fill fill the engine's names and copies them over; a
// failing Fill leaves List empty.
template <class F>
void FillAdminList(db::TStrings& List, F&& Fill) {
  List.Clear();
  std::vector<std::string> names;
  Fill(names);
  List.BeginUpdate();
  try {
    for (const std::string& name : names) List.Add(AdminOut(name));
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

// The engine's event of a component's arguments.
TConfigEvent EngineEventOf(const std::string& Description, TEventRunType RunType,
                           TDateTime StartDate, TDateTime EndDate, TDateTime StartTime,
                           TDateTime EndTime, std::uint16_t Interval, const TEventDays& Days,
                           TEventDayOfMonth DayOfMonth, TEventDayOfWeek DayOfWeek,
                           const TEventMonths& Months);
// The engine's event into a component's out-parameters.
void PutComponentEvent(const TConfigEvent& Event, std::string& Description, TEventRunType& RunType,
                       TDateTime& StartDate, TDateTime& EndDate, TDateTime& StartTime,
                       TDateTime& EndTime, std::uint16_t& Interval, TEventDays& Days,
                       TEventDayOfMonth& DayOfMonth, TEventDayOfWeek& DayOfWeek,
                       TEventMonths& Months, TDateTime& LastRun);

}  // namespace vortaq::components
