// A database for tests of prepared and executed statements: the process's
// engine, a session whose private folder is a scratch folder of its own, a
// database on another scratch folder, tables made from a short column
// list, rows written into them, and statements prepared and run there.
// The session is opened in sql_database.cpp; sql_tables.cpp holds the rest,
// which works through the directory alone.
//
// The suites that the server's tests run again on a remote session compile
// once for both programs: each program links its own sql_database.cpp
// (here a local session of the process's engine; in the server's
// tests/sql_suites/support an in-process server's remote session, whose
// `engine` is the server's), and what that session needs beside the
// members below is its Host.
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

// How many random queries the cartesian join walk makes: its results are
// the largest of the suites', and a program that reads every row over a
// connection asks for fewer.
int CartesianJoinQueries();

class SqlDatabase : public ::testing::Test {
 protected:
  SqlDatabase();
  ~SqlDatabase() override;
  void SetUp() override;
  void TearDown() override;

  // Makes a table; without a primary index its key is the record ID.
  void CreateTable(const std::string& Name, const std::vector<TColumn>& Columns,
                   const std::vector<TIndex>& Indexes = {});
  // Appends rows through a cursor of the table, indexes kept; a text
  // goes into a BLOB column as its content.
  void Insert(const std::string& Name, const std::vector<std::vector<TCell>>& Rows);

  // Tables t and s (id INTEGER key, name CHAR(30) with an index, amount
  // DECIMAL(10,2)) with the sample rows of ids 0 .. Count - 1: t written in
  // key order, s in a scattered one (its record order and record IDs do
  // not follow its key).
  void MakeOrderedAndScatteredTables(int Count);
  // The sample row of Id: a name with or without accents and an amount,
  // both NULL every eleventh id.
  static std::vector<TCell> SampleRow(int Id);

  // A handle with Text prepared.
  std::unique_ptr<TQueryStatement> Prepare(const std::string& Text, bool WantLive = false,
                                           std::int32_t MaxRows = -1);
  // The engine error preparing Text raises (code 0 when none).
  EVORTAQEngineError PrepareError(const std::string& Text);
  // Prepares and executes Text; the rows it affected.
  std::int32_t Run(const std::string& Text);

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

 private:
  // What its program's session needs beside it: declared before the
  // scratch folders, it outlives them.
  struct Host;
  std::unique_ptr<Host> host_;

 protected:
  TempFolder folder;
  TempFolder privateFolder;
  TDataEngine* engine = nullptr;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
};

// The value of a field of a record buffer as text.
std::string FieldText(TDataCursor& Cursor, std::uint16_t FieldPos, const std::uint8_t* Record);

// Every column of every row of Cursor in its order, hidden ones too.
std::vector<std::vector<std::string>> AllColumns(TDataCursor& Cursor);

}  // namespace vortaq::testing
