// TVORTAQBlobStream over the cursor's BLOB operations; the guarantees are
// listed in vortaq_blob_stream.h.
#include "components/datasets/vortaq_blob_stream.h"

#include <limits>

#include "components/datasets/vortaq_dataset.h"
#include "cursor/cursor/data_cursor.h"
#include "db/classes/exceptions.h"
#include "db/classes/messages.h"

namespace vortaq::components {
namespace {

// Lets a BLOB field be read and written as a stream, passing the work on to the dataset's cursor.
// The constructor settles the record buffer and the access mode and opens the BLOB; the destructor
// marks the field, frees the BLOB unless the changed field still needs it, and announces the
// change. FBuffer is fixed at construction while the cursor is fetched anew from the dataset in
// each call, so that buffer must outlive the stream.
constexpr std::string_view kNotEditing = "Table is not in edit or insert mode";
// Stream positions have 64 bits but the cursor takes 32, so values are held to 2147483647 before
// they are cast.
constexpr std::int64_t kMaxBlobBytes = std::numeric_limits<std::int32_t>::max();

// States in which a stream works on a BLOB of its own, never on the one a
// writing stream left open.
bool ViewState(db::TDataSetState State) {
  return State == db::dsFilter || State == db::dsOldValue;
}

}  // namespace

TVORTAQBlobStream::TVORTAQBlobStream(db::TBlobField* Field, db::TBlobStreamMode Mode)
    : FField(Field), FDataSet(nullptr) {
  auto* component = Field->DataSet() != nullptr ? Field->DataSet()->DataSetComponent() : nullptr;
  // A missing dataset gives a null pointer, which the cast passes on, so it ends in the same error
  // as a dataset of the wrong class.
  FDataSet = dynamic_cast<TVORTAQBaseDataSet*>(component);
  if (FDataSet == nullptr)
    db::DatabaseErrorFmt(db::msg::kFieldAccessError, {Field->DisplayName(), "Blob"});
  FFieldNo = static_cast<std::uint16_t>(Field->FieldNo());
  FBuffer = FDataSet->GetActiveRecBuf();
  // No current record: leaving before FOpened is set makes a stream that reads as empty and whose
  // destructor does nothing.
  if (FBuffer == nullptr) return;
  const db::TDataSetState state = FDataSet->State();
  std::uint8_t mode = TDataCursor::kBlobRead;
  if (Mode != db::bmRead) {
    if (Field->ReadOnly())
      db::DatabaseErrorFmt(db::msg::kFieldReadOnly, {Field->DisplayName()}, FDataSet);
    if (state != db::dsEdit && state != db::dsInsert && state != db::dsSetKey) {
      if (!FDataSet->ReadsOutsideEdit()) db::DatabaseError(std::string(kNotEditing), FDataSet);
      // The request turns into a plain read. Mode must change too, or the write test further down
      // would truncate the BLOB.
      Mode = db::bmRead;
    } else {
      mode = TDataCursor::kBlobReadWrite;
      FWriting = true;
    }
  }
  TDataCursor* cursor = FDataSet->Handle();
  // A changed field still has its BLOB open in the record buffer from the earlier writing stream,
  // so it is used as it stands; opening it again is left out.
  if (cursor != nullptr && (ViewState(state) || !Field->Modified())) {
    std::int32_t size = 0;
    cursor->OpenBlob(FFieldNo, FBuffer, mode, false, false, size);
  }
  FOpened = true;
  if (Mode == db::bmWrite) {
    // A write stream starts empty, and that is a change.
    if (cursor != nullptr) cursor->TruncateBlob(FFieldNo, FBuffer, 0, false);
    FModified = true;
  }
}

TVORTAQBlobStream::~TVORTAQBlobStream() {
  if (!FOpened) return;
  try {
    // Must precede the test below: once the field is marked as modified, its BLOB is not freed and
    // stays in the record buffer with the new content.
    if (FModified) FField->SetModified(true);
    TDataCursor* cursor = FDataSet->Handle();
    if (cursor != nullptr && (ViewState(FDataSet->State()) || !FField->Modified()))
      cursor->FreeBlob(FFieldNo, FBuffer, false, false);
    if (FModified)
      FDataSet->DataEvent(db::deFieldChange, reinterpret_cast<std::intptr_t>(FField));
  } catch (...) {
    // No exception may leave a destructor, so the handler gets it, and whatever the handler itself
    // throws is swallowed.
    try {
      FDataSet->InternalHandleException();
    } catch (...) {
    }
  }
}

std::int32_t TVORTAQBlobStream::BlobSize() {
  TDataCursor* cursor = FDataSet->Handle();
  if (!FOpened || cursor == nullptr) return 0;
  std::int32_t size = 0;
  cursor->GetBlobSize(FFieldNo, FBuffer, size, false);
  return size;
}

std::int64_t TVORTAQBlobStream::Read(void* Buffer, std::int64_t Count) {
  TDataCursor* cursor = FDataSet->Handle();
  if (!FOpened || cursor == nullptr || FPosition < 0 || Count <= 0 || FPosition >= kMaxBlobBytes)
    return 0;
  const std::int64_t size = BlobSize();
  if (FPosition >= size) return 0;
  std::int32_t actual = 0;
  // With a size of 100, a position of 90 and a Count of 50, the stream asks for 10 bytes. The
  // result fits 32 bits because the size does.
  const auto want = static_cast<std::int32_t>(std::min(Count, size - FPosition));
  cursor->GetBlob(FFieldNo, FBuffer, static_cast<std::int32_t>(FPosition), Buffer, want, actual,
                  false);
  // Moves by what the cursor delivered, which may be less than was asked for.
  FPosition += actual;
  return actual;
}

std::int64_t TVORTAQBlobStream::Write(const void* Buffer, std::int64_t Count) {
  TDataCursor* cursor = FDataSet->Handle();
  if (!CanWrite() || cursor == nullptr || FPosition < 0 || Count <= 0) return 0;
  // Past the engine's largest BLOB the cursor refuses with its length
  // error; the offsets it gets always fit its 32-bit arguments.
  const std::int64_t offset = std::min(FPosition, kMaxBlobBytes);
  const std::int64_t count = std::min(Count, kMaxBlobBytes);
  cursor->PutBlob(FFieldNo, FBuffer, static_cast<std::int32_t>(offset), Buffer,
                  static_cast<std::int32_t>(count), false);
  FPosition += count;
  FModified = true;
  return count;
}

// The position is not held to the BLOB: it may become negative, where Read and Write return 0, or
// lie past the end, where Read returns 0. From the end, an Offset of -10 on 100 bytes gives 90.
std::int64_t TVORTAQBlobStream::Seek(std::int64_t Offset, db::TSeekOrigin Origin) {
  switch (Origin) {
    case db::soBeginning:
      FPosition = Offset;
      break;
    case db::soCurrent:
      FPosition += Offset;
      break;
    case db::soEnd:
      FPosition = Offset + BlobSize();
      break;
  }
  return FPosition;
}

void TVORTAQBlobStream::SetSize(std::int64_t NewSize) {
  TDataCursor* cursor = FDataSet->Handle();
  if (!CanWrite() || cursor == nullptr || NewSize < 0 || NewSize > kMaxBlobBytes) return;
  const std::int64_t size = BlobSize();
  if (NewSize > size) {
    // Putting zero bytes at offset NewSize is how the BLOB grows. An equal size reaches neither
    // branch and does not count as a change.
    cursor->PutBlob(FFieldNo, FBuffer, static_cast<std::int32_t>(NewSize), nullptr, 0, false);
    FModified = true;
  } else if (NewSize < size) {
    cursor->TruncateBlob(FFieldNo, FBuffer, static_cast<std::int32_t>(NewSize), false);
    FModified = true;
  }
}

void TVORTAQBlobStream::Truncate() {
  TDataCursor* cursor = FDataSet->Handle();
  if (!CanWrite() || cursor == nullptr || FPosition < 0) return;
  // Cuts at the current position: at 40 of 100 bytes, the first 40 remain.
  cursor->TruncateBlob(FFieldNo, FBuffer, static_cast<std::int32_t>(std::min(FPosition, kMaxBlobBytes)),
                       false);
  FModified = true;
}

}  // namespace vortaq::components
