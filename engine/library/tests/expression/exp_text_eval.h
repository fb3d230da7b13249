// Expression text through every stage: parse and verify on the shared
// bench (as its statement does, unknown types allowed and no Boolean
// rewrite, so that a function's own value stays the root), optionally
// prepare, evaluate for the bench's record. The functions' and the
// preparation's tests use it to check behaviour as a client reaches it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/engine_error.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_prepare.h"
#include "library/values/rtl_errors.h"
#include "support/exp_bench.h"

namespace vortaq::testing {

struct TTextOutcome {
  bool Ok = false;
  std::string Error;  // "engine <code>" or the arithmetic error's message
  bool IsNull = false;
  std::uint8_t DataType = 0;
  std::int32_t DataSize = 0;
  std::vector<std::uint8_t> Bytes;

  std::string Text() const {
    return Bytes.empty() ? std::string() : std::string(reinterpret_cast<const char*>(Bytes.data()));
  }
  std::int64_t Integer() const {
    std::int64_t v = 0;
    if (DataSize == 2) {
      std::int16_t s;
      std::memcpy(&s, Bytes.data(), 2);
      v = s;
    } else if (DataSize == 4) {
      std::int32_t i;
      std::memcpy(&i, Bytes.data(), 4);
      v = i;
    } else if (DataSize == 8) {
      std::memcpy(&v, Bytes.data(), 8);
    }
    return v;
  }
  double Float() const {
    double d = 0;
    if (Bytes.size() >= 8) std::memcpy(&d, Bytes.data(), 8);
    return d;
  }
  // What a test compares: "<null>", the text, or the number.
  std::string Shown() const {
    if (!Ok) return "<error " + Error + ">";
    if (IsNull) return "<null>";
    switch (DataType) {
      case 1:
      case 3:
        return Text();
      case 7: {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", Float());
        return buffer;
      }
      case 4:
        return Integer() != 0 ? "TRUE" : "FALSE";
      default:
        return std::to_string(Integer());
    }
  }
};

// The parsed and verified tree of Text, as the bench's statement verifies
// it without the Boolean rewrite.
inline TExpTokenTreePtr VerifiedTree(TExpBench& Bench, std::string_view Text) {
  TEvalOptions options;
  options.Owner = TBenchOwner::Statement;
  options.Verify = {.TransformBooleans = false, .AllowUnknownTypes = true};
  return Bench.ParseVerified(Text, options);
}

inline TExpTokenTreePtr PreparedTree(TExpBench& Bench, const TExpToken* Tree, TLocaleID Locale,
                                     TPrepareOptions Options = {}) {
  return TExpTokenTreePtr(PrepareExpTokenTree(Tree, reinterpret_cast<std::intptr_t>(&Bench),
                                              &BenchEvaluateField, Locale, Options));
}

// Evaluates Tree for the bench's record into an outcome.
inline TTextOutcome EvaluateTree(TExpBench& Bench, TExpToken* Tree, TLocaleID Locale = 0) {
  TTextOutcome out;
  try {
    EvaluateExpToken(Tree, nullptr, reinterpret_cast<std::intptr_t>(&Bench), &BenchEvaluateField,
                     Locale);
    out.Ok = true;
    out.IsNull = Tree->IsNull;
    out.DataType = Tree->DataType;
    out.DataSize = Tree->DataSize();
    if (Tree->Value() != nullptr && Tree->DataSize() > 0)
      out.Bytes.assign(Tree->Value(), Tree->Value() + Tree->DataSize());
  } catch (const EVORTAQEngineError& e) {
    out.Error = "engine " + std::to_string(e.ErrorCode());
  } catch (const EMathError& e) {
    out.Error = e.what();
  }
  return out;
}

// Text -> parse -> verify -> [prepare] -> evaluate. A parse or verify error
// is an outcome too ("engine <code>").
inline TTextOutcome EvalText(TExpBench& Bench, std::string_view Text, TLocaleID Locale = 0,
                             bool Prepare = false, TPrepareOptions Options = {}) {
  try {
    TExpTokenTreePtr tree = VerifiedTree(Bench, Text);
    if (Prepare) tree = PreparedTree(Bench, tree.get(), Locale, Options);
    return EvaluateTree(Bench, tree.get(), Locale);
  } catch (const EVORTAQEngineError& e) {
    TTextOutcome out;
    out.Error = "engine " + std::to_string(e.ErrorCode()) + " " + e.ErrorMessage();
    return out;
  } catch (const EMathError& e) {
    TTextOutcome out;
    out.Error = e.what();
    return out;
  }
}

}  // namespace vortaq::testing
