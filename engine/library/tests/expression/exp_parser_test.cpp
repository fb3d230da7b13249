/*
 * Feeds expression texts to the parser and compares what comes back with expected values kept in
 * tables: the dumped tree, the types and sizes, the token positions, or the error text with its
 * line and column. The shape tables go through Shape or Sql, which turn an engine error into a
 * string, so a refused text is compared the same way as a parsed one. Other tests ask bench for an
 * evaluation result, or drive a parser directly to see which token it stopped at. All parses of
 * one test share one bench, so registered functions and sub-queries pile up within a test. The
 * last tests check nesting limits, stack use, cut-off texts and random token sequences.
 */
#include "library/expression/exp_parser.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/data_types.h"
#include "base/engine_error.h"
#include "expression/support/exp_bench.h"
#include "library/expression/exp_tree.h"

namespace vortaq {
namespace {
namespace exp_parser_test {

using testing::DumpExpTree;
using testing::TBenchOwner;
using testing::TEvalOptions;
using testing::TEvalResult;
using testing::TExpBench;

// With these options alone the parser refuses aggregates, parameters, table qualifiers, a bare *
// and sub-selects. FilterOptionsRefuseWhatFiltersCannotHave holds the messages for each.
const TParseOptions kFilter{pmAllowExtPredicates};
// Options are only half of the decision: the owner counts too. A parser owned by a cursor still
// refuses a sub-select when given this whole set.
const TParseOptions kAll{pmAllowAggregates, pmAllowAllFields,  pmAllowExtPredicates,
                         pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier};

// Failures come back from the helpers as "error: " plus the message, so a table can mix rows that
// parse with rows that do not.
class ExpParserTest : public ::testing::Test {
 protected:
  // The tree of a text parsed by a filter (or by a statement with the
  // options given), as a dump; the error message when it fails.
  std::string Shape(const std::string& text, TParseOptions options = kFilter,
                    TBenchOwner owner = TBenchOwner::Filter) {
    // Only engine errors become text. An exception of another type leaves the helper, and the test
    // framework reports it as a failure of the test.
    try {
      TEvalOptions o;
      o.ParseOptions = options;
      o.Owner = owner;
      TExpTokenTreePtr tree = bench.Parse(text, o);
      // The dump is built as a string of its own before tree goes out of scope and frees the
      // tokens, so nothing returned points into the tree.
      return DumpExpTree(tree.get());
    } catch (const EVORTAQEngineError& e) {
      return "error: " + e.ErrorMessage();
    }
  }

  // The Statement owner does more than allow more syntax: messages then end in "in SQL statement"
  // instead of "in filter expression", and errors carry the statement's code. Expected strings
  // must match the helper used.
  std::string Sql(const std::string& text, TParseOptions options = kAll) {
    return Shape(text, options, TBenchOwner::Statement);
  }

