// The statement handle: its life in the database's list, preparing texts,
// the parameter tokens and their values, callbacks and execution errors.
#include "sql/statements/query_statement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "sql/statements/data_query.h"
#include "support/sql_bench.h"
#include "support/sql_database.h"

namespace vortaq {
namespace {
namespace query_statement_test {

using testing::TFakeDirectory;

// Covers the statement handle from its registration in a directory to its release by handle or by
// its session. Most tests use a fake directory and stop at preparing; those about sessions run
// against a real database. A text goes through PrepareStatement, which leaves a data query and a
// list of placeholder tokens; parameter values are then written into these tokens, which are the
// expression's own nodes. Wishes such as the row limit live on the handle and are passed to the
// query of each new text. Callbacks are set on the handle too, and the query's static functions
// relay to them.
TEST(QueryStatement, IsListedInItsDatabaseWhileItLives) {
  TFakeDirectory directory;
  TSafeHandle handle = 0;
  {
    TQueryStatement first(directory);
    TQueryStatement second(directory);
    ASSERT_EQ(directory.Statements.size(), 2u);
    EXPECT_EQ(directory.Statements[0], &first);
    EXPECT_EQ(directory.Statements[1], &second);
    // Copied out of the scope, so that the lookup after it can ask for an object that is gone.
    handle = first.Handle();
    EXPECT_EQ(TSafeObject::FindObject<TQueryStatement>(handle), &first);
    EXPECT_EQ(&first.DataDirectory(), &directory);
    EXPECT_FALSE(first.IsRemote());
  }
  // Both destructors must have taken their statements off the list, or the directory would keep
  // dangling pointers.
  EXPECT_TRUE(directory.Statements.empty());
  EXPECT_FALSE(TSafeObject::IsObject(handle));
}

// Closing a session frees the statements of its databases; their handles
// then name nothing, and freeing one frees nothing twice.
class StatementHandles : public testing::SqlDatabase {};

TEST_F(StatementHandles, AHandleFreedWithItsSessionIsNotFreedAgain) {
  CreateTable("t", {{"k", ftInteger}});
  Insert("t", {{2}, {1}});
  // A second session on the same folder: closing it frees what belongs to it and leaves the
  // fixture's own session and directory for the last part of the test.
  TDataSession* other = engine->StartDataSession();
  other->SetPrivateDirectory(privateFolder.Engine());
  TDataDirectory* database =
      other->OpenDataDirectory("Outra", folder.Engine(), false, false, false);
  // A statement with an open canned result, and one left prepared.
  auto* executed = new TQueryStatement(*database);
  executed->PrepareStatement("SELECT k FROM t ORDER BY k");
  TDataCursor* result = nullptr;
  executed->ExecuteStatement(result);
  ASSERT_NE(result, nullptr);
  auto* prepared = new TQueryStatement(*database);
  prepared->PrepareStatement("UPDATE t SET k = k + 1");
  // The handles are read now, as the two pointers dangle once the session is closed.
  const TSafeHandle stale[] = {executed->Handle(), prepared->Handle()};
  engine->CloseDataSession(other);

  for (const TSafeHandle handle : stale) {
    EXPECT_FALSE(TSafeObject::IsObject(handle));
    // A stale handle is looked up and not followed as a pointer, so the answer is false and
    // nothing is freed twice.
    EXPECT_FALSE(TQueryStatement::FreeStatement(handle));
  }
  EXPECT_FALSE(TQueryStatement::FreeStatement(0));

  // A live statement is freed once and leaves its database's list; a
  // handle of another kind of object frees nothing.
  auto* live = new TQueryStatement(*directory);
  const TSafeHandle handle = live->Handle();
  TDataCursor cursor(*directory);
  // The cursor's handle is valid but names another kind of object; freeing it here would destroy
  // an object on the stack.
  EXPECT_FALSE(TQueryStatement::FreeStatement(cursor.Handle()));
  EXPECT_TRUE(TSafeObject::IsObject(cursor.Handle()));
  EXPECT_EQ(directory->QueryStatementCount(), 1u);
  EXPECT_TRUE(TQueryStatement::FreeStatement(handle));
  EXPECT_EQ(directory->QueryStatementCount(), 0u);
  EXPECT_FALSE(TQueryStatement::FreeStatement(handle));
}

TEST(QueryStatement, ARemoteDatabaseRefusesLocalHandles) {
  TFakeDirectory directory;
  directory.Remote = true;
  try {
    // The constructor itself throws, so the check after the block makes sure that the refused
    // statement was not left on the list.
    TQueryStatement statement(directory);
    ADD_FAILURE() << "created";
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), VORTAQ_REMOTECOMMLOST);
  }
  EXPECT_TRUE(directory.Statements.empty());
}

TEST(QueryStatement, ANewHandleHoldsNothing) {
  TFakeDirectory directory;
  TQueryStatement statement(directory);
  EXPECT_EQ(statement.StatementType(), qtNone);
  EXPECT_EQ(statement.MaxNumOfRows(), -1);
  EXPECT_FALSE(statement.WantLiveResult());
  EXPECT_EQ(statement.ParametersCount(), 0);
  EXPECT_EQ(statement.ResultTable(), nullptr);
  EXPECT_TRUE(statement.Plan().empty());
  ASSERT_NE(statement.DataQuery(), nullptr);
  // Even before a text is prepared there is a query, and it points back to its handle.
  EXPECT_EQ(statement.DataQuery()->QueryStatement(), &statement);
}

TEST(QueryStatement, OnlySelectsKeepTheCallersResultWishes) {
  TFakeDirectory directory;
  TQueryStatement statement(directory);
  statement.SetWantLiveResult(true);
  statement.SetMaxNumOfRows(10);
  // A wish set on the handle reaches the present query at once, without a new text.
  EXPECT_EQ(statement.DataQuery()->MaxNumOfRows(), 10);

  statement.PrepareStatement("SELECT a FROM t");
  EXPECT_EQ(statement.StatementType(), qtSelect);
  EXPECT_TRUE(statement.DataQuery()->WantLiveResult());
  EXPECT_EQ(statement.DataQuery()->MaxNumOfRows(), 10);

  statement.SetWantLiveResult(false);
  statement.SetMaxNumOfRows(5);
  // For a statement that is not a select the query gets its own values, live and without limit,
  // whatever the caller asked. The handle still keeps false and 5, ready for the next select.
  statement.PrepareStatement("DELETE FROM t");
  EXPECT_EQ(statement.StatementType(), qtDelete);
  EXPECT_TRUE(statement.DataQuery()->WantLiveResult());
  EXPECT_EQ(statement.DataQuery()->MaxNumOfRows(), -1);
  EXPECT_FALSE(statement.WantLiveResult());
  EXPECT_EQ(statement.MaxNumOfRows(), 5);

  statement.PrepareStatement("SELECT a INTO x FROM t");
  EXPECT_FALSE(statement.DataQuery()->WantLiveResult());
}

// The name comes out without folder, quotes, extension or alias: db\"orders.dat" gives orders. A
// select and the transaction statements have no single target and give an empty name, even when
// tables are listed after WITH.
TEST(QueryStatement, TableNameNamesTheStatementsTarget) {
  TFakeDirectory directory;
  TQueryStatement statement(directory);
  struct {
    const char* Sql;
    const char* TableName;
  } const cases[] = {
      {"UPDATE customers SET a = 1", "customers"},
      {"INSERT INTO db\\\"orders.dat\" VALUES (1)", "orders"},
      {"DELETE FROM items x WHERE x.k = 1", "items"},
      {"CREATE INDEX i ON \"c:\\data\\stock.dat\" (a)", "stock"},
      {"DROP TABLE db\\old", "old"},
      {"START TRANSACTION WITH a, b", ""},
      {"COMMIT", ""},
      {"SELECT a FROM t", ""},
  };
  for (const auto& c : cases) {
    statement.PrepareStatement(c.Sql);
    EXPECT_EQ(statement.TableName(), c.TableName) << c.Sql;
  }
}

TEST(QueryStatement, EachPrepareStartsFromAFreshStatement) {
  TFakeDirectory directory;
  TQueryStatement statement(directory);
  statement.PrepareStatement("SELECT a, b FROM t WHERE a = ? AND b = ?");
  EXPECT_EQ(statement.ParametersCount(), 2);
  // One field, one table and no placeholders must remain; anything added to the earlier query's
  // lists would show as a larger count.
  statement.PrepareStatement("SELECT c FROM u");
  EXPECT_EQ(statement.ParametersCount(), 0);
  EXPECT_TRUE(statement.ConstantParameters().empty());
  ASSERT_EQ(statement.DataQuery()->ResultFields().size(), 1u);
  ASSERT_EQ(statement.DataQuery()->SourceTables().size(), 1u);
  EXPECT_EQ(statement.DataQuery()->SourceTables()[0]->TableName().View(), "u");

  // A failed prepare leaves no parameters of the earlier statement behind.
  EXPECT_THROW(statement.PrepareStatement("SELECT a FROM t WHERE a = ? AND"), EVORTAQEngineError);
  // After a failed text the handle is back to no kind, and the next text counts its placeholders
  // from zero: one, not the failed text's added to it.
  EXPECT_EQ(statement.StatementType(), qtNone);
  statement.PrepareStatement("DELETE FROM t WHERE k = ?");
  EXPECT_EQ(statement.ParametersCount(), 1);
}

// The handle's first text is parsed into the statement made with the
// handle; a first text that fails part-way leaves nothing of it to the
// next, nor does a first text that succeeded.
TEST(QueryStatement, TheFirstTextLeavesNothingToTheNext) {
  const char* const firstTexts[] = {
      "SELECT a, b, LENGTH(name) FROM t, v WHERE a = ? AND",  // fails part-way
      "SELECT a, b, LENGTH(name) FROM t, v WHERE a = ?",
      "SELECT a FROM t ORDER BY",  // fails in ORDER BY
  };
  for (const char* first : firstTexts) {
    TFakeDirectory directory;
    TQueryStatement statement(directory);
    // Set before the first text: the limit belongs to the handle and must reach the second query,
    // while everything parsed from the first text must not.
    statement.SetMaxNumOfRows(3);
    try {
      statement.PrepareStatement(first);
    } catch (const EVORTAQEngineError&) {
      // Reached by the texts that fail; the middle one parses and goes straight on to the second
      // text.
      EXPECT_EQ(statement.StatementType(), qtNone) << first;
    }
    statement.PrepareStatement("SELECT c FROM u");
    // Fetched after the second prepare, so that it refers to the query now in use.
    const TDataQuery& query = *statement.DataQuery();
    EXPECT_EQ(statement.ParametersCount(), 0) << first;
    ASSERT_EQ(query.ResultFields().size(), 1u) << first;
    EXPECT_EQ(query.ResultFields()[0]->FieldName().View(), "c") << first;
    ASSERT_EQ(query.SourceTables().size(), 1u) << first;
    EXPECT_EQ(query.SourceTables()[0]->TableName().View(), "u") << first;
    EXPECT_FALSE(query.HasWhereExpression()) << first;
    EXPECT_FALSE(query.OrderedResult()) << first;
    EXPECT_EQ(query.MaxNumOfRows(), 3) << first;
  }
}

TEST(QueryStatement, ErrorsNameTheDatabaseAndCountFromTheOffsets) {
  TFakeDirectory directory;
  directory.ProperName = "Shop";
  TQueryStatement statement(directory);
  struct {
    const char* Sql;
    std::int32_t LineOffset, ColumnOffset;
    std::int32_t Line, Column;
  } const cases[] = {
      {"SELECT a FROM", 1, 1, 1, 14},
      {"SELECT a FROM", 5, 10, 5, 23},           // the first line starts at column 10
      {"SELECT a\nFROM t\nWHERE", 7, 30, 9, 6},  // later lines start at column 1
      {"DELETE FROM t,\r\n t", 2, 4, 2, 16},
  };
  for (const auto& c : cases) {
    try {
      statement.PrepareStatement(c.Sql, c.LineOffset, c.ColumnOffset);
      ADD_FAILURE() << "parsed: " << c.Sql;
    } catch (const EVORTAQEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLPARSE) << c.Sql;
      EXPECT_EQ(e.DatabaseName(), "Shop") << c.Sql;
      // A parse error is tied to the database but to no table, even when the text has already
      // named one.
      EXPECT_EQ(e.TableName(), "") << c.Sql;
      EXPECT_EQ(e.Line(), c.Line) << c.Sql;
      EXPECT_EQ(e.Column(), c.Column) << c.Sql;
    }
  }
}

