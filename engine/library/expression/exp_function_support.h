// Helpers shared by the families of function nodes (private to the
// expression code): reaching and evaluating arguments, reading their texts
// and counts, and writing texts and nulls into a node.
//
// Texts handed to the zero-terminated text routines must end inside their
// buffer; ArgCText makes sure they do. A text a function builds is sized
// first: a result larger than kMaxExpValueSize, or a buffer the system
// cannot give, raises 11016 (VORTAQ_OSENOMEM) instead of wrapping a size or
// writing past a buffer, whatever count a client sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exp_value_access.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_token.h"

namespace vortaq::expfunc {

// The largest value a function builds: DataSize, terminator included, is a
// 32-bit count.
inline constexpr std::int64_t kMaxExpValueSize = INT32_MAX;

// Argument i of a node, nullptr for an absent or empty slot.
inline TExpToken* Arg(TExpToken& Node, std::size_t i) {
  return Node.GetArgumentExpToken(i);
}

inline void Eval(TExpToken* Token, const TExpEvaluateContext& Context) {
  EvaluateExpToken(Token, Context);
}

// GetIntegerValue of an argument (0 for an absent one).
std::int32_t ArgInteger(const TExpToken* Token);
// GetFloatValue of an argument (0 for an absent one).
long double ArgFloat(const TExpToken* Token);
// The argument is absent or null.
inline bool ArgIsNull(const TExpToken* Token) {
  return Token == nullptr || Token->IsNull;
}

// The text of an argument up to its first zero byte, never past DataSize or
// its buffer; empty for an absent argument.
std::string_view ArgText(const TExpToken* Token);

// The text of a node that has a value buffer, zero-terminated in that
// buffer: a terminator is written behind it (growing the buffer by one byte
// when needed) when none ends it inside the buffer.
char* TerminatedText(TExpToken& Token);

// The same for an argument; "" for an absent one or one without a buffer.
const char* ArgCText(TExpToken* Token);

// Gives Node a DataSize of Size (a text's length + 1), raising 11016 when
// Size exceeds kMaxExpValueSize or the buffer cannot be had. Returns the
// buffer.
char* SizeText(TExpToken& Node, std::int64_t Size);

// Node becomes the Length characters at Text, zero-terminated, with
// DataSize Length + 1; an empty text makes Node null.
void SetTextResult(TExpToken& Node, const char* Text, std::size_t Length);

// Node becomes null with its value zeroed over its DataSize.
void SetNullResult(TExpToken& Node);

// Raises 11016 (VORTAQ_OSENOMEM).
[[noreturn]] void RaiseOutOfMemory();

// The families, each called with Node's IsNull already cleared.
void EvaluateTextFunction(TExpToken& Node, const TExpEvaluateContext& Context);
void EvaluateNumericFunction(TExpToken& Node, const TExpEvaluateContext& Context);
void EvaluateDateTimeFunction(TExpToken& Node, const TExpEvaluateContext& Context);

}  // namespace vortaq::expfunc
