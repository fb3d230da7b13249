// Pattern matching of 8-bit texts: SQL LIKE and the wildcard masks of name
// lists (server address and user lists, in-memory file masks).
//
// Wildcards match any run of characters, also none; a used-up text matches
// when the rest of the pattern is nothing but unescaped run wildcards
// ("abc" LIKE "abc%%" holds, as does "" LIKE "%%"). Characters compare
// through the locale's 256-entry rank table, never one ICU call each.
// Neither matcher takes exponential time: both keep a single backtrack
// point (the last run wildcard met), which is exact for these patterns, so
// the work is at most text length x pattern length steps.
#pragma once

#include <cstdint>
#include <string_view>

#include "library/text/locale.h"
#include "library/text/locale_compare.h"

namespace vortaq {

// SQL LIKE on zero-terminated texts: "%" any run, "_" one character, escape
// (0 for none) makes the next pattern character literal. Characters compare
// case-sensitively under the locale; under a locale accents are ignored.
// An escape at the very end of the pattern matches nothing.
bool SQLLikeMatch(TLocaleID id, const char* text, const char* pattern, char escape);

enum class WildcardStyle : std::uint8_t {
  File,  // "*" any run; "%" and "_" are ordinary characters
  SQL,   // "%" any run, "_" one character; "*" is ordinary
};

// True when text matches pattern. The first character of escape (empty for
// none) makes the next pattern character literal. Characters compare under
// the user's default locale with accents significant, case as given.
bool WildcardMatch(std::string_view text, std::string_view pattern, WildcardStyle style,
                   std::string_view escape, TextCase textCase);

// Advances p by one character. The code page has no double-byte characters;
// under a locale p never moves past the terminator.
void NextLocaleChar(TLocaleID id, const char*& p);

// -1, 0 or 1 for the characters at a and b (LocaleCompareChar).
int CompareLocaleCharAt(TLocaleID id, const char* a, const char* b);

}  // namespace vortaq
