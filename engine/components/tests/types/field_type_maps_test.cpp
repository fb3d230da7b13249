/*
 * Checks the mapping between the engine's numeric field types and the framework's, in both
 * directions, together with the size rule for declared fields. Most tests walk a table of cases
 * and put each row's type or code in a trace, so a failure names its row. One group turns an
 * engine definition into a framework one and looks at type, size and descriptive fields, another
 * goes from framework type to engine code pair. The round-trip test chains the two, so a change to
 * one table without the other shows up there.
 */
#include "components/types/field_type_maps.h"

#include <gtest/gtest.h>

#include "db/classes/exceptions.h"

namespace vortaq::components {
namespace {
namespace field_type_maps_test {

// Starts from a value-initialized definition, so whatever a test does not set is zero or empty
// instead of leftover memory. Length and decimals default to 0 because many types take no size
// from them.
TFieldDefinition Definition(std::uint8_t dataType, std::uint8_t subType, std::uint16_t length = 0,
                            std::uint8_t decimals = 0) {
  TFieldDefinition d{};
  d.DataType = dataType;
  d.SubType = subType;
  d.Length = length;
  d.Decimals = decimals;
  return d;
}

TEST(FieldTypeMaps, EveryEngineDataTypeHasItsFrameworkType) {
  const db::TFieldType expected[] = {
      db::ftUnknown,  db::ftString,   db::ftDate,      db::ftBlob,     db::ftBoolean,
      db::ftSmallint, db::ftInteger,  db::ftFloat,     db::ftBCD,      db::ftBytes,
      db::ftTime,     db::ftDateTime, db::ftWord,      db::ftInteger,  db::ftUnknown,
      db::ftVarBytes, db::ftUnknown,  db::ftUnknown,   db::ftLargeint, db::ftLargeint,
      db::ftADT,      db::ftArray,    db::ftReference, db::ftDataSet};
  // The counter is an int and is narrowed only at the call: a std::uint8_t would wrap from 255 to
  // 0 and the loop would never end.
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    // Codes from 24 up lie past the table and must give ftUnknown, as the gaps 14, 16 and 17
    // inside it do. Code 13 reads as ftInteger just like code 6, so this direction cannot be
    // inverted.
    const db::TFieldType want = code < 24 ? expected[code] : db::ftUnknown;
    EXPECT_EQ(EngineDataTypeToFieldType(static_cast<std::uint8_t>(code)), want);
  }
}

TEST(FieldTypeMaps, SubTypesRefineTheTypeAndSizesFollowTheType) {
  struct Case {
    std::uint8_t dataType, subType;
    std::uint16_t length;
    std::uint8_t decimals;
    db::TFieldType type;
    std::uint16_t size;
  };
  // Each row gives data type, sub type, length and decimals, then the expected type and size. In
  // {8, 0, 20, 4} the size is the 4 decimals, not the length 20; in {14, 0, 9, 0} the length 9 is
  // dropped because an unknown type has no size.
  const Case cases[] = {
      {1, 0, 40, 0, db::ftString, 40},       {1, 31, 10, 0, db::ftFixedChar, 10},
      {1, 32, 25, 0, db::ftWideString, 25},  {1, 50, 38, 0, db::ftGuid, 38},
      {9, 0, 16, 0, db::ftBytes, 16},        {15, 0, 300, 0, db::ftVarBytes, 300},
      {3, 0, 0, 0, db::ftBlob, 0},           {3, 22, 0, 0, db::ftMemo, 0},
      {3, 24, 0, 0, db::ftMemo, 0},          {3, 33, 0, 0, db::ftMemo, 0},
      {3, 26, 0, 0, db::ftGraphic, 0},       {3, 23, 0, 0, db::ftBlob, 0},
      {3, 36, 0, 0, db::ftBlob, 0},          {3, 40, 0, 0, db::ftBlob, 0},
      {6, 0, 0, 0, db::ftInteger, 0},        {6, 29, 0, 0, db::ftAutoInc, 0},
      {7, 0, 0, 0, db::ftFloat, 0},          {7, 21, 0, 0, db::ftCurrency, 0},
      {8, 0, 20, 4, db::ftBCD, 4},           {2, 0, 0, 0, db::ftDate, 0},
      {11, 0, 0, 0, db::ftDateTime, 0},      {18, 0, 0, 0, db::ftLargeint, 0},
      {14, 0, 9, 0, db::ftUnknown, 0},       {99, 0, 9, 0, db::ftUnknown, 0},
  };
  for (const Case& c : cases) {
    // std::to_string promotes the byte codes to int, so the trace reads "3/22" where streaming
    // them directly would print characters.
    SCOPED_TRACE(std::to_string(c.dataType) + "/" + std::to_string(c.subType));
    const TConvertedFieldDefinition out =
        ConvertFieldDefinition(Definition(c.dataType, c.subType, c.length, c.decimals));
    EXPECT_EQ(out.DataType, c.type);
    EXPECT_EQ(out.Size, c.size);
  }
}

// The other outputs are copied, texts into the application's form.
TEST(FieldTypeMaps, ConvertedDefinitionCarriesTheFieldsDescription) {
  TFieldDefinition d = Definition(1, 0, 30);
  d.FieldNum = 7;
  // The engine's text holds one byte for each accented letter. The escape \xE3 ends before the
  // "o", which is no hexadecimal digit; a following letter from a to f would be swallowed into it.
  d.FieldName.Assign("descri\xE7\xE3o");  // "descrição" in the engine's code page
  d.Description.Assign("Nome do cliente");
  d.Required = 1;
  d.CharCase = 2;
  d.Default.Assign("'X'");
  d.Minimum.Assign("'A'");
  d.Maximum.Assign("'Z'");
  d.Compression = 6;
  const TConvertedFieldDefinition out = ConvertFieldDefinition(d);
  EXPECT_EQ(out.FieldNo, 7);
  EXPECT_EQ(out.Name, "descrição");
  EXPECT_EQ(out.Description, "Nome do cliente");
  // The engine keeps this flag as a number, and the conversion turns it into a bool.
  EXPECT_TRUE(out.Required);
  EXPECT_EQ(out.CharCase, 2);
  EXPECT_EQ(out.DefaultValue, "'X'");
  EXPECT_EQ(out.MinimumValue, "'A'");
  EXPECT_EQ(out.MaximumValue, "'Z'");
  EXPECT_EQ(out.Compression, 6);
}

TEST(FieldTypeMaps, EveryFrameworkTypeHasItsEngineType) {
  struct Case {
    db::TFieldType type;
    TEngineFieldType engine;
  };
  const Case cases[] = {
      {db::ftUnknown, {0, 0}},      {db::ftString, {1, 0}},       {db::ftSmallint, {5, 0}},
      {db::ftInteger, {6, 0}},      {db::ftWord, {12, 0}},        {db::ftBoolean, {4, 0}},
      {db::ftFloat, {7, 0}},        {db::ftCurrency, {7, 21}},    {db::ftBCD, {8, 0}},
      {db::ftDate, {2, 0}},         {db::ftTime, {10, 0}},        {db::ftDateTime, {11, 0}},
      {db::ftBytes, {9, 0}},        {db::ftVarBytes, {15, 0}},    {db::ftAutoInc, {6, 29}},
      {db::ftBlob, {3, 0}},         {db::ftMemo, {3, 22}},        {db::ftGraphic, {3, 26}},
      {db::ftFmtMemo, {3, 22}},     {db::ftParadoxOle, {3, 0}},   {db::ftDBaseOle, {3, 0}},
      {db::ftTypedBinary, {3, 0}},  {db::ftCursor, {17, 0}},      {db::ftFixedChar, {1, 31}},
      {db::ftWideString, {1, 32}},  {db::ftLargeint, {18, 0}},    {db::ftADT, {20, 0}},
      {db::ftArray, {21, 0}},       {db::ftReference, {22, 0}},   {db::ftDataSet, {23, 0}},
      {db::ftOraBlob, {3, 0}},      {db::ftOraClob, {3, 0}},      {db::ftVariant, {0, 0}},
      {db::ftInterface, {0, 0}},    {db::ftIDispatch, {0, 0}},    {db::ftGuid, {1, 50}},
      {db::ftTimeStamp, {0, 0}},    {db::ftFMTBcd, {0, 0}},
  };
  // Rows must cover the ordinals from ftUnknown to ftFMTBcd, 38 in all, so a type added before
  // ftFMTBcd without a row stops the build. Only the number is checked: a type listed twice in
  // place of another would pass.
  static_assert(std::size(cases) == db::ftFMTBcd + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(db::FieldTypeName(c.type));
    // ftTimeStamp and ftFMTBcd come after ftGuid, the last type in the engine table, so their {0,
    // 0} comes from the bounds check and not from an entry.
    EXPECT_EQ(EngineFieldType(c.type), c.engine);
  }
}

// Round trips: what the engine stores for a declared type reads back as
// that type, except the types that share a stored form.
TEST(FieldTypeMaps, DeclaredTypesReadBackFromTheEngine) {
  // Only types whose engine pair leads back to them belong here. ftTypedBinary, for one, is stored
  // as {3, 0} and would come back as ftBlob.
  const db::TFieldType sameBack[] = {db::ftString,   db::ftSmallint,  db::ftInteger,
                                     db::ftWord,     db::ftBoolean,   db::ftFloat,
                                     db::ftCurrency, db::ftBCD,       db::ftDate,
                                     db::ftTime,     db::ftDateTime,  db::ftBytes,
                                     db::ftVarBytes, db::ftAutoInc,   db::ftBlob,
                                     db::ftMemo,     db::ftGraphic,   db::ftFixedChar,
                                     db::ftWideString, db::ftLargeint, db::ftGuid};
  for (db::TFieldType type : sameBack) {
    SCOPED_TRACE(db::FieldTypeName(type));
    const TEngineFieldType e = EngineFieldType(type);
    EXPECT_EQ(ConvertFieldDefinition(Definition(e.DataType, e.SubType, 1)).DataType, type);
  }
  // ftFmtMemo and ftMemo are both stored as {3, 22}, so the distinction is lost on the way back
  // and ftMemo is the expected answer.
  const TEngineFieldType fmtMemo = EngineFieldType(db::ftFmtMemo);
  EXPECT_EQ(ConvertFieldDefinition(Definition(fmtMemo.DataType, fmtMemo.SubType)).DataType,
            db::ftMemo);
}

TEST(FieldTypeMaps, FieldSizesSuitTheirTypes) {
  struct Case {
    db::TFieldType type;
    std::uint16_t size;
    bool valid;
  };
  // The rows sit on both sides of each limit: 0, 1, 512 and 513 for texts and bytes, 0, 32 and 33
  // for BCD, and zero against nonzero for types that take no size.
  const Case cases[] = {
      {db::ftString, 0, false},     {db::ftString, 1, true},      {db::ftString, 512, true},
      {db::ftString, 513, false},   {db::ftFixedChar, 512, true}, {db::ftWideString, 0, false},
      {db::ftGuid, 38, true},       {db::ftBytes, 513, false},    {db::ftVarBytes, 1, true},
      {db::ftBCD, 0, true},         {db::ftBCD, 32, true},        {db::ftBCD, 33, false},
      {db::ftMemo, 0, true},        {db::ftMemo, 10, false},      {db::ftBlob, 1, false},
      {db::ftInteger, 0, true},     {db::ftInteger, 4, false},    {db::ftUnknown, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(db::FieldTypeName(c.type) + " " + std::to_string(c.size));
    if (c.valid) {
      EXPECT_NO_THROW(CheckFieldSize(c.type, c.size));
    } else {
      // A try block instead of EXPECT_THROW lets the message be compared too. ADD_FAILURE does not
      // end the test, so the remaining rows still run after a size is wrongly accepted.
      try {
        CheckFieldSize(c.type, c.size);
        ADD_FAILURE() << "accepted";
      } catch (const db::EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Invalid field size");
      }
    }
  }
}

}  // namespace field_type_maps_test
}  // namespace
}  // namespace vortaq::components