TEST(QueryStatement, ParameterTokensAreTheTextsPlaceholdersInOrder) {
  TFakeDirectory directory;
  TQueryStatement statement(directory);
  // The placeholders stand in a join condition, on either side of a comparison, in a sub-select
  // and in BETWEEN, since these are parsed at different places and must still end in one list.
  statement.PrepareStatement(
      "SELECT a FROM t JOIN u ON t.k = u.k AND u.z = ? "
      "WHERE ? = a AND a IN (SELECT b FROM v WHERE c = ?) AND d BETWEEN ? AND ?");
  const std::vector<TExpToken*>& tokens = statement.ConstantParameters();
  ASSERT_EQ(statement.ParametersCount(), 5);
  ASSERT_EQ(tokens.size(), 5u);
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    // Order is by line first and by column within a line; values are matched to tokens by position
    // alone, so a token out of place would receive another one's value.
    const bool inOrder =
        tokens[i - 1]->Line < tokens[i]->Line ||
        (tokens[i - 1]->Line == tokens[i]->Line && tokens[i - 1]->Column < tokens[i]->Column);
    EXPECT_TRUE(inOrder) << i;
  }
  for (const TExpToken* token : tokens) {
    EXPECT_EQ(token->TokenType, etCONST);
    // A placeholder counts as NULL until a value is given.
    EXPECT_TRUE(token->IsNull);
    EXPECT_EQ(token->TokenLiteral, "?");
  }
  // The first is the join condition's own token.
  const TExpToken* join = statement.DataQuery()->JoinExpressions()[0]->FJoinTokens.get();
  // The condition is an AND whose right side is u.z = ?, and the right side of that is the token.
  // It is the same node and not a copy, so a value written through the list is seen by the join.
  EXPECT_EQ(join->RightExpToken->RightExpToken, tokens[0]);
}

