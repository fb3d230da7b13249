// Conversions of server administration's texts, lists and events between
// the components' and the engine's forms.
#include "components/types/server_admin_types.h"

#include "base/short_string.h"
#include "db/values/engine_text.h"

namespace vortaq::components {

// Copies the description unchanged, so the caller must already have put it in the engine's form,
// as EngineEventOf does. LastRun has no counterpart in the values and stays as TConfigEvent
// initializes it.
TConfigEvent EngineEvent(const TEventValues& Values) {
  TConfigEvent event;
  event.Description = Values.Description;
  event.RunType = static_cast<std::uint8_t>(Values.RunType);
  event.StartDate = Values.StartDate;
  event.EndDate = Values.EndDate;
  event.StartTime = Values.StartTime;
  event.EndTime = Values.EndTime;
  event.Interval = Values.Interval;
  event.Days = Values.Days;
  // The engine counts days from 1 while the enumerators are used from 0, so ordinal 0 is stored as
  // 1. ComponentEvent subtracts the same 1; change both together.
  event.DayOfMonth = static_cast<std::uint8_t>(Values.DayOfMonth + 1);
  event.DayOfWeek = static_cast<std::uint8_t>(Values.DayOfWeek + 1);
  event.Months = Values.Months;
  return event;
}

TEventValues ComponentEvent(const TConfigEvent& Event) {
  TEventValues values;
  values.Description = Event.Description;
  // A run type beyond rtMonthly falls back to rtOnce, so the cast cannot yield a value outside the
  // enumeration.
  values.RunType = Event.RunType <= rtMonthly ? static_cast<TEventRunType>(Event.RunType) : rtOnce;
  values.StartDate = Event.StartDate;
  values.EndDate = Event.EndDate;
  values.StartTime = Event.StartTime;
  values.EndTime = Event.EndTime;
  values.Interval = Event.Interval;
  values.Days = Event.Days;
  // A day out of range would make an enumerator that does not exist.
  if (Event.DayOfMonth >= 1 && Event.DayOfMonth <= mdLastDayOfWeek + 1)
    values.DayOfMonth = static_cast<TEventDayOfMonth>(Event.DayOfMonth - 1);
  // A stored 0 or anything above wdSaturday + 1 is skipped, and the day keeps the initial value of
  // TEventValues.
  if (Event.DayOfWeek >= 1 && Event.DayOfWeek <= wdSaturday + 1)
    values.DayOfWeek = static_cast<TEventDayOfWeek>(Event.DayOfWeek - 1);
  values.Months = Event.Months;
  return values;
}

std::string AdminIn(const std::string& Value) {
  // Converted first and cut second, because the conversion can change the number of bytes and the
  // limit concerns the engine's form.
  return CutShortText(db::ToEngineText(Value));
}
std::string AdminOut(const std::string& Value) {
  return db::FromEngineText(Value);
}

// Keeps the order of the list, with its duplicates and empty entries; an empty list gives an empty
// vector.
std::vector<std::string> AdminInList(const db::TStrings& List) {
  std::vector<std::string> names;
  for (int i = 0; i < List.Count(); ++i) names.push_back(AdminIn(List[i]));
  return names;
}

TConfigEvent EngineEventOf(const std::string& Description, TEventRunType RunType,
                           TDateTime StartDate, TDateTime EndDate, TDateTime StartTime,
                           TDateTime EndTime, std::uint16_t Interval, const TEventDays& Days,
                           TEventDayOfMonth DayOfMonth, TEventDayOfWeek DayOfWeek,
                           const TEventMonths& Months) {
  // The braces fill TEventValues by position. The four dates and times share one type, so swapping
  // two of them would still compile.
  return EngineEvent({AdminIn(Description), RunType, StartDate, EndDate, StartTime, EndTime,
                      Interval, Days, DayOfMonth, DayOfWeek, Months});
}

void PutComponentEvent(const TConfigEvent& Event, std::string& Description, TEventRunType& RunType,
                       TDateTime& StartDate, TDateTime& EndDate, TDateTime& StartTime,
                       TDateTime& EndTime, std::uint16_t& Interval, TEventDays& Days,
                       TEventDayOfMonth& DayOfMonth, TEventDayOfWeek& DayOfWeek,
                       TEventMonths& Months, TDateTime& LastRun) {
  // The day and run type checks of ComponentEvent apply here too, so the references receive only
  // existing enumerators.
  const TEventValues v = ComponentEvent(Event);
  // ComponentEvent leaves the description in the engine's form, so it is decoded here.
  Description = AdminOut(v.Description);
  RunType = v.RunType;
  StartDate = v.StartDate;
  EndDate = v.EndDate;
  StartTime = v.StartTime;
  EndTime = v.EndTime;
  Interval = v.Interval;
  Days = v.Days;
  DayOfMonth = v.DayOfMonth;
  DayOfWeek = v.DayOfWeek;
  Months = v.Months;
  // Read straight from the event, since TEventValues does not carry it.
  LastRun = Event.LastRun;
}

}  // namespace vortaq::components
