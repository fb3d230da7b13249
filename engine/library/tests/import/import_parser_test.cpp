/*
 * Feeds short texts to the import tokenizer and checks the kind, text and position of the tokens
 * it yields, and the errors it raises. The fixture keeps the text in a string member, because the
 * parser holds a pointer into it and walks it token by token. Kinds are small numbers: 1 for plain
 * text, 3 and 4 for single and double quoted text, 13 and 10 for the two halves of a line break, 0
 * for the end, and a delimiter's own character code. Line counting belongs to the caller, who
 * calls IncLine after a line feed. A last test reads random chunks in that same way.
 */
#include "library/import/import_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/engine_error.h"

namespace vortaq {
namespace {
namespace import_parser_test {

// A parser set up the way the table import sets it up.
class ImportParserTest : public ::testing::Test {
 protected:
  ImportParserTest() {
    // Raised errors carry these settings: the code, the table name, and the context as the closing
    // words of the message, "in import data".
    parser.SetFieldDelimiter(',');
    parser.SetErrorCode(VORTAQ_IMPORTERROR);
    parser.SetErrorTableName("customers");
    parser.SetErrorContext("import data");
  }

  // A second Read replaces the text that earlier tokens point into, so a test must finish with a
  // token's pointer before reading again.
  void Read(const std::string& text) {
    buffer = text;  // std::string keeps the terminating zero
    parser.SetExpression(buffer.c_str());
  }

  // Runs Fn and returns the engine error it raised.
  template <typename Fn>
  EVORTAQEngineError Raised(Fn fn) {
    // Only engine errors are caught here. If Fn returns normally, the failure is recorded and an
    // empty error goes back, so the caller's own checks still run and fail too.
    try {
      fn();
    } catch (const EVORTAQEngineError& e) {
      return e;
    }
    ADD_FAILURE() << "no error raised";
    return EVORTAQEngineError(0, {}, 0, 0);
  }

