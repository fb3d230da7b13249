/*
 * Checks the three conversions between field types: ConvertFieldValue on a raw buffer,
 * CastExpTokenValue between expression nodes and ConvertConstValue for constants. They differ in
 * how they treat a value that does not fit. The first cuts wide integers to the target's low bits
 * and clears the buffer when it fails, the second turns such a failure into null, and the third
 * clamps to the target's edge and sets a flag. Most tests run a table of cases and read the result
 * back by its target type. Those whose texts depend on the decimal separator pin it first.
 */
#include "library/expression/exp_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "base/data_types.h"
#include "expression/exp_nodes.h"
#include "expression/support/exp_bench.h"
#include "library/values/day_number.h"
#include "library/values/format_settings.h"
#include "library/values/rtl_errors.h"

namespace vortaq {
namespace {
namespace exp_convert_test {

using namespace testing_nodes;

// Day 1 is 1 January of year 1. The 2019 years before 2020 hold 2019 * 365 + 489 leap days =
// 737424 days, and 1 February is the 32nd day of its year.
constexpr std::int32_t kFeb1st2020 = 737456;
// Milliseconds in a day. A time stamp is a double holding the day number times this value, plus
// the milliseconds since midnight.
constexpr double kDay = 86400000.0;

// Pins the process-wide decimal separator for one test.
class Separator {
 public:
  explicit Separator(char c) : scope_(Settings(c)) {}

