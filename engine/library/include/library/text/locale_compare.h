// Comparison and case mapping of 8-bit texts under a locale.
//
// Texts are in the engine's code page (Windows-1252). Under locale id 0 they
// compare as unsigned bytes and change case by the code page's tables. Under
// a locale they compare by the ICU collation of that locale's entry (an id
// missing from the table uses ICU's root collation):
//   - LocaleCompareStr and LocaleCompareChar: accents ignored, punctuation
//     significant, case significant unless ignored (primary strength, case
//     level on or off, alternate handling non-ignorable). Lower case sorts
//     before upper case.
//   - The "user's locale" comparisons (AnsiCompareText and its kin), used for
//     names: accents significant, case significant or ignored.
// Results are always -1, 0 or 1. Changing case keeps the length: each byte
// maps through a 256-entry table (ICU simple case mapping restricted to the
// code page; a character whose counterpart the code page lacks stays).
//
// Results are exactly ICU's. Collators are opened once per thread and locale
// and kept until the thread ends. A comparison skips the bytes both texts
// share, reads the result from per-locale tables when every character up to
// the first difference weighs one primary (the usual case), and otherwise
// converts the rest to UTF-16 on the stack (texts of up to 255 bytes), so it
// allocates nothing. Single characters compare through 256-entry rank
// tables built once per process and locale, which the pattern matchers
// share. An ICU version change can change the order, and with it every
// locale-keyed index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "library/text/locale.h"

namespace vortaq {

// Whether case counts. A distinct type so that it cannot be swapped silently
// with a length argument.
enum class TextCase : std::uint8_t { Sensitive, Ignore };

// The collation rules of the engine.
enum class CompareRule : std::uint8_t {
  kLinguistic,            // accents ignored, case counts (LocaleCompareStr)
  kLinguisticIgnoreCase,  // accents and case ignored
  kAnsi,                  // accents and case count (user's locale, names)
  kAnsiIgnoreCase,        // accents count, case ignored
};

// Ranks of the 256 characters under a locale and rule: two characters compare
// as their ranks do. Under id 0 the rank is the byte itself (the upper-cased
// byte for the rules that ignore case). Character 0 stands for the empty
// text and has the lowest rank.
using LocaleRankTable = std::array<std::uint16_t, 256>;
const LocaleRankTable& GetLocaleRankTable(TLocaleID id, CompareRule rule);

// -1, 0 or 1 for two characters; case counts.
int LocaleCompareChar(TLocaleID id, char c1, char c2);
int CompareCharsByLocale(TLocaleID id, char c1, char c2);

// -1, 0 or 1 for two zero-terminated texts (nullptr reads as empty). When
// maxLen is not 0 each text is cut to at most maxLen characters first; under
// id 0 the terminator takes part in the byte comparison.
int LocaleCompareStr(TLocaleID id, const char* s1, const char* s2, std::size_t maxLen,
                     TextCase textCase);

// The same for texts given with their lengths (no terminator needed).
int LocaleCompareText(TLocaleID id, std::string_view s1, std::string_view s2, TextCase textCase);

// Case mapping in place, keeping the length; the char* forms stop at the
// terminator.
void LocaleUpperCase(TLocaleID id, char* s);
void LocaleLowerCase(TLocaleID id, char* s);
void LocaleUpperCase(TLocaleID id, std::string& s);
void LocaleLowerCase(TLocaleID id, std::string& s);
char LocaleUpperChar(TLocaleID id, char c);
char LocaleLowerChar(TLocaleID id, char c);

// Comparisons under the user's default locale (accents count).
int AnsiCompareStr(std::string_view s1, std::string_view s2);   // case counts
int AnsiCompareText(std::string_view s1, std::string_view s2);  // case ignored
bool AnsiSameText(std::string_view s1, std::string_view s2);
int AnsiCompareShortText(std::string_view s1, std::string_view s2);  // file names, extensions

// True when ICU opens the collation of a locale of the table (used by
// OSIsValidLocale).
bool LocaleCollationAvailable(TLocaleID id);

}  // namespace vortaq
