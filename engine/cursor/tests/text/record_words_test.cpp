// The words of whole records: what the record writes add, replace and
// remove in the word index for string and memo fields, what repair builds
// and verifies from stored records, and the field positions used while a
// structure is altered.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "library/keys/index_keys.h"
#include "support/cursor_fixture.h"
#include "support/record_writes.h"

namespace vortaq {
namespace {
namespace record_words_test {

using testing::BlobText;
using testing::NewRecord;
using testing::PutBlobText;
using testing::PutInteger;
using testing::PutText;
using testing::TRecordBytes;
using testing::TTableDefinition;

constexpr std::uint16_t kCodigo = 1;
constexpr std::uint16_t kTitulo = 2;
constexpr std::uint16_t kOutro = 3;
constexpr std::uint16_t kObs = 4;

using TWordKeys = std::vector<std::tuple<std::uint16_t, std::string, std::int32_t, std::int32_t>>;

class RecordWords : public testing::CursorFixture {
 protected:
  // Codigo (integer, primary), Titulo (string 40) and Obs (memo) indexed
  // by words, Outro (string 20) not.
  TDataCursor& Notes() {
    TTableDefinition t;
    t.AddField("Codigo", ftInteger);
    t.AddField("Titulo", ftString, 40);
    t.AddField("Outro", ftString, 20);
    t.AddField("Obs", ftBlob, 0, fstMemo);
    t.SetIndex(0, "", {kCodigo}, true);
    t.SetIndex(31, "", {kTitulo, kObs});
    TDataCursor& c = Cursor("notas");
    c.SetExclusive(true);
    c.CreateTable({}, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), true);
    return c;
  }

  TRecordBytes Note(TDataCursor& c, std::int32_t Codigo, const std::string& Titulo,
                    const std::string& Outro, const std::string& Obs) {
    TRecordBytes r = NewRecord(c);
    PutInteger(c, r, kCodigo, Codigo);
    if (!Titulo.empty()) PutText(c, r, kTitulo, Titulo);
    if (!Outro.empty()) PutText(c, r, kOutro, Outro);
    if (!Obs.empty()) PutBlobText(c, r, kObs, Obs);
    return r;
  }

  // Frees the memo the record holds open, its block back in the field.
  static void Release(TDataCursor& c, TRecordBytes& Record) {
    if (c.ValidBlobHandle(kObs, Record.data(), false))
      c.FreeBlob(kObs, Record.data(), false, false);
  }

