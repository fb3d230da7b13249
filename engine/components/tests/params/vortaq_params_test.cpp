// Parameters: shared values, types from values, the parameter buffer's
// layout and encodings, its round trip, and what it refuses.
#include "components/params/vortaq_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "db/classes/component.h"
#include "db/classes/streams.h"
#include "db/classes/strings.h"
#include "db/values/currency_bcd.h"
#include "db/values/time_stamp.h"
#include "support/unit_fixture.h"

namespace vortaq::components {
namespace {
namespace vortaq_params_test {

using testing::ErrorOf;

std::uint8_t Flag(const TParamBuffer& B, int I) {
  return B.ParamData[B.ParamDefs[static_cast<std::size_t>(I)]->Offset];
}
// The value's bytes, DataSize of them, right behind the flag. The pointer goes into the buffer's
// own ParamData, so the buffer must outlive it. Slots are not aligned (the first value stands at
// byte 1), which is why integers are copied out with memcpy.
const std::uint8_t* Slot(const TParamBuffer& B, int I) {
  return &B.ParamData[B.ParamDefs[static_cast<std::size_t>(I)]->Offset + 1u];
}

// Names match without regard to case, so :x and :X are one value, yet Count stays 3: every
// occurrence keeps its own place, in the order of the question marks.
TEST(Params, SameNamedParametersShareOneValueAndType) {
  TVORTAQParams params;
  std::int32_t pos = 1, startColumn = 0, startLine = 0, column = 1, line = 1;
  std::string text;
  params.ParseSQL("UPDATE t SET a = :x WHERE b = :X AND c = :y", pos, text, true, startColumn,
                  startLine, column, line);
  EXPECT_EQ(text, "UPDATE t SET a = ? WHERE b = ? AND c = ?");
  ASSERT_EQ(params.Count(), 3);
  // Set through the second occurrence and read through the first, so a value held per occurrence
  // would show.
  params[1]->SetAsInteger(7);
  EXPECT_EQ(params[0]->AsInteger(), 7);
  EXPECT_EQ(params[0]->DataType(), db::ftInteger);
  EXPECT_TRUE(params[0]->Bound());
  EXPECT_TRUE(params[2]->IsNull());
  // A null parameter still needs a type, since the buffer refuses an unknown one.
  params[2]->SetDataType(db::ftInteger);
  const TParamBuffer buffer = params.CreateParamBuffer();
  ASSERT_EQ(buffer.Count(), 3);
  // The shared value is written once for each occurrence, into slots 0 and 1.
  std::int32_t a = 0, b = 0;
  std::memcpy(&a, Slot(buffer, 0), 4);
  std::memcpy(&b, Slot(buffer, 1), 4);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 7);
  // A run-time type change drops the value (of both).
  params[0]->SetDataType(db::ftFloat);
  EXPECT_TRUE(params[1]->IsNull());
  EXPECT_EQ(params[1]->DataType(), db::ftFloat);
}

// The type follows the variant's own: small integers widen to ftSmallint or ftWord, and a currency
// becomes ftBCD, not ftCurrency. Currency variants count ten-thousandths, so 15000 stands for 1.5.
// Null tells nothing and leaves the type unknown.
TEST(Params, AValueGivesAParameterOfUnknownTypeItsType) {
  struct Case {
    db::Variant value;
    db::TFieldType type;
  } cases[] = {
      {db::Variant(std::int16_t{3}), db::ftSmallint}, {db::Variant(std::int8_t{3}), db::ftSmallint},
      {db::Variant(3), db::ftInteger},                {db::Variant(3u), db::ftInteger},
      {db::Variant(1.5f), db::ftFloat},               {db::Variant(1.5), db::ftFloat},
      {db::Variant::FromCurrency(15000), db::ftBCD},  {db::Variant::FromDate(44260.5), db::ftDateTime},
      {db::Variant("texto"), db::ftString},           {db::Variant::FromAnsiString("t"), db::ftString},
      {db::Variant(true), db::ftBoolean},             {db::Variant(std::uint8_t{3}), db::ftWord},
      {db::Variant(3LL), db::ftLargeint},             {db::Null(), db::ftUnknown},
  };
  for (const Case& c : cases) {
    TVORTAQParams params;
    TVORTAQParam* p = params.CreateParam(db::ftUnknown, "p");
    p->SetValue(c.value);
    EXPECT_EQ(p->DataType(), c.type) << db::VarTypeAsText(c.value.VarType());
    // The null case is bound as well: Bound tells that a value was given, not that it differs from
    // null.
    EXPECT_EQ(p->Bound(), true);
  }
  // A type already given stays.
  TVORTAQParams params;
  TVORTAQParam* p = params.CreateParam(db::ftString, "p");
  p->SetValue(db::Variant(5));
  EXPECT_EQ(p->DataType(), db::ftString);
}

// Each parameter takes one flag byte and DataSize bytes, with no padding between them. With the
// sizes expected here the offsets run 0, 5, 10, 16, 18, 53, 62, 576, 581 and 586, and the area
// ends at 591.
TEST(Params, TheBufferLaysOutDefinitionsAndSlotsBackToBack) {
  TVORTAQParams params;
  params.CreateParam(db::ftInteger, "n")->SetAsInteger(-5);
  // Text in an ftString loses its trailing blanks and gains a zero byte: "abc   " takes 4 bytes.
  // The name of 70 characters is there to be cut to 60.
  params.CreateParam(db::ftString, std::string(70, 'N'))->SetAsString("abc   ");
  // A fixed char keeps its blanks, so "ab  " takes 5 bytes with the zero.
  params.CreateParam(db::ftFixedChar, "f")->SetValue(db::Variant::FromAnsiString("ab  "));
  // Trimming leaves nothing here, so the slot holds one byte and the flag says null.
  params.CreateParam(db::ftString, "blank")->SetAsString("   ");
  params.CreateParam(db::ftBCD, "v")->SetAsBCD(123456);  // 12.3456
  // One character past the limit of 512: the text leaves the slot for the BLOB list and its
  // definition becomes a memo of 8 bytes. The next parameter, with exactly 512, still stays inline
  // and takes 513 bytes.
  params.CreateParam(db::ftString, "long")->SetAsString(std::string(513, 'x'));
  params.CreateParam(db::ftString, "s512")->SetAsString(std::string(512, 'y'));
  params.CreateParam(db::ftDate, "d")->SetAsDate(db::EncodeDate(2021, 3, 5));
  params.CreateParam(db::ftTime, "h")->SetAsTime(db::EncodeTime(10, 30, 0, 5));
  // A null keeps the full 4 bytes of its type, so the offsets behind it do not depend on whether
  // there is a value.
  params.CreateParam(db::ftInteger, "null");
  const TParamBuffer b = params.CreateParamBuffer();
  ASSERT_EQ(b.Count(), 10);
  struct Expect {
    std::uint8_t type, subType;
    std::uint16_t size;
    std::uint8_t flag;
  } expected[] = {{6, 0, 4, 1},  {1, 0, 4, 1},  {1, 31, 5, 1},   {1, 0, 1, 0}, {8, 0, 34, 1},
                  {3, 22, 8, 1}, {1, 0, 513, 1}, {2, 0, 4, 1}, {10, 0, 4, 1}, {6, 0, 4, 0}};
  std::size_t offset = 0;
  for (int i = 0; i < 10; ++i) {
    const TFieldDefinition& d = *b.ParamDefs[static_cast<std::size_t>(i)];
    const Expect& e = expected[i];
    // The unary plus turns the bytes into int, as a failure would otherwise print them as
    // characters.
    EXPECT_EQ(+d.FieldNum, i + 1);
    EXPECT_EQ(+d.DataType, e.type) << i;
    EXPECT_EQ(+d.SubType, e.subType) << i;
    EXPECT_EQ(+d.DataSize, e.size) << i;
    // Only the BCD has decimals, the four of a currency.
    EXPECT_EQ(+d.DataDecimals, e.type == 8 ? 4 : 0) << i;
    EXPECT_EQ(std::size_t{d.Offset}, offset) << i;
    EXPECT_EQ(Flag(b, i), e.flag) << i;
    // The step to the next slot: the value's bytes and the flag in front of them.
    offset += +d.DataSize + 1u;
  }
  EXPECT_EQ(b.ParamData.size(), offset);
  EXPECT_EQ(b.ParamDefs[1]->FieldName.Str(), std::string(60, 'N'));
  EXPECT_STREQ(reinterpret_cast<const char*>(Slot(b, 1)), "abc");
  EXPECT_STREQ(reinterpret_cast<const char*>(Slot(b, 2)), "ab  ");
  // The BCD is turned back into ten-thousandths, so 12.3456 must read 123456.
  Currency bcd = 0;
  ASSERT_TRUE(BCDToCurr(*reinterpret_cast<const TBcd*>(Slot(b, 4)), bcd));
  EXPECT_EQ(bcd, 123456);
  // The memo names the first entry of the BLOB list.
  std::uint32_t length = 0, id = 0;
  std::memcpy(&length, Slot(b, 5), 4);
  std::memcpy(&id, Slot(b, 5) + 4, 4);
  EXPECT_EQ(length, 513u);
  EXPECT_EQ(id, 1u);
  // The id counts from 1, so id 1 is Blobs[0]. The list holds the bytes without a closing zero:
  // 513, not 514.
  ASSERT_EQ(b.Blobs.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Blobs[0].Data), b.Blobs[0].Length),
            std::string(513, 'x'));
  // A date is a number of days and a time the milliseconds since midnight: 10:30:00.005 is
  // 36000000 + 1800000 + 5 = 37800005.
  std::int32_t day = 0, ms = 0;
  std::memcpy(&day, Slot(b, 7), 4);
  std::memcpy(&ms, Slot(b, 8), 4);
  EXPECT_EQ(day, 737854);  // 2021-03-05, from 0001-01-01 as day 1
  EXPECT_EQ(ms, 37800005);
}

