// Date and time functions: EXTRACT, the millisecond splitters
// (YEARSFROMMSECS ... MSECSFROMMSECS), CURRENT_DATE, CURRENT_TIME,
// CURRENT_TIMESTAMP and CURRENT_GUID.
//
// EXTRACT reads a date (day number), a time (milliseconds of the day) or a
// timestamp (milliseconds, rounded to a whole number and split into both);
// a part its source lacks, and every part of a value outside the calendar,
// is 0. Weeks are ISO 8601 weeks and days of the week run from 1 (Monday)
// to 7 (Sunday). The current date and time are the machine's local ones,
// read once per call.
#include <cmath>
#include <cstring>
#include <ctime>

#include "exp_function_support.h"
#include "library/expression/exp_functions.h"
#include "library/os/process.h"
#include "library/values/calendar.h"
#include "library/values/date_time.h"
#include "library/values/day_number.h"
#include "library/values/rtl_errors.h"

namespace vortaq {

using namespace expvalue;

namespace {

// A date and a time of day; Valid is false for a timestamp outside the
// calendar or no number at all.
struct DateAndTime {
  bool HasDate = false;
  bool HasTime = false;
  std::int32_t Day = 0;
  std::int32_t MSecs = 0;
};

DateAndTime SplitSource(const TExpToken& Source) {
  DateAndTime v;
  const std::uint8_t* p = Bytes(Source);
  switch (Source.DataType) {
    case ftDate:
      v.HasDate = true;
      v.Day = Load<std::int32_t>(p);
      break;
    case ftTime:
      v.HasTime = true;
      v.MSecs = Load<std::int32_t>(p);
      break;
    case ftTimeStamp: {
      const double ms = std::nearbyint(Load<double>(p));
      // Beyond 9999-12-31 (or not a number) nothing splits.
      constexpr double kLimit = (static_cast<double>(kMaxDayNumber) + 1) * kMSecsPerDay;
      if (!(ms >= 0 && ms < kLimit)) break;
      const auto whole = static_cast<std::int64_t>(ms);
      v.HasDate = v.HasTime = true;
      v.Day = static_cast<std::int32_t>(whole / kMSecsPerDay);
      v.MSecs = static_cast<std::int32_t>(whole % kMSecsPerDay);
      break;
    }
    default:
      break;
  }
  return v;
}

std::int32_t DatePart(TExpOperator Part, std::int32_t Day) {
  int year = 0, month = 0, day = 0;
  switch (Part) {
    case eoEXTRACTYEAR:
    case eoEXTRACTMONTH:
    case eoEXTRACTDAY:
      if (!DecodeDayNumber(Day, year, month, day)) return 0;
      return Part == eoEXTRACTYEAR ? year : (Part == eoEXTRACTMONTH ? month : day);
    case eoEXTRACTWEEK:
      return IsoWeekOfYear(Day);
    case eoEXTRACTDAYOFWEEK:
      if (!DecodeDayNumber(Day, year, month, day)) return 0;
      return IsoDayOfWeek(Day);
    case eoEXTRACTDAYOFYEAR:
      return DayOfTheYear(Day);
    default:
      return 0;
  }
}

std::int32_t TimePart(TExpOperator Part, std::int32_t MSecs) {
  int hour = 0, minute = 0, second = 0, msec = 0;
  SplitMSecs(MSecs, hour, minute, second, msec);
  switch (Part) {
    case eoEXTRACTHOUR:
      return hour;
    case eoEXTRACTMINUTE:
      return minute;
    case eoEXTRACTSECOND:
      return second;
    case eoEXTRACTMSECOND:
      return msec;
    default:
      return 0;
  }
}

bool IsTimePart(TExpOperator Part) {
  return Part >= eoEXTRACTHOUR && Part <= eoEXTRACTMSECOND;
}

// The millisecond count of a splitter's argument, truncated to 64 bits.
std::int64_t MSecsCount(const TExpToken& Source) {
  const long double x = std::trunc(GetFloatValue(Source.DataType, Bytes(Source)));
  constexpr long double kLimit = 9223372036854775808.0L;  // 2^63
  if (!(x >= -kLimit && x < kLimit)) throw EInvalidOp();
  return static_cast<std::int64_t>(x);
}

std::int32_t SplitMSecsCount(TExpOperator Op, std::int64_t MSecs) {
  switch (Op) {
    case eoMSECSYEARS:
      return static_cast<std::int32_t>(MsecsToYears(MSecs));
    case eoMSECSDAYS:
      return static_cast<std::int32_t>(MsecsToDays(MSecs));
    case eoMSECSHOURS:
      return static_cast<std::int32_t>(MsecsToHours(MSecs));
    case eoMSECSMINS:
      return static_cast<std::int32_t>(MsecsToMinutes(MSecs));
    case eoMSECSSECS:
      return static_cast<std::int32_t>(MsecsToSeconds(MSecs));
    default:
      return static_cast<std::int32_t>(MsecsToMsecs(MSecs));
  }
}

// The local date (day number) and time of day (milliseconds) now.
void LocalNow(std::int32_t& Day, std::int32_t& MSecs) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  if (!TryEncodeDayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, Day)) Day = 0;
  // A leap second reads as the last second of its minute.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  MSecs = ((local.tm_hour * 60 + local.tm_min) * 60 + second) * 1000 +
          static_cast<std::int32_t>(now.tv_nsec / 1000000);
}

}  // namespace

void ExtractDateTimePart(const TExpToken& Source, TExpToken& Result) {
  const TExpOperator part = Result.TokenOperator;
  const DateAndTime v = SplitSource(Source);
  std::int32_t value = 0;
  if (IsTimePart(part)) {
    if (v.HasTime) value = TimePart(part, v.MSecs);
  } else if (v.HasDate) {
    value = DatePart(part, v.Day);
  }
  Store<std::int32_t>(Room(Result, 4), value);
}

namespace expfunc {

void EvaluateDateTimeFunction(TExpToken& Node, const TExpEvaluateContext& Context) {
  const TExpOperator op = Node.TokenOperator;
  if (op >= eoEXTRACTYEAR && op <= eoEXTRACTMSECOND) {
    TExpToken* source = Arg(Node, 0);
    Eval(source, Context);
    if (ArgIsNull(source)) return SetNullResult(Node);
    return ExtractDateTimePart(*source, Node);
  }
  if (op >= eoMSECSYEARS && op <= eoMSECSMSECS) {
    TExpToken* source = Arg(Node, 0);
    Eval(source, Context);
    if (ArgIsNull(source)) return SetNullResult(Node);
    return Store<std::int32_t>(Room(Node, 4), SplitMSecsCount(op, MSecsCount(*source)));
  }
  std::int32_t day = 0;
  std::int32_t msecs = 0;
  switch (op) {
    case eoCURDATE:
      LocalNow(day, msecs);
      return Store<std::int32_t>(Room(Node, 4), day);
    case eoCURTIME:
      LocalNow(day, msecs);
      return Store<std::int32_t>(Room(Node, 4), msecs);
    case eoCURTIMESTAMP:
      LocalNow(day, msecs);
      return Store<double>(Room(Node, 8),
                           static_cast<double>(day) * kMSecsPerDay + static_cast<double>(msecs));
    case eoCURGUID: {
      const std::string guid = OSCreateGUIDString();
      return SetTextResult(Node, guid.data(), guid.size());
    }
    default:
      return;
  }
}

}  // namespace expfunc

}  // namespace vortaq
