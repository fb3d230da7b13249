// Record buffers: prefix, field values, defaults, constraints, validity and
// the record hash.
#include "cursor/records/record_buffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "library/os/process.h"
#include "library/values/bcd.h"
#include "library/values/date_time.h"
#include "library/values/rtl_errors.h"
#include "library/values/stored_value.h"
#include "support/table_definition.h"

namespace vortaq {
namespace {
namespace record_buffers_test {

using testing::CatchEngineError;
using testing::TTableDefinition;

// A table of one field of each kind, offsets assigned.
struct Fixture {
  // ExpressionField and Hidden are set before CheckFieldDefinitions, so the check sees the
  // finished definitions. The offset of calc is put in by hand afterwards. At 80 it lies past the
  // 80 bytes that the hash tests work on, but still inside the 128-byte record.
  Fixture() {
    name = &t.AddField("Nome", ftString, 10);
    fixed = &t.AddField("Sigla", ftString, 4, fstFixedChar);
    flag = &t.AddField("Ativo", ftBoolean);
    count = &t.AddField("Quantidade", ftInteger);
    photo = &t.AddField("Foto", ftBlob, 0, fstGraphic);
    calc = &t.AddField("Calculado", ftInteger);
    calc->ExpressionField = 1;
    hidden = &t.AddField("Oculto", ftInteger);
    hidden->Hidden = 1;
    TErrorNames names;
    CheckFieldDefinitions(names, true, t.FieldCount(), t.FieldList(), true);
    calc->Offset = 80;  // as the field mapping places it after the record
    record.assign(128, 0);
  }
  std::uint8_t* rec() { return record.data(); }
  // Skips the flag byte at the field's offset and reads up to the first zero, so it relies on
  // PutFieldValue leaving a terminator in the slot.
  std::string Text(const TFieldDefinition& f) {
    return std::string(reinterpret_cast<const char*>(rec() + f.Offset + 1));
  }
  std::uint8_t Flag(const TFieldDefinition& f) { return rec()[f.Offset]; }

