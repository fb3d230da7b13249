/*
 * Wraps one in-memory SQLite connection, opened by the constructor and closed by the destructor,
 * so its data lives as long as the object. Exec runs statements for their effect, while Query
 * steps through one prepared statement and turns each value into text by its storage class. A
 * failed open, Exec or prepare is reported as a gtest expectation, and the code then goes on.
 */
#include "support/lite_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

namespace vortaq::testing {

TLiteDatabase::TLiteDatabase(bool CaseSensitiveLike) {
  EXPECT_EQ(sqlite3_open(":memory:", &FDb), SQLITE_OK);
  if (CaseSensitiveLike) Exec("PRAGMA case_sensitive_like = ON");
}

TLiteDatabase::~TLiteDatabase() {
  sqlite3_close(FDb);
}

int TLiteDatabase::Exec(const std::string& Sql) {
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << Sql << ": " << (error != nullptr ? error : "");
  sqlite3_free(error);
  return sqlite3_changes(FDb);
}

TLiteDatabase::TRows TLiteDatabase::Query(const std::string& Sql) {
  TRows rows;
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
      << Sql << ": " << sqlite3_errmsg(FDb);
  // The statement stays null when preparing fails, which gives no rows.
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      switch (sqlite3_column_type(statement, i)) {
        case SQLITE_NULL:
          row.emplace_back("NULL");
          break;
        case SQLITE_INTEGER:
          row.push_back(std::to_string(sqlite3_column_int64(statement, i)));
          break;
        case SQLITE_FLOAT: {
          char text[64];
          // Twelve digits hide binary rounding: 0.30000000000000004 becomes "0.3", and 2.0 becomes
          // "2".
          std::snprintf(text, sizeof text, "%.12g", sqlite3_column_double(statement, i));
          row.emplace_back(text);
          break;
        }
        default:
          row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
          break;
      }
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(statement);
  return rows;
}

}  // namespace vortaq::testing
