// String functions: results, sizes and nulls, the order in which arguments
// are computed, and counts too large for any value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/engine_error.h"
#include "exp_nodes.h"
#include "library/expression/exp_evaluate.h"

namespace vortaq {
namespace {
namespace exp_functions_text_test {

using namespace testing_nodes;

// Evaluates string function nodes over constants and over columns served from record_, and
// compares the text, the data size and sometimes the buffer size left in the node. Constants suit
// the plain result tables. Columns are used where a value must be fetched during evaluation: for
// huge counts, for the order of arguments, and for trees evaluated again after the record has
// changed. An empty text result is expected as null throughout, which Result shows as "<null>".
class TextFunctions : public ::testing::Test {
 protected:
  // The default size of 20 is only a starting value; the tests expect evaluation to set the size
  // from the resulting text.
  TExpToken* Func(TExpOperator op, std::initializer_list<TExpToken*> args,
                  std::uint8_t type = ftString, std::int32_t size = 20) {
    TExpToken* t = nodes_.Make(etFUNC, op, type, size);
    std::size_t i = 0;
    for (TExpToken* a : args) t->SetArgumentExpToken(i++, a);
    return t;
  }
  // Stores the text in the record and returns a field node that finds it by name. A later SetText
  // under that name changes what the next evaluation sees.
  TExpToken* Column(const std::string& name, const std::string& text, bool isNull = false) {
    record_.SetText(name, text, isNull);
    return nodes_.Field(name, ftString, static_cast<std::int32_t>(text.size() + 1));
  }
  TExpToken* IntColumn(const std::string& name, std::int32_t v) {
    record_.Set(name, ftInteger, v);
    return nodes_.Field(name, ftInteger, 4);
  }
  void Eval(TExpToken* t) { EvaluateExpToken(t, ContextFor(record_)); }

  // The text result, or "<null>".
  std::string Result(TExpToken* t) {
    // Evaluates on every call, so calling it twice on one tree gives a fresh result each time.
    Eval(t);
    return t->IsNull ? "<null>" : TextOf(*t);
  }

