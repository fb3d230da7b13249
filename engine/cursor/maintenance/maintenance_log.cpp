// Log lines of table maintenance.
#include "cursor/maintenance/maintenance_log.h"

#include <cmath>
#include <cstdio>

namespace vortaq {

// Text helpers for the log of a maintenance run. One cuts a line to kMaxMaintenanceLogLine bytes,
// leaving a shorter one whole; the other writes a fractional day count as day/month/year and time.
std::string CutLogLine(std::string_view Line) {
  return std::string(Line.substr(0, kMaxMaintenanceLogLine));
}

std::string MaintenanceDateTime(double Value) {
  // Day 0 is 1899-12-30; 693594 days lie between 0001-01-01 and it.
  if (!std::isfinite(Value) || Value < -693593.0 || Value >= 2958466.0) {
    // NaN, infinities and days outside years 1 to 9999 stop here, before the integer casts below.
    return "00/00/0000 00:00:00";
  }
  const double whole = std::floor(Value);
  auto ms = static_cast<std::int64_t>(std::llround((Value - whole) * 86400000.0));
  auto day = static_cast<std::int64_t>(whole);
  // Rounding can fill the day: a fraction of 0.9999999999 gives 86400000 ms, so midnight of the
  // next day.
  if (ms >= 86400000) {
    ms -= 86400000;
    ++day;
  }
  // Civil date from days since 1970-01-01 (1899-12-30 is day -25569).
  const std::int64_t z = day - 25569 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // Years run from 1 March, putting the leap day last. Day 2 has yoe 299, doy 306 and mp 10: 1
  // January 1900.
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  const std::int64_t seconds = ms / 1000;
  char text[40];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", static_cast<int>(d),
                static_cast<int>(m), static_cast<int>(y), static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

}  // namespace vortaq
