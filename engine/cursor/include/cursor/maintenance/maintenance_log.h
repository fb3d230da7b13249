// The log lines of table verification, repair and upgrade: at most 255
// characters each, date-times as "dd/mm/yyyy hh:nn:ss" (the local time).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vortaq {

inline constexpr std::uint16_t REQUEST_REPAIRTABLE = 490;
inline constexpr std::uint16_t REQUEST_UPGRADETABLE = 500;

inline constexpr std::size_t kMaxMaintenanceLogLine = 255;

// Line cut to 255 characters.
std::string CutLogLine(std::string_view Line);

// A date-time value (days since 1899-12-30 and the fraction of the day) as
// "dd/mm/yyyy hh:nn:ss"; a value outside the years 1 to 9999 gives
// "00/00/0000 00:00:00".
std::string MaintenanceDateTime(double Value);

}  // namespace vortaq
