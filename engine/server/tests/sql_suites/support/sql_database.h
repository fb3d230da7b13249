// The statement suites' fixture for their second run: the same members
// and helpers as the SQL layer's own fixture, but the session is a remote
// session of an in-process server on loopback, whose database "Loja" is
// the test's scratch folder and whose session private folder (where
// canned results and other temporary tables go) is the test's private
// scratch folder. This header stands in for the SQL layer's fixture (the
// suites' program puts its folder first on the include path), so the
// suites' test bodies run unchanged: tables are made and rows written
// through cursors of the remote session, and statements are prepared on it.
// The helpers are the SQL layer's own (its sql_tables.cpp, compiled against
// this header); SetUp and TearDown are in sql_database.cpp here. `engine`
// is the server's engine: a second session a test starts there is a local
// session beside the server's, on the same folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/data_types.h"
#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/server_harness.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {

// One column of a test table.
struct TColumn {
  std::string Name;
  std::uint8_t DataType = ftInteger;
  std::uint16_t Length = 0;
  std::uint8_t SubType = 0;
  std::uint8_t Decimals = 0;
  // The default value as text; empty for none.
  std::string Default = {};
};

// One index of a test table: key fields by field number (65535 the
// record ID), descending flags alike; an empty name for the primary.
struct TIndex {
  std::string Name;
  std::vector<std::uint16_t> Fields;
  bool Unique = false;
  std::vector<bool> Descending = {};
  bool CaseInsensitive = false;
};

// A value of a row to write: null, an integer, a float or a text.
struct TCell {
  enum class Kind { Null, Int, Float, Text } kind = Kind::Null;
  std::int64_t i = 0;
  double f = 0;
  std::string s;
  TCell() = default;
  TCell(std::nullptr_t) {}
  TCell(int v) : kind(Kind::Int), i(v) {}
  TCell(std::int64_t v) : kind(Kind::Int), i(v) {}
  TCell(double v) : kind(Kind::Float), f(v) {}
  TCell(const char* v) : kind(Kind::Text), s(v) {}
  TCell(std::string v) : kind(Kind::Text), s(std::move(v)) {}
};

class SqlDatabase : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes a table; without a primary index its key is the record ID.
  void CreateTable(const std::string& Name, const std::vector<TColumn>& Columns,
                   const std::vector<TIndex>& Indexes = {});
  // Appends rows through a cursor of the table, indexes kept; a text
  // goes into a BLOB column as its content.
  void Insert(const std::string& Name, const std::vector<std::vector<TCell>>& Rows);

  // As the local fixture's (sql/tests/support/sql_database.h).
  void MakeOrderedAndScatteredTables(int Count);
  static std::vector<TCell> SampleRow(int Id);

  // A handle with Text prepared.
  std::unique_ptr<TQueryStatement> Prepare(const std::string& Text, bool WantLive = false,
                                           std::int32_t MaxRows = -1);
  // The engine error preparing Text raises (code 0 when none).
  EVORTAQEngineError PrepareError(const std::string& Text);

  // The visible rows of a cursor in its current order, each value as
  // text ("NULL" for null).
  static std::vector<std::vector<std::string>> Rows(TDataCursor& Cursor);
  // Every visible field's name of a cursor.
  static std::vector<std::string> FieldNames(TDataCursor& Cursor);
  // The visible rows of a whole table, sorted: for comparing what a
  // statement left with what it should have.
  std::vector<std::vector<std::string>> SortedTable(const std::string& Name);
  // The engine error Step raises (code 0 when none).
  static EVORTAQEngineError ErrorOf(const std::function<void()>& Step);

  ServerHarness harness;
  TempFolder folder;
  TempFolder privateFolder;
  TDataEngine* engine = nullptr;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;

 private:
  std::unique_ptr<TDataSession> remote_;
};

// The value of a field of a record buffer as text.
std::string FieldText(TDataCursor& Cursor, std::uint16_t FieldPos, const std::uint8_t* Record);

}  // namespace vortaq::testing
