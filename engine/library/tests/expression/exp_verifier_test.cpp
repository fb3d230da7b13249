/*
 * Checks the expression verifier, which gives each node of a parsed tree its type, size and
 * parent, rewrites Boolean operands and string constants, and raises placed errors for what it
 * refuses. The first tests call its static rules directly with types or token kinds. The rest go
 * through a bench that parses text against a small table and verifies it, either for a filter or
 * for an SQL statement; the owner decides the error code and the closing words of a message. The
 * last tests build by hand trees that are incomplete or too deep.
 */
#include "library/expression/exp_verifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/data_types.h"
#include "base/engine_error.h"
#include "expression/support/exp_bench.h"
#include "library/expression/exp_tree.h"
#include "library/values/day_number.h"
#include "library/values/stored_value.h"
#include "testing/case_table.h"

namespace vortaq {
namespace {
namespace exp_verifier_test {

using namespace ExpTypeGroups;

// --- Message lists ----------------------------------------------------------------

TEST(ExpVerifierMessages, TypeListsNameEachAdmittedTypeInOrder) {
  struct Case {
    TExpTypeGroup Group;
    const char* Text;
  };
  // Each list begins with NULL, and "or" appears from three names on: "NULL, Time" has none,
  // "NULL, Date, or Timestamp" has one. Sub-types are named in their own right, so an integer
  // group also lists AutoInc and a float group Currency.
  const Case cases[] = {
      {Whole, "NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression"},
      {Boolean, "NULL, Boolean expression"},
      {Nothing, "NULL expression"},
      {TextOrMemo, "NULL, FixedChar, GUID, String, Memo, or BLOB expression"},
      {Text, "NULL, FixedChar, GUID, or String expression"},
      {Memo, "NULL, Memo expression"},
      {AnyBlob, "NULL, Memo, Graphic, or BLOB expression"},
      {Numeric,
       "NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression"},
      {BooleanLike, "NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression"},
      {BooleanOrNumeric,
       "NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
       "expression"},
      {Date, "NULL, Date, or Timestamp expression"},
      {Time, "NULL, Time expression"},
      {DateTime, "NULL, Date, Time, or Timestamp expression"},
      {ByteStrings, "NULL, Bytes, or VarBytes expression"},
      {EveryType,
       "NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, "
       "Integer, LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB "
       "expression"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TExpressionVerifier::ExpectedTypesText(c.Group.DataTypes, c.Group.SubTypes), c.Text);
}

// The names come out in a fixed order, whatever order the kinds are given in: function, unary,
// constant is written as unary, constant, function. Unlike the type lists, two names are already
// joined with "or".
TEST(ExpVerifierMessages, KindListsPutOrBeforeTheLastName) {
  EXPECT_EQ(TExpressionVerifier::ExpectedTokenTypesText({etFIELD}), "column name");
  EXPECT_EQ(TExpressionVerifier::ExpectedTokenTypesText({etFIELD, etCONST}),
            "column name, or constant value");
  EXPECT_EQ(TExpressionVerifier::ExpectedTokenTypesText({etFUNC, etUNARY, etCONST}),
            "unary operator, constant value, or function name");
  EXPECT_EQ(TExpressionVerifier::ExpectedTokenTypesText(
                {etUNARY, etBINARY, etCOMPARE, etEXTBINARY, etFIELD, etCONST, etFUNC}),
            "unary operator, binary operator, compare operator, extended binary operator, "
            "column name, constant value, or function name");
}

// --- Result rules ------------------------------------------------------------------

TEST(ExpVerifierRules, BinaryResultTypes) {
  // A result of ftUnknown means that no rule fits the pair, as for a string plus an integer.
  // Comparisons, AND and OR give Boolean without such a check, even for two unknown operands.
  struct Case {
    TExpOperator Op;
    std::uint8_t Left, Right, Result;
  };
  // Among numbers a float wins over BCD, BCD over LargeInt, and LargeInt over the smaller whole
  // types, which widen to Integer. Division is the exception: two whole numbers give a float. Two
  // dates or two times differ by an Integer, but a difference that starts from a timestamp is a
  // Float.
  const Case cases[] = {
      {eoEQ, ftString, ftString, ftBoolean},
      {eoLE, ftDate, ftDate, ftBoolean},
      {eoAND, ftBoolean, ftBoolean, ftBoolean},
      {eoOR, ftUnknown, ftUnknown, ftBoolean},
      {eoADD, ftString, ftString, ftString},
      {eoADD, ftString, ftBlob, ftBlob},
      {eoADD, ftBlob, ftString, ftBlob},
      {eoADD, ftBlob, ftBlob, ftBlob},
      {eoADD, ftDate, ftInteger, ftDate},
      {eoADD, ftSmallInt, ftTime, ftTime},  // tried the other way round
      {eoADD, ftTimeStamp, ftLargeInt, ftTimeStamp},
      {eoADD, ftSmallInt, ftWord, ftInteger},
      {eoADD, ftInteger, ftLargeInt, ftLargeInt},
      {eoADD, ftLargeInt, ftSmallInt, ftLargeInt},
      {eoADD, ftInteger, ftFloat, ftFloat},
      {eoADD, ftInteger, ftBCD, ftBCD},
      {eoADD, ftFloat, ftBCD, ftFloat},
      {eoADD, ftBCD, ftFloat, ftFloat},
      {eoADD, ftBCD, ftBCD, ftBCD},
      {eoADD, ftString, ftInteger, ftUnknown},
      {eoADD, ftString, ftUnknown, ftUnknown},
      {eoSUB, ftDate, ftDate, ftInteger},
      {eoSUB, ftDate, ftWord, ftDate},
      {eoSUB, ftTime, ftTime, ftInteger},
      {eoSUB, ftTime, ftInteger, ftTime},
      {eoSUB, ftTimeStamp, ftDate, ftFloat},
      {eoSUB, ftTimeStamp, ftTime, ftFloat},
      {eoSUB, ftTimeStamp, ftTimeStamp, ftFloat},
      {eoSUB, ftTimeStamp, ftSmallInt, ftTimeStamp},
      {eoSUB, ftInteger, ftInteger, ftInteger},
      {eoMUL, ftSmallInt, ftSmallInt, ftInteger},
      {eoMUL, ftWord, ftLargeInt, ftLargeInt},
      {eoMUL, ftLargeInt, ftLargeInt, ftLargeInt},
      {eoMUL, ftLargeInt, ftFloat, ftFloat},
      {eoMUL, ftBCD, ftInteger, ftBCD},
      {eoMUL, ftFloat, ftFloat, ftFloat},
      {eoMUL, ftDate, ftInteger, ftUnknown},
      {eoDIV, ftInteger, ftInteger, ftFloat},
      {eoDIV, ftInteger, ftFloat, ftFloat},
      {eoDIV, ftInteger, ftBCD, ftBCD},
      {eoDIV, ftBCD, ftSmallInt, ftBCD},
      {eoDIV, ftBCD, ftFloat, ftFloat},
      {eoDIV, ftFloat, ftBCD, ftFloat},
      {eoMOD, ftSmallInt, ftWord, ftInteger},
      {eoMOD, ftInteger, ftLargeInt, ftLargeInt},
      {eoMOD, ftLargeInt, ftSmallInt, ftLargeInt},
      {eoMOD, ftFloat, ftInteger, ftUnknown},
  };
  // The int casts make a failure print numbers; a std::uint8_t would be streamed as a character.
  for (const Case& c : cases)
    EXPECT_EQ(TExpressionVerifier::BinaryResultType(c.Op, c.Left, c.Right), c.Result)
        << int(c.Op) << " " << int(c.Left) << " " << int(c.Right);
}

TEST(ExpVerifierRules, BinaryResultSubTypes) {
  struct Case {
    TExpOperator Op;
    std::uint8_t Left, LeftSub, Right, RightSub, Result;
  };
  // Currency is a float with sub-type fstMoney, and arithmetic with a number on either side keeps
  // it, while a comparison drops it. Joining text with a BLOB gives a memo even if the BLOB was
  // plain, and a fixed-length string loses its sub-type when joined with an ordinary one.
  const Case cases[] = {
      {eoEQ, ftFloat, fstMoney, ftFloat, fstMoney, fstNone},
      {eoMOD, ftInteger, fstAutoInc, ftInteger, fstNone, fstNone},
      {eoADD, ftString, fstNone, ftBlob, fstMemo, fstMemo},
      {eoADD, ftString, fstFixedChar, ftString, fstNone, fstNone},
      {eoADD, ftBlob, fstNone, ftString, fstNone, fstMemo},
      {eoADD, ftFloat, fstMoney, ftInteger, fstNone, fstMoney},
      {eoMUL, ftFloat, fstMoney, ftFloat, fstNone, fstMoney},
      {eoMUL, ftInteger, fstNone, ftFloat, fstMoney, fstMoney},
      // Currency times an operand that is not a number keeps currency only
      // when the other sub-type is plain.
      {eoMUL, ftFloat, fstMoney, ftUnknown, fstNone, fstMoney},
      {eoMUL, ftInteger, fstAutoInc, ftFloat, fstMoney, fstMoney},
      {eoMUL, ftFloat, fstMoney, ftUnknown, fstAutoInc, fstNone},
      {eoSUB, ftFloat, fstMoney, ftInteger, fstNone, fstMoney},
      {eoSUB, ftFloat, fstMoney, ftUnknown, fstNone, fstNone},
      {eoDIV, ftInteger, fstNone, ftFloat, fstMoney, fstMoney},
      {eoDIV, ftFloat, fstNone, ftFloat, fstNone, fstNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        TExpressionVerifier::BinaryResultSubType(c.Op, c.Left, c.LeftSub, c.Right, c.RightSub),
        c.Result)
        << int(c.Op) << " " << int(c.Left) << "/" << int(c.LeftSub) << " " << int(c.Right) << "/"
        << int(c.RightSub);
}

// --- Through the parser -------------------------------------------------------------

using testing::TBenchOwner;
using testing::TEvalOptions;
using testing::TEvalResult;
using testing::TExpBench;

// Statement tests parse with everything allowed, so that aggregates, parameters and "*" get past
// the parser and reach the verifier.
const TParseOptions kAllOptions{pmAllowAggregates, pmAllowAllFields,  pmAllowExtPredicates,
                                pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier};

// The bench's schema plus the types it lacks: a plain BLOB, a wide string
// and variable bytes.
class ExpVerifierTest : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so columns that one test adds to the
  // bench are not seen by another.
  ExpVerifierTest() {
    bench.Table().AddColumn({"Data", ftBlob, fstNone, 0, 0});
    bench.Table().AddColumn({"Wide", ftString, fstWideString, 21, 0});
    bench.Table().AddColumn({"VRaw", ftVarBytes, fstNone, 10, 0});
  }

  // The first flag turns Boolean operands into comparisons with TRUE; the second lets operands of
  // unknown type, such as NULL or a parameter, pass. Both are on unless a test says otherwise.
  TEvalOptions SqlOptions(TVerifyOptions flags = {true, true}) const {
    TEvalOptions o;
    o.Owner = TBenchOwner::Statement;
    o.ParseOptions = kAllOptions;
    o.Verify = flags;
    return o;
  }

  // The verified tree's shape, or "error: " and the message.
  std::string Shape(const std::string& text, const TEvalOptions& options = {}) {
    try {
      TExpTokenTreePtr tree = bench.ParseVerified(text, options);
      return testing::DumpExpTree(tree.get());
    } catch (const EVORTAQEngineError& e) {
      // Returning the error as text lets a table compare successes and failures alike. Exceptions
      // of other kinds are not caught and fail the test.
      return "error: " + e.ErrorMessage();
    }
  }

  TExpBench bench;
};

// The expected result of one expression. Size is the stored size, which for strings includes the
// terminator, and a row of zeros stands for a result without a type.
struct TTypeCase {
  const char* text;
  std::uint8_t type, subType;
  std::int32_t size;
  std::uint8_t decimals;
};

// Verifies one text and compares the root's type, sub-type, size and decimals. Evaluation stops
// after the verify stage, so the values of the columns play no part. A failed ASSERT leaves this
// helper but not the caller's loop, so the remaining rows still run.
void ExpectTypes(TExpBench& bench, const TTypeCase& c, const TEvalOptions& options) {
  TEvalOptions o = options;
  o.LastStage = testing::TEvalStage::Verify;
  const TEvalResult r = bench.Eval(c.text, o);
  ASSERT_TRUE(r.Ok) << c.text << ": " << r.Message;
  EXPECT_EQ(r.DataType, c.type) << c.text;
  EXPECT_EQ(r.SubType, c.subType) << c.text;
  EXPECT_EQ(r.DataSize, c.size) << c.text;
  EXPECT_EQ(r.DataDecimals, c.decimals) << c.text;
}

TEST_F(ExpVerifierTest, OperatorResults) {
  // Joined sizes drop one terminator: 'a' takes 2 bytes and 'bc' 3, which gives 2 + 3 - 1 = 4.
  // Name + Notes comes to 31 + 0 - 1 = 30, but Notes + Data stays at 0 instead of falling to -1.
  // BCD results keep two decimals, even for Price * Price.
  const TTypeCase cases[] = {
      // Strings and BLOBs join their sizes, less one terminator.
      {"'a' + 'bc'", ftString, 0, 4, 0},
      {"Name + 'x'", ftString, 0, 32, 0},
      {"Name || 'x'", ftString, 0, 32, 0},
      {"Code + Name", ftString, 0, 37, 0},
      {"Name + Notes", ftBlob, fstMemo, 30, 0},
      {"Notes + Name", ftBlob, fstMemo, 30, 0},
      {"Notes + Data", ftBlob, fstMemo, 0, 0},
      // Dates and times.
      {"Born - Born", ftInteger, 0, 4, 0},
      {"Born - 1", ftDate, 0, 4, 0},
      {"Born + Small", ftDate, 0, 4, 0},
      {"1 + Born", ftDate, 0, 4, 0},
      {"Alarm - Alarm", ftInteger, 0, 4, 0},
      {"Alarm + 1000", ftTime, 0, 4, 0},
      {"Stamp - Born", ftFloat, 0, 8, 0},
      {"Stamp - Alarm", ftFloat, 0, 8, 0},
      {"Stamp - Stamp", ftFloat, 0, 8, 0},
      {"Stamp - Big", ftTimeStamp, 0, 8, 0},
      // Numbers.
      {"Small + W", ftInteger, 0, 4, 0},
      {"Id + 1", ftInteger, 0, 4, 0},
      {"Qty + Big", ftLargeInt, 0, 8, 0},
      {"Big * Small", ftLargeInt, 0, 8, 0},
      {"Qty * 2.5", ftFloat, 0, 8, 0},
      {"Price + Qty", ftBCD, 0, 34, 2},
      {"Qty - Price", ftBCD, 0, 34, 2},
      {"Price * Price", ftBCD, 0, 34, 2},
      {"Price + Amount", ftFloat, 0, 8, 0},
      {"Money * 2", ftFloat, fstMoney, 8, 0},
      {"2 * Money", ftFloat, fstMoney, 8, 0},
      {"Money + Amount", ftFloat, fstMoney, 8, 0},
      {"Amount - Money", ftFloat, fstMoney, 8, 0},
      {"Money / 4", ftFloat, fstMoney, 8, 0},
      {"Qty / 2", ftFloat, 0, 8, 0},
      {"Qty / Price", ftBCD, 0, 34, 2},
      {"Qty MOD 3", ftInteger, 0, 4, 0},
      {"Big MOD 3", ftLargeInt, 0, 8, 0},
      {"3 MOD Big", ftLargeInt, 0, 8, 0},
      // Prefix operators keep their operand's type and size.
      {"-Qty", ftInteger, 0, 4, 0},
      {"-Money", ftFloat, fstMoney, 8, 0},
      {"+Price", ftBCD, 0, 34, 2},
      {"NOT Active", ftBoolean, 0, 2, 0},
      // Comparisons and predicates are Boolean.
      {"Qty = 1", ftBoolean, 0, 2, 0},
      {"Name >= 'a'", ftBoolean, 0, 2, 0},
      {"Active <> FALSE", ftBoolean, 0, 2, 0},
      {"Qty = Active", ftBoolean, 0, 2, 0},
      {"Raw = Raw", ftBoolean, 0, 2, 0},
      {"Notes = 'x'", ftBoolean, 0, 2, 0},
      {"Name LIKE 'S%' ESCAPE '!'", ftBoolean, 0, 2, 0},
      {"Qty IN (1, 2.5, Small)", ftBoolean, 0, 2, 0},
      {"Born NOT BETWEEN '2024-01-01' AND Born + 3", ftBoolean, 0, 2, 0},
      {"City IS NULL", ftBoolean, 0, 2, 0},
      // Operands of unknown type give no result type.
      {"NULL + NULL", 0, 0, 0, 0},
      {"Name + NULL", 0, 0, 0, 0},
  };
  // The default options verify for a filter. A root that is an arithmetic expression is not turned
  // into a comparison there, so its own type can be checked.
  for (const TTypeCase& c : cases) ExpectTypes(bench, c, {});
}

// Walks the verified tree with its own stack and checks each child's upward link against the node
// it was reached from. The root has no parent.
TEST_F(ExpVerifierTest, EveryNodeGetsItsParent) {
  TExpTokenTreePtr tree =
      bench.ParseVerified("NOT (Qty + 1 > 2) OR UPPER(Name) IN ('A', 'B') OR -Qty = 1");
  EXPECT_EQ(tree->UpperExpToken, nullptr);
  std::vector<const TExpToken*> stack{tree.get()};
  int nodes = 0;
  while (!stack.empty()) {
    const TExpToken* t = stack.back();
    stack.pop_back();
    ++nodes;
    std::vector<const TExpToken*> children{t->LeftExpToken, t->RightExpToken};
    children.insert(children.end(), t->ArgumentExpTokens.begin(), t->ArgumentExpTokens.end());
    for (const TExpToken* c : children) {
      // Operators leave their unused operand slots null, and these are passed over.
      if (c == nullptr) continue;
      EXPECT_EQ(c->UpperExpToken, t) << c->TokenLiteral;
      stack.push_back(c);
    }
  }
  // The count proves that the walk reached the whole tree: 2 for the ORs, 6 for the NOT branch, 5
  // for the IN branch and 4 for the last comparison. The operands of NOT and OR are comparisons
  // already, so no rewrite adds nodes.
  EXPECT_EQ(nodes, 17);
}

TEST_F(ExpVerifierTest, BooleanOperandsBecomeComparisonsWithTrue) {
  const TEvalOptions sqlTransform = SqlOptions({true, true});
  const TEvalOptions sqlPlain = SqlOptions({false, true});
  struct Case {
    const char* text;
    TEvalOptions options;
    const char* shape;
  };
  // Whole numbers and Booleans are rewritten, even the constant TRUE, while a comparison stays as
  // it is. The condition of an IF is left alone, but an IF that is itself the root or an operand
  // of AND is rewritten. With the first flag off, Active stays bare.
  const Case cases[] = {
      {"Active AND Qty", {}, "(AND (= Active b:TRUE) (= Qty b:TRUE))"},
      {"Qty", {}, "(= Qty b:TRUE)"},
      {"NOT Big OR TRUE", {}, "(OR (NOT (= Big b:TRUE)) (= b:TRUE b:TRUE))"},
      {"Active AND Qty = 1", {}, "(AND (= Active b:TRUE) (= Qty i:1))"},
      // Only under NOT, AND, OR and at the root.
      {"UPPER(Name) = 'A' AND W", {}, "(AND (= (UPPER Name) s:'A') (= W b:TRUE))"},
      {"IF(Small THEN 1 ELSE 2) = 1", {}, "(= (IF Small i:1 i:2) i:1)"},
      {"Qty + 1", {}, "(+ Qty i:1)"},
      {"Name", {}, "Name"},
      {"IF(Active THEN Qty ELSE 0)", {}, "(= (IF Active Qty i:0) b:TRUE)"},
      {"TEXTSEARCH('a' IN Name) AND Active",
       {},
       "(AND (= (TEXTSEARCH s:'a' Name) b:TRUE) (= Active b:TRUE))"},
      {"NOT CAST(Name AS BOOLEAN)", {}, "(NOT (= (CAST Name) b:TRUE))"},
      {"Active AND Qty", sqlTransform, "(AND (= Active b:TRUE) (= Qty b:TRUE))"},
      {"Active AND Qty > 1", sqlPlain, "(AND Active (> Qty i:1))"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shape(c.text, c.options), c.shape) << c.text;

  // The rewritten node keeps its place and position; its old self becomes
  // the left operand, with the same arguments.
  TExpTokenTreePtr tree = bench.ParseVerified("Active AND\n  IF(Qty THEN Small ELSE W)");
  TExpToken* right = tree->RightExpToken;
  EXPECT_EQ(right->TokenType, etBINARY);
  EXPECT_EQ(right->TokenOperator, eoEQ);
  EXPECT_EQ(right->TokenLiteral, "=");
  EXPECT_EQ(right->DataType, ftBoolean);
  EXPECT_EQ(right->DataSize(), 2);
  // The arguments have to move down with the function. Left on the comparison as well, they would
  // belong to two nodes.
  EXPECT_TRUE(right->ArgumentExpTokens.empty());
  EXPECT_EQ(right->UpperExpToken, tree.get());
  TExpToken* function = right->LeftExpToken;
  EXPECT_EQ(function->TokenOperator, eoIF);
  EXPECT_EQ(function->UpperExpToken, right);
  EXPECT_EQ(function->DataType, ftSmallInt);  // the first of two sizes alike
  ASSERT_EQ(function->ArgumentCount(), 3u);
  // Arguments that moved with the function must point to its new node, not to the comparison that
  // took its place.
  for (const TExpToken* a : function->ArgumentExpTokens) EXPECT_EQ(a->UpperExpToken, function);
  // Both nodes carry the same position, so an error raised at either one points to the same place
  // in the text.
  EXPECT_EQ(right->Line, function->Line);
  EXPECT_EQ(right->Column, function->Column);
  const TExpToken* trueConst = right->RightExpToken;
  EXPECT_EQ(trueConst->TokenType, etCONST);
  EXPECT_EQ(trueConst->TokenLiteral, "TRUE");
  EXPECT_EQ(trueConst->DataSize(), 2);
  // A Boolean takes two bytes with the low byte first, so TRUE is stored as 1, 0.
  EXPECT_EQ(trueConst->Value()[0], 1);
  EXPECT_EQ(trueConst->Value()[1], 0);
  EXPECT_EQ(trueConst->UpperExpToken, right);
  // Written back as text, the rewrite reads naturally.
  std::string text;
  ExpTokenToText(tree.get(), text);
  EXPECT_EQ(text, "Active = TRUE AND IF(Qty,Small,W) = TRUE");
}

// A verified tree verifies again to the same tree: the rewrites are not
// repeated and the types stay.
TEST_F(ExpVerifierTest, VerifyingAgainChangesNothing) {
  // The texts cover the rewrites that a second pass could repeat: Boolean operands under AND, OR
  // and NOT, and string constants that the first pass has already turned into dates.
  for (const char* text :
       {"Active AND NOT Qty OR TEXTSEARCH('a' IN Notes)", "Born = '2024-02-29' AND Qty",
        "EXTRACT(YEAR FROM '2024-05-06') = 2024 OR NULLIF(Small, 0)",
        "IF(Active THEN W ELSE Small) AND CASE Qty WHEN 1 THEN TRUE ELSE Active END",
        "Name + 'x' = Code AND Stamp - Born > 1.5"}) {
    TExpTokenTreePtr tree = bench.ParseVerified(text);
    const std::string once = testing::DumpExpTree(tree.get());
    // The copy is taken before the second pass, since the tree is verified in place and would
    // otherwise be compared with its own changed self.
    TExpTokenTreePtr copy(CopyExpTokenTree(tree.get()));
    bench.Verify(tree.get());
    EXPECT_EQ(testing::DumpExpTree(tree.get()), once) << text;
    EXPECT_TRUE(SameExpTokenTree(tree.get(), copy.get())) << text;
  }
}

TEST_F(ExpVerifierTest, StringConstantsTakeTheTypeOfDatesTheyMeet) {
  struct Case {
    const char* text;
    bool right;  // the constant stands on the right of the root
    std::uint8_t type;
    std::int32_t size;
    std::int32_t day, ms;  // the expected stored form
  };
  std::int32_t leapDay = 0;
  // The expected day number is computed once with the library's own encoder, and a leap day also
  // shows that the constant's text is read as a real calendar date.
  ASSERT_TRUE(TryEncodeDayNumber(2024, 2, 29, leapDay));
  // Times count milliseconds since midnight: 10:30 is 10.5 * 3,600,000 = 37,800,000. The timestamp
  // adds 15,000 for its seconds and 5 for the ".5", which gives 37,815,005. A timestamp constant
  // without a time stands at midnight.
  const Case cases[] = {
      {"Born = '2024-02-29'", true, ftDate, 4, leapDay, 0},
      {"'2024-02-29' < Born", false, ftDate, 4, leapDay, 0},
      {"Alarm >= '10:30'", true, ftTime, 4, 0, 37800000},
      {"Stamp = '2024-02-29 10:30:15.5'", true, ftTimeStamp, 8, leapDay, 37815005},
      {"Stamp > '2024-02-29'", true, ftTimeStamp, 8, leapDay, 0},
  };
  for (const Case& c : cases) {
    TExpTokenTreePtr tree = bench.ParseVerified(c.text);
    const TExpToken* k = c.right ? tree->RightExpToken : tree->LeftExpToken;
    EXPECT_EQ(k->DataType, c.type) << c.text;
    EXPECT_EQ(k->DataSize(), c.size) << c.text;
    EXPECT_FALSE(k->IsNull) << c.text;
    // A timestamp is stored as a double that counts milliseconds, the day number times the length
    // of a day plus the time. Dates and times are 32-bit whole numbers, of days and of
    // milliseconds.
    if (c.type == ftTimeStamp) {
      EXPECT_EQ(LoadDoubleLE(k->Value()), double(c.day) * kMSecsPerDay + c.ms) << c.text;
    } else {
      EXPECT_EQ(std::int32_t(LoadLE32(k->Value())), c.type == ftDate ? c.day : c.ms) << c.text;
    }
  }
  // Members of IN and BETWEEN lists meet the tested value, both ways.
  TExpTokenTreePtr in = bench.ParseVerified("Born IN ('2024-02-29', Born, '2000-01-01')");
  // Argument 0 is the tested value and the list members follow it, so index 1 is the first string
  // and index 3 the last.
  EXPECT_EQ(in->ArgumentExpTokens[1]->DataType, ftDate);
  EXPECT_EQ(std::int32_t(LoadLE32(in->ArgumentExpTokens[1]->Value())), leapDay);
  EXPECT_EQ(in->ArgumentExpTokens[3]->DataType, ftDate);
  TExpTokenTreePtr between = bench.ParseVerified("'2024-02-29' BETWEEN Born AND Born");
  // Here the tested value is the string, and it takes its type from the bounds.
  EXPECT_EQ(between->ArgumentExpTokens[0]->DataType, ftDate);
  // Strings met by strings stay strings.
  TExpTokenTreePtr plain = bench.ParseVerified("Name = '2024-02-29'");
  EXPECT_EQ(plain->RightExpToken->DataType, ftString);
}

// Both option sets leave the Boolean rewrite off, so the two runs differ just in whether an
// unknown type may pass.
TEST_F(ExpVerifierTest, UnknownTypesPassOnlyWhenAllowed) {
  const TEvalOptions strict = SqlOptions({false, false});
  const TEvalOptions loose = SqlOptions({false, true});
  for (const char* text : {"Qty IS NULL", "Name = ?", "? + 1 > Qty", "NOT NULL", "NULL AND Active",
                           "Photo = NULL", "Qty IN (?, 1)"}) {
    // Searching backwards from position 0 finds a match at the very start or none, so this asks
    // whether the message begins with these words.
    EXPECT_EQ(Shape(text, strict).rfind("error: Expected NULL", 0), 0u) << text;
    EXPECT_EQ(Shape(text, loose).find("error"), std::string::npos) << text;
  }
}

TEST_F(ExpVerifierTest, ColumnsAreResolvedExceptStar) {
  // The resolver fills the column; the bench's own checks say which columns
  // it was asked for.
  TExpTokenTreePtr tree = bench.ParseVerified("Price > 1");
  const TExpToken* price = tree->LeftExpToken;
  // Number, type, size and decimals have to come from the bench's table, as the parser knows just
  // the column's name.
  EXPECT_EQ(price->FieldNumber, bench.Table().FieldNumber("Price"));
  EXPECT_EQ(price->DataType, ftBCD);
  EXPECT_EQ(price->DataSize(), 34);
  EXPECT_EQ(price->DataDecimals, 2);

  // "*" is never handed to the resolver, which would refuse it.
  TEvalOptions o = SqlOptions();
  TExpTokenTreePtr count = bench.ParseVerified("COUNT(*)", o);
  EXPECT_EQ(count->DataType, ftInteger);
  // The star keeps type 0, and COUNT is an Integer all the same.
  EXPECT_EQ(count->ArgumentExpTokens[0]->DataType, 0);
  TExpTokenTreePtr star = bench.ParseVerified("*", o);
  EXPECT_EQ(star->DataType, 0);

  // Without a resolver, columns keep what they have.
  TExpressionVerifier bare;
  // Parse stops before verification, so the unresolved column gets no type. Because unknown types
  // are allowed here, the sum passes without a type and the comparison is still Boolean.
  TExpTokenTreePtr loose = bench.Parse("Nope + 1 = 2");
  bare.VerifyExpression(loose.get(), {false, true});
  EXPECT_EQ(loose->DataType, ftBoolean);
}

// --- Errors ----------------------------------------------------------------------------

// Every message the verifier can raise, with its place: the golden table
// (text in; exact message, line and column out).
TEST_F(ExpVerifierTest, GoldenMessages) {
  // The two functions are registered for the rows of the table file, so that a wrong argument can
  // also be tried on a function with declared parameter types.
  bench.Engine().AddFunction("MyInt", ftInteger, 0, {{ftInteger, fstNone}});
  bench.Engine().AddFunction("MyWide", ftInteger, 0, {{ftString, fstWideString}});
  const auto rows = testing::ReadCaseTable("verify_messages.tsv");
  // Guards against a table that is cut short or empty, with which the loop below would pass
  // without checking much.
  ASSERT_GT(rows.size(), 50u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 5u) << row[0];
    // Columns: owner, text ("\\n" for a line break), message, line, column.
    std::string text = row[1];
    // The file writes a line break as a backslash and an n, since each case takes one line. The
    // replacement holds no backslash, so the search comes to an end, and the breaks must be real
    // before parsing because the expected line and column depend on them.
    for (std::size_t at; (at = text.find("\\n")) != std::string::npos;) text.replace(at, 2, "\n");
    TEvalOptions o;
    std::uint16_t code = VORTAQ_INVALIDFILTER;
    if (row[0] != "filter") {
      ASSERT_TRUE(row[0] == "sql" || row[0] == "sql-strict") << row[0];
      // "sql" rows run with both flags on, "sql-strict" rows with both off, so the latter also
      // yield the errors for unknown types.
      o = SqlOptions(row[0] == "sql" ? TVerifyOptions{true, true} : TVerifyOptions{false, false});
      code = VORTAQ_SQLPARSE;
    }
    // Stopping at the verify stage keeps errors of a later stage out of the comparison.
    o.LastStage = testing::TEvalStage::Verify;
    const TEvalResult r = bench.Eval(text, o);
    EXPECT_FALSE(r.Ok) << text;
    EXPECT_EQ(r.ErrorCode, code) << text;
    EXPECT_EQ(r.Message, row[2]) << text;
    EXPECT_EQ(r.Line, std::stoi(row[3])) << text;
    EXPECT_EQ(r.Column, std::stoi(row[4])) << text;
  }
}

TEST_F(ExpVerifierTest, ErrorsCarryTheOwnersNames) {
  try {
    bench.ParseVerified("Name = 5");
    FAIL();
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), VORTAQ_INVALIDFILTER);
    EXPECT_EQ(e.DatabaseName(), "bench");
    EXPECT_EQ(e.TableName(), "customers");
    // The full text puts the owner and the table name in front of the bare message.
    EXPECT_NE(std::string(e.what()).find("Filter error for the table 'customers' - Expected NULL"),
              std::string::npos)
        << e.what();
  }
  // Messages are cut to 255 characters.
  const TEvalResult r = bench.VerifyFilter("Qty = '" + std::string(300, 'x') + "'");
  // The refused constant is quoted in the message, and its 300 characters alone exceed the limit.
  // The cut takes the end, so the list of expected types at the beginning survives.
  ASSERT_FALSE(r.Ok);
  EXPECT_EQ(r.Message.size(), 255u);
  EXPECT_EQ(r.Message.rfind("Expected NULL, Boolean, SmallInt", 0), 0u);
}

// The general error stands after the operand that comes last in the text.
TEST_F(ExpVerifierTest, GeneralErrorsStandAtTheLastOperand) {
  // The tree is parsed but not verified, so a, b, c and d need not be columns of the table.
  TExpressionVerifier& verifier = bench.VerifierFor(TBenchOwner::Filter);
  TExpTokenTreePtr tree = bench.Parse("(a +\n b) * -c - d");
  try {
    // The left operand of the last minus is (a + b) * -c, so d lies outside the subtree and does
    // not count. In the second line " b) * -c - d", c is the eighth character.
    verifier.GeneralError(tree->LeftExpToken, "Too much");
    FAIL();
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Too much in filter expression");
    EXPECT_EQ(e.Line(), 2);
    EXPECT_EQ(e.Column(), 8);  // c, behind the minus
  }
  try {
    // This form takes the line and column as given instead of looking for them in a tree. The
    // closing words still come from the owner.
    verifier.GeneralError(7, 3, "Here");
    FAIL();
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Here in filter expression");
    EXPECT_EQ(e.Line(), 7);
    EXPECT_EQ(e.Column(), 3);
  }
}

// The kind checks the SQL statement parser calls directly.
TEST_F(ExpVerifierTest, KindChecks) {
  TExpressionVerifier& verifier = bench.VerifierFor(TBenchOwner::Statement);
  // Addition groups to the left, so the root joins the inner sum UPPER(Name) + 'x' with the last
  // Name. The three nodes taken from it are a function, a constant and a column.
  TExpTokenTreePtr tree = bench.Parse("UPPER(Name) + 'x' + Name", SqlOptions());
  TExpToken* function = tree->LeftExpToken->LeftExpToken;
  TExpToken* constant = tree->LeftExpToken->RightExpToken;
  TExpToken* column = tree->RightExpToken;
  struct Case {
    // A pointer to the check itself, so that one loop can run each of them on any of the nodes.
    void (TExpressionVerifier::*check)(TExpToken*);
    TExpToken* token;
    const char* message;  // empty: passes
  };
  const Case cases[] = {
      {&TExpressionVerifier::CheckFieldTokenType, column, ""},
      {&TExpressionVerifier::CheckFieldTokenType, constant,
       "Expected column name but instead found 'x' in SQL statement"},
      {&TExpressionVerifier::CheckConstantTokenType, constant, ""},
      {&TExpressionVerifier::CheckConstantTokenType, function,
       "Expected constant value but instead found UPPER in SQL statement"},
      {&TExpressionVerifier::CheckFieldConstantTokenType, column, ""},
      {&TExpressionVerifier::CheckFieldConstantTokenType, constant, ""},
      {&TExpressionVerifier::CheckFieldConstantTokenType, function,
       "Expected column name, or constant value but instead found UPPER in SQL statement"},
      {&TExpressionVerifier::CheckFieldConstantTokenType, tree.get(),
       "Expected column name, or constant value but instead found + in SQL statement"},
  };
  for (const Case& c : cases) {
    // The message starts out empty, so a check that raises nothing matches a row that expects a
    // pass.
    std::string message;
    try {
      (verifier.*c.check)(c.token);
    } catch (const EVORTAQEngineError& e) {
      message = e.ErrorMessage();
      EXPECT_EQ(e.Line(), c.token->Line);
      EXPECT_EQ(e.Column(), c.token->Column);
    }
    EXPECT_EQ(message, c.message) << c.token->TokenLiteral;
  }
  try {
    verifier.ExpectedExpressionError(constant, "a table name");
    FAIL();
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Expected a table name but instead found 'x' in SQL statement");
    EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLPARSE);
    // UPPER(Name) takes columns 1 to 11 and the plus stands at 13, so the constant begins at 15.
    EXPECT_EQ(e.Column(), 15);
  }
}

// --- Trees the parser does not make ----------------------------------------------------

TEST_F(ExpVerifierTest, MissingOperandsAreRefusedNotFollowed) {
  // Each tree lacks something its operator needs: the sum its right operand, NOT its operand,
  // SUBSTRING its first argument and IN its list. The verifier has to report this instead of
  // following a null pointer.
  TExpressionVerifier& verifier = bench.VerifierFor(TBenchOwner::Filter);
  auto node = [](TExpTokenType type, TExpOperator op, const char* literal) {
    auto* t = new TExpToken;
    t->TokenType = type;
    t->TokenOperator = op;
    t->TokenLiteral = literal;
    return t;
  };
  TExpTokenTreePtr binary(node(etBINARY, eoADD, "+"));
  binary->LeftExpToken = node(etCONST, eoNOTDEFINED, "1");
  TExpTokenTreePtr unary(node(etUNARY, eoNOT, "NOT"));
  TExpTokenTreePtr function(node(etFUNC, eoSUBSTRING, "SUBSTRING"));
  // Filling slot 1 alone leaves slot 0 empty, so the argument count looks plausible while the
  // first argument is missing.
  function->SetArgumentExpToken(1, node(etCONST, eoNOTDEFINED, "2"));
  TExpTokenTreePtr list(node(etEXTBINARY, eoIN, "IN"));
  list->SetArgumentExpToken(0, node(etCONST, eoNOTDEFINED, "2"));
  for (TExpToken* t : {binary.get(), unary.get(), function.get(), list.get()}) {
    try {
      verifier.VerifyExpression(t, {true, true});
      ADD_FAILURE() << t->TokenLiteral;
    } catch (const EVORTAQEngineError& e) {
      // A missing operand has neither text nor position, so the message names the operator that
      // lacks it.
      EXPECT_EQ(e.ErrorMessage(), "Expected expression but instead found " + t->TokenLiteral +
                                      " in filter expression");
    }
  }
}

TEST_F(ExpVerifierTest, TooDeepTreesAreRefused) {
  // A chain of prefix minus signs far deeper than the parser would make.
  TExpTokenTreePtr tree(new TExpToken);
  tree->TokenType = etCONST;
  tree->DataType = ftInteger;
  tree->SetDataSize(4);
  // Each pass puts one more minus above the tree, to ten times the allowed depth. The verifier
  // calls for a limit of its own here, since a tree built by hand has not passed the parser's.
  for (int i = 0; i < 10 * kMaxExpTokenTreeDepth; ++i) {
    auto* minus = new TExpToken;
    minus->TokenType = etUNARY;
    minus->TokenOperator = eoMINUS;
    minus->TokenLiteral = "-";
    // Ownership goes from the pointer to the new node's left operand, and the pointer then takes
    // the node. Without the release, reset would free the subtree that now hangs below the minus.
    minus->LeftExpToken = tree.release();
    tree.reset(minus);
  }
  try {
    bench.VerifierFor(TBenchOwner::Filter).VerifyExpression(tree.get(), {true, true});
    FAIL();
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Expression nested too deeply in filter expression");
  }
  // The deepest tree the parser makes verifies.
  std::string text = "1";
  // Each pass adds one more term in front, so the text has 900 additions. They group to the left
  // and nest about 900 levels deep.
  for (int i = 0; i < 900; ++i) text = "a + " + text;
  // Verification resolves each name against the table, so the column has to be there before the
  // filter is checked.
  bench.Table().AddColumn({"a", ftInteger, fstNone, 4, 0});
  EXPECT_TRUE(bench.VerifyFilter(text).Ok);
}

}  // namespace exp_verifier_test
}  // namespace
}  // namespace vortaq
