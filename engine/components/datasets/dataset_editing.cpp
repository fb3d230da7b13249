// Editing through a dataset over an engine cursor: new records with the
// table's defaults or a copy of the current record, the re-read and lock
// at the start of an edit, modify or append at post, the lock and BLOB
// changes given up at cancel, and delete. The framework drives the cycle
// and its events (db/datasets/data_set.h); the record rules (checks, keys,
// locks, triggers) are the cursor's.
#include <cstring>

#include "components/datasets/vortaq_dataset.h"

namespace vortaq::components {

void TVORTAQDataSet::InternalInitRecord(db::TRecordBuffer Buffer) {
  FHandle->InitRecord(Buffer);
}

void TVORTAQDataSet::InitRecord(db::TRecordBuffer Buffer) {
  db::TDataSet::InitRecord(Buffer);
  PutRecordInfo(Buffer, 0, db::bfInserted);
}

void TVORTAQDataSet::DoOnNewRecord() {
  if (FCopyOnAppend && FHandle != nullptr) {
    UpdateCursorPos();
    std::uint8_t* buffer = GetActiveRecBuf();
    if (buffer != nullptr && buffer == ActiveBuffer()) {
      // A failed copy (no current record) leaves the defaults.
      FHandle->CloneCurrentRecord(buffer);
      std::memcpy(FOldRecordBuffer.data(), buffer, FRecordSize);
    }
  } else if (FHandle != nullptr) {
    FHandle->ClearRecord(FOldRecordBuffer.data());
  }
  db::TDataSet::DoOnNewRecord();
}

void TVORTAQDataSet::InternalEdit() {
  if (FHandle == nullptr) return;
  std::uint8_t* buffer = ActiveBuffer();
  // The old image is what the re-read left, whatever it answered; the
  // cursor raises 8708 itself when the record changed since it was read.
  std::uint16_t code = 0;
  try {
    code = FHandle->GetCurrentRecord(buffer, true);
  } catch (...) {
    std::memcpy(FOldRecordBuffer.data(), buffer, FRecordSize);
    throw;
  }
  std::memcpy(FOldRecordBuffer.data(), buffer, FRecordSize);
  if (code != 0) FHandle->CheckError(code, {});
}

void TVORTAQDataSet::InternalCancel() {
  if (FHandle == nullptr) return;
  if (State() == db::dsEdit) FHandle->CancelRecord();
  if (ActiveBuffer() == nullptr) return;
  FHandle->CancelAllBlobs(ActiveBuffer());
  // The cursor keeps changed BLOBs open; nothing will post them now.
  ReleaseRecordBlobs(ActiveBuffer());
}

void TVORTAQDataSet::InternalPost() {
  db::TDataSet::InternalPost();
  if (FHandle == nullptr) return;
  if (State() == db::dsEdit)
    FHandle->ModifyRecord(ActiveBuffer(), true, true, false);
  else if (State() == db::dsInsert)
    FHandle->AppendRecord(ActiveBuffer(), true, true, false, false, false);
  else
    return;
  // Written: the BLOBs the streams left open are done with.
  ReleaseRecordBlobs(ActiveBuffer());
}

void TVORTAQDataSet::ReleaseRecordBlobs(std::uint8_t* Buffer) {
  for (int i = 0; i < Fields().Count(); ++i) {
    const db::TField* field = Fields()[i];
    if (!field->IsBlob() || field->FieldNo() < 1) continue;
    const std::uint16_t number = EngineFieldNo(*field);
    // One use is left per stream that kept it; bounded all the same.
    for (int uses = 0; uses < 1000 && FHandle->ValidBlobHandle(number, Buffer, false); ++uses)
      FHandle->FreeBlob(number, Buffer, false, false);
  }
}

void TVORTAQDataSet::InternalAddRecord(db::TRecordBuffer Buffer, bool /*Append*/) {
  // The engine places a record by its keys: insert and append are one.
  FHandle->AppendRecord(Buffer, true, true, false, false, false);
}

void TVORTAQDataSet::InternalDelete() {
  if (FHandle == nullptr) return;
  InternalCancel();
  FreeFieldBuffers();
  FHandle->DeleteRecord(ActiveBuffer(), true);
}

void TVORTAQDataSet::DoBeforeDelete() {
  if (ActiveBuffer() != nullptr && !FOldRecordBuffer.empty())
    std::memcpy(FOldRecordBuffer.data(), ActiveBuffer(), FRecordSize);
  db::TDataSet::DoBeforeDelete();
}

}  // namespace vortaq::components
