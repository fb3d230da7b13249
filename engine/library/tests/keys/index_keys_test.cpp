/*
 * Checks that field values turn into key bytes whose plain unsigned byte order is the order of the
 * values. Fixed cases pin the exact bytes of each data type, of blank fields and of whole keys,
 * where a flag byte stands before each field and a record ID may follow the last. Other tests
 * cover the byte helpers that compare keys and measure equal starts and zero endings. The order
 * tests at the end sort many random values, encode neighbours and expect the keys to compare as
 * the values do. Buffers are often filled with a marker byte first, so that bytes left unwritten
 * show up.
 */
#include "library/keys/index_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "library/values/bcd.h"

namespace vortaq {
namespace {
namespace index_keys_test {

// Digits follow memory order with the high half of a byte first, so the text reads in the order in
// which keys are compared.
std::string Hex(const void* data, std::size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<const std::uint8_t*>(data)[i];
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

// The 0xCC fill makes a byte that the encoder leaves out visible as CC in the result. Encode must
// not write more than N bytes.
template <std::size_t N, typename F>
std::string KeyHex(F encode) {
  std::uint8_t key[N];
  std::memset(key, 0xCC, N);
  encode(key);
  return Hex(key, N);
}

TEST(IndexKeys, IntegerForms) {
  struct Case {
    std::int32_t v;
    const char* hex;
  };
  // The sign bit is flipped and the high byte stored first, which puts negative numbers before
  // positive ones: -1 is FFFFFFFF and becomes 7FFFFFFF, 0 becomes 80000000. The lowest value is
  // written as a subtraction because 2147483648 does not fit an int.
  const Case cases[] = {
      {-2147483647 - 1, "00000000"}, {-1, "7FFFFFFF"},        {0, "80000000"}, {1, "80000001"},
      {2147483647, "FFFFFFFF"},      {0x12345678, "92345678"}};
  for (const Case& c : cases)
    EXPECT_EQ(KeyHex<4>([&](void* d) { IntegerToKey(c.v, d); }), c.hex) << c.v;
}

TEST(IndexKeys, SmallIntWordAndLargeIntForms) {
  EXPECT_EQ(KeyHex<2>([](void* d) { SmallIntToKey(-32768, d); }), "0000");
  EXPECT_EQ(KeyHex<2>([](void* d) { SmallIntToKey(-1, d); }), "7FFF");
  EXPECT_EQ(KeyHex<2>([](void* d) { SmallIntToKey(0, d); }), "8000");
  EXPECT_EQ(KeyHex<2>([](void* d) { SmallIntToKey(32767, d); }), "FFFF");
  // Words are unsigned, so their sign bit is not flipped and only the byte order changes.
  EXPECT_EQ(KeyHex<2>([](void* d) { WordToKey(1, d); }), "0001");  // true
  EXPECT_EQ(KeyHex<2>([](void* d) { WordToKey(65535, d); }), "FFFF");
  EXPECT_EQ(KeyHex<2>([](void* d) { WordToKey(0x1234, d); }), "1234");
  EXPECT_EQ(KeyHex<8>([](void* d) { LargeIntToKey(d, std::numeric_limits<std::int64_t>::min()); }),
            "0000000000000000");
  EXPECT_EQ(KeyHex<8>([](void* d) { LargeIntToKey(d, -1); }), "7FFFFFFFFFFFFFFF");
  EXPECT_EQ(KeyHex<8>([](void* d) { LargeIntToKey(d, 0x0102030405060708); }), "8102030405060708");
  // Currency keys like a 64-bit integer: 15000 is 3A98, and -15000 ends in its two's complement,
  // C568. Here, as with LargeIntToKey, the destination is the first argument.
  EXPECT_EQ(KeyHex<8>([](void* d) { CurrencyToKey(d, 15000); }), "8000000000003A98");
  EXPECT_EQ(KeyHex<8>([](void* d) { CurrencyToKey(d, -15000); }), "7FFFFFFFFFFFC568");
}

TEST(IndexKeys, FloatForms) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double v;
    const char* hex;
  };
  // Positive numbers get the top bit set, while negative ones have all bits inverted so that
  // larger magnitudes sort lower: -1.0 is BFF0000000000000 and becomes 400FFFFFFFFFFFFF. Negative
  // zero inverted would be 7FFFFFFFFFFFFFFF, so it has to be keyed as plain zero to equal it.
  const Case cases[] = {
      {0.0, "8000000000000000"},
      {-0.0, "8000000000000000"},
      {1.0, "BFF0000000000000"},
      {-1.0, "400FFFFFFFFFFFFF"},
      {2.0, "C000000000000000"},
      {-2.0, "3FFFFFFFFFFFFFFF"},
      {inf, "FFF0000000000000"},
      {-inf, "000FFFFFFFFFFFFF"},
      {std::numeric_limits<double>::denorm_min(), "8000000000000001"},
      {-std::numeric_limits<double>::denorm_min(), "7FFFFFFFFFFFFFFE"},
      // Every NaN, whatever its sign and payload, keys after +infinity.
      {nan, "FFF8000000000000"},
      {-nan, "FFF8000000000000"},
      {std::bit_cast<double>(std::uint64_t{0xFFF0000000000001}), "FFF8000000000000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KeyHex<8>([&](void* d) { FloatToKey(d, c.v); }), c.hex) << c.v;
}

TEST(IndexKeys, CompareBuffers) {
  const std::uint8_t a[] = {1, 2, 0x80};
  const std::uint8_t b[] = {1, 2, 0x7F};
  EXPECT_EQ(CompareBuffers(a, b, 3, false), 1);  // bytes compare unsigned
  EXPECT_EQ(CompareBuffers(b, a, 3, false), -1);
  EXPECT_EQ(CompareBuffers(a, b, 3, true), -1);
  EXPECT_EQ(CompareBuffers(b, a, 3, true), 1);
  // The buffers differ only in their third byte, which a length of 2 leaves out.
  EXPECT_EQ(CompareBuffers(a, b, 2, false), 0);
  EXPECT_EQ(CompareBuffers(a, b, 2, true), 0);
  EXPECT_EQ(CompareBuffers(a, b, 0, false), 0);
  // The descending flag does not turn the result round for a null buffer: a null first argument
  // gives 1 either way, even when both are null and the length is 0.
  EXPECT_EQ(CompareBuffers(nullptr, b, 3, false), 1);
  EXPECT_EQ(CompareBuffers(nullptr, b, 3, true), 1);
  EXPECT_EQ(CompareBuffers(a, nullptr, 3, false), -1);
  EXPECT_EQ(CompareBuffers(nullptr, nullptr, 0, false), 1);
}

TEST(IndexKeys, SamePrefixLength) {
  std::vector<std::uint8_t> k1(300, 0x5A), k2(300, 0x5A);
  // The result is capped at 254 however long the keys are, and a negative length counts as 0.
  EXPECT_EQ(SamePrefixLength(k1.data(), k2.data(), 300), 254);
  EXPECT_EQ(SamePrefixLength(k1.data(), k2.data(), 254), 254);
  EXPECT_EQ(SamePrefixLength(k1.data(), k2.data(), 17), 17);
  EXPECT_EQ(SamePrefixLength(k1.data(), k2.data(), 0), 0);
  EXPECT_EQ(SamePrefixLength(k1.data(), k2.data(), -3), 0);
  // The places lie at and around multiples of 8 and at both ends of the range. With the length set
  // to the place itself, the differing byte is just outside and the whole length must come back.
  for (int at : {0, 1, 7, 8, 9, 15, 16, 100, 247, 248, 253}) {
    k2[at] = 0x5B;
    EXPECT_EQ(SamePrefixLength(k1.data(), k2.data(), 300), at) << at;
    EXPECT_EQ(SamePrefixLength(k1.data(), k2.data(), at), at) << at;
    k2[at] = 0x5A;
  }
  // Index 254 is the first byte beyond the cap, so a difference there goes unseen.
  k2[254] = 0;
  EXPECT_EQ(SamePrefixLength(k1.data(), k2.data(), 300), 254);
}

TEST(IndexKeys, ZeroSuffixLength) {
  std::vector<std::uint8_t> key(300, 0);
  // The function gets a pointer to the last byte and counts backwards. This byte at the far end is
  // out of reach, because counting stops at 254.
  key[0] = 1;
  EXPECT_EQ(ZeroSuffixLength(&key.back(), 300), 254);
  EXPECT_EQ(ZeroSuffixLength(&key.back(), 10), 10);
  // Leaves four zero bytes behind it, 296 to 299.
  key[295] = 7;
  EXPECT_EQ(ZeroSuffixLength(&key.back(), 300), 4);
  key[299] = 7;
  EXPECT_EQ(ZeroSuffixLength(&key.back(), 300), 0);
  key[299] = 0;
  EXPECT_EQ(ZeroSuffixLength(&key.back(), 0), 0);
  const std::uint8_t shortKey[] = {0, 0, 0};
  EXPECT_EQ(ZeroSuffixLength(&shortKey[2], 3), 3);  // never reads before the key
  key[295] = 0;
  // Eleven bytes make one full 8-byte word and three bytes over.
  const std::uint8_t elevenZeros[11] = {};
  EXPECT_EQ(ZeroSuffixLength(&elevenZeros[10], 11), 11);
  // A non-zero byte at every place of a word read and of the bytes after.
  for (const int at : {0, 1, 6, 7, 8, 9, 15, 16, 17, 60, 100, 253}) {
    // Here the place counts back from the last byte, so 0 is index 299. The non-zero byte must
    // stop the count both when the length just takes it in and when it goes far beyond.
    key[299 - at] = 0x80;
    EXPECT_EQ(ZeroSuffixLength(&key.back(), 300), at) << at;
    EXPECT_EQ(ZeroSuffixLength(&key.back(), at), at) << at;
    EXPECT_EQ(ZeroSuffixLength(&key.back(), at + 1), at) << at;
    key[299 - at] = 0;
  }
}

TEST(IndexKeys, ClearBytes) {
  std::array<std::uint8_t, 300> buffer;
  buffer.fill(0xEE);
  ClearBytes(buffer.data(), 255);
  EXPECT_TRUE(
      std::all_of(buffer.begin(), buffer.begin() + 255, [](std::uint8_t b) { return b == 0; }));
  // The byte right behind the cleared 255 must keep its marker.
  EXPECT_EQ(buffer[255], 0xEE);
}

// Record values as the record holds them: little-endian numbers.
template <typename T>
std::array<std::uint8_t, sizeof(T)> LittleEndian(T value) {
  std::array<std::uint8_t, sizeof(T)> out;
  auto bits = std::bit_cast<std::array<std::uint8_t, sizeof(T)>>(value);
  // On either kind of machine -2.0 comes out as seven zero bytes followed by C0.
  if constexpr (std::endian::native == std::endian::big) std::reverse(bits.begin(), bits.end());
  out = bits;
  return out;
}

// Encodes one field into a buffer of exactly the size KeyFormSize gives for it. A null value means
// a blank field.
std::string FieldHex(std::uint8_t type, std::uint16_t size, const void* value,
                     TKeyTextOptions text = {}) {
  std::vector<std::uint8_t> key(KeyFormSize(type, size), 0xCC);
  FieldValueToKeyForm(type, size, value, text, key.data());
  return Hex(key.data(), key.size());
}

TEST(IndexKeys, FieldFormsByDataType) {
  const auto date = LittleEndian<std::int32_t>(738950);
  const auto time = LittleEndian<std::int32_t>(-1);
  const auto small = LittleEndian<std::int16_t>(-1);
  const auto boolean = LittleEndian<std::uint16_t>(1);
  const auto word = LittleEndian<std::uint16_t>(0xABCD);
  const auto stamp = LittleEndian<double>(-2.0);
  const auto large = LittleEndian<std::int64_t>(-1);
  // Dates and times key as signed 32-bit integers: 738950 is 000B4686, and flipping the sign bit
  // gives 800B4686.
  EXPECT_EQ(FieldHex(ftDate, 4, date.data()), "800B4686");
  EXPECT_EQ(FieldHex(ftTime, 4, time.data()), "7FFFFFFF");
  EXPECT_EQ(FieldHex(ftInteger, 4, time.data()), "7FFFFFFF");
  EXPECT_EQ(FieldHex(ftSmallInt, 2, small.data()), "7FFF");
  // A boolean takes the word form without a sign flip, so true is 0001.
  EXPECT_EQ(FieldHex(ftBoolean, 2, boolean.data()), "0001");
  EXPECT_EQ(FieldHex(ftWord, 2, word.data()), "ABCD");
  EXPECT_EQ(FieldHex(ftFloat, 8, stamp.data()), "3FFFFFFFFFFFFFFF");
  EXPECT_EQ(FieldHex(ftTimeStamp, 8, stamp.data()), "3FFFFFFFFFFFFFFF");
  EXPECT_EQ(FieldHex(ftLargeInt, 8, large.data()), "7FFFFFFFFFFFFFFF");

  const std::uint8_t bytes[] = {0x00, 0xFF, 0x10};
  EXPECT_EQ(FieldHex(ftBytes, 3, bytes), "00FF10");
  EXPECT_EQ(FieldHex(ftVarBytes, 3, bytes), "00FF10");

  // Blank fields key as the zero value.
  EXPECT_EQ(FieldHex(ftInteger, 4, nullptr), "80000000");
  EXPECT_EQ(FieldHex(ftFloat, 8, nullptr), "8000000000000000");
  EXPECT_EQ(FieldHex(ftBCD, sizeof(TBcd), nullptr), "8000000000000000");
  EXPECT_EQ(FieldHex(ftString, 4, nullptr), "00000000");
  EXPECT_EQ(FieldHex(ftBytes, 3, nullptr), "000000");
}

TEST(IndexKeys, BcdKeysAsItsCurrencyValue) {
  TBcd bcd;
  CurrToBCDWithDecimals(1, bcd, 15000);
  // The same bytes as CurrencyToKey gives for 15000, so both types share one order.
  EXPECT_EQ(FieldHex(ftBCD, sizeof bcd, &bcd), "8000000000003A98");
  CurrToBCDWithDecimals(1, bcd, -15000);
  EXPECT_EQ(FieldHex(ftBCD, sizeof bcd, &bcd), "7FFFFFFFFFFFC568");
  TBcd zeroPrecision{};
  // With a precision of 0 the digits left in Fraction must be ignored, and the key is that of
  // zero.
  zeroPrecision.Precision = 0;
  zeroPrecision.Fraction[0] = 0x99;
  EXPECT_EQ(FieldHex(ftBCD, sizeof zeroPrecision, &zeroPrecision), "8000000000000000");
}

TEST(IndexKeys, StringForms) {
  const char text[8] = {'a', 'b', 'c', 0,
                        'x', 'y', 'z', 'w'};  // bytes after the terminator do not count
  // The text stops at its terminator and the rest of the field is filled with zeros, so leftover
  // bytes cannot make equal strings differ.
  EXPECT_EQ(FieldHex(ftString, 8, text), "6162630000000000");
  const char upper[8] = {'A', 'B', 'C', 0, 0, 0, 0, 0};
  const TKeyTextOptions insensitive{true, 1046};
  EXPECT_EQ(FieldHex(ftString, 8, text, insensitive), FieldHex(ftString, 8, upper, insensitive));
  // Case is ignored by storing the text in upper case, so the compare itself can stay a plain byte
  // compare.
  EXPECT_EQ(FieldHex(ftString, 8, text, insensitive), "4142430000000000");
  EXPECT_NE(FieldHex(ftString, 8, text), FieldHex(ftString, 8, upper));
  const char accented[4] = {'\xE7', '\xE3', 'o', 0};  // "ção" in the code page
  EXPECT_EQ(FieldHex(ftString, 4, accented, insensitive), "C7C34F00");
  const char full[4] = {'w', 'x', 'y', 'z'};  // no terminator within the data size
  EXPECT_EQ(FieldHex(ftString, 4, full), "7778797A");
  EXPECT_EQ(FieldHex(ftString, 4, full, insensitive), "5758595A");
}

TEST(IndexKeys, WholeKeyLayout) {
  const char name[6] = "ab";
  const auto qty = LittleEndian<std::int32_t>(-1);
  const TKeyFieldValue fields[] = {{ftString, 6, name}, {ftInteger, 4, qty.data()}};
  // Each field takes a flag byte plus its key form, 1 + 6 and 1 + 4. Passing false adds four bytes
  // for the record ID.
  EXPECT_EQ(WholeKeySize(fields, true), 1 + 6 + 1 + 4u);
  EXPECT_EQ(WholeKeySize(fields, false), 1 + 6 + 1 + 4 + 4u);

  std::array<std::uint8_t, 20> key;
  key.fill(0xCC);
  ASSERT_TRUE(BuildWholeKey(fields, {}, false, 258, key));
  // Reads as flag 01, ab padded to six bytes, flag 01, -1 as 7FFFFFFF, then record ID 258 (hex
  // 102) as 80000102. The key needs 16 bytes and the remaining four are cleared.
  EXPECT_EQ(Hex(key.data(), key.size()), "01616200000000017FFFFFFF8000010200000000");
  key.fill(0xCC);
  ASSERT_TRUE(BuildWholeKey(fields, {}, true, 258, std::span(key).first(12)));
  EXPECT_EQ(Hex(key.data(), 12), "01616200000000017FFFFFFF");

  const TKeyFieldValue blank[] = {{ftString, 6, nullptr}, {ftInteger, 4, nullptr}};
  ASSERT_TRUE(BuildWholeKey(blank, {}, false, 1, key));
  // Blank fields have flag 00 followed by the key of their zero value.
  EXPECT_EQ(Hex(key.data(), key.size()), "0000000000000000800000008000000100000000");

  key.fill(0xCC);
  // One byte short of the 16 needed: the call is refused and the buffer stays untouched.
  EXPECT_FALSE(BuildWholeKey(fields, {}, false, 1, std::span(key).first(15)));
  EXPECT_EQ(key[0], 0xCC);
}

// Compares two whole keys field by field as the cursors do for a table
// without a locale.
int CompareWholeKeys(const std::uint8_t* k1, const std::uint8_t* k2,
                     std::span<const TKeyFieldValue> fields, std::span<const bool> descending,
                     std::size_t length) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < fields.size() && at < length; ++i) {
    // A field is compared together with its flag byte, so a descending field also puts its blanks
    // (flag 00) last. The width is cut to what is left when the length ends inside a field.
    const std::size_t width =
        std::min<std::size_t>(1 + KeyFormSize(fields[i].DataType, fields[i].DataSize), length - at);
    if (int r = CompareBuffers(k1 + at, k2 + at, static_cast<std::uint16_t>(width), descending[i]))
      return r;
    at += width;
  }
  // Whatever follows the fields is the record ID, which is compared ascending regardless of the
  // field directions.
  return at < length
             ? CompareBuffers(k1 + at, k2 + at, static_cast<std::uint16_t>(length - at), false)
             : 0;
}

TEST(IndexKeys, WholeKeysOrderByFieldsThenRecordID) {
  struct Row {
    const char* name;
    std::int32_t qty;
    bool qtyBlank;
    std::int32_t id;
  };
  // In the expected order: name ascending (case ignored), qty descending
  // with blanks last, then record ID.
  const Row rows[] = {
      {"", 5, false, 9},  {"ab", 7, false, 3},    {"AB", 7, false, 4}, {"ab", -3, false, 1},
      {"ab", 0, true, 2}, {"abc", 100, false, 8}, {"b", 1, false, 5},
  };
  const bool descending[] = {false, true};
  std::vector<std::vector<std::uint8_t>> keys;
  std::vector<TKeyFieldValue> layout;
  for (const Row& r : rows) {
    char name[10] = {};
    std::strncpy(name, r.name, sizeof name - 1);
    const auto qty = LittleEndian(r.qty);
    // An empty name is passed as blank, so its flag 00 puts the row before all the named ones.
    layout = {{ftString, 10, r.name[0] ? name : nullptr},
              {ftInteger, 4, r.qtyBlank ? nullptr : qty.data()}};
    // The key is built inside the loop because the value pointers in layout refer to this round's
    // name and qty. The comparisons after the loop may use only its types and sizes.
    std::vector<std::uint8_t> key(WholeKeySize(layout, false));
    ASSERT_TRUE(BuildWholeKey(layout, {true, 0}, false, r.id, key));
    keys.push_back(key);
  }
  // Neighbours are compared in both directions. The pair ab and AB with quantity 7 has equal
  // fields once case is ignored, so the IDs 3 and 4 decide.
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    EXPECT_EQ(
        CompareWholeKeys(keys[i].data(), keys[i + 1].data(), layout, descending, keys[i].size()),
        -1)
        << i;
    EXPECT_EQ(
        CompareWholeKeys(keys[i + 1].data(), keys[i].data(), layout, descending, keys[i].size()), 1)
        << i;
  }
}

// For many random values, the byte order of the keys is the order of the
// values: sorted by value, every key compares to the next as the values do.
template <typename T, std::size_t N, typename Encode, typename Less>
void ExpectKeyOrderMatchesValueOrder(std::vector<T> values, Encode encode, Less less) {
  // Less must be a strict ordering over all the values, so a NaN may not be among them.
  std::sort(values.begin(), values.end(), less);
  std::array<std::uint8_t, N> previous{}, current{};
  for (std::size_t i = 0; i < values.size(); ++i) {
    encode(values[i], current.data());
    if (i > 0) {
      // After sorting, a value is never less than the one before it, so only -1 or 0 can be
      // expected. Equal values, such as 0.0 and -0.0, must have identical keys.
      const int expected = less(values[i - 1], values[i]) ? -1 : 0;
      const int actual = CompareBuffers(previous.data(), current.data(), N, false);
      // Stops at the first wrong pair, so that a broken encoder does not report thousands.
      if (actual != expected) {
        ADD_FAILURE() << "values " << values[i - 1] << " and " << values[i] << ": keys "
                      << Hex(previous.data(), N) << " and " << Hex(current.data(), N) << " compare "
                      << actual;
        return;
      }
    }
    previous = current;
  }
}

template <typename T>
std::vector<T> RandomIntegers(std::mt19937_64& rng, std::size_t n) {
  // The limits and the values around zero are put in first, where a wrong sign bit would show. For
  // an unsigned type the last one wraps round to the maximum.
  std::vector<T> v = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), T(1),
                      T(T(0) - 1)};
  std::uniform_int_distribution<T> any(std::numeric_limits<T>::min(),
                                       std::numeric_limits<T>::max());
  // A quarter of the added values come from this narrow range, which gives close neighbours and
  // repeats. Negative ones wrap to high values in an unsigned type.
  std::uniform_int_distribution<int> small(-300, 300);
  while (v.size() < n) v.push_back(v.size() % 4 == 0 ? static_cast<T>(small(rng)) : any(rng));
  return v;
}

