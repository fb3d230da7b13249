// Word wrap of plan lines.
#include "sql/plan/plan_text.h"

#include <optional>

namespace vortaq {

namespace {

bool IsBreakChar(char c) {
  return c == ' ' || c == ',' || c == '-';
}

}  // namespace

std::string WrapPlanLine(std::string_view Line, std::size_t Width) {
  std::string out;
  out.reserve(Line.size() + Line.size() / Width * 2);
  std::size_t pieceStart = 0;          // where the current piece begins in out
  std::optional<std::size_t> breakAt;  // where it may end (after a break character)
  for (std::size_t i = 0; i < Line.size(); ++i) {
    const char c = Line[i];
    if (c == '\r' || c == '\n') {
      out += c;
      if (c == '\r' && i + 1 < Line.size() && Line[i + 1] == '\n') out += Line[++i];
      pieceStart = out.size();
      breakAt.reset();
      continue;
    }
    if (out.size() - pieceStart >= Width && breakAt) {
      // The rest after the last break character holds none, so it is
      // shorter than a whole piece.
      out.insert(*breakAt, "\r\n");
      pieceStart = *breakAt + 2;
      breakAt.reset();
    }
    out += c;
    if (IsBreakChar(c)) breakAt = out.size();
  }
  return out;
}

}  // namespace vortaq
