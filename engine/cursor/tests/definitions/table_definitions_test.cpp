// The checks of table definitions: their order, their codes, and how they
// complete the records.
#include "cursor/definitions/table_definitions.h"

#include <gtest/gtest.h>

#include <string>

#include "support/table_definition.h"

namespace vortaq {
namespace {
namespace table_definitions_test {

using testing::CatchEngineError;
using testing::TTableDefinition;

// These two names are passed to the checks so that the errors they raise can say which database
// and table were meant.
TErrorNames Names() {
  TErrorNames names;
  names.DatabaseName = "Loja";
  names.TableName = "clientes";
  return names;
}

// The checks complete the definitions in place: trimmed names, sizes and offsets are written back
// into t and can be read there afterwards. By default offsets are assigned and expression fields
// refused.
void CheckFields(TTableDefinition& t, bool assignOffsets = true, bool allowExpressions = false) {
  CheckFieldDefinitions(Names(), assignOffsets, t.FieldCount(), t.FieldList(), allowExpressions);
}

// indexCount covers only the secondary indexes, from slot 1 up. Slot 0, the primary index, and
// slot 31, the full-text index, are handled even when it is 0. Call CheckFields first, as the
// tests here do, so that field sizes are known.
void CheckIndexes(TTableDefinition& t, std::uint8_t indexCount, std::int32_t pageSize = 4096) {
  CheckIndexDefinitions(Names(), pageSize, indexCount, t.IndexList(), t.FieldCount(),
                        t.FieldList());
}

std::uint16_t FieldError(TTableDefinition& t) {
  return CatchEngineError([&] { CheckFields(t); }).ErrorCode();
}

std::uint16_t IndexError(TTableDefinition& t, std::uint8_t indexCount,
                         std::int32_t pageSize = 4096) {
  return CatchEngineError([&] { CheckIndexes(t, indexCount, pageSize); }).ErrorCode();
}

TEST(TableDefinitions, NamesAreTrimmedCutAndRefusedWhenReserved) {
  TTableDefinition t;
  t.AddField("  Nome  ", ftString, 20);
  // An overlong name is shortened to 60 characters, not refused.
  t.AddField(std::string(70, 'x'), ftInteger);
  CheckFields(t);
  EXPECT_EQ(t.fields[0].FieldName.Str(), "Nome");
  EXPECT_EQ(t.fields[1].FieldName.Str(), std::string(60, 'x'));

  // The list covers reserved names in any case and with blanks around them, names empty after
  // trimming, and names starting with a digit or a hyphen.
  const char* refused[] = {" recordid ", "RECORDHASH", "", "   ", "1abc", "-x"};
  for (const char* name : refused) {
    TTableDefinition r;
    // A valid field comes first, so the error has to come from checking the second one.
    r.AddField("Codigo", ftInteger);
    r.AddField(name, ftInteger);
    const EVORTAQEngineError e = CatchEngineError([&] { CheckFields(r); });
    EXPECT_EQ(e.ErrorCode(), VORTAQ_INVALIDFIELDNAME) << name;
    EXPECT_EQ(e.TableName(), "clientes");
    EXPECT_EQ(e.DatabaseName(), "Loja");
  }
}

TEST(TableDefinitions, NamesDifferingOnlyInCaseCollide) {
  TTableDefinition t;
  t.AddField("Nome", ftString, 10);
  t.AddField("Codigo", ftInteger);
  // The leading blank and the capitals must both be ignored for this name to collide with the
  // first.
  t.AddField(" NOME", ftString, 10);
  const EVORTAQEngineError e = CatchEngineError([&] { CheckFields(t); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_INVALIDFIELDNAME);
  // The first of the pair is the one refused: every field is tested against
  // all others, so later fields are not yet completed.
  EXPECT_EQ(e.FieldName(), "Nome");
  // The blank is still there because the check stopped at the first field, so after an error the
  // definitions may be only partly completed.
  EXPECT_EQ(t.fields[2].FieldName.Str(), " NOME");
}

TEST(TableDefinitions, FieldChecksAndTheirCodes) {
  struct Case {
    const char* what;
    std::uint8_t type, subType;
    std::uint16_t length;
    std::uint8_t compression;
    const char* defaultText;
    std::uint16_t code;
  };
  // A code of 0 means the field is accepted. The rows sit on either side of each bound: 512
  // characters for strings, 256 for wide strings, and compression up to 9 for BLOBs only.
  const Case cases[] = {
      {"no type", ftUnknown, 0, 0, 0, "", VORTAQ_INVALIDFLDTYPE},
      {"string of 0", ftString, 0, 0, 0, "", VORTAQ_INVALIDFLDTYPE},
      {"string of 513", ftString, 0, 513, 0, "", VORTAQ_INVALIDFLDTYPE},
      {"string of 512", ftString, 0, 512, 0, "", 0},
      {"wide string of 257", ftString, fstWideString, 257, 0, "", VORTAQ_INVALIDFLDTYPE},
      {"wide string of 256", ftString, fstWideString, 256, 0, "", 0},
      {"bytes of 0", ftBytes, 0, 0, 0, "", VORTAQ_INVALIDFLDTYPE},
      {"variable bytes of 513", ftVarBytes, 0, 513, 0, "", VORTAQ_INVALIDFLDTYPE},
      {"integer with a length", ftInteger, 0, 10, 0, "", 0},
      {"float compressed", ftFloat, 0, 0, 1, "", VORTAQ_INVALIDFLDTYPE},
      {"BLOB compressed 9", ftBlob, fstMemo, 0, 9, "", 0},
      {"BLOB compressed 10", ftBlob, 0, 0, 10, "", VORTAQ_INVALIDFLDTYPE},
      {"bad date default", ftDate, 0, 0, 0, "2024-13-01", VORTAQ_INVALIDVCHKSTRUCT},
      {"date default", ftDate, 0, 0, 0, "CURRENT_DATE", 0},
      {"BLOB default", ftBlob, 0, 0, 0, "x", VORTAQ_INVALIDVCHKSTRUCT},
      {"integer default", ftInteger, 0, 0, 0, "12x", VORTAQ_INVALIDVCHKSTRUCT},
  };
  for (const Case& c : cases) {
    TTableDefinition t;
    TFieldDefinition& f = t.AddField("Campo", c.type, c.length, c.subType);
    f.Compression = c.compression;
    f.Default.Assign(c.defaultText);
    if (c.code == 0) {
      // No catch is needed here: an unexpected engine error escapes and fails the test.
      CheckFields(t);
      if (c.type == ftInteger) {
        // The length of 10 given for the integer is reset to 0 instead of being refused. The unary
        // plus gives the macro a plain value rather than a reference to the member.
        EXPECT_EQ(+f.Length, 0) << c.what;
      }
    } else {
      EXPECT_EQ(FieldError(t), c.code) << c.what;
    }
  }
}

TEST(TableDefinitions, MinimumAndMaximumTextsAreChecked) {
  TTableDefinition t;
  // Minimum and maximum go through the same kind of check as a default: text that does not parse
  // as the field's type is refused, with the same code.
  t.AddField("Valor", ftInteger).Maximum.Assign("abc");
  EXPECT_EQ(FieldError(t), VORTAQ_INVALIDVCHKSTRUCT);
  TTableDefinition u;
  u.AddField("Valor", ftFloat).Minimum.Assign("1.5x");
  EXPECT_EQ(FieldError(u), VORTAQ_INVALIDVCHKSTRUCT);
}

TEST(TableDefinitions, DuplicateFieldNumbersExceptSystemOnes) {
  TTableDefinition t;
  t.AddField("A", ftInteger);
  // Field A already has number 1, so this makes B a duplicate.
  t.AddField("B", ftInteger).FieldNum = 1;
  EXPECT_EQ(FieldError(t), VORTAQ_INVALIDFLDTYPE);

  TTableDefinition s;
  // Record ID is a system field number and may occur more than once, so the call below must pass.
  s.AddField("A", ftInteger).FieldNum = kRecordIDFieldNum;
  s.AddField("B", ftInteger).FieldNum = kRecordIDFieldNum;
  CheckFields(s);
}

TEST(TableDefinitions, OffsetsRunFromThePrefixAndSizesAreDerived) {
  TTableDefinition t;
  t.AddField("Nome", ftString, 20);
  t.AddField("Valor", ftBCD).Decimals = 2;
  t.AddField("Calculado", ftInteger).ExpressionField = 1;
  // This reference is used after another field is added, so it depends on AddField leaving earlier
  // definitions where they are.
  TFieldDefinition& data = t.AddField("Data", ftDate);
  data.Decimals = 3;
  t.AddField("Foto", ftBlob, 0, fstGraphic);
  CheckFields(t, true, true);
  // The first slot follows the 25-byte record prefix. Each later one starts after the previous
  // data size plus one byte: 25 + 21 + 1 = 47, 47 + 34 + 1 = 82, and 82 + 4 + 1 = 87 after the
  // date.
  EXPECT_EQ(+t.fields[0].Offset, 25);
  // A string of 20 takes 21 bytes, one more than its length.
  EXPECT_EQ(+t.fields[0].DataSize, 21);
  EXPECT_EQ(+t.fields[1].Offset, 47);
  EXPECT_EQ(+t.fields[1].DataSize, 34);
  EXPECT_EQ(t.fields[1].DataDecimals, 2);
  EXPECT_EQ(+t.fields[2].Offset, 0);  // expression fields get no slot here
  EXPECT_EQ(+t.fields[3].Offset, 82);
  // Decimals mean nothing for a date, so the 3 given above is cleared, while the BCD field keeps
  // its 2 as DataDecimals.
  EXPECT_EQ(data.Decimals, 0);
  EXPECT_EQ(+t.fields[4].Offset, 87);

  // Without AssignOffsets the offsets stay as given.
  TTableDefinition u;
  u.AddField("Nome", ftString, 20).Offset = 300;
  CheckFields(u, false);
  EXPECT_EQ(+u.fields[0].Offset, 300);
}

TEST(TableDefinitions, ExpressionFieldsOnlyWhereAllowed) {
  TTableDefinition t;
  t.AddField("Calculado", ftInteger).ExpressionField = 1;
  EXPECT_EQ(FieldError(t), VORTAQ_INVALIDFLDTYPE);
  // The same definition passes once expressions are allowed, so the refusal above was due to the
  // flag alone.
  CheckFields(t, false, true);
}

TEST(TableDefinitions, RecordsBeyondTheDataFileLimitAreRefused) {
  TTableDefinition t;
  for (int i = 0; i < 127; ++i) t.AddField("F" + std::to_string(i), ftString, 512);
  CheckFields(t);  // 25 + 127 * 514 = 65303
  // This field needs 300 + 2 bytes, bringing the record to 65605, past what 16 bits can hold.
  t.AddField("Mais", ftString, 300);
  const EVORTAQEngineError e = CatchEngineError([&] { CheckFields(t); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_RECTOOBIG);
  // The error names the field that pushed the record over the limit, not the widest one.
  EXPECT_EQ(e.FieldName(), "Mais");
}

TEST(TableDefinitions, PrimarySlotWithoutKeyFieldsIsTheRecordIDIndex) {
  TTableDefinition t;
  t.AddField("Nome", ftString, 20);
  CheckFields(t);
  // The name and compression set here are meant to be overwritten: a primary slot without key
  // fields is rebuilt from scratch.
  t.indexes[0].IndexName.Assign("ignored");
  t.indexes[0].KeyCompressionType = 2;
  CheckIndexes(t, 0);
  const TIndexDefinition& p = t.indexes[0];
  EXPECT_TRUE(p.IndexName.Empty());
  EXPECT_EQ(p.KeyUnique, 1);
  EXPECT_EQ(p.KeyFieldCount, 1);
  EXPECT_EQ(GetKeyField(p.KeyFields, 0), kRecordIDFieldNum);
  // A zero ends the list of key fields, so the entry after the last one must be cleared.
  EXPECT_EQ(GetKeyField(p.KeyFields, 1), 0);
  // The record ID takes 4 bytes, plus one presence byte.
  EXPECT_EQ(+p.KeySize, 5);
  EXPECT_EQ(p.KeyCompressionType, 0);
  // The full-text slot gets its fixed settings.
  EXPECT_EQ(t.indexes[31].IndexName.Str(), "Sys Text");
  EXPECT_EQ(+t.indexes[31].KeySize, 68);
  EXPECT_EQ(t.indexes[31].KeyCompressionType, 3);
  EXPECT_EQ(t.indexes[31].NoKeyStatistics, 1);
}

TEST(TableDefinitions, KeyLengthsAddPresenceBytesAndTheSuffix) {
  TTableDefinition t;
  t.AddField("Codigo", ftInteger);
  t.AddField("Nome", ftString, 20);
  t.AddField("Valor", ftBCD).Decimals = 2;
  CheckFields(t);
  t.SetIndex(0, "", {1}, true);
  t.SetIndex(1, "PorCodigo", {1});
  t.SetIndex(2, "PorNomeValor", {2, 3}, true);
  // Key fields may also be the system numbers for record hash and record ID, which are not in the
  // field list.
  t.SetIndex(3, "PorHash", {kRecordHashFieldNum, kRecordIDFieldNum}, true);
  CheckIndexes(t, 3);
  EXPECT_EQ(+t.indexes[0].KeySize, 5);
  // An integer key takes 1 + 4 bytes, and an index that is not unique adds a 4-byte suffix, giving
  // 9. The primary index on the same field is unique and stays at 5.
  EXPECT_EQ(+t.indexes[1].KeySize, 9);
  // The suffix lengthens the key but is not counted as a key field.
  EXPECT_EQ(t.indexes[1].KeyFieldCount, 1);
  // The string of 20 contributes 21 bytes and a presence byte, 22 in all. The BCD key takes 8 + 1,
  // although the field itself occupies 34 bytes in the record.
  EXPECT_EQ(+t.indexes[2].KeySize, 22 + 9);  // BCD keys take 8 bytes
  EXPECT_EQ(t.indexes[2].KeyFieldCount, 2);
  // The record hash takes 16 bytes and the record ID 4, each with a presence byte.
  EXPECT_EQ(+t.indexes[3].KeySize, 17 + 5);
}

TEST(TableDefinitions, KeyLengthLimits) {
  struct Case {
    std::uint16_t length;  // of the string key field
    std::int32_t pageSize;
    bool unique;
    std::uint16_t code;
  };
  const Case cases[] = {
      {335, 1024, true, 0},                  // key 337 = (1024 - 13) div 3
      {336, 1024, true, VORTAQ_INVALIDKEY},  // key 338
      {336, 1024, false, VORTAQ_INVALIDKEY},
      {335, 1024, false, 0},  // the suffix does not count
      {512, 16384, true, 0},
  };
  for (const Case& c : cases) {
    TTableDefinition t;
    t.AddField("Texto", ftString, c.length);
    CheckFields(t);
    t.SetIndex(1, "PorTexto", {1}, c.unique);
    if (c.code == 0) {
      CheckIndexes(t, 1, c.pageSize);
      // The stored size does include the suffix. The string of 335 in an index that is not unique
      // passes the limit with 337 bytes but is stored as 335 + 2 + 4 = 341.
      EXPECT_EQ(+t.indexes[1].KeySize, c.length + 2 + (c.unique ? 0 : 4));
    } else {
      const EVORTAQEngineError e = CatchEngineError([&] { CheckIndexes(t, 1, c.pageSize); });
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(e.IndexName(), "PorTexto");
    }
  }
  // No page size allows more than 4106 bytes: nine fields of 512 give 4626.
  TTableDefinition t;
  for (int i = 0; i < 9; ++i) t.AddField("T" + std::to_string(i), ftString, 512);
  CheckFields(t);
  t.SetIndex(1, "Largo", {1, 2, 3, 4, 5, 6, 7, 8, 9}, true);
  // By the page rule alone this key would pass, since (16384 - 13) div 3 is 5457. It is the fixed
  // maximum that refuses its 4626 bytes.
  EXPECT_EQ(IndexError(t, 1, 16384), VORTAQ_INVALIDKEY);
  // Seven keys of 514 bytes and one of 508: 4106 exactly, suffix added.
  TTableDefinition u;
  for (int i = 0; i < 7; ++i) u.AddField("T" + std::to_string(i), ftString, 512);
  u.AddField("U", ftString, 506);
  CheckFields(u);
  u.SetIndex(1, "Largo", {1, 2, 3, 4, 5, 6, 7, 8});
  CheckIndexes(u, 1, 16384);
  EXPECT_EQ(+u.indexes[1].KeySize, kMaxKeyLength + kKeySuffixSize);
  // Buffers must hold the longest key together with its suffix, so the two constants have to be
  // changed together.
  EXPECT_LE(+u.indexes[1].KeySize, kKeyBufferSize);
}

TEST(TableDefinitions, IndexChecksAndTheirCodes) {
  struct Case {
    const char* what;
    std::size_t slot;
    const char* name;
    std::initializer_list<std::uint16_t> keys;
    std::uint16_t code;
    const char* errorIndexName;
  };
  // Key numbers refer to the five fields added below: 1 and 2 are Codigo and Nome, 3 is the memo,
  // 4 the graphic and 5 Cidade. Since a zero ends the list, a number after it, as in {2, 0, 5}, is
  // a gap.
  const Case cases[] = {
      {"gap in key fields", 1, "Lacuna", {2, 0, 5}, VORTAQ_INVALIDIDXDESC, "Lacuna"},
      {"unknown field", 1, "Nada", {9}, VORTAQ_INVALIDIDXDESC, "Nada"},
      {"BLOB key field", 1, "PorFoto", {4}, VORTAQ_SEARCHCOLREQD, "PorFoto"},
      {"no key field", 1, "Vazio", {}, VORTAQ_INVALIDKEY, "Vazio"},
      {"bad name", 1, "9x", {1}, VORTAQ_INVALIDINDEXNAME, "9x"},
      {"empty name", 1, "  ", {1}, VORTAQ_INVALIDINDEXNAME, ""},
      {"primary on a BLOB", 0, "", {4}, VORTAQ_SEARCHCOLREQD, "Primary"},
      {"primary with a gap", 0, "", {1, 0, 2}, VORTAQ_INVALIDIDXDESC, "Primary"},
      {"full text on an integer", 31, "", {1}, VORTAQ_SEARCHCOLREQD, "Sys Text"},
      {"full text on a graphic", 31, "", {4}, VORTAQ_SEARCHCOLREQD, "Sys Text"},
      {"full text on nothing", 31, "", {7}, VORTAQ_INVALIDIDXDESC, "Sys Text"},
  };
  for (const Case& c : cases) {
    TTableDefinition t;
    t.AddField("Codigo", ftInteger);
    t.AddField("Nome", ftString, 30);
    t.AddField("Obs", ftBlob, 0, fstMemo);
    t.AddField("Foto", ftBlob, 0, fstGraphic);
    t.AddField("Cidade", ftString, 30);
    CheckFields(t);
    t.SetIndex(c.slot, c.name, c.keys);
    // Slot 1 is checked only if it is counted. Slots 0 and 31 need no count, so 0 keeps the empty
    // secondary slots out of the check.
    const std::uint8_t indexCount = c.slot == 1 ? 1 : 0;
    const EVORTAQEngineError e = CatchEngineError([&] { CheckIndexes(t, indexCount); });
    EXPECT_EQ(e.ErrorCode(), c.code) << c.what;
    // Slots 0 and 31 report the fixed names Primary and Sys Text whatever name was given. A blank
    // secondary name has already been trimmed to nothing when it is reported.
    EXPECT_EQ(e.IndexName(), c.errorIndexName) << c.what;
  }
}

TEST(TableDefinitions, FullTextOnStringsAndMemos) {
  TTableDefinition t;
  t.AddField("Nome", ftString, 30);
  t.AddField("Obs", ftBlob, 0, fstMemo);
  CheckFields(t);
  // Full text accepts a string and a memo together, and the name given here is replaced by the
  // fixed one.
  t.SetIndex(31, "whatever", {1, 2});
  CheckIndexes(t, 0);
  EXPECT_EQ(t.indexes[31].IndexName.Str(), "Sys Text");
}

TEST(TableDefinitions, SecondaryNamesAreTrimmedAndUnique) {
  TTableDefinition t;
  t.AddField("Codigo", ftInteger);
  CheckFields(t);
  t.SetIndex(1, "  PorCodigo ", {1});
  t.SetIndex(2, std::string(70, 'i'), {1});
  // The trimmed and shortened names are written back, so the next check compares against them.
  CheckIndexes(t, 2);
  EXPECT_EQ(t.indexes[1].IndexName.Str(), "PorCodigo");
  EXPECT_EQ(t.indexes[2].IndexName.Str(), std::string(60, 'i'));

  // It differs from the stored PorCodigo only in case, which is enough to collide. The code is
  // that of an existing index, not of an invalid name.
  t.SetIndex(3, "PORCODIGO", {1});
  EXPECT_EQ(IndexError(t, 3), VORTAQ_INDEXEXISTS);
}

TEST(TableDefinitions, TableChecksInTheirOrder) {
  struct Case {
    const char* what;
    bool encrypted;
    const char* password;
    TLocaleID locale;
    int fields;
    std::uint8_t indexCount;
    std::int32_t pageSize, blockSize;
    std::uint16_t code;
  };
  // The table of cases keeps only a pointer to this text, so the string has to live as long as the
  // table.
  const std::string longPassword(129, 'p');
  // Several rows hold more than one fault, and the code shows which check comes first. The blank
  // password row also has no fields, 31 indexes and a page size of 0, yet the password is
  // reported. After it come locale, field count, page size and index count, and finally the block
  // size.
  const Case cases[] = {
      {"plain", false, "", 0, 1, 0, 4096, 512, 0},
      {"encrypted", true, " segredo ", 1046, 1, 0, 4096, 512, 0},
      {"blank password", true, "   ", 0, 0, 31, 0, 0, VORTAQ_INVALIDPASSWORD},
      {"long password", true, longPassword.c_str(), 0, 1, 0, 4096, 512, VORTAQ_INVALIDPASSWORD},
      {"unknown locale", false, "", 999, 0, 31, 0, 0, VORTAQ_CANNOTLOADLDDRV},
      {"no fields", false, "", 0, 0, 31, 0, 0, VORTAQ_FLDLIMIT},
      {"1025 fields", false, "", 0, 1025, 31, 0, 0, VORTAQ_FLDLIMIT},
      {"page of 1016", false, "", 0, 1, 0, 1016, 0, VORTAQ_INDEXLIMIT},
      {"page of 16392", false, "", 0, 1, 0, 16392, 0, VORTAQ_INDEXLIMIT},
      {"31 indexes", false, "", 0, 1, 31, 1024, 0, VORTAQ_INDEXLIMIT},
      {"block of 56", false, "", 0, 1, 30, 1024, 56, VORTAQ_BLOBLIMIT},
      {"block of 65544", false, "", 0, 1, 0, 16384, 65544, VORTAQ_BLOBLIMIT},
      {"edges", false, "", 0, 1024, 0, 16384, 65536, 0},
  };
  for (const Case& c : cases) {
    TTableDefinition t;
    for (int i = 0; i < c.fields; ++i) t.AddField("C" + std::to_string(i), ftInteger);
    // Filling stops at slot 30 because slot 31 belongs to the full-text index. The row with 31
    // indexes must therefore fail on its count alone.
    for (int i = 1; i <= 30 && i <= c.indexCount; ++i) {
      t.SetIndex(static_cast<std::size_t>(i), "I" + std::to_string(i), {1});
    }
    auto check = [&] {
      CheckTableDefinitions(Names(), c.locale, c.encrypted, c.password,
                            static_cast<std::uint16_t>(c.fields), t.FieldList(), c.indexCount,
                            t.IndexList(), c.pageSize, c.blockSize);
    };
    if (c.code == 0) {
      check();
      // The offset of 25 shows that the table check also runs the field checks and assigns
      // offsets.
      EXPECT_EQ(+t.fields[0].Offset, 25) << c.what;
    } else {
      EXPECT_EQ(CatchEngineError(check).ErrorCode(), c.code) << c.what;
    }
  }
}

TEST(TableDefinitions, MorePointersNeededThanGivenIsRefused) {
  // Two fields are announced but the list holds one, so the count must be compared with the list
  // before the second entry is read.
  TTableDefinition t;
  t.AddField("A", ftInteger);
  const EVORTAQEngineError e = CatchEngineError(
      [&] { CheckFieldDefinitions(Names(), true, 2, t.FieldList().first(1), false); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_FLDLIMIT);
}

TEST(TableDefinitions, MaxPageSizeFollowsTheLongestKey) {
  struct Case {
    std::uint16_t length;
    bool unique;
    std::int32_t pageSize;
  };
  // In these rows the page is the smallest one that holds 16 times the longest key: 256 * 16 =
  // 4096, so 257 needs 8192, and 513 needs 16384. Unlike in the key length limit, the 4-byte
  // suffix counts here, so a string of 250 gives 250 + 2 + 4 = 256.
  const Case cases[] = {
      {254, true, 4096},   // key 256
      {255, true, 8192},   // key 257
      {250, false, 4096},  // 252 + 4
      {251, false, 8192},  // 253 + 4
      {510, true, 8192},   // 512
      {511, true, 16384},  // 513
  };
  for (const Case& c : cases) {
    TTableDefinition t;
    t.AddField("Texto", ftString, c.length);  // DataSize not derived yet
    t.SetIndex(1, "PorTexto", {1}, c.unique);
    // CheckFields has not run, so GetMaxPageSize has to derive the field sizes itself. It writes
    // them into the definitions, as the next checks show.
    EXPECT_EQ(GetMaxPageSize(t.FieldCount(), t.FieldList(), 1, t.IndexList()), c.pageSize)
        << c.length;
    EXPECT_EQ(+t.fields[0].DataSize, c.length + 1);
    EXPECT_EQ(+t.indexes[0].KeySize, 5);  // slot 0 got the primary defaults
  }
  TTableDefinition u;
  u.AddField("Codigo", ftInteger);
  // An unknown key field raises no error here, unlike in CheckIndexDefinitions; the result is
  // simply 4096.
  u.SetIndex(1, "Nada", {7});
  EXPECT_EQ(GetMaxPageSize(u.FieldCount(), u.FieldList(), 1, u.IndexList()), 4096);
}

}  // namespace table_definitions_test
}  // namespace
}  // namespace vortaq
