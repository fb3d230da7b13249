// Small routines over whole expression trees, shared by the parser, the
// verifier, the preparation for evaluation, the filter optimizer and the
// SQL engine: what a tree contains, rewrites of comparisons, joining
// conditions with AND, comparing and searching trees, writing a tree back as
// expression text, and naming the aggregates. None of them evaluates
// anything. Freeing and deep copying are with the token (exp_token.h).
//
// The questions and the comparison recurse; they rely on trees being at
// most kMaxExpTokenTreeDepth deep, which the parser and the packed-tree
// reader guarantee. An absent tree answers false (nothing found).
#pragma once

#include <string>
#include <string_view>

#include "library/expression/exp_token.h"

namespace vortaq {

// --- Questions ----------------------------------------------------------------
// Each descends through the unary operand, both operands of etBINARY and
// etCOMPARE nodes and the arguments of etEXTBINARY and etFUNC nodes, in
// index order, unless said otherwise.

// The tree holds a column (etFIELD).
bool ExpTokenHasFields(const TExpToken* Tree);
// The tree holds a column that is not inside an aggregate function.
bool ExpTokenHasFieldsOutsideAggregates(const TExpToken* Tree);
// The tree holds a constant (etCONST).
bool ExpTokenHasConstants(const TExpToken* Tree);
// The tree holds a NOT; a unary node answers for itself and does not look
// at its operand.
bool ExpTokenHasNot(const TExpToken* Tree);
// The tree holds a TEXTSEARCH function.
bool ExpTokenHasTextSearch(const TExpToken* Tree);
// The tree holds an aggregate function; etCOMPARE nodes answer false.
bool ExpTokenHasAggregates(const TExpToken* Tree);

// --- Rewrites -------------------------------------------------------------------

// The operator for exchanged operands: > and <, >= and <= exchange; every
// other operator stays.
void ReverseCompareOperator(TExpToken* Node);
// Exchanges LeftExpToken and RightExpToken; returns Node.
TExpToken* SwapExpTokenOperands(TExpToken* Node);
// Both of the above, so that 5 < x becomes x > 5.
void ReverseComparison(TExpToken* Node);
// Exchanges the places of A and B in their parents (UpperExpToken): each
// parent takes the other node where it held its own, as its left operand
// when it was there, else as its right; then the parent links are
// exchanged. Argument lists are not looked at.
void ExchangeExpTokens(TExpToken* A, TExpToken* B);
// Tree becomes Condition when empty, else a new AND node (Boolean) with the
// old tree on the left and Condition on the right.
void AddAndCondition(TExpToken*& Tree, TExpToken* Condition);

// --- Comparing and searching -------------------------------------------------

// Two absent trees are the same; one absent tree differs from a present one.
bool SameExpTokenTree(const TExpToken* A, const TExpToken* B);
// Same shape (operands present or absent alike, equal argument counts,
// argument slots present or empty alike) and TExpToken::Compare true for
// every pair of nodes.
bool SameExpTokenSubtree(const TExpToken* A, const TExpToken* B);
// The first column met: unary operand; left then right operand; arguments
// in index order; a column is itself the answer. nullptr when none.
TExpToken* FindFirstFieldToken(TExpToken* Tree);
// The node that stands last in the text: the answer for a unary node's
// operand; of a binary or compare node's two answers the later by Line and
// then Column, the right one on a tie; any other node itself.
TExpToken* LastExpTokenInText(TExpToken* Tree);

// --- Names and text ----------------------------------------------------------

// "SUM", "RUNSUM", "AVG", "STDDEV", "MIN", "MAX", "COUNT" or "LIST",
// ignoring case, as their operator; eoNOTDEFINED for any other name.
TExpOperator AggregateOperatorFromName(std::string_view Name);

// Text becomes the tree's expression text, each node written from its
// TokenLiteral without parentheses ((a + b) * c gives "a + b * c"), so the
// text of a tree shaped by parentheses does not always read back into the
// same tree. An absent tree gives the empty text.
void ExpTokenToText(const TExpToken* Tree, std::string& Text);

}  // namespace vortaq