// --- Parameter values ----------------------------------------------------------------

// A value area built like the query component's: definitions with their
// offsets, the slots back to back.
class TParamBuffer {
 public:
  void AddInteger(std::int32_t Value, bool Null = false) {
    TFieldDefinition& def = Add(ftInteger, 0, 4);
    // A slot starts with one flag byte, 1 for a value and 0 for NULL, and the value follows it.
    // The bytes are written even for NULL.
    std::memcpy(&FData[def.Offset + 1], &Value, 4);
    if (Null) FData[def.Offset] = 0;
  }
  void AddString(const std::string& Value) {
    // The size counts the ending zero, so "abc" takes 4 bytes.
    TFieldDefinition& def = Add(ftString, 0, static_cast<std::uint16_t>(Value.size() + 1));
    std::memcpy(&FData[def.Offset + 1], Value.c_str(), Value.size() + 1);
  }
  // The slot holds no BLOB bytes, just a 4-byte length and a 4-byte id; the bytes are found
  // through the list of BLOBs, where ids count from 1.
  void AddBlob(std::uint8_t SubType, const std::string& Bytes, std::uint32_t Id = 0,
               bool Null = false) {
    TFieldDefinition& def = Add(ftBlob, SubType, 8);
    // Each text sits in its own allocation. A short string may keep its characters inside the
    // object, so a vector of plain strings would move them when it grows and leave the pointer
    // below dangling.
    FBlobBytes.push_back(std::make_unique<std::string>(Bytes));
    FBlobs.push_back({reinterpret_cast<const std::uint8_t*>(FBlobBytes.back()->data()),
                      static_cast<std::uint32_t>(Bytes.size())});
    const std::uint32_t length = static_cast<std::uint32_t>(Bytes.size());
    // The entry has already been added, so the size of the list is its id: the first BLOB gets 1.
    // An Id other than 0 overrides this.
    const std::uint32_t id = Id != 0 ? Id : static_cast<std::uint32_t>(FBlobs.size());
    std::memcpy(&FData[def.Offset + 1], &length, 4);
    std::memcpy(&FData[def.Offset + 5], &id, 4);
    if (Null) FData[def.Offset] = 0;
  }
  TStatementParams Params() {
    // Rebuilt on each call, so that a definition a test has reset since then is passed as null.
    FPointers.clear();
    for (const auto& def : FDefs) FPointers.push_back(def.get());
    return {FPointers, FData, FBlobs};
  }
  // Open to the tests, which damage definitions and bytes after a sound buffer was built.
  std::vector<std::unique_ptr<TFieldDefinition>> FDefs;
  std::vector<std::uint8_t> FData;

