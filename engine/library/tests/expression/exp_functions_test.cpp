// Function nodes dispatched by exp_functions.cpp: the conditional functions
// (which compute only the alternative they take), CAST, the full-text and
// identity functions through their cursors, and aggregates of one row.
#include "library/expression/exp_functions.h"

#include <gtest/gtest.h>

#include <string>

#include "exp_nodes.h"
#include "exp_text_eval.h"
#include "library/expression/exp_host.h"

namespace vortaq {
namespace {
namespace exp_functions_test {

using namespace testing_nodes;

// Checks function nodes in two ways. Tests on the Functions fixture build trees by hand, evaluate
// them over record_ and read the result out of the node itself; columns made by Counted reveal
// through record_.Calls whether an argument was computed. FakeCursor and FakeTable stand behind a
// node's DataSource, so the text and identity functions can be followed to the request they send.
// The FunctionsFromText tests start from expression text on a bench and compare the shown result,
// or count calls of a registered function.
class FakeCursor : public TExpCursorServices {
 public:
  bool TextSearch(const TTextSearchRequest& r) override {
    ++searches;
    Remember(r);
    return found;
  }
  // Leaves searches alone, so that counter speaks for TextSearch only.
  std::int32_t TextOccurs(const TTextSearchRequest& r) override {
    Remember(r);
    return 4;
  }
  // A nonzero answer, so that it can be told from the 0 given when there is no cursor.
  std::int32_t GetLastAutoIncID() override { return 77; }
  std::int32_t GetRecordCount() override { return 0; }
  std::string CursorTableName() const override { return "Items"; }

  // Copies the texts by their stated sizes, not up to a zero byte. A request whose size included
  // the terminator would therefore differ from the expected string.
  void Remember(const TTextSearchRequest& r) {
    fieldNum = r.FieldNum;
    fieldName = std::string(r.FieldName);
    value.assign(r.ValueWordBuffer, static_cast<std::size_t>(r.ValueWordBufferSize));
    words.assign(r.SearchWordBuffer, static_cast<std::size_t>(r.SearchWordBufferSize));
  }

  // The answer TextSearch gives next; a test may switch it between two evaluations.
  bool found = true;
  int searches = 0;
  std::uint16_t fieldNum = 0;
  std::string fieldName, value, words;
};

class FakeTable : public TExpSourceTable {
 public:
  explicit FakeTable(TExpCursorServices* cursor) : cursor_(cursor) {}
  TExpCursorServices* SourceCursor() override { return cursor_; }
  std::string SourceTableName() const override { return "Items"; }

 private:
  // Not owned, and null for a table without a cursor.
  TExpCursorServices* cursor_;
};

class Functions : public ::testing::Test {
 protected:
  // Puts the arguments into slots 0, 1, 2 in the order given. The default type and size suit an
  // integer result, so a test that expects text, a Boolean or a float has to pass its own.
  TExpToken* Func(TExpOperator op, std::initializer_list<TExpToken*> args,
                  std::uint8_t type = ftInteger, std::int32_t size = 4) {
    TExpToken* t = nodes_.Make(etFUNC, op, type, size);
    std::size_t i = 0;
    for (TExpToken* a : args) t->SetArgumentExpToken(i++, a);
    return t;
  }
  // Returns the node it was given, with the result now in it, so a call can be nested in an
  // expectation. Evaluating the same node again overwrites that result.
  TExpToken* Eval(TExpToken* t) {
    EvaluateExpToken(t, ContextFor(record_));
    return t;
  }
  // A column that counts how often it is computed.
  TExpToken* Counted(const std::string& name, std::int32_t value) {
    // The count is kept by the record and shared by its columns. Using a name twice replaces the
    // stored value, since a field node finds its column by name when it is evaluated.
    record_.Set(name, ftInteger, value);
    return nodes_.Field(name, ftInteger, 4);
  }