  TImportParser parser;
  // The parser reads this string in place, so it must stay unchanged between Read and the last
  // token.
  std::string buffer;
};

// One expected token, with the text as it stands after the quotes are taken off and doubled quotes
// are joined.
struct Tok {
  int kind;
  std::string text;
};

TEST_F(ImportParserTest, ExampleLine) {
  // Blanks before a field are skipped, but those after plain text belong to it, so the first token
  // is "abc" with two blanks. The line break comes as two tokens.
  Read("   abc  ,'d''e',\"x\"\"y\"\r\n");
  const std::vector<Tok> expected = {{1, "abc  "}, {44, ","},  {3, "d'e"}, {44, ","},
                                     {4, "x\"y"},  {13, "\r"}, {10, "\n"}, {0, ""}};
  for (const Tok& t : expected) {
    EXPECT_EQ(parser.NextToken(), t.kind);
    // Token repeats the kind that NextToken gave without moving on.
    EXPECT_EQ(parser.Token(), t.kind);
    EXPECT_EQ(parser.TokenAsString(), t.text) << "kind " << t.kind;
  }
}

TEST_F(ImportParserTest, LiteralsAndColumns) {
  // Columns count from 1 and name a token's first character. Three blanks put abc at 4, its five
  // characters run to 8, the comma is at 9 and the opening quote at 10. The literal string keeps
  // the quotes as written.
  Read("   abc  ,'d''e'");
  parser.NextToken();
  EXPECT_EQ(parser.TokenLiteralString(), "abc  ");
  EXPECT_EQ(parser.CurColumn(), 4);
  parser.NextToken();
  EXPECT_EQ(parser.CurColumn(), 9);
  parser.NextToken();
  EXPECT_EQ(parser.TokenLiteralString(), "'d''e'");
  EXPECT_EQ(parser.CurColumn(), 10);
}

TEST_F(ImportParserTest, EndOfTextRepeatsWithoutMoving) {
  // The trailing blanks are part of the first token, so the end lies at offset 3, column 4, and
  // further calls must stay there.
  Read("a  ");
  EXPECT_EQ(parser.NextToken(), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(parser.NextToken(), 0);
    EXPECT_EQ(parser.TokenPtr(), buffer.c_str() + 3);
    EXPECT_EQ(parser.CurColumn(), 4);
    EXPECT_EQ(parser.TokenLiteralString(), "");
  }
}

TEST_F(ImportParserTest, TokenCases) {
  struct Case {
    const char* text;
    std::vector<Tok> tokens;
  };
  // A quote opens a quoted field only at the start of the field; inside plain text a single one is
  // kept, and a doubled one of either kind becomes one. Adjacent delimiters give no token between
  // them, so an empty field shows only as two delimiters in a row.
  const Case cases[] = {
      {",,", {{44, ","}, {44, ","}, {0, ""}}},
      {"it's,x", {{1, "it's"}, {44, ","}, {1, "x"}, {0, ""}}},
      {"it''s", {{1, "it's"}, {0, ""}}},
      {"say \"\"hi\"\"", {{1, "say \"hi\""}, {0, ""}}},
      {"''", {{3, ""}, {0, ""}}},
      {"'a\"\"b'", {{3, "a\"\"b"}, {0, ""}}},  // only doubled quotes of its own kind
      {"\"a''b\"", {{4, "a''b"}, {0, ""}}},
      {"'a,b' , c", {{3, "a,b"}, {44, ","}, {1, "c"}, {0, ""}}},
      {"  \n\n", {{10, "\n"}, {10, "\n"}, {0, ""}}},
      {"x\ty", {{1, "x\ty"}, {0, ""}}},  // only code 32 is a blank
  };
  for (const Case& c : cases) {
    Read(c.text);
    for (const Tok& t : c.tokens) {
      EXPECT_EQ(parser.NextToken(), t.kind) << '"' << c.text << '"';
      EXPECT_EQ(parser.TokenAsString(), t.text) << '"' << c.text << '"';
    }
  }
}

TEST_F(ImportParserTest, BlankDelimiterNeverComesAsAToken) {
  // With a blank as delimiter, a run of blanks merely separates fields, so the three before 'c d'
  // yield no empty fields. Blanks inside quotes are still text.
  parser.SetFieldDelimiter(' ');
  Read("a b   'c d'  e\r\n");
  const std::vector<Tok> expected = {{1, "a"},   {1, "b"},   {3, "c d"}, {1, "e"},
                                     {13, "\r"}, {10, "\n"}, {0, ""}};
  for (const Tok& t : expected) {
    EXPECT_EQ(parser.NextToken(), t.kind);
    EXPECT_EQ(parser.TokenAsString(), t.text);
  }
}

TEST_F(ImportParserTest, DelimiterKindIsItsCode) {
  parser.SetFieldDelimiter(';');
  // Once the semicolon is the delimiter, a comma is ordinary text, hence the single field "b,c".
  Read("a;b,c");
  EXPECT_EQ(parser.NextToken(), 1);
  EXPECT_EQ(parser.NextToken(), ';');
  EXPECT_EQ(parser.NextToken(), 1);
  EXPECT_EQ(parser.TokenAsString(), "b,c");
}

TEST_F(ImportParserTest, LinesFollowIncLine) {
  Read("a,b\r\n  c\r\nd");
  struct Seen {
    int kind, line, column;
  };
  std::vector<Seen> seen;
  for (;;) {
    const int kind = parser.NextToken();
    seen.push_back({kind, parser.CurLine(), parser.CurColumn()});
    if (kind == 10) parser.IncLine();
    if (kind == 0) break;
  }
  const std::vector<Seen> expected = {{1, 1, 1}, {44, 1, 2}, {1, 1, 3},  {13, 1, 4}, {10, 1, 5},
                                      {1, 2, 3}, {13, 2, 4}, {10, 2, 5}, {1, 3, 1},  {0, 3, 2}};
  // This has to stop the test on a mismatch, because the loop below indexes both lists by the same
  // count.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].kind, expected[i].kind) << i;
    EXPECT_EQ(seen[i].line, expected[i].line) << i;
    EXPECT_EQ(seen[i].column, expected[i].column) << i;
  }
}

// A piece of a longer text carries on the line count of the pieces before.
TEST_F(ImportParserTest, SetLineContinuesTheCount) {
  Read("x\r\ny");
  // SetLine follows Read, so that the count applies to the text just given.
  parser.SetLine(41);
  EXPECT_EQ(parser.NextToken(), 1);
  EXPECT_EQ(parser.CurLine(), 41);
  EXPECT_EQ(parser.CurColumn(), 1);
  parser.NextToken();
  parser.NextToken();
  parser.IncLine();
  EXPECT_EQ(parser.NextToken(), 1);
  EXPECT_EQ(parser.CurLine(), 42);
  const EVORTAQEngineError e = Raised([&] { parser.InvalidExpressionError(); });
  EXPECT_EQ(e.Line(), 42);
  EXPECT_EQ(e.Column(), 1);
  // A line of 0 reads back as 1.
  parser.SetLine(0);
  EXPECT_EQ(parser.CurLine(), 1);
}

TEST_F(ImportParserTest, UnterminatedQuoteReportsTheOpeningQuote) {
  Read("x\r\n ab,  'abc\r\n");
  parser.NextToken();
  parser.NextToken();
  parser.NextToken();
  parser.IncLine();
  parser.NextToken();
  parser.NextToken();
  const EVORTAQEngineError e = Raised([&] { parser.NextToken(); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_IMPORTERROR);
  EXPECT_EQ(e.TableName(), "customers");
  EXPECT_EQ(e.DatabaseName(), "");
  EXPECT_EQ(e.Line(), 2);
  EXPECT_EQ(e.Column(), 7);
  // The literal ends before the last character ahead of the line break.
  EXPECT_EQ(e.ErrorMessage(), "Expected ' but instead found 'ab in import data");
  // The kind is already set when the error is raised, so it tells which quote was left open.
  EXPECT_EQ(parser.Token(), 3);
}

TEST_F(ImportParserTest, UnterminatedQuoteCases) {
  struct Case {
    const char* text;
    int kind;
    const char* message;
    int column;
  };
  // The reported literal loses its last character before the break or the end: "abc with an open
  // quote gives "ab, and a lone quote gives nothing. In the second case the doubled quote does not
  // close the field, so 'x'' is cut to 'x'.
  const Case cases[] = {
      {"\"abc", 4, "Expected \" but instead found \"ab in import data", 1},
      {"  'x''\n", 3, "Expected ' but instead found 'x' in import data", 3},
      {"'", 3, "Expected ' but instead found  in import data", 1},
      {"a,'\r", 3, "Expected ' but instead found  in import data", 3},
  };
  for (const Case& c : cases) {
    Read(c.text);
    EVORTAQEngineError e(0, {}, 0, 0);
    try {
      // The loop ends either by the expected error or at the end of text, which counts as a
      // failure.
      while (parser.NextToken() != 0) {
      }
      ADD_FAILURE() << "no error for " << c.text;
      continue;
    } catch (const EVORTAQEngineError& raised) {
      e = raised;
    }
    EXPECT_EQ(e.ErrorMessage(), c.message) << c.text;
    EXPECT_EQ(e.Column(), c.column) << c.text;
    EXPECT_EQ(e.Line(), 1) << c.text;
    EXPECT_EQ(parser.Token(), c.kind) << c.text;
    (void)parser.TokenAsString();  // never a negative length
  }
}

TEST_F(ImportParserTest, ErrorMessages) {
  parser.SetErrorDBName("c:\\data");
  Read("abc ,\r");
  parser.NextToken();
  // Raising an error does not move the parser, so the calls that follow all report the same token.
  // Its trailing blank accounts for the two blanks before "in".
  EVORTAQEngineError e = Raised([&] { parser.ExpectedTokenError('\n'); });
  EXPECT_EQ(e.ErrorMessage(), "Expected \n but instead found abc  in import data");
  EXPECT_EQ(e.DatabaseName(), "c:\\data");
  EXPECT_EQ(e.Line(), 1);
  EXPECT_EQ(e.Column(), 1);

  e = Raised([&] { parser.ExpectedExpressionError("a date"); });
  EXPECT_EQ(e.ErrorMessage(), "Expected a date but instead found abc  in import data");
  e = Raised([&] { parser.InvalidExpressionError(); });
  EXPECT_EQ(e.ErrorMessage(), "Invalid expression abc  found  in import data");
  e = Raised([&] { parser.InvalidError("Too many fields"); });
  EXPECT_EQ(e.ErrorMessage(), "Too many fields in import data");

  parser.NextToken();
  parser.NextToken();  // the carriage return
  e = Raised([&] { parser.ExpectedTokenError('\n'); });
  EXPECT_EQ(e.ErrorMessage(), "Missing \n in import data");
  EXPECT_EQ(e.Column(), 6);
  // A carriage return starts the token, but only the end of text counts as
  // missing for an expected expression.
  e = Raised([&] { parser.ExpectedExpressionError("a value"); });
  EXPECT_EQ(e.ErrorMessage(), "Expected a value but instead found \r in import data");

  parser.NextToken();  // end of text
  e = Raised([&] { parser.ExpectedExpressionError("a value"); });
  EXPECT_EQ(e.ErrorMessage(), "Missing a value in import data");
  e = Raised([&] { parser.ExpectedTokenError('\''); });
  EXPECT_EQ(e.ErrorMessage(), "Missing ' in import data");
}

// The fixed words take 19 characters, so 236 of the 400 letters fit and the closing context is
// lost.
TEST_F(ImportParserTest, MessageIsCutTo255) {
  Read(std::string(400, 'z'));
  parser.NextToken();
  const EVORTAQEngineError e = Raised([&] { parser.InvalidExpressionError(); });
  EXPECT_EQ(e.ErrorMessage().size(), 255u);
  EXPECT_EQ(e.ErrorMessage().substr(0, 20), "Invalid expression z");
}

TEST_F(ImportParserTest, CheckTokenSymbolAndString) {
  // The literal is split because a hex escape takes in all hex digits that follow, and the letter
  // a would become part of it.
  Read(
      "Acao\xE7\xE3o ,'\xC7"
      "a', \"yes\"");
  parser.NextToken();
  // Case is ignored for accented letters as well. The symbol check accepts plain text only and the
  // string check quoted text only, so each turns down the other's kind even when the text matches.
  EXPECT_TRUE(parser.CheckTokenSymbol("ACAO\xC7\xC3O "));
  EXPECT_FALSE(parser.CheckTokenSymbol("ACAO\xC7\xC3O"));  // trailing blank is part of the field
  EXPECT_FALSE(parser.CheckTokenString("acao\xE7\xE3o "));
  parser.NextToken();
  parser.NextToken();
  EXPECT_TRUE(
      parser.CheckTokenString("\xE7"
                              "A"));
  EXPECT_FALSE(
      parser.CheckTokenSymbol("\xE7"
                              "A"));
  parser.NextToken();
  parser.NextToken();
  EXPECT_TRUE(parser.CheckTokenString("YES"));
  // The whole token has to match, not just its beginning.
  EXPECT_FALSE(parser.CheckTokenString("YE"));
}

// A delimiter whose code is a token kind would come back looking like that
// token (or, for 0, 10 and 13, never at all), and a quote would open a quoted
// field: they are refused where they are set.
TEST_F(ImportParserTest, DelimitersThatLookLikeTokensAreRefused) {
  for (const int code : {0, 1, 3, 4, 10, 13, 34, 39}) {
    const EVORTAQEngineError e = Raised([&] { parser.SetFieldDelimiter(static_cast<char>(code)); });
    EXPECT_EQ(e.ErrorCode(), VORTAQ_IMPORTERROR) << code;
    EXPECT_EQ(e.ErrorMessage(), "Invalid field delimiter (character code " + std::to_string(code) +
                                    ") in import data");
    EXPECT_EQ(e.TableName(), "customers");
    EXPECT_EQ(parser.FieldDelimiter(), ',') << code;  // the old one stays
  }
  // Every other code is a delimiter, and comes back as its own kind.
  for (const int code : {2, 5, 9, 31, 59, 124, 255}) {
    parser.SetFieldDelimiter(static_cast<char>(code));
    const std::string text = std::string("a") + static_cast<char>(code) + "b";
    Read(text);
    EXPECT_EQ(parser.NextToken(), kImportTokenText) << code;
    // Code 255 must come back as 255, not as a negative number, even where char is signed.
    EXPECT_EQ(parser.NextToken(), code);
    EXPECT_EQ(parser.NextToken(), kImportTokenText) << code;
    EXPECT_EQ(parser.TokenAsString(), "b");
  }
}

TEST(ImportParserCreateTest, RefusedDelimiterBeforeTheErrorCodeIsSet) {
  TImportParser parser(nullptr);
  try {
    parser.SetFieldDelimiter('\n');
    ADD_FAILURE() << "no error raised";
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), VORTAQ_IMPORTERROR);
    // No context has been set yet, so the message ends without one, while the import code is
    // reported all the same.
    EXPECT_EQ(e.ErrorMessage(), "Invalid field delimiter (character code 10)");
  }
  EXPECT_EQ(parser.FieldDelimiter(), '\0');
}

TEST(ImportParserCreateTest, NoTextYet) {
  // Without a text the line is 0 and reading gives the end token straight away.
  TImportParser parser(nullptr);
  EXPECT_EQ(parser.CurLine(), 0);
  EXPECT_EQ(parser.NextToken(), 0);
  EXPECT_EQ(parser.TokenLiteralString(), "");
  EXPECT_EQ(parser.TokenAsString(), "");
}

// Random chunks of the characters that matter, read the way the table import
// reads them (a carriage return must be followed by a line feed, a line feed
// is a consumed line break). Nothing may read outside the chunk, the reading
// must end, and every error carries the import code, a line and a column.
TEST_F(ImportParserTest, RandomChunksNeverMisbehave) {
  // The blank is listed twice to make it twice as likely as any other character. The fixed seed
  // below gives the same chunks on every run.
  const char alphabet[] = {'a', 'b', ' ', ' ', ',', '\'', '"', '\r', '\n', ';', '\xE9', '\t'};
  std::mt19937 rng(12345);
  int errors = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::size_t length = rng() % 40;
    // An exactly sized heap block, so that the address sanitizer sees any
    // read past the terminator.
    std::vector<char> chunk(length + 1);
    for (std::size_t i = 0; i < length; ++i) chunk[i] = alphabet[rng() % sizeof alphabet];
    chunk[length] = '\0';
    parser.SetFieldDelimiter(round % 3 == 0 ? ' ' : ',');
    parser.SetExpression(chunk.data());
    try {
      for (std::size_t steps = 0;; ++steps) {
        // A token before the end takes at least one character, so a chunk of n characters cannot
        // need more than n + 1 steps.
        ASSERT_LE(steps, length + 1) << "no progress";
        const std::uint8_t kind = parser.NextToken();
        ASSERT_GE(parser.TokenPtr(), chunk.data());
        ASSERT_LE(parser.TokenPtr(), chunk.data() + length);
        (void)parser.TokenAsString();
        if (kind == 0) break;
        if (kind == 13) {
          // ExpectedTokenError throws, so a carriage return without its line feed ends the round
          // in the catch below and IncLine is not reached.
          if (parser.NextToken() != 10) parser.ExpectedTokenError('\n');
          parser.IncLine();
        } else if (kind == 10) {
          parser.IncLine();
        }
      }
    } catch (const EVORTAQEngineError& e) {
      ++errors;
      EXPECT_EQ(e.ErrorCode(), VORTAQ_IMPORTERROR);
      EXPECT_GE(e.Line(), 1);
      EXPECT_GE(e.Column(), 1);
      EXPECT_EQ(e.TableName(), "customers");
    }
  }
  // Shows that the error path was really taken; otherwise the checks in the catch would prove
  // nothing.
  EXPECT_GT(errors, 0);
}

}  // namespace import_parser_test
}  // namespace
}  // namespace vortaq
