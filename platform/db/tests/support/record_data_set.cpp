// The one-record dataset of the field tests.
#include "support/record_data_set.h"

#include <cstring>

#include "db/classes/exceptions.h"
#include "db/classes/streams.h"

namespace vortaq::db::testing {
namespace {

// A memory stream over one BLOB: written back when it goes.
class BlobStream : public TMemoryStream {
 public:
  BlobStream(std::string& blob, TBlobField* field, TBlobStreamMode mode)
      : blob_(blob), field_(field), mode_(mode) {
    // Opening for writing empties the BLOB at once and marks the field modified, even if nothing
    // is written later.
    if (mode == bmWrite) {
      blob_.clear();
      if (field_) field_->SetModified(true);
    } else if (!blob_.empty()) {
      // Loading happens before Ready, so Write accepts it in bmRead too and does not mark the
      // field modified.
      WriteBuffer(blob_.data(), static_cast<std::int64_t>(blob_.size()));
      SetPosition(0);
    }
  }
  ~BlobStream() override {
    // Changes reach the BLOB when the stream is destroyed, so the dataset must outlive it.
    if (mode_ != bmRead) blob_ = DataString();
  }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    if (mode_ == bmRead && constructed_) return 0;
    if (field_ && constructed_) field_->SetModified(true);
    return TMemoryStream::Write(buffer, count);
  }
  void Ready() { constructed_ = true; }

 private:
  std::string& blob_;
  TBlobField* field_;
  TBlobStreamMode mode_;
  bool constructed_ = false;
};

}  // namespace

RecordDataSet::RecordDataSet(TComponent* owner) : TComponent(owner) {}

RecordDataSet::~RecordDataSet() {
  // Fields owned by this dataset leave the list before it goes.
  DestroyComponents();
}

bool RecordDataSet::GetFieldData(TField* field, void* buffer) {
  if (field->IsBlob()) return !blobs_[field].empty();
  const auto it = values_.find(field);
  // An empty buffer means null. A null buffer argument just asks whether there is a value.
  if (it == values_.end() || it->second.empty()) return false;
  if (buffer != nullptr) std::memcpy(buffer, it->second.data(), it->second.size());
  return true;
}

void RecordDataSet::SetFieldData(TField* field, const void* buffer) {
  if (field->ReadOnly()) DatabaseErrorFmt("Field '%s' cannot be modified", {field->DisplayName()});
  // Validation comes before the store, so an exception here leaves the old value in place.
  field->Validate(buffer);
  auto& v = values_[field];
  if (buffer == nullptr) {
    v.clear();
  } else {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    v.assign(p, p + field->DataSize());
  }
  ++changes;
  // Runs after the store, so a change handler reads the new value.
  field->Change();
}

void RecordDataSet::SetRaw(TField* field, std::vector<std::uint8_t> bytes) {
  values_[field] = std::move(bytes);
}

std::unique_ptr<TStream> RecordDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  // Map references stay valid as entries are added, so the stream can hold one.
  auto s = std::make_unique<BlobStream>(blobs_[field], dynamic_cast<TBlobField*>(field), mode);
  s->Ready();
  return s;
}

}  // namespace vortaq::db::testing
