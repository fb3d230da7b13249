// The text rules of query plans.
//
// Every plan line goes through WrapPlanLine before it becomes an entry of a
// statement's plan: a long line is cut into pieces of at most 80 columns
// joined by CR LF, breaking only right after a blank, a comma or a "-"
// (line ends already in the text start a new piece). A piece without any
// such character cannot be cut and stays as long as it is; a character
// that would make a piece longer than 80 columns moves, with everything
// after the piece's last break character, to the next piece.
#pragma once

#include <string>
#include <string_view>

namespace vortaq {

inline constexpr std::size_t kPlanLineWidth = 80;

std::string WrapPlanLine(std::string_view Line, std::size_t Width = kPlanLineWidth);

}  // namespace vortaq
