#include "support/differential_case.h"

#include <sstream>

namespace vortaq::testing {

namespace {

std::string Render(const TDifferentialQuery& Query, bool Engine) {
  const auto pick = [&](const TDialectText& Text) -> const std::string& {
    return Engine ? Text.Engine : Text.Lite;
  };
  std::string text = Query.Distinct ? "SELECT DISTINCT " : "SELECT ";
  for (std::size_t i = 0; i < Query.Columns.size(); ++i)
    text += (i == 0 ? "" : ", ") + pick(Query.Columns[i]);
  text += " FROM " + pick(Query.From);
  for (std::size_t i = 0; i < Query.Where.size(); ++i)
    text += (i == 0 ? " WHERE " : " AND ") + pick(Query.Where[i]);
  for (std::size_t i = 0; i < Query.GroupBy.size(); ++i)
    text += (i == 0 ? " GROUP BY " : ", ") + Query.GroupBy[i];
  for (std::size_t i = 0; i < Query.OrderBy.size(); ++i)
    text += (i == 0 ? " ORDER BY " : ", ") + Query.OrderBy[i];
  // After a bare table an option would be read as that table's alias.
  const bool bareTable = Query.Where.empty() && Query.GroupBy.empty() && Query.OrderBy.empty() &&
                         Query.From.Engine.find(" ON ") == std::string::npos;
  if (Engine && !bareTable) text += Query.EngineTail;
  return text;
}

}  // namespace

std::string TDifferentialQuery::EngineText() const {
  return Render(*this, true);
}

std::string TDifferentialQuery::LiteText() const {
  return Render(*this, false);
}

TDifferentialFixture Render(const TDifferentialCase& Case) {
  TDifferentialFixture fixture;
  fixture.Setup = Case.Setup;
  fixture.Engine = Case.Query.EngineText();
  fixture.Lite = Case.Query.LiteText();
  fixture.OrderColumns = Case.Query.OrderColumns;
  return fixture;
}

std::string FixtureText(const TDifferentialFixture& Fixture, const std::string& Comment) {
  std::string text;
  std::istringstream comment(Comment);
  for (std::string line; std::getline(comment, line);) text += "# " + line + "\n";
  for (const std::string& statement : Fixture.Setup) text += "setup " + statement + "\n";
  text += "engine " + Fixture.Engine + "\n";
  text += "lite " + Fixture.Lite + "\n";
  if (!Fixture.OrderColumns.empty()) {
    text += "order";
    for (int column : Fixture.OrderColumns) text += " " + std::to_string(column);
    text += "\n";
  }
  return text;
}

std::optional<TDifferentialFixture> ParseFixture(const std::string& Text) {
  TDifferentialFixture fixture;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.find(' ');
    const std::string kind = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (kind == "setup") {
      fixture.Setup.push_back(rest);
    } else if (kind == "engine") {
      fixture.Engine = rest;
    } else if (kind == "lite") {
      fixture.Lite = rest;
    } else if (kind == "order") {
      std::istringstream columns(rest);
      for (int column; columns >> column;) fixture.OrderColumns.push_back(column);
    } else {
      return std::nullopt;
    }
  }
  if (fixture.Engine.empty() || fixture.Lite.empty()) return std::nullopt;
  return fixture;
}

}  // namespace vortaq::testing
