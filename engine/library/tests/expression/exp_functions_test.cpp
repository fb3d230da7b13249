// Function nodes dispatched by exp_functions.cpp: the conditional functions
// (which compute only the alternative they take), CAST, the full-text and
// identity functions through their cursors, and aggregates of one row.
#include "library/expression/exp_functions.h"

#include <gtest/gtest.h>

#include <string>

#include "exp_nodes.h"
#include "library/expression/exp_host.h"

namespace vortaq {
namespace {

using namespace testing_nodes;

class FakeCursor : public TExpCursorServices {
 public:
  bool TextSearch(const TTextSearchRequest& r) override {
    ++searches;
    Remember(r);
    return found;
  }
  std::int32_t TextOccurs(const TTextSearchRequest& r) override {
    Remember(r);
    return 4;
  }
  std::int32_t GetLastAutoIncID() override { return 77; }
  std::int32_t GetRecordCount() override { return 0; }
  std::string CursorTableName() const override { return "Items"; }

  void Remember(const TTextSearchRequest& r) {
    fieldNum = r.FieldNum;
    fieldName = std::string(r.FieldName);
    value.assign(r.ValueWordBuffer, static_cast<std::size_t>(r.ValueWordBufferSize));
    words.assign(r.SearchWordBuffer, static_cast<std::size_t>(r.SearchWordBufferSize));
  }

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
  TExpCursorServices* cursor_;
};

class Functions : public ::testing::Test {
 protected:
  TExpToken* Func(TExpOperator op, std::initializer_list<TExpToken*> args,
                  std::uint8_t type = ftInteger, std::int32_t size = 4) {
    TExpToken* t = nodes_.Make(etFUNC, op, type, size);
    std::size_t i = 0;
    for (TExpToken* a : args) t->SetArgumentExpToken(i++, a);
    return t;
  }
  TExpToken* Eval(TExpToken* t) {
    EvaluateExpToken(t, ContextFor(record_));
    return t;
  }
  // A column that counts how often it is computed.
  TExpToken* Counted(const std::string& name, std::int32_t value) {
    record_.Set(name, ftInteger, value);
    return nodes_.Field(name, ftInteger, 4);
  }

