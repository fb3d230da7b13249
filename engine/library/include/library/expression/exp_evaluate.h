// Evaluation of expression trees, one record at a time.
//
// A verified tree (every node typed by the verifier) is computed depth
// first: each node visited gets its value and null flag written into its own
// value buffer, operands before the node, and the root holds the result.
// Nodes keep their last values between evaluations; nothing here keeps
// state of its own, so one tree is evaluated by one thread at a time.
//
// Value forms (little-endian, as in records): string zero-terminated 8-bit
// text (DataSize counts the zero); date 32-bit day number (0001-01-01 is
// day 1); BLOB the bytes (a memo ends with a counted zero); Boolean 16-bit,
// any non-zero value true, written results 1 or 0; small integer 16-bit;
// integer 32-bit; float double; BCD the 34-byte packed decimal computed as
// currency (ten-thousandths in 64 bits); bytes raw; time 32-bit
// milliseconds of the day; timestamp double day number × 86400000 +
// milliseconds; word 16-bit unsigned; large integer 64-bit.
//
// Columns are served by the field callback, which writes the column's value
// of RecordData into the column node (a null column reads as zeros: an empty
// string, false, 0). A column met without a callback raises 11949. A column
// bound at preparation (TExpFieldBinding) is read straight from its record
// instead, byte for byte as its callback would write it, while the binding
// holds for the callback of this evaluation. Failures of the callback and
// of the cursor and sub-select services pass through unchanged. Division by zero and failed conversions make a node null; a
// floating-point overflow or invalid operation raises EOverflow or
// EInvalidOp, as the hardware trap would.
//
// The walk computes into the nodes' existing buffers and allocates nothing,
// except where a value outgrows its node's buffer and in the conversions
// and custom functions that build texts. Its depth is that of the tree,
// which the parser and the packed-tree reader bound (kMaxExpTokenTreeDepth).
#pragma once

#include <cstdint>

#include "library/expression/exp_token.h"
#include "library/text/locale.h"

namespace vortaq {

// What one evaluation hands down the tree. RecordData and ClientData only
// go to the field callback; Locale (0 for none) rules string comparison,
// LIKE and case mapping.
struct TExpEvaluateContext {
  const std::uint8_t* RecordData = nullptr;
  std::intptr_t ClientData = 0;
  pEvaluateFieldCallback FieldCallback = nullptr;
  TLocaleID Locale = kNoLocale;
};

// Evaluates the tree under Token and leaves the result in Token's value and
// IsNull. A nullptr Token (an empty argument slot) is left alone.
void EvaluateExpToken(TExpToken* Token, const std::uint8_t* RecordData, std::intptr_t ClientData,
                      pEvaluateFieldCallback FieldCallback, TLocaleID Locale);
void EvaluateExpToken(TExpToken* Token, const TExpEvaluateContext& Context);

// Whether bound columns are read straight from their records (on unless
// turned off). Off, every column goes through its callback: for tests and
// benchmarks that compare the two ways. Set it while nothing evaluates.
void SetExpFieldBindingsUsed(bool On);
bool ExpFieldBindingsUsed();

// The 32-bit value of a small-integer (sign-extended), integer, word
// (zero-extended) or large-integer (its low 32 bits) value; 0 for any other
// type and for nullptr. Counts, lengths and positions of functions.
std::int32_t GetIntegerValue(std::uint8_t DataType, const std::uint8_t* Value);

// The extended-precision value of a small-integer, integer, float, BCD
// (currency ÷ 10000), word or large-integer value; 0 for any other type and
// for nullptr.
long double GetFloatValue(std::uint8_t DataType, const std::uint8_t* Value);

// 0 and 1 stay; any other value becomes 1.
std::uint16_t NormalizeBoolean(std::uint16_t Value);

// -1, 0 or 1 by the sign of Value.
std::int32_t NormalizeCompareResult(std::int32_t Value);

}  // namespace vortaq
