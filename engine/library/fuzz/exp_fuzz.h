// The entry points of the expression fuzzers: one input in, every property
// checked. The libFuzzer targets (exp_*_fuzzer.cpp, built with VORTAQ_FUZZ
// and clang) and the ordinary smoke test (tests/fuzz) both call them, so a
// crash the fuzzer finds is replayed under the normal build too.
//
// Each returns the empty text when the input kept every property, else a
// short account of the one that broke. Crashes, leaks and undefined
// behaviour are left to the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vortaq {

// Parses Data as expression text: the first byte chooses the owner (even: a
// cursor's filter with its options; odd: an SQL statement with every
// option), the rest is the text. A refusal must be the owner's parse error
// (VORTAQ_INVALIDFILTER or VORTAQ_SQLPARSE) with a message, line >= 1 and
// column >= 1; a parsed tree must pack, unpack to the same tree and pack
// again to the same bytes.
std::string FuzzExpressionText(const std::uint8_t* Data, std::size_t Size);

// Unpacks Data as a packed expression tree. A refusal must be the engine
// error VORTAQ_REMOTEINVREQUEST; an accepted tree must pack again to the
// bytes it was read from, as must its deep copy, and the tree routines must
// walk it.
std::string FuzzPackedExpTree(const std::uint8_t* Data, std::size_t Size);

}  // namespace vortaq
