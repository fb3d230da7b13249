// Literals of the statements the schema tool, the demo shop and the shop
// fixture write: texts as the application writes them, amounts in cents
// written exactly, dates, times, Booleans and nulls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "rules/sql/sql_lit.h"

namespace vortaq::shop::sql {

inline std::string Text(std::string_view Value) { return shell::SqlLit::text(Value); }

// An amount given in cents, as "-12.34".
inline std::string Cents(std::int64_t Value) {
  const bool negative = Value < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(Value) : static_cast<std::uint64_t>(Value);
  std::string fraction = std::to_string(magnitude % 100);
  if (fraction.size() < 2) fraction.insert(0, 1, '0');
  return (negative ? "-" : "") + std::to_string(magnitude / 100) + "." + fraction;
}

inline std::string Bool(bool Value) { return Value ? "TRUE" : "FALSE"; }

// A date as 'yyyy-mm-dd'.
inline std::string Date(int Year, int Month, int Day) {
  char text[48];
  std::snprintf(text, sizeof text, "'%04d-%02d-%02d'", Year, Month, Day);
  return text;
}

inline std::string Time(int Hour, int Minute, int Second = 0) {
  char text[48];
  std::snprintf(text, sizeof text, "'%02d:%02d:%02d'", Hour, Minute, Second);
  return text;
}

}  // namespace vortaq::shop::sql
