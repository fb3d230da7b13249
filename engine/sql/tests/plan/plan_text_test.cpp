// Word wrap of plan lines, against outputs worked out by hand from the
// rules: pieces of at most 80 columns joined by CR LF, breaks only after a
// blank, a comma or a "-", a piece without any of them left whole.
#include "sql/plan/plan_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vortaq {
namespace {
namespace plan_text_test {

std::string Repeat(char c, std::size_t n) {
  return std::string(n, c);
}

struct TWrapCase {
  const char* Name;
  std::string Line;
  std::string Expected;
};

TEST(PlanText, WrapsAtEightyColumns) {
  const std::string a80 = Repeat('a', 80);
  const std::string a79 = Repeat('a', 79);
  const TWrapCase cases[] = {
      {"short line stays", "Tables Involved", "Tables Involved"},
      {"empty line stays", "", ""},
      {"exactly 80 stays", a80, a80},
      {"200 characters without a break stay one piece", Repeat('x', 200), Repeat('x', 200)},
      {"break after the last blank", a79 + " bb", a79 + " \r\nbb"},
      {"a blank that would overflow moves with the text after the comma", Repeat('a', 78) + ",b c",
       Repeat('a', 78) + ",\r\nb c"},
      {"break after a dash", Repeat('a', 70) + "-" + Repeat('b', 15),
       Repeat('a', 70) + "-\r\n" + Repeat('b', 15)},
      {"the last of several breaks is used", "one two " + Repeat('c', 75),
       "one two \r\n" + Repeat('c', 75)},
      {"a blank in column 81 ends a piece that has no earlier break", a80 + " b", a80 + " \r\nb"},
      {"a blank in column 81 after an earlier break", "x " + Repeat('a', 78) + " b",
       "x \r\n" + Repeat('a', 78) + " b"},
      {"a piece too long to cut ends at its first break", Repeat('a', 100) + " bc d",
       Repeat('a', 100) + " \r\nbc d"},
      {"line ends start new pieces", Repeat('a', 60) + "\r\n" + Repeat('b', 60) + " c",
       Repeat('a', 60) + "\r\n" + Repeat('b', 60) + " c"},
      {"a lone line feed starts a piece", Repeat('a', 50) + "\n" + Repeat('b', 79) + " c",
       Repeat('a', 50) + "\n" + Repeat('b', 79) + " \r\nc"},
  };
  for (const TWrapCase& c : cases) EXPECT_EQ(WrapPlanLine(c.Line), c.Expected) << c.Name;
}

TEST(PlanText, EveryPieceWithABreakFitsTheWidth) {
  std::string line;
  for (int i = 0; i < 60; ++i) line += "word" + std::to_string(i) + (i % 3 == 0 ? ", " : " ");
  const std::string wrapped = WrapPlanLine(line);
  std::size_t start = 0;
  std::string joined;
  for (;;) {
    const std::size_t end = wrapped.find("\r\n", start);
    const std::string piece = wrapped.substr(start, end - start);
    EXPECT_LE(piece.size(), 80u) << piece;
    joined += piece;
    if (end == std::string::npos) break;
    start = end + 2;
  }
  EXPECT_EQ(joined, line);  // nothing lost, nothing added but the breaks
}

}  // namespace plan_text_test
}  // namespace
}  // namespace vortaq
