// Numeric and mathematical functions: ABS, SIGN, CEILING, FLOOR, ROUND,
// TRUNCATE, the trigonometric and logarithmic functions, EXP, POWER, SQRT,
// DEGREES, RADIANS, PI and RAND.
//
// Arguments are read in extended precision (GetFloatValue) and results
// stored as doubles, except where a function keeps its argument's type
// (ABS, ROUND, TRUNCATE) or gives integers (SIGN, CEILING, FLOOR). A null
// argument makes the result null (PI and RAND aside).
//
// Floating-point traps are explicit checks. ACOS, ASIN, COT, EXP, LOG and
// LOG10 turn a failure (a result that is not a finite double) into null;
// the others raise it: EInvalidOp for a result that is not a number,
// EOverflow for one beyond the double range, EZeroDivide for a pole.
// CEILING and FLOOR work in 64 bits and raise EInvalidOp beyond them.
//
// RAND draws from a generator of the calling thread, seeded from the
// clock, the process id and the thread id, so trees evaluated on several
// threads at once share no state.
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "exp_function_support.h"
#include "library/os/process.h"
#include "library/values/numeric.h"
#include "library/values/rtl_errors.h"

namespace vortaq::expfunc {

using namespace expvalue;

namespace {

void StoreDouble(TExpToken& Node, double Value) {
  Store<double>(Room(Node, 8), Value);
}

// The double of an extended result, or nothing when it is not a finite
// double (the cases the hardware would have trapped).
bool TryFiniteDouble(long double Value, double& Result) {
  if (!std::isfinite(Value)) return false;
  Result = static_cast<double>(Value);
  return std::isfinite(Result);
}

// The double of an extended result, raising the trap it stands for.
double CheckedDouble(long double Value) {
  if (std::isnan(Value)) throw EInvalidOp();
  const double result = static_cast<double>(Value);
  if (std::isinf(result)) throw EOverflow();
  return result;
}

// The whole number of an extended value as a 64-bit integer; outside that
// range, or for a value that is no number, the invalid operation.
std::int64_t CheckedInt64(long double Value) {
  // 2^63 is exact in a long double; every whole value below it fits.
  constexpr long double kLimit = 9223372036854775808.0L;
  if (!(Value >= -kLimit && Value < kLimit)) throw EInvalidOp();
  return static_cast<std::int64_t>(Value);
}

void EvaluateAbs(TExpToken& Node, const TExpToken& X) {
  const std::uint8_t* p = Bytes(X);
  std::uint8_t* out = Room(Node, X.DataType == ftBCD ? 34 : 8);
  switch (X.DataType) {
    case ftSmallInt: {
      // Wraps as the 16-bit arithmetic does: ABS(-32768) stays -32768.
      const auto v = Load<std::int16_t>(p);
      const auto u = static_cast<std::uint16_t>(v);
      Store<std::uint16_t>(out, v < 0 ? static_cast<std::uint16_t>(0u - u) : u);
      break;
    }
    case ftInteger: {
      const auto v = Load<std::int32_t>(p);
      const auto u = static_cast<std::uint32_t>(v);
      Store<std::uint32_t>(out, v < 0 ? 0u - u : u);
      break;
    }
    case ftLargeInt: {
      const auto v = Load<std::int64_t>(p);
      const auto u = static_cast<std::uint64_t>(v);
      Store<std::uint64_t>(out, v < 0 ? 0u - u : u);
      break;
    }
    case ftWord:
      Store<std::uint16_t>(out, Load<std::uint16_t>(p));
      break;
    case ftFloat:
      Store<double>(out, std::fabs(Load<double>(p)));
      break;
    case ftBCD: {
      const Currency v = LoadCurrency(p);
      // The lowest currency value has no positive counterpart.
      if (v == INT64_MIN) throw EInvalidOp();
      StoreCurrency(out, v < 0 ? -v : v, X.DataDecimals);
      break;
    }
    default:
      break;
  }
}

// ROUND and TRUNCATE: integers unchanged, floats and BCDs to D decimals.
void EvaluateRounding(TExpToken& Node, const TExpToken& X, const TExpToken* Decimals) {
  const bool round = Node.TokenOperator == eoROUND;
  // The decimals argument counts by its low 8 bits.
  const int d = static_cast<std::uint8_t>(ArgInteger(Decimals));
  const std::uint8_t* p = Bytes(X);
  std::uint8_t* out = Room(Node, X.DataType == ftBCD ? 34 : 8);
  switch (X.DataType) {
    case ftSmallInt:
    case ftWord:
      std::memcpy(out, p, 2);
      break;
    case ftInteger:
      std::memcpy(out, p, 4);
      break;
    case ftLargeInt:
      std::memcpy(out, p, 8);
      break;
    case ftFloat: {
      const long double x = Load<double>(p);
      Store<double>(out, static_cast<double>(round ? RoundFloat(d, x) : TruncFloat(d, x)));
      break;
    }
    case ftBCD: {
      const Currency v = LoadCurrency(p);
      const int places = d < 4 ? d : 4;
      StoreCurrency(out, round ? RoundCurr(places, v) : TruncCurr(places, v),
                    round ? Node.DataDecimals : X.DataDecimals);
      break;
    }
    default:
      break;
  }
}

// The functions of one argument that give a double.
void EvaluateMath(TExpToken& Node, long double X) {
  long double r = 0;
  bool catches = false;
  switch (Node.TokenOperator) {
    case eoACOS:
      r = std::acos(X);
      catches = true;
      break;
    case eoASIN:
      r = std::asin(X);
      catches = true;
      break;
    case eoATAN:
      r = std::atan(X);
      break;
    case eoCOS:
      r = std::cos(X);
      break;
    case eoSIN:
      r = std::sin(X);
      break;
    case eoTAN:
      r = std::tan(X);
      break;
    case eoCOT:
      r = 1.0L / std::tan(X);
      catches = true;
      break;
    case eoDEGREES:
      r = X * 180.0L / std::numbers::pi_v<long double>;
      break;
    case eoRADIANS:
      r = X * std::numbers::pi_v<long double> / 180.0L;
      break;
    case eoEXP:
      r = std::exp(X);
      catches = true;
      break;
    case eoLOG:
      r = std::log(X);
      catches = true;
      break;
    case eoLOG10:
      r = std::log10(X);
      catches = true;
      break;
    case eoSQRT:
      r = std::sqrt(X);
      break;
    default:
      return;
  }
  if (!catches) return StoreDouble(Node, CheckedDouble(r));
  double result = 0;
  if (!TryFiniteDouble(r, result)) return SetNullResult(Node);
  StoreDouble(Node, result);
}

double Power(long double A, long double B) {
  if (A == 0 && B < 0) throw EZeroDivide();
  return CheckedDouble(std::pow(A, B));
}

std::mt19937_64& ThreadGenerator() {
  thread_local std::mt19937_64 generator([] {
    const auto clock =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::seed_seq seed{static_cast<std::uint32_t>(clock), static_cast<std::uint32_t>(clock >> 32),
                       OSGetCurrentProcessID(), OSGetCurrentThreadID()};
    return std::mt19937_64(seed);
  }());
  return generator;
}

void EvaluateRand(TExpToken& Node, const TExpEvaluateContext& Context) {
  TExpToken* range = Arg(Node, 0);
  Eval(range, Context);
  std::mt19937_64& generator = ThreadGenerator();
  if (ArgIsNull(range)) {
    // 53 random bits: a double from 0 up to but excluding 1.
    return StoreDouble(Node, static_cast<double>(generator() >> 11) * 0x1.0p-53);
  }
  const std::int32_t n = ArgInteger(range);
  // An empty range (n of 0 or less) has only 0 to give.
  if (n <= 1) return StoreDouble(Node, 0);
  std::uniform_int_distribution<std::int32_t> draw(0, n - 1);
  StoreDouble(Node, draw(generator));
}

}  // namespace

void EvaluateNumericFunction(TExpToken& Node, const TExpEvaluateContext& Context) {
  const TExpOperator op = Node.TokenOperator;
  if (op == eoPI) return StoreDouble(Node, std::numbers::pi);
  if (op == eoRAND) return EvaluateRand(Node, Context);

  TExpToken* x = Arg(Node, 0);
  TExpToken* y = Arg(Node, 1);
  Eval(x, Context);
  const bool twoNumbers = op == eoATAN2 || op == eoPOWER;
  if (twoNumbers || ((op == eoROUND || op == eoTRUNCATE) && y != nullptr)) Eval(y, Context);
  if (ArgIsNull(x) || (twoNumbers && ArgIsNull(y))) return SetNullResult(Node);

  switch (op) {
    case eoABS:
      return EvaluateAbs(Node, *x);
    case eoSIGN: {
      const long double v = ArgFloat(x);
      return Store<std::int32_t>(Room(Node, 4), v < 0 ? -1 : (v > 0 ? 1 : 0));
    }
    case eoCEILING:
    case eoFLOOR: {
      const long double v = ArgFloat(x);
      const long double whole = op == eoCEILING ? std::ceil(v) : std::floor(v);
      return Store<std::int64_t>(Room(Node, 8), CheckedInt64(whole));
    }
    case eoROUND:
    case eoTRUNCATE:
      return EvaluateRounding(Node, *x, y);
    case eoATAN2:
      return StoreDouble(Node, CheckedDouble(std::atan2(ArgFloat(x), ArgFloat(y))));
    case eoPOWER:
      return StoreDouble(Node, Power(ArgFloat(x), ArgFloat(y)));
    default:
      return EvaluateMath(Node, ArgFloat(x));
  }
}

}  // namespace vortaq::expfunc
