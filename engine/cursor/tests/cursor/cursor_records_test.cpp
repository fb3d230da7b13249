// The cursor's record layer: initialization with defaults, field get and
// put through the cursor, validity, the counters, the record hash and the
// free-record chain.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/values/bcd.h"
#include "library/values/stored_value.h"
#include "support/cursor_fixture.h"

namespace vortaq {
namespace {
namespace cursor_records_test {

using testing::CatchEngineError;
using testing::TTableDefinition;

// Drives a cursor on raw record buffers: a test makes a table, sizes a buffer by RecordSize, fills
// it through the cursor and reads back both the fields and the cursor's counters. A record begins
// with a 25-byte prefix holding its status, number and ID, and the field data follows. The ID and
// auto-increment tests work on the buffer alone and append nothing, while the chain tests append
// and delete real records. CreateCustomers leaves its new cursor at the back of cursors, which is
// where the tests pick it up.
class CursorRecords : public testing::CursorFixture {
 protected:
  // A table with defaults on every kind of field, opened.
  TDataCursor& Defaults() {
    // Obs and Sem get no default, so one record shows both filled and blank fields after
    // InitRecord.
    TTableDefinition t;
    t.AddField("Chave", ftString, 38).Default.Assign("CURRENT_GUID");
    t.AddField("Data", ftDate).Default.Assign("CURRENT_DATE");
    t.AddField("Qtde", ftInteger).Default.Assign("7");
    t.AddField("Cidade", ftString, 20).Default.Assign("Natal");
    t.AddField("Obs", ftBlob, 0, fstMemo);
    t.AddField("Sem", ftInteger);
    TDataCursor& c = Cursor("padroes");
    c.SetExclusive(true);
    c.CreateTable({}, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), true);
    return c;
  }
};

// Reads a 4-byte little-endian integer field and reports through blank whether it holds a value.
// The buffer starts as zeros, so a get that writes nothing yields 0; callers must look at blank to
// tell that from a stored 0.
std::int32_t Integer(TDataCursor& c, const std::uint8_t* r, std::uint16_t field, bool& blank) {
  std::uint8_t value[4] = {};
  c.GetField(field, r, value, blank);
  return static_cast<std::int32_t>(LoadLE32(value));
}

TEST_F(CursorRecords, InitRecordStoresTheDefaults) {
  TDataCursor& c = Defaults();
  ASSERT_TRUE(c.HasDefaultValues());
  // Filled with 0xAA so that a byte InitRecord fails to set cannot pass for a zero.
  std::vector<std::uint8_t> r(c.RecordSize(), 0xAA);
  c.InitRecord(r.data());
  // The prefix must come out zeroed even though defaults are stored behind it.
  EXPECT_EQ(std::vector<std::uint8_t>(r.begin(), r.begin() + 25), std::vector<std::uint8_t>(25));
  bool blank = true;
  // 38 characters of GUID, braces included, and the terminator.
  char guid[39];
  c.GetField(1, r.data(), guid, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(std::strlen(guid), 38u);
  EXPECT_EQ(guid[0], '{');
  EXPECT_EQ(Integer(c, r.data(), 3, blank), 7);
  EXPECT_FALSE(blank);
  EXPECT_EQ(Text(c, r, 4), "Natal");
  // Called for blank alone, which the checks above left false; the returned number is ignored.
  Integer(c, r.data(), 6, blank);
  EXPECT_TRUE(blank);
  std::int32_t block = 0;
  c.GetField(5, r.data(), &block, blank);
  EXPECT_TRUE(blank);
  // Each record gets a new GUID.
  std::vector<std::uint8_t> s(c.RecordSize());
  c.InitRecord(s.data());
  EXPECT_NE(Text(c, s, 1), std::string(guid));
}

TEST_F(CursorRecords, WithoutDefaultsARecordIsCleared) {
  CreateCustomers("clientes", false, true);
  TDataCursor& c = *cursors.back();
  EXPECT_FALSE(c.HasDefaultValues());
  std::vector<std::uint8_t> r(c.RecordSize(), 0x55);
  c.InitRecord(r.data());
  // Without defaults the whole buffer is zeroed, prefix and fields alike. The auto-increment field
  // stays empty too, as its value comes later from SetAutoIncFields.
  EXPECT_EQ(r, std::vector<std::uint8_t>(c.RecordSize(), 0));
}

TEST_F(CursorRecords, FieldsThroughTheCursor) {
  CreateCustomers("clientes", false, true);
  TDataCursor& c = *cursors.back();
  std::vector<std::uint8_t> r(c.RecordSize());
  c.InitRecord(r.data());
  // Trailing spaces are dropped as well, and the accented letter goes from E9 to C9. The blank
  // after \xe9 also ends the escape, which would otherwise take in a following hex digit.
  c.PutField(2, r.data(), "jos\xe9 da silva   ");  // CharCase 2: upper case
  EXPECT_EQ(Text(c, r, 2), "JOS\xc9 DA SILVA");
  // A null value pointer makes the field blank.
  c.PutField(2, r.data(), nullptr);
  bool blank = false;
  char name[31];
  c.GetField(2, r.data(), name, blank);
  EXPECT_TRUE(blank);
  EXPECT_EQ(CatchEngineError([&] { c.PutField(9, r.data(), "x"); }).ErrorCode(), VORTAQ_OUTOFRANGE);
}

TEST_F(CursorRecords, ValidityNamesTheFieldTableAndDatabase) {
  CreateCustomers("clientes", false, true);
  TDataCursor& c = *cursors.back();
  std::vector<std::uint8_t> r(c.RecordSize());
  c.InitRecord(r.data());
  // InitRecord left Nome blank, and Nome is a required field.
  EVORTAQEngineError e = CatchEngineError([&] { c.CheckRecordValidity(r.data()); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_REQDERR);
  EXPECT_EQ(e.FieldName(), "Nome");
  EXPECT_EQ(e.TableName(), "clientes");
  EXPECT_EQ(e.DatabaseName(), directory->ProperDataDirectoryName());
  c.PutField(2, r.data(), "ana");
  c.CheckRecordValidity(r.data());  // a blank Valor skips its range
  TBcd big{};
  // Currency is scaled by 10000: 1000 * 10000 + 100 = 10000100, or 1000.01, one step over 1000 at
  // two decimals.
  CurrToBCDWithDecimals(2, big, 1000 * 10000 + 100);  // 1000.01
  c.PutField(3, r.data(), &big);
  EXPECT_EQ(CatchEngineError([&] { c.CheckRecordValidity(r.data()); }).ErrorCode(),
            VORTAQ_MAXVALERR);
}

TEST_F(CursorRecords, RecordIDsAndTheWrapOfTheCounter) {
  CreateCustomers("clientes", false, true);
  TDataCursor& c = *cursors.back();
  std::vector<std::uint8_t> r(c.RecordSize());
  // With false the record gets the counter plus one and the counter stays, so a write that fails
  // uses up no ID. The call with true moves the counter.
  c.SetRecordID(r.data(), false);
  EXPECT_EQ(TDataCursor::GetRecordID(r.data()), 1);
  EXPECT_EQ(c.LastRecordID(), 0);  // not advanced before the write
  c.SetRecordID(r.data(), true);
  EXPECT_EQ(c.LastRecordID(), 1);

  // A supplied ID is kept and moves the counter up, never down.
  c.SetSuppressRecordIDs(true);
  // With suppression on, the ID already in the record is taken instead of a new one.
  TDataCursor::PutRecordID(r.data(), 50);
  c.SetRecordID(r.data(), false);
  EXPECT_EQ(TDataCursor::GetRecordID(r.data()), 50);
  c.SetRecordID(r.data(), true);
  EXPECT_EQ(c.LastRecordID(), 50);
  TDataCursor::PutRecordID(r.data(), 20);
  c.SetRecordID(r.data(), true);
  EXPECT_EQ(c.LastRecordID(), 50);
  c.SetSuppressRecordIDs(false);

  // After the largest value the counter starts again at 1.
  c.SetLastRecordID(2147483647);
  c.SetRecordID(r.data(), false);
  EXPECT_EQ(TDataCursor::GetRecordID(r.data()), 1);
  // The counter drops from 2147483647 to 1 here, the one case where a lower ID replaces a higher
  // one.
  c.SetRecordID(r.data(), true);
  EXPECT_EQ(c.LastRecordID(), 1);
  c.SetLastRecordID(2147483647);
  // NextRecordID advances the counter itself, so two calls give 1 and then 2.
  EXPECT_EQ(c.NextRecordID(), 1);
  EXPECT_EQ(c.NextRecordID(), 2);
  c.SetLastBlobSignature(2147483647);
  EXPECT_EQ(c.NextBlobSignature(), 1);
}

TEST_F(CursorRecords, AutoIncrementValues) {
  CreateCustomers("clientes", false, true);
  TDataCursor& c = *cursors.back();
  std::vector<std::uint8_t> r(c.RecordSize());
  c.InitRecord(r.data());
  c.SetAutoIncFields(r.data(), false);
  bool blank = true;
  EXPECT_EQ(Integer(c, r.data(), 1, blank), 1);
  EXPECT_FALSE(blank);
  // The field already holds 1, so this call keeps it and brings the table's counter and the
  // session's last value up to it.
  c.SetAutoIncFields(r.data(), true);
  EXPECT_EQ(c.LastAutoIncID(), 1);
  EXPECT_EQ(session->SessionLastAutoInc(), 1);

  const std::int32_t given = 40;
  // A value given by the caller is kept, and the counter jumps to it; the lower 3 further down
  // leaves the counter at 40.
  c.PutField(1, r.data(), &given);
  c.SetAutoIncFields(r.data(), false);
  EXPECT_EQ(Integer(c, r.data(), 1, blank), 40);
  c.SetAutoIncFields(r.data(), true);
  EXPECT_EQ(c.LastAutoIncID(), 40);
  const std::int32_t lower = 3;
  c.PutField(1, r.data(), &lower);
  c.SetAutoIncFields(r.data(), true);
  EXPECT_EQ(c.LastAutoIncID(), 40);

  c.SetLastAutoIncID(2147483647);
  // The field still holds 3 and would be kept as a given value; only a blank field draws a new
  // number.
  c.PutField(1, r.data(), nullptr);
  c.SetAutoIncFields(r.data(), false);
  EXPECT_EQ(Integer(c, r.data(), 1, blank), 1);
  c.SetAutoIncFields(r.data(), true);
  EXPECT_EQ(c.LastAutoIncID(), 1);
}

TEST_F(CursorRecords, RecordHashOfTablesWithAndWithoutBlobs) {
  CreateCustomers("simples", false, true);
  TDataCursor& plain = *cursors.back();
  std::vector<std::uint8_t> r(plain.RecordSize());
  plain.InitRecord(r.data());
  plain.PutField(2, r.data(), "ana");
  TMD5Digest whole;
  // The hash covers the field data only, so two records with equal fields match whatever their ID,
  // number or status.
  MD5DigestOfBuffer(r.data() + 25, plain.PhysicalRecordSize() - 25u, whole);
  EXPECT_TRUE(SameMD5Digest(plain.CalcRecordHash(r.data()), whole));

  CreateCustomers("comblob", true, true);
  TDataCursor& blobs = *cursors.back();
  std::vector<std::uint8_t> a(blobs.RecordSize()), b(blobs.RecordSize());
  blobs.InitRecord(a.data());
  blobs.PutField(2, a.data(), "ana");
  b = a;
  // Makes b differ from a only within the blob field, in its block number and in the byte at its
  // Offset. Equal hashes then show that the field is left out, since equal contents may lie in
  // different blocks.
  const std::int32_t block = 12;
  blobs.PutField(4, b.data(), &block);
  b[blobs.GetFieldDefinitionByPos(4)->Offset] = 1;
  EXPECT_TRUE(SameMD5Digest(blobs.CalcRecordHash(a.data()), blobs.CalcRecordHash(b.data())));
  blobs.PutField(2, b.data(), "bia");
  EXPECT_FALSE(SameMD5Digest(blobs.CalcRecordHash(a.data()), blobs.CalcRecordHash(b.data())));
}

TEST_F(CursorRecords, FreeRecordChainIsLastInFirstOut) {
  CreateCustomers("clientes", false, true);
  TDataCursor& c = *cursors.back();
  for (int i = 0; i < 10; ++i) {
    Append(c, [&](std::uint8_t* r) { c.PutField(2, r, "x"); });
  }
  // With no free record the next number is one past the last, 10 + 1.
  EXPECT_EQ(c.NextFreeRecordNumber(), 11);
  // Deleting 5 and then 9 makes 9 the head. A free record's number field holds the link to the
  // next one: 9 points to 5, and 5 holds 0, the end of the chain.
  Delete(c, 5);
  Delete(c, 9);
  EXPECT_EQ(c.NextFreeRecordNumber(), 9);
  EXPECT_EQ(TDataCursor::GetRecordStatus(Read(c, 9).data()), kRecordFree);
  EXPECT_EQ(TDataCursor::GetRecordNo(Read(c, 9).data()), 5);
  EXPECT_EQ(TDataCursor::GetRecordNo(Read(c, 5).data()), 0);
  EXPECT_EQ(c.TotalRecordCount(), 8);
  // Appends take 9, then 5, and with the chain used up the file grows to 11. The count goes from 8
  // to 11.
  EXPECT_EQ(Append(c, [&](std::uint8_t* r) { c.PutField(2, r, "y"); }), 9);
  EXPECT_EQ(Append(c, [&](std::uint8_t* r) { c.PutField(2, r, "z"); }), 5);
  EXPECT_EQ(Append(c, [&](std::uint8_t* r) { c.PutField(2, r, "w"); }), 11);
  // Records handed out carry their own number.
  EXPECT_EQ(TDataCursor::GetRecordNo(Read(c, 5).data()), 5);
  EXPECT_EQ(Text(c, Read(c, 5), 2), "Z");
  EXPECT_EQ(c.TotalRecordCount(), 11);
}

TEST_F(CursorRecords, AChainLeadingToARecordInUseIsRefused) {
  CreateCustomers("clientes", false, true);
  TDataCursor& c = *cursors.back();
  for (int i = 0; i < 3; ++i) Append(c, [&](std::uint8_t* r) { c.PutField(2, r, "x"); });
  // Points the head at a live record. Handing it out would overwrite its data, so GetFreeRecord
  // must check the status first.
  c.SetNextFreeRecordNumber(2);  // record 2 is in use
  c.WriteLockTable();
  TRecord* record = nullptr;
  EXPECT_EQ(CatchEngineError([&] { c.GetFreeRecord(record); }).ErrorCode(), VORTAQ_FILECORRUPT);
  EXPECT_EQ(record, nullptr);
  // The refusal changes nothing: the head stays at 2 and the record keeps its text.
  EXPECT_EQ(c.NextFreeRecordNumber(), 2);
  c.WriteUnlockTable();
  EXPECT_EQ(Text(c, Read(c, 2), 2), "X");
}

TEST_F(CursorRecords, CachedUpdatesLeaveTheChainAlone) {
  CreateCustomers("clientes", false, true);
  TDataCursor& c = *cursors.back();
  Append(c, [&](std::uint8_t* r) { c.PutField(2, r, "x"); });
  c.SetCachedUpdates(true);
  Delete(c, 1);
  // 2 is one past the only record, so the delete did not make record 1 the head, although this
  // cursor reads it as free.
  EXPECT_EQ(c.NextFreeRecordNumber(), 2);
  EXPECT_EQ(TDataCursor::GetRecordStatus(Read(c, 1).data()), kRecordFree);
}

}  // namespace cursor_records_test
}  // namespace
}  // namespace vortaq
