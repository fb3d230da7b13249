/*
 * Checks a scanner that splits SQL-like text into tokens and reports their kind, value, raw text
 * and position, and the errors it raises for malformed input. The fixture holds one scanner with
 * preset error details; a test gives it a text and its line and column offsets through
 * SetExpression, then steps with NextToken and reads the current token. Marks for a saved token, a
 * statement or an expression are set while their first token is current, and their texts are read
 * after stepping further. Most expectations sit in tables of input and result, and raised errors
 * are caught and returned for inspection.
 */
#include "library/expression/exp_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/engine_error.h"
#include "library/expression/exp_host.h"

namespace vortaq {
namespace {
namespace exp_scanner_test {

// A scanner set up as a cursor sets up its filter parser.
class ExpScannerTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so these settings and the scanner's state never
  // pass from one test to another. Within a table-driven test the same scanner serves all cases,
  // which makes those tests depend on SetExpression starting afresh.
  ExpScannerTest() {
    scanner.SetErrorCode(VORTAQ_INVALIDFILTER);
    scanner.SetErrorDBName("shop");
    scanner.SetErrorTableName("customers");
    scanner.SetErrorContext("filter expression");
  }

  // Runs fn and returns a copy of the engine error it throws; an exception of another type passes
  // through. ADD_FAILURE does not stop the test, so when nothing is thrown the caller goes on with
  // an error of code 0 and its own checks can fail as well.
  template <typename Fn>
  EVORTAQEngineError Raised(Fn fn) {
    try {
      fn();
    } catch (const EVORTAQEngineError& e) {
      return e;
    }
    ADD_FAILURE() << "no error raised";
    return EVORTAQEngineError(0, {}, 0, 0);
  }