 private:
  TFieldDefinition& Add(std::uint8_t Type, std::uint8_t SubType, std::uint16_t Size) {
    auto def = std::make_unique<TFieldDefinition>();  // value-initialized: all zero
    def->FieldNum = static_cast<std::uint16_t>(FDefs.size() + 1);
    def->DataType = Type;
    def->SubType = SubType;
    def->DataSize = Size;
    // Taken before the slot is added, so it is the place of the flag byte. An integer at 0 takes 5
    // bytes, "abc" then starts at 5 and takes 5 more, and the next slot starts at 10.
    def->Offset = static_cast<std::uint16_t>(FData.size());
    FData.push_back(1);
    FData.resize(FData.size() + Size, 0);
    FDefs.push_back(std::move(def));
    // The definition lives on the heap, so the reference stays good when the vector grows.
    return *FDefs.back();
  }
  std::vector<const TFieldDefinition*> FPointers;
  std::vector<std::unique_ptr<std::string>> FBlobBytes;
  std::vector<TParamBlob> FBlobs;
};

class ParameterValues : public ::testing::Test {
 protected:
  void Prepare(const char* Sql) { FStatement.PrepareStatement(Sql); }
  // Checked access: a text with fewer placeholders than a test expects throws instead of reading
  // past the list.
  TExpToken& Token(std::size_t i) { return *FStatement.ConstantParameters().at(i); }