TEST(Params, TheBufferRefusesWhatTheEngineCannotTake) {
  TVORTAQParams params;
  // No value is set: the type alone makes the buffer refuse it.
  params.CreateParam(db::ftUnknown, "u");
  EXPECT_EQ(ErrorOf([&] { params.CreateParamBuffer(); }), "Field 'u' is of an unknown type");
  params.Clear();
  params.CreateParam(db::ftCursor, "c");
  EXPECT_EQ(ErrorOf([&] { params.CreateParamBuffer(); }), "Field 'c' is of an unsupported type");
  params.Clear();
  for (int i = 0; i < kMaxStatementParams; ++i)
    params.CreateParam(db::ftInteger, "p" + std::to_string(i))->SetAsInteger(i);
  // The limit itself is accepted; the parameter added next is the first one too many.
  EXPECT_EQ(params.CreateParamBuffer().Count(), kMaxStatementParams);
  params.CreateParam(db::ftInteger, "one_more")->SetAsInteger(1);
  EXPECT_EQ(ErrorOf([&] { params.CreateParamBuffer(); }),
            "Too many parameters in one statement: at most 1024 are allowed");
  // The definitions' offsets are 16 bits: an area that outgrows them is
  // refused rather than laid over itself.
  params.Clear();
  // Texts of 500 stay inline, as the BLOB list starts above 512. Each takes 502 bytes with its
  // flag and zero, so 200 of them need 100400 bytes, while their number stays far below the limit
  // of 1024.
  for (int i = 0; i < 200; ++i)
    params.CreateParam(db::ftString, "s" + std::to_string(i))->SetAsString(std::string(500, 'z'));
  EXPECT_EQ(ErrorOf([&] { params.CreateParamBuffer(); }),
            "The parameter values of one statement exceed 65535 bytes");
}

