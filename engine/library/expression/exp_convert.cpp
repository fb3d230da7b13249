// Conversions between data types: the in-place conversion matrix of field
// values, CAST of one node's value into another node, and the saturating
// conversion of folded constants.
#include "library/expression/exp_convert.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_types.h"
#include "base/int128.h"
#include "exp_value_access.h"
#include "library/expression/exp_evaluate.h"
#include "library/values/currency.h"
#include "library/values/date_time.h"
#include "library/values/day_number.h"
#include "library/values/format_settings.h"
#include "library/values/number_text.h"
#include "library/values/rtl_errors.h"
#include "library/values/stored_value.h"
#include "library/values/text_forms.h"

namespace vortaq {

using namespace expvalue;

namespace {

// Bytes of the fixed-size forms; 0 for strings, BLOBs and bytes.
std::size_t FixedSize(std::uint8_t type) {
  // Callers take the larger of this and the declared size, so a 0 here leaves the declared size in
  // charge.
  switch (type) {
    case ftBoolean:
    case ftSmallInt:
    case ftWord:
      return 2;
    case ftDate:
    case ftInteger:
    case ftTime:
      return 4;
    case ftFloat:
    case ftTimeStamp:
    case ftLargeInt:
      return 8;
    case ftBCD:
      return sizeof(TBcd);
    default:
      return 0;
  }
}

// There is no bounds check: the buffer needs room for the text and one terminating zero.
// CastExpTokenValue provides at least 513 bytes for this.
void PutText(std::uint8_t* buffer, std::string_view text) {
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = 0;
}

// Today's date by the local clock.
std::int32_t LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  std::int32_t day = 0;
  // The C library counts years from 1900 and months from 0. A date that cannot be encoded gives
  // day 0.
  if (!TryEncodeDayNumber(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, day)) return 0;
  return day;
}

// The day and the milliseconds of a timestamp, its millisecond count
// rounded half to even first; false when it is not a number or far outside
// any day number.
bool SplitTimeStamp(double value, std::int32_t& day, std::int32_t& ms) {
  // Below 9e15 a double still holds every whole number exactly, and the day count fits 32 bits.
  if (!std::isfinite(value) || std::fabs(value) > 9e15) return false;
  double whole = std::floor(value);
  const double fraction = value - whole;
  // 2.5 stays 2 and 3.5 becomes 4. Since whole is a floor, -2.5 starts from -3, which is odd, and
  // becomes -2.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0)) whole += 1;
  const auto count = static_cast<std::int64_t>(whole);
  std::int64_t d = count / kMSecsPerDay;
  std::int64_t rest = count % kMSecsPerDay;
  // Division truncates towards zero, so a moment before day 0 is moved to the day before: -1
  // becomes day -1 with the last millisecond of that day.
  if (rest < 0) {
    rest += kMSecsPerDay;
    --d;
  }
  day = static_cast<std::int32_t>(d);
  ms = static_cast<std::int32_t>(rest);
  return true;
}

// The whole part of a float as a 64-bit integer; false when it is not a
// number or lies outside the 64-bit range.
bool TruncToInt64(long double value, std::int64_t& result) {
  if (!std::isfinite(value)) return false;
  const long double t = std::trunc(value);
  // The upper bound is excluded because 2^63 itself does not fit, while -2^63 does.
  if (t < -9223372036854775808.0L || t >= 9223372036854775808.0L) return false;
  result = static_cast<std::int64_t>(t);
  return true;
}

// The low 16, 32 or all 64 bits of an integer in an integer form.
void StoreIntegerAs(std::uint8_t type, std::uint8_t* buffer, std::int64_t value) {
  // Higher bits are dropped without any failure: 70000 stored as ftSmallInt becomes 4464, and -1
  // as ftWord becomes 65535. Callers that need clamping use Saturate first.
  const auto bits = static_cast<std::uint64_t>(value);
  switch (type) {
    case ftSmallInt:
    case ftWord:
      Store<std::uint16_t>(buffer, static_cast<std::uint16_t>(bits));
      break;
    case ftInteger:
      Store<std::uint32_t>(buffer, static_cast<std::uint32_t>(bits));
      break;
    default:
      Store<std::uint64_t>(buffer, bits);
      break;
  }
}

// A true value as the conversions write it (the 16-bit -1), false as 0.
void StoreTruth(std::uint8_t* buffer, bool value) {
  // FromString writes 1 for true instead, so readers must test for non-zero rather than compare
  // with one pattern.
  Store<std::uint16_t>(buffer, value ? 0xFFFF : 0);
}

// The count is in ten-thousandths. One that does not fit 64 bits returns false and leaves the
// buffer as it was.
bool StoreCurrencyOf(std::uint8_t* buffer, Int128 count, std::uint8_t decimals) {
  if (count > INT64_MAX || count < INT64_MIN) return false;
  StoreCurrency(buffer, static_cast<Currency>(count), decimals);
  return true;
}

// Zero-fills the bytes after an in-place copy of n bytes up to DestSize.
void ZeroTail(std::uint8_t* buffer, std::size_t n, std::uint16_t destSize) {
  // Does nothing when the destination is no longer than the source.
  if (destSize > n) std::memset(buffer + n, 0, destSize - n);
}

// kFailed means that this value could not be converted, kUndefined that the pair of types has no
// conversion. ConvertFieldValue answers both with false and a zeroed buffer.
enum class Outcome { kDone, kFailed, kUndefined };

// The text is a view into the same buffer that receives the result, so each case parses into a
// local first and stores only afterwards. Storing earlier would overwrite the text while it is
// being read.
Outcome FromString(std::uint8_t* buffer, std::uint16_t sourceSize, std::uint8_t destType,
                   std::uint16_t destSize, std::uint8_t destDecimals) {
  const char* chars = reinterpret_cast<const char*>(buffer);
  // Ends at the first zero or at sourceSize, so a string that fills its field needs no terminator.
  const std::string_view text(chars, strnlen(chars, sourceSize));
  switch (destType) {
    case ftDate: {
      std::int32_t day;
      if (!TryAnsiStrToDate(text, day)) return Outcome::kFailed;
      StoreDateValue(buffer, day);
      return Outcome::kDone;
    }
    case ftTime: {
      std::int32_t ms;
      if (!TryAnsiStrToTime(text, ms)) return Outcome::kFailed;
      StoreTimeValue(buffer, ms);
      return Outcome::kDone;
    }
    case ftTimeStamp: {
      std::int32_t day, ms;
      if (!TryAnsiStrToDateTime(text, day, ms)) return Outcome::kFailed;
      StoreTimeStampValue(buffer, day, ms);
      return Outcome::kDone;
    }
    case ftBoolean: {
      bool v;
      if (!TryAnsiStrToBoolean(text, v)) return Outcome::kFailed;
      Store<std::uint16_t>(buffer, v ? 1 : 0);
      return Outcome::kDone;
    }
    case ftSmallInt:
    case ftInteger:
    case ftWord: {
      std::int32_t v;
      // Parsed as a signed 32-bit number for all three types and then narrowed by StoreIntegerAs,
      // so text beyond 32 bits fails even for ftWord.
      if (!TryStrToInt(text, v)) return Outcome::kFailed;
      StoreIntegerAs(destType, buffer, v);
      return Outcome::kDone;
    }
    case ftLargeInt: {
      std::int64_t v;
      if (!TryStrToInt64(text, v)) return Outcome::kFailed;
      Store<std::int64_t>(buffer, v);
      return Outcome::kDone;
    }
    case ftFloat: {
      // "." is the separator; the user's own is read too, as the run-time
      // library's reader does after putting it in place of the point.
      const char separator = CurrentDecimalSeparator();
      std::string s(text);
      // With a comma as the user's separator, both 1.5 and 1,5 are read as one and a half.
      std::replace(s.begin(), s.end(), '.', separator);
      long double v;
      // The limit is tested while the value is still a long double, so a number too large for a
      // double fails instead of being stored as infinity.
      if (!TryTextToFloat(s, separator, v) || std::fabs(v) > static_cast<long double>(DBL_MAX))
        return Outcome::kFailed;
      Store<double>(buffer, static_cast<double>(v));
      return Outcome::kDone;
    }
    case ftBCD: {
      Currency v;
      if (!TryTextToCurr(text, CurrentDecimalSeparator(), v)) return Outcome::kFailed;
      StoreCurrency(buffer, v, destDecimals);
      return Outcome::kDone;
    }
    case ftBytes:
    case ftVarBytes:
      // The text padded with zeros to its size.
      std::memset(buffer + text.size(), 0, sourceSize - text.size());
      ZeroTail(buffer, sourceSize, destSize);
      return Outcome::kDone;
    default:
      return Outcome::kUndefined;
  }
}

// The value arrives already loaded, so the buffer it came from can be overwritten freely. Booleans
// come through here too, as 0 or 1.
Outcome FromInteger(std::uint8_t* buffer, std::int64_t value, std::uint16_t sourceSize,
                    std::uint8_t destType, std::uint16_t destSize, std::uint8_t destDecimals) {
  switch (destType) {
    case ftString: {
      // The longest text, that of the lowest 64-bit value, has 20 characters. to_chars writes no
      // terminator; PutText adds it.
      char text[24];
      const auto end = std::to_chars(text, text + sizeof text, value).ptr;
      PutText(buffer, std::string_view(text, static_cast<std::size_t>(end - text)));
      return Outcome::kDone;
    }
    case ftBoolean:
      StoreTruth(buffer, value != 0);
      return Outcome::kDone;
    case ftSmallInt:
    case ftInteger:
    case ftWord:
    case ftLargeInt:
      StoreIntegerAs(destType, buffer, value);
      return Outcome::kDone;
    case ftFloat:
      Store<double>(buffer, static_cast<double>(value));
      return Outcome::kDone;
    case ftBCD:
      // The product is formed in 128 bits, where it cannot overflow, and then checked: 10^15 would
      // need 10^19 ten-thousandths and fails.
      return StoreCurrencyOf(buffer, Int128{value} * 10000, destDecimals) ? Outcome::kDone
                                                                          : Outcome::kFailed;
    case ftBytes:
    case ftVarBytes:
      // The integer's own bytes stay in place as the result; only the bytes after them are
      // cleared.
      ZeroTail(buffer, sourceSize, destSize);
      return Outcome::kDone;
    default:
      return Outcome::kUndefined;
  }
}

// The value is passed by copy for the same reason as in FromInteger.
Outcome FromFloat(std::uint8_t* buffer, double value, std::uint16_t sourceSize,
                  std::uint8_t destType, std::uint16_t destSize, std::uint8_t destDecimals) {
  switch (destType) {
    case ftString:
      PutText(buffer, FloatToAnsiStr(value));
      return Outcome::kDone;
    case ftBoolean:
      StoreTruth(buffer, value != 0);
      return Outcome::kDone;
    case ftSmallInt:
    case ftInteger:
    case ftWord:
    case ftLargeInt: {
      std::int64_t v;
      // The fraction is cut, not rounded: 1.9 gives 1 and -1.9 gives -1. Only the 64-bit range is
      // checked here; narrower types then keep the low bits.
      if (!TruncToInt64(value, v)) return Outcome::kFailed;
      StoreIntegerAs(destType, buffer, v);
      return Outcome::kDone;
    }
    case ftBCD: {
      Currency v;
      if (!TryFloatToCurr(value, v)) return Outcome::kFailed;
      StoreCurrency(buffer, v, destDecimals);
      return Outcome::kDone;
    }
    case ftBytes:
    case ftVarBytes:
      ZeroTail(buffer, sourceSize, destSize);
      return Outcome::kDone;
    default:
      return Outcome::kUndefined;
  }
}

// There is no ftBCD case because ConvertFieldValue returns early when both types are equal.
Outcome FromCurrency(std::uint8_t* buffer, Currency value, std::uint16_t sourceSize,
                     std::uint8_t destType, std::uint16_t destSize) {
  switch (destType) {
    case ftString:
      PutText(buffer, CurrToStr(value, CurrentDecimalSeparator()));
      return Outcome::kDone;
    case ftBoolean:
      StoreTruth(buffer, value != 0);
      return Outcome::kDone;
    case ftSmallInt:
    case ftInteger:
    case ftWord:
    case ftLargeInt:
      // Ten-thousandths to whole units, cut towards zero: -19999, which is -1.9999, gives -1.
      StoreIntegerAs(destType, buffer, value / 10000);
      return Outcome::kDone;
    case ftFloat:
      Store<double>(buffer, static_cast<double>(CurrToFloat(value)));
      return Outcome::kDone;
    case ftBytes:
    case ftVarBytes:
      ZeroTail(buffer, sourceSize, destSize);
      return Outcome::kDone;
    default:
      return Outcome::kUndefined;
  }
}

Outcome FromDateTime(std::uint8_t* buffer, std::uint8_t sourceType, std::uint16_t sourceSize,
                     std::uint8_t destType, std::uint16_t destSize) {
  // Taken before the switch because it is the same for all three source types: the stored form
  // stays and the tail is cleared.
  if (destType == ftBytes || destType == ftVarBytes) {
    ZeroTail(buffer, sourceSize, destSize);
    return Outcome::kDone;
  }
  switch (sourceType) {
    case ftDate: {
      const auto day = Load<std::int32_t>(buffer);
      if (destType == ftString) {
        PutText(buffer, DateToAnsiStr(DateTimeFromParts(day, 0)));
        return Outcome::kDone;
      }
      if (destType == ftTimeStamp) {
        // A date becomes its midnight. The day is made a double before multiplying, since the
        // product would overflow 32 bits.
        Store<double>(buffer, static_cast<double>(day) * kMSecsPerDay);
        return Outcome::kDone;
      }
      return Outcome::kUndefined;
    }
    case ftTime: {
      const auto ms = Load<std::int32_t>(buffer);
      if (destType == ftString) {
        PutText(buffer, TimeToAnsiStr(DateTimeFromParts(kDateDelta, ms), true));
        return Outcome::kDone;
      }
      if (destType == ftTimeStamp) {
        // A time of day has no date of its own, so it is placed on today's. The result therefore
        // depends on the day on which the conversion runs.
        Store<double>(buffer, static_cast<double>(LocalToday()) * kMSecsPerDay + ms);
        return Outcome::kDone;
      }
      return Outcome::kUndefined;
    }
    default: {  // timestamp
      std::int32_t day, ms;
      // Checked before the value is looked at, so an unsupported pair is kUndefined even when the
      // timestamp itself is unusable.
      if (destType != ftString && destType != ftDate && destType != ftTime)
        return Outcome::kUndefined;
      if (!SplitTimeStamp(Load<double>(buffer), day, ms)) return Outcome::kFailed;
      if (destType == ftString) {
        PutText(buffer, DateTimeToAnsiStr(DateTimeFromParts(day, ms), true));
      } else {
        // Both parts come from one rounded count, so they agree: a value less than half a
        // millisecond before midnight gives the next day and time 0.
        Store<std::int32_t>(buffer, destType == ftDate ? day : ms);
      }
      return Outcome::kDone;
    }
  }
}

// Chooses the conversion by source type and loads the source value before passing the buffer on,
// because the result is written over it.
Outcome Convert(std::uint8_t sourceType, std::uint16_t sourceSize, std::uint8_t destType,
                std::uint16_t destSize, std::uint8_t destDecimals, std::uint8_t* buffer) {
  switch (sourceType) {
    case ftString:
      return FromString(buffer, sourceSize, destType, destSize, destDecimals);
    case ftBoolean:
      if (destType == ftString) {
        PutText(buffer, BooleanToAnsiStr(Load<std::uint16_t>(buffer) != 0));
        return Outcome::kDone;
      }
      if (destType == ftBytes || destType == ftVarBytes) {
        ZeroTail(buffer, sourceSize, destSize);
        return Outcome::kDone;
      }
      // Numeric targets get exactly 1 or 0, whichever non-zero pattern the boolean was stored
      // with.
      if (!IsNumericType(destType)) return Outcome::kUndefined;
      return FromInteger(buffer, Load<std::uint16_t>(buffer) != 0 ? 1 : 0, sourceSize, destType,
                         destSize, destDecimals);
    case ftSmallInt:
    case ftInteger:
    case ftWord:
    case ftLargeInt:
      return FromInteger(buffer, LoadInteger(sourceType, buffer), sourceSize, destType, destSize,
                         destDecimals);
    case ftFloat:
      return FromFloat(buffer, Load<double>(buffer), sourceSize, destType, destSize, destDecimals);
    case ftBCD:
      return FromCurrency(buffer, LoadCurrency(buffer), sourceSize, destType, destSize);
    case ftDate:
    case ftTime:
    case ftTimeStamp:
      return FromDateTime(buffer, sourceType, sourceSize, destType, destSize);
    case ftBytes:
    case ftVarBytes:
      if (destType == ftBlob) return Outcome::kUndefined;
      // The bytes stay and read as the destination type.
      if (destSize < sourceSize && destSize > 0) buffer[destSize - 1] = 0;
      return Outcome::kDone;
    // The bytes are left as they are for every target type. CastExpTokenValue handles BLOBs itself
    // and does not come this way.
    case ftBlob:
      return Outcome::kDone;
    default:
      return Outcome::kUndefined;
  }
}

// --- Folded constants -------------------------------------------------------------

// The whole part of a float or BCD constant as a 64-bit integer; a float
// beyond the range becomes its edge with overflow set. Raises EInvalidOp
// for a float that is not a number.
std::int64_t WholePart(std::uint8_t type, const std::uint8_t* source, bool& overflow) {
  // Dividing a 64-bit count by 10000 always fits, so a BCD source cannot set overflow.
  if (type == ftBCD) return LoadCurrency(source) / 10000;
  const double f = Load<double>(source);
  std::int64_t v;
  if (TruncToInt64(f, v)) return v;
  // Infinities go on to an edge by their sign, but a NaN has no sign to choose an edge by.
  if (std::isnan(f)) throw EInvalidOp();
  overflow = true;
  return f > 0 ? INT64_MAX : INT64_MIN;
}

// Clamps to lo .. hi, setting Overflow when the value was outside.
std::int64_t Saturate(std::int64_t v, std::int64_t lo, std::int64_t hi, bool& overflow) {
  // Overflow is only ever set here, not cleared, so a flag raised by WholePart survives. For 1e30
  // into ftSmallInt, WholePart gives the 64-bit maximum with the flag, and this cuts it to 32767.
  if (v < lo) {
    overflow = true;
    return lo;
  }
  if (v > hi) {
    overflow = true;
    return hi;
  }
  return v;
}

// The currency value nearest to the edge of the range that a BCD of the
// given decimals holds exactly (the edge cut to those decimals, so that it
// reads back as itself).
Currency EdgeCurrency(bool Above, std::uint8_t Decimals) {
  std::int64_t step = 1;
  // With 2 decimals the step is 100, and the edge 9223372036854775807 is cut to
  // 9223372036854775800. With 4 or more the step stays 1.
  for (int d = Decimals < 4 ? Decimals : 4; d < 4; ++d) step *= 10;
  const std::int64_t edge = INT64_MAX / step * step;
  // The lower edge is the upper one negated, so the range is symmetric and the lowest 64-bit value
  // is not used.
  return Above ? edge : -edge;
}

}  // namespace

