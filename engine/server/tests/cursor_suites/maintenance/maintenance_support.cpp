// The maintenance suites' tables for their remote run, linked in place of
// the cursor layer's own: the customer table is filled through the remote
// cursor's writes, BLOB values included, which keep every key on the
// server; the table's files are the server's, in the test's folder, as
// locally.
#include "maintenance/maintenance_support.h"

namespace vortaq::testing {

// The remote write keeps the keys already.
void MaintenanceFixture::AddKeys(TDataCursor&, std::int32_t) {}

// Bytes become the value of the BLOB field of the record being filled,
// written with the record.
void MaintenanceFixture::PutBlobValue(TDataCursor& c, std::uint8_t* Record, std::uint16_t Field,
                                      const std::string& Bytes) {
  std::int32_t size = 0;
  c.OpenBlob(Field, Record, TDataCursor::kBlobReadWrite, false, false, size);
  c.TruncateBlob(Field, Record, 0, false);
  c.PutBlob(Field, Record, 0, Bytes.data(), static_cast<std::int32_t>(Bytes.size()), false);
}

void MaintenanceFixture::MakeCustomers(const std::string& Table, int Count, bool WithBlob,
                                       std::size_t BlobBytes) {
  CreateCustomers(Table, WithBlob);
  TDataCursor& c = Cursor(Table);
  c.OpenCursor();
  for (int i = 1; i <= Count; ++i) {
    Append(c, [&](std::uint8_t* r) {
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
    c.FreeAllBlobs(true, false);
  }
  c.CloseCursor(false);
}

}  // namespace vortaq::testing
