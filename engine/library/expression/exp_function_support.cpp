// Helpers shared by the families of function nodes (exp_function_support.h).
#include "exp_function_support.h"

#include <cstring>
#include <new>

#include "base/engine_error.h"

namespace vortaq::expfunc {

using namespace expvalue;

std::int32_t ArgInteger(const TExpToken* Token) {
  // IsNull is not consulted here: a null argument yields whatever its value bytes hold, and a type
  // that is not an integer yields 0.
  return Token != nullptr ? GetIntegerValue(Token->DataType, Bytes(*Token)) : 0;
}

long double ArgFloat(const TExpToken* Token) {
  return Token != nullptr ? GetFloatValue(Token->DataType, Bytes(*Token)) : 0;
}

std::string_view ArgText(const TExpToken* Token) {
  return Token != nullptr ? Text(*Token) : std::string_view();
}

char* TerminatedText(TExpToken& Token) {
  const std::string_view text = Text(Token);
  const auto end = static_cast<std::int32_t>(text.size());
  // A text cut by DataSize, or filling its buffer, has no terminator of
  // its own: write one behind it.
  if (end >= Token.ValueBufferSize() || Token.Value()[end] != 0) {
    try {
      // A 5-character text filling a 5-byte buffer has end 5, so 6 bytes are requested and the
      // zero goes to index 5.
      Room(Token, end + 1)[end] = 0;
    } catch (const std::bad_alloc&) {
      RaiseOutOfMemory();
    }
  }
  // Fetched again rather than taken from text, since Room may have replaced the buffer.
  return Token.ValueText();
}

const char* ArgCText(TExpToken* Token) {
  if (Token == nullptr || Token->Value() == nullptr) return "";
  return TerminatedText(*Token);
}

char* SizeText(TExpToken& Node, std::int64_t Size) {
  // Even an empty text needs its terminator; two operands of DataSize 0 give CONCAT 0 + 0 - 1 =
  // -1, raised to 1 here.
  if (Size < 1) Size = 1;
  // Must precede the narrowing cast, which would turn 2147483648 into a negative size.
  if (Size > kMaxExpValueSize) RaiseOutOfMemory();
  const auto size = static_cast<std::int32_t>(Size);
  try {
    Node.SetDataSize(size);
    return reinterpret_cast<char*>(Room(Node, size));
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
}

void SetTextResult(TExpToken& Node, const char* Text, std::size_t Length) {
  char* dest = SizeText(Node, static_cast<std::int64_t>(Length) + 1);
  // memmove tolerates Text overlapping the destination; the length test keeps a null pointer of an
  // empty view out of the call.
  if (Length != 0) std::memmove(dest, Text, Length);
  dest[Length] = 0;
  Node.IsNull = Length == 0;
}

void SetNullResult(TExpToken& Node) {
  Node.IsNull = true;
  // Readers such as ArgInteger ignore IsNull, so the zeroed bytes make a null integer read as 0
  // instead of the previous row's value.
  ZeroValue(Node);
}

void RaiseOutOfMemory() {
  RaiseError(VORTAQ_OSENOMEM);
}

}  // namespace vortaq::expfunc
