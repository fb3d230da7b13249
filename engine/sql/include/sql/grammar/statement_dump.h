// The canonical text of a parsed statement.
//
// DumpStatement writes everything the grammar put into a handle's parsed
// statement, children included, as indented lines in a fixed order: the
// kind, the statement text, the flags that are set, each clause with its
// items, the options that were given and the number of parameters.
// Expressions are written in prefix form with every operator in
// parentheses, so two texts that parse into different trees never dump
// alike. Attributes that still hold their defaults are left out, which
// keeps the text short and makes a changed default show.
//
// Tests compare it with a table of expected dumps; the fuzzers use it to
// walk every part of a statement.
#pragma once

#include <string>

namespace vortaq {

class TQueryStatement;
class TDataQuery;
class TExpToken;

std::string DumpStatement(const TQueryStatement& Statement);
std::string DumpQuery(const TDataQuery& Query);
std::string DumpExpression(const TExpToken* Tree);

}  // namespace vortaq