  // Must stay above FStatement, whose initializer takes it and whose destructor still needs it.
  TFakeDirectory FDirectory;
  TQueryStatement FStatement{FDirectory};
};

TEST_F(ParameterValues, ValuesGoIntoTheTokensInOrder) {
  Prepare("SELECT a FROM t WHERE a = ? AND b = ? AND c = ?");
  TParamBuffer buffer;
  buffer.AddInteger(42);
  buffer.AddString("abc");
  buffer.AddInteger(7, true);
  FStatement.SetStatementParameters(buffer.Params());

  EXPECT_EQ(Token(0).DataType, ftInteger);
  EXPECT_EQ(Token(0).DataSize(), 4);
  EXPECT_FALSE(Token(0).IsNull);
  std::int32_t v = 0;
  // Copied out byte by byte, since the value's address need not be aligned for an integer.
  std::memcpy(&v, Token(0).Value(), 4);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(Token(1).DataType, ftString);
  EXPECT_STREQ(Token(1).ValueText(), "abc");
  // A NULL value still brings its bytes.
  EXPECT_TRUE(Token(2).IsNull);
  std::memcpy(&v, Token(2).Value(), 4);
  EXPECT_EQ(v, 7);
}

TEST_F(ParameterValues, ExtraValuesAreIgnoredAndMissingOnesKeepTheOldValue) {
  Prepare("SELECT a FROM t WHERE a = ? AND b = ?");
  TParamBuffer both;
  both.AddInteger(1);
  both.AddInteger(2);
  both.AddInteger(3);  // no placeholder for this one
  FStatement.SetStatementParameters(both.Params());
  TParamBuffer first;
  first.AddInteger(10);
  // One value for two placeholders: the first token goes from 1 to 10 and the second keeps its 2.
  // Running again with fewer values is no error.
  FStatement.SetStatementParameters(first.Params());
  std::int32_t a = 0, b = 0;
  std::memcpy(&a, Token(0).Value(), 4);
  std::memcpy(&b, Token(1).Value(), 4);
  EXPECT_EQ(a, 10);
  EXPECT_EQ(b, 2);

  // No values touch no token.
  Token(0).DataDecimals = 9;
  // The 9 was put into the token by hand as a mark; a change to it would show that an empty list
  // had written to the token.
  FStatement.SetStatementParameters({});
  EXPECT_EQ(Token(0).DataDecimals, 9);
}