  // The test framework builds a new fixture object for each test, so whatever a test does to the
  // engine or the statement here cannot reach another test.
  TExpBench bench;
};

// Covers precedence, associativity and the spelling variants of operators. Parsing ends at the
// first token that cannot continue the expression, and Shape does not complain about the rest,
// which is why some rows have a shape shorter than their text.
TEST_F(ExpParserTest, LevelsAndPredicates) {
  struct Case {
    const char* text;
    const char* shape;
  };
  // A dump puts the operator first: i: marks an integer, s: a string, and a bare word is a column.
  // "1 + 2 * 3" gives (+ i:1 (* i:2 i:3)) because * binds tighter, and "1 - 2 - 3" gives (- (- i:1
  // i:2) i:3) because equal levels group from the left. MOD shares the level of *, so "10 MOD 3 *
  // 2" takes MOD first. In "x BETWEEN 1 AND 5 AND y" the first AND belongs to BETWEEN and only the
  // second joins conditions. Parentheses shape the tree but leave no token of their own, and IS
  // NULL becomes = with a NULL constant.
  const Case cases[] = {
      {"a = b", "(= a b)"},
      {"a <> b", "(<> a b)"},
      {"a >< b", "(<> a b)"},
      {"a < > b", "(<> a b)"},
      {"a <= b", "(<= a b)"},
      {"a >= b", "(>= a b)"},
      {"a < b", "(< a b)"},
      {"a > b", "(> a b)"},
      {"a OR b AND c", "(OR a (AND b c))"},
      {"a AND b OR c", "(OR (AND a b) c)"},
      {"a or b or c", "(OR (OR a b) c)"},
      {"NOT a = 1", "(NOT (= a i:1))"},
      {"NOT a AND b", "(AND (NOT a) b)"},
      {"(a OR b) AND c", "(AND (OR a b) c)"},
      {"1 + 2 * 3", "(+ i:1 (* i:2 i:3))"},
      {"1 - 2 - 3", "(- (- i:1 i:2) i:3)"},
      {"(1 - 2) / 3", "(/ (- i:1 i:2) i:3)"},
      {"10 MOD 3 * 2", "(* (MOD i:10 i:3) i:2)"},
      {"a || b", "(+ a b)"},
      {"a | | b", "(+ a b)"},
      {"-a + +b", "(+ (NEG a) (POS b))"},
      {"1 - -5", "(- i:1 (NEG i:5))"},
      {"-(-5)", "(NEG (NEG i:5))"},
      {"x BETWEEN 1 AND 5 AND y", "(AND (BETWEEN x i:1 i:5) y)"},
      {"x NOT BETWEEN 1 + 1 AND 5", "(NOTBETWEEN x (+ i:1 i:1) i:5)"},
      {"Name LIKE 'a%'", "(LIKE Name s:'a%')"},
      {"Name LIKE 'a!%' ESCAPE '!'", "(LIKE Name s:'a!%' s:'!')"},
      {"Name NOT LIKE 'a%'", "(NOTLIKE Name s:'a%')"},
      {"x IN (1)", "(IN x i:1)"},
      {"x IN (1, 2 + 3, y)", "(IN x i:1 (+ i:2 i:3) y)"},
      {"x NOT IN (1, 2)", "(NOTIN x i:1 i:2)"},
      {"City IS NULL", "(= City NULL)"},
      {"City is not null", "(<> City NULL)"},
      {"a = 1 OR City IS NULL AND x IN (2)", "(OR (= a i:1) (AND (= City NULL) (IN x i:2)))"},
      // One comparison per level: the second "=" is left for the caller.
      {"a = b = c", "(= a b)"},
      // One NOT: the second is a column named NOT.
      {"NOT NOT a", "(NOT NOT)"},
      {"[my col] = \"LEFT\"", "(= my col LEFT)"},
      {"[ padded ]", "padded"},
      {"\"TRUE\"", "TRUE"},
  };
  // EXPECT lets the loop go on after a mismatch, and the streamed text tells which row it was.
  for (const Case& c : cases) EXPECT_EQ(Shape(c.text), c.shape) << c.text;
}

// ParseText returns a tree without demanding that the whole text was used. Code that must reject
// trailing text has to look at the current token itself, as this test does.
TEST_F(ExpParserTest, UnreadTextIsLeftForTheCaller) {
  struct Case {
    const char* text;
    const char* next;  // the current token after the parse
  };
  // A literal ends where its own syntax ends, without needing a blank: "12where" is the number 12
  // followed by the word where, and "'x'order" splits after the closing quote.
  const Case cases[] = {
      {"a = b = c", "="},    {"NOT NOT a", "a"}, {"12where", "where"},
      {"'x'order", "order"}, {"a b", "b"},       {"1)", ")"},
  };
  for (const Case& c : cases) {
    TExpressionParser& parser = bench.FilterParser();
    TExpTokenTreePtr tree = parser.ParseText(c.text, kFilter);
    EXPECT_NE(tree, nullptr);
    EXPECT_EQ(parser.TokenLiteralString(), c.next) << c.text;
  }
}

// Pins down how a literal's spelling and magnitude choose its data type, and which size is
// recorded with it.
TEST_F(ExpParserTest, Constants) {
  struct Case {
    const char* text;
    const char* shape;
    std::uint8_t type;
    std::int32_t size;
    bool isNull;
  };
  // Integers take the narrowest type that holds them: 2147483647 still fits 32 bits, 2147483648
  // needs the 64-bit type, and 99999999999999999999 exceeds that as well and becomes a float.
  // Quoted strings record their length plus one, after doubled quotes are joined: 'it''s' holds
  // four characters, so its size is 5. The empty string counts as null with size 1. Leading zeros
  // in #0065 change nothing. In "-3" the root is the sign, not the constant, so it has the
  // operand's type but size 0.
  const Case cases[] = {
      {"0", "i:0", ftInteger, 4, false},
      {"2147483647", "i:2147483647", ftInteger, 4, false},
      {"2147483648", "l:2147483648", ftLargeInt, 8, false},
      {"3000000000", "l:3000000000", ftLargeInt, 8, false},
      {"9223372036854775807", "l:9223372036854775807", ftLargeInt, 8, false},
      {"99999999999999999999", "f:1E20", ftFloat, 8, false},
      {"1.5", "f:1.5", ftFloat, 8, false},
      {"1e-3", "f:0.001", ftFloat, 8, false},
      {".5", "f:0.5", ftFloat, 8, false},
      {"5.", "f:5", ftFloat, 8, false},
      {"-3", "(NEG i:3)", ftInteger, 0, false},
      {"'abc'", "s:'abc'", ftString, 4, false},
      {"'it''s'", "s:'it's'", ftString, 5, false},
      {"' '", "s:' '", ftString, 2, false},
      {"''", "s:NULL", ftString, 1, true},
      {"#65", "s:'A'", ftString, 3, false},
      {"#0065", "s:'A'", ftString, 3, false},
      {"TRUE", "b:TRUE", ftBoolean, 2, false},
      {"false", "b:FALSE", ftBoolean, 2, false},
      {"NULL", "NULL", 0, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shape(c.text), c.shape) << c.text;
    const TEvalResult r = bench.EvalFilter(c.text);
    // ASSERT leaves the test at the first row that does not evaluate, so the comparisons below run
    // only on a result that is Ok.
    ASSERT_TRUE(r.Ok) << c.text << ": " << r.Message;
    EXPECT_EQ(r.DataType, c.type) << c.text;
    EXPECT_EQ(r.DataSize, c.size) << c.text;
    EXPECT_EQ(r.IsNull, c.isNull) << c.text;
  }
  // The value lies above the signed 32-bit maximum, so this would catch a result cut to 32 bits on
  // the way out, which the type and size checks above would not.
  EXPECT_EQ(bench.EvalFilter("3000000000").AsInteger(), 3000000000LL);
  // Character code 0 must survive as data rather than end the string early. The three bytes agree
  // with the size of 3 listed for #65.
  EXPECT_EQ(bench.EvalFilter("#0").Bytes, (std::vector<std::uint8_t>{0, 0, 0}));
}

// Maps each built-in function's spellings to the operator and argument order they produce. Keyword
// and comma separators must give identical trees, so LEFT(Name FOR 2) and LEFT(Name, 2) share one
// shape.
TEST_F(ExpParserTest, Functions) {
  bench.Engine().AddFunction("UPPER", ftInteger, 0, {{ftString, 0}});  // never called
  struct Case {
    const char* text;
    const char* shape;
  };
  // Synonyms collapse to one operator, as LCASE does to LOWER. The short trims gain a blank as
  // first argument, so LTRIM(Name) equals trimming a leading ' '. CAST keeps its target type on
  // the token itself and lists only length and scale as arguments. CASE holds two lists:
  // conditions in CASEOPTION and results in CASERESULT, which is one longer because the ELSE
  // value, or NULL without ELSE, comes last. A simple CASE is rewritten: "CASE Qty + 1 WHEN 1 ..."
  // turns into the condition (= (+ Qty i:1) i:1), with the operand repeated for each WHEN.
  const Case cases[] = {
      {"SUM(Qty)", "(SUM Qty)"},
      {"RunSum(Qty)", "(RUNSUM Qty)"},
      {"AVG(Qty)", "(AVG Qty)"},
      {"STDDEV(Qty)", "(STDDEV Qty)"},
      {"MIN(Qty)", "(MIN Qty)"},
      {"MAX(Qty)", "(MAX Qty)"},
      {"COUNT(*)", "(COUNT *)"},
      {"COUNT(Qty)", "(COUNT Qty)"},
      {"LIST(Name)", "(LIST Name)"},
      {"LIST(Name, ';')", "(LIST Name s:';')"},
      {"LOWER(Name)", "(LOWER Name)"},
      {"LCASE(Name)", "(LOWER Name)"},
      {"UPPER(Name)", "(UPPER Name)"},
      {"UCASE(Name)", "(UPPER Name)"},
      {"LEFT(Name FOR 2)", "(LEFT Name i:2)"},
      {"LEFT(Name, 2)", "(LEFT Name i:2)"},
      {"RIGHT(Name FOR 2)", "(RIGHT Name i:2)"},
      {"REPEAT('ab' FOR 3)", "(REPEAT s:'ab' i:3)"},
      {"CONCAT(Name WITH City)", "(CONCAT Name City)"},
      {"LENGTH(Name)", "(LENGTH Name)"},
      {"SUBSTRING(Name FROM 2)", "(SUBSTRING Name i:2)"},
      {"SUBSTRING(Name FROM 2 FOR 3)", "(SUBSTRING Name i:2 i:3)"},
      {"SUBSTRING(Name, 2, 3)", "(SUBSTRING Name i:2 i:3)"},
      {"REPLACE('a' WITH 'b' IN Name)", "(REPLACE s:'a' s:'b' Name)"},
      {"POS('a' IN Name)", "(POS s:'a' Name)"},
      {"POSITION('a', Name)", "(POS s:'a' Name)"},
      {"OCCURS('a' IN Name)", "(OCCURS s:'a' Name)"},
      {"CAST(Qty AS VARCHAR(10))", "(CAST Qty i:10)"},
      {"CAST(Qty AS DECIMAL(10, 2))", "(CAST Qty i:10 i:2)"},
      {"CAST(a = 1 AS INTEGER)", "(CAST (= a i:1))"},
      {"TRIM(LEADING 'x' FROM Name)", "(TRIMLEADING s:'x' Name)"},
      {"TRIM(TRAILING 'x', Name)", "(TRIMTRAILING s:'x' Name)"},
      {"TRIM(BOTH 'x' FROM Name)", "(TRIMBOTH s:'x' Name)"},
      {"ALLTRIM(Name)", "(TRIMBOTH s:' ' Name)"},
      {"LTRIM(Name)", "(TRIMLEADING s:' ' Name)"},
      {"RTRIM(Name)", "(TRIMTRAILING s:' ' Name)"},
      {"EXTRACT(YEAR FROM Born)", "(EXTRACTYEAR Born)"},
      {"EXTRACT(month, Born)", "(EXTRACTMONTH Born)"},
      {"EXTRACT(WEEK FROM Born)", "(EXTRACTWEEK Born)"},
      {"EXTRACT(DAY FROM Born)", "(EXTRACTDAY Born)"},
      {"EXTRACT(DAYOFWEEK FROM Born)", "(EXTRACTDAYOFWEEK Born)"},
      {"EXTRACT(DAYOFYEAR FROM Born)", "(EXTRACTDAYOFYEAR Born)"},
      {"EXTRACT(HOUR FROM Alarm)", "(EXTRACTHOUR Alarm)"},
      {"EXTRACT(MINUTE FROM Alarm)", "(EXTRACTMINUTE Alarm)"},
      {"EXTRACT(SECOND FROM Alarm)", "(EXTRACTSECOND Alarm)"},
      {"EXTRACT(MSECOND FROM Alarm)", "(EXTRACTMSECOND Alarm)"},
      {"YEARSFROMMSECS(Qty)", "(MSECSYEARS Qty)"},
      {"DAYSFROMMSECS(Qty)", "(MSECSDAYS Qty)"},
      {"HOURSFROMMSECS(Qty)", "(MSECSHOURS Qty)"},
      {"MINSFROMMSECS(Qty)", "(MSECSMINS Qty)"},
      {"SECSFROMMSECS(Qty)", "(MSECSSECS Qty)"},
      {"MSECSFROMMSECS(Qty)", "(MSECSMSECS Qty)"},
      {"ABS(Qty)", "(ABS Qty)"},
      {"ROUND(Amount)", "(ROUND Amount)"},
      {"ROUND(Amount TO 2)", "(ROUND Amount i:2)"},
      {"ROUND(Amount, 2)", "(ROUND Amount i:2)"},
      {"MOD(10, 3)", "(MOD i:10 i:3)"},
      {"ACOS(Amount)", "(ACOS Amount)"},
      {"ASIN(Amount)", "(ASIN Amount)"},
      {"ATAN(Amount)", "(ATAN Amount)"},
      {"ATAN2(1, 2)", "(ATAN2 i:1 i:2)"},
      {"CEILING(Amount)", "(CEILING Amount)"},
      {"CEIL(Amount)", "(CEILING Amount)"},
      {"COS(Amount)", "(COS Amount)"},
      {"COT(Amount)", "(COT Amount)"},
      {"DEGREES(Amount)", "(DEGREES Amount)"},
      {"EXP(Amount)", "(EXP Amount)"},
      {"FLOOR(Amount)", "(FLOOR Amount)"},
      {"LOG(Amount)", "(LOG Amount)"},
      {"LOG10(Amount)", "(LOG10 Amount)"},
      {"PI", "(PI)"},
      {"PI()", "(PI)"},
      {"POWER(2 TO 3)", "(POWER i:2 i:3)"},
      {"RADIANS(Amount)", "(RADIANS Amount)"},
      {"RAND", "(RAND)"},
      {"RAND()", "(RAND)"},
      {"RAND(10)", "(RAND i:10)"},
      {"RAND(RANGE 10)", "(RAND i:10)"},
      {"SIGN(Amount)", "(SIGN Amount)"},
      {"SIN(Amount)", "(SIN Amount)"},
      {"SQRT(Amount)", "(SQRT Amount)"},
      {"TAN(Amount)", "(TAN Amount)"},
      {"TRUNCATE(Amount)", "(TRUNCATE Amount)"},
      {"TRUNC(Amount TO 1)", "(TRUNCATE Amount i:1)"},
      {"IF(Active THEN 1 ELSE 2)", "(IF Active i:1 i:2)"},
      {"IF(Name LIKE 'S%', 1, 2)", "(IF (LIKE Name s:'S%') i:1 i:2)"},
      {"IFNULL(City THEN 'x' ELSE 'y')", "(IFNULL City s:'x' s:'y')"},
      {"NULLIF(1, 2)", "(NULLIF i:1 i:2)"},
      {"COALESCE(City, Name, 'x')", "(COALESCE City Name s:'x')"},
      {"TEXTSEARCH('a*' IN Notes)", "(TEXTSEARCH s:'a*' Notes)"},
      {"textsearch ('a*' IN Name)", "(TEXTSEARCH s:'a*' Name)"},
      {"TEXTOCCURS('a', Notes)", "(TEXTOCCURS s:'a' Notes)"},
      {"LASTAUTOINC('customers')", "(LASTAUTOINC s:'customers')"},
      {"IDENT_CURRENT('customers')", "(IDENTCURRENT s:'customers')"},
      {"CURRENT_DATE", "(CURDATE)"},
      {"CURRENT_DATE()", "(CURDATE)"},
      {"CURRENT_TIME", "(CURTIME)"},
      {"CURRENT_TIMESTAMP()", "(CURTIMESTAMP)"},
      {"CURRENT_GUID", "(CURGUID)"},
      {"CASE Qty WHEN 1 THEN 'a' END", "(CASE (CASEOPTION (= Qty i:1)) (CASERESULT s:'a' NULL))"},
      {"CASE WHEN Qty > 1 THEN 'a' WHEN Qty < 0 THEN 'b' ELSE 'c' END",
       "(CASE (CASEOPTION (> Qty i:1) (< Qty i:0)) (CASERESULT s:'a' s:'b' s:'c'))"},
      {"CASE Qty + 1 WHEN 1 THEN 2 WHEN 3 THEN 4 END",
       "(CASE (CASEOPTION (= (+ Qty i:1) i:1) (= (+ Qty i:1) i:3)) (CASERESULT i:2 i:4 NULL))"},
  };
  // Sql is needed here rather than Shape, since the aggregates in the table are refused under the
  // filter options.
  for (const Case& c : cases) EXPECT_EQ(Sql(c.text), c.shape) << c.text;
}

// Checks the type, subtype and size that are known from the text alone, where the columns named
// have no type. A type of 0 means that nothing could be decided.
TEST_F(ExpParserTest, TypesSetByTheParser) {
  struct Case {
    const char* text;
    std::uint8_t type, subType;
    std::int32_t size;
  };
  // Arithmetic takes the type of its left operand: "1 + a" is an integer, while "a + 1" stays 0
  // because a has no type. ABS(a) likewise stays open, but SIGN(a) and LENGTH(a) have a fixed
  // result whatever their argument. A CAST size stays 0 even for CHAR(3), because the length is
  // kept as an argument instead. Related names differ in the subtype: MEMO and GRAPHIC are both
  // blobs, and AUTOINC and INT IDENTITY are both integers marked fstAutoInc.
  const Case cases[] = {
      {"a = 1", ftBoolean, 0, 0},
      {"NOT a", ftBoolean, 0, 0},
      {"a LIKE 'x'", ftBoolean, 0, 0},
      {"1 + a", ftInteger, 0, 0},
      {"a + 1", 0, 0, 0},
      {"-1.5", ftFloat, 0, 0},
      {"UPPER(a)", ftString, 0, 0},
      {"LENGTH(a)", ftInteger, 0, 4},
      {"POS('a' IN a)", ftInteger, 0, 4},
      {"EXTRACT(YEAR FROM a)", ftInteger, 0, 4},
      {"SIGN(a)", ftInteger, 0, 4},
      {"ACOS(a)", ftFloat, 0, 8},
      {"PI", ftFloat, 0, 8},
      {"RAND", ftFloat, 0, 8},
      {"CEILING(a)", ftLargeInt, 0, 8},
      {"FLOOR(a)", ftLargeInt, 0, 8},
      {"TEXTSEARCH('a' IN a)", ftBoolean, 0, 0},
      {"TEXTOCCURS('a' IN a)", ftWord, 0, 0},
      {"LASTAUTOINC('t')", ftInteger, 0, 4},
      {"CURRENT_DATE", ftDate, 0, 4},
      {"CURRENT_TIME", ftTime, 0, 4},
      {"CURRENT_TIMESTAMP", ftTimeStamp, 0, 8},
      {"CURRENT_GUID", ftString, 0, 39},
      {"ABS(a)", 0, 0, 0},
      {"CAST(a AS SMALLINT)", ftSmallInt, 0, 0},
      {"CAST(a AS WORD)", ftWord, 0, 0},
      {"CAST(a AS INTEGER)", ftInteger, 0, 0},
      {"CAST(a AS INT IDENTITY)", ftInteger, fstAutoInc, 0},
      {"CAST(a AS LARGEINT)", ftLargeInt, 0, 0},
      {"CAST(a AS AUTOINC)", ftInteger, fstAutoInc, 0},
      {"CAST(a AS NUMERIC)", ftBCD, 0, 0},
      {"CAST(a AS FLOAT(10, 2))", ftFloat, 0, 0},
      {"CAST(a AS MONEY)", ftFloat, fstMoney, 0},
      {"CAST(a AS CHARACTER(3))", ftString, fstFixedChar, 0},
      {"CAST(a AS CHAR(3))", ftString, fstFixedChar, 0},
      {"CAST(a AS VARCHAR(3))", ftString, 0, 0},
      {"CAST(a AS WIDECHAR(3))", ftString, fstWideString, 0},
      {"CAST(a AS GUID)", ftString, fstGUID, 0},
      {"CAST(a AS BYTES(3))", ftBytes, 0, 0},
      {"CAST(a AS BINARY(3))", ftBytes, 0, 0},
      {"CAST(a AS VARBYTES(3))", ftVarBytes, 0, 0},
      {"CAST(a AS VARBINARY(3))", ftVarBytes, 0, 0},
      {"CAST(a AS DATE)", ftDate, 0, 0},
      {"CAST(a AS TIME)", ftTime, 0, 0},
      {"CAST(a AS TIMESTAMP)", ftTimeStamp, 0, 0},
      {"CAST(a AS BOOLEAN)", ftBoolean, 0, 0},
      {"CAST(a AS BOOL)", ftBoolean, 0, 0},
      {"CAST(a AS BIT)", ftBoolean, 0, 0},
      {"CAST(a AS BLOB)", ftBlob, 0, 0},
      {"CAST(a AS LONGVARBINARY)", ftBlob, 0, 0},
      {"CAST(a AS LONGVARCHAR)", ftBlob, fstMemo, 0},
      {"CAST(a AS MEMO)", ftBlob, fstMemo, 0},
      {"CAST(a AS GRAPHIC)", ftBlob, fstGraphic, 0},
  };
  for (const Case& c : cases) {
    const TEvalResult r = bench.EvalSql(c.text, kAll);
    ASSERT_TRUE(r.Ok) << c.text << ": " << r.Message;
    EXPECT_EQ(r.DataType, c.type) << c.text;
    EXPECT_EQ(r.SubType, c.subType) << c.text;
    EXPECT_EQ(r.DataSize, c.size) << c.text;
  }
}

// Functions registered on the engine are looked up by name without regard to case, and their
// parameter list fixes how many arguments the parser demands.
TEST_F(ExpParserTest, CustomFunctions) {
  bench.Engine().AddFunction("MyFunc", ftInteger, 0, {{ftString, 0}, {ftInteger, 0}});
  bench.Engine().AddFunction("Today2", ftDate, 0, {});
  bench.Engine().AddFunction("Shout", ftString, fstFixedChar, {{ftString, 0}});
  // The dump shows the name as the text spells it, not as it was registered, hence MYFUNC here and
  // myfunc in the next check. An argument may be a full expression, including an OR without
  // parentheses.
  EXPECT_EQ(Shape("MYFUNC('a', Qty + 1) > 2"), "(> (MYFUNC s:'a' (+ Qty i:1)) i:2)");
  EXPECT_EQ(Shape("myfunc('a', a OR b)"), "(myfunc s:'a' (OR a b))");
  EXPECT_EQ(Shape("Today2()"), "(Today2)");
  // Parentheses are required even for a function without parameters. Built-in PI, RAND and
  // CURRENT_DATE differ, since they may be written bare.
  EXPECT_EQ(Shape("Today2"), "error: Missing ( in filter expression");
  // The count is enforced while reading: after the first of two arguments only a comma will do,
  // and after the second only a closing parenthesis, so each mismatch is reported at the token
  // where it shows.
  EXPECT_EQ(Shape("MyFunc('a')"), "error: Expected , but instead found ) in filter expression");
  EXPECT_EQ(Shape("MyFunc('a', 1, 2)"),
            "error: Expected ) but instead found , in filter expression");
  EXPECT_EQ(Shape("[MyFunc]"), "MyFunc");  // a bracketed name is a column

  const TEvalResult r = bench.EvalFilter("MyFunc('a', 1)");
  EXPECT_EQ(r.DataType, ftInteger);
  EXPECT_EQ(r.DataSize, 4);
  const TEvalResult d = bench.EvalFilter("Today2()");
  EXPECT_EQ(d.DataType, ftDate);
  EXPECT_EQ(d.DataSize, 4);
  const TEvalResult s = bench.EvalFilter("Shout('a')");
  EXPECT_EQ(s.DataType, ftString);
  EXPECT_EQ(s.SubType, fstFixedChar);
  // A registration gives type and subtype but no length, so a string result has size 0, whereas
  // the integer and date results above have their fixed 4 bytes.
  EXPECT_EQ(s.DataSize, 0);

  // A custom function named like a built-in word is never reached.
  bench.Engine().AddFunction("Left", ftInteger, 0, {{ftString, 0}});
  // The FOR form proves which function was chosen. The one registered takes a single argument
  // separated by nothing, so the parser would have demanded a closing parenthesis where FOR
  // stands.
  EXPECT_EQ(Shape("LEFT('abc' FOR 1)"), "(LEFT s:'abc' i:1)");
}

// Covers table-qualified names, * and ?, all of which need the wider options of a statement.
TEST_F(ExpParserTest, QualifiersAllFieldsAndParameters) {
  struct Case {
    const char* text;
    const char* shape;
  };
  // A bracketed table name may be a file name: the path and the data extension are dropped,
  // without regard to the extension's case, so [data:orders.DAT].x becomes orders.x. Another
  // ending is part of the name, as in [a.b].x. A * may stand alone, after a qualifier or as the
  // whole argument of COUNT. Anywhere else it is refused, and when an operator follows it the
  // message names both, as in "* +".
  const Case cases[] = {
      {"*", "*"},
      {"T.*", "T.*"},
      {"T.Name = 1", "(= T.Name i:1)"},
      {"T . [First Name]", "T.First Name"},
      {"[c:\\data\\cust.dat].Name", "cust.Name"},
      {"[data:orders.DAT].x", "orders.x"},
      {"[a.b].x", "a.b.x"},
      {"? + ?", "(+ ? ?)"},
      {"COUNT(*) + 1", "(+ (COUNT *) i:1)"},
      {"T.'x'", "error: Expected identifier but instead found 'x' in SQL statement"},
      {"T.", "error: Missing identifier in SQL statement"},
      {"SUM(*)", "error: Invalid expression * found in SQL statement"},
      {"* + 1", "error: Invalid expression * + found in SQL statement"},
      {"1 + *", "error: Invalid expression * found in SQL statement"},
      {"* = 1", "error: Invalid expression * = found in SQL statement"},
      {"* LIKE 'a'", "error: Invalid expression * LIKE found in SQL statement"},
      {"* OR a", "error: Invalid expression * OR found in SQL statement"},
      {"(*)", "error: Invalid expression * found in SQL statement"},
      {"UPPER(*)", "error: Invalid expression * found in SQL statement"},
      {"COUNT(* + 1)", "error: Invalid expression * + found in SQL statement"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sql(c.text), c.shape) << c.text;

  // Data file extensions come from the engine.
  bench.Engine().SetDataExtension(".tbl");
  // The new extension takes effect for the next parse, and the former one loses its special
  // meaning: cust.dat now keeps its ending.
  EXPECT_EQ(Sql("[cust.tbl].x"), "cust.x");
  EXPECT_EQ(Sql("[cust.dat].x"), "cust.dat.x");

  // Qualified literals run from the table to the column.
  TEvalOptions o;
  o.ParseOptions = kAll;
  o.Owner = TBenchOwner::Statement;
  TExpTokenTreePtr tree = bench.Parse("T . [First Name]", o);
  EXPECT_EQ(tree->TokenLiteral, "T . [First Name]");
  // Unlike the literal, these two hold the bare names, without the brackets and without the blanks
  // around the dot.
  EXPECT_EQ(tree->FieldName.View(), "First Name");
  EXPECT_EQ(tree->SourceAlias.View(), "T");
}

// The statement keeps a list of the ? tokens found. The entries are pointers into the tree, which
// makes the rules about freeing below necessary.
TEST_F(ExpParserTest, ParametersAreListedInTextOrder) {
  TEvalOptions o;
  o.ParseOptions = kAll;
  o.Owner = TBenchOwner::Statement;
  // Places a ? in three different spots, as the left operand, in a WHEN and in a THEN, so that
  // order in the list is tested across branches of the tree and not just along one chain.
  TExpTokenTreePtr tree = bench.Parse("? + CASE WHEN ? THEN ? END", o);
  auto& params = bench.Statement().Parameters;
  ASSERT_EQ(params.size(), 3u);
  // Comparing addresses shows that the list refers to the token in the tree itself, not to a copy.
  // An entry is therefore good only as long as its token lives.
  EXPECT_EQ(params[0], tree->LeftExpToken);
  for (TExpToken* p : params) {
    // A parameter is represented as a constant that is null and has no type, so code that walks
    // constants will meet parameters as well.
    EXPECT_EQ(p->TokenType, etCONST);
    EXPECT_TRUE(p->IsNull);
    EXPECT_EQ(p->DataType, 0);
    EXPECT_EQ(p->TokenLiteral, "?");
  }
  EXPECT_EQ(params[1]->SourceObject, &bench.Statement().MainQuery());

  // The operand of a simple CASE is copied into each WHEN and then freed:
  // a parameter there is refused rather than left listed when freed.
  EXPECT_EQ(Sql("1 + CASE 2 * ? WHEN 1 THEN 2 END"),
            "error: Invalid expression ? found in SQL statement");
  // The three entries of the first tree are gone too, though that tree is still alive, so the list
  // does not outlast a later parse through bench.
  EXPECT_TRUE(bench.Statement().Parameters.empty());
  const TEvalResult r = bench.EvalSql("CASE\n  ? WHEN 1 THEN 2 END", kAll);
  EXPECT_EQ(r.Line, 2);
  EXPECT_EQ(r.Column, 3);

  // A failed parse takes its parameters off the list before freeing them.
  EXPECT_THROW(bench.Parse("? + ? + ", o), EVORTAQEngineError);
  EXPECT_TRUE(bench.Statement().Parameters.empty());

  // A filter's owner keeps no list.
  EXPECT_EQ(Shape("?", {pmAllowParameters}), "?");
}

TEST_F(ExpParserTest, FilterOptionsRefuseWhatFiltersCannotHave) {
  struct Case {
    const char* text;
    const char* message;
    int column;
  };
  // Columns count from 1 and point at the token that is not allowed. In "Qty = ?" that is
  // character 7, and in "T.C = 1" it is the dot at 2, because T alone would have been a fine
  // column.
  const Case cases[] = {
      {"?", "Invalid expression ? found in filter expression", 1},
      {"Qty = ?", "Invalid expression ? found in filter expression", 7},
      {"SUM(Qty) > 1", "Invalid expression SUM found in filter expression", 1},
      {"COUNT(*)", "Invalid expression COUNT found in filter expression", 1},
      {"LIST(Name)", "Invalid expression LIST found in filter expression", 1},
      {"T.C = 1", "Invalid expression . found in filter expression", 2},
      {"x IN (SELECT a FROM t)", "Invalid expression SELECT found in filter expression", 7},
      {"*", "Invalid expression * found in filter expression", 1},
  };
  for (const Case& c : cases) {
    const TEvalResult r = bench.EvalFilter(c.text);
    EXPECT_FALSE(r.Ok) << c.text;
    EXPECT_EQ(r.ErrorCode, VORTAQ_INVALIDFILTER) << c.text;
    EXPECT_EQ(r.Message, c.message) << c.text;
    EXPECT_EQ(r.Line, 1) << c.text;
    EXPECT_EQ(r.Column, c.column) << c.text;
  }
  // What filters do accept.
  for (const char* text : {"Name LIKE 'S%'", "Qty BETWEEN 1 AND 2", "Qty IN (1, 2)", "City IS NULL",
                           "City IS NOT NULL", "Name NOT LIKE 'x'"})
    EXPECT_TRUE(bench.EvalFilter(text).Ok) << text;
  // A cursor's parser cannot hold a sub-select even when asked to.
  EXPECT_EQ(Shape("x IN (SELECT a FROM t)", kAll),
            "error: Invalid expression SELECT found in filter expression");
}

// Without pmAllowExtPredicates a statement refuses the predicates that go beyond plain comparison,
// although the parser recognizes them well enough to name them in the message.
TEST_F(ExpParserTest, PredicatesNeedTheirOption) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The message repeats the predicate as written, including extra blanks, so "NOT  BETWEEN" keeps
  // both of its spaces.
  const Case cases[] = {
      {"a LIKE 'x'", "Invalid expression LIKE found in SQL statement"},
      {"a NOT LIKE 'x'", "Invalid expression NOT LIKE found in SQL statement"},
      {"a BETWEEN 1 AND 2", "Invalid expression BETWEEN found in SQL statement"},
      {"a NOT  BETWEEN 1 AND 2", "Invalid expression NOT  BETWEEN found in SQL statement"},
      {"a IN (1)", "Invalid expression IN found in SQL statement"},
      {"a NOT IN (1)", "Invalid expression NOT IN found in SQL statement"},
      {"a IS NULL", "Invalid expression IS NULL found in SQL statement"},
      {"a IS NOT NULL", "Invalid expression IS NOT NULL found in SQL statement"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sql(c.text, {}), std::string("error: ") + c.message) << c.text;
    // With a start position of 0, rfind can match only at the very beginning. A result of npos
    // therefore means that the returned string is a tree and not an error.
    EXPECT_EQ(Sql(c.text, {pmAllowExtPredicates}).rfind("error", 0), std::string::npos) << c.text;
  }
  // IF allows predicates whatever it was given.
  EXPECT_EQ(Sql("IF(a LIKE 'x' THEN 1 ELSE 2)", {}), "(IF (LIKE a s:'x') i:1 i:2)");
}

// Fixes wording and position together. When the text runs out, the message says "Missing"; when
// another token is in the way, it says "Expected ... but instead found ...".
TEST_F(ExpParserTest, SyntaxErrors) {
  struct Case {
    const char* text;
    const char* message;
    int line, column;
  };
  // Something missing is placed just past the end: "x IN (1" has seven characters, so column 8.
  // Faulty or unclosed literals are placed at their first character. Character codes stop at 255,
  // so #256 fails, and 1e999 fails because it is beyond the range of a double. Two signs in a row
  // are refused, while "-(-5)" and "1 - -5" parse elsewhere, since there the second sign starts a
  // new operand. A bracketed word is a plain name and so no data type, even [INTEGER].
  const Case cases[] = {
      {"", "Missing expression in filter expression", 1, 1},
      {"   ", "Missing expression in filter expression", 1, 4},
      {"- -5", "Expected expression but instead found - in filter expression", 1, 3},
      {"x IN ()", "Expected expression but instead found ) in filter expression", 1, 7},
      {"x IN 1", "Expected ( but instead found 1 in filter expression", 1, 6},
      {"x IN (1", "Missing ) in filter expression", 1, 8},
      {"x IN (1 2)", "Expected ) but instead found 2 in filter expression", 1, 9},
      {"x BETWEEN 1 OR 2", "Expected AND but instead found OR in filter expression", 1, 13},
      {"a IS 5", "Expected NULL or NOT but instead found 5 in filter expression", 1, 6},
      {"a IS NOT 5", "Expected NULL but instead found 5 in filter expression", 1, 10},
      {"a IS", "Missing NULL or NOT in filter expression", 1, 5},
      {"a NOT b", "Expected expression but instead found b in filter expression", 1, 7},
      {"a | b", "Expected | but instead found b in filter expression", 1, 5},
      {"(a", "Missing ) in filter expression", 1, 3},
      {"a = )", "Expected expression but instead found ) in filter expression", 1, 5},
      {"1.2.3", "Expected numeric expression but instead found 1.2.3 in filter expression", 1, 1},
      {"1e999", "Expected numeric expression but instead found 1e999 in filter expression", 1, 1},
      {"1e", "Expected numeric expression but instead found 1e in filter expression", 1, 1},
      {"#256", "Expected character constant but instead found #256 in filter expression", 1, 1},
      {"#99999999999999999999",
       "Expected character constant but instead found #99999999999999999999 in filter expression",
       1, 1},
      {"#", "Expected character constant but instead found # in filter expression", 1, 1},
      {"'abc", "Expected ' but instead found 'ab in filter expression", 1, 1},
      {"[abc", "Expected ] but instead found [ab in filter expression", 1, 1},
      {"a = /* never closed", "Expected / but instead found = /* never closed in filter expression",
       1, 3},
      {"UPPER Name", "Expected ( but instead found Name in filter expression", 1, 7},
      {"UPPER(Name", "Missing ) in filter expression", 1, 11},
      {"LEFT", "Missing ( in filter expression", 1, 5},
      {"LEFT(Name 2)", "Expected FOR or , but instead found 2 in filter expression", 1, 11},
      {"CONCAT(a b)", "Expected WITH or , but instead found b in filter expression", 1, 10},
      {"SUBSTRING(a b)", "Expected FROM or , but instead found b in filter expression", 1, 13},
      {"REPLACE(a WITH b c)", "Expected IN or , but instead found c in filter expression", 1, 18},
      {"POS(a b)", "Expected IN or , but instead found b in filter expression", 1, 7},
      {"CAST(a b)", "Expected AS or , but instead found b in filter expression", 1, 8},
      {"POWER(a b)", "Expected TO or , but instead found b in filter expression", 1, 9},
      {"ROUND(a b)", "Expected ) but instead found b in filter expression", 1, 9},
      {"IF(a b)", "Expected THEN or , but instead found b in filter expression", 1, 6},
      {"IF(a THEN b c)", "Expected ELSE or , but instead found c in filter expression", 1, 13},
      {"NULLIF(1 2)", "Expected , but instead found 2 in filter expression", 1, 10},
      {"MOD(1 2)", "Expected , but instead found 2 in filter expression", 1, 7},
      {"TRIM(x FROM y)",
       "Expected LEADING, TRAILING, or BOTH but instead found x in filter expression", 1, 6},
      {"EXTRACT(CENTURY FROM d)",
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND "
       "but "
       "instead found CENTURY in filter expression",
       1, 9},
      {"CASE Qty THEN 1 END", "Expected WHEN but instead found THEN in filter expression", 1, 10},
      {"CASE WHEN a 1 END", "Expected THEN but instead found 1 in filter expression", 1, 13},
      {"CASE WHEN a THEN 1", "Missing END in filter expression", 1, 19},
      {"CASE WHEN a THEN 1 ELSE 2 ELSE 3 END",
       "Expected END but instead found ELSE in filter expression", 1, 27},
      {"PI(2)", "Expected ) but instead found 2 in filter expression", 1, 4},
      {"RAND(1 2)", "Expected ) but instead found 2 in filter expression", 1, 8},
      {"CAST(a AS DECIMAL(10))", "Expected , but instead found ) in filter expression", 1, 21},
      {"CAST(a AS CHAR)", "Expected ( but instead found ) in filter expression", 1, 15},
      {"CAST(a AS BANANA)", "Expected SQL data type but instead found BANANA in filter expression",
       1, 11},
      {"CAST(a AS [INTEGER])",
       "Expected SQL data type but instead found [INTEGER] in filter expression", 1, 11},
      {"Qty = \n  )", "Expected expression but instead found ) in filter expression", 2, 3},
  };
  for (const Case& c : cases) {
    const TEvalResult r = bench.EvalFilter(c.text);
    EXPECT_FALSE(r.Ok) << c.text;
    // The code depends on who owns the parser, not on the kind of mistake: every row here expects
    // the filter code, and the next test expects VORTAQ_SQLPARSE for a similar error.
    EXPECT_EQ(r.ErrorCode, VORTAQ_INVALIDFILTER) << c.text;
    EXPECT_EQ(r.Message, c.message) << c.text;
    EXPECT_EQ(r.Line, c.line) << c.text;
    EXPECT_EQ(r.Column, c.column) << c.text;
  }
}

TEST_F(ExpParserTest, StatementErrorsUseTheStatementsCodeAndOffsets) {
  TExpressionParser& parser = bench.ParserFor(TBenchOwner::Statement);
  try {
    parser.ParseText("a +\n  )", kAll, 5, 10);
    // Reached only if the parser accepted the text. FAIL records the failure and returns from the
    // test.
    FAIL() << "no error";
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLPARSE);
    EXPECT_EQ(e.ErrorMessage(), "Expected expression but instead found ) in SQL statement");
    EXPECT_EQ(e.Line(), 6);
    EXPECT_EQ(e.Column(), 3);
  }
  // On the first line the offset does count: x takes column 10 itself, and the = two characters
  // later gets 12.
  TExpTokenTreePtr tree = parser.ParseText("x = 1", kAll, 5, 10);
  EXPECT_EQ(tree->Line, 5);
  EXPECT_EQ(tree->Column, 12);
  EXPECT_EQ(tree->LeftExpToken->Column, 10);
}

// ExpTokenToText rebuilds a text from the tokens instead of copying the source, so the two can
// differ.
TEST_F(ExpParserTest, LiteralsAndText) {
  struct Case {
    const char* text;
    const char* written;
  };
  // Grouping parentheses have no token and vanish: "(a+b)*c" is written "a + b * c", which would
  // parse into a different tree. Arguments are joined by commas whichever separator was read, so
  // FROM in EXTRACT turns into one. Predicates of several words keep their own spelling and
  // spacing, as in "not  like".
  const Case cases[] = {
      {"(a+b)*c", "a + b * c"},
      {"x IN (1, 2)", "x IN (1 , 2)"},
      {"EXTRACT(YEAR FROM d)", "EXTRACT(YEAR,d)"},
      {"Name not  like 'a%'", "Name not  like 'a%'"},
      {"x NOT BETWEEN 1 AND 2", "x NOT BETWEEN 1 AND 2"},
      {"a IS  NOT NULL", "a IS  NOT NULL "},
      {"a >= -5", "a >= -5"},
      {"a < > b", "a < > b"},
      {"a | | b", "a | | b"},
      {"NOT a", "NOT a"},
      {"upper(Name) = 'X'", "upper(Name) = 'X'"},
      {"TRIM(LEADING 'x' FROM Name)", "TRIM(LEADING 'x',Name)"},
      {"LTRIM(Name)", "LTRIM(LEADING  ,Name)"},
      {"[my col] = #65", "[my col] = #65"},
  };
  for (const Case& c : cases) {
    TExpTokenTreePtr tree = bench.Parse(c.text);
    std::string text;
    ExpTokenToText(tree.get(), text);
    EXPECT_EQ(text, c.written) << c.text;
  }
  TExpTokenTreePtr tree = bench.Parse("-(-5)");
  // The literal of a sign includes that of its operand, so the two signs and the 5 run together
  // and the parentheses are lost.
  EXPECT_EQ(tree->TokenLiteral, "--5");
}

// An operator's position is that of the operator itself, not of its left operand. Later messages
// can thus point at the right spot in a text of several lines.
TEST_F(ExpParserTest, TokensKnowWhereTheyStand) {
  TExpTokenTreePtr tree = bench.Parse("Qty >=\n  5 AND\tName LIKE 'x'");
  // AND at line 2, column 5; >= at line 1, column 5; 5 at line 2, column 3.
  EXPECT_EQ(tree->Line, 2);
  EXPECT_EQ(tree->Column, 5);
  EXPECT_EQ(tree->LeftExpToken->Line, 1);
  EXPECT_EQ(tree->LeftExpToken->Column, 5);
  EXPECT_EQ(tree->LeftExpToken->RightExpToken->Line, 2);
  EXPECT_EQ(tree->LeftExpToken->RightExpToken->Column, 3);
  EXPECT_EQ(tree->RightExpToken->Column, 14);
  EXPECT_EQ(tree->RightExpToken->TokenLiteral, "LIKE");
  EXPECT_EQ(LastExpTokenInText(tree.get()), tree->RightExpToken);
  // Tokens name the object they were parsed for: the cursor for a filter, and for a statement the
  // query being read.
  EXPECT_EQ(tree->SourceObject, &bench.Cursor());

  // The operand of a simple CASE, copied into each WHEN, keeps its place.
  TExpTokenTreePtr simple = bench.Parse("CASE Qty + 1 WHEN 2 THEN 3\nWHEN 4 THEN 5 END");
  // The first argument of a CASE is its list of conditions, which holds one = token for each WHEN.
  const TExpToken* options = simple->GetArgumentExpToken(0);
  ASSERT_EQ(options->ArgumentCount(), 2u);
  for (const TExpToken* equal : options->ArgumentExpTokens) {
    const TExpToken* copy = equal->LeftExpToken;
    EXPECT_EQ(copy->Line, 1);
    EXPECT_EQ(copy->Column, 10);  // the +
    EXPECT_EQ(copy->LeftExpToken->Column, 6);
    EXPECT_EQ(copy->RightExpToken->Column, 12);
  }
}

// Follows a sub-select from the text into its own query object, and checks how that query, its
// parent and the parser's object context are linked.
TEST_F(ExpParserTest, SubSelects) {
  TEvalOptions o;
  o.ParseOptions = kAll;
  o.Owner = TBenchOwner::Statement;
  auto& statement = bench.Statement();
  TExpTokenTreePtr tree = bench.Parse("x IN (SELECT a FROM t WHERE b = 1) AND y", o);
  // The placeholder for the sub-select prints nothing, which explains the gap before the
  // parenthesis. The AND after the closing parenthesis belongs to the outer expression again.
  EXPECT_EQ(DumpExpTree(tree.get()), "(AND (SUBIN x ) y)");
  const TExpToken* in = tree->LeftExpToken;
  ASSERT_EQ(in->ArgumentCount(), 2u);
  const TExpToken* placeholder = in->GetArgumentExpToken(1);
  EXPECT_EQ(placeholder->TokenType, etFIELD);
  // The literal holds the sub-select's source text without the surrounding parentheses.
  EXPECT_EQ(placeholder->TokenLiteral, "SELECT a FROM t WHERE b = 1");
  ASSERT_EQ(statement.Queries.size(), 2u);
  // The list holds the query and this is only a borrowed pointer. Entry 0 is the main query, so
  // the first sub-select is entry 1.
  testing::TFakeQuery* sub = statement.Queries[1].get();
  EXPECT_EQ(placeholder->SourceObject, sub);
  EXPECT_TRUE(sub->IsSubSelect);
  EXPECT_EQ(sub->ParentQuery, &statement.MainQuery());
  // While the sub-select was being read, the parser's context was the sub-query itself. That is
  // how the tokens of its WHERE come to name it as their source.
  EXPECT_EQ(sub->ContextWhileParsing, sub);
  ASSERT_EQ(statement.MainQuery().SubQueries.size(), 1u);
  EXPECT_EQ(statement.MainQuery().SubQueries[0], sub);
  EXPECT_EQ(DumpExpTree(sub->Where.get()), "(= b i:1)");
  EXPECT_EQ(sub->Where->SourceObject, sub);  // tokens of the sub-select name it
  EXPECT_EQ(in->SourceObject, &statement.MainQuery());
  // The context must be back on the main query once the sub-select ends, or the remaining tokens,
  // such as y, would be tied to the wrong query.
  EXPECT_EQ(statement.Parser().ObjectContext(), &statement.MainQuery());

  TExpTokenTreePtr notIn = bench.Parse("x NOT IN (SELECT a FROM t)", o);
  EXPECT_EQ(notIn->TokenOperator, eoNOTSUBIN);
  EXPECT_EQ(notIn->TokenLiteral, "NOT IN");

  // Nested: the inner sub-select's parent is the outer one.
  TExpTokenTreePtr nested =
      bench.Parse("x IN (SELECT a FROM t WHERE y IN (SELECT b FROM u WHERE c = 2))", o);
  // Queries from earlier parses stay in the list: the main query is 0, the two parses above added
  // 1 and 2, and the nested text adds the outer sub-select as 3 and the inner as 4.
  ASSERT_EQ(statement.Queries.size(), 5u);
  EXPECT_EQ(statement.Queries[4]->ParentQuery, statement.Queries[3].get());
  // The inner query is registered with the query that directly encloses it, not with the main
  // query.
  EXPECT_EQ(statement.Queries[3]->SubQueries.size(), 1u);
  EXPECT_EQ(statement.Parser().ObjectContext(), &statement.MainQuery());
}

// The context switch must also be undone when an error cuts the parse short. Otherwise the next
// expression of the statement would be parsed as if it belonged to the abandoned sub-query.
TEST_F(ExpParserTest, FailedSubSelectRestoresTheObjectContext) {
  auto& statement = bench.Statement();
  EXPECT_EQ(Sql("x IN (SELECT FAIL)"), "error: Invalid expression FAIL found in SQL statement");
  EXPECT_EQ(statement.Parser().ObjectContext(), &statement.MainQuery());
  // Here the error passes through two sub-selects, so two context switches have to be undone, not
  // just the innermost.
  EXPECT_EQ(Sql("x IN (SELECT a FROM t WHERE y IN (SELECT FAIL))"),
            "error: Invalid expression FAIL found in SQL statement");
  EXPECT_EQ(statement.Parser().ObjectContext(), &statement.MainQuery());
  // This time the error comes from the expression parser working on the inner WHERE, rather than
  // from the query that reads the SELECT.
  EXPECT_EQ(Sql("x IN (SELECT a FROM t WHERE )"),
            "error: Expected expression but instead found ) in SQL statement");
  EXPECT_EQ(statement.Parser().ObjectContext(), &statement.MainQuery());
  EXPECT_EQ(Sql("x IN (SELECT a"), "error: Missing ) in SQL statement");
  EXPECT_EQ(Sql("x IN (SELECT a FROM t)", {pmAllowExtPredicates}),
            "error: Invalid expression SELECT found in SQL statement");
}

// The routine that reads a type for CAST is used directly here, on a token supplied by the caller.
TEST_F(ExpParserTest, DataTypeNamesForColumnDefinitions) {
  TExpressionParser& parser = bench.ParserFor(TBenchOwner::Statement);
  TExpToken field;
  parser.SetExpression("NUMERIC(12, 4) NOT NULL", 1, 1);
  // SetExpression only supplies the text. NextToken has to follow, so that the type name is the
  // current token when ParseDataTypeExpression looks at it.
  parser.NextToken();
  EXPECT_TRUE(parser.ParseDataTypeExpression(&field, kAll, false));
  EXPECT_EQ(field.DataType, ftBCD);
  // Length and scale sit at positions 1 and 2, the same places as in a CAST. Position 0, where a
  // CAST has its operand, is null because there is none.
  ASSERT_EQ(field.ArgumentCount(), 3u);
  EXPECT_EQ(field.GetArgumentExpToken(0), nullptr);
  EXPECT_EQ(DumpExpTree(field.GetArgumentExpToken(1)), "i:12");
  EXPECT_EQ(DumpExpTree(field.GetArgumentExpToken(2)), "i:4");
  // Reading stops right after the type, leaving the rest of the column definition to the caller.
  EXPECT_TRUE(parser.CheckTokenSymbol("NOT"));

  // Reading into the same token again replaces the old arguments.
  parser.SetExpression("CHAR(3)", 1, 1);
  parser.NextToken();
  EXPECT_TRUE(parser.ParseDataTypeExpression(&field, kAll, false));
  EXPECT_EQ(field.DataType, ftString);
  EXPECT_EQ(field.SubType, fstFixedChar);
  EXPECT_EQ(DumpExpTree(field.GetArgumentExpToken(1)), "i:3");

  // Not a type name: false, nothing read, when missing names are ignored.
  parser.SetExpression("DEFAULT 1", 1, 1);
  parser.NextToken();
  // The last argument chooses between returning false and raising an error when no type name is
  // found. On false neither the current token nor the field has changed: it still has the string
  // type of CHAR(3).
  EXPECT_FALSE(parser.ParseDataTypeExpression(&field, kAll, true));
  EXPECT_TRUE(parser.CheckTokenSymbol("DEFAULT"));
  EXPECT_EQ(field.DataType, ftString);
  EXPECT_THROW(parser.ParseDataTypeExpression(&field, kAll, false), EVORTAQEngineError);

  // The field is a local object and not held by a TExpTokenTreePtr, so the argument trees attached
  // to it have to be freed by hand.
  for (std::size_t i = 0; i < field.ArgumentCount(); ++i)
    FreeExpTokenTree(field.ArgumentExpTokens[i]);
}

// --- Resource limits and robustness --------------------------------------------------------

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Very deep input must end in an ordinary engine error instead of exhausting the stack.
TEST_F(ExpParserTest, DeepNestingIsACleanError) {
  const std::string tooDeep = "Expression nested too deeply in filter expression";
  struct Case {
    std::string text;
    bool accepted;
  };
  // Depth is limited, not length. A chain such as "a + a + a" has no parentheses, but grouping
  // from the left makes the tree one level deeper with each operator, so 900 terms pass and 5000
  // do not. The 20000 items of an IN list are siblings and add no depth. Some rows are never
  // closed, yet they expect the same message, because the limit is hit long before the end of the
  // text.
  const Case cases[] = {
      {Repeat("(", 10000) + "1" + Repeat(")", 10000), false},
      {Repeat("(", 200) + "1" + Repeat(")", 200), true},
      {Repeat("UPPER(", 10000) + "a" + Repeat(")", 10000), false},
      {Repeat("-(", 10000) + "1" + Repeat(")", 10000), false},
      {Repeat("CASE WHEN ", 10000) + "a", false},
      {Repeat("a IN ((", 10000), false},
      {Repeat("LASTAUTOINC(", 10000), false},
      {"a" + Repeat(" + a", 5000), false},
      {"a" + Repeat(" + a", 900), true},
      {"a" + Repeat(" AND a", 5000), false},
      {"x IN (1" + Repeat(", 1", 20000) + ")", true},  // wide is fine
      {"COALESCE(1" + Repeat(", 1", 20000) + ")", true},
  };
  for (const Case& c : cases) {
    const TEvalResult r = bench.EvalFilter(c.text);
    // Texts here run to tens of thousands of characters, so only the first 40 are printed, enough
    // to recognize the row.
    EXPECT_EQ(r.Ok, c.accepted) << c.text.substr(0, 40);
    if (!c.accepted) {
      EXPECT_EQ(r.Message, tooDeep) << c.text.substr(0, 40);
    }
  }
  // The limit holds across nested sub-selects too, and the context comes back.
  const std::string deep = Repeat("x IN (SELECT a FROM t WHERE ", 300) + "b = 1" + Repeat(")", 300);
  EXPECT_EQ(Sql(deep), "error: Expression nested too deeply in SQL statement");
  EXPECT_EQ(bench.Statement().Parser().ObjectContext(), &bench.Statement().MainQuery());
  // The parser works normally afterwards.
  EXPECT_EQ(Shape("(a)"), "a");
}

// The deepest accepted text parses within a small thread stack (2 MB, even
// with the sanitizers' larger frames), as a server thread might have.
TEST_F(ExpParserTest, DeepestAcceptedTextFitsASmallStack) {
  // Carries the input into the thread and the outcome back, as pthread_create passes just one
  // pointer.
  struct Job {
    TExpBench* bench;
    std::string text;
    bool ok = false;
  };
  // A lambda without captures converts to the plain function pointer that pthread_create expects.
  // The check on the outcome is left to the main thread.
  auto run = [](void* p) -> void* {
    auto* job = static_cast<Job*>(p);
    job->ok = job->bench->EvalFilter(job->text).Ok;
    return nullptr;
  };
  // Each repeat opens two parentheses, so for an even limit there are 2 * (kMaxParseNesting / 2 -
  // 1) = kMaxParseNesting - 2 of them, just short of the limit. If the frames of the parser grow,
  // or the limit is raised, this is the test that notices.
  Job job{&bench, Repeat("UPPER(-(", kMaxParseNesting / 2 - 1) + "a" +
                      Repeat("))", kMaxParseNesting / 2 - 1)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The shift gives 2 * 1048576 = 2097152 bytes. The size has to be set before the thread is
  // created, and std::thread offers no way to choose it.
  pthread_attr_setstacksize(&attr, 2u << 20);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
  // The join must come before job.ok is read and before the test returns, since both job and bench
  // belong to this test and the thread uses them.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(job.ok);
}

// Every prefix of valid texts either parses or raises an engine error with a
// position; nothing else escapes and nothing leaks (the sanitizers watch).
TEST_F(ExpParserTest, EveryPrefixParsesOrFailsCleanly) {
  // The third text calls MyFunc with two arguments, so it has to be registered with two parameters
  // before the loop.
  bench.Engine().AddFunction("MyFunc", ftInteger, 0, {{ftString, 0}, {ftInteger, 0}});
  const char* texts[] = {
      "(Qty >= 10 AND Name LIKE 'S%' ESCAPE '!') OR NOT City IS NULL AND x NOT IN (1, -2.5e3, #65)",
      "CASE Qty WHEN 1 THEN UPPER(SUBSTRING(Name FROM 2 FOR 3)) WHEN 2 THEN 'b' ELSE "
      "TRIM(BOTH ' ' FROM Code) END || CAST(Price AS DECIMAL(10, 2))",
      "IF(Active THEN EXTRACT(YEAR FROM Born) ELSE MyFunc('x', 2)) BETWEEN ROUND(Amount TO 2) AND "
      "RAND(RANGE 10) + COALESCE(NULL, [my col], \"q\") * 3 MOD 2",
      "T.Name IN (SELECT a FROM t WHERE b = ?) AND COUNT(*) > SUM(T.Qty) -- done\n/* x */",
      "TEXTSEARCH('a*' IN Notes) AND LASTAUTOINC('c') <> IDENT_CURRENT('c') AND NULLIF(1, 2) = "
      "IFNULL(City THEN 'x' ELSE 'y') AND CURRENT_DATE() < CURRENT_TIMESTAMP",
  };
  for (const char* full : texts) {
    const std::string text(full);
    // The bound is inclusive, so the run goes from the empty text to the complete one.
    for (std::size_t n = 0; n <= text.size(); ++n) {
      for (TBenchOwner owner : {TBenchOwner::Filter, TBenchOwner::Statement}) {
        TEvalOptions o;
        o.Owner = owner;
        o.ParseOptions = owner == TBenchOwner::Filter ? kFilter : kAll;
        const TEvalResult r = bench.Eval(text.substr(0, n), o);
        // Success is not checked, because many prefixes are valid and many are not, and the fourth
        // text cannot be a filter at all. What is required is that a failure comes with a message
        // and a usable position.
        if (!r.Ok) {
          EXPECT_GE(r.Line, 1) << text.substr(0, n);
          EXPECT_GE(r.Column, 1) << text.substr(0, n);
          EXPECT_FALSE(r.Message.empty());
        }
      }
    }
  }
}

// Random soups of the grammar's tokens: each parses or fails with an
// engine error; nothing crashes or leaks.
TEST_F(ExpParserTest, RandomTokenSoups) {
  bench.Engine().AddFunction("MyFunc", ftInteger, 0, {{ftString, 0}});
  // Contains the pieces of qualified names, literals, keywords and comments. The line comment
  // carries its own line break, without which it would swallow all the words after it.
  const char* vocabulary[] = {
      "(",      ")",       ",",       ".",     "*",         "?",          "+",     "-",
      "/",      "|",       "=",       "<",     ">",         "a",          "T",     "[b c]",
      "\"d\"",  "'s'",     "''",      "1",     "2.5",       "1e3",        "#65",   "NOT",
      "AND",    "OR",      "IN",      "LIKE",  "ESCAPE",    "BETWEEN",    "IS",    "NULL",
      "TRUE",   "SELECT",  "FROM",    "WHERE", "CASE",      "WHEN",       "THEN",  "ELSE",
      "END",    "CAST",    "AS",      "CHAR",  "DECIMAL",   "COUNT",      "SUM",   "UPPER",
      "TRIM",   "LEADING", "EXTRACT", "YEAR",  "SUBSTRING", "FOR",        "IF",    "COALESCE",
      "NULLIF", "RAND",    "RANGE",   "MOD",   "MyFunc",    "TEXTSEARCH", "--c\n", "/*c*/",
  };
  // The seed is fixed and the generator's sequence is laid down by the C++ standard, so each run
  // tests the same texts and a failure can be repeated. Taking remainders keeps that property,
  // which the library's distributions do not promise across implementations.
  std::mt19937 rng(20240107);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Gives between 1 and 24 words, since the remainder runs from 0 to 23.
    const int n = 1 + static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) {
      text += vocabulary[rng() % std::size(vocabulary)];
      // The blank keeps neighbouring words from merging into one. Operators of two characters can
      // still arise, because the parser also accepts "< >" and "| |" with a blank inside.
      text += ' ';
    }
    for (TBenchOwner owner : {TBenchOwner::Filter, TBenchOwner::Statement}) {
      TEvalOptions o;
      o.Owner = owner;
      o.ParseOptions = owner == TBenchOwner::Filter ? kFilter : kAll;
      const TEvalResult r = bench.Eval(text, o);
      if (!r.Ok) {
        EXPECT_TRUE(r.ErrorCode == VORTAQ_INVALIDFILTER || r.ErrorCode == VORTAQ_SQLPARSE) << text;
        EXPECT_GE(r.Line, 1) << text;
        EXPECT_GE(r.Column, 1) << text;
      }
    }
    // Checked after each round, whether the texts parsed or failed, so a context left on a
    // sub-query is caught in the round that caused it.
    EXPECT_EQ(bench.Statement().Parser().ObjectContext(), &bench.Statement().MainQuery());
  }
}

}  // namespace exp_parser_test
}  // namespace
}  // namespace vortaq
