// Word wrap of plan lines.
#include "sql/plan/plan_text.h"

#include <string>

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
  // Where it may end (after a break character), npos for nowhere; a plain
  // index rather than an optional, which GCC 12 reads as maybe unset.
  std::size_t breakAt = std::string::npos;
  for (std::size_t i = 0; i < Line.size(); ++i) {
    const char c = Line[i];
    if (c == '\r' || c == '\n') {
      out += c;
      if (c == '\r' && i + 1 < Line.size() && Line[i + 1] == '\n') out += Line[++i];
      pieceStart = out.size();
      breakAt = std::string::npos;
      continue;
    }
    if (out.size() - pieceStart >= Width && breakAt != std::string::npos) {
      // The rest after the last break character holds none, so it is
      // shorter than a whole piece.
      out.insert(breakAt, "\r\n");
      pieceStart = breakAt + 2;
      breakAt = std::string::npos;
    }
    out += c;
    if (IsBreakChar(c)) breakAt = out.size();
  }
  return out;
}

}  // namespace vortaq