TEST_F(ParameterValues, MemoValuesEndWithTheirZero) {
  Prepare("UPDATE t SET notes = ? WHERE k = ?");
  TParamBuffer longer;
  // The longer text goes first on purpose: if the second were copied without its ending zero, the
  // rest of the first would follow "short".
  longer.AddBlob(fstMemo, "a long first text");
  FStatement.SetStatementParameters(longer.Params());
  TParamBuffer shorter;
  shorter.AddBlob(fstMemo, "short");
  FStatement.SetStatementParameters(shorter.Params());
  EXPECT_EQ(Token(0).DataType, ftBlob);
  EXPECT_EQ(Token(0).SubType, fstMemo);
  // Five characters and the ending zero. The zero is added when the value is set, as the buffer's
  // length counts the characters alone.
  EXPECT_EQ(Token(0).DataSize(), 6);
  EXPECT_EQ(Token(0).DataDecimals, 0);
  // The earlier, longer text does not show through.
  EXPECT_STREQ(Token(0).ValueText(), "short");
}

TEST_F(ParameterValues, OtherBlobsKeepTheirExactLength) {
  Prepare("UPDATE t SET photo = ?, doc = ?, empty = ?");
  TParamBuffer buffer;
  // The length is given because the second byte is zero, where a plain literal would end.
  buffer.AddBlob(fstGraphic, std::string("\x01\x00\x02", 3));
  buffer.AddBlob(fstNone, "xyz", 0, true);
  buffer.AddBlob(fstNone, "");
  FStatement.SetStatementParameters(buffer.Params());
  EXPECT_EQ(Token(0).DataSize(), 3);
  EXPECT_EQ(Token(0).Value()[2], 2);
  EXPECT_FALSE(Token(0).IsNull);
  EXPECT_TRUE(Token(1).IsNull);
  // NULL does not shorten the value: its three bytes are still counted.
  EXPECT_EQ(Token(1).DataSize(), 3);
  // No ending zero is added for a BLOB that is not a memo, so an empty one has size 0.
  EXPECT_EQ(Token(2).DataSize(), 0);
}

