// Operators and predicates of expression trees: NOT, unary minus and plus,
// the six comparisons, AND and OR, the arithmetic operators (+ also joins
// texts), MOD, the prepared partial string comparison, and LIKE, IN, IN
// with a sub-select and BETWEEN with their negated forms.
//
// The routines read operand nodes that are already evaluated and write the
// result node in the form the verifier gave it; where a pair of operand
// types has no rule they write nothing. Boolean results are written as -1
// or 0 and normalized to 1 or 0 when the result node is Boolean.
//
// Null rules. NOT, AND and OR read the value bytes and ignore null flags (a
// null Boolean column reads as false); their results are never null.
// Comparisons: with both operands null = >= <= are true and <> > < false,
// with one null only <> is true; > < >= <= skip the rule when the left
// operand is a string or BLOB, which then compares as it stands (a null
// string column is the empty text). Arithmetic (-, *, /, MOD, and + unless
// a text takes part) makes the result null with zeroed bytes when an
// operand is null. Division and MOD by zero make the result null without
// touching its bytes.
//
// Integer arithmetic wraps in 32 or 64 bits (computed unsigned). Currency
// products and quotients are exact in 128 bits, rounded half to even to
// ten-thousandths, and raise EInvalidOp when the result leaves the
// currency range. Float results that overflow raise EOverflow, results
// that are not a number (from operands that are numbers) EInvalidOp.
#pragma once

#include <cstdint>

#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_token.h"
#include "library/text/locale.h"

namespace vortaq {

// eoNOT, eoMINUS, eoPLUS. Result is a node other than Operand.
void EvaluateUnaryOperator(TExpOperator Operator, const TExpToken& Operand, TExpToken& Result);

// eoEQ, eoNE, eoGT, eoLT, eoGE, eoLE, eoAND, eoOR, eoADD, eoSUB, eoMUL,
// eoDIV, eoMOD; any other operator writes nothing. Strings compare with
// LocaleCompareText under Locale over the whole texts, case counting. An
// operand equal to a folded constant with an InvalidSide compares as below
// (side 1) or above (side -1) the value the constant stands for.
// Result is a node other than Left and Right.
void EvaluateBinaryOperator(TExpOperator Operator, const TExpToken& Left, const TExpToken& Right,
                            TLocaleID Locale, TExpToken& Result);

// eoEQ and eoNE of a prepared comparison of strings or BLOBs: each side cut
// to PartialLength characters (0: whole texts), case ignored when
// CaseInsensitive. Both null: = is true; one null, or an untyped operand
// that is not null: = is false. Other operators write nothing.
void EvaluatePartialCompare(TExpOperator Operator, std::uint16_t PartialLength,
                            bool CaseInsensitive, TLocaleID Locale, TExpToken& Result,
                            const TExpToken& Right, const TExpToken& Left);

// The predicates of etEXTBINARY nodes, each evaluating the arguments it
// needs: LIKE and NOT LIKE (0 value, 1 pattern, 2 optional escape constant,
// not evaluated), IN and NOT IN (0 tested value, then the list; stops at
// the first match), IN and NOT IN with a sub-select (argument 1 names the
// sub-select; nothing is evaluated here), BETWEEN and NOT BETWEEN (0
// value, 1 lower, 2 upper bound). Other operators compute nothing.
void EvaluatePredicate(TExpToken& Token, const TExpEvaluateContext& Context);

}  // namespace vortaq
