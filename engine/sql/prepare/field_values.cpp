// Field values of records as expression tokens: the reading half for the
// evaluate callbacks of statements, and BLOB contents read along their
// block chains.
#include <cstring>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/tables/blob_file.h"
#include "core/tables/data_table.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "library/expression/exp_evaluate.h"
#include "library/values/stored_value.h"
#include "sql_internal.h"

namespace vortaq {

namespace {

// Converts stored record fields into expression tokens and tests a token as a condition. Plain
// fields are copied straight from the record, while a BLOB field holds only a block number and
// signature, by which its contents are fetched from the table's BLOB file. That fetch starts over
// when the table changed meanwhile, up to the limit below. BLOB contents for a result row go the
// opposite way, through the result cursor.
constexpr int kMaxBlobRestarts = 1000;

}  // namespace

// A null token counts as false, so an unknown condition rejects the row. Booleans are read as 16
// bits; other types go through their integer value.
bool ConditionHolds(const TExpToken& Token) {
  if (Token.IsNull || Token.Value() == nullptr) return false;
  if (Token.DataType == ftBoolean) {
    std::uint16_t value = 0;
    std::memcpy(&value, Token.Value(), sizeof value);
    return value != 0;
  }
  return GetIntegerValue(Token.DataType, Token.Value()) != 0;
}

std::vector<std::uint8_t> ReadBlobField(TDataCursor& Cursor, std::uint16_t FieldNum,
                                        const std::uint8_t* Record) {
  const TFieldDefinition& field = *Cursor.GetPhysicalFieldDefinitionByNumber(FieldNum);
  std::uint8_t slot[8] = {};
  bool blank = false;
  GetFieldValue(field, Record, blank, slot);
  // A blank field has no chain to follow, so it yields the same empty vector as a BLOB of size
  // zero.
  if (blank) return {};
  // The signature is the four bytes from 5 past the field's offset: for offset 20, bytes 25 to 28.
  std::memcpy(slot + 4, Record + field.Offset + 5, 4);
  TBlobBuffer blob(&Cursor, &Cursor.DataSession().Engine());
  blob.SetFieldDefinition(&field);
  blob.SetBlockNumber(static_cast<std::int32_t>(LoadLE32(slot)));
  blob.SetSignature(static_cast<std::int32_t>(LoadLE32(slot + 4)));
  TBlobFile& file = Cursor.DataTable()->BlobFile();
  int restarts = 0;
  TBlobFile::TChainResult result;
  while ((result = file.ReadBlobChain(&Cursor, blob)) == TBlobFile::TChainResult::TableChanged) {
    // A thousand restarts are allowed; the 1001st TableChanged raises the error.
    if (++restarts > kMaxBlobRestarts) {
      TErrorNames names;
      names.TableName = Cursor.ProperTableName();
      names.DatabaseName = Cursor.ProperDataDirectoryName();
      GetDataEngine()->RaiseError(VORTAQ_MEMOCORRUPT, names);
    }
    // Changes must be picked up before the chain is read again.
    Cursor.DetectChanges();
  }
  if (result == TBlobFile::TChainResult::OtherBlob) {
    TErrorNames names;
    names.TableName = Cursor.ProperTableName();
    names.DatabaseName = Cursor.ProperDataDirectoryName();
    GetDataEngine()->RaiseError(VORTAQ_KEYORRECDELETED, names);
  }
  return std::vector<std::uint8_t>(blob.Buffer(), blob.Buffer() + blob.Size());
}

void ReadFieldIntoToken(TDataCursor& Cursor, std::uint16_t FieldNum, const std::uint8_t* Record,
                        TExpToken& Token) {
  const TFieldDefinition& field = *Cursor.GetPhysicalFieldDefinitionByNumber(FieldNum);
  bool blank = false;
  if (field.DataType == ftBlob) {
    std::vector<std::uint8_t> contents = ReadBlobField(Cursor, FieldNum, Record);
    // Called for the null flag alone, since the empty vector can't tell null from empty.
    GetFieldValue(field, Record, blank, nullptr);
    // The terminator gives even a null or empty memo a size of 1.
    if (field.SubType == fstMemo) contents.push_back(0);
    Token.SetDataSize(static_cast<std::int32_t>(contents.size()));
    if (!contents.empty()) std::memcpy(Token.Value(), contents.data(), contents.size());
    Token.IsNull = blank;
    return;
  }
  // The extra byte leaves room for a string's terminator.
  Token.SetDataSize(field.DataSize + 1);
  GetFieldValue(field, Record, blank, Token.Value());
  Token.IsNull = blank;
  if (field.DataType == ftString) {
    Token.Value()[field.DataSize] = 0;
    if (blank) Token.Value()[0] = 0;
    // The size shrinks to the text plus terminator: "abc" in a 10-byte field goes from 11 to 4,
    // and a null string to 1.
    Token.SetDataSize(static_cast<std::int32_t>(std::strlen(Token.ValueText())) + 1);
  } else {
    Token.SetDataSize(field.DataSize);
  }
}

void WriteResultBlob(TDataCursor& Result, std::uint16_t FieldNum, std::uint8_t* Record,
                     const std::uint8_t* Bytes, std::size_t Length) {
  std::int32_t size = 0;
  // The engine's own BLOB: the append writes it and lets it go.
  Result.OpenBlob(FieldNum, Record, TDataCursor::kBlobReadWrite, false, true, size);
  // With no bytes the BLOB is still opened, only the write is skipped.
  if (Length != 0)
    Result.PutBlob(FieldNum, Record, 0, Bytes, static_cast<std::int32_t>(Length), false);
}

}  // namespace vortaq