// The legacy binary form: read, never written.
TEST(Params, TheLegacyDataFormIsRead) {
  // The form is a 32-bit count, then for each parameter the name's length and bytes, a type byte,
  // the data's size and bytes, a null flag and a bound flag. The order must stay as written here,
  // since nothing in the stream marks where a field begins.
  db::TMemoryStream stream;
  const auto put32 = [&](std::int32_t v) { stream.WriteBuffer(&v, 4); };
  const auto put8 = [&](std::uint8_t v) { stream.WriteBuffer(&v, 1); };
  const auto putName = [&](const std::string& n) {
    put32(static_cast<std::int32_t>(n.size()));
    stream.WriteBuffer(n.data(), static_cast<std::int64_t>(n.size()));
  };
  put32(4);
  putName("n");  // an integer
  put8(db::ftInteger);
  put32(4);
  put32(42);
  put8(0);
  put8(1);
  putName("nome");  // a string, zero-terminated
  put8(db::ftString);
  // The size counts the closing zero: three characters of one byte each and the zero. The byte
  // 0xE7 must come back as the "ç" of this source's text.
  put32(4);
  stream.WriteBuffer("a\xe7o", 4);
  put8(0);
  put8(1);
  putName("foto");  // a BLOB: exactly its bytes
  put8(db::ftBlob);
  // No closing zero is counted here, and the zero in the middle is data; hence the lengths given
  // by hand, as the literal would otherwise end at it.
  put32(3);
  stream.WriteBuffer("x\0y", 3);
  put8(0);
  put8(0);
  putName("vazio");  // no type, no value
  // An unknown type has neither size nor data: the null flag follows the type at once.
  put8(db::ftUnknown);
  put8(1);
  put8(0);
  stream.SetPosition(0);
  TVORTAQParams params;
  // Reading replaces what the list held: the count afterwards is 4, not 5.
  params.CreateParam(db::ftFloat, "antigo");
  params.ReadData(stream);
  ASSERT_EQ(params.Count(), 4);
  EXPECT_EQ(params[0]->AsInteger(), 42);
  EXPECT_TRUE(params[0]->Bound());
  EXPECT_EQ(params[1]->AsString(), "aço");
  EXPECT_EQ(params[2]->AsBlob(), std::string("x\0y", 3));
  EXPECT_FALSE(params[2]->Bound());
  EXPECT_EQ(params[3]->DataType(), db::ftUnknown);
  EXPECT_TRUE(params[3]->IsNull());
  // A stream that ends early is a read error.
  db::TMemoryStream cut;
  // Announces two parameters and a name of one byte, then ends before that byte. The length is
  // given because the literal is full of zeros.
  cut.WriteBuffer("\x02\0\0\0\x01\0\0\0", 8);
  cut.SetPosition(0);
  EXPECT_NE(ErrorOf([&] { params.ReadData(cut); }), "");
}

