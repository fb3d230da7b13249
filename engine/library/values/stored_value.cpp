#include "library/values/stored_value.h"

#include <cmath>

namespace vortaq {

bool LoadDateValue(const unsigned char* p, std::int32_t& dayNumber) {
  const auto d = static_cast<std::int32_t>(LoadLE32(p));
  if (d < 1 || d > kMaxDayNumber) return false;
  dayNumber = d;
  return true;
}

bool LoadTimeValue(const unsigned char* p, std::int32_t& msOfDay) {
  const auto t = static_cast<std::int32_t>(LoadLE32(p));
  if (t < 0 || t >= kMSecsPerDay) return false;
  msOfDay = t;
  return true;
}

bool LoadTimeStampValue(const unsigned char* p, std::int32_t& dayNumber, std::int32_t& msOfDay) {
  // Rounded to whole milliseconds, from day 1 to the end of 9999-12-31;
  // every such count is exact in a double. NaN fails both tests.
  const double v = std::round(LoadDoubleLE(p));
  if (!(v >= static_cast<double>(kMSecsPerDay)) ||
      !(v < (static_cast<double>(kMaxDayNumber) + 1) * kMSecsPerDay))
    return false;
  const auto total = static_cast<std::int64_t>(v);
  dayNumber = static_cast<std::int32_t>(total / kMSecsPerDay);
  msOfDay = static_cast<std::int32_t>(total % kMSecsPerDay);
  return true;
}

}  // namespace vortaq
