// The maintenance tables of the cursor layer's own run: records, keys and
// BLOB chains written into the files directly.
#include "maintenance/maintenance_support.h"

namespace vortaq::testing {

void MaintenanceFixture::AddKeys(TDataCursor& c, std::int32_t Number) {
  TRecord* record = nullptr;
  while (!c.GetRecord(Number, false, false, kDirectionNone, record)) {
  }
  std::vector<std::uint8_t> bytes(record->Buffer(), record->Buffer() + c.RecordSize());
  c.PutRecord(record);
  std::array<std::uint8_t, kKeyBufferSize> key{};
  c.WriteLockTable();
  const std::uint8_t saved = c.IndexPos();
  for (std::uint8_t i = 0; i <= c.DataTable()->IndexCount(); ++i) {
    c.SelectIndex(i);
    c.GetKeyValues(bytes.data(), key.data());
    c.AddKey(key.data(), Number);
  }
  c.SelectIndex(saved);
  c.FlushBuffers(false, false, false, true, false);
  c.WriteUnlockTable();
}

void MaintenanceFixture::PutBlobValue(TDataCursor& c, std::uint8_t* Record, std::uint16_t Field,
                                      const std::string& Bytes) {
  TFieldDefinition* d = c.GetFieldDefinitionByPos(Field);
  TBlobBuffer blob(&c);
  blob.SetFieldDefinition(d);
  blob.SetSize(static_cast<std::int32_t>(Bytes.size()));
  std::memcpy(blob.Buffer(), Bytes.data(), Bytes.size());
  c.WriteLockTable();
  blob.SetSignature(c.NextBlobSignature());
  blob.SetBlockNumber(0);
  while (c.DataTable()->BlobFile().WriteBlobChain(&c, blob) != TBlobFile::TChainResult::Done) {
  }
  c.FlushBuffers(false, false, true, false, true);
  c.WriteUnlockTable();
  const std::int32_t first = blob.BlockNumber();
  const std::int32_t signature = blob.Signature();
  Record[d->Offset] = 1;
  std::memcpy(Record + d->Offset + 1, &first, 4);
  std::memcpy(Record + d->Offset + 5, &signature, 4);
}

void MaintenanceFixture::MakeCustomers(const std::string& Table, int Count, bool WithBlob,
                                       std::size_t BlobBytes) {
  CreateCustomers(Table, WithBlob);
  TDataCursor& c = Cursor(Table);
  c.OpenCursor();
  for (int i = 1; i <= Count; ++i) {
    const std::int32_t n = Append(c, [&](std::uint8_t* r) {
      const std::string name = Name(i);
      c.PutField(2, r, name.c_str());
      if (WithBlob) {
        std::string bytes(BlobBytes, '\0');
        for (std::size_t k = 0; k < bytes.size(); ++k) {
          bytes[k] = static_cast<char>('a' + (k + static_cast<std::size_t>(i)) % 26);
        }
        PutBlobValue(c, r, 4, bytes);
      }
    });
    AddKeys(c, n);
  }
  c.CloseCursor(false);
}

}  // namespace vortaq::testing