  TestNodes nodes_;
  TestRecord record_;
};

TEST_F(Functions, IfAndIfNullTakeOneAlternative) {
  TExpToken* chosen = Eval(Func(eoIF, {nodes_.Bool(true), nodes_.Int(1), Counted("f", 9)}));
  EXPECT_EQ(IntOf(*chosen), 1);
  EXPECT_EQ(record_.Calls, 0);
  // A null Boolean condition reads as false.
  TExpToken* other =
      Eval(Func(eoIF, {nodes_.NullOf(ftBoolean, 2), Counted("f", 9), nodes_.Int(2)}));
  EXPECT_EQ(IntOf(*other), 2);
  EXPECT_EQ(record_.Calls, 0);

  TExpToken* whenNull = Eval(Func(eoIFNULL, {nodes_.Null(), nodes_.Int(1), Counted("f", 9)}));
  EXPECT_EQ(IntOf(*whenNull), 1);
  TExpToken* whenSet = Eval(Func(eoIFNULL, {nodes_.Int(5), Counted("f", 9), nodes_.Int(2)}));
  EXPECT_EQ(IntOf(*whenSet), 2);
  EXPECT_EQ(record_.Calls, 0);
  // The taken value is converted to the node's type.
  TExpToken* asFloat =
      Eval(Func(eoIF, {nodes_.Bool(true), nodes_.Int(3), nodes_.Float(0.5)}, ftFloat, 8));
  EXPECT_DOUBLE_EQ(DoubleOf(*asFloat), 3.0);
}

TEST_F(Functions, NullIfAndCoalesce) {
  auto nullIf = [&](TExpToken* a, TExpToken* b) {
    return Eval(Func(eoNULLIF, {a, b, nodes_.Make(etNULL, eoNOTDEFINED, ftBoolean, 2)}));
  };
  EXPECT_TRUE(nullIf(nodes_.Null(), nodes_.Null())->IsNull);
  TExpToken* differ = nullIf(nodes_.Int(1), nodes_.Int(2));
  EXPECT_FALSE(differ->IsNull);
  EXPECT_EQ(IntOf(*differ), 1);
  TExpToken* same = nullIf(nodes_.Int(3), nodes_.Int(3));
  EXPECT_TRUE(same->IsNull);
  EXPECT_EQ(IntOf(*same), 0);
  // Without the verifier's Boolean node the comparison still works.
  TExpToken* bare = Eval(Func(eoNULLIF, {nodes_.Int(4), nodes_.Int(4)}));
  EXPECT_TRUE(bare->IsNull);

  TExpToken* first = Eval(Func(eoCOALESCE, {nodes_.Null(), nodes_.Int(3), Counted("f", 9)}));
  EXPECT_EQ(IntOf(*first), 3);
  EXPECT_EQ(record_.Calls, 0);
  TExpToken* none = Func(eoCOALESCE, {nodes_.Null(), nodes_.NullOf(ftInteger, 4)});
  std::int32_t stale = 12345;
  std::memcpy(none->Value(), &stale, 4);
  Eval(none);
  EXPECT_TRUE(none->IsNull);
  EXPECT_EQ(IntOf(*none), 0);
}

TEST_F(Functions, CaseTakesTheFirstHoldingConditionOrElse) {
  auto makeCase = [&](std::initializer_list<TExpToken*> conditions,
                      std::initializer_list<TExpToken*> results) {
    return Func(eoCASE,
                {Func(eoCASEOPTION, conditions, ftBoolean, 2), Func(eoCASERESULT, results)});
  };
  TExpToken* second =
      Eval(makeCase({nodes_.Bool(false), nodes_.Bool(true), Counted("c", 1)},
                    {Counted("r0", 0), nodes_.Int(20), Counted("r2", 0), Counted("else", 0)}));
  EXPECT_EQ(IntOf(*second), 20);
  EXPECT_EQ(record_.Calls, 0);
  TExpToken* otherwise = Eval(makeCase({nodes_.Bool(false)}, {Counted("r0", 0), nodes_.Int(99)}));
  EXPECT_EQ(IntOf(*otherwise), 99);
  TExpToken* noElse = Eval(makeCase({nodes_.Bool(false)}, {nodes_.Int(1), nodes_.Null()}));
  EXPECT_TRUE(noElse->IsNull);
  EXPECT_EQ(record_.Calls, 0);
}

TEST_F(Functions, CastConvertsIntoTheNodesType) {
  TExpToken* text = Eval(Func(eoCAST, {nodes_.Int(-42)}, ftString, 11));
  EXPECT_EQ(TextOf(*text), "-42");
  TExpToken* bad = Eval(Func(eoCAST, {nodes_.Str("12abc")}, ftInteger, 4));
  EXPECT_TRUE(bad->IsNull);
}

TEST_F(Functions, TextSearchAsksTheCursorBehindTheColumn) {
  FakeCursor cursor;
  FakeTable table(&cursor);
  record_.SetText("Notes", "red green blue");
  TExpToken* column = nodes_.Field("Notes", ftString, 15);
  column->FieldNumber = 3;
  column->DataSource = &table;
  TExpToken* search = Eval(Func(eoTEXTSEARCH, {nodes_.Str("green"), column}, ftBoolean, 2));
  EXPECT_EQ(BoolBits(*search), 1);
  EXPECT_EQ(cursor.fieldNum, 3);
  EXPECT_EQ(cursor.fieldName, "Notes");
  EXPECT_EQ(cursor.value, "red green blue");
  EXPECT_EQ(cursor.words, "green");
  cursor.found = false;
  Eval(search);
  EXPECT_EQ(BoolBits(*search), 0);

  column->DataSource = &cursor;
  TExpToken* occurs = Eval(Func(eoTEXTOCCURS, {nodes_.Str("re*"), column}));
  EXPECT_EQ(IntOf(*occurs), 4);
  EXPECT_EQ(cursor.value, "red green blue");

  // No cursor to ask: false and 0.
  column->DataSource = nullptr;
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
    TExpToken* t = Func(op, {Counted("never", 0)});
    t->DataSource = &table;
    EXPECT_EQ(IntOf(*Eval(t)), 77);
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
  EXPECT_EQ(sum->DataDecimals, 2);
  TExpToken* count = Eval(Func(eoCOUNT, {nodes_.NullOf(ftInteger, 4)}));
  EXPECT_TRUE(count->IsNull);
  record_.SetText("sep", ",");
  TExpToken* list =
      Eval(Func(eoLIST, {nodes_.Str("a"), nodes_.Field("sep", ftString, 2)}, ftBlob, 2));
  EXPECT_EQ(TextOf(*list), "a");
  EXPECT_EQ(record_.Calls, 1);
}

}  // namespace
}  // namespace vortaq