  TestNodes nodes_;
  TestRecord record_;
};

TEST_F(TextFunctions, SubstringLeftRightRepeat) {
  struct Case {
    TExpOperator op;
    const char* text;
    // One or two numbers that follow the text argument; SUBSTRING with a single one has no FOR
    // length.
    std::vector<std::int32_t> counts;
    const char* expected;
  };
  // Counts are cut to what the text holds: from position 6 of 'abcdef' one character is left, so a
  // length of 9 gives "f". The row with two counts of 2147483647 would overflow 32 bits if start
  // and length were simply added. Repeating an empty text stays empty, hence null, however large
  // the count.
  const Case cases[] = {
      {eoSUBSTRING, "abcdef", {3, 2}, "cd"},
      {eoSUBSTRING, "abcdef", {0, 2}, "ab"},  // FROM 0 counts as FROM 1
      {eoSUBSTRING, "abcdef", {-5}, "abcdef"},
      {eoSUBSTRING, "abcdef", {3}, "cdef"},
      {eoSUBSTRING, "abcdef", {6, 9}, "f"},
      {eoSUBSTRING, "abcdef", {7}, "<null>"},
      {eoSUBSTRING, "abcdef", {2, -1}, "<null>"},
      {eoSUBSTRING, "abcdef", {2147483647, 2147483647}, "<null>"},
      {eoLEFT, "abc", {5}, "abc"},
      {eoLEFT, "abc", {2}, "ab"},
      {eoLEFT, "abc", {-1}, "<null>"},
      {eoRIGHT, "abc", {5}, "abc"},
      {eoRIGHT, "abc", {2}, "bc"},
      {eoRIGHT, "abc", {0}, "<null>"},
      {eoREPEAT, "ab", {3}, "ababab"},
      {eoREPEAT, "ab", {0}, "<null>"},
      {eoREPEAT, "ab", {-3}, "<null>"},
      {eoREPEAT, "", {2147483647}, "<null>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " op " + std::to_string(c.op) + " " +
                 std::to_string(c.counts[0]));
    std::vector<TExpToken*> args{nodes_.Str(c.text)};
    for (std::int32_t n : c.counts) args.push_back(nodes_.Int(n));
    // Built without Func because the number of arguments differs from case to case, and an
    // initializer list can't be filled in a loop.
    TExpToken* t = nodes_.Make(etFUNC, c.op, ftString, 20);
    for (std::size_t i = 0; i < args.size(); ++i) t->SetArgumentExpToken(i, args[i]);
    EXPECT_EQ(Result(t), c.expected);
    // The size follows the text: its length and the zero.
    if (!t->IsNull) {
      // For "cd" this is 3, not the 20 the node was made with.
      EXPECT_EQ(t->DataSize(), static_cast<std::int32_t>(TextOf(*t).size() + 1));
    }
  }
}

// Whatever count arrives from a client or a column, nothing larger than the
// text itself is asked for, and REPEAT refuses what no value can hold.
TEST_F(TextFunctions, HugeCountsNeverReachTheAllocator) {
  TExpToken* left = Func(eoLEFT, {Column("s", "abc"), IntColumn("n", 2147483647)});
  EXPECT_EQ(Result(left), "abc");
  EXPECT_EQ(left->DataSize(), 4);
  // The buffer has 1024 bytes for a four-byte value, so the count of 2147483647 had no part in
  // sizing it.
  EXPECT_EQ(left->ValueBufferSize(), 1024);
  TExpToken* right = Func(eoRIGHT, {Column("s", "abc"), IntColumn("n", 2147483647)});
  EXPECT_EQ(Result(right), "abc");
  EXPECT_EQ(right->ValueBufferSize(), 1024);

  // Both products overflow a signed 32-bit size. Two characters 1073741824 times make 2147483648,
  // one more than the maximum; 2147483647 times makes 4294967294, which would wrap to -2.
  for (std::int32_t n : {2147483647, 1073741824}) {
    SCOPED_TRACE(n);
    TExpToken* repeat = Func(eoREPEAT, {Column("s", "ab"), IntColumn("n", n)});
    // Caught by hand so that the error code can be checked as well as the type.
    try {
      Eval(repeat);
      FAIL() << "no error";
    } catch (const EVORTAQEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), VORTAQ_OSENOMEM);
    }
    // The refusal has to come before the buffer is enlarged.
    EXPECT_LE(repeat->ValueBufferSize(), 1024);
  }
}

TEST_F(TextFunctions, LengthPosOccurs) {
  struct Case {
    TExpOperator op;
    const char* a;
    const char* b;
    std::int32_t expected;
  };
  // Positions count from 1, and 0 means not found, which includes an empty search text. Matches
  // don't overlap: after "ana" is found at position 2 of "banana", the search goes on behind it,
  // so the "ana" at position 4 is not counted.
  const Case cases[] = {
      {eoPOS, "", "abc", 0},    {eoPOS, "c", "abc", 3},         {eoPOS, "x", "abc", 0},
      {eoPOS, "C", "abc", 0},   {eoOCCURS, "aa", "aaaa", 2},    {eoOCCURS, "a", "banana", 3},
      {eoOCCURS, "", "abc", 0}, {eoOCCURS, "ana", "banana", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " in " + c.b);
    TExpToken* t = Func(c.op, {nodes_.Str(c.a), nodes_.Str(c.b)}, ftInteger, 4);
    Eval(t);
    EXPECT_FALSE(t->IsNull);
    EXPECT_EQ(IntOf(*t), c.expected);
  }
  // A null text has length 0 and holds nothing, whatever its bytes.
  TExpToken* nullText = nodes_.Str("abc");
  // Only the flag changes and the bytes stay. A function that ignored it would report length 3 and
  // position 1.
  nullText->IsNull = true;
  TExpToken* length = Func(eoLENGTH, {nullText}, ftInteger, 4);
  Eval(length);
  EXPECT_FALSE(length->IsNull);
  EXPECT_EQ(IntOf(*length), 0);
  TExpToken* pos = Func(eoPOS, {nodes_.Str("a"), nullText}, ftInteger, 4);
  Eval(pos);
  EXPECT_EQ(IntOf(*pos), 0);
  // The accented letter is a single byte here, so the length of 5 counts bytes of the code page.
  TExpToken* len = Func(eoLENGTH, {Column("s", "h\xE9llo")}, ftInteger, 4);
  Eval(len);
  EXPECT_EQ(IntOf(*len), 5);
}

TEST_F(TextFunctions, ReplaceComputesTargetThenReplacementThenSearch) {
  struct Case {
    const char* search;
    const char* with;
    const char* in;
    const char* expected;
  };
  // Replaced text is not searched again, so 'x' with 'x' comes to an end. An empty search text
  // leaves the target as it is, and 'a' with '123' grows two characters to six.
  const Case cases[] = {
      {"a", "b", "banana", "bbnbnb"},   {"x", "x", "xyz", "xyz"}, {"abc", "", "abc", "<null>"},
      {"an", "AN", "banana", "bANANa"}, {"", "z", "abc", "abc"},  {"a", "123", "aa", "123123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Result(Func(eoREPLACE, {nodes_.Str(c.search), nodes_.Str(c.with), nodes_.Str(c.in)})),
              c.expected);
  }
  // Columns record the order in which the callback served them.
  std::vector<std::string> order;
  // The callback receives a single integer of client data, so the record and the order list travel
  // together behind one pointer.
  struct Served {
    TestRecord* record;
    std::vector<std::string>* order;
  };
  record_.SetText("t", "a");
  record_.SetText("r", "b");
  record_.SetText("s", "banana");
  Served served{&record_, &order};
  TExpToken* t = Func(eoREPLACE, {nodes_.Field("t", ftString, 2), nodes_.Field("r", ftString, 2),
                                  nodes_.Field("s", ftString, 7)});
  auto callback = [](std::intptr_t data, const std::uint8_t* rec, TExpToken* field) {
    auto* s = reinterpret_cast<Served*>(data);
    s->order->push_back(field->FieldName.Str());
    // ServeTestColumn casts its client data to a TestRecord, so it must be given the inner record
    // and not the Served wrapper.
    return ServeTestColumn(reinterpret_cast<std::intptr_t>(s->record), rec, field);
  };
  EvaluateExpToken(t, nullptr, reinterpret_cast<std::intptr_t>(&served), callback, 0);
  EXPECT_EQ(TextOf(*t), "bbnbnb");
  // The reverse of the argument slots, which hold search, replacement and target.
  EXPECT_EQ(order, (std::vector<std::string>{"s", "r", "t"}));
}

TEST_F(TextFunctions, TrimFamily) {
  struct Case {
    TExpOperator op;
    const char* c;
    const char* s;
    const char* expected;
  };
  // Only the first character of the trim text counts: "xy" strips the x's from "xxyy" and leaves
  // the y's. An empty trim text removes nothing, not even blanks.
  const Case cases[] = {
      {eoTRIMBOTH, "x", "xxaxx", "a"},        {eoTRIMBOTH, "x", "xxx", "<null>"},
      {eoTRIMLEADING, "x", "xxaxx", "axx"},   {eoTRIMTRAILING, "x", "xxaxx", "xxa"},
      {eoTRIMBOTH, " ", "  a b  ", "a b"},    {eoTRIMBOTH, "xy", "xxyy", "yy"},
      {eoTRIMTRAILING, "", "abc  ", "abc  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    TExpToken* t = Func(c.op, {nodes_.Str(c.c), Column("s", c.s)});
    EXPECT_EQ(Result(t), c.expected);
    if (!t->IsNull) {
      EXPECT_EQ(t->DataSize(), static_cast<std::int32_t>(TextOf(*t).size() + 1));
    }
  }
}

// A NULL without any value buffer stays NULL through the functions that
// copy their argument.
TEST_F(TextFunctions, BufferlessNullsStayNull) {
  for (TExpOperator op : {eoTRIMBOTH, eoTRIMTRAILING}) {
    EXPECT_EQ(Result(Func(op, {nodes_.Str("x"), nodes_.Null(ftString)})), "<null>");
  }
  EXPECT_EQ(Result(Func(eoUPPER, {nodes_.Null(ftString)})), "<null>");
  EXPECT_EQ(Result(Func(eoSUBSTRING, {nodes_.Null(ftString), nodes_.Int(1)})), "<null>");
  // A null replacement acts as an empty text, so "abc" loses its "a" and the result is not null.
  EXPECT_EQ(Result(Func(eoREPLACE, {nodes_.Str("a"), nodes_.Null(), nodes_.Str("abc")})), "bc");
}

// The trim character may be any expression: a column is computed for each
// record rather than read from a stale value.
TEST_F(TextFunctions, TrimAndEscapeCharactersFromColumnsAreComputed) {
  TExpToken* t = Func(eoTRIMBOTH, {Column("c", "-"), Column("s", "--a--")});
  EXPECT_EQ(Result(t), "a");
  record_.SetText("c", "*");
  record_.SetText("s", "**b*");
  // The same tree now trims "*" from "**b*", so neither the character nor the text may be kept
  // from the first evaluation.
  EXPECT_EQ(Result(t), "b");

  TExpToken* like = nodes_.Ext(eoLIKE, {Column("v", "a_c"), nodes_.Str("a!_c"), Column("e", "!")});
  Eval(like);
  EXPECT_EQ(BoolBits(*like), 1);
  // The escaped underscore stands only for itself, so a "b" in that place must not match.
  record_.SetText("v", "abc");
  Eval(like);
  EXPECT_EQ(BoolBits(*like), 0);
  record_.SetText("e", "#");  // "!" is now an ordinary character
  // The pattern "a!_c" now reads as a, !, one arbitrary character and c, which "a!xc" fits.
  record_.SetText("v", "a!xc");
  Eval(like);
  EXPECT_EQ(BoolBits(*like), 1);
}

TEST_F(TextFunctions, UpperAndLowerFollowTheLocale) {
  const TLocaleID ptBR = 1046;
  // Texts in the engine's code page (Windows-1252): "ação", "ÀB".
  TExpToken* upper = Func(eoUPPER, {Column("s", "a\xE7\xE3o")});
  // Calls the evaluator directly because the fixture's Eval passes locale 0.
  EvaluateExpToken(upper, ContextFor(record_, ptBR));
  EXPECT_EQ(TextOf(*upper), "A\xC7\xC3O");
  // The literal is split because B is a hex digit and would otherwise be read as part of the
  // escape.
  TExpToken* lower = Func(eoLOWER, {Column("s",
                                           "\xC0"
                                           "B")});
  EvaluateExpToken(lower, ContextFor(record_, ptBR));
  EXPECT_EQ(TextOf(*lower),
            "\xE0"
            "b");
  // A null argument stays null.
  TExpToken* nullUpper = Func(eoUPPER, {Column("n", "", true)});
  Eval(nullUpper);
  EXPECT_TRUE(nullUpper->IsNull);
}

TEST_F(TextFunctions, ConcatJoinsAndSizesFromTheTexts) {
  TExpToken* t = Func(eoCONCAT, {Column("a", "abc"), Column("b", "de")});
  EXPECT_EQ(Result(t), "abcde");
  // Five characters and the terminating zero, not the sum of the two columns' sizes, 4 and 3,
  // which counts a zero for each.
  EXPECT_EQ(t->DataSize(), 6);
  TExpToken* withNull = Func(eoCONCAT, {Column("x", "abc"), Column("y", "", true)});
  // A null operand is joined as an empty text and does not make the whole result null.
  EXPECT_EQ(Result(withNull), "abc");
}

}  // namespace exp_functions_text_test
}  // namespace
}  // namespace vortaq
