// Small pieces the SQL grammar's files share: keyword tests, integers,
// names read as column tokens, and the guard that gives the parser back its
// object context on every way out.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "library/expression/exp_host.h"
#include "library/expression/exp_parser.h"
#include "library/expression/exp_token.h"
#include "library/expression/exp_verifier.h"

namespace vortaq::sql_grammar {

// The current token is an identifier equal to one of Words, ignoring case.
bool AtSymbol(const TExpressionParser& Parser, std::initializer_list<std::string_view> Words);

// Reads the word when it is current.
bool SkipSymbol(TExpressionParser& Parser, std::string_view Word);

// Reads the word, else raises the expected error naming it.
void RequireSymbol(TExpressionParser& Parser, std::string_view Word);

// Reads an integer token whose value lies in [Min, Max], else raises the
// expected error "Integer".
std::int64_t ReadInteger(TExpressionParser& Parser, std::int64_t Min, std::int64_t Max);

// A name read as a primary without modifiers; anything but a column token
// is the verifier's error.
TExpTokenTreePtr ParseColumnName(TExpressionParser& Parser, TExpressionVerifier& Verifier);

// Sets the parser's object context and restores the previous one when it
// goes out of scope, whether parsing ended or raised.
class TObjectContextGuard {
 public:
  TObjectContextGuard(TExpressionParser& Parser, TExpHostObject* Context)
      : FParser(Parser), FSaved(Parser.ObjectContext()) {
    FParser.SetObjectContext(Context);
  }
  ~TObjectContextGuard() { FParser.SetObjectContext(FSaved); }
  TObjectContextGuard(const TObjectContextGuard&) = delete;
  TObjectContextGuard& operator=(const TObjectContextGuard&) = delete;

 private:
  TExpressionParser& FParser;
  TExpHostObject* FSaved;
};

}  // namespace vortaq::sql_grammar
