// Conversions of server administration's event days between the
// components' and the engine's numbering.
#include "components/types/server_admin_types.h"

namespace vortaq::components {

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
  event.DayOfMonth = static_cast<std::uint8_t>(Values.DayOfMonth + 1);
  event.DayOfWeek = static_cast<std::uint8_t>(Values.DayOfWeek + 1);
  event.Months = Values.Months;
  return event;
}

TEventValues ComponentEvent(const TConfigEvent& Event) {
  TEventValues values;
  values.Description = Event.Description;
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
  if (Event.DayOfWeek >= 1 && Event.DayOfWeek <= wdSaturday + 1)
    values.DayOfWeek = static_cast<TEventDayOfWeek>(Event.DayOfWeek - 1);
  values.Months = Event.Months;
  return values;
}

}  // namespace vortaq::components