  TestNodes nodes_;
  TestRecord record_;
};

TEST_F(Functions, IfAndIfNullTakeOneAlternative) {
  TExpToken* chosen = Eval(Func(eoIF, {nodes_.Bool(true), nodes_.Int(1), Counted("f", 9)}));
  EXPECT_EQ(IntOf(*chosen), 1);
  // The column in the branch not taken was never fetched, so it was skipped rather than computed
  // and dropped.
  EXPECT_EQ(record_.Calls, 0);
  // A null Boolean condition reads as false.
  TExpToken* other =
      Eval(Func(eoIF, {nodes_.NullOf(ftBoolean, 2), Counted("f", 9), nodes_.Int(2)}));
  EXPECT_EQ(IntOf(*other), 2);
  EXPECT_EQ(record_.Calls, 0);

  // IFNULL takes three arguments here: the value tested, the result when it is null and the result
  // when it is not. A tested value of 5 therefore gives 2, not 5.
  TExpToken* whenNull = Eval(Func(eoIFNULL, {nodes_.Null(), nodes_.Int(1), Counted("f", 9)}));
  EXPECT_EQ(IntOf(*whenNull), 1);
  TExpToken* whenSet = Eval(Func(eoIFNULL, {nodes_.Int(5), Counted("f", 9), nodes_.Int(2)}));
  EXPECT_EQ(IntOf(*whenSet), 2);
  EXPECT_EQ(record_.Calls, 0);
  // The taken value is converted to the node's type.
  TExpToken* asFloat =
      Eval(Func(eoIF, {nodes_.Bool(true), nodes_.Int(3), nodes_.Float(0.5)}, ftFloat, 8));
  // The integer 3 has to become the eight-byte 3.0; its four bytes copied as they are would read
  // as a different number.
  EXPECT_DOUBLE_EQ(DoubleOf(*asFloat), 3.0);
}

TEST_F(Functions, NullIfAndCoalesce) {
  // Adds a third argument, a two-byte Boolean node, after the two operands.
  auto nullIf = [&](TExpToken* a, TExpToken* b) {
    return Eval(Func(eoNULLIF, {a, b, nodes_.Make(etNULL, eoNOTDEFINED, ftBoolean, 2)}));
  };
  // Null either way: equal operands give null, and unequal ones would give the first operand,
  // which is null too.
  EXPECT_TRUE(nullIf(nodes_.Null(), nodes_.Null())->IsNull);
  TExpToken* differ = nullIf(nodes_.Int(1), nodes_.Int(2));
  EXPECT_FALSE(differ->IsNull);
  EXPECT_EQ(IntOf(*differ), 1);
  TExpToken* same = nullIf(nodes_.Int(3), nodes_.Int(3));
  EXPECT_TRUE(same->IsNull);
  // A null result also has its value bytes zeroed, so the 3 of the first operand must not remain.
  EXPECT_EQ(IntOf(*same), 0);
  // Without the verifier's Boolean node the comparison still works.
  TExpToken* bare = Eval(Func(eoNULLIF, {nodes_.Int(4), nodes_.Int(4)}));
  EXPECT_TRUE(bare->IsNull);

  TExpToken* first = Eval(Func(eoCOALESCE, {nodes_.Null(), nodes_.Int(3), Counted("f", 9)}));
  EXPECT_EQ(IntOf(*first), 3);
  EXPECT_EQ(record_.Calls, 0);
  TExpToken* none = Func(eoCOALESCE, {nodes_.Null(), nodes_.NullOf(ftInteger, 4)});
  // Plants a nonzero value before evaluation, so that the 0 read afterwards proves the buffer was
  // cleared.
  std::int32_t stale = 12345;
  std::memcpy(none->Value(), &stale, 4);
  Eval(none);
  EXPECT_TRUE(none->IsNull);
  EXPECT_EQ(IntOf(*none), 0);
}

TEST_F(Functions, CaseTakesTheFirstHoldingConditionOrElse) {
  // A CASE node has two arguments, a list of conditions and a list of results, paired by index.
  // The result list is one longer: with n conditions, slot n holds the ELSE value.
  auto makeCase = [&](std::initializer_list<TExpToken*> conditions,
                      std::initializer_list<TExpToken*> results) {
    return Func(eoCASE,
                {Func(eoCASEOPTION, conditions, ftBoolean, 2), Func(eoCASERESULT, results)});
  };
  // Condition 1 is the first to hold, so result 1, the 20, is taken. The third condition and the
  // three other results are counted columns and must stay uncomputed.
  TExpToken* second =
      Eval(makeCase({nodes_.Bool(false), nodes_.Bool(true), Counted("c", 1)},
                    {Counted("r0", 0), nodes_.Int(20), Counted("r2", 0), Counted("else", 0)}));
  EXPECT_EQ(IntOf(*second), 20);
  EXPECT_EQ(record_.Calls, 0);
  TExpToken* otherwise = Eval(makeCase({nodes_.Bool(false)}, {Counted("r0", 0), nodes_.Int(99)}));
  EXPECT_EQ(IntOf(*otherwise), 99);
  // A CASE without ELSE carries a NULL constant in the last slot, and falling through to it gives
  // null.
  TExpToken* noElse = Eval(makeCase({nodes_.Bool(false)}, {nodes_.Int(1), nodes_.Null()}));
  EXPECT_TRUE(noElse->IsNull);
  EXPECT_EQ(record_.Calls, 0);
}

TEST_F(Functions, CastConvertsIntoTheNodesType) {
  // The target type is not an argument: it is the data type and size of the CAST node itself.
  TExpToken* text = Eval(Func(eoCAST, {nodes_.Int(-42)}, ftString, 11));
  EXPECT_EQ(TextOf(*text), "-42");
  // Text that is a number only at its start gives null, neither 12 nor an error.
  TExpToken* bad = Eval(Func(eoCAST, {nodes_.Str("12abc")}, ftInteger, 4));
  EXPECT_TRUE(bad->IsNull);
}

TEST_F(Functions, TextSearchAsksTheCursorBehindTheColumn) {
  FakeCursor cursor;
  FakeTable table(&cursor);
  record_.SetText("Notes", "red green blue");
  TExpToken* column = nodes_.Field("Notes", ftString, 15);
  column->FieldNumber = 3;
  // The column leads to the table, and the table hands out the cursor. The field number and name
  // in the request come from this same column node.
  column->DataSource = &table;
  TExpToken* search = Eval(Func(eoTEXTSEARCH, {nodes_.Str("green"), column}, ftBoolean, 2));
  EXPECT_EQ(BoolBits(*search), 1);
  EXPECT_EQ(cursor.fieldNum, 3);
  EXPECT_EQ(cursor.fieldName, "Notes");
  EXPECT_EQ(cursor.value, "red green blue");
  EXPECT_EQ(cursor.words, "green");
  cursor.found = false;
  // The same node is evaluated again, so its answer must follow the cursor and not keep the
  // earlier 1.
  Eval(search);
  EXPECT_EQ(BoolBits(*search), 0);

  // A column's source may also be the cursor itself, with no table in between.
  column->DataSource = &cursor;
  TExpToken* occurs = Eval(Func(eoTEXTOCCURS, {nodes_.Str("re*"), column}));
  EXPECT_EQ(IntOf(*occurs), 4);
  EXPECT_EQ(cursor.value, "red green blue");

  // No cursor to ask: false and 0.
  column->DataSource = nullptr;
  // With found set to true, a false result can't have come from the cursor, and the unchanged
  // count confirms that it was not asked.
  const int before = cursor.searches;
  cursor.found = true;
  EXPECT_EQ(BoolBits(*Eval(Func(eoTEXTSEARCH, {nodes_.Str("x"), column}, ftBoolean, 2))), 0);
  EXPECT_EQ(IntOf(*Eval(Func(eoTEXTOCCURS, {nodes_.Str("x"), column}))), 0);
  EXPECT_EQ(cursor.searches, before);
}

TEST_F(Functions, LastAutoIncReadsTheNodesTable) {
  FakeCursor cursor;
  FakeTable table(&cursor);
  FakeTable closed(nullptr);
  for (TExpOperator op : {eoLASTAUTOINC, eoIDENTCURRENT}) {
    // The table is taken from the function node's own DataSource. The argument is a counted column
    // only to show that it is not computed.
    TExpToken* t = Func(op, {Counted("never", 0)});
    t->DataSource = &table;
    EXPECT_EQ(IntOf(*Eval(t)), 77);
    // A table without a cursor and a node without a source both give 0, not null.
    t->DataSource = &closed;
    EXPECT_EQ(IntOf(*Eval(t)), 0);
    t->DataSource = nullptr;
    EXPECT_EQ(IntOf(*Eval(t)), 0);
  }
  EXPECT_EQ(record_.Calls, 0);
}

TEST_F(Functions, AnAggregateHoldsItsRowsValue) {
  TExpToken* sum = Eval(Func(eoSUM, {nodes_.Bcd("10.50", 2)}, ftBCD, 34));
  EXPECT_EQ(CurrOf(*sum), Curr("10.5"));
  // Func leaves the node's decimals unset, so the 2 must have been taken over from the argument.
  EXPECT_EQ(sum->DataDecimals, 2);
  TExpToken* count = Eval(Func(eoCOUNT, {nodes_.NullOf(ftInteger, 4)}));
  // For a single row, COUNT passes on the null of its argument instead of turning it into 0.
  EXPECT_TRUE(count->IsNull);
  record_.SetText("sep", ",");
  TExpToken* list =
      Eval(Func(eoLIST, {nodes_.Str("a"), nodes_.Field("sep", ftString, 2)}, ftBlob, 2));
  EXPECT_EQ(TextOf(*list), "a");
  // The one call is the separator column: it is computed even though a list of one item shows no
  // separator.
  EXPECT_EQ(record_.Calls, 1);
}

// Functions as a client writes them: text, parse, verify, evaluate against
// the bench's record (Name 'Smith', City NULL, Qty 150, Amount 2.5, ...).
TEST(FunctionsFromText, GiveTheDocumentedResults) {
  testing::TExpBench bench;
  struct Case {
    const char* text;
    // The result as Shown writes it, where null and errors appear in angle brackets. LOG(0) gives
    // null while SQRT(-1) gives an error, so the two outcomes must be kept apart.
    const char* expected;
  };
  // Some results need their arithmetic. 31536000000 ms is 365 days of 86400000 ms, so the two
  // MSECS rows drop a whole year and are left with 2 days and 5 ms. Weeks start on Monday: Sunday
  // 2024-01-07 is day 7, and Sunday 2021-01-03 still belongs to week 53 of the year before. ROUND
  // takes halves away from zero, and MOD(7, -2) keeps the sign of the 7.
  const Case cases[] = {
      {"SUBSTRING('abcdef' FROM 3 FOR 2)", "cd"},
      {"SUBSTRING('abcdef', 0, 2)", "ab"},
      {"SUBSTRING('abcdef' FROM 7)", "<null>"},
      {"SUBSTRING('abcdef' FROM 2 FOR -1)", "<null>"},
      {"LEFT('abc' FOR 5)", "abc"},
      {"RIGHT('abc' FOR 5)", "abc"},
      {"RIGHT('abc' FOR 0)", "<null>"},
      {"REPEAT(Name, 2)", "SmithSmith"},
      {"LENGTH(City)", "0"},
      {"LENGTH(Name)", "5"},
      {"POS('' IN 'abc')", "0"},
      {"POSITION('th' IN Name)", "4"},
      {"OCCURS('aa' IN 'aaaa')", "2"},
      {"REPLACE('a' WITH 'b' IN 'banana')", "bbnbnb"},
      {"REPLACE('x' WITH 'x' IN 'xyz')", "xyz"},
      {"REPLACE('abc' WITH '' IN 'abc')", "<null>"},
      {"TRIM(BOTH 'x' FROM 'xxaxx')", "a"},
      {"TRIM(BOTH 'x' FROM 'xxx')", "<null>"},
      {"ALLTRIM('  ab  ')", "ab"},
      {"RTRIM('ab  ') + '|'", "ab|"},
      {"UPPER(Name)", "SMITH"},
      {"LCASE(Name)", "smith"},
      {"CONCAT(Name WITH City)", "Smith"},
      {"ROUND(2.5)", "3"},
      {"ROUND(-2.5)", "-3"},
      {"ROUND(1.234, 2)", "1.23"},
      {"TRUNCATE(-1.99)", "-1"},
      {"CEILING(-1.5)", "-1"},
      {"FLOOR(-1.5)", "-2"},
      {"CEIL(5000000000.5)", "5000000001"},
      {"FLOOR(Big / 2 * 3)", "4500000000"},
      {"SIGN(-0.1)", "-1"},
      {"ABS(Small)", "12"},
      {"MOD(7, -2)", "1"},
      {"LOG(0)", "<null>"},
      {"ACOS(2)", "<null>"},
      {"COT(0)", "<null>"},
      {"EXP(1000)", "<null>"},
      {"SQRT(-1)", "<error Invalid floating point operation>"},
      {"POWER(2 TO 10)", "1024"},
      {"EXTRACT(DAYOFWEEK FROM '2024-01-07')", "7"},
      {"EXTRACT(WEEK FROM '2021-01-03')", "53"},
      {"EXTRACT(WEEK FROM '2021-01-04')", "1"},
      {"EXTRACT(HOUR FROM Born)", "0"},
      {"EXTRACT(MSECOND FROM Stamp)", "250"},
      {"EXTRACT(YEAR FROM Stamp)", "2024"},
      {"DAYSFROMMSECS(31536000000 + 86400000 * 2 + 5)", "2"},
      {"MSECSFROMMSECS(31536000000 + 86400000 * 2 + 5)", "5"},
      {"IFNULL(NULL THEN 1 ELSE 2)", "1"},
      {"IFNULL(5 THEN 1 ELSE 2)", "2"},
      {"IF(Qty > 100 THEN 'many' ELSE 'few')", "many"},
      {"NULLIF(City, City)", "<null>"},
      {"NULLIF(1, 2)", "1"},
      {"COALESCE(City, NULL, 'none')", "none"},
      {"CASE WHEN 1 = 2 THEN 'a' END", "<null>"},
      {"CASE Qty WHEN 1 THEN 'one' WHEN 150 THEN 'many' ELSE 'other' END", "many"},
      {"CAST(Qty AS VARCHAR(10))", "150"},
      {"CAST('12abc' AS INTEGER)", "<null>"},
      {"TEXTSEARCH('line' IN Notes)", "TRUE"},
      {"TEXTSEARCH('third' IN Notes)", "FALSE"},
      {"LENGTH(CURRENT_GUID)", "38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The cases share one bench, so an expression that changed its record would affect the rows
    // after it.
    EXPECT_EQ(testing::EvalText(bench, c.text).Shown(), c.expected);
  }
}

// A client's count reaches no allocation larger than the engine can hold.
TEST(FunctionsFromText, CountsFromAClientAreBounded) {
  testing::TExpBench bench;
  bench.Table().SetInteger("Qty", 2147483647);
  EXPECT_EQ(testing::EvalText(bench, "LEFT(Name, Qty)").Shown(), "Smith");
  EXPECT_EQ(testing::EvalText(bench, "RIGHT(Name FOR Qty)").Shown(), "Smith");
  // Five characters 2147483647 times would be over 10 billion bytes, so REPEAT raises an error,
  // whereas LEFT and RIGHT just stop at the length of the text.
  EXPECT_EQ(testing::EvalText(bench, "REPEAT(Name FOR Qty)").Shown(), "<error engine 11016>");
  // Written as a subtraction because 2147483648 does not fit an int, so the smallest value can't
  // be written as one negated int literal.
  bench.Table().SetInteger("Qty", -2147483647 - 1);
  EXPECT_EQ(testing::EvalText(bench, "REPEAT(Name FOR Qty)").Shown(), "<null>");
}

TEST(FunctionsFromText, CoalesceStopsAtTheFirstValue) {
  testing::TExpBench bench;
  int calls = 0;
  bench.Engine().AddFunction("Probe", ftInteger, 0, {{ftInteger, 0}},
                             [&calls](const TCustomFunctionCall&, std::vector<std::uint8_t>& r) {
                               ++calls;
                               // The integer 9 as its four bytes, lowest byte first.
                               r = {9, 0, 0, 0};
                               return true;
                             });
  EXPECT_EQ(testing::EvalText(bench, "COALESCE(NULL, 3, Probe(1))").Shown(), "3");
  EXPECT_EQ(testing::EvalText(bench, "IF(Qty > 1 THEN 1 ELSE Probe(1))").Shown(), "1");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(testing::EvalText(bench, "COALESCE(NULL, Probe(1))").Shown(), "9");
  // This call shows that the counter works. Exactly one also means that Probe is not run once to
  // test for null and again to fetch the value.
  EXPECT_EQ(calls, 1);
}

TEST(FunctionsFromText, ACustomFunctionSeesBlankTextsAsNull) {
  testing::TExpBench bench;
  std::vector<int> indicators;
  bench.Engine().AddFunction(
      "Flags", ftInteger, 0, {{ftString, 0}, {ftString, fstFixedChar}, {ftString, 0}},
      [&indicators](const TCustomFunctionCall& call, std::vector<std::uint8_t>& r) {
        for (int i = 0; i < call.ParamCount; ++i) {
          // Each parameter's definition gives the offset of its slot in ParamValues, and the first
          // byte of that slot tells whether a value is present.
          const std::uint16_t offset = call.ParamDefinitions[i].Offset;
          indicators.push_back(call.ParamValues[offset]);
        }
        r = {1, 0, 0, 0};
        return true;
      });
  bench.Table().SetString("Code", "  ");
  EXPECT_EQ(testing::EvalText(bench, "flags('   ', Code, Name)").Shown(), "1");
  // The blank literal goes to a plain string parameter and arrives as null, 0. The blank Code goes
  // to the fstFixedChar parameter and counts as a value, 1, as does Name.
  EXPECT_EQ(indicators, (std::vector<int>{0, 1, 1}));
  // Registered as Flags and called as flags, the function is recorded in capitals, so the case of
  // the name does not matter.
  EXPECT_EQ(bench.Engine().Calls.back(), "FLAGS");
}

}  // namespace exp_functions_test
}  // namespace
}  // namespace vortaq
