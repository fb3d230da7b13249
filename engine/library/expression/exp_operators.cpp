// Operators and predicates: the null rules, the comparable pairs of data
// types, arithmetic by operand types (integers, floats, currency, dates,
// times and timestamps), text joining, partial comparison and the list and
// pattern predicates.
#include "library/expression/exp_operators.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "base/data_types.h"
#include "base/int128.h"
#include "exp_value_access.h"
#include "library/expression/exp_host.h"
#include "library/text/locale_compare.h"
#include "library/text/pattern_match.h"
#include "library/values/bcd.h"
#include "library/values/currency.h"
#include "library/values/day_number.h"
#include "library/values/rtl_errors.h"

namespace vortaq {

using namespace expvalue;

namespace {

// --- Results -----------------------------------------------------------------

void WriteBoolean(TExpToken& Result, bool value) {
  std::uint16_t v = value ? 0xFFFF : 0;  // -1 or 0
  // The fold to the boolean form is for a node typed ftBoolean; a node of another type keeps the
  // raw 0xFFFF or 0.
  if (Result.DataType == ftBoolean) v = NormalizeBoolean(v);
  Store<std::uint16_t>(Room(Result, 2), v);
  // A truth value is not null even when it comes from null operands, so a flag left by an earlier
  // evaluation is cleared.
  Result.IsNull = false;
}

void WriteInt32(TExpToken& Result, std::uint32_t value) {
  Store<std::uint32_t>(Room(Result, 4), value);
}

void WriteInt64(TExpToken& Result, std::uint64_t value) {
  Store<std::uint64_t>(Room(Result, 8), value);
}

void WriteDouble(TExpToken& Result, double value) {
  Store<double>(Room(Result, 8), value);
}

void WriteCurrency(TExpToken& Result, Currency value, std::uint8_t decimals) {
  // The room asked for is a whole TBcd, not just the 64-bit count that the value arrives in.
  StoreCurrency(Room(Result, static_cast<std::int32_t>(sizeof(TBcd))), value, decimals);
}

// The null result of arithmetic: the flag and zeroed bytes.
void MakeNull(TExpToken& Result) {
  Result.IsNull = true;
  ZeroValue(Result, 8);
}

// --- Checked arithmetic --------------------------------------------------------

// A float result as the floating-point unit would store it: an overflow, or
// a value that is not a number made from operands that are numbers, is the
// unit's trap.
double CheckedDouble(long double r, long double a, long double b) {
  // A NaN operand passes through as a NaN. One made from two numbers raises, such as infinity
  // minus infinity.
  if (std::isnan(r)) {
    if (!std::isnan(a) && !std::isnan(b)) throw EInvalidOp();
    return static_cast<double>(r);
  }
  if (std::isinf(r)) {
    if (!std::isinf(a) && !std::isinf(b)) throw EOverflow();
    return static_cast<double>(r);
  }
  // A finite long double can lie beyond the range of a double where the type is wider: 1e308 * 10
  // is 1e309 there. It has to be caught before the cast.
  if (std::fabs(r) > static_cast<long double>(DBL_MAX)) throw EOverflow();
  return static_cast<double>(r);
}

Currency CheckedCurrency(Int128 v) {
  // The count is in ten-thousandths, so 64 bits reach about 922 trillion either side of zero.
  // Callers compute in Int128 so that an excess is still visible here, before the narrowing cast.
  if (v > INT64_MAX || v < INT64_MIN) throw EInvalidOp();
  return static_cast<Currency>(v);
}

// n / d rounded half to even to a whole number (d != 0), as currency.
Currency DivideToCurrency(Int128 n, Int128 d) {
  // The sign is set aside and the division runs on unsigned magnitudes, since negating the lowest
  // Int128 would overflow. Rounding is therefore the same on both sides of zero.
  const bool negative = (n < 0) != (d < 0);
  const UInt128 un = n < 0 ? UInt128{0} - static_cast<UInt128>(n) : static_cast<UInt128>(n);
  const UInt128 ud = d < 0 ? UInt128{0} - static_cast<UInt128>(d) : static_cast<UInt128>(d);
  UInt128 q = un / ud;
  const UInt128 r = un % ud;
  // Comparing r with d - r finds the half without doubling r, which could overflow. For 5 / 2, q
  // is 2 and r equals rest, and the even q stays 2; for 7 / 2, q is 3 at the same tie and becomes
  // 4.
  const UInt128 rest = ud - r;
  if (r > rest || (r == rest && (q & 1) != 0)) ++q;
  // Exactly 2^63 is let through because its negative is INT64_MIN, which fits; the positive one is
  // refused by CheckedCurrency. The test also keeps the cast to Int128 in range.
  if (q > (UInt128{1} << 63)) throw EInvalidOp();
  const Int128 s = negative ? -static_cast<Int128>(q) : static_cast<Int128>(q);
  return CheckedCurrency(s);
}

// --- Operand reading -----------------------------------------------------------

bool IsDateOrTime(std::uint8_t type) {
  // ftTimeStamp is left out because it is held as a double, while dates and times are 32-bit
  // integers.
  return type == ftDate || type == ftTime;
}

std::int64_t IntegerOf(const TExpToken& t) {
  return LoadInteger(t.DataType, Bytes(t));
}

// A 32-bit operand of date and time arithmetic: a large integer gives its
// low 32 bits.
std::uint32_t Low32Of(const TExpToken& t) {
  return static_cast<std::uint32_t>(LoadInteger(t.DataType, Bytes(t)));
}

std::int32_t Int32Of(const TExpToken& t) {
  return Load<std::int32_t>(Bytes(t));
}

// Reads the bytes as a double without looking at DataType, so the caller must have tested the
// type. The callers here pass timestamps; mixed numeric operands go through FloatOf.
double DoubleOf(const TExpToken& t) {
  return Load<double>(Bytes(t));
}

Currency CurrencyOf(const TExpToken& t) {
  return LoadCurrency(Bytes(t));
}

// A numeric operand in extended precision.
long double FloatOf(const TExpToken& t) {
  return GetFloatValue(t.DataType, Bytes(t));
}

// --- Comparisons ---------------------------------------------------------------

bool IsOrdering(TExpOperator op) {
  return op == eoGT || op == eoLT || op == eoGE || op == eoLE;
}

// Built on < alone, so a pair with a NaN comes out as 0, as if equal. Callers that compare
// floating values must also set unordered, which Decide tests first.
template <typename T>
int ThreeWay(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The outcome of a comparison; an unordered pair (a NaN) is only unequal.
bool Decide(TExpOperator op, int c, bool unordered) {
  if (unordered) return op == eoNE;
  switch (op) {
    case eoEQ:
      return c == 0;
    case eoNE:
      return c != 0;
    case eoGT:
      return c > 0;
    case eoLT:
      return c < 0;
    case eoGE:
      return c >= 0;
    // eoLE is what remains here, since Compare is reached with the six comparison operators alone.
    default:
      return c <= 0;
  }
}

bool IsTruthType(std::uint8_t type) {
  return type == ftBoolean || IsIntegerType(type);
}

bool TruthOf(const TExpToken& t) {
  if (t.DataType == ftBoolean) return IsTrue(t);
  // Any nonzero integer counts as true, so 1, -1 and 7 are all equal to a true boolean.
  return IntegerOf(t) != 0;
}

// Compares two operands of a listed pair; false for a pair without a rule.
bool CompareValues(TExpOperator op, const TExpToken& l, const TExpToken& r, TLocaleID locale,
                   int& c, bool& unordered) {
  const std::uint8_t lt = l.DataType;
  const std::uint8_t rt = r.DataType;
  unordered = false;
  if (IsTextType(lt)) {
    // Compare sends text orderings on even when an operand is null, so a right side typed
    // ftUnknown can be met here; >= and <= then compare with the text it yields.
    if (!IsTextType(rt) && !(rt == ftUnknown && (op == eoGE || op == eoLE))) return false;
    c = LocaleCompareText(locale, Text(l), Text(r), TextCase::Sensitive);
    return true;
  }
  if (lt == ftDate && rt == ftDate) {
    c = ThreeWay(Int32Of(l), Int32Of(r));
    return true;
  }
  if ((lt == ftDate && rt == ftTimeStamp) || (lt == ftTimeStamp && rt == ftDate) ||
      (lt == ftTimeStamp && rt == ftTimeStamp)) {
    // A date is a day count and a timestamp is in milliseconds, so the date is scaled up and
    // compares as the midnight that starts its day. A timestamp later on that day is greater than
    // the date.
    const double a = lt == ftDate ? static_cast<double>(Int32Of(l)) * kMSecsPerDay : DoubleOf(l);
    const double b = rt == ftDate ? static_cast<double>(Int32Of(r)) * kMSecsPerDay : DoubleOf(r);
    unordered = std::isnan(a) || std::isnan(b);
    c = ThreeWay(a, b);
    return true;
  }
  if (lt == ftTime && rt == ftTime) {
    c = ThreeWay(Int32Of(l), Int32Of(r));
    return true;
  }
  if ((lt == ftBoolean && IsTruthType(rt)) || (rt == ftBoolean && IsTruthType(lt))) {
    // Truth values have equality but no order. The operands are reduced to true or false first, so
    // 5 = TRUE holds although the stored numbers differ.
    if (op != eoEQ && op != eoNE) return false;
    c = TruthOf(l) == TruthOf(r) ? 0 : 1;
    return true;
  }
  if (IsNumericType(lt) && IsNumericType(rt)) {
    if (lt == ftFloat || rt == ftFloat) {
      // A BCD meets a float as its count of ten-thousandths.
      long double a = FloatOf(l);
      long double b = FloatOf(r);
      if (lt == ftBCD || rt == ftBCD) {
        // The float is scaled up rather than the count down, which keeps the BCD side a whole
        // number: 0.1 as a BCD is exactly 1000, while 1000 / 10000 would have to be rounded.
        a = lt == ftBCD ? static_cast<long double>(CurrencyOf(l)) : a * 10000.0L;
        b = rt == ftBCD ? static_cast<long double>(CurrencyOf(r)) : b * 10000.0L;
      }
      unordered = std::isnan(a) || std::isnan(b);
      c = ThreeWay(a, b);
    } else if (lt == ftBCD || rt == ftBCD) {
      // Two BCDs of the engine's own form at the same places order as
      // their figures, undecoded.
      TPackedFigures x;
      TPackedFigures y;
      if (lt == ftBCD && rt == ftBCD && PackedFiguresOf(Bytes(l), x) &&
          PackedFiguresOf(Bytes(r), y) && x.Places == y.Places) {
        c = ComparePackedFigures(x, y);
        return true;
      }
      // Both sides become counts of ten-thousandths: the integer 3 against the BCD 2.5 is 30000
      // against 25000. A large integer times 10000 can pass 64 bits, hence Int128.
      const Int128 a = lt == ftBCD ? Int128{CurrencyOf(l)} : Int128{IntegerOf(l)} * 10000;
      const Int128 b = rt == ftBCD ? Int128{CurrencyOf(r)} : Int128{IntegerOf(r)} * 10000;
      c = ThreeWay(a, b);
    } else {
      c = ThreeWay(IntegerOf(l), IntegerOf(r));
    }
    return true;
  }
  if (IsBytesType(lt) && IsBytesType(rt)) {
    if (op != eoEQ && op != eoNE) return false;
    // The first DataSize-of-left bytes; bytes past a buffer read as zero.
    const std::int32_t n = l.DataSize() > 0 ? l.DataSize() : 0;
    const std::uint8_t* a = l.Value();
    const std::uint8_t* b = r.Value();
    // The left operand sets the length: 1 2 equals 1 2 9, while 1 2 9 against a two-byte buffer of
    // 1 2 meets 9 with 0 and differs.
    c = 0;
    for (std::int32_t i = 0; i < n && c == 0; ++i) {
      const std::uint8_t x = (a != nullptr && i < l.ValueBufferSize()) ? a[i] : 0;
      const std::uint8_t y = (b != nullptr && i < r.ValueBufferSize()) ? b[i] : 0;
      c = ThreeWay(x, y);
    }
    return true;
  }
  return false;
}

void Compare(TExpOperator op, const TExpToken& l, const TExpToken& r, TLocaleID locale,
             TExpToken& result) {
  // Nulls are settled here as true or false: null = null and null >= null are true for numbers,
  // null <> 5 is true, null > 5 is false. An ordering with a text on the left is the exception and
  // goes on to compare the texts.
  if ((l.IsNull || r.IsNull) && !(IsOrdering(op) && IsTextType(l.DataType))) {
    const bool both = l.IsNull && r.IsNull;
    bool v = false;
    switch (op) {
      case eoEQ:
      case eoGE:
      case eoLE:
        v = both;
        break;
      case eoNE:
        v = !both;
        break;
      default:
        v = false;
        break;
    }
    WriteBoolean(result, v);
    return;
  }
  int c = 0;
  bool unordered = false;
  // A pair without a rule leaves the result node untouched, so a caller that reads it afterwards
  // must have put a value there first, as EvaluateIn does.
  if (!CompareValues(op, l, r, locale, c, unordered)) return;
  // A folded constant that could not hold its value exactly: being equal
  // to the value it holds is being just below or above the one it stands
  // for (nothing of the compared type lies in between).
  if (c == 0 && (l.InvalidSide | r.InvalidSide) != 0) {
    // If the right constant has side 1, it stands for slightly more than it holds. The difference
    // 0 - 1 is negative, so the left operand counts as less: = fails and < holds.
    c = NormalizeCompareResult(l.InvalidSide - r.InvalidSide);
  }
  WriteBoolean(result, Decide(op, c, unordered));
}

// --- Texts ------------------------------------------------------------------------

// Left text then right text, cut to the node's DataSize (which the walk set
// to the sum of the operands' sizes).
void JoinTexts(const TExpToken& l, const TExpToken& r, TExpToken& result) {
  const std::string_view a = Text(l);
  const std::string_view b = Text(r);
  if (result.DataSize() < 1) result.SetDataSize(1);
  // One byte is kept for the closing zero. With a DataSize of 6 the room is 5, so "abc" and "defg"
  // give n = 3 and m = 2, and the result is "abcde".
  const std::size_t room = static_cast<std::size_t>(result.DataSize()) - 1;
  char* out = reinterpret_cast<char*>(Room(result, result.DataSize()));
  const std::size_t n = a.size() < room ? a.size() : room;
  const std::size_t m = b.size() < room - n ? b.size() : room - n;
  // An empty view may have a null data pointer, which memmove must not be given even for zero
  // bytes.
  if (n != 0) std::memmove(out, a.data(), n);
  if (m != 0) std::memmove(out + n, b.data(), m);
  out[n + m] = 0;
}

// --- Arithmetic ---------------------------------------------------------------------

// Date, time and timestamp arithmetic; false when neither operand is one.
bool DateTimeArithmetic(TExpOperator op, const TExpToken& l, const TExpToken& r,
                        TExpToken& result) {
  const std::uint8_t lt = l.DataType;
  const std::uint8_t rt = r.DataType;
  const bool lInt = IsIntegerType(lt);
  const bool rInt = IsIntegerType(rt);
  if (op == eoADD) {
    // This test must precede the general one below, which would also accept the pair but cut the
    // large integer to 32 bits. With the large integer on the right, the general case applies and
    // the result has 32 bits.
    if (lt == ftLargeInt && IsDateOrTime(rt)) {
      WriteInt64(result, static_cast<std::uint64_t>(IntegerOf(l)) +
                             static_cast<std::uint64_t>(static_cast<std::int64_t>(Int32Of(r))));
      return true;
    }
    if ((IsDateOrTime(lt) && rInt) || (lInt && IsDateOrTime(rt))) {
      const std::uint32_t a =
          IsDateOrTime(lt) ? static_cast<std::uint32_t>(Int32Of(l)) : Low32Of(l);
      const std::uint32_t b =
          IsDateOrTime(rt) ? static_cast<std::uint32_t>(Int32Of(r)) : Low32Of(r);
      // Unsigned addition wraps where signed overflow would be undefined, and negative steps still
      // work: day 10 plus -3, held as 0xFFFFFFFD, gives 7.
      WriteInt32(result, a + b);
      return true;
    }
    // The integer is taken in the timestamp's own unit, milliseconds, so adding 1000 moves it by
    // one second.
    if ((lt == ftTimeStamp && rInt) || (lInt && rt == ftTimeStamp)) {
      const long double a =
          lt == ftTimeStamp ? DoubleOf(l) : static_cast<long double>(IntegerOf(l));
      const long double b =
          rt == ftTimeStamp ? DoubleOf(r) : static_cast<long double>(IntegerOf(r));
      WriteDouble(result, CheckedDouble(a + b, a, b));
      return true;
    }
    return false;
  }
  if (op != eoSUB) return false;
  // Two dates or two times give their difference, and an integer steps back from either; a date
  // with a time has no rule. Day 10 minus day 13 wraps to 0xFFFFFFFD, which reads as -3.
  if (IsDateOrTime(lt) && (rInt || rt == lt)) {
    const std::uint32_t a = static_cast<std::uint32_t>(Int32Of(l));
    const std::uint32_t b = rInt ? Low32Of(r) : static_cast<std::uint32_t>(Int32Of(r));
    WriteInt32(result, a - b);
    return true;
  }
  // Each right operand is brought to milliseconds before the subtraction. A date is multiplied by
  // the length of a day, while a time and an integer are taken as they stand.
  if (lt == ftTimeStamp) {
    long double b = 0;
    if (rInt) {
      b = static_cast<long double>(IntegerOf(r));
    } else if (rt == ftTimeStamp) {
      b = DoubleOf(r);
    } else if (rt == ftDate) {
      b = static_cast<long double>(Int32Of(r)) * kMSecsPerDay;
    } else if (rt == ftTime) {
      b = Int32Of(r);
    } else {
      return false;
    }
    const long double a = DoubleOf(l);
    WriteDouble(result, CheckedDouble(a - b, a, b));
    return true;
  }
  return false;
}

void FloatArithmetic(TExpOperator op, long double a, long double b, TExpToken& result) {
  long double r = 0;
  switch (op) {
    case eoADD:
      r = a + b;
      break;
    case eoSUB:
      r = a - b;
      break;
    case eoMUL:
      r = a * b;
      break;
    default:
      // A zero divisor gives null instead of an error, and the return keeps 0 / 0 from reaching
      // CheckedDouble, which would raise for the NaN.
      if (b == 0) {
        result.IsNull = true;
        return;
      }
      r = a / b;
      break;
  }
  WriteDouble(result, CheckedDouble(r, a, b));
}

// A BCD with a float: through the currency count, as a double.
void CurrencyFloatArithmetic(TExpOperator op, const TExpToken& l, const TExpToken& r,
                             TExpToken& result) {
  const bool leftBCD = l.DataType == ftBCD;
  // count is the BCD side and f the float side, wherever they stood. Addition and multiplication
  // don't care, but subtraction and division must look at leftBCD to restore the order.
  const long double count = static_cast<long double>(CurrencyOf(leftBCD ? l : r));
  const long double f = FloatOf(leftBCD ? r : l);
  long double v = 0;
  switch (op) {
    case eoADD:
      v = (count + f * 10000.0L) / 10000.0L;
      break;
    case eoSUB:
      // For the BCD 2.5 minus 1.0 this is (25000 - 10000) / 10000 = 1.5; with the sides exchanged
      // it is -1.5.
      v = leftBCD ? (count - f * 10000.0L) / 10000.0L : (f * 10000.0L - count) / 10000.0L;
      break;
    case eoMUL:
      // The factor of 10000 is in the product once, so one division removes it: 25000 * 2 / 10000
      // = 5.
      v = count * f / 10000.0L;
      break;
    default: {
      const long double divisor = leftBCD ? f : count;
      if (divisor == 0) {
        result.IsNull = true;
        return;
      }
      // With the count below the line, the float is scaled so that the factors cancel: 5.0 / 2.5
      // is 50000 / 25000 = 2.
      v = leftBCD ? count / 10000.0L / f : f * 10000.0L / count;
      break;
    }
  }
  WriteDouble(result, CheckedDouble(v, count, f));
}

void CurrencyArithmetic(TExpOperator op, const TExpToken& l, const TExpToken& r,
                        TExpToken& result) {
  const bool leftBCD = l.DataType == ftBCD;
  const bool rightBCD = r.DataType == ftBCD;
  // The result takes the places of the left BCD, and those of the right one only when the left is
  // an integer.
  const std::uint8_t decimals = leftBCD ? l.DataDecimals : r.DataDecimals;
  // Currency counts; an integer operand stays a whole number n here.
  const Int128 a = leftBCD ? Int128{CurrencyOf(l)} : Int128{IntegerOf(l)};
  const Int128 b = rightBCD ? Int128{CurrencyOf(r)} : Int128{IntegerOf(r)};
  const Int128 a4 = leftBCD ? a : a * 10000;  // as counts of ten-thousandths
  const Int128 b4 = rightBCD ? b : b * 10000;
  Currency v = 0;
  switch (op) {
    case eoADD:
      v = CheckedCurrency(a4 + b4);
      break;
    case eoSUB:
      v = CheckedCurrency(a4 - b4);
      break;
    case eoMUL:
      // count × n is exact; count × count carries four places too many.
      v = leftBCD && rightBCD ? CurrMultiply(CurrencyOf(l), CurrencyOf(r)) : CheckedCurrency(a * b);
      break;
    default:
      if (b4 == 0) {
        result.IsNull = true;
        return;
      }
      // Dividing one count by another cancels the scale, so the mixed case multiplies the dividend
      // by 10000 once more. For 1 / 2.5 that is 100000000 / 25000 = 4000, the count of 0.4.
      v = leftBCD && rightBCD ? CurrDivide(CurrencyOf(l), CurrencyOf(r))
                              : DivideToCurrency(a4 * 10000, b4);
      break;
  }
  WriteCurrency(result, v, decimals);
}

void NumericArithmetic(TExpOperator op, const TExpToken& l, const TExpToken& r, TExpToken& result) {
  const std::uint8_t lt = l.DataType;
  const std::uint8_t rt = r.DataType;
  // The wider kind decides: a float on either side makes the result a double, otherwise a BCD on
  // either side makes it currency, and integer arithmetic is left for the rest.
  if (lt == ftFloat || rt == ftFloat) {
    if (lt == ftBCD || rt == ftBCD) {
      CurrencyFloatArithmetic(op, l, r, result);
    } else {
      FloatArithmetic(op, FloatOf(l), FloatOf(r), result);
    }
    return;
  }
  if (lt == ftBCD || rt == ftBCD) {
    CurrencyArithmetic(op, l, r, result);
    return;
  }
  const std::int64_t a = IntegerOf(l);
  const std::int64_t b = IntegerOf(r);
  // Division of integers gives a double, so 7 / 2 is 3.5 and not 3. No overflow check is needed,
  // as a quotient of two 64-bit integers fits a double easily.
  if (op == eoDIV) {
    if (b == 0) {
      result.IsNull = true;
      return;
    }
    WriteDouble(result,
                static_cast<double>(static_cast<long double>(a) / static_cast<long double>(b)));
    return;
  }
  // The work is done in 64 unsigned bits and wraps without an error. Unless an operand is
  // ftLargeInt the low 32 bits are kept, so 2147483647 + 1 gives 0x80000000, which reads as
  // -2147483648.
  const bool wide = lt == ftLargeInt || rt == ftLargeInt;
  const auto ua = static_cast<std::uint64_t>(a);
  const auto ub = static_cast<std::uint64_t>(b);
  std::uint64_t v = 0;
  switch (op) {
    case eoADD:
      v = ua + ub;
      break;
    case eoSUB:
      v = ua - ub;
      break;
    default:
      v = ua * ub;
      break;
  }
  if (wide) {
    WriteInt64(result, v);
  } else {
    WriteInt32(result, static_cast<std::uint32_t>(v));
  }
}

void Modulo(const TExpToken& l, const TExpToken& r, TExpToken& result) {
  if (!IsIntegerType(l.DataType) || !IsIntegerType(r.DataType)) return;
  const std::int64_t a = IntegerOf(l);
  const std::int64_t b = IntegerOf(r);
  if (b == 0) {
    result.IsNull = true;
    return;
  }
  // Truncated toward zero, the sign of the dividend; x mod -1 is 0 (the
  // one quotient that does not fit).
  const std::int64_t m = b == -1 ? 0 : a % b;
  // The width follows the same rule as in NumericArithmetic: 64 bits when either operand is
  // ftLargeInt, else 32.
  if (l.DataType == ftLargeInt || r.DataType == ftLargeInt) {
    WriteInt64(result, static_cast<std::uint64_t>(m));
  } else {
    WriteInt32(result, static_cast<std::uint32_t>(m));
  }
}

void Arithmetic(TExpOperator op, const TExpToken& l, const TExpToken& r, TExpToken& result) {
  const bool text = IsTextType(l.DataType) || IsTextType(r.DataType);
  // Joining is settled before the null test below, so a null operand does not by itself make the
  // joined text null. A text plus something that is not a text ends here without a result.
  if (op == eoADD && text) {
    if (IsTextType(l.DataType) && IsTextType(r.DataType)) JoinTexts(l, r, result);
    return;
  }
  if (l.IsNull || r.IsNull) {
    MakeNull(result);
    return;
  }
  if (op == eoMOD) {
    Modulo(l, r, result);
    return;
  }
  // DateTimeArithmetic writes nothing when it returns false, so the numeric rules can still take
  // the pair.
  if (DateTimeArithmetic(op, l, r, result)) return;
  if (IsNumericType(l.DataType) && IsNumericType(r.DataType)) NumericArithmetic(op, l, r, result);
}

// --- Predicates ---------------------------------------------------------------------

// A zero-terminated view of a text node: its own buffer when the text ends
// with a zero inside it, else a copy.
const char* TerminatedText(const TExpToken& t, std::string& copy) {
  const std::string_view s = Text(t);
  if (s.data() == nullptr) return "";
  // The size test comes first because the byte after the text may be read only if it lies inside
  // the buffer.
  if (static_cast<std::int32_t>(s.size()) < t.ValueBufferSize() && s.data()[s.size()] == 0)
    return s.data();
  // The pointer now belongs to copy, so the caller must keep that string alive and unchanged while
  // it uses the result. EvaluateLike holds one string for each of its two texts.
  copy.assign(s);
  return copy.c_str();
}

void EvaluateLike(TExpToken& node, const TExpEvaluateContext& context) {
  TExpToken* value = node.GetArgumentExpToken(0);
  TExpToken* pattern = node.GetArgumentExpToken(1);
  TExpToken* escape = node.GetArgumentExpToken(2);
  EvaluateExpToken(value, context);
  EvaluateExpToken(pattern, context);
  // The grammar takes any primary after ESCAPE: one that is not a constant
  // is computed, so a column gives its own first character.
  if (escape != nullptr && escape->TokenType != etCONST) EvaluateExpToken(escape, context);
  bool match = false;
  if (value != nullptr && pattern != nullptr && !value->IsNull && !pattern->IsNull) {
    // The first byte of the escape text is used, and 0 is passed when there is no ESCAPE operand.
    const char esc = escape != nullptr ? static_cast<char>(Bytes(*escape)[0]) : 0;
    std::string textCopy, patternCopy;
    match = SQLLikeMatch(context.Locale, TerminatedText(*value, textCopy),
                         TerminatedText(*pattern, patternCopy), esc);
  }
  // A null value or pattern leaves match false, so LIKE gives false and NOT LIKE gives true.
  WriteBoolean(node, node.TokenOperator == eoNOTLIKE ? !match : match);
}

void EvaluateIn(TExpToken& node, const TExpEvaluateContext& context) {
  TExpToken* value = node.GetArgumentExpToken(0);
  EvaluateExpToken(value, context);
  bool found = false;
  // The node itself receives the result of each comparison below. It must start as false, because
  // an item without a comparison rule leaves it as it is.
  WriteBoolean(node, false);
  if (value != nullptr) {
    // The loop ends at the first match, and the items after it are not evaluated.
    for (std::size_t i = 1; i < node.ArgumentCount() && !found; ++i) {
      TExpToken* item = node.GetArgumentExpToken(i);
      if (item == nullptr) continue;
      EvaluateExpToken(item, context);
      // The equality rules of Compare apply to each item, so a null value is found in a list that
      // has a null item.
      EvaluateBinaryOperator(eoEQ, *value, *item, context.Locale, node);
      found = IsTrue(node);
    }
  }
  WriteBoolean(node, node.TokenOperator == eoNOTIN ? !found : found);
}

void EvaluateSubSelectIn(TExpToken& node, const TExpEvaluateContext& context) {
  const TExpToken* placeholder = node.GetArgumentExpToken(1);
  // The query hangs on the second argument. If there is none, the count below stays 0, so the IN
  // form gives false and the NOT IN form true.
  auto* query =
      placeholder != nullptr ? dynamic_cast<TExpQuery*>(placeholder->SourceObject) : nullptr;
  // A plain column is looked up among the sub-select's values when it
  // keeps them for this run: also right where the row is not the one its
  // statement reads (a cursor's filter verifying a record).
  TExpToken* value = node.GetArgumentExpToken(0);
  if (query != nullptr && value != nullptr && value->TokenType == etFIELD &&
      query->SubSelectLooksUpValues()) {
    EvaluateExpToken(value, context);
    bool found = false;
    // A false return means the lookup gave no answer; control then falls through to the row count.
    if (query->SubSelectContains(*value, found)) {
      WriteBoolean(node, node.TokenOperator == eoSUBIN ? found : !found);
      return;
    }
  }
  std::int32_t count = 0;
  if (query != nullptr) {
    // The node is handed to the query before the result rows are counted, and a count above zero
    // means the value is in. Without a result table the count stays 0.
    query->BuildSubSelectFilter(&node);
    if (TExpCursorServices* rows = query->ResultTable()) count = rows->GetRecordCount();
  }
  WriteBoolean(node, node.TokenOperator == eoSUBIN ? count > 0 : count == 0);
}

void EvaluateBetween(TExpToken& node, const TExpEvaluateContext& context) {
  TExpToken* value = node.GetArgumentExpToken(0);
  TExpToken* lower = node.GetArgumentExpToken(1);
  TExpToken* upper = node.GetArgumentExpToken(2);
  EvaluateExpToken(value, context);
  EvaluateExpToken(lower, context);
  EvaluateExpToken(upper, context);
  bool inside = false;
  WriteBoolean(node, false);
  if (value != nullptr && lower != nullptr && upper != nullptr) {
    EvaluateBinaryOperator(eoGE, *value, *lower, context.Locale, node);
    // Both bounds are inclusive: 5 between 5 and 9 passes each test. The upper one is compared
    // only if the lower one held; otherwise the node is already false.
    if (IsTrue(node)) EvaluateBinaryOperator(eoLE, *value, *upper, context.Locale, node);
    inside = IsTrue(node);
  }
  // NOT BETWEEN is the plain opposite, so a null number against 1 and 5 fails the lower test and
  // counts as not between.
  WriteBoolean(node, node.TokenOperator == eoNOTBETWEEN ? !inside : inside);
}

}  // namespace

void EvaluateUnaryOperator(TExpOperator Operator, const TExpToken& Operand, TExpToken& Result) {
  if (Operator == eoNOT) {
    WriteBoolean(Result, !IsTrue(Operand));
    return;
  }
  if (Operator != eoMINUS && Operator != eoPLUS) return;
  if (Operand.IsNull) {
    Result.IsNull = true;
    return;
  }
  const bool negate = Operator == eoMINUS;
  const std::uint8_t* p = Bytes(Operand);
  switch (Operand.DataType) {
    case ftDate:
    case ftTime:
    case ftInteger: {
      const auto v = Load<std::uint32_t>(p);
      // Unsigned negation wraps, so the lowest 32-bit integer gives itself back without undefined
      // behaviour.
      WriteInt32(Result, negate ? 0u - v : v);
      break;
    }
    case ftSmallInt:
    case ftWord: {
      const auto v = Load<std::uint16_t>(p);
      // The subtraction runs in a wider type and is cut back to 16 bits: a small integer 5 becomes
      // 0xFFFB, which reads as -5.
      Store<std::uint16_t>(Room(Result, 2), static_cast<std::uint16_t>(negate ? 0u - v : v));
      break;
    }
    case ftFloat:
    case ftTimeStamp: {
      const double v = Load<double>(p);
      WriteDouble(Result, negate ? -v : v);
      break;
    }
    case ftLargeInt: {
      const auto v = Load<std::uint64_t>(p);
      WriteInt64(Result, negate ? std::uint64_t{0} - v : v);
      break;
    }
    case ftBCD: {
      const Currency v = LoadCurrency(p);
      // Negated in 128 bits, so the lowest count, whose opposite does not fit, is refused by
      // CheckedCurrency instead of overflowing.
      WriteCurrency(Result, negate ? CheckedCurrency(-Int128{v}) : v, Operand.DataDecimals);
      break;
    }
    default:
      break;
  }
}

// Both operands must already be computed: nothing here evaluates a token, unlike in
// EvaluatePredicate. An operator outside the listed ones leaves Result unchanged.
void EvaluateBinaryOperator(TExpOperator Operator, const TExpToken& Left, const TExpToken& Right,
                            TLocaleID Locale, TExpToken& Result) {
  switch (Operator) {
    case eoAND:
      WriteBoolean(Result, IsTrue(Left) && IsTrue(Right));
      break;
    case eoOR:
      WriteBoolean(Result, IsTrue(Left) || IsTrue(Right));
      break;
    case eoEQ:
    case eoNE:
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
      Compare(Operator, Left, Right, Locale, Result);
      break;
    case eoADD:
    case eoSUB:
    case eoMUL:
    case eoDIV:
    case eoMOD:
      Arithmetic(Operator, Left, Right, Result);
      break;
    default:
      break;
  }
}

// Right stands before Left in this parameter list, the reverse of EvaluateBinaryOperator, so calls
// must not copy the order from there.
void EvaluatePartialCompare(TExpOperator Operator, std::uint16_t PartialLength,
                            bool CaseInsensitive, TLocaleID Locale, TExpToken& Result,
                            const TExpToken& Right, const TExpToken& Left) {
  if (Operator != eoEQ && Operator != eoNE) return;
  bool equal = false;
  if (Left.IsNull || Right.IsNull) {
    // Two nulls are equal and a null differs from any value, as in Compare.
    equal = Left.IsNull && Right.IsNull;
  } else if (Left.DataType != ftUnknown && Right.DataType != ftUnknown) {
    std::string_view a = Text(Left);
    std::string_view b = Text(Right);
    // A length of 0 compares the whole texts. Otherwise both are cut to that many bytes, so with 2
    // "abcd" equals "abx"; a shorter text is kept whole.
    if (PartialLength != 0) {
      a = a.substr(0, PartialLength);
      b = b.substr(0, PartialLength);
    }
    equal = LocaleCompareText(Locale, a, b,
                              CaseInsensitive ? TextCase::Ignore : TextCase::Sensitive) == 0;
  }
  WriteBoolean(Result, Operator == eoEQ ? equal : !equal);
}

// The arguments are evaluated inside the predicate functions. Each of those also handles its
// negated operator, so both forms of a pair share a branch.
void EvaluatePredicate(TExpToken& Token, const TExpEvaluateContext& Context) {
  switch (Token.TokenOperator) {
    case eoLIKE:
    case eoNOTLIKE:
      EvaluateLike(Token, Context);
      break;
    case eoIN:
    case eoNOTIN:
      EvaluateIn(Token, Context);
      break;
    case eoSUBIN:
    case eoNOTSUBIN:
      EvaluateSubSelectIn(Token, Context);
      break;
    case eoBETWEEN:
    case eoNOTBETWEEN:
      EvaluateBetween(Token, Context);
      break;
    default:
      break;
  }
}

}  // namespace vortaq