// Converts in place. Buffer must hold the source, the whole fixed form of the target and, for a
// string target, the full text with its terminator, which may be longer than DestSize. False means
// no value, and the buffer is then zeroed.
bool ConvertFieldValue(std::uint8_t SourceType, std::uint16_t SourceSize,
                       std::uint8_t SourceDecimals, std::uint8_t DestType, std::uint16_t DestSize,
                       std::uint8_t DestDecimals, void* Buffer) {
  static_cast<void>(SourceDecimals);
  auto* buffer = static_cast<std::uint8_t*>(Buffer);
  // Equal types keep their bytes. Only a string going into a shorter field is changed: for
  // DestSize 5 the fifth byte becomes zero and four characters remain.
  if (SourceType == DestType) {
    if (SourceType == ftString && DestSize < SourceSize && DestSize > 0) buffer[DestSize - 1] = 0;
    return true;
  }
  // Exceptions of these two kinds raised by the value routines count as a failed conversion;
  // others pass through to the caller.
  Outcome outcome = Outcome::kFailed;
  try {
    outcome = Convert(SourceType, SourceSize, DestType, DestSize, DestDecimals, buffer);
  } catch (const EConvertError&) {
    outcome = Outcome::kFailed;
  } catch (const EMathError&) {
    outcome = Outcome::kFailed;
  }
  if (outcome == Outcome::kDone) return true;
  // Clears the whole fixed form even when DestSize is smaller: an ftFloat target with DestSize 0
  // still has 8 bytes zeroed.
  std::memset(buffer, 0, std::max<std::size_t>(DestSize, FixedSize(DestType)));
  return false;
}