// At design time a new type converts the value; at run time it drops it.
TEST(Params, ATypeChangeConvertsAtDesignTime) {
  // The parameters learn from their owner that it is design time; the lists without an owner in
  // the other tests behave as at run time.
  db::TComponent owner(nullptr);
  owner.SetComponentState(db::csDesigning, true);
  TVORTAQParams params(&owner);
  TVORTAQParam* p = params.CreateParam(db::ftString, "p");
  p->SetAsString("12");
  p->SetDataType(db::ftInteger);
  EXPECT_EQ(p->Value().VarType(), db::varInteger);
  EXPECT_EQ(p->AsInteger(), 12);
  // Text that is no number cannot be converted, and the change of type then leaves null instead of
  // raising an error.
  p->SetAsString("doze");
  p->SetDataType(db::ftInteger);
  EXPECT_TRUE(p->IsNull());
  db::TStringList lines;
  lines.Add("linha 1");
  // A string list becomes a memo, with a line break after every line, the last one too.
  p->Assign(&lines);
  EXPECT_EQ(p->DataType(), db::ftMemo);
  EXPECT_EQ(p->AsMemo(), "linha 1\r\n");
}

// --- Round trips ---------------------------------------------------------------------

struct TRoundTrip {
  // What goes in need not be what comes back: ftFmtMemo returns as ftMemo, ftTypedBinary as ftBlob
  // and a text above 512 characters as ftMemo. Hence a type and a value for each direction.
  db::TFieldType type;
  db::Variant value;
  db::TFieldType loaded;  // the type the engine's definition reads back as
  db::Variant expected;   // the value read back
};

// Puts all cases into one buffer, so that a wrong size in one shifts the values behind it, and
// loads a second list from it. The cases together must keep within 1024 parameters and 65535
// bytes. A failed ASSERT leaves only this function, so a caller that loops has to look for
// failures itself.
void CheckRoundTrip(const std::vector<TRoundTrip>& Cases) {
  TVORTAQParams params;
  for (std::size_t i = 0; i < Cases.size(); ++i) {
    TVORTAQParam* p = params.CreateParam(Cases[i].type, "p" + std::to_string(i));
    p->SetValue(Cases[i].value);
  }
  const TParamBuffer buffer = params.CreateParamBuffer();
  TVORTAQParams loaded;
  loaded.LoadParamBuffer(buffer.Params());
  ASSERT_EQ(loaded.Count(), static_cast<int>(Cases.size()));
  for (std::size_t i = 0; i < Cases.size(); ++i) {
    const TVORTAQParam* p = loaded[static_cast<int>(i)];
    const TRoundTrip& c = Cases[i];
    const std::string what = "#" + std::to_string(i) + " " + db::FieldTypeName(c.type);
    EXPECT_EQ(p->Name(), "p" + std::to_string(i));
    EXPECT_EQ(p->DataType(), c.loaded) << what;
    EXPECT_EQ(p->IsNull(), c.expected.IsNull()) << what;
    // The values are compared only where one is expected; for null the check above is enough.
    if (!c.expected.IsNull()) {
      EXPECT_TRUE(p->Value() == c.expected)
          << what << ": " << p->Value().AsString() << " != " << c.expected.AsString();
    }
  }
}