TEST_F(ParameterValues, ABrokenBufferChangesNoToken) {
  Prepare("SELECT a FROM t WHERE a = ? AND b = ?");
  // The second value is broken each time; the first is sound.
  struct {
    const char* Name;
    void (*Build)(TParamBuffer&);
  } const cases[] = {
      {"slot beyond the area",
       [](TParamBuffer& b) {
         b.AddBlob(fstMemo, "text");
         // The integer takes 5 bytes and the BLOB slot 9, so the offset becomes 14, the size of
         // the area: even the flag byte lies outside.
         b.FDefs[1]->Offset = static_cast<std::uint16_t>(b.FData.size());
       }},
      {"value running past the area",
       [](TParamBuffer& b) {
         b.AddInteger(6);
         // The slot starts at 5 in an area of 10 bytes, so its flag and 200 bytes would run to
         // 206.
         b.FDefs[1]->DataSize = 200;
       }},
      {"missing definition", [](TParamBuffer& b) { b.AddInteger(6); }},
      {"BLOB id beyond the list",
       [](TParamBuffer& b) {
         b.AddBlob(fstMemo, "text");
         // The list holds one BLOB, so 1 is the one id that names anything.
         const std::uint32_t id = 7;
         std::memcpy(&b.FData[b.FDefs[1]->Offset + 5], &id, 4);
       }},
      {"BLOB id zero",
       [](TParamBuffer& b) {
         b.AddBlob(fstMemo, "text");
         // Ids count from 1; taking one off zero without a check would wrap round to a huge index.
         const std::uint32_t id = 0;
         std::memcpy(&b.FData[b.FDefs[1]->Offset + 5], &id, 4);
       }},
      {"BLOB longer than its bytes",
       [](TParamBuffer& b) {
         b.AddBlob(fstNone, "text");
         // The slot claims 1000 bytes while the list entry holds 4; believing the slot would read
         // far past them.
         const std::uint32_t length = 1000;
         std::memcpy(&b.FData[b.FDefs[1]->Offset + 1], &length, 4);
       }},
  };
  for (const auto& c : cases) {
    TParamBuffer buffer;
    buffer.AddInteger(5);
    c.Build(buffer);
    // Removed here, after Build has added it; Params then passes a null pointer in its place.
    if (std::string(c.Name) == "missing definition") buffer.FDefs[1].reset();
    // A mark to find again: the value for this token is sound, so it would be written if tokens
    // were filled while the buffer was still being checked.
    Token(0).DataDecimals = 3;
    try {
      FStatement.SetStatementParameters(buffer.Params());
      ADD_FAILURE() << c.Name;
    } catch (const EVORTAQEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLEXEC) << c.Name;
      // Parameters are counted from 1 in the message, so the broken second one is number 2.
      EXPECT_EQ(e.ErrorMessage(), "Internal error: invalid value buffer of parameter 2") << c.Name;
    }
    // All values have to be checked before one is stored, otherwise a failed call would leave a
    // mixture of old and new values.
    EXPECT_EQ(Token(0).DataDecimals, 3) << c.Name;  // the first token was left alone
  }
}

// --- Errors and callbacks ---------------------------------------------------------------

TEST(QueryStatement, ExecutionErrorsNameOnlyTheDatabase) {
  TFakeDirectory directory;
  directory.ProperName = "Loja";
  TQueryStatement statement(directory);
  // The plus turns each lambda into a plain function pointer. Both then have one type, which the
  // list in the loop needs. The handle and its query must raise the same error.
  for (auto raise : {+[](TQueryStatement& s) { s.ExecuteError("Table busy"); },
                     +[](TQueryStatement& s) { s.DataQuery()->ExecuteError("Table busy"); }}) {
    try {
      raise(statement);
      ADD_FAILURE();
    } catch (const EVORTAQEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLEXEC);
      EXPECT_EQ(e.ErrorMessage(), "Table busy");
      EXPECT_EQ(e.DatabaseName(), "Loja");
      EXPECT_EQ(e.TableName(), "");
      // An execution error has no place in the text, so line and column are 0 and the message
      // leaves them out.
      EXPECT_EQ(e.Line(), 0);
      EXPECT_EQ(e.Column(), 0);
      EXPECT_EQ(std::string(e.what()),
                "VORTAQ Engine Error # 11950 SQL execution error - Table busy");
    }
  }
}