// The target's type and decimals are given by the caller and decide the conversion. Null sources
// and BLOBs are handled apart; everything else is converted in a scratch buffer by
// ConvertFieldValue and then copied, so the target is written only after the source has been read.
void CastExpTokenValue(TExpToken& Target, const TExpToken& Source) {
  if (Source.IsNull) {
    Target.IsNull = true;
    if (Target.DataType == ftBlob) Target.SetDataSize(1);
    ZeroValue(Target);
  } else if (Source.DataType == ftBlob || Target.DataType == ftBlob) {
    // The declared size may be negative or larger than the bytes actually held, so copying is
    // limited to what is there.
    const std::int32_t available = std::clamp(Source.DataSize(), 0, Source.ValueBufferSize());
    if (Target.DataType == ftString) {
      // Zeroed first, so a short or empty BLOB leaves nothing of the last row.
      const std::int32_t size = Target.DataSize();
      if (size > 0) {
        std::uint8_t* out = Room(Target, size);
        std::memset(out, 0, static_cast<std::size_t>(size));
        // One byte is kept for the terminator: a 40-byte BLOB going into a string of size 11 gives
        // 10 characters.
        const std::int32_t n = std::min(available, size - 1);
        if (n > 0) std::memcpy(out, Source.Value(), static_cast<std::size_t>(n));
      }
    } else {
      // No conversion takes place here: the raw bytes are copied and the target takes the size of
      // the source. This also covers a BLOB cast to a type other than string.
      Target.SetDataSize(Source.DataSize());
      std::uint8_t* out = Room(Target, std::max(Source.DataSize(), 1));
      if (available > 0) std::memcpy(out, Source.Value(), static_cast<std::size_t>(available));
      if (Source.DataSize() > available)
        std::memset(out + available, 0, static_cast<std::size_t>(Source.DataSize() - available));
    }
  } else {
    // The whole source and the whole target fit, with room for any text form.
    const std::int32_t sourceSize = std::max(Source.DataSize(), 0);
    // A declared size below the type's fixed form is raised to it, so a number is copied whole.
    const std::int32_t targetSize =
        std::max(Target.DataSize(), static_cast<std::int32_t>(FixedSize(Target.DataType)));
    // The extra byte leaves a zero after the longest string. A 600-byte source going into an
    // integer needs 601 bytes; small fields all take 513.
    const std::size_t need = std::max<std::size_t>(
        {513, static_cast<std::size_t>(sourceSize) + 1, static_cast<std::size_t>(targetSize) + 1});
    std::uint8_t local[1024];
    // Declared outside the block that fills it, because buffer may point into it until the end of
    // the conversion.
    std::vector<std::uint8_t> large;
    std::uint8_t* buffer = local;
    if (need > sizeof local) {
      large.resize(need);
      buffer = large.data();
    }
    // Zeroed over its full length, so a source with fewer bytes than declared reads as zeros
    // rather than as leftovers on the stack.
    std::memset(buffer, 0, need);
    const std::int32_t available = std::min(sourceSize, Source.ValueBufferSize());
    if (available > 0) std::memcpy(buffer, Source.Value(), static_cast<std::size_t>(available));
    // ConvertFieldValue takes 16-bit sizes. Clamping turns 70000 into 65535, where a plain cast
    // would give 4464.
    const auto size16 = [](std::int32_t n) {
      return static_cast<std::uint16_t>(std::clamp(n, 0, 0xFFFF));
    };
    if (ConvertFieldValue(Source.DataType, size16(sourceSize), Source.DataDecimals, Target.DataType,
                          size16(Target.DataSize()), Target.DataDecimals, buffer)) {
      std::uint8_t* out = Room(Target, targetSize);
      if (Target.DataType == ftString && targetSize > 0) {
        // The text and zeros after it, never bytes of the source form.
        const std::size_t n = strnlen(reinterpret_cast<const char*>(buffer),
                                      static_cast<std::size_t>(targetSize - 1));
        std::memcpy(out, buffer, n);
        std::memset(out + n, 0, static_cast<std::size_t>(targetSize) - n);
      } else if (targetSize > 0) {
        std::memcpy(out, buffer, static_cast<std::size_t>(targetSize));
      }
    } else {
      // A value that cannot be converted makes the target null instead of raising an error.
      ZeroValue(Target, targetSize);
      Target.IsNull = true;
    }
  }
  // The branches above can leave different patterns for true, such as 1 from text and 0xFFFF from
  // numbers, or any bytes from a BLOB. This runs after all of them, for null targets too.
  if (Target.DataType == ftBoolean) {
    std::uint8_t* out = Room(Target, 2);
    Store<std::uint16_t>(out, NormalizeBoolean(Load<std::uint16_t>(out)));
  }
}

