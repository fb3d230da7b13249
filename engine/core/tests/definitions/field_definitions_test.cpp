/*
 * Checks the helpers that size table fields, turn field values into index keys, validate text
 * against a field type and keep an index's list of key fields. Many of the tests walk a table of
 * cases through one or two functions and print the type number when a case fails. The key tests
 * build their definition with Field(), then hand FieldValueToKey a buffer whose first byte belongs
 * to the caller, so the bytes they compare start at position 1. The list test works on one index
 * record from start to end, so its later checks depend on what the earlier calls left in it.
 */
#include "core/definitions/field_definitions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "library/values/bcd.h"

namespace vortaq {
namespace {
namespace field_definitions_test {

// Builds a definition the way the tests need it: the declared attributes go in first, then the two
// Set calls derive DataSize and DataDecimals from them. Those calls receive nothing but the
// definition, so moving them above the assignments would size a zeroed field.
TFieldDefinition Field(std::uint8_t type, std::uint8_t subType, std::uint16_t length,
                       std::uint8_t decimals = 0) {
  TFieldDefinition d{};
  d.DataType = type;
  d.SubType = subType;
  d.Length = length;
  d.Decimals = decimals;
  SetFieldDataSize(d);
  SetFieldDataDecimals(d);
  return d;
}

TEST(FieldDefinitions, StoredSizes) {
  struct Case {
    std::uint8_t type, subType;
    std::uint16_t length, dataSize, keySize;
  };
  // Narrow strings need Length + 1 bytes (20 gives 21) and wide strings 2 * Length + 1 (20 gives
  // 41). The result stops at the 16-bit limit: 32767 gives exactly 65535, while 40000 would need
  // 80001 and is held at 65535 instead of wrapping. Numeric types ignore Length, so an ftInteger
  // of length 10 still takes 4 bytes, and type numbers such as 0 or 13 take Length as it is. ftBCD
  // is the row where key and stored size differ, 8 against 34.
  const Case cases[] = {
      {ftString, fstNone, 20, 21, 21},
      {ftString, fstFixedChar, 20, 21, 21},
      {ftString, fstWideString, 20, 41, 41},
      {ftString, fstGUID, 38, 39, 39},
      {ftDate, 0, 0, 4, 4},
      {ftBlob, fstMemo, 100, 8, 8},
      {ftBoolean, 0, 0, 2, 2},
      {ftSmallInt, 0, 0, 2, 2},
      {ftInteger, fstAutoInc, 0, 4, 4},
      {ftFloat, fstMoney, 0, 8, 8},
      {ftBCD, 0, 0, 34, 8},
      {ftBytes, 0, 16, 16, 16},
      {ftTime, 0, 0, 4, 4},
      {ftTimeStamp, 0, 0, 8, 8},
      {ftWord, 0, 0, 2, 2},
      {ftVarBytes, 0, 300, 300, 300},
      {ftLargeInt, 0, 0, 8, 8},
      {0, 0, 12, 12, 12},
      {13, 0, 5, 5, 5},
      {14, 0, 6, 6, 6},
      {16, 0, 7, 7, 7},
      {17, 0, 9, 9, 9},
      {ftInteger, 0, 10, 4, 4},
      {ftString, fstWideString, 32767, 65535, 65535},
      {ftString, fstWideString, 40000, 65535, 65535},
      {ftString, fstNone, 65535, 65535, 65535},
  };
  for (const Case& c : cases) {
    const TFieldDefinition d = Field(c.type, c.subType, c.length);
    // The unary plus hands the macro a promoted copy rather than a reference to the member, and
    // the int casts make the type numbers print as digits instead of characters.
    EXPECT_EQ(+d.DataSize, c.dataSize) << int(c.type) << "/" << int(c.subType) << "/" << c.length;
    EXPECT_EQ(GetFieldKeySize(d), c.keySize) << int(c.type);
  }
  // Decimals do not change the stored size of a BCD field; they are carried over into
  // DataDecimals.
  const TFieldDefinition bcd = Field(ftBCD, 0, 0, 2);
  EXPECT_EQ(+bcd.DataSize, 34);
  EXPECT_EQ(bcd.DataDecimals, 2);
}

TEST(FieldDefinitions, ValueBufferSizes) {
  struct Case {
    std::uint8_t type, subType;
    std::uint16_t size;
  };
  // These sizes come from type and subtype alone, with no Length to go by, so strings, blobs and
  // byte fields get a fixed buffer size. Fixed-size types give the same numbers as in StoredSizes.
  // Type numbers without a fixed size give 0 here, where StoredSizes gave their Length.
  const Case cases[] = {
      {ftString, 0, 513},
      {ftString, fstFixedChar, 513},
      {ftString, fstWideString, 256},
      {ftString, fstGUID, 39},
      {ftBlob, fstMemo, 513},
      {ftBytes, 0, 513},
      {ftVarBytes, 0, 513},
      {ftDate, 0, 4},
      {ftInteger, fstAutoInc, 4},
      {ftTime, 0, 4},
      {ftBoolean, 0, 2},
      {ftSmallInt, 0, 2},
      {ftWord, 0, 2},
      {ftFloat, 0, 8},
      {ftTimeStamp, 0, 8},
      {ftLargeInt, 0, 8},
      {ftBCD, 0, 34},
      {0, 0, 0},
      {13, 0, 0},
      {17, 0, 0},
      {19, 0, 0},
      {255, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetDataTypeSize(c.type, c.subType), c.size) << int(c.type) << "/" << int(c.subType);
}

TEST(FieldDefinitions, CaseInsensitiveStringKeysUpperCaseTheValueInPlace) {
  // Length 10 gives a DataSize of 11, so the key needs 12 bytes: one for presence and 11 for the
  // text.
  const TFieldDefinition d = Field(ftString, 0, 10);
  char value[11] = "a\xE7\xE3o x";  // "ação x" in the engine's code page
  std::array<std::uint8_t, 12> key;
  // A filler other than 0 lets the checks below tell padding that was written from bytes that were
  // left alone.
  key.fill(0xAA);
  // The upper-casing is done in the caller's buffer before the copy, so the value must be writable
  // and is changed afterwards. The accented letters change too (E7 to C7, E3 to C3), which plain
  // ASCII folding would leave as they were.
  FieldValueToKey(d, value, key.data(), TKeyTextOptions{true, 1046});
  EXPECT_STREQ(value, "A\xC7\xC3O X");
  EXPECT_EQ(key[0], 0xAA);  // the presence byte is the caller's
  EXPECT_EQ(std::memcmp(key.data() + 1, "A\xC7\xC3O X", 6), 0);
  // The text fills positions 1 to 6 and the rest of the field is zeroed, so equal texts give equal
  // key bytes whatever the buffer held before.
  for (int i = 7; i <= 11; ++i) EXPECT_EQ(key[i], 0) << i;

  char kept[11] = "Mixed";
  // The buffer still holds the previous key, with an X at position 6. Finding a zero there after
  // "Mixed" shows that the shorter text was ended properly.
  FieldValueToKey(d, kept, key.data(), TKeyTextOptions{false, 1046});
  EXPECT_STREQ(kept, "Mixed");
  EXPECT_EQ(std::memcmp(key.data() + 1, "Mixed\0", 6), 0);
}

TEST(FieldDefinitions, UnterminatedTextStaysInsideItsField) {
  const TFieldDefinition d = Field(ftString, 0, 3);     // DataSize 4
  std::vector<std::uint8_t> value{'a', 'b', 'c', 'd'};  // no terminator
  // Both vectors have exactly the size the field calls for, 4 bytes of value and 1 + 4 of key, so
  // a scan for a terminator would run off the end of the value. The limit is DataSize, which is
  // why the fourth character is folded and copied as well.
  std::vector<std::uint8_t> key(5, 0xAA);
  FieldValueToKey(d, value.data(), key.data(), TKeyTextOptions{true, 0});
  EXPECT_EQ(value, (std::vector<std::uint8_t>{'A', 'B', 'C', 'D'}));
  EXPECT_EQ(std::vector<std::uint8_t>(key.begin() + 1, key.end()),
            (std::vector<std::uint8_t>{'A', 'B', 'C', 'D'}));
}

TEST(FieldDefinitions, NumericKeysUseTheirKeyForms) {
  // Nine bytes hold the presence byte and the widest numeric key, which is 8 bytes.
  std::uint8_t key[9];
  std::uint8_t expected[8];

  const std::int32_t i = -5;
  // The parameter is not const because string values may be folded in place. The cast is valid
  // only as long as the integer path does not write through the pointer, since i itself is const.
  FieldValueToKey(Field(ftInteger, 0, 0), const_cast<std::int32_t*>(&i), key, {});
  IntegerToKey(-5, expected);
  EXPECT_EQ(std::memcmp(key + 1, expected, 4), 0);

  std::uint16_t w = 0x1234;
  FieldValueToKey(Field(ftWord, 0, 0), &w, key, {});
  // The high byte comes first in the key, so that a plain byte comparison puts the words in
  // numeric order.
  EXPECT_EQ(key[1], 0x12);
  EXPECT_EQ(key[2], 0x34);

  TBcd bcd{};
  // The currency value counts ten-thousandths, so 1234567 stands for 123.4567. The field declares
  // 2 decimals, yet the expected key is made from the full 1234567: the key is not rounded to the
  // field's decimals.
  ASSERT_TRUE(TryCurrToBCDWithDecimals(4, bcd, 1234567));  // 123.4567
  FieldValueToKey(Field(ftBCD, 0, 0, 2), &bcd, key, {});
  CurrencyToKey(expected, 1234567);
  EXPECT_EQ(std::memcmp(key + 1, expected, 8), 0);

  // A null value pointer is accepted here and gives the key of zero.
  FieldValueToKey(Field(ftLargeInt, 0, 0), nullptr, key, {});
  LargeIntToKey(expected, 0);
  EXPECT_EQ(std::memcmp(key + 1, expected, 8), 0);
}

TEST(FieldDefinitions, ValidFieldValues) {
  struct Case {
    std::uint8_t type;
    const char* text;
    bool valid;
  };
  // Numbers are checked against the range of their type, one step either side of a limit:
  // 2147483647 passes for ftInteger and 2147483648 does not. Empty text passes for ftInteger and
  // ftBlob, and a blob takes nothing else. The CURRENT_ words match in either case but must be the
  // whole text, so a leading blank or an extra letter fails. ftDate and ftTime take just their own
  // word, ftTimeStamp takes the three of them. Type numbers 0 and 13 are not checked at all.
  const Case cases[] = {
      {ftString, "anything at all", true},
      {ftBytes, "xyz", true},
      {ftVarBytes, "", true},
      {ftInteger, "", true},
      {ftInteger, "abc", false},
      {ftInteger, "2147483647", true},
      {ftInteger, "2147483648", false},
      {ftSmallInt, "-32768", true},
      {ftSmallInt, "32768", false},
      {ftWord, "65535", true},
      {ftWord, "-1", false},
      {ftLargeInt, "-9223372036854775808", true},
      {ftLargeInt, "9223372036854775808", false},
      {ftFloat, "1.5e10", true},
      {ftFloat, "1.5x", false},
      {ftBCD, "123.4567", true},
      {ftBCD, "12x", false},
      {ftBoolean, "true", true},
      {ftBoolean, "yes", false},
      {ftDate, "2024-02-29", true},
      {ftDate, "2023-02-29", false},
      {ftDate, "current_date", true},
      {ftDate, "CURRENT_TIME", false},
      {ftTime, "CURRENT_TIME", true},
      {ftTime, "13:45", true},
      {ftTime, "25:00", false},
      {ftTime, "CURRENT_DATE", false},
      {ftTimeStamp, "current_timestamp", true},
      {ftTimeStamp, "Current_Date", true},
      {ftTimeStamp, "CURRENT_TIME", true},
      {ftTimeStamp, "2024-01-02", true},
      {ftTimeStamp, "2024-01-02 10:30:15", true},
      {ftTimeStamp, "10:30", true},
      {ftTimeStamp, "CURRENT_TIMESTAMPS", false},
      {ftTimeStamp, " CURRENT_TIMESTAMP", false},
      {ftBlob, "", true},
      {ftBlob, "x", false},
      {ftBlob, "CURRENT_DATE", false},
      {0, "whatever", true},
      {13, "whatever", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidFieldValue(c.text, c.type), c.valid) << int(c.type) << " '" << c.text << "'";
}

TEST(FieldDefinitions, KeyFieldLists) {
  TIndexDefinition index{};
  // The record ID field, number 65535, sits in the middle to show that it counts as an ordinary
  // entry and does not end the list.
  const std::uint16_t fields[] = {3, kRecordIDFieldNum, 1};
  ASSERT_TRUE(AssignKeyFields(index.KeyFields, fields));
  // AssignKeyFields is given just the array, so the record's own count has to be set separately to
  // agree with it.
  index.KeyFieldCount = 3;
  // Descending flags go by position in the key, not by field number: this marks the second key
  // field.
  index.KeyDescendingFields.Descending[1] = 1;
  EXPECT_EQ(CountKeyFields(index.KeyFields), 3u);
  EXPECT_EQ(IndexKeyFieldCount(index), 3u);
  EXPECT_EQ(GetKeyField(index.KeyFields, 1), 65535);
  EXPECT_TRUE(IsSystemFieldNum(GetKeyField(index.KeyFields, 1)));
  EXPECT_FALSE(IsSystemFieldNum(GetKeyField(index.KeyFields, 0)));
  EXPECT_TRUE(IsDescendingKeyField(index, 1));
  EXPECT_FALSE(IsDescendingKeyField(index, 0));
  // Positions past the end of the arrays are answered with false or 0 rather than read.
  EXPECT_FALSE(IsDescendingKeyField(index, 500));
  EXPECT_EQ(GetKeyField(index.KeyFields, 3), 0);
  EXPECT_EQ(GetKeyField(index.KeyFields, 128), 0);

  // Stored little-endian at offset 259 of the 768-byte record.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&index);
  EXPECT_EQ(bytes[259], 3);
  EXPECT_EQ(bytes[260], 0);
  // Entries take two bytes each, so position 1 starts at 259 + 2 = 261.
  EXPECT_EQ(bytes[261], 0xFF);
  EXPECT_EQ(bytes[262], 0xFF);

  // The list has 128 places, so 127 is the last valid position.
  EXPECT_TRUE(SetKeyField(index.KeyFields, 127, 9));
  EXPECT_FALSE(SetKeyField(index.KeyFields, 128, 9));
  EXPECT_EQ(CountKeyFields(index.KeyFields), 3u);  // ended by the 0 at position 3

  // A list that is too long is refused before anything is copied; position 0 would otherwise now
  // hold 1.
  std::vector<std::uint16_t> tooMany(129, 1);
  EXPECT_FALSE(AssignKeyFields(index.KeyFields, tooMany));
  EXPECT_EQ(GetKeyField(index.KeyFields, 0), 3);  // unchanged
  // A full list has no 0 to end it, so the count has to stop at the size of the array.
  std::vector<std::uint16_t> all(128, 2);
  ASSERT_TRUE(AssignKeyFields(index.KeyFields, all));
  EXPECT_EQ(CountKeyFields(index.KeyFields), 128u);
  ClearKeyFields(index.KeyFields);
  EXPECT_EQ(CountKeyFields(index.KeyFields), 0u);

  // IndexKeyFieldCount goes by the stored count, not by the list, which is empty at this point. It
  // is cut to 128 so that a loop over the positions stays inside the arrays.
  index.KeyFieldCount = 200;  // damaged
  EXPECT_EQ(IndexKeyFieldCount(index), 128u);
}

}  // namespace field_definitions_test
}  // namespace
}  // namespace vortaq
