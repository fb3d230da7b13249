/*
 * Checks the result type, subtype, byte size and decimals that the expression verifier gives to
 * function calls, and the tree changes it makes on the way. Most tests are tables of SQL text with
 * the expected result: a bench parses and verifies the text, then the stored types are compared.
 * Others hold the verified tree itself and look at argument links, converted constants, attached
 * tables or error messages. The tests that call the verifier directly must first parse a tree or
 * build a token by hand. Verifying the same tree twice is tried where the first pass adds
 * something to it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/data_types.h"
#include "base/engine_error.h"
#include "expression/support/exp_bench.h"
#include "library/expression/exp_host.h"
#include "library/expression/exp_verifier.h"
#include "library/values/day_number.h"
#include "library/values/stored_value.h"

namespace vortaq {
namespace {
namespace exp_verify_functions_test {

using testing::TBenchOwner;
using testing::TEvalOptions;
using testing::TEvalResult;
using testing::TEvalStage;
using testing::TExpBench;

// Lets the parser accept aggregates, sub-selects, parameters and the rest, so a case in the tables
// below is judged on its types and not refused for its syntax.
const TParseOptions kAllOptions{pmAllowAggregates, pmAllowAllFields,  pmAllowExtPredicates,
                                pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier};

// One row of a type table: the expression and the four properties the verifier must leave on its
// root token. Rows are brace-initialised by position, so the field order matters to every table
// that uses it.
struct TTypeCase {
  const char* text;
  std::uint8_t type, subType;
  // For strings this counts a terminator: 'ab' has size 3, and Name with size 31 holds 30
  // characters. CONCAT(Name, Code) therefore gives 31 + 7 - 1 = 37, because the joined text needs
  // one terminator. Memo sizes have no such extra byte: CONCAT(Notes WITH 'x') gives 1.
  std::int32_t size;
  std::uint8_t decimals;
};

// Fixture around one bench. GoogleTest builds a new fixture object for each test, so functions
// declared on the engine or tables attached to the statement in one test don't show up in the
// counts of another.
class ExpVerifyFunctionsTest : public ::testing::Test {
 protected:
  ExpVerifyFunctionsTest() {
    // These two add a plain BLOB and a VARBYTES column to the bench's table. LOWER(Data) and
    // CAST(VRaw AS TIME) below depend on them.
    bench.Table().AddColumn({"Data", ftBlob, fstNone, 0, 0});
    bench.Table().AddColumn({"VRaw", ftVarBytes, fstNone, 10, 0});
  }

  // An SQL select-list expression: every option, no Boolean rewrite,
  // unknown types allowed.
  static TEvalOptions Sql() {
    TEvalOptions o;
    // The owner decides more than the wording of errors: table functions attach a table for a
    // statement, but not for the cursor that owns a filter.
    o.Owner = TBenchOwner::Statement;
    o.ParseOptions = kAllOptions;
    o.Verify = {false, true};
    // Stopping after verification means the type tables don't depend on row values. The REPEAT
    // test raises this to Evaluate when it needs the computed text as well.
    o.LastStage = TEvalStage::Verify;
    return o;
  }

  // Verifies one row and compares all four properties. The expression text goes into each message
  // because a failure is reported at these shared lines, not at the row that caused it.
  void ExpectTypes(const TTypeCase& c, const TEvalOptions& options = Sql()) {
    const TEvalResult r = bench.Eval(c.text, options);
    // A fatal assertion returns from this helper only, so the calling loop still goes on to the
    // remaining rows.
    ASSERT_TRUE(r.Ok) << c.text << ": " << r.Message;
    EXPECT_EQ(r.DataType, c.type) << c.text;
    EXPECT_EQ(r.SubType, c.subType) << c.text;
    EXPECT_EQ(r.DataSize, c.size) << c.text;
    EXPECT_EQ(r.DataDecimals, c.decimals) << c.text;
  }

  // Returns the verified tree as text, or the engine's message behind "error: ", so that a table
  // can mix accepted and refused expressions and compare both as strings. The default options are
  // those of a filter, where a Boolean operand is rewritten as a comparison with TRUE. Exceptions
  // of other types pass through and fail the test.
  std::string Shape(const std::string& text, const TEvalOptions& options = {}) {
    try {
      TExpTokenTreePtr tree = bench.ParseVerified(text, options);
      return testing::DumpExpTree(tree.get());
    } catch (const EVORTAQEngineError& e) {
      return "error: " + e.ErrorMessage();
    }
  }

  TExpBench bench;
};

// SUM widens by operand: Small and W give a 4-byte integer, while Qty already gives an 8-byte one.
// Money keeps its subtype and Price its two decimals. AVG follows the same widening for Small and
// Qty but also takes a timestamp. MIN and MAX keep the column's type and size, and an untyped NULL
// falls back to a float.
TEST_F(ExpVerifyFunctionsTest, Aggregates) {
  const TTypeCase cases[] = {
      {"SUM(Small)", ftInteger, 0, 4, 0},
      {"SUM(W)", ftInteger, 0, 4, 0},
      {"SUM(Qty)", ftLargeInt, 0, 8, 0},
      {"SUM(Id)", ftLargeInt, 0, 8, 0},
      {"SUM(Big)", ftLargeInt, 0, 8, 0},
      {"SUM(Money)", ftFloat, fstMoney, 8, 0},
      {"SUM(Price)", ftBCD, 0, 34, 2},
      {"SUM(NULL)", ftFloat, 0, 8, 0},
      {"RUNSUM(Small)", ftInteger, 0, 4, 0},
      {"COUNT(*)", ftInteger, 0, 4, 0},
      {"COUNT(Notes)", ftInteger, 0, 4, 0},
      {"MIN(Id)", ftInteger, 0, 4, 0},
      {"MAX(Id)", ftInteger, 0, 4, 0},
      {"MAX(Name)", ftString, 0, 31, 0},
      {"MIN(Code)", ftString, fstFixedChar, 7, 0},
      {"MAX(Born)", ftDate, 0, 4, 0},
      {"MAX(Price)", ftBCD, 0, 34, 2},
      {"MIN(Money)", ftFloat, fstMoney, 8, 0},
      {"MAX(NULL)", ftFloat, 0, 8, 0},
      {"AVG(Small)", ftInteger, 0, 4, 0},
      {"AVG(Qty)", ftLargeInt, 0, 8, 0},
      {"AVG(Stamp)", ftTimeStamp, 0, 8, 0},
      {"AVG(Money)", ftFloat, fstMoney, 8, 0},
      {"STDDEV(Qty)", ftFloat, 0, 8, 0},
      {"LIST(Name)", ftBlob, fstMemo, 0, 0},
      {"LIST(Notes, '; ')", ftBlob, fstMemo, 0, 0},
  };
  for (const TTypeCase& c : cases) ExpectTypes(c);
}

// Functions that return text mostly keep the size of their source, even where the result must be
// shorter, as in LEFT(Name FOR 3) with 31. REPEAT and CONCAT compute a new size. With a count
// taken from a column, REPEAT can't know the factor and keeps the text's own size, 3 for 'ab'.
TEST_F(ExpVerifyFunctionsTest, StringFunctions) {
  const TTypeCase cases[] = {
      {"UPPER(Name)", ftString, 0, 31, 0},
      {"LOWER(Code)", ftString, fstFixedChar, 7, 0},
      {"UPPER(Notes)", ftBlob, fstMemo, 0, 0},
      {"LOWER(Data)", ftBlob, fstMemo, 0, 0},  // a BLOB comes out as a memo
      {"UCASE(Guid)", ftString, fstGUID, 39, 0},
      {"SUBSTRING(Name FROM 2 FOR 3)", ftString, 0, 31, 0},
      {"SUBSTRING(Code, Small)", ftString, fstFixedChar, 7, 0},
      {"REPLACE('a' WITH 'bb' IN Code)", ftString, fstFixedChar, 7, 0},
      {"POS('a' IN Name)", ftInteger, 0, 4, 0},
      {"OCCURS(Name IN Notes)", ftInteger, 0, 4, 0},
      {"TRIM(BOTH 'x' FROM Code)", ftString, fstFixedChar, 7, 0},
      {"LTRIM(Name)", ftString, 0, 31, 0},
      {"RTRIM(Notes)", ftBlob, fstMemo, 0, 0},
      {"LENGTH(Notes)", ftInteger, 0, 4, 0},
      {"LEFT(Name FOR 3)", ftString, 0, 31, 0},
      {"RIGHT(Code, Big)", ftString, fstFixedChar, 7, 0},
      // REPEAT of a constant count: (size - 1) x count + 1.
      {"REPEAT('ab' FOR 3)", ftString, 0, 7, 0},
      {"REPEAT(Name FOR 2)", ftString, 0, 61, 0},
      {"REPEAT('ab' FOR 0)", ftString, 0, 1, 0},
      {"REPEAT('' FOR 3000000000)", ftString, 0, 1, 0},
      {"REPEAT('ab' FOR Qty)", ftString, 0, 3, 0},
      {"CONCAT('a' WITH 'bc')", ftString, 0, 4, 0},
      {"CONCAT(Name, Code)", ftString, 0, 37, 0},
      {"CONCAT(Name WITH Notes)", ftBlob, fstMemo, 30, 0},
      {"CONCAT(Notes WITH 'x')", ftBlob, fstMemo, 1, 0},
  };
  for (const TTypeCase& c : cases) ExpectTypes(c);
}

// A constant REPEAT count is read as REPEAT reads it (its low 32 bits, a
// negative count as 0), and a size no value can have is refused with the
// evaluator's error instead of being asked of the allocator.
TEST_F(ExpVerifyFunctionsTest, RepeatSizesFollowWhatRepeatComputes) {
  struct Case {
    const char* text;
    // Zero also selects the path: a nonzero code ends the case after verification, and zero goes
    // on to evaluate the expression.
    std::uint16_t error;  // 0: verified, and evaluated to expected
    std::int32_t size;
    const char* expected;
  };
  // The refused sizes exceed the signed 32-bit limit of 2147483647: 2 x 1073741824 + 1 is
  // 2147483649, just past it. Accepted counts are cut to 32 bits first. 4294967298 is 2^32 + 2, so
  // it counts as 2 and gives 2 x 2 + 1 = 5. 3000000000 becomes -1294967296, which counts as 0 and
  // leaves size 1.
  const Case cases[] = {
      {"REPEAT('ab' FOR 2000000000)", VORTAQ_OSENOMEM, 0, ""},
      {"REPEAT('ab' FOR 1073741824)", VORTAQ_OSENOMEM, 0, ""},
      {"REPEAT(Name FOR 2147483647)", VORTAQ_OSENOMEM, 0, ""},
      {"REPEAT('ab' FOR 3000000000)", 0, 1, ""},  // low 32 bits negative
      {"REPEAT('ab' FOR 4294967298)", 0, 5, "abab"},
      {"REPEAT('ab' FOR -2)", 0, 3, ""},  // not a constant: the text's size
      {"REPEAT('abc' FOR 2)", 0, 7, "abcabc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TEvalResult verified = bench.Eval(c.text, Sql());
    if (c.error != 0) {
      EXPECT_FALSE(verified.Ok);
      EXPECT_EQ(verified.ErrorCode, c.error);
      continue;
    }
    ASSERT_TRUE(verified.Ok) << verified.Message;
    EXPECT_EQ(verified.DataSize, c.size);
    // The same text is run again through evaluation, so the size promised by the verifier and the
    // text really produced are checked against the same row.
    TEvalOptions evaluate = Sql();
    evaluate.LastStage = TEvalStage::Evaluate;
    const TEvalResult r = bench.Eval(c.text, evaluate);
    ASSERT_TRUE(r.Ok) << r.Message;
    EXPECT_EQ(r.AsString(), c.expected);
    // An empty result is expected to be reported as NULL, so the flag is derived from the expected
    // text instead of having its own field.
    EXPECT_EQ(r.IsNull, std::string(c.expected).empty());
  }
  // With a count that reads as 0, the result has size 1 and the value buffer must stay at its
  // minimum. A buffer sized from the unreduced count would show up here.
  TExpTokenTreePtr tree = bench.ParseVerified("REPEAT('ab' FOR 3000000000)", Sql());
  EXPECT_EQ(tree->ValueBufferSize(), kMinValueBufferSize);
}

// ABS, ROUND and TRUNCATE keep the operand's type, and ROUND(Price TO 1) keeps the column's two
// decimals despite the 1. MOD gives a large integer when either side is one, which is why Big is
// tried in both positions. CEILING and FLOOR give a large integer even from a float or BCD.
TEST_F(ExpVerifyFunctionsTest, NumericAndDateFunctions) {
  const TTypeCase cases[] = {
      {"ABS(Money)", ftFloat, fstMoney, 8, 0},
      {"ABS(Small)", ftSmallInt, 0, 2, 0},
      {"ROUND(Price TO 1)", ftBCD, 0, 34, 2},
      {"ROUND(Amount)", ftFloat, 0, 8, 0},
      {"TRUNCATE(Big, Small)", ftLargeInt, 0, 8, 0},
      {"MOD(Small, W)", ftInteger, 0, 4, 0},
      {"MOD(Big, Qty)", ftLargeInt, 0, 8, 0},
      {"MOD(Qty, Big)", ftLargeInt, 0, 8, 0},
      {"ACOS(Qty)", ftFloat, 0, 8, 0},
      {"LOG10(Price)", ftFloat, 0, 8, 0},
      {"ATAN2(Qty, Amount)", ftFloat, 0, 8, 0},
      {"POWER(2 TO Small)", ftFloat, 0, 8, 0},
      {"CEILING(Amount)", ftLargeInt, 0, 8, 0},
      {"FLOOR(Price)", ftLargeInt, 0, 8, 0},
      {"PI", ftFloat, 0, 8, 0},
      {"RAND", ftFloat, 0, 8, 0},
      {"RAND(RANGE Qty)", ftFloat, 0, 8, 0},
      {"SIGN(Amount)", ftInteger, 0, 4, 0},
      {"EXTRACT(YEAR FROM Born)", ftInteger, 0, 4, 0},
      {"EXTRACT(MSECOND FROM Alarm)", ftInteger, 0, 4, 0},
      {"YEARSFROMMSECS(Big)", ftInteger, 0, 4, 0},
      {"MSECSFROMMSECS(Amount)", ftInteger, 0, 4, 0},
      // The parser's types stand.
      {"CURRENT_DATE", ftDate, 0, 4, 0},
      {"CURRENT_TIME", ftTime, 0, 4, 0},
      {"CURRENT_TIMESTAMP", ftTimeStamp, 0, 8, 0},
      {"CURRENT_GUID", ftString, 0, 39, 0},
      {"TEXTOCCURS('a b' IN Notes)", ftInteger, 0, 4, 0},
      {"TEXTSEARCH('a' IN Name)", ftBoolean, 0, 2, 0},
      {"LASTAUTOINC('orders')", ftInteger, 0, 4, 0},
      {"IDENT_CURRENT('orders')", ftInteger, 0, 4, 0},
  };
  for (const TTypeCase& c : cases) ExpectTypes(c);
}

TEST_F(ExpVerifyFunctionsTest, ExtractReadsAStringConstantAsDateElseTimeElseTimestamp) {
  std::int32_t day = 0;
  // The expected day number comes from the encoder itself, so the cases don't hard-code the
  // number's starting day.
  ASSERT_TRUE(TryEncodeDayNumber(2024, 5, 6, day));
  struct Case {
    const char* text;
    std::uint8_t type;
    std::int32_t size;
    double stored;
  };
  // 10:30 is 10.5 hours x 3600000 = 37800000 milliseconds. The timestamp is the day number times
  // the milliseconds per day plus that same figure.
  const Case cases[] = {
      {"EXTRACT(YEAR FROM '2024-05-06')", ftDate, 4, double(day)},
      {"EXTRACT(HOUR FROM '10:30')", ftTime, 4, 37800000.0},
      {"EXTRACT(DAY FROM '2024-05-06 10:30')", ftTimeStamp, 8,
       double(day) * kMSecsPerDay + 37800000.0},
  };
  for (const Case& c : cases) {
    TExpTokenTreePtr tree = bench.ParseVerified(c.text, Sql());
    // Verification changes the constant in place: the argument that was parsed as a string now
    // carries the new type and its binary value.
    const TExpToken* a = tree->ArgumentExpTokens[0];
    EXPECT_EQ(a->DataType, c.type) << c.text;
    EXPECT_EQ(a->SubType, fstNone) << c.text;
    EXPECT_EQ(a->DataSize(), c.size) << c.text;
    // The storage differs by type: a timestamp is an 8-byte double, while dates and times are
    // 4-byte integers. Reading with the wrong width would compare unrelated bytes.
    const double stored = c.type == ftTimeStamp ? LoadDoubleLE(a->Value())
                                                : double(std::int32_t(LoadLE32(a->Value())));
    EXPECT_EQ(stored, c.stored) << c.text;
    EXPECT_EQ(tree->DataType, ftInteger) << c.text;
  }
}

// --- Alternatives ---------------------------------------------------------------------

TEST_F(ExpVerifyFunctionsTest, AlternativesTakeTheLargestArgument) {
  // Size alone picks the winner. Price (34) beats Money or Amount (8), and 'abcd' (5) beats 'ab'
  // (3) in either branch. With equal sizes the first stands, so Small against W stays a small
  // integer. A memo column has size 0, so in the last row Name with 31 wins over Notes.
  const TTypeCase cases[] = {
      {"COALESCE(NULL, 'x')", ftString, 0, 2, 0},
      {"COALESCE('x', NULL)", ftString, 0, 2, 0},
      {"IF(Active THEN 'ab' ELSE 'abcd')", ftString, 0, 5, 0},
      {"IF(Qty THEN 'abcd' ELSE 'ab')", ftString, 0, 5, 0},
      {"IF(Active THEN 1 ELSE 2.5)", ftFloat, 0, 8, 0},
      {"IF(Active THEN Price ELSE Qty)", ftBCD, 0, 34, 2},
      {"IF(Active THEN Small ELSE W)", ftSmallInt, 0, 2, 0},
      {"IFNULL(City THEN 'none' ELSE City)", ftString, 0, 21, 0},
      {"COALESCE(Money, Price)", ftBCD, 0, 34, 2},
      {"COALESCE(Price, Amount)", ftBCD, 0, 34, 2},
      {"COALESCE(Born, '2024-02-29')", ftDate, 0, 4, 0},
      {"COALESCE(?, Qty)", ftInteger, 0, 4, 0},
      {"NULLIF(Qty, 0)", ftInteger, 0, 4, 0},
      {"CASE WHEN Qty = 1 THEN 'a' ELSE 'bcd' END", ftString, 0, 4, 0},
      {"CASE WHEN Qty = 1 THEN 'a' END", ftString, 0, 2, 0},
      {"CASE Qty WHEN 1 THEN Born ELSE '2024-01-01' END", ftDate, 0, 4, 0},
      // The larger argument wins, whatever its type.
      {"CASE WHEN Active THEN Notes WHEN Qty THEN Name END", ftString, 0, 31, 0},
  };
  for (const TTypeCase& c : cases) ExpectTypes(c);

  // Neighbouring string constants meet dates as in comparisons.
  TExpTokenTreePtr tree = bench.ParseVerified("COALESCE('2024-02-29', Born, '2024-03-01')", Sql());
  // The date column sits between the two strings, so this covers conversion of a constant both
  // before and after the date it meets.
  for (const TExpToken* a : tree->ArgumentExpTokens) EXPECT_EQ(a->DataType, ftDate);
}

// Verification appends a third argument to NULLIF, a Boolean token for the comparison of the first
// two. The test checks that it is linked to its parent, added once only, and still attached after
// the Boolean rewrite.
TEST_F(ExpVerifyFunctionsTest, NullifGainsItsComparisonArgument) {
  TExpTokenTreePtr tree = bench.ParseVerified("NULLIF(Name, 'x')", Sql());
  ASSERT_EQ(tree->ArgumentCount(), 3u);
  const TExpToken* comparison = tree->ArgumentExpTokens[2];
  EXPECT_EQ(comparison->DataType, ftBoolean);
  EXPECT_EQ(comparison->DataSize(), 2);
  EXPECT_EQ(comparison->UpperExpToken, tree.get());
  // Verifying the tree again keeps the one it has.
  bench.Verify(tree.get(), Sql());
  EXPECT_EQ(tree->ArgumentCount(), 3u);
  // Pointer identity shows that the existing token was kept; a count of 3 alone would also allow a
  // replacement.
  EXPECT_EQ(tree->ArgumentExpTokens[2], comparison);
  EXPECT_EQ(tree->DataType, ftString);

  // Rewritten as a Boolean operand, the function keeps all three.
  TExpTokenTreePtr root = bench.ParseVerified("NULLIF(Active, FALSE)");
  // The root is now the comparison with TRUE and the function is its left operand. The arguments
  // must have gone with the function, and their parent links must name it and not the root.
  EXPECT_EQ(root->TokenOperator, eoEQ);
  EXPECT_TRUE(root->ArgumentExpTokens.empty());
  const TExpToken* function = root->LeftExpToken;
  EXPECT_EQ(function->TokenOperator, eoNULLIF);
  ASSERT_EQ(function->ArgumentCount(), 3u);
  EXPECT_EQ(function->ArgumentExpTokens[2]->UpperExpToken, function);
}

TEST_F(ExpVerifyFunctionsTest, CommonResultCanBeAskedDirectly) {
  // The SQL statement parser calls it for its own lists.
  TExpTokenTreePtr tree = bench.Parse("COALESCE(NULL, 'ab', 'abc')", Sql());
  TExpressionVerifier& verifier = bench.VerifierFor(TBenchOwner::Statement);
  // Parse leaves the arguments unverified, and the common result is worked out from their types
  // and sizes, so each is verified first.
  for (TExpToken* a : tree->ArgumentExpTokens) verifier.VerifyExpression(a, {false, true});
  // The number is the index of the first argument to consider. From 1, the choice is between 'ab'
  // (3) and 'abc' (4), hence size 4. The text is the name that error messages use.
  verifier.VerifyCommonResult(tree.get(), 1, "SELECT");
  EXPECT_EQ(tree->DataType, ftString);
  EXPECT_EQ(tree->DataSize(), 4);
  try {
    // Starting at 0 brings the leading NULL into the list, which is accepted as long as another
    // argument has a value.
    verifier.VerifyCommonResult(tree.get(), 0, "SELECT");
    SUCCEED();
  } catch (const EVORTAQEngineError&) {
    FAIL() << "one argument is not NULL";
  }
  // The constant 1 is at index 0 and is skipped by the call below, leaving a NULL and a parameter.
  // Neither counts as a non-NULL value, so the call must throw.
  TExpTokenTreePtr nulls = bench.Parse("COALESCE(1, NULL, ?)", Sql());
  for (TExpToken* a : nulls->ArgumentExpTokens) verifier.VerifyExpression(a, {false, true});
  try {
    verifier.VerifyCommonResult(nulls.get(), 1, "SELECT");
    FAIL();
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorMessage(),
              "At least one of the SELECT expression arguments must be a non-NULL value in SQL "
              "statement");
    // Column 13 is where NULL stands in the text, so the error points at the first argument
    // considered and not at the function name.
    EXPECT_EQ(e.Column(), 13);
  }
}

// --- CAST and data types ----------------------------------------------------------------

TEST_F(ExpVerifyFunctionsTest, CastTargetsAndSizes) {
  // A character length gains one for the terminator, so CHAR(512) has size 513, while BYTES and
  // VARBYTES use the length as given. MEMO and BLOB have no length and take the operand's size: 31
  // from Name, 4 from Qty. DECIMAL without a scale gets 0 decimals, and the scale of FLOAT(10, 2)
  // isn't kept.
  const TTypeCase cases[] = {
      {"CAST(Name AS CHAR(512))", ftString, fstFixedChar, 513, 0},
      {"CAST(Qty AS VARCHAR(10))", ftString, 0, 11, 0},
      {"CAST(Born AS CHARACTER(1))", ftString, fstFixedChar, 2, 0},
      {"CAST(NULL AS WIDECHAR(256))", ftString, fstWideString, 257, 0},
      {"CAST(Name AS GUID)", ftString, fstGUID, 39, 0},
      {"CAST(Qty AS BYTES(4))", ftBytes, 0, 4, 0},
      {"CAST(Notes AS VARBYTES(512))", ftVarBytes, 0, 512, 0},
      {"CAST(Amount AS DECIMAL(10, 4))", ftBCD, 0, 34, 4},
      {"CAST(Amount AS NUMERIC(20, 0))", ftBCD, 0, 34, 0},
      {"CAST(Amount AS DECIMAL)", ftBCD, 0, 34, 0},
      {"CAST(Name AS FLOAT(10, 2))", ftFloat, 0, 8, 0},
      {"CAST(Name AS MONEY)", ftFloat, fstMoney, 8, 0},
      {"CAST(Name AS MEMO)", ftBlob, fstMemo, 31, 0},
      {"CAST(Qty AS BLOB)", ftBlob, 0, 4, 0},
      {"CAST(Name AS INTEGER)", ftInteger, 0, 4, 0},
      {"CAST(Raw AS SMALLINT)", ftSmallInt, 0, 2, 0},
      {"CAST(Active AS WORD)", ftWord, 0, 2, 0},
      {"CAST(Money AS LARGEINT)", ftLargeInt, 0, 8, 0},
      {"CAST(Id AS AUTOINC)", ftInteger, fstAutoInc, 4, 0},
      {"CAST(Code AS BOOLEAN)", ftBoolean, 0, 2, 0},
      {"CAST(Stamp AS DATE)", ftDate, 0, 4, 0},
      {"CAST(VRaw AS TIME)", ftTime, 0, 4, 0},
      {"CAST(Born AS TIMESTAMP)", ftTimeStamp, 0, 8, 0},
      {"CAST(NULL AS DATE)", ftDate, 0, 4, 0},
      {"CAST(? AS INTEGER)", ftInteger, 0, 4, 0},
  };
  for (const TTypeCase& c : cases) ExpectTypes(c);
}

// Without a length argument, strings and bytes take the operand's size, or 10 when there is no
// operand. Types of fixed size ignore the operand: a GUID stays 39 and a timestamp 8.
TEST_F(ExpVerifyFunctionsTest, DataTypeTokensWithoutLength) {
  // As the SQL statement parser hands them over for column definitions.
  TExpressionVerifier& verifier = bench.VerifierFor(TBenchOwner::Statement);
  struct Case {
    std::uint8_t type, subType;
    bool withOperand;  // an operand of size 7 as argument 0
    std::int32_t size;
  };
  const Case cases[] = {
      {ftString, 0, false, 10},      {ftString, 0, true, 7},    {ftString, fstGUID, true, 39},
      {ftBytes, 0, false, 10},       {ftVarBytes, 0, true, 7},  {ftBlob, 0, true, 7},
      {ftBlob, fstMemo, false, 100}, {ftTimeStamp, 0, true, 8}, {ftWord, 0, false, 2},
  };
  for (const Case& c : cases) {
    TExpToken token;
    token.TokenType = etFUNC;
    token.DataType = c.type;
    token.SubType = c.subType;
    // 100 differs from the other sizes in play, so it shows whether the verifier set a size at
    // all. The memo without an operand is the one case that expects to keep it.
    token.SetDataSize(100);
    TExpToken operand;
    operand.SetDataSize(7);
    if (c.withOperand) token.SetArgumentExpToken(0, &operand);
    verifier.VerifyDataTypeToken(&token);
    EXPECT_EQ(token.DataSize(), c.size) << int(c.type) << "/" << int(c.subType);
  }

  // A wide string's length counts characters of two bytes.
  TExpTokenTreePtr wide = bench.Parse("CAST(NULL AS WIDECHAR(256))", Sql());
  // The tree comes straight from Parse and gets this one call alone. The length is argument 1,
  // behind the operand, and must still have the cast as its parent afterwards.
  verifier.VerifyDataTypeToken(wide.get());
  EXPECT_EQ(wide->DataSize(), 257);
  EXPECT_EQ(wide->ArgumentExpTokens[1]->UpperExpToken, wide.get());
}

// --- Tables, full text and custom functions ---------------------------------------------

TEST_F(ExpVerifyFunctionsTest, TableFunctionsAttachATableOnlyToAQuery) {
  // A filter's owner is a cursor: nothing is attached.
  TExpTokenTreePtr filter = bench.ParseVerified("LASTAUTOINC('orders') > 1");
  EXPECT_EQ(filter->LeftExpToken->DataSource, nullptr);
  EXPECT_TRUE(bench.Statement().MainQuery().ExtraTables.empty());

  // A statement's query gets a table named by the constant, cut to 255.
  const std::string longName(300, 'n');
  TExpTokenTreePtr sql =
      bench.ParseVerified("LASTAUTOINC('orders') + IDENT_CURRENT('" + longName + "')", Sql());
  // A reference, not a copy, so the size check after the second verification sees tables added by
  // it.
  auto& tables = bench.Statement().MainQuery().ExtraTables;
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0]->SourceTableName(), "orders");
  EXPECT_EQ(tables[1]->SourceTableName(), std::string(255, 'n'));
  // Each function token points at the table made for it, and the tables stand in the order of the
  // calls, left operand first.
  EXPECT_EQ(sql->LeftExpToken->DataSource, tables[0].get());
  EXPECT_EQ(sql->RightExpToken->DataSource, tables[1].get());

  // A token that has its table keeps it when verified again.
  bench.Verify(sql.get(), Sql());
  EXPECT_EQ(tables.size(), 2u);
}

// Declared parameter types are checked by family and not by exact match: a fixed-length column
// fits a string parameter, and an integer column fits a large-integer one. NULL fits both of
// Greet's parameters. A wrong argument is named in the error with the list of types that would do.
TEST_F(ExpVerifyFunctionsTest, CustomFunctionsCheckTheirDeclaredParameters) {
  bench.Engine().AddFunction("Greet", ftString, fstNone, {{ftString, fstNone}, {ftInteger, 0}});
  bench.Engine().AddFunction("IsBig", ftBoolean, fstNone, {{ftLargeInt, fstNone}});
  TExpTokenTreePtr tree = bench.ParseVerified("Greet(Code, Small + 1) = 'x'");
  const TExpToken* call = tree->LeftExpToken;
  ASSERT_EQ(call->ArgumentCount(), 2u);
  for (const TExpToken* a : call->ArgumentExpTokens) EXPECT_EQ(a->UpperExpToken, call);
  EXPECT_EQ(call->ArgumentExpTokens[0]->DataType, ftString);  // resolved
  EXPECT_EQ(call->ArgumentExpTokens[1]->DataType, ftInteger);

  struct Case {
    const char* text;
    const char* shape;
  };
  const Case cases[] = {
      {"Greet(NULL, NULL) = 'x'", "(= (Greet NULL NULL) s:'x')"},
      {"IsBig(Qty) AND Active", "(AND (= (IsBig Qty) b:TRUE) (= Active b:TRUE))"},
      {"Greet(1, 1) = 'x'",
       "error: Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found "
       "1 in filter expression"},
      {"Greet('a', 'b') = 'x'",
       "error: Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, "
       "Float, or BCD expression but instead found 'b' in filter expression"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shape(c.text), c.shape) << c.text;

  // A function no longer declared when the tree is verified checks nothing.
  TExpTokenTreePtr orphan = bench.Parse("Greet(1, 'b')");
  TExpEngineServices* engine = GetExpEngineServices();
  // Clearing the services makes the lookup of the function find nothing. The saved pointer is put
  // back straight after, because later expressions need the engine again.
  SetExpEngineServices(nullptr);
  bench.Verify(orphan.get());
  SetExpEngineServices(engine);
  // The result type was set by the parser, so it survives even though verification couldn't look
  // up the function.
  EXPECT_EQ(orphan->DataType, ftString);
}

// The searched operand must be a plain column, so UPPER(Name) is refused even though it yields
// text. TEXTSEARCH is Boolean and is rewritten as a comparison with TRUE in a filter, while
// TEXTOCCURS is a number and is compared as written.
TEST_F(ExpVerifyFunctionsTest, TextSearchNeedsAColumn) {
  EXPECT_EQ(Shape("TEXTSEARCH('a b' IN Notes)"), "(= (TEXTSEARCH s:'a b' Notes) b:TRUE)");
  EXPECT_EQ(Shape("TEXTOCCURS('a' IN Name) > 1"), "(> (TEXTOCCURS s:'a' Name) i:1)");
  EXPECT_EQ(Shape("TEXTSEARCH('a' IN UPPER(Name))"),
            "error: Expected column name but instead found UPPER in filter expression");
}

}  // namespace exp_verify_functions_test
}  // namespace
}  // namespace vortaq
