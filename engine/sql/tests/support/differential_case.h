// One case of the differential fuzzer against SQLite: the statements that
// make its tables and rows (one text for both engines), and one SELECT
// kept in parts so that a failing case can be reduced clause by clause,
// rendered in this engine's dialect and in SQLite's. A case is written out
// and read back as a fixture file of lines:
//
//   # comment
//   setup <statement>          (any number, in order)
//   engine <SELECT in this engine's dialect>
//   lite <the same SELECT for SQLite>
//   order <result column> ...  (the columns the ORDER BY names, 0-based)
//
// Texts are UTF-8. Rows compare as bags; where the SELECT has an ORDER BY,
// the ordered columns also compare as lists, row by row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vortaq::testing {

// A piece of SQL in both dialects.
struct TDialectText {
  std::string Engine;
  std::string Lite;
};

struct TDifferentialQuery {
  bool Distinct = false;
  std::vector<TDialectText> Columns;
  TDialectText From;
  // Joined by AND; each stands whole (an OR is in parentheses).
  std::vector<TDialectText> Where;
  std::vector<std::string> GroupBy;
  // ORDER BY items (a selected column, maybe DESC) and the result column
  // each names.
  std::vector<std::string> OrderBy;
  std::vector<int> OrderColumns;
  // Options only this engine reads (NOJOINOPTIMIZE ...).
  std::string EngineTail;

  std::string EngineText() const;
  std::string LiteText() const;
};

struct TDifferentialCase {
  std::vector<std::string> Setup;
  TDifferentialQuery Query;
};

// A case ready to run: the rendered texts, as a fixture file holds them.
struct TDifferentialFixture {
  std::vector<std::string> Setup;
  std::string Engine;
  std::string Lite;
  std::vector<int> OrderColumns;
};

TDifferentialFixture Render(const TDifferentialCase& Case);
// The fixture file's text, Comment's lines first as comments.
std::string FixtureText(const TDifferentialFixture& Fixture, const std::string& Comment);
// Reads a fixture file's text; none when a line is not understood.
std::optional<TDifferentialFixture> ParseFixture(const std::string& Text);

}  // namespace vortaq::testing