 private:
  static TLocaleSettings Settings(char c) {
    TLocaleSettings s;
    GetDefaultLocaleSettings(0, s);
    s.DecimalSeparator = c;
    // The thousand separator takes the other mark, so that the two cannot be the same character.
    s.ThousandSeparator = c == ',' ? '.' : ',';
    return s;
  }
  ScopedLocaleSettings scope_;
};

// Gives today's day number in local time. The tests call it before and after a conversion that
// fills in the current date, and accept either answer in case midnight falls between the two
// calls.
std::int32_t LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  std::int32_t day = 0;
  // The C library counts years from 1900 and months from 0.
  TryEncodeDayNumber(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, day);
  return day;
}

// A 600-byte conversion buffer with a value at its start.
struct Buffer {
  // Starts zeroed, so a short text is terminated and bytes that no value covers read as zero.
  std::uint8_t bytes[600] = {};
  template <typename T>
  static Buffer Of(T v) {
    Buffer b;
    // Copying the bytes avoids any demand on alignment and lets one buffer hold different types in
    // turn.
    std::memcpy(b.bytes, &v, sizeof v);
    return b;
  }
  static Buffer Text(const std::string& s) {
    Buffer b;
    // The terminator is copied too, so a text may have at most 599 characters.
    std::memcpy(b.bytes, s.c_str(), s.size() + 1);
    return b;
  }
  template <typename T>
  T As() const {
    T v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }
  std::string Str() const { return reinterpret_cast<const char*>(bytes); }
  // Tells whether the first n bytes are clear. Callers pass the size of the target, because a
  // failed conversion must not leave source bytes there.
  bool Zero(std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i)
      if (bytes[i] != 0) return false;
    return true;
  }
};

bool Convert(Buffer& b, std::uint8_t from, std::uint16_t fromSize, std::uint8_t to,
             std::uint16_t toSize, std::uint8_t decimals = 0) {
  // The value is converted in place: the same bytes are the source and the result. A test
  // therefore needs a fresh buffer for each source value.
  return ConvertFieldValue(from, fromSize, 0, to, toSize, decimals, b.bytes);
}

// --- ConvertFieldValue ---------------------------------------------------------------

TEST(ExpConvertField, FromText) {
  Separator point('.');
  struct Case {
    const char* text;
    std::uint8_t to;
    bool ok;
    double expected;  // the numeric reading of the result
  };
  // Narrow targets keep the low 16 bits: 70000 - 65536 = 4464, and -5 becomes 65536 - 5 = 65531. A
  // text with characters left over, a day that does not exist or a number beyond the type fails,
  // and its expected reading is then 0.
  const Case cases[] = {
      {"2020-02-01", ftDate, true, kFeb1st2020},
      {"2020-02-30", ftDate, false, 0},
      {"23:59:59", ftTime, true, 86399000},
      {"2020-02-01 12:00", ftTimeStamp, true, kFeb1st2020 * kDay + 43200000},
      {"true", ftBoolean, true, 1},
      {"FALSE", ftBoolean, true, 0},
      {"yes", ftBoolean, false, 0},
      {"12abc", ftInteger, false, 0},
      {"-70000", ftInteger, true, -70000},
      {"70000", ftSmallInt, true, 4464},  // cut to 16 bits
      {"-5", ftWord, true, 65531},
      {"9223372036854775807", ftLargeInt, true, 9223372036854775807.0},
      {"9223372036854775808", ftLargeInt, false, 0},
      {"2.5", ftFloat, true, 2.5},
      {"1e400", ftFloat, false, 0},
      {"12.5", ftBCD, true, 12.5},
      {"12.5x", ftBCD, false, 0},
  };
  for (const Case& c : cases) {
    Buffer b = Buffer::Text(c.text);
    // The source size counts the terminator. The target size is 34 for a BCD, its full record, and
    // 8 for the others, which is enough for the widest of them.
    const bool ok = Convert(b, ftString, static_cast<std::uint16_t>(std::strlen(c.text) + 1), c.to,
                            c.to == ftBCD ? 34 : 8, 2);
    EXPECT_EQ(ok, c.ok) << c.text;
    double got = 0;
    // The result must be read with the width and sign of its type. A Word read as a signed value
    // would turn 65531 back into -5.
    switch (c.to) {
      case ftDate:
      case ftTime:
      case ftInteger:
        got = b.As<std::int32_t>();
        break;
      case ftBoolean:
      case ftWord:
        got = b.As<std::uint16_t>();
        break;
      case ftSmallInt:
        got = b.As<std::int16_t>();
        break;
      case ftLargeInt:
        got = static_cast<double>(b.As<std::int64_t>());
        break;
      case ftBCD:
        // Currency counts ten-thousandths, so 12.5 arrives as 125000.
        got = static_cast<double>(BCDToCurrOrZero(b.As<TBcd>())) / 10000;
        break;
      default:
        got = b.As<double>();
        break;
    }
    EXPECT_EQ(got, c.expected) << c.text;
    // On failure the source text must be gone as well, since it shared the buffer with the result.
    if (!c.ok) {
      EXPECT_TRUE(b.Zero(8)) << c.text;
    }
  }
}

TEST(ExpConvertField, TextNumbersFollowTheUsersSeparator) {
  {
    Separator comma(',');
    Buffer b = Buffer::Text("12,5");
    EXPECT_TRUE(Convert(b, ftString, 5, ftBCD, 34, 2));
    EXPECT_EQ(BCDToCurrOrZero(b.As<TBcd>()), Curr("12.5"));
    b = Buffer::Text("12.5");
    // With a comma as the decimal separator, the point is the thousand separator. The text is
    // rejected and not read as 125.
    EXPECT_FALSE(Convert(b, ftString, 5, ftBCD, 34, 2));
    // A float text reads with a point, and with the user's separator too.
    b = Buffer::Text("2.5");
    EXPECT_TRUE(Convert(b, ftString, 4, ftFloat, 8));
    EXPECT_EQ(b.As<double>(), 2.5);
    b = Buffer::Text("2,5");
    EXPECT_TRUE(Convert(b, ftString, 4, ftFloat, 8));
    EXPECT_EQ(b.As<double>(), 2.5);
  }
  Separator point('.');
  Buffer b = Buffer::Text("2,5");
  EXPECT_FALSE(Convert(b, ftString, 4, ftFloat, 8));
}

TEST(ExpConvertField, ToText) {
  Separator comma(',');
  // Made with two decimals, yet the expected text is 1234,5 without the closing zero.
  const TBcd bcd = BcdOf(Curr("1234.5"), 2);
  struct Case {
    Buffer b;
    std::uint8_t from;
    std::uint16_t size;
    const char* text;
  };
  const Case cases[] = {
      {Buffer::Of(std::int32_t{kFeb1st2020}), ftDate, 4, "2020-02-01"},
      {Buffer::Of(std::int32_t{86399000}), ftTime, 4, "23:59:59"},
      {Buffer::Of(kFeb1st2020 * kDay + 13 * 3600000.0 + 5000), ftTimeStamp, 8,
       "2020-02-01 13:00:05"},
      {Buffer::Of(std::uint16_t{1}), ftBoolean, 2, "True"},
      {Buffer::Of(std::uint16_t{0}), ftBoolean, 2, "False"},
      {Buffer::Of(std::int32_t{-42}), ftInteger, 4, "-42"},
      {Buffer::Of(std::uint16_t{65535}), ftWord, 2, "65535"},
      {Buffer::Of(std::int64_t{INT64_MIN}), ftLargeInt, 8, "-9223372036854775808"},
      {Buffer::Of(1234.5), ftFloat, 8, "1234.5"},  // always a point
      {Buffer::Of(bcd), ftBCD, 34, "1234,5"},      // the user's separator
  };
  // Each case is taken by value because the conversion overwrites its buffer. The array itself is
  // const.
  for (Case c : cases) {
    EXPECT_TRUE(Convert(c.b, c.from, c.size, ftString, 40)) << c.text;
    EXPECT_EQ(c.b.Str(), c.text);
  }
}

TEST(ExpConvertField, BetweenNumbers) {
  struct Case {
    Buffer b;
    std::uint8_t from, to;
    bool ok;
    double expected;
  };
  const auto bcd = [](const char* v) { return Buffer::Of(BcdOf(Curr(v), 2)); };
  // Integers are cut to the target's width, so 0x100000007 leaves 7, while floats and BCDs drop
  // their fraction towards zero. The failing BCD rows exceed the largest Currency, about
  // 922337203685477.58. A number other than zero becomes the Boolean 0xFFFF here, whereas the text
  // 'true' gives 1, and a Boolean source of 255 counts as 1.
  const Case cases[] = {
      {Buffer::Of(std::int32_t{70000}), ftInteger, ftSmallInt, true, 4464},
      {Buffer::Of(std::int16_t{-1}), ftSmallInt, ftWord, true, 65535},
      {Buffer::Of(std::uint16_t{65535}), ftWord, ftInteger, true, 65535},
      {Buffer::Of(std::int16_t{-3}), ftSmallInt, ftLargeInt, true, -3},
      {Buffer::Of(std::int64_t{0x100000007}), ftLargeInt, ftInteger, true, 7},
      {Buffer::Of(std::int32_t{-9}), ftInteger, ftFloat, true, -9},
      {Buffer::Of(std::int32_t{5}), ftInteger, ftBCD, true, 5},
      {Buffer::Of(std::int64_t{1000000000000000}), ftLargeInt, ftBCD, false, 0},
      {Buffer::Of(std::int32_t{3}), ftInteger, ftBoolean, true, 0xFFFF},
      {Buffer::Of(2.9), ftFloat, ftInteger, true, 2},
      {Buffer::Of(-2.9), ftFloat, ftInteger, true, -2},
      {Buffer::Of(1e19), ftFloat, ftLargeInt, false, 0},
      {Buffer::Of(std::numeric_limits<double>::quiet_NaN()), ftFloat, ftInteger, false, 0},
      {Buffer::Of(2.5), ftFloat, ftBCD, true, 2.5},
      {Buffer::Of(-1.23456), ftFloat, ftBCD, true, -1.23},  // four places, then two
      {Buffer::Of(1e16), ftFloat, ftBCD, false, 0},
      {Buffer::Of(-0.5), ftFloat, ftBoolean, true, 0xFFFF},
      {bcd("-2.99"), ftBCD, ftInteger, true, -2},
      {bcd("-2.99"), ftBCD, ftFloat, true, -2.99},
      {bcd("0"), ftBCD, ftBoolean, true, 0},
      {Buffer::Of(std::uint16_t{255}), ftBoolean, ftBCD, true, 1},
      {Buffer::Of(std::uint16_t{255}), ftBoolean, ftLargeInt, true, 1},
  };
  for (Case c : cases) {
    const std::uint16_t size = c.to == ftBCD ? 34 : 8;
    // The source size is 8 in every row, even for a 34-byte BCD, so these rows expect the type to
    // decide how much is read.
    EXPECT_EQ(Convert(c.b, c.from, 8, c.to, size, 2), c.ok) << int(c.from) << "->" << int(c.to);
    double got = 0;
    switch (c.to) {
      case ftSmallInt:
        got = c.b.As<std::int16_t>();
        break;
      case ftWord:
      case ftBoolean:
        got = c.b.As<std::uint16_t>();
        break;
      case ftInteger:
        got = c.b.As<std::int32_t>();
        break;
      case ftLargeInt:
        got = static_cast<double>(c.b.As<std::int64_t>());
        break;
      case ftBCD:
        got = static_cast<double>(BCDToCurrOrZero(c.b.As<TBcd>())) / 10000;
        break;
      default:
        got = c.b.As<double>();
        break;
    }
    EXPECT_EQ(got, c.expected) << int(c.from) << "->" << int(c.to);
    if (!c.ok) {
      EXPECT_TRUE(c.b.Zero(size));
    }
  }
}

TEST(ExpConvertField, DatesAndTimes) {
  Buffer b = Buffer::Of(std::int32_t{kFeb1st2020});
  EXPECT_TRUE(Convert(b, ftDate, 4, ftTimeStamp, 8));
  EXPECT_EQ(b.As<double>(), kFeb1st2020 * kDay);

  // Milliseconds are rounded half to even before the split.
  b = Buffer::Of(kFeb1st2020 * kDay + 1000.5);
  EXPECT_TRUE(Convert(b, ftTimeStamp, 8, ftTime, 4));
  EXPECT_EQ(b.As<std::int32_t>(), 1000);
  b = Buffer::Of(kFeb1st2020 * kDay + 1001.5);
  EXPECT_TRUE(Convert(b, ftTimeStamp, 8, ftTime, 4));
  EXPECT_EQ(b.As<std::int32_t>(), 1002);
  // The stamp lies 0.4 ms before midnight and rounds up to a full day, so the date moves on to 2
  // February.
  b = Buffer::Of(kFeb1st2020 * kDay + kDay - 0.4);
  EXPECT_TRUE(Convert(b, ftTimeStamp, 8, ftDate, 4));
  EXPECT_EQ(b.As<std::int32_t>(), kFeb1st2020 + 1);
  // Infinity has no day number, so this must fail before any cast to an integer.
  b = Buffer::Of(std::numeric_limits<double>::infinity());
  EXPECT_FALSE(Convert(b, ftTimeStamp, 8, ftDate, 4));

  const std::int32_t before = LocalToday();
  // A time alone carries no date, so the conversion adds today's. 3600000 is one o'clock.
  b = Buffer::Of(std::int32_t{3600000});
  EXPECT_TRUE(Convert(b, ftTime, 4, ftTimeStamp, 8));
  const std::int32_t after = LocalToday();
  const double got = b.As<double>();
  EXPECT_TRUE(got == before * kDay + 3600000 || got == after * kDay + 3600000) << got;

  // Dates convert to and from nothing else.
  b = Buffer::Of(std::int32_t{kFeb1st2020});
  EXPECT_FALSE(Convert(b, ftDate, 4, ftInteger, 4));
  EXPECT_TRUE(b.Zero(4));
  b = Buffer::Of(std::int32_t{5});
  EXPECT_FALSE(Convert(b, ftInteger, 4, ftDate, 4));
  b = Buffer::Of(std::int32_t{5});
  EXPECT_FALSE(Convert(b, ftTime, 4, ftDate, 4));
}

TEST(ExpConvertField, BytesBlobsAndSameTypes) {
  Buffer b = Buffer::Text("ab");
  // The junk after the terminator lies partly inside the source size of 5. The result must stop at
  // the terminator and fill the rest of the 8 bytes with zeros.
  std::memset(b.bytes + 3, 0x55, 20);
  EXPECT_TRUE(Convert(b, ftString, 5, ftBytes, 8));
  const std::uint8_t padded[8] = {'a', 'b', 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(b.bytes, padded, 8), 0);

  b = Buffer::Of(std::int32_t{0x01020304});
  EXPECT_TRUE(Convert(b, ftInteger, 4, ftVarBytes, 6));
  // The 4 is the integer's own lowest byte and not a length. The value is stored as 04 03 02 01
  // and followed by two zeros; with a length in front, byte 4 would be 2.
  EXPECT_EQ(b.bytes[0], 4);
  EXPECT_EQ(b.bytes[4], 0);

  b = Buffer::Of(std::int32_t{77});
  EXPECT_TRUE(Convert(b, ftBytes, 4, ftInteger, 4));  // the bytes read as the type
  EXPECT_EQ(b.As<std::int32_t>(), 77);
  b = Buffer::Text("abcdef");
  EXPECT_TRUE(Convert(b, ftBytes, 7, ftString, 4));
  // A text target of size 4 has room for three characters and the terminator.
  EXPECT_EQ(b.Str(), "abc");
  b = Buffer::Text("abcdef");
  EXPECT_FALSE(Convert(b, ftBytes, 7, ftBlob, 7));
  EXPECT_TRUE(b.Zero(7));

  b = Buffer::Text("abcdef");
  EXPECT_TRUE(Convert(b, ftBlob, 6, ftInteger, 4));  // a BLOB source changes nothing
  EXPECT_EQ(b.Str(), "abcdef");
  EXPECT_TRUE(Convert(b, ftString, 7, ftString, 4));
  EXPECT_EQ(b.Str(), "abc");
  b = Buffer::Of(std::int32_t{-1});
  // Between equal types only text is cut to the target size. This integer keeps all four bytes
  // although the target says 2.
  EXPECT_TRUE(Convert(b, ftInteger, 4, ftInteger, 2));
  EXPECT_EQ(b.As<std::int32_t>(), -1);
}

// --- CastExpTokenValue -----------------------------------------------------------------

// A CAST node of a type, size and decimals over an evaluated source.
TExpToken* Cast(TestNodes& n, TExpToken* source, std::uint8_t type, std::int32_t size,
                std::uint8_t decimals = 0) {
  TExpToken* t = n.Make(etFUNC, eoCAST, type, size);
  // The decimals must be set before the cast, which takes the scale of a BCD result from the node.
  t->DataDecimals = decimals;
  CastExpTokenValue(*t, *source);
  return t;
}

TEST(ExpConvertCast, Cases) {
  Separator point('.');
  TestNodes n;
  EXPECT_TRUE(Cast(n, n.Str("12abc"), ftInteger, 4)->IsNull);
  EXPECT_EQ(IntOf(*Cast(n, n.Float(2.9), ftInteger, 4)), 2);
  EXPECT_EQ(IntOf(*Cast(n, n.Float(-2.9), ftInteger, 4)), -2);
  TExpToken* t = Cast(n, n.Float(2.5), ftBCD, 34, 2);
  EXPECT_EQ(CurrOf(*t), Curr("2.5"));
  // The low six bits hold the number of decimal places, so the mask removes the flags above them.
  EXPECT_EQ(ValueAs<TBcd>(*t).SignSpecialPlaces & 0x3F, 2);
  EXPECT_EQ(ValueAs<std::int16_t>(*Cast(n, n.Int(70000), ftSmallInt, 2)), 4464);
  EXPECT_EQ(BoolBits(*Cast(n, n.Str("true"), ftBoolean, 2)), 1);
  EXPECT_EQ(BoolBits(*Cast(n, n.Str("TrUe"), ftBoolean, 2)), 1);
  // A cast that cannot be carried out gives null and does not throw, as with the date into an
  // integer below.
  EXPECT_TRUE(Cast(n, n.Str("yes"), ftBoolean, 2)->IsNull);
  EXPECT_EQ(BoolBits(*Cast(n, n.Int(-7), ftBoolean, 2)), 1);  // normalized from -1
  EXPECT_EQ(TextOf(*Cast(n, n.Str("abcdef"), ftString, 4)), "abc");
  EXPECT_TRUE(Cast(n, n.Date(kFeb1st2020), ftInteger, 4)->IsNull);
  // The 5000 ms after midnight are dropped and the day remains.
  EXPECT_EQ(IntOf(*Cast(n, n.Stamp(kFeb1st2020 * kDay + 5000), ftDate, 4)), kFeb1st2020);

  const std::int32_t before = LocalToday();
  const double stamp = DoubleOf(*Cast(n, n.Time(5000), ftTimeStamp, 8));
  const std::int32_t after = LocalToday();
  EXPECT_TRUE(stamp == before * kDay + 5000 || stamp == after * kDay + 5000);
}

TEST(ExpConvertCast, BcdAndFloatTexts) {
  TestNodes n;
  {
    Separator comma(',');
    // A BCD follows the user's separator, but a float is written with a point whatever the
    // setting, as the next line shows.
    EXPECT_EQ(TextOf(*Cast(n, n.Bcd("1234.5", 2), ftString, 31)), "1234,5");
    EXPECT_EQ(TextOf(*Cast(n, n.Float(1234.5), ftString, 31)), "1234.5");
  }
  Separator point('.');
  EXPECT_EQ(TextOf(*Cast(n, n.Bcd("1234.5", 2), ftString, 31)), "1234.5");
}

TEST(ExpConvertCast, NullSource) {
  TestNodes n;
  TExpToken* t = n.Make(etFUNC, eoCAST, ftInteger, 4);
  // The old bytes are made non-zero, so the later reading of 0 shows that a null cast also clears
  // the value.
  std::memset(t->Value(), 0x77, 8);
  CastExpTokenValue(*t, *n.NullOf(ftString, 1));
  EXPECT_TRUE(t->IsNull);
  EXPECT_EQ(IntOf(*t), 0);
  t = n.Make(etFUNC, eoCAST, ftBlob, 40);
  CastExpTokenValue(*t, *n.Null());
  EXPECT_TRUE(t->IsNull);
  // A null cast to a BLOB shrinks the node to a single zero byte, whatever size it was declared
  // with.
  EXPECT_EQ(t->DataSize(), 1);
  EXPECT_EQ(t->Value()[0], 0);
}

// A BLOB cast into a string leaves nothing of an earlier, longer value.
TEST(ExpConvertCast, BlobIntoStringLeavesNoStaleBytes) {
  TestNodes n;
  TestRecord record;
  TExpToken* blob = n.Field("Notes", ftBlob, 0);
  TExpToken* t = n.Make(etFUNC, eoCAST, ftString, 11);
  // Sets the BLOB in the record, evaluates the field node and casts it into the same target node
  // each time, so bytes of an earlier row would show up in the next.
  const auto castRow = [&](const std::vector<std::uint8_t>& bytes) {
    record.SetBlob("Notes", bytes);
    EvaluateExpToken(blob, ContextFor(record));
    // Cleared by hand, so that a null from an earlier row cannot carry over.
    t->IsNull = false;
    CastExpTokenValue(*t, *blob);
    // The length is given explicitly to keep the zeros after the text in the comparison. A plain C
    // string would end at the first one.
    return std::string(t->ValueText(), 11);
  };
  EXPECT_EQ(castRow({'a', 'b', 'c', 'd', 'e', 'f'}), std::string("abcdef\0\0\0\0\0", 11));
  EXPECT_EQ(castRow({'x', 'y'}), std::string("xy\0\0\0\0\0\0\0\0\0", 11));
  EXPECT_EQ(castRow({}), std::string(11, '\0'));
  // Size 11 leaves room for ten characters, so 20 bytes are cut to 10 and the terminator stays.
  EXPECT_EQ(castRow(std::vector<std::uint8_t>(20, 'z')), std::string(10, 'z') + '\0');

  // Into another type a BLOB is taken whole.
  TExpToken* other = n.Make(etFUNC, eoCAST, ftBytes, 4);
  record.SetBlob("Notes", {1, 2, 3, 4, 5, 6});
  EvaluateExpToken(blob, ContextFor(record));
  CastExpTokenValue(*other, *blob);
  // The node was made with size 4 and takes the size of the BLOB.
  EXPECT_EQ(other->DataSize(), 6);
  EXPECT_EQ(other->Value()[5], 6);
}

TEST(ExpConvertCast, TextTargetsHoldOnlyTheText) {
  TestNodes n;
  TExpToken* t = n.Make(etFUNC, eoCAST, ftString, 30);
  // Fills the value with letters to show that the cast clears everything behind the three
  // characters of 0.5.
  std::memset(t->Value(), 'q', 30);
  CastExpTokenValue(*t, *n.Float(0.5));
  EXPECT_EQ(std::string(t->ValueText(), 30), "0.5" + std::string(27, '\0'));

  // Texts longer than the conversion buffer's minimum are kept whole.
  const std::string long_text(700, 'k');
  t = n.Make(etFUNC, eoCAST, ftString, 1001);
  CastExpTokenValue(*t, *n.Str(long_text));
  EXPECT_EQ(TextOf(*t), long_text);
  // Size 601 is smaller than the text, so 600 characters and the terminator remain. The node of
  // size 1001 above had room for all 700.
  t = n.Make(etFUNC, eoCAST, ftString, 601);
  CastExpTokenValue(*t, *n.Str(long_text));
  EXPECT_EQ(TextOf(*t), long_text.substr(0, 600));
}

// CAST from text: parse, verify, evaluate.
TEST(ExpConvertCast, FromText) {
  Separator point('.');
  testing::TExpBench bench;
  // A statement's select-list value: no Boolean rewrite of the root.
  const TVerifyOptions kPlain{false, true};
  struct Case {
    const char* text;
    bool isNull;
    std::int64_t integer;  // the value read by its size, when not null
  };
  const Case cases[] = {
      {"CAST('12abc' AS INTEGER)", true, 0}, {"CAST(2.9 AS INTEGER)", false, 2},
      {"CAST(-2.9 AS INTEGER)", false, -2},  {"CAST(70000 AS SMALLINT)", false, 4464},
      {"CAST('true' AS BOOLEAN)", false, 1}, {"CAST('yes' AS BOOLEAN)", true, 0},
      {"CAST(Qty AS LARGEINT)", false, 150},
  };
  for (const Case& c : cases) {
    const testing::TEvalResult r = bench.EvaluateSql(c.text, {pmAllowExtPredicates}, 0, kPlain);
    ASSERT_TRUE(r.Ok) << c.text << ": " << r.Message;
    EXPECT_EQ(r.IsNull, c.isNull) << c.text;
    // A null result has no bytes worth reading, so its integer column is ignored.
    if (!c.isNull) {
      EXPECT_EQ(r.AsInteger(), c.integer) << c.text;
    }
  }
  testing::TEvalResult r =
      bench.EvaluateSql("CAST('abcdef' AS CHAR(3))", {pmAllowExtPredicates}, 0, kPlain);
  EXPECT_EQ(r.AsString(), "abc");
  // CHAR(3) takes a fourth byte for the terminator.
  EXPECT_EQ(r.DataSize, 4);
  r = bench.EvaluateSql("CAST(2.5 AS DECIMAL(10,2))", {pmAllowExtPredicates}, 0, kPlain);
  // Stops the test here if the size is wrong, because the copy below reads a whole TBcd from these
  // bytes.
  ASSERT_EQ(r.Bytes.size(), sizeof(TBcd));
  TBcd bcd;
  std::memcpy(&bcd, r.Bytes.data(), sizeof bcd);
  EXPECT_EQ(BCDToCurrOrZero(bcd), Curr("2.5"));
  EXPECT_EQ(bcd.SignSpecialPlaces & 0x3F, 2);
  r = bench.EvaluateSql("CAST(Stamp AS DATE)", {pmAllowExtPredicates}, 0, kPlain);
  std::int32_t day = 0;
  // The bench record's Stamp falls on this day, and the cast drops its time.
  TryEncodeDayNumber(2024, 1, 7, day);
  EXPECT_EQ(r.AsInteger(), day);
}

// --- ConvertConstValue -------------------------------------------------------------------

TEST(ExpConvertConst, SaturatesWithOverflow) {
  struct Case {
    Buffer source;
    std::uint8_t from, to;
    double expected;
    bool overflow;
  };
  const auto bcd = [](const char* v) { return Buffer::Of(BcdOf(Curr(v), 2)); };
  // Values outside the target stop at its nearest edge: 100000 becomes 32767 as a SmallInt and -1
  // becomes 0 as a Word, where ConvertFieldValue would keep low bits instead. Losing a fraction,
  // as in 2.9 to 2, does not count as overflow. Any true Boolean gives 1.
  const Case cases[] = {
      {Buffer::Of(std::int32_t{100000}), ftInteger, ftSmallInt, 32767, true},
      {Buffer::Of(std::int32_t{-100000}), ftInteger, ftSmallInt, -32768, true},
      {Buffer::Of(std::int32_t{-5}), ftInteger, ftSmallInt, -5, false},
      {Buffer::Of(std::uint16_t{40000}), ftWord, ftSmallInt, 32767, true},
      {Buffer::Of(2.9), ftFloat, ftSmallInt, 2, false},
      {Buffer::Of(std::int32_t{-1}), ftInteger, ftWord, 0, true},
      {Buffer::Of(std::int16_t{-1}), ftSmallInt, ftWord, 0, true},
      {Buffer::Of(std::int64_t{70000}), ftLargeInt, ftWord, 65535, true},
      {Buffer::Of(std::int16_t{-7}), ftSmallInt, ftInteger, -7, false},
      {Buffer::Of(1e10), ftFloat, ftInteger, 2147483647, true},
      {Buffer::Of(-1e10), ftFloat, ftInteger, -2147483648.0, true},
      {Buffer::Of(std::int64_t{-3000000000}), ftLargeInt, ftInteger, -2147483648.0, true},
      {bcd("-2.5"), ftBCD, ftInteger, -2, false},
      {Buffer::Of(std::uint16_t{255}), ftBoolean, ftSmallInt, 1, false},
      {Buffer::Of(std::uint16_t{0}), ftBoolean, ftLargeInt, 0, false},
      {Buffer::Of(std::int32_t{5}), ftInteger, ftBoolean, 1, false},
      {Buffer::Of(std::uint16_t{65535}), ftWord, ftLargeInt, 65535, false},
      {Buffer::Of(-2.5e15), ftFloat, ftLargeInt, -2.5e15, false},
      {Buffer::Of(std::int64_t{1} << 60), ftLargeInt, ftFloat, 1152921504606846976.0, false},
      {bcd("1.25"), ftBCD, ftFloat, 1.25, false},
      {Buffer::Of(std::int32_t{7}), ftInteger, ftBCD, 7, false},
      {Buffer::Of(2.5), ftFloat, ftBCD, 2.5, false},
  };
  for (const Case& c : cases) {
    Buffer target;
    // Preset to the opposite of the expected flag, so the conversion has to write it in both the
    // clamped and the plain case.
    bool overflow = !c.overflow;
    ConvertConstValue(c.from, c.source.bytes, c.to, overflow, target.bytes, 2);
    EXPECT_EQ(overflow, c.overflow) << int(c.from) << "->" << int(c.to);
    double got = 0;
    switch (c.to) {
      case ftSmallInt:
        got = target.As<std::int16_t>();
        break;
      case ftWord:
      case ftBoolean:
        got = target.As<std::uint16_t>();
        break;
      case ftInteger:
        got = target.As<std::int32_t>();
        break;
      case ftLargeInt:
        got = static_cast<double>(target.As<std::int64_t>());
        break;
      case ftBCD:
        got = static_cast<double>(BCDToCurrOrZero(target.As<TBcd>())) / 10000;
        break;
      default:
        got = target.As<double>();
        break;
    }
    EXPECT_EQ(got, c.expected) << int(c.from) << "->" << int(c.to);
  }
}

TEST(ExpConvertConst, DatesAndFailures) {
  Buffer target;
  // Starts true, so the check below needs the conversion to clear it.
  bool overflow = true;
  const Buffer stamp = Buffer::Of(kFeb1st2020 * kDay + 5000);
  ConvertConstValue(ftTimeStamp, stamp.bytes, ftDate, overflow, target.bytes, 0);
  EXPECT_FALSE(overflow);
  EXPECT_EQ(target.As<std::int32_t>(), kFeb1st2020);
  const Buffer date = Buffer::Of(std::int32_t{kFeb1st2020});
  ConvertConstValue(ftDate, date.bytes, ftTimeStamp, overflow, target.bytes, 0);
  EXPECT_EQ(target.As<double>(), kFeb1st2020 * kDay);

  // A value beyond every value of the target is clamped to the target's
  // edge and flagged, as a comparison needs it; a float that is not a
  // number fails; nothing is undefined.
  struct Edge {
    double value;
    std::uint8_t to;
    std::uint8_t decimals;
    double expected;
  };
  // The edge depends on the decimals too. The largest Currency is 922337203685477.5807, which two
  // places turn into 922337203685477.58 and four keep whole. A day number is held between 1 and
  // kMaxDayNumber.
  const Edge edges[] = {
      {1e19, ftLargeInt, 0, 9223372036854775807.0},
      {-1e19, ftLargeInt, 0, -9223372036854775807.0 - 1},
      {1e19, ftSmallInt, 0, 32767},
      {-1e300, ftInteger, 0, -2147483648.0},
      {1e19, ftBCD, 2, 922337203685477.58},
      {-1e300, ftBCD, 2, -922337203685477.58},
      {1e300, ftBCD, 4, 922337203685477.5807},
      {1e300, ftDate, 0, kMaxDayNumber},
      {-1e300, ftDate, 0, 1},
  };
  for (const Edge& e : edges) {
    const Buffer source = Buffer::Of(e.value);
    overflow = false;
    target = Buffer{};
    // Only a time stamp converts to a date, so the date rows pass the same double under that type.
    ConvertConstValue(e.to == ftDate ? ftTimeStamp : ftFloat, source.bytes, e.to, overflow,
                      target.bytes, e.decimals);
    EXPECT_TRUE(overflow) << e.value << " to " << int(e.to);
    double got = 0;
    switch (e.to) {
      case ftLargeInt:
        got = static_cast<double>(target.As<std::int64_t>());
        break;
      case ftSmallInt:
        got = target.As<std::int16_t>();
        break;
      case ftBCD:
        got = static_cast<double>(BCDToCurrOrZero(target.As<TBcd>())) / 10000;
        break;
      default:
        got = target.As<std::int32_t>();
        break;
    }
    EXPECT_EQ(got, e.expected) << e.value << " to " << int(e.to);
  }
  const Buffer big = Buffer::Of(std::int64_t{INT64_MAX});
  ConvertConstValue(ftLargeInt, big.bytes, ftBCD, overflow, target.bytes, 2);
  EXPECT_TRUE(overflow);
  // In ten-thousandths, .5807 cut to two places is .5800, hence the ending 5800 where INT64_MAX
  // has 5807.
  EXPECT_EQ(BCDToCurrOrZero(target.As<TBcd>()), 9223372036854775800);
  const Buffer nan = Buffer::Of(std::numeric_limits<double>::quiet_NaN());
  // Not-a-number lies on neither side of the range, so there is no edge to clamp to and the
  // conversion throws.
  EXPECT_THROW(ConvertConstValue(ftFloat, nan.bytes, ftInteger, overflow, target.bytes, 0),
               EInvalidOp);
  EXPECT_THROW(ConvertConstValue(ftFloat, nan.bytes, ftBCD, overflow, target.bytes, 2), EInvalidOp);
  EXPECT_THROW(ConvertConstValue(ftTimeStamp, nan.bytes, ftDate, overflow, target.bytes, 0),
               EInvalidOp);

  // Pairs without a rule write nothing.
  target = Buffer::Of(std::int32_t{0x5A5A5A5A});
  const Buffer text = Buffer::Text("12");
  ConvertConstValue(ftString, text.bytes, ftInteger, overflow, target.bytes, 0);
  EXPECT_EQ(target.As<std::int32_t>(), 0x5A5A5A5A);
  // The flag still has to end up clear, although the INT64_MAX conversion above had set it.
  EXPECT_FALSE(overflow);
}

}  // namespace exp_convert_test
}  // namespace
}  // namespace vortaq