  TTableDefinition t;
  // These point into t, so a copied Fixture would still refer to the fields of the one it was
  // copied from. They are taken while later fields are still being added, which needs AddField to
  // leave earlier fields where they are.
  TFieldDefinition *name, *fixed, *flag, *count, *photo, *calc, *hidden;
  std::vector<std::uint8_t> record;
};

// Pins the byte layout: status at 0, record number at 1 to 4, record ID at 5 to 8, hash at 9 to
// 24. Numbers are stored low byte first, so 0x01020304 becomes 4, 3, 2, 1 and -2 becomes FE FF FF
// FF. The 26th byte compared must still be 0, which shows that nothing is written past the 25-byte
// prefix.
TEST(RecordBuffers, PrefixLayout) {
  std::vector<std::uint8_t> rec(32, 0);
  PutRecordStatus(rec.data(), 1);
  PutRecordNo(rec.data(), 0x01020304);
  PutRecordID(rec.data(), -2);
  TMD5Digest hash{0x11111111, 0x22222222, 0x33333333, 0x44444444};
  PutRecordHash(rec.data(), hash);
  const std::vector<std::uint8_t> expected = {1,    4,    3,    2,    1,    0xFE, 0xFF, 0xFF, 0xFF,
                                              0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0x33,
                                              0x33, 0x33, 0x33, 0x44, 0x44, 0x44, 0x44, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(rec.begin(), rec.begin() + 26), expected);
  EXPECT_EQ(GetRecordStatus(rec.data()), 1);
  EXPECT_EQ(GetRecordNo(rec.data()), 0x01020304);
  EXPECT_EQ(GetRecordID(rec.data()), -2);
  EXPECT_TRUE(SameMD5Digest(GetRecordHash(rec.data()), hash));
}

TEST(RecordBuffers, StringsAreCutTrimmedCasedAndBlankWhenEmpty) {
  struct Case {
    const char* input;
    std::uint8_t charCase;
    const char* stored;
    std::uint8_t flag;
  };
  // The accented letters are single bytes above 0x7F, so the last two cases fail if only ASCII
  // letters change case: E7 must become C7 and C3 must become E3. Blanks alone are trimmed to
  // nothing and then count as no value, hence flag 0.
  const Case cases[] = {
      {"Maria", 0, "Maria", 1},
      {"Maria   ", 0, "Maria", 1},
      {"     ", 0, "", 0},
      {"", 0, "", 0},
      {"Aparecida de Goiania", 0, "Aparecida", 1},  // 10 characters kept, then trimmed
      {"a\xe7\xe3o", 2, "A\xc7\xc3O", 1},           // "ação" upper-cased
      {"JO\xc3O ", 1, "jo\xe3o", 1},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, since CharCase is changed on the field definition itself.
    Fixture f;
    // Fills the value bytes with 'x' so that leftovers from a longer earlier value would show up
    // in the check of the rest of the slot below.
    std::memset(f.rec() + f.name->Offset + 1, 'x', f.name->DataSize);
    f.name->CharCase = c.charCase;
    EXPECT_TRUE(PutFieldValue(*f.name, f.rec(), false, false, c.input, 1046));
    const std::string expected = c.stored;
    EXPECT_EQ(f.Text(*f.name), expected) << c.input;
    EXPECT_EQ(f.Flag(*f.name), c.flag) << c.input;
    // The rest of the slot is zero.
    for (std::size_t i = expected.size(); i < f.name->DataSize; ++i) {
      ASSERT_EQ(f.rec()[f.name->Offset + 1 + i], 0);
    }
  }
  // A fstFixedChar field keeps its trailing blanks, unlike the plain string above: "AB  " comes
  // back with both of them.
  Fixture f;
  PutFieldValue(*f.fixed, f.rec(), false, false, "AB  ", 0);
  EXPECT_EQ(f.Text(*f.fixed), "AB  ");
  PutFieldValue(*f.fixed, f.rec(), false, false, "    ", 0);
  EXPECT_EQ(f.Flag(*f.fixed), 1);  // fixed-length blanks are a value
}

TEST(RecordBuffers, WideStringsTakeTwoByteCharacters) {
  TTableDefinition t;
  TFieldDefinition& wide = t.AddField("Nome", ftString, 3, fstWideString);
  CheckFieldDefinitions({}, true, t.FieldCount(), t.FieldList(), false);
  // Three characters of two bytes plus one closing zero byte give 7. The unary plus hands gtest a
  // promoted copy of the value instead of the field itself.
  ASSERT_EQ(+wide.DataSize, 7);
  std::vector<std::uint8_t> rec(64, 0);
  // The second character has a non-zero high byte, so a conversion through single-byte text would
  // lose it. The two trailing blanks are trimmed as byte pairs, which leaves 4 bytes of text and 3
  // zeros in the slot.
  const std::uint8_t ab[] = {'A', 0, 'B', 0x01, ' ', 0, ' ', 0, 0, 0};
  PutFieldValue(wide, rec.data(), false, false, ab, 0);
  const std::uint8_t* slot = rec.data() + wide.Offset;
  EXPECT_EQ(slot[0], 1);
  EXPECT_EQ(std::vector<std::uint8_t>(slot + 1, slot + 8),
            (std::vector<std::uint8_t>{'A', 0, 'B', 0x01, 0, 0, 0}));
  const std::uint8_t blanks[] = {' ', 0, ' ', 0, 0, 0};
  PutFieldValue(wide, rec.data(), false, false, blanks, 0);
  EXPECT_EQ(slot[0], 0);
  // Four characters for a field of three: the cut falls on a whole character, so 6 bytes are kept
  // and the seventh stays zero.
  const std::uint8_t four[] = {'a', 0, 'b', 0, 'c', 0, 'd', 0, 0, 0};
  PutFieldValue(wide, rec.data(), false, false, four, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(slot + 1, slot + 8),
            (std::vector<std::uint8_t>{'a', 0, 'b', 0, 'c', 0, 0}));
}

TEST(RecordBuffers, BlankFieldsStillHandOutTheirBytes) {
  Fixture f;
  PutFieldValue(*f.count, f.rec(), false, false, "\x07\0\0\0", 0);
  // Starts as the opposite of the expected answer, so the check fails if GetFieldValue does not
  // set it. The 99 put in value further down serves the same purpose for the buffer.
  bool blank = true;
  std::int32_t value = 0;
  GetFieldValue(*f.count, f.rec(), blank, &value);
  EXPECT_FALSE(blank);
  EXPECT_EQ(value, 7);
  // A null value blanks the field. The 7 stored before must no longer be readable, so the caller
  // gets 0 together with blank set.
  PutFieldValue(*f.count, f.rec(), false, false, nullptr, 0);
  value = 99;
  GetFieldValue(*f.count, f.rec(), blank, &value);
  EXPECT_TRUE(blank);
  EXPECT_EQ(value, 0);
  // A blank string still fills the buffer with its stored zeros.
  char text[11];
  std::memset(text, 'x', sizeof text);
  GetFieldValue(*f.name, f.rec(), blank, text);
  EXPECT_TRUE(blank);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(text[10], 0);
}

TEST(RecordBuffers, BooleansAreStoredAsZeroOrOne) {
  Fixture f;
  // The value takes two bytes. Any non-zero input is expected to be reduced to 1, so 5 must be
  // stored as 01 00, and writing zero afterwards must clear the 1 again.
  const std::uint16_t five = 5;
  PutFieldValue(*f.flag, f.rec(), false, false, &five, 0);
  EXPECT_EQ(f.rec()[f.flag->Offset + 1], 1);
  EXPECT_EQ(f.rec()[f.flag->Offset + 2], 0);
  const std::uint16_t zero = 0;
  PutFieldValue(*f.flag, f.rec(), false, false, &zero, 0);
  EXPECT_EQ(f.rec()[f.flag->Offset + 1], 0);
  EXPECT_EQ(f.Flag(*f.flag), 1);  // false is a value
}

TEST(RecordBuffers, BlobSlotsKeepTheirBlockAndFlagRules) {
  // A BLOB slot holds either a block number, here 12, or the handle of an open BLOB, here -3. Only
  // the handle turns the flag on; the block number goes in while the flag is 0 and leaves it so.
  Fixture f;
  const std::int32_t block = 12;
  PutFieldValue(*f.photo, f.rec(), false, false, &block, 0);
  EXPECT_EQ(f.Flag(*f.photo), 0);  // a block number leaves the flag
  const std::int32_t handle = -3;
  PutFieldValue(*f.photo, f.rec(), false, false, &handle, 0);
  EXPECT_EQ(f.Flag(*f.photo), 1);
  // With the third argument true the flag is cleared even though a handle is passed.
  PutFieldValue(*f.photo, f.rec(), true, false, &handle, 0);
  EXPECT_EQ(f.Flag(*f.photo), 0);
  // Turns the flag on again, so that the null value on the next line has something to clear.
  PutFieldValue(*f.photo, f.rec(), false, false, &handle, 0);
  PutFieldValue(*f.photo, f.rec(), false, false, nullptr, 0);
  EXPECT_EQ(f.Flag(*f.photo), 0);
  std::int32_t stored = 0;
  bool blank = false;
  GetFieldValue(*f.photo, f.rec(), blank, &stored);
  EXPECT_EQ(stored, -3);  // the handle stays when the field is blanked
}

TEST(RecordBuffers, SystemAndExpressionFields) {
  Fixture f;
  PutRecordID(f.rec(), 42);
  // Built by hand because the record ID is no field of the table but part of the prefix. Offset 5
  // is the status byte plus the four bytes of the record number. The value starts right there with
  // no flag byte before it, and the field is never blank here.
  TFieldDefinition id{};
  id.FieldNum = kRecordIDFieldNum;
  id.DataType = ftInteger;
  id.DataSize = 4;
  id.Offset = 5;
  bool blank = true;
  std::int32_t value = 0;
  GetFieldValue(id, f.rec(), blank, &value);
  EXPECT_FALSE(blank);
  EXPECT_EQ(value, 42);
  const std::int32_t other = 7;
  // The fourth argument lets a value into an expression field, as the calls on calc below show,
  // but it does not open the record ID. The result false reports that nothing was written.
  EXPECT_FALSE(PutFieldValue(id, f.rec(), false, true, &other, 0));
  EXPECT_EQ(GetRecordID(f.rec()), 42);

  EXPECT_FALSE(PutFieldValue(*f.calc, f.rec(), false, false, &other, 0));
  EXPECT_EQ(f.Flag(*f.calc), 0);
  EXPECT_TRUE(PutFieldValue(*f.calc, f.rec(), false, true, &other, 0));
  EXPECT_EQ(f.Flag(*f.calc), 1);
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hexadecimal figures.
bool IsGuidText(const std::string& s) {
  // 38 is 32 figures, 4 dashes and 2 braces. The size is tested first, so front and back are not
  // reached with an empty string.
  if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
  for (std::size_t i = 1; i < 37; ++i) {
    // Groups of 8, 4, 4, 4 and 12 figures after the opening brace put the dashes at 1 + 8 = 9 and
    // then at each fifth position: 14, 19 and 24.
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    const char c = s[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Needs at least four bytes in v. The cast brings back the sign of negative values.
std::int32_t LoadInt(const std::vector<std::uint8_t>& v) {
  return static_cast<std::int32_t>(LoadLE32(v.data()));
}

TEST(RecordBuffers, DefaultValuesOfEachType) {
  TTableDefinition t;
  TFieldDefinition& d = t.AddField("Data", ftDate);
  TFieldDefinition& h = t.AddField("Hora", ftTime);
  TFieldDefinition& s = t.AddField("Momento", ftTimeStamp);
  TFieldDefinition& b = t.AddField("Ativo", ftBoolean);
  TFieldDefinition& i = t.AddField("Qtde", ftInteger);
  TFieldDefinition& w = t.AddField("Peso", ftWord);
  TFieldDefinition& n = t.AddField("Saldo", ftSmallInt);
  TFieldDefinition& r = t.AddField("Taxa", ftFloat);
  TFieldDefinition& c = t.AddField("Valor", ftBCD);
  c.Decimals = 2;
  TFieldDefinition& l = t.AddField("Grande", ftLargeInt);
  TFieldDefinition& g = t.AddField("Chave", ftString, 40);
  TFieldDefinition& x = t.AddField("Texto", ftString, 40);
  CheckFieldDefinitions({}, true, t.FieldCount(), t.FieldList(), false);

  // Dates count days with 0001-01-01 as day 1, and times count milliseconds since midnight:
  // 13:45:10 is 46800000 + 2700000 + 10000 = 49510000. A timestamp joins the two as days *
  // 86400000 + milliseconds, held in a double.
  EXPECT_EQ(LoadInt(DefaultFieldValue(d, "2024-03-05")), 738950);
  EXPECT_EQ(LoadInt(DefaultFieldValue(h, "13:45:10")), 49510000);
  EXPECT_EQ(LoadDoubleLE(DefaultFieldValue(s, "2024-03-05 00:00:01").data()),
            738950.0 * 86400000 + 1000);
  EXPECT_EQ(DefaultFieldValue(b, "true")[0], 1);
  EXPECT_EQ(DefaultFieldValue(b, "FALSE")[0], 0);
  EXPECT_EQ(LoadInt(DefaultFieldValue(i, "-17")), -17);
  // Only the low 16 bits belong to a two-byte type, so the upper half is masked off. For -2 the
  // remaining FFFE has to pass through int16_t to get its sign back.
  EXPECT_EQ(LoadLE32(DefaultFieldValue(w, "65535").data()) & 0xFFFF, 65535u);
  EXPECT_EQ(static_cast<std::int16_t>(LoadLE32(DefaultFieldValue(n, "-2").data()) & 0xFFFF), -2);
  EXPECT_EQ(LoadDoubleLE(DefaultFieldValue(r, "1.25").data()), 1.25);
  TBcd bcd;
  std::memcpy(&bcd, DefaultFieldValue(c, "12.5").data(), sizeof bcd);
  Currency value = 0;
  ASSERT_TRUE(BCDToCurr(bcd, value));
  // Currency is scaled by 10000, so 12.5 is 125000. The low six bits of SignSpecialPlaces give the
  // number of decimals, which comes from the field's Decimals and not from the single decimal in
  // the text.
  EXPECT_EQ(value, 125000);
  EXPECT_EQ(bcd.SignSpecialPlaces & 0x3F, 2);
  EXPECT_EQ(static_cast<std::int64_t>(LoadLE64(DefaultFieldValue(l, "-9000000000").data())),
            -9000000000LL);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(DefaultFieldValue(x, "SP").data())), "SP");

  const std::string guid(
      reinterpret_cast<const char*>(DefaultFieldValue(g, "current_guid").data()));
  EXPECT_TRUE(IsGuidText(guid)) << guid;

  // Well-formed text for a day that does not exist is refused as a conversion error, and so is a
  // word where a number belongs.
  EXPECT_THROW(DefaultFieldValue(d, "2024-02-30"), EConvertError);
  EXPECT_THROW(DefaultFieldValue(i, "doze"), EConvertError);
}

TEST(RecordBuffers, CurrentDateAndTimeDefaults) {
  TTableDefinition t;
  TFieldDefinition& d = t.AddField("Data", ftDate);
  TFieldDefinition& h = t.AddField("Hora", ftTime);
  TFieldDefinition& s = t.AddField("Momento", ftTimeStamp);
  CheckFieldDefinitions({}, true, t.FieldCount(), t.FieldList(), false);

  std::int32_t day0 = 0, ms0 = 0, day1 = 0, ms1 = 0;
  // The clock is read before and after the defaults are made, and each time must lie between the
  // two readings. The bounds are inclusive because the calls can fall within the same millisecond.
  ASSERT_TRUE(TryDateTimeToParts(OSGetLocalDateTime(), day0, ms0));
  const std::int32_t date = LoadInt(DefaultFieldValue(d, "CURRENT_DATE"));
  const std::int32_t time = LoadInt(DefaultFieldValue(h, "Current_Time"));
  const double now = LoadDoubleLE(DefaultFieldValue(s, "CURRENT_TIMESTAMP").data());
  const double midnight = LoadDoubleLE(DefaultFieldValue(s, "CURRENT_DATE").data());
  const double clock = LoadDoubleLE(DefaultFieldValue(s, "CURRENT_TIME").data());
  ASSERT_TRUE(TryDateTimeToParts(OSGetLocalDateTime(), day1, ms1));
  // Past midnight the milliseconds start again from 0, so ms1 could be below ms0 and the ranges
  // would be meaningless.
  if (day0 != day1) GTEST_SKIP() << "midnight passed during the test";
  EXPECT_EQ(date, day0);
  EXPECT_GE(time, ms0);
  EXPECT_LE(time, ms1);
  EXPECT_GE(now, static_cast<double>(day0) * 86400000 + ms0);
  EXPECT_LE(now, static_cast<double>(day0) * 86400000 + ms1);
  // Exact comparison of doubles works here: the values are whole milliseconds near 6.4e13, well
  // below 2^53.
  EXPECT_EQ(midnight, static_cast<double>(day0) * 86400000);
  // The time of day on 1899-12-30, the zero of date-time values.
  EXPECT_EQ(std::floor(clock / 86400000), 693594.0);
}

TEST(RecordBuffers, ConstraintsByType) {
  TTableDefinition t;
  TFieldDefinition& str = t.AddField("Nome", ftString, 10);
  TFieldDefinition& date = t.AddField("Data", ftDate);
  TFieldDefinition& num = t.AddField("Qtde", ftInteger);
  TFieldDefinition& word = t.AddField("Peso", ftWord);
  TFieldDefinition& flt = t.AddField("Taxa", ftFloat);
  TFieldDefinition& bcd = t.AddField("Valor", ftBCD);
  bcd.Decimals = 2;
  TFieldDefinition& big = t.AddField("Grande", ftLargeInt);
  TFieldDefinition& flag = t.AddField("Ativo", ftBoolean);
  TFieldDefinition& tm = t.AddField("Hora", ftTime);
  TFieldDefinition& ts = t.AddField("Momento", ftTimeStamp);
  CheckFieldDefinitions({}, true, t.FieldCount(), t.FieldList(), false);

  struct Case {
    TFieldDefinition* field;
    const char* valueText;  // the value, as its default text would give it
    const char* constraint;
    bool isMinimum, violated;
  };
  // A result of true means violated, and a value equal to its limit is within it, for a minimum as
  // for a maximum. False sorts below True. A timestamp limit without a time means midnight, so
  // 10:00 on the same day is over the maximum.
  const Case cases[] = {
      {&str, "b", "b", true, false},
      {&str, "a", "b", true, true},
      {&str, "B", "b", false, true},  // case counts: lower sorts first
      {&str, "", "a", true, true},
      {&date, "2024-01-01", "2024-01-02", true, true},
      {&date, "2024-01-02", "2024-01-02", false, false},
      {&num, "-5", "-4", true, true},
      {&num, "10", "9", false, true},
      {&word, "65535", "65534", false, true},
      {&flt, "1.5", "1.25", false, true},
      {&flt, "1.25", "1.25", true, false},
      {&bcd, "10.01", "10", false, true},
      {&big, "9000000000", "8999999999", false, true},
      {&big, "-9000000000", "1", true, true},
      {&flag, "False", "True", true, true},
      {&flag, "True", "False", true, false},
      {&flag, "True", "False", false, true},
      {&flag, "False", "True", false, false},
      {&tm, "10:00", "10:00:01", true, true},
      {&ts, "2024-01-01 10:00", "2024-01-01", false, true},
      {&date, "2000-01-01", "CURRENT_DATE", true, true},
      {&date, "9999-01-01", "CURRENT_DATE", false, true},
  };
  for (const Case& c : cases) {
    // The value is built by the same text conversion that defaults use, which gives the stored
    // form CheckFieldConstraint expects. The vector has to stay alive while its bytes are
    // compared.
    const std::vector<std::uint8_t> value = DefaultFieldValue(*c.field, c.valueText);
    EXPECT_EQ(CheckFieldConstraint(c.constraint, c.isMinimum, *c.field, value.data(), 1046),
              c.violated)
        << c.field->FieldName.Str() << " " << c.valueText << " " << c.constraint;
  }
  const std::vector<std::uint8_t> value = DefaultFieldValue(num, "1");
  // A limit that cannot be converted is an error, not a violated constraint.
  EXPECT_THROW(CheckFieldConstraint("um", true, num, value.data(), 0), EConvertError);
}

TEST(RecordBuffers, ValidityChecksInTheirOrder) {
  TTableDefinition t;
  TFieldDefinition& a = t.AddField("A", ftInteger);
  TFieldDefinition& b = t.AddField("B", ftInteger);
  TFieldDefinition& s = t.AddField("S", ftString, 5);
  CheckFieldDefinitions({}, true, t.FieldCount(), t.FieldList(), false);
  // The limits are set after CheckFieldDefinitions has run, so that check never sees this
  // contradictory pair.
  a.Minimum.Assign("10");
  a.Maximum.Assign("5");  // both violated by 7: the minimum is reported
  b.Required = 1;
  s.Minimum.Assign("m");
  std::vector<std::uint8_t> rec(64, 0);
  std::vector<const TFieldDefinition*> fields = {&a, &b, &s};
  TErrorNames names;
  names.DatabaseName = "Loja";
  names.TableName = "clientes";
  // Captures by reference, so each call sees the record and the limits as they stand at that
  // moment.
  auto check = [&] { CheckRecordValidity(rec.data(), fields, 1046, names); };

  // A blank A skips its range; the blank required B fails first.
  EVORTAQEngineError e = CatchEngineError(check);
  // A still holds 0, below its minimum of 10, and comes before B in the list. Getting B's error
  // therefore proves that the range of a blank integer is skipped.
  EXPECT_EQ(e.ErrorCode(), VORTAQ_REQDERR);
  EXPECT_EQ(e.FieldName(), "B");
  EXPECT_EQ(e.TableName(), "clientes");
  EXPECT_EQ(e.DatabaseName(), "Loja");

  const std::int32_t seven = 7;
  PutFieldValue(a, rec.data(), false, false, &seven, 0);
  e = CatchEngineError(check);
  // B is still blank, yet A is reported: fields are checked in list order and the first failure
  // ends the check.
  EXPECT_EQ(e.ErrorCode(), VORTAQ_MINVALERR);
  EXPECT_EQ(e.FieldName(), "A");

  // 11 passes the minimum of 10 but exceeds the maximum of 5, so now the maximum is the one
  // reported.
  const std::int32_t eleven = 11;
  PutFieldValue(a, rec.data(), false, false, &eleven, 0);
  EXPECT_EQ(CatchEngineError(check).ErrorCode(), VORTAQ_MAXVALERR);

  a.Maximum.Assign("20");
  PutFieldValue(b, rec.data(), false, false, &seven, 0);
  // The blank string S is still compared with its minimum.
  e = CatchEngineError(check);
  EXPECT_EQ(e.ErrorCode(), VORTAQ_MINVALERR);
  EXPECT_EQ(e.FieldName(), "S");
  PutFieldValue(s, rec.data(), false, false, "n", 0);
  // Called without CatchEngineError, so an exception here would fail the test: 11 lies within 10
  // to 20, B has a value and "n" sorts after "m".
  check();
}

TEST(RecordBuffers, RecordHash) {
  Fixture f;
  const std::int32_t size = 80;
  std::vector<const TFieldDefinition*> physical = {f.name,  f.fixed, f.flag,
                                                   f.count, f.photo, f.hidden};
  // Working space of one record's size, reused by the calls below; no result is kept in it.
  std::vector<std::uint8_t> image(size);
  PutFieldValue(*f.name, f.rec(), false, false, "Ana", 0);
  PutRecordID(f.rec(), 99);  // the prefix never counts

  TMD5Digest expected;
  // The whole-record hash covers bytes 25 to 79, so neither the record ID nor a hash already
  // stored in the prefix can influence it.
  MD5DigestOfBuffer(f.rec() + 25, size - 25, expected);
  EXPECT_TRUE(SameMD5Digest(CalcRecordHash(f.rec(), size, true, physical, image.data()), expected));

  const TMD5Digest before = CalcRecordHash(f.rec(), size, false, physical, image.data());
  // BLOB slots and hidden fields play no part in the image hash.
  const std::int32_t handle = -5;
  PutFieldValue(*f.photo, f.rec(), false, false, &handle, 0);
  f.rec()[f.photo->Offset + 5] = 0x77;  // the BLOB signature
  const std::int32_t hidden = 3;
  PutFieldValue(*f.hidden, f.rec(), false, false, &hidden, 0);
  EXPECT_TRUE(SameMD5Digest(CalcRecordHash(f.rec(), size, false, physical, image.data()), before));
  EXPECT_FALSE(SameMD5Digest(CalcRecordHash(f.rec(), size, true, physical, image.data()),
                             CalcRecordHash(f.rec(), size, false, physical, image.data())));
  // A blank field's bytes count in the whole-record hash.
  f.rec()[f.count->Offset + 2] = 1;
  EXPECT_FALSE(
      SameMD5Digest(CalcRecordHash(f.rec(), size, true, physical, image.data()), expected));
  // The count byte is the only change since before that the image does not leave out, so the image
  // hash takes in the bytes of blank fields too.
  EXPECT_FALSE(SameMD5Digest(CalcRecordHash(f.rec(), size, false, physical, image.data()), before));
}

// Hashes put side by side are those CalcRecordHash gives one record at a
// time, of the whole record and of its image, for groups that fill the
// digests worked together, leave some unused and spill into another.
TEST(RecordBuffers, RecordHashesSideBySideAreThoseOfOneAtATime) {
  Fixture f;
  const std::int32_t size = 80;
  std::vector<const TFieldDefinition*> physical = {f.name,  f.fixed, f.flag,
                                                   f.count, f.photo, f.hidden};
  std::vector<std::uint8_t> image(size);
  for (const bool whole : {true, false}) {
    for (std::size_t group : {1, 2, 3, 4, 5, 8, 9, 16, 17, 35}) {
      SCOPED_TRACE(std::to_string(group) + (whole ? " whole records" : " images"));
      std::vector<std::vector<std::uint8_t>> records;
      std::vector<std::uint8_t*> buffers;
      for (std::size_t i = 0; i < group; ++i) {
        std::vector<std::uint8_t> r(f.record.size(), 0);
        // Name and count differ from record to record, so a hash stored in the wrong record would
        // be noticed. The hidden field and the signature vary as well: they must count for whole
        // records and be left out of the images.
        const std::string name = "Nome" + std::to_string(i);
        PutFieldValue(*f.name, r.data(), false, false, name.c_str(), 0);
        const auto n = static_cast<std::int32_t>(i * 37);
        PutFieldValue(*f.count, r.data(), false, false, &n, 0);
        PutFieldValue(*f.hidden, r.data(), false, false, &n, 0);
        r[f.photo->Offset + 5] = static_cast<std::uint8_t>(i);  // the BLOB signature
        records.push_back(std::move(r));
      }
      for (auto& r : records) buffers.push_back(r.data());
      // One image of size bytes for each record of the group, unlike the single image that
      // CalcRecordHash works with.
      std::vector<std::uint8_t> images(group * size);
      PutRecordHashes(buffers, size, whole, physical, images.data());
      for (std::size_t i = 0; i < group; ++i) {
        // PutRecordHashes has already written into the prefix of each record. Recomputing
        // afterwards is still valid because hashing starts after the prefix.
        EXPECT_TRUE(
            SameMD5Digest(GetRecordHash(records[i].data()),
                          CalcRecordHash(records[i].data(), size, whole, physical, image.data())))
            << "record " << i;
      }
    }
  }
}

}  // namespace record_buffers_test
}  // namespace
}  // namespace vortaq
