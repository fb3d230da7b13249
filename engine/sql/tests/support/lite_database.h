// An in-memory SQLite database for the differential tests: statements run
// on it, and rows come back as texts ("NULL" for a null, integers in
// decimal, floats with 12 significant digits), so that both engines'
// answers compare as rows of texts. A failing statement fails the test.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace vortaq::testing {

class TLiteDatabase {
 public:
  using TRows = std::vector<std::vector<std::string>>;

  // CaseSensitiveLike: LIKE compares case as this engine does.
  explicit TLiteDatabase(bool CaseSensitiveLike = false);
  ~TLiteDatabase();
  TLiteDatabase(const TLiteDatabase&) = delete;
  TLiteDatabase& operator=(const TLiteDatabase&) = delete;

  // Runs Sql; the rows it changed.
  int Exec(const std::string& Sql);
  // The rows of a query, in the order SQLite gives them.
  TRows Query(const std::string& Sql);

 private:
  sqlite3* FDb = nullptr;
};

}  // namespace vortaq::testing