  TExpressionScanner scanner;
};

// The kind is an int so that small token codes and the character codes of punctuation fit one
// field: 6 for "12", '-' for a minus sign.
struct Tok {
  int kind;
  std::string value;
};

// Flattens a token list so that one string comparison covers count, order, kinds and values, and a
// failure prints both lists whole. The tokens of "12-3" become "6[12] 45[-] 6[3] ", 45 being the
// ASCII code of '-'.
std::string Show(const std::vector<Tok>& tokens) {
  std::string s;
  for (const Tok& t : tokens) s += std::to_string(t.kind) + "[" + t.value + "] ";
  return s;
}

TEST_F(ExpScannerTest, TokenKinds) {
  struct Case {
    std::string text;
    std::vector<Tok> tokens;  // the end token is implied
  };
  // Kinds are written as plain numbers, so renumbering the token constants breaks this table. A
  // few splits are easy to miss: "1.2.3" stays one number while ".5.5" becomes two, and a doubled
  // single quote shrinks to one inside brackets, whereas doubled double quotes inside a
  // single-quoted string stay doubled.
  const Case cases[] = {
      {"A.B", {{1, "A"}, {'.', "."}, {1, "B"}}},
      {".5", {{7, ".5"}}},
      {"5.", {{7, "5."}}},
      {"5.x", {{7, "5."}, {1, "x"}}},
      {"12", {{6, "12"}}},
      {"12-3", {{6, "12"}, {'-', "-"}, {6, "3"}}},
      {"12+3", {{6, "12"}, {'+', "+"}, {6, "3"}}},
      {"1e-3", {{7, "1e-3"}}},
      {"1E+5", {{7, "1E+5"}}},
      {"12.5e3", {{7, "12.5e3"}}},
      {"1.2.3", {{7, "1.2.3"}}},
      {".5.5", {{7, ".5"}, {7, ".5"}}},
      {".5e-2x", {{7, ".5e-2"}, {1, "x"}}},
      {"12where", {{6, "12"}, {1, "where"}}},
      {"12and", {{6, "12"}, {1, "and"}}},
      // A number directly before a word starting with "e" takes the "e".
      {"12else", {{7, "12e"}, {1, "lse"}}},
      {"'x'order", {{3, "x"}, {1, "order"}}},
      {"#13", {{5, "#13"}}},
      {"#", {{5, "#"}}},
      {"#x", {{5, "#"}, {1, "x"}}},
      {"[my col]", {{2, "my col"}}},
      {"[a''b]", {{2, "a'b"}}},
      {"'it''s'", {{3, "it's"}}},
      {"''", {{3, ""}}},
      {"'a\"\"b'", {{3, "a\"\"b"}}},
      {"\"na\"\"me\"", {{4, "na\"me"}}},
      {"a!b$c@d _x9", {{1, "a!b$c@d"}, {1, "_x9"}}},
      {"\xE9t\xE9", {{1, "\xE9t\xE9"}}},
      {"!a", {{'!', "!"}, {1, "a"}}},
      {"(),*/+-=<>|?;",
       {{'(', "("},
        {')', ")"},
        {',', ","},
        {'*', "*"},
        {'/', "/"},
        {'+', "+"},
        {'-', "-"},
        {'=', "="},
        {'<', "<"},
        {'>', ">"},
        {'|', "|"},
        {'?', "?"},
        {';', ";"}}},
      {"x\x01\x1f y\t", {{1, "x"}, {1, "y"}}},
      {"-- only a comment", {}},
      {"a -- comment", {{1, "a"}}},
      {"a -- comment\nb", {{1, "a"}, {1, "b"}}},
      {"a/**/b", {{1, "a"}, {1, "b"}}},
      {"/* one\n two */ c /**/ -- x\n d", {{1, "c"}, {1, "d"}}},
      {"a - -1", {{1, "a"}, {'-', "-"}, {'-', "-"}, {6, "1"}}},
  };
  for (const Case& c : cases) {
    scanner.SetExpression(c.text, 1, 1);
    std::vector<Tok> got;
    // The guard stops after 100 tokens, so a scanner that never reaches the end token fails the
    // comparison instead of hanging the test.
    for (int guard = 0; guard < 100 && scanner.NextToken() != kTokenEnd; ++guard)
      got.push_back({static_cast<unsigned char>(scanner.Token()), scanner.TokenAsString()});
    EXPECT_EQ(Show(got), Show(c.tokens)) << c.text;
  }
}

TEST_F(ExpScannerTest, EndRepeatsAndHighBytesArePunctuation) {
  scanner.SetExpression(std::string("\xFF"), 1, 1);
  // Without the cast, a platform with signed char would yield -1 here, which does not equal 255.
  EXPECT_EQ(static_cast<unsigned char>(scanner.NextToken()), 0xFF);
  EXPECT_EQ(scanner.NextToken(), kTokenEnd);
  EXPECT_EQ(scanner.NextToken(), kTokenEnd);
  EXPECT_EQ(scanner.TokenLiteralString(), "");
}

TEST_F(ExpScannerTest, TextStopsAtTheFirstNul) {
  // The explicit length of 5 carries the NUL and "cd" into the string; built from the bare literal
  // it would already end at "ab" and the scanner's own cut would go untested.
  scanner.SetExpression(std::string("ab\0cd", 5), 1, 1);
  EXPECT_EQ(scanner.Expression(), "ab");
  EXPECT_EQ(scanner.NextToken(), kTokenSymbol);
  EXPECT_EQ(scanner.NextToken(), kTokenEnd);
  // A null pointer acts like an empty text: the first token is already the end.
  scanner.SetExpression(static_cast<const char*>(nullptr), 1, 1);
  EXPECT_EQ(scanner.NextToken(), kTokenEnd);
}

TEST_F(ExpScannerTest, LiteralsKeepDelimitersValuesDoNot) {
  scanner.SetExpression("'it''s' [x] \"y\"", 1, 1);
  scanner.NextToken();
  EXPECT_EQ(scanner.TokenLiteralString(), "'it''s'");
  EXPECT_EQ(scanner.TokenAsString(), "it's");
  EXPECT_TRUE(scanner.TokenIsString());
  EXPECT_FALSE(scanner.TokenIsSymbol());
  scanner.NextToken();
  EXPECT_EQ(scanner.TokenLiteralString(), "[x]");
  EXPECT_TRUE(scanner.TokenIsSymbol());
  scanner.NextToken();
  EXPECT_EQ(scanner.TokenLiteralString(), "\"y\"");
  EXPECT_TRUE(scanner.TokenIsSymbol());
}

TEST_F(ExpScannerTest, LinesAndColumnsFromTheOffsets) {
  // Line offset 10, column offset 5: the first line counts from column 5,
  // later lines from 1; CR LF, CR and LF each end a line.
  scanner.SetExpression("ab cd\n  ef\r\ngh\rij /* x\n */ kl", 10, 5);
  struct Pos {
    const char* token;
    int line, column;
  };
  const Pos expected[] = {{"ab", 10, 5}, {"cd", 10, 8}, {"ef", 11, 3},
                          {"gh", 12, 1}, {"ij", 13, 1}, {"kl", 14, 5}};
  for (const Pos& p : expected) {
    scanner.NextToken();
    EXPECT_EQ(scanner.TokenAsString(), p.token);
    EXPECT_EQ(scanner.CurLine(), p.line) << p.token;
    EXPECT_EQ(scanner.CurColumn(), p.column) << p.token;
  }
}

TEST_F(ExpScannerTest, SavedTokenKeepsItsPlace) {
  scanner.SetExpression("x  NOT\n  BETWEEN 1", 1, 7);
  scanner.NextToken();
  scanner.NextToken();  // NOT
  // The mark must be set while NOT is current. The saved literal then runs from there to the end
  // of whichever token is current when it is read, including the blanks and line break between.
  // Its column is 7 + 3 = 10.
  scanner.MarkSaveToken();
  scanner.NextToken();  // BETWEEN, on the next line
  EXPECT_EQ(scanner.SaveTokenLiteralString(), "NOT\n  BETWEEN");
  EXPECT_EQ(scanner.CurSaveTokenLine(), 1);
  EXPECT_EQ(scanner.CurSaveTokenColumn(), 10);  // its own line's column offset
  EXPECT_EQ(scanner.CurLine(), 2);
  EXPECT_EQ(scanner.CurColumn(), 3);

  TExpHostObject context;
  scanner.SetObjectContext(&context);
  // The new node takes its literal and position from the saved token, not from the current
  // BETWEEN.
  TExpTokenTreePtr token(scanner.GetNewExpToken());
  EXPECT_EQ(token->TokenLiteral, "NOT\n  BETWEEN");
  EXPECT_EQ(token->Line, 1);
  EXPECT_EQ(token->Column, 10);
  EXPECT_EQ(token->SourceObject, &context);
}

TEST_F(ExpScannerTest, StatementAndExpressionTexts) {
  scanner.SetExpression("SELECT a,\r\n b  FROM t", 1, 1);
  scanner.NextToken();
  scanner.MarkStatement();
  scanner.NextToken();  // a
  scanner.MarkExpression();
  while (!scanner.CheckTokenSymbol("FROM")) scanner.NextToken();
  // Up to the end of the previous token, without the blanks after it.
  EXPECT_EQ(scanner.StatementAsString(), "SELECT a,\r\n b");
  // The expression text has a single blank where the statement text keeps the CR LF and the blank
  // after it.
  EXPECT_EQ(scanner.ExpressionAsString(), "a, b");
}

TEST_F(ExpScannerTest, TokenTests) {
  // Keyword checks ignore case but match only the bare word: the bracketed and double-quoted forms
  // count as symbols for TokenIsSymbol, yet not as the keyword SELECT.
  scanner.SetExpression("SeLeCt [SELECT] \"SELECT\" 'select' ( x", 1, 1);
  scanner.NextToken();
  EXPECT_TRUE(scanner.CheckTokenSymbol("SELECT"));
  EXPECT_FALSE(scanner.CheckTokenString("SELECT"));
  scanner.NextToken();
  EXPECT_FALSE(scanner.CheckTokenSymbol("SELECT"));
  scanner.NextToken();
  EXPECT_FALSE(scanner.CheckTokenSymbol("SELECT"));
  scanner.NextToken();
  EXPECT_FALSE(scanner.CheckTokenSymbol("SELECT"));
  EXPECT_TRUE(scanner.CheckTokenString("SELECT"));
  scanner.NextToken();
  // A failed SkipToken leaves the current token in place, so the next call still finds "(" and
  // moves on to x.
  EXPECT_FALSE(scanner.SkipToken(')'));
  EXPECT_TRUE(scanner.SkipToken('('));
  EXPECT_TRUE(scanner.CheckToken(kTokenSymbol));
  scanner.ErrorIfNotSymbol("x");
  scanner.ErrorIfNotSkipToken(kTokenSymbol);
  EXPECT_TRUE(scanner.CheckToken(kTokenEnd));
}

TEST_F(ExpScannerTest, ErrorMessages) {
  struct Case {
    const char* text;
    int tokens;   // NextToken calls before the action
    char action;  // 'n' NextToken, 't' expected ")", 'e' expected expression, 's' the
                  // same at the saved token, 'i' invalid, 'j' invalid at the saved token
    const char* message;
    int line, column;
  };
  // An unclosed quote is reported at its opening character, and a line break ends the search for
  // the closing one. The "Missing" wording appears when the text has run out, with the column just
  // past the last character: 2 for "a".
  const Case cases[] = {
      {"'abc", 0, 'n', "Expected ' but instead found 'ab in filter expression", 1, 1},
      {"x = 'ab\ncd'", 2, 'n', "Expected ' but instead found 'a in filter expression", 1, 5},
      {"x = [abc", 2, 'n', "Expected ] but instead found [ab in filter expression", 1, 5},
      {"\"abc", 0, 'n', "Expected \" but instead found \"ab in filter expression", 1, 1},
      {"'", 0, 'n', "Expected ' but instead found  in filter expression", 1, 1},
      {"a /* x", 1, 'n', "Expected / but instead found a /* x in filter expression", 1, 1},
      {"/* x *", 0, 'n', "Expected / but instead found /* x * in filter expression", 1, 1},
      // The error stands at the previous token even when the comment ran on
      // over lines.
      {"  a /*\n\n x", 1, 'n', "Expected / but instead found a /*\n\n x in filter expression", 1,
       3},
      {"a", 2, 't', "Missing ) in filter expression", 1, 2},
      {"a b", 2, 't', "Expected ) but instead found b in filter expression", 1, 3},
      {"a", 2, 'e', "Missing expression in filter expression", 1, 2},
      {"a b", 2, 'e', "Expected expression but instead found b in filter expression", 1, 3},
      {"a b c", 3, 's', "Expected expression but instead found a b c in filter expression", 1, 1},
      {"a ?", 2, 'i', "Invalid expression ? found in filter expression", 1, 3},
      {"a ? c", 3, 'j', "Invalid expression a ? c found in filter expression", 1, 1},
  };
  for (const Case& c : cases) {
    scanner.SetExpression(c.text, 1, 1);
    const EVORTAQEngineError e = Raised([&] {
      for (int i = 0; i < c.tokens; ++i) {
        scanner.NextToken();
        // The mark goes on the first token, so the saved-token actions report from there: three
        // tokens of "a b c" give the whole text at column 1.
        if (i == 0) scanner.MarkSaveToken();
      }
      switch (c.action) {
        case 'n':
          scanner.NextToken();
          break;
        // This case and those after it have no break because the calls are expected to throw; if
        // one returned, control would run into the next case.
        case 't':
          scanner.ExpectedTokenError(')');
        case 'e':
          scanner.ExpectedExpressionError("expression", false);
        case 's':
          scanner.ExpectedExpressionError("expression", true);
        case 'i':
          scanner.InvalidExpressionError(false);
        case 'j':
          scanner.InvalidExpressionError(true);
      }
    });
    EXPECT_EQ(e.ErrorCode(), VORTAQ_INVALIDFILTER) << c.text;
    EXPECT_EQ(e.ErrorMessage(), c.message) << c.text;
    EXPECT_EQ(e.Line(), c.line) << c.text;
    EXPECT_EQ(e.Column(), c.column) << c.text;
    EXPECT_EQ(e.DatabaseName(), "shop");
    EXPECT_EQ(e.TableName(), "customers");
    EXPECT_EQ(e.FieldName(), "");
  }
}

TEST_F(ExpScannerTest, ErrorsCarryTheOwnersCodeAndAreCutTo255) {
  scanner.SetErrorCode(VORTAQ_SQLPARSE);
  scanner.SetErrorDBName("db");
  scanner.SetErrorTableName("");
  scanner.SetErrorContext("SQL statement");
  const std::string name(400, 'n');
  scanner.SetExpression("x " + name, 3, 4);
  scanner.NextToken();
  scanner.NextToken();
  const EVORTAQEngineError e = Raised([&] { scanner.InvalidExpressionError(false); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLPARSE);
  EXPECT_EQ(e.ErrorMessage().size(), 255u);
  // The prefix takes 19 characters, leaving room for 236 of the 400 n's, so the closing "found in
  // SQL statement" is cut away entirely. The column is 4 + 2 = 6.
  EXPECT_EQ(e.ErrorMessage(), ("Invalid expression " + name).substr(0, 255));
  EXPECT_EQ(e.Line(), 3);
  EXPECT_EQ(e.Column(), 6);
  EXPECT_EQ(e.DatabaseName(), "db");
  EXPECT_NE(std::string(e.what()).find("SQL parsing error"), std::string::npos);
}

TEST_F(ExpScannerTest, PositionsStayAfterAnError) {
  scanner.SetExpression("a 'bc", 1, 1);
  scanner.NextToken();
  Raised([&] { scanner.NextToken(); });
  // Kind, literal and start position of the unclosed string are already set when the error is
  // thrown, so a caller that catches it can still read them.
  EXPECT_EQ(scanner.Token(), kTokenString);
  EXPECT_EQ(scanner.TokenLiteralString(), "'b");
  EXPECT_EQ(scanner.CurColumn(), 3);
  // A new text starts afresh.
  scanner.SetExpression("z", 1, 1);
  EXPECT_EQ(scanner.NextToken(), kTokenSymbol);
  EXPECT_EQ(scanner.TokenAsString(), "z");
}

}  // namespace exp_scanner_test
}  // namespace
}  // namespace vortaq