TEST(Params, ValuesComeBackFromTheBuffer) {
  const TDateTime moment = db::EncodeDate(2021, 3, 5) + db::EncodeTime(10, 30, 15, 250);
  const std::string long_text(600, 'q');
  // The values sit at the edges of their types. -9007199254740993 is one beyond what a double
  // holds exactly, so a detour through floating point would change it. The smallest integer is
  // written as a subtraction because 2147483648 does not fit an int. One moment serves three
  // types: ftDate keeps its day, ftTime its time and ftDateTime both.
  CheckRoundTrip({
      {db::ftString, db::Variant("ação  "), db::ftString, db::Variant("ação")},
      {db::ftString, db::Variant("  "), db::ftString, db::Null()},
      {db::ftFixedChar, db::Variant("ab  "), db::ftFixedChar, db::Variant("ab  ")},
      {db::ftWideString, db::Variant("w"), db::ftWideString, db::Variant("w")},
      {db::ftGuid, db::Variant("{0}"), db::ftGuid, db::Variant("{0}")},
      {db::ftString, db::Variant(long_text), db::ftMemo, db::Variant(long_text)},
      {db::ftSmallint, db::Variant(-32768), db::ftSmallint, db::Variant(-32768)},
      {db::ftWord, db::Variant(65535), db::ftWord, db::Variant(65535)},
      {db::ftInteger, db::Variant(-2147483647 - 1), db::ftInteger, db::Variant(-2147483647 - 1)},
      {db::ftAutoInc, db::Variant(9), db::ftAutoInc, db::Variant(9)},
      {db::ftLargeint, db::Variant(-9007199254740993LL), db::ftLargeint,
       db::Variant(-9007199254740993LL)},
      {db::ftBoolean, db::Variant(true), db::ftBoolean, db::Variant(true)},
      {db::ftBoolean, db::Variant(false), db::ftBoolean, db::Variant(false)},
      {db::ftFloat, db::Variant(-1.25e300), db::ftFloat, db::Variant(-1.25e300)},
      {db::ftCurrency, db::Variant::FromCurrency(-123456789), db::ftCurrency,
       db::Variant::FromCurrency(-123456789)},
      {db::ftBCD, db::Variant::FromCurrency(922337203685477LL), db::ftBCD,
       db::Variant::FromCurrency(922337203685477LL)},
      {db::ftDate, db::Variant::FromDate(moment), db::ftDate,
       db::Variant::FromDate(db::EncodeDate(2021, 3, 5))},
      {db::ftTime, db::Variant::FromDate(moment), db::ftTime,
       db::Variant::FromDate(db::EncodeTime(10, 30, 15, 250))},
      {db::ftDateTime, db::Variant::FromDate(moment), db::ftDateTime,
       db::Variant::FromDate(moment)},
      {db::ftBytes, db::Variant::ByteArray({1, 0, 255}), db::ftBytes,
       db::Variant::ByteArray({1, 0, 255})},
      {db::ftVarBytes, db::Variant::ByteArray({7}), db::ftVarBytes, db::Variant::ByteArray({7})},
      {db::ftBlob, db::Variant::FromAnsiString(std::string("a\0b", 3)), db::ftBlob,
       db::Variant::FromAnsiString(std::string("a\0b", 3))},
      {db::ftTypedBinary, db::Variant::FromAnsiString("tb"), db::ftBlob,
       db::Variant::FromAnsiString("tb")},
      {db::ftMemo, db::Variant("memo"), db::ftMemo, db::Variant("memo")},
      {db::ftFmtMemo, db::Variant("fmt"), db::ftMemo, db::Variant("fmt")},
      {db::ftGraphic, db::Variant::FromAnsiString("\x89PNG"), db::ftGraphic,
       db::Variant::FromAnsiString("\x89PNG")},
      {db::ftInteger, db::Null(), db::ftInteger, db::Null()},
      {db::ftDateTime, db::Null(), db::ftDateTime, db::Null()},
  });
}