constexpr std::size_t kRandomValues = 100000;

TEST(IndexKeysOrder, Integers) {
  std::mt19937_64 rng(20261212);
  auto less = [](auto a, auto b) { return a < b; };
  ExpectKeyOrderMatchesValueOrder<std::int32_t, 4>(
      RandomIntegers<std::int32_t>(rng, kRandomValues),
      [](std::int32_t v, void* d) { IntegerToKey(v, d); }, less);
  // A 16-bit type has only 65536 values, so 100000 draws must contain repeats and the equal case
  // is tested as well.
  ExpectKeyOrderMatchesValueOrder<std::int16_t, 2>(
      RandomIntegers<std::int16_t>(rng, kRandomValues),
      [](std::int16_t v, void* d) { SmallIntToKey(v, d); }, less);
  ExpectKeyOrderMatchesValueOrder<std::uint16_t, 2>(
      RandomIntegers<std::uint16_t>(rng, kRandomValues),
      [](std::uint16_t v, void* d) { WordToKey(v, d); }, less);
  ExpectKeyOrderMatchesValueOrder<std::int64_t, 8>(
      RandomIntegers<std::int64_t>(rng, kRandomValues),
      [](std::int64_t v, void* d) { LargeIntToKey(d, v); }, less);
  ExpectKeyOrderMatchesValueOrder<Currency, 8>(
      RandomIntegers<Currency>(rng, kRandomValues),
      [](Currency v, void* d) { CurrencyToKey(d, v); }, less);
}