struct TCalls {
  std::vector<std::string> Seen;
};

TEST(QueryStatement, CallbacksRelayTheirClientValues) {
  TFakeDirectory directory;
  TQueryStatement statement(directory);
  TCalls calls;
  // The client value is the address of calls in integer form. The callbacks capture nothing and
  // get back to the list by casting it, so calls must live as long as they may run.
  const auto data = reinterpret_cast<TStatementClientData>(&calls);
  statement.SetAbortProgressCallback(data, [](TStatementClientData c, std::uint16_t p, bool& a) {
    reinterpret_cast<TCalls*>(c)->Seen.push_back("abort " + std::to_string(p));
    // The callback answers through its reference argument: 60 is at least 50, so abort becomes
    // true below.
    a = p >= 50;
  });
  statement.SetProgressCallback(data, [](TStatementClientData c, std::uint16_t p) {
    reinterpret_cast<TCalls*>(c)->Seen.push_back("progress " + std::to_string(p));
  });
  statement.SetSteppedProgressCallback(
      data, [](TStatementClientData c, std::string& step, std::uint16_t p) {
        reinterpret_cast<TCalls*>(c)->Seen.push_back(step + " " + std::to_string(p));
      });
  statement.SetLogCallback(data, [](TStatementClientData c, std::string& line) {
    reinterpret_cast<TCalls*>(c)->Seen.push_back("log " + line);
  });

  TDataQuery& query = *statement.DataQuery();
  // The static functions get the query's address as their client value. They find the query from
  // it and pass on the value given when the callback was set, not this one.
  const auto self = reinterpret_cast<TStatementClientData>(&query);
  bool abort = false;
  TDataQuery::DoAbortProgress(self, 60, abort);
  EXPECT_TRUE(abort);
  TDataQuery::DoProgress(self, 10);
  std::string step = "Verifying";
  TDataQuery::DoSteppedProgress(self, step, 20);
  std::string line = "ok";
  TDataQuery::DoLog(self, line);
  // No data-lost callback is set: the answers stay as they were.
  std::string context = "a";
  bool go = true, stop = false;
  // With no callback to answer, the caller's own true and false must come back unchanged.
  TDataQuery::DoDataLost(self, 1, context, go, stop);
  EXPECT_TRUE(go);
  EXPECT_FALSE(stop);
  EXPECT_EQ(calls.Seen,
            (std::vector<std::string>{"abort 60", "progress 10", "Verifying 20", "log ok"}));

  // A new client value reaches only the callbacks that are set.
  TCalls other;
  // Swaps the client value of the callbacks already set, without touching the functions: progress
  // 30 goes to other and no longer to calls.
  statement.CheckCallbacks(reinterpret_cast<TStatementClientData>(&other));
  TDataQuery::DoProgress(self, 30);
  // Set after the swap with the old value, so it reports to calls. Each callback therefore keeps a
  // client value of its own.
  statement.SetDataLostCallback(
      data, [](TStatementClientData c, std::uint8_t cause, std::string&, bool& cont, bool&) {
        reinterpret_cast<TCalls*>(c)->Seen.push_back("lost " + std::to_string(cause));
        cont = false;
      });
  TDataQuery::DoDataLost(self, 2, context, go, stop);
  EXPECT_FALSE(go);
  EXPECT_EQ(other.Seen, std::vector<std::string>{"progress 30"});
  EXPECT_EQ(calls.Seen.back(), "lost 2");

  // A null function removes the callback; progress 40 must then reach nobody, and the count in
  // other stays at 1.
  statement.SetProgressCallback(0, nullptr);
  TDataQuery::DoProgress(self, 40);
  EXPECT_EQ(other.Seen.size(), 1u);
}

}  // namespace query_statement_test
}  // namespace
}  // namespace vortaq