// Unlike ConvertFieldValue, a number out of range is clamped to the nearest edge and reported
// through Overflow. A pair of types without a case here leaves Target untouched, so the caller
// must not take it for a result.
void ConvertConstValue(std::uint8_t SourceType, const void* Source, std::uint8_t TargetType,
                       bool& Overflow, void* Target, std::uint8_t TargetDecimals) {
  Overflow = false;
  const auto* s = static_cast<const std::uint8_t*>(Source);
  auto* t = static_cast<std::uint8_t*>(Target);
  const bool integer = IsIntegerType(SourceType);
  const bool fractional = SourceType == ftFloat || SourceType == ftBCD;
  // A lambda, so that Source is read as a 16-bit boolean only in the cases that have checked its
  // type.
  const auto truth = [&] { return Load<std::uint16_t>(s) != 0 ? 1 : 0; };
  switch (TargetType) {
    case ftDate:
      if (SourceType == ftTimeStamp) {
        std::int32_t day, ms;
        const double stamp = Load<double>(s);
        if (!SplitTimeStamp(stamp, day, ms)) {
          // Beyond every day: the edge day, flagged; a NaN has no side.
          if (std::isnan(stamp)) throw EInvalidOp();
          Overflow = true;
          day = stamp > 0 ? kMaxDayNumber : 1;
        }
        // Only the day is kept; the time of day is dropped.
        Store<std::int32_t>(t, day);
      }
      break;
    case ftTimeStamp:
      if (SourceType == ftDate)
        Store<double>(t, static_cast<double>(Load<std::int32_t>(s)) * kMSecsPerDay);
      break;
    case ftBoolean:
      if (integer) Store<std::uint16_t>(t, LoadInteger(SourceType, s) != 0 ? 1 : 0);
      break;
    case ftSmallInt:
      if (SourceType == ftBoolean) {
        Store<std::int16_t>(t, static_cast<std::int16_t>(truth()));
      } else if (integer || fractional) {
        // A fraction is cut before the range check, so 32767.9 becomes 32767 without the flag.
        const std::int64_t v =
            fractional ? WholePart(SourceType, s, Overflow) : LoadInteger(SourceType, s);
        Store<std::int16_t>(t, static_cast<std::int16_t>(Saturate(v, -32768, 32767, Overflow)));
      }
      break;
    case ftInteger:
      if (SourceType == ftBoolean) {
        Store<std::int32_t>(t, truth());
      } else if (integer || fractional) {
        const std::int64_t v =
            fractional ? WholePart(SourceType, s, Overflow) : LoadInteger(SourceType, s);
        Store<std::int32_t>(t,
                            static_cast<std::int32_t>(Saturate(v, INT32_MIN, INT32_MAX, Overflow)));
      }
      break;
    case ftWord:
      if (SourceType == ftBoolean) {
        Store<std::uint16_t>(t, static_cast<std::uint16_t>(truth()));
      } else if (integer || fractional) {
        const std::int64_t v =
            fractional ? WholePart(SourceType, s, Overflow) : LoadInteger(SourceType, s);
        // Negative numbers clamp to 0 and 70000 to 65535, both with the flag, where a field
        // conversion would keep the low 16 bits.
        Store<std::uint16_t>(t, static_cast<std::uint16_t>(Saturate(v, 0, 65535, Overflow)));
      }
      break;
    case ftLargeInt:
      if (SourceType == ftBoolean) {
        Store<std::int64_t>(t, truth());
      } else if (integer || fractional) {
        // Saturate is not needed: WholePart already clamps to 64 bits and an integer source always
        // fits.
        Store<std::int64_t>(
            t, fractional ? WholePart(SourceType, s, Overflow) : LoadInteger(SourceType, s));
      }
      break;
    case ftFloat:
      // Integers beyond 2^53 may lose their last digits in a double; that does not set Overflow.
      if (integer || SourceType == ftBCD)
        Store<double>(t, static_cast<double>(GetFloatValue(SourceType, s)));
      break;
    case ftBCD:
      // A value beyond what a BCD column holds becomes the edge value,
      // flagged, like an integer clamped to its column.
      if (integer) {
        const std::int64_t v = LoadInteger(SourceType, s);
        // For 10^15 and 2 decimals the store fails, and the edge 922337203685477.58 is written
        // with the flag set.
        if (!StoreCurrencyOf(t, Int128{v} * 10000, TargetDecimals)) {
          Overflow = true;
          StoreCurrency(t, EdgeCurrency(v > 0, TargetDecimals), TargetDecimals);
        }
      } else if (SourceType == ftFloat) {
        const double f = Load<double>(s);
        Currency v;
        if (!TryFloatToCurr(f, v)) {
          // A NaN is thrown out before the flag is set or an edge chosen; other failing values
          // take the edge on their own side of zero.
          if (std::isnan(f)) throw EInvalidOp();
          Overflow = true;
          v = EdgeCurrency(f > 0, TargetDecimals);
        }
        StoreCurrency(t, v, TargetDecimals);
      }
      break;
    // Other target types, strings among them, are left untouched with Overflow false.
    default:
      break;
  }
}

}  // namespace vortaq
