// String functions: UPPER, LOWER, SUBSTRING, LEFT, RIGHT, REPEAT, LENGTH,
// POS, OCCURS, REPLACE and the TRIM family.
//
// Counts and positions are read as 32-bit integers (GetIntegerValue), so a
// null count reads as 0. A null text argument is read by its value bytes
// (a null column is the empty text). The functions that build their text
// (SUBSTRING, LEFT, RIGHT, REPEAT, REPLACE, TRIM) make an empty result null.
// Results are sized from the text they hold, never from a count a client
// sent: LEFT and RIGHT take at most the whole text, and REPEAT and REPLACE
// refuse a result beyond kMaxExpValueSize with 11016 rather than wrap.
#include <algorithm>
#include <cstring>

#include "exp_function_support.h"
#include "library/text/locale_compare.h"
#include "library/text/text_routines.h"

namespace vortaq::expfunc {

using namespace expvalue;

namespace {

// UPPER and LOWER: a copy of the argument, case-mapped in place.
void EvaluateCaseFunction(TExpToken& Node, const TExpEvaluateContext& Context) {
  TExpToken* source = Arg(Node, 0);
  Eval(source, Context);
  if (source == nullptr) return SetNullResult(Node);
  Node.CopyValue(*source);
  if (!IsTextType(Node.DataType) || Node.Value() == nullptr) return;
  char* text = TerminatedText(Node);
  if (Node.TokenOperator == eoUPPER) {
    LocaleUpperCase(Context.Locale, text);
  } else {
    LocaleLowerCase(Context.Locale, text);
  }
}

void EvaluateSubstring(TExpToken& Node, const TExpEvaluateContext& Context) {
  TExpToken* source = Arg(Node, 0);
  TExpToken* start = Arg(Node, 1);
  TExpToken* count = Arg(Node, 2);
  Eval(source, Context);
  Eval(start, Context);
  Eval(count, Context);
  const std::string_view text = ArgText(source);
  const auto length = static_cast<std::int64_t>(text.size());
  const std::int64_t from = std::max<std::int64_t>(ArgInteger(start), 1);
  std::int64_t n = length - from + 1;
  if (count != nullptr) n = std::min<std::int64_t>(n, ArgInteger(count));
  if (n <= 0) return SetTextResult(Node, "", 0);
  SetTextResult(Node, text.data() + (from - 1), static_cast<std::size_t>(n));
}

// LEFT, RIGHT and REPEAT: a text and a count.
void EvaluateCountedText(TExpToken& Node, const TExpEvaluateContext& Context) {
  TExpToken* source = Arg(Node, 0);
  TExpToken* count = Arg(Node, 1);
  Eval(source, Context);
  Eval(count, Context);
  const char* text = ArgCText(source);
  const auto length = static_cast<std::int64_t>(std::strlen(text));
  const std::int32_t n = std::max<std::int32_t>(ArgInteger(count), 0);
  std::int64_t resultLength = 0;
  switch (Node.TokenOperator) {
    case eoLEFT:
      resultLength = std::min<std::int64_t>(n, length);
      StrLeftPart(text, n, SizeText(Node, resultLength + 1));
      break;
    case eoRIGHT:
      resultLength = std::min<std::int64_t>(n, length);
      StrRightPart(text, n, SizeText(Node, resultLength + 1));
      break;
    default:  // eoREPEAT
      resultLength = length * n;
      StrReplicate(text, length == 0 ? 0 : n, SizeText(Node, resultLength + 1));
      break;
  }
  Node.IsNull = resultLength == 0;
}

void EvaluateReplace(TExpToken& Node, const TExpEvaluateContext& Context) {
  TExpToken* search = Arg(Node, 0);
  TExpToken* replacement = Arg(Node, 1);
  TExpToken* target = Arg(Node, 2);
  Eval(target, Context);
  Eval(replacement, Context);
  Eval(search, Context);
  const char* oldText = ArgCText(search);
  const char* newText = ArgCText(replacement);
  const char* text = ArgCText(target);
  const std::size_t length = StrReplacedLength(oldText, newText, text);
  if (length >= static_cast<std::size_t>(kMaxExpValueSize)) RaiseOutOfMemory();
  StrReplaceAll(oldText, newText, text, SizeText(Node, static_cast<std::int64_t>(length) + 1));
  Node.IsNull = length == 0;
}

// TRIM (LEADING, TRAILING, BOTH), LTRIM, RTRIM, ALLTRIM: a copy of argument
// 1 without the runs of argument 0's first character.
void EvaluateTrim(TExpToken& Node, const TExpEvaluateContext& Context) {
  TExpToken* character = Arg(Node, 0);
  TExpToken* source = Arg(Node, 1);
  // The character is a constant as the grammar builds it, but any
  // expression is accepted there: one that is not constant is computed.
  if (character != nullptr && character->TokenType != etCONST) Eval(character, Context);
  const std::string_view chars = ArgText(character);
  const char ch = chars.empty() ? '\0' : chars.front();
  Eval(source, Context);
  if (source == nullptr) return SetNullResult(Node);
  Node.CopyValue(*source);
  if (!IsTextType(Node.DataType) || Node.Value() == nullptr) return;
  char* text = TerminatedText(Node);
  switch (Node.TokenOperator) {
    case eoTRIMLEADING:
      TrimLeadingChar(text, ch);
      break;
    case eoTRIMTRAILING:
      TrimTrailingChar(text, ch);
      break;
    default:
      TrimChar(text, ch);
      break;
  }
  // The size follows the shorter text, so that readers of DataSize (a memo
  // copied on, a custom function's argument) see no stale tail.
  const std::size_t length = std::strlen(text);
  SizeText(Node, static_cast<std::int64_t>(length) + 1);
  if (length == 0) Node.IsNull = true;
}

void StoreInteger(TExpToken& Node, std::int32_t Value) {
  Store<std::int32_t>(Room(Node, 4), Value);
}

}  // namespace

void EvaluateTextFunction(TExpToken& Node, const TExpEvaluateContext& Context) {
  switch (Node.TokenOperator) {
    case eoUPPER:
    case eoLOWER:
      return EvaluateCaseFunction(Node, Context);
    case eoSUBSTRING:
      return EvaluateSubstring(Node, Context);
    case eoLEFT:
    case eoRIGHT:
    case eoREPEAT:
      return EvaluateCountedText(Node, Context);
    case eoREPLACE:
      return EvaluateReplace(Node, Context);
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
      return EvaluateTrim(Node, Context);
    case eoLENGTH: {
      TExpToken* source = Arg(Node, 0);
      Eval(source, Context);
      const std::size_t length = ArgIsNull(source) ? 0 : ArgText(source).size();
      return StoreInteger(Node, static_cast<std::int32_t>(length));
    }
    case eoPOS:
    case eoOCCURS: {
      TExpToken* search = Arg(Node, 0);
      TExpToken* target = Arg(Node, 1);
      Eval(search, Context);
      Eval(target, Context);
      std::int32_t result = 0;
      if (!ArgIsNull(target)) {
        const char* sub = ArgCText(search);
        const char* text = ArgCText(target);
        result = Node.TokenOperator == eoPOS ? StrPosition(sub, text) : StrOccurrences(sub, text);
      }
      return StoreInteger(Node, result);
    }
    default:
      return;
  }
}

}  // namespace vortaq::expfunc