TEST(IndexKeysOrder, Doubles) {
  std::mt19937_64 rng(1046);
  const double inf = std::numeric_limits<double>::infinity();
  // Both zeros appear twice, so that they meet in mixed order after sorting and have to key alike.
  std::vector<double> v = {0.0,
                           -0.0,
                           0.0,
                           -0.0,
                           inf,
                           -inf,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::lowest(),
                           std::numeric_limits<double>::min(),
                           -std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(),
                           1.0,
                           -1.0,
                           2.0,
                           -2.0};
  std::uniform_int_distribution<std::uint64_t> bits;
  std::uniform_int_distribution<std::uint64_t> mantissa(0, (std::uint64_t{1} << 52) - 1);
  std::uniform_real_distribution<double> plain(-1e6, 1e6);
  while (v.size() < kRandomValues) {
    double d;
    // The choice depends on the current size, so a dropped NaN simply leads to another draw of the
    // same sort.
    switch (v.size() % 3) {
      case 0:
        d = std::bit_cast<double>(bits(rng));
        break;  // any exponent
      case 1:
        // A zero exponent with random low 52 bits and a random sign gives values next to zero,
        // which random bit patterns would rarely hit.
        d = std::bit_cast<double>(mantissa(rng) | (bits(rng) & (1ull << 63)));
        break;  // subnormals
      default:
        d = plain(rng);
        break;
    }
    // A NaN has no place in the order used for sorting, so it is left out here; FloatForms checks
    // its key.
    if (!std::isnan(d)) v.push_back(d);
  }
  ExpectKeyOrderMatchesValueOrder<double, 8>(
      v, [](double x, void* d) { FloatToKey(d, x); }, [](double a, double b) { return a < b; });
}

TEST(IndexKeysOrder, BcdThroughCurrency) {
  std::mt19937_64 rng(34);
  // The bounds keep the values to eighteen digits, inside the range of a 64-bit integer.
  std::uniform_int_distribution<Currency> any(-999999999999999999, 999999999999999999);
  std::vector<Currency> v = {0, 1, -1, 15000, -15000};
  while (v.size() < kRandomValues) v.push_back(any(rng));
  ExpectKeyOrderMatchesValueOrder<Currency, 8>(
      v,
      [](Currency c, void* d) {
        TBcd bcd;
        // The value goes to BCD and back on its way to the key. A digit lost there would give
        // neighbours such as 0 and 1 the same key and fail the check.
        CurrToBCDWithDecimals(4, bcd, c);
        FieldValueToKeyForm(ftBCD, sizeof bcd, &bcd, {}, d);
      },
      [](Currency a, Currency b) { return a < b; });
}

}  // namespace index_keys_test
}  // namespace
}  // namespace vortaq
