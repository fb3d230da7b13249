// Preparation of a verified expression tree for evaluation over many
// records, and constant folding.
//
// PrepareExpTokenTree builds a new tree from a verified one and leaves the
// given tree as it was (its structure and its values); the caller owns and
// frees both with FreeExpTokenTree. In the new tree:
//   - every subtree that names no column has been computed once into a
//     constant (so CURRENT_TIMESTAMP or RAND without columns are computed at
//     preparation, not per record);
//   - a constant compared with a column has the column's type; one that did
//     not fit is clamped, or loses its fraction, and is flagged InvalidValue
//     with InvalidSide telling where its value lies (SmallIntCol = 100000
//     compares with 32767, flagged, above): the comparisons take the side
//     into account, so the prepared filter selects the same rows;
//   - a string = or <> against a constant ending in "*" is a prepared
//     partial comparison (etCOMPARE with PartialLength, Name = 'Smi*'
//     testing the first 3 characters) unless NoPartialCompare keeps the "*"
//     literal; a constant that is only "*" makes = always hold and <> never;
//   - a LIKE whose pattern is a literal prefix followed by "%" is a partial
//     comparison with the unescaped prefix ('ab%' tests 2 characters); a
//     pattern with "_", or whose wildcards are not all at its end, stays
//     LIKE, so the prepared form agrees with LIKE for every non-null value
//     (a pattern of "%" alone always holds, for a null value too);
//   - a comparison of UPPER with UPPER (LOWER with LOWER) of a column is
//     flagged CaseInsensitive for the filter optimizer.
// A failure while folding (an arithmetic failure, a service failure)
// passes through; nothing of the new tree is left behind. Inside a branch
// of IF, IFNULL, COALESCE or CASE that evaluation may skip, a subtree whose
// folding fails stays unfolded instead and fails only when evaluated.
#pragma once

#include <cstdint>
#include <string_view>

#include "library/expression/exp_token.h"
#include "library/text/locale.h"

namespace vortaq {

// How string equality is prepared. CaseInsensitive asks for equality that
// ignores case; NoPartialCompare keeps trailing "*" of constants literal.
struct TPrepareOptions {
  bool CaseInsensitive = false;
  bool NoPartialCompare = false;
};

// A new prepared tree for Token (nullptr for nullptr). ClientData,
// FieldCallback and Locale are handed to the evaluator when subtrees are
// folded; no record is (folded subtrees name no column).
TExpToken* PrepareExpTokenTree(const TExpToken* Token, std::intptr_t ClientData,
                               pEvaluateFieldCallback FieldCallback, TLocaleID Locale,
                               TPrepareOptions Options);

// A new etCONST node holding Source evaluated for RecordData: Source's
// value, flags, type, size and decimals when it is a string or already of
// Target's type; otherwise its value converted to Target's type, sub-type,
// size and decimals (ConvertConstValue), InvalidValue set and InvalidSide
// 1 or -1 when the converted value is above or below Source's (clamped, a
// fraction cut off). Target is only a type reference; Source keeps the
// values of the evaluation.
TExpToken* CreateConstExpToken(const TExpToken& Target, TExpToken& Source,
                               const std::uint8_t* RecordData, std::intptr_t ClientData,
                               pEvaluateFieldCallback FieldCallback, TLocaleID Locale);

// True when the unescaped occurrences of Wildcard stand only at the end of
// Text (Escape 0 for none): "Smi*" and "ab%%" are, "a*b" and "%ab" are not.
// The test of the filter syntax; PrepareExpTokenTree checks the prefix of a
// LIKE pattern further before it relies on it.
bool IsTrailingWildcardPattern(std::string_view Text, char Wildcard, char Escape);

}  // namespace vortaq