// Random types and values, several to a buffer.
TEST(Params, RandomValuesComeBackFromTheBuffer) {
  // The fixed seed gives the same cases on every run, so a failure can be repeated.
  std::mt19937_64 random(5161);
  for (int round = 0; round < 200; ++round) {
    std::vector<TRoundTrip> cases;
    // At most 12 cases, whose slots stay far below 65535 bytes even if all are long texts.
    const int count = static_cast<int>(random() % 12) + 1;
    for (int i = 0; i < count; ++i) {
      const auto r = random();
      const bool null = random() % 10 == 0;
      TRoundTrip c;
      switch (random() % 9) {
        case 0: {
          std::string s;
          // Lengths from 0 to 699 reach both sides of the 512 limit, and the empty text.
          const std::size_t n = random() % 700;
          for (std::size_t k = 0; k < n; ++k) s.push_back(static_cast<char>('a' + random() % 26));
          c = {db::ftString, db::Variant(s), s.size() > 512 ? db::ftMemo : db::ftString,
               db::Variant(s)};
          // An empty text is written like a blank one and comes back as null.
          if (s.empty()) c.expected = db::Null();
          break;
        }
        case 1:
          c = {db::ftInteger, db::Variant(static_cast<int>(r)), db::ftInteger,
               db::Variant(static_cast<int>(r))};
          break;
        case 2:
          c = {db::ftLargeint, db::Variant(static_cast<long long>(r)), db::ftLargeint,
               db::Variant(static_cast<long long>(r))};
          break;
        case 3: {
          const double d = static_cast<double>(static_cast<std::int64_t>(r)) / 1e6;
          c = {db::ftFloat, db::Variant(d), db::ftFloat, db::Variant(d)};
          break;
        }
        case 4: {
          // From -5000000000.0000 to 4999999999.9999, in ten-thousandths.
          const Currency v = static_cast<Currency>(r % 100000000000000ULL) - 50000000000000LL;
          c = {db::ftBCD, db::Variant::FromCurrency(v), db::ftBCD, db::Variant::FromCurrency(v)};
          break;
        }
        case 5: {
          // Days stop at 28 so that the date exists in every month and year; all parts come from
          // the one number r.
          const TDateTime t = db::EncodeDate(1 + static_cast<int>(r % 9999), 1 + static_cast<int>(r % 12), 1 + static_cast<int>(r % 28)) +
                              db::EncodeTime(static_cast<int>(r % 24), static_cast<int>(r % 60), static_cast<int>(r % 59), static_cast<int>(r % 1000));
          c = {db::ftDateTime, db::Variant::FromDate(t), db::ftDateTime, db::Variant::FromDate(t)};
          break;
        }
        case 6:
          c = {db::ftSmallint, db::Variant(static_cast<int>(static_cast<std::int16_t>(r))),
               db::ftSmallint, db::Variant(static_cast<int>(static_cast<std::int16_t>(r)))};
          break;
        case 7: {
          std::string bytes;
          // The length may be 0, but unlike the empty text above, an empty BLOB is not expected to
          // turn into null.
          const std::size_t n = random() % 64;
          for (std::size_t k = 0; k < n; ++k) bytes.push_back(static_cast<char>(random()));
          c = {db::ftBlob, db::Variant::FromAnsiString(bytes), db::ftBlob,
               db::Variant::FromAnsiString(bytes)};
          break;
        }
        default:
          c = {db::ftBoolean, db::Variant((r & 1) != 0), db::ftBoolean, db::Variant((r & 1) != 0)};
          break;
      }
      if (null) {
        c.value = db::Null();
        c.expected = db::Null();
        // A null has no length, so a text that would have gone out as a memo keeps its string
        // type.
        if (c.type == db::ftString) c.loaded = db::ftString;
      }
      cases.push_back(c);
    }
    CheckRoundTrip(cases);
    // Stops at the first failing round, so that its messages are not buried under those of later
    // ones.
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace vortaq_params_test
}  // namespace
}  // namespace vortaq::components