  // Exactly these keys (field, upper-cased word, record ID, record number)
  // are in the word index.
  static void ExpectWords(TDataCursor& c, const TWordKeys& Keys) {
    const std::uint8_t current = c.IndexPos();
    std::array<std::uint8_t, 68> key{};
    for (const auto& [field, word, id, number] : Keys) {
      key.fill(0);
      key[0] = 1;
      key[1] = static_cast<std::uint8_t>(field >> 8);
      key[2] = static_cast<std::uint8_t>(field);
      std::memcpy(key.data() + 3, word.data(), word.size());
      IntegerToKey(id, key.data() + 64);
      c.SelectIndex(kTextIndexSlot);
      EXPECT_TRUE(c.VerifyKey(key.data(), number)) << field << " " << word << " " << id;
    }
    std::int32_t internal = 0, external = 0, keys = 0;
    std::int64_t internalSpace = 0, externalSpace = 0;
    c.GetIndexSpaceStats(kTextIndexSlot, internal, internalSpace, external, externalSpace, keys);
    EXPECT_EQ(keys, static_cast<std::int32_t>(Keys.size()));
    // The writes go on in the cursor's own index.
    c.SelectIndex(current);
  }
};

TEST_F(RecordWords, WritesKeepTheWordsOfStringsAndMemos) {
  TDataCursor& c = Notes();
  TRecordBytes first = Note(c, 1, "Red green", "not indexed", "memo words here");
  c.AppendRecord(first.data());
  Release(c, first);
  const std::int32_t one = GetRecordNo(first.data());
  const std::int32_t id1 = GetRecordID(Read(c, GetRecordNo(first.data())).data());
  ExpectWords(c, {{kTitulo, "RED", id1, one},
                  {kTitulo, "GREEN", id1, one},
                  {kObs, "MEMO", id1, one},
                  {kObs, "WORDS", id1, one},
                  {kObs, "HERE", id1, one}});

  // The memo becomes RED GREEN, then GREEN BLUE while the title goes.
  PutBlobText(c, first, kObs, "RED GREEN");
  c.ModifyRecord(first.data());
  Release(c, first);
  ExpectWords(c, {{kTitulo, "RED", id1, one},
                  {kTitulo, "GREEN", id1, one},
                  {kObs, "RED", id1, one},
                  {kObs, "GREEN", id1, one}});
  PutBlobText(c, first, kObs, "GREEN BLUE");
  PutText(c, first, kTitulo, "");
  c.ModifyRecord(first.data());
  Release(c, first);
  EXPECT_EQ(BlobText(c, first, kObs), "GREEN BLUE");
  ExpectWords(c, {{kObs, "GREEN", id1, one}, {kObs, "BLUE", id1, one}});

  TRecordBytes second = Note(c, 2, "", "", "the memo");
  c.AppendRecord(second.data());
  Release(c, second);
  const std::int32_t two = GetRecordNo(second.data());
  const std::int32_t id2 = GetRecordID(Read(c, GetRecordNo(second.data())).data());
  ASSERT_NE(one, two);
  ExpectWords(c, {{kObs, "GREEN", id1, one}, {kObs, "BLUE", id1, one}, {kObs, "MEMO", id2, two}});
  c.DeleteRecord(second.data());
  ExpectWords(c, {{kObs, "GREEN", id1, one}, {kObs, "BLUE", id1, one}});
}

TEST_F(RecordWords, AnotherRecordsOpenMemoLendsNoWords) {
  TDataCursor& c = Notes();
  TRecordBytes first = Note(c, 1, "", "", "alpha");
  c.AppendRecord(first.data());
  Release(c, first);
  const std::int32_t one = GetRecordNo(first.data());
  const std::int32_t id1 = GetRecordID(Read(c, one).data());
  // The application keeps the first record's memo open while it adds a
  // second record.
  std::int32_t size = 0;
  c.OpenBlob(kObs, first.data(), TDataCursor::kBlobRead, false, false, size);
  TRecordBytes second = Note(c, 2, "", "", "beta");
  c.AppendRecord(second.data());
  Release(c, second);
  const std::int32_t two = GetRecordNo(second.data());
  const std::int32_t id2 = GetRecordID(Read(c, two).data());
  ExpectWords(c, {{kObs, "ALPHA", id1, one}, {kObs, "BETA", id2, two}});
  c.DeleteRecord(second.data());
  ExpectWords(c, {{kObs, "ALPHA", id1, one}});
  Release(c, first);
}

TEST_F(RecordWords, AMemoKeptOpenAcrossWritesKeepsItsWordsRight) {
  TDataCursor& c = Notes();
  TRecordBytes r = Note(c, 1, "", "", "one two");
  c.AppendRecord(r.data());
  const std::int32_t number = GetRecordNo(r.data());
  const std::int32_t id = GetRecordID(Read(c, number).data());
  // The memo stays open: each write must take the words it stored as the
  // old ones of the next.
  c.TruncateBlob(kObs, r.data(), 0, false);
  c.PutBlob(kObs, r.data(), 0, "two three", 9, false);
  c.ModifyRecord(r.data());
  ExpectWords(c, {{kObs, "TWO", id, number}, {kObs, "THREE", id, number}});
  c.TruncateBlob(kObs, r.data(), 0, false);
  c.PutBlob(kObs, r.data(), 0, "four", 4, false);
  c.ModifyRecord(r.data());
  ExpectWords(c, {{kObs, "FOUR", id, number}});
  Release(c, r);
  c.DeleteRecord(r.data());
  ExpectWords(c, {});
}

TEST_F(RecordWords, AnUpdateLeavesWordsInBothValuesUntouched) {
  TDataCursor& c = Notes();
  TRecordBytes r = Note(c, 1, "", "", "RED GREEN");
  c.AppendRecord(r.data());
  Release(c, r);
  const std::int32_t number = GetRecordNo(r.data());
  const std::int32_t id = GetRecordID(Read(c, GetRecordNo(r.data())).data());
  // GREEN's key taken away behind the update's back: touching it would
  // fail (8965) or put it back.
  std::array<std::uint8_t, 68> green{};
  green[0] = 1;
  green[2] = kObs;
  std::memcpy(green.data() + 3, "GREEN", 5);
  IntegerToKey(id, green.data() + 64);
  c.SelectIndex(kTextIndexSlot);
  c.RemoveKey(green.data());
  c.SelectIndex(0);

  // The words of an update come from the memo's open BLOB: its contents
  // as read and as changed.
  std::vector<std::uint8_t> stored = Read(c, number);
  PutRecordNo(stored.data(), number);
  PutBlobText(c, r, kObs, "GREEN BLUE");
  EXPECT_TRUE(c.UpdateRecordWords(stored.data(), stored.data()));
  Release(c, r);
  ExpectWords(c, {{kObs, "BLUE", id, number}});
  // Nothing open, nothing changed.
  EXPECT_FALSE(c.UpdateRecordWords(stored.data(), stored.data()));
}

TEST_F(RecordWords, StoredRecordsAreIndexedAndVerifiedFromTheirBlobs) {
  TDataCursor& c = Notes();
  TRecordBytes r = Note(c, 1, "title", "", "stored memo text");
  c.AppendRecord(r.data());
  Release(c, r);
  const std::int32_t number = GetRecordNo(r.data());
  const std::int32_t id = GetRecordID(Read(c, GetRecordNo(r.data())).data());
  std::vector<std::uint8_t> stored = Read(c, number);
  PutRecordNo(stored.data(), number);
  EXPECT_TRUE(c.VerifyRecordWords(stored.data()));

  // A word key lost: verification finds it, indexing the record puts it
  // back.
  std::array<std::uint8_t, 68> text{};
  text[0] = 1;
  text[2] = kObs;
  std::memcpy(text.data() + 3, "TEXT", 4);
  IntegerToKey(id, text.data() + 64);
  c.SelectIndex(kTextIndexSlot);
  c.RemoveKey(text.data());
  c.SelectIndex(0);
  EXPECT_FALSE(c.VerifyRecordWords(stored.data()));
  c.DeleteRecordWords(stored.data());  // nothing open: only the title's words
  ExpectWords(c, {{kObs, "STORED", id, number}, {kObs, "MEMO", id, number}});
  c.DeleteWords(kObs, "Obs", id, "stored memo text");
  ExpectWords(c, {});
  c.IndexRecordWords(stored.data());
  ExpectWords(c, {{kTitulo, "TITLE", id, number},
                  {kObs, "STORED", id, number},
                  {kObs, "MEMO", id, number},
                  {kObs, "TEXT", id, number}});
  EXPECT_TRUE(c.VerifyRecordWords(stored.data()));
  EXPECT_EQ(c.OpenBlobCount(), 0u);
}

TEST_F(RecordWords, IsTextIndexedFieldReadsTheListUpToItsEnd) {
  TDataCursor& c = Notes();
  const struct {
    std::uint16_t Field;
    bool Indexed;
  } cases[] = {{kCodigo, false}, {kTitulo, true}, {kOutro, false}, {kObs, true}, {0, false}};
  for (const auto& test : cases) EXPECT_EQ(c.IsTextIndexedField(test.Field), test.Indexed);
}

}  // namespace record_words_test
}  // namespace
}  // namespace vortaq
