// The time worked on a labour line, as the line stores it (decimal hours,
// "1,50") and as the hours field shows it ("01:30"). Both ways work on
// whole hundredths of an hour, so no binary fraction decides a minute:
//   minutes shown  = (hundredths mod 100) x 60 div 100   (1,15 -> 01:09)
//   hundredths     = minutes x 100 div 60                (01:09 -> 1,15)
// Minutes typed above 59 are carried into the hours (01:75 -> 2,25).
#pragma once

#include <string>
#include <string_view>

namespace vortaq::orders {

// The hours field "hh:mm" (a non-digit counts as 0) as the time field's
// text, formatted as an amount ("          1,50").
std::string tempo_de_horas(std::string_view horas);

// The time field's text as "hh:mm"; empty when the time is not above 0.
// Hours beyond 99 keep their last two digits, as the field shows them.
std::string horas_de_tempo(std::string_view tempo);

}  // namespace vortaq::orders
