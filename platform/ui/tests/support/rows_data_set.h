// TRowsDataSet: a small dataset over rows kept in memory, for the window
// tests and the grid benchmark: fields declared through FieldDefs before
// Open, rows added with AppendRecord. Each record buffer holds every data
// field as a not-null byte and its native value, then the row number and
// the bookmark flag. Fetches counts GetRecord calls, so that tests can see
// how many rows a window read. A BLOB field's slot holds the number of its
// value in a side store that only grows.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/classes/streams.h"
#include "db/datasets/data_set.h"
#include "db/fields/binary_fields.h"

namespace vortaq::ui::test {

// Rows are kept in rows_ as the data part of a record buffer only; the row number and flag are
// filled in at each fetch, so an insert or a delete has no stored numbers to correct. cursor_ is
// the position that fetches, posts and deletes work from.
class TRowsDataSet : public db::TDataSet {
 public:
  explicit TRowsDataSet(db::TComponent* owner) : TDataSet(owner) {}
  // Closing has to happen here: once this destructor is done, the base class can no longer reach
  // the overrides below.
  ~TRowsDataSet() override { Close(); }
  std::string ClassName() const override { return "TRowsDataSet"; }

  // The count goes up before the mode is looked at, so fetches that end in grEOF, grBOF or grError
  // count as well.
  long Fetches = 0;

 protected:
  using TRecordBuffer = db::TRecordBuffer;

  TRecordBuffer AllocRecordBuffer() override {
    // The trailing parentheses zero the memory, so every data field starts as null. Calculated
    // fields get their room after the record proper.
    return new std::uint8_t[static_cast<std::size_t>(GetRecordSize() + CalcFieldsSize())]();
  }
  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    delete[] buffer;
    buffer = nullptr;
  }
  // The 5 is the four-byte row number plus the flag byte.
  int GetRecordSize() const override { return dataSize_ + 5; }

  // Moves the cursor and copies the row it lands on. With three rows, gmNext from -1 gives rows 0,
  // 1 and 2, then parks the cursor at 3 and returns grEOF; a gmPrior from there gives row 2 again.
  db::TGetResult GetRecord(TRecordBuffer buffer, db::TGetMode mode, bool) override {
    ++Fetches;
    const int count = static_cast<int>(rows_.size());
    switch (mode) {
      case db::gmNext:
        if (cursor_ >= count - 1) {
          cursor_ = count;
          return db::grEOF;
        }
        ++cursor_;
        break;
      case db::gmPrior:
        if (cursor_ <= 0) {
          cursor_ = -1;
          return db::grBOF;
        }
        --cursor_;
        break;
      case db::gmCurrent:
        if (cursor_ < 0 || cursor_ >= count) return db::grError;
        break;
    }
    std::memcpy(buffer, rows_[static_cast<std::size_t>(cursor_)].data(),
                static_cast<std::size_t>(dataSize_));
    SetIndex(buffer, cursor_);
    buffer[dataSize_ + 4] = db::bfCurrent;
    // Runs last, when the row's data is already in the buffer for the calculations to read.
    GetCalcFields(buffer);
    return db::grOK;
  }

  void InternalOpen() override {
    if (DefaultFields()) CreateFields();
    // Fields have to exist and be bound before the loop lays out their slots. A field of DataSize
    // 4 followed by a BLOB gets offset 0, the BLOB gets 5, and dataSize_ ends at 10.
    BindFields(true);
    offsets_.clear();
    dataSize_ = 0;
    for (int i = 0; i < Fields().Count(); ++i) {
      db::TField* f = Fields()[i];
      // Other kinds of field get no offset, which is how the read and write methods below know to
      // leave them alone.
      if (f->FieldKind() != db::fkData) continue;
      offsets_[f->FieldNo()] = dataSize_;
      dataSize_ += 1 + SlotSize(f);
    }
    SetBookmarkSize(4);
    cursor_ = -1;
    open_ = true;
  }
  // The rows stay in memory over a close. They keep the slot layout they were stored with, so a
  // later open needs the same data fields.
  void InternalClose() override { open_ = false; }
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override {}
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = static_cast<int>(rows_.size()); }
  void InternalSetToRecord(TRecordBuffer buffer) override { cursor_ = Index(buffer); }
  void InternalGotoBookmark(const db::TBookmark& bookmark) override {
    // A bookmark is a row position, not an identity: once a row above it is inserted or deleted,
    // it names a different row.
    std::int32_t i = 0;
    std::memcpy(&i, bookmark.data(), 4);
    cursor_ = i;
  }
  void GetBookmarkData(TRecordBuffer buffer, db::TBookmark& bookmark) const override {
    bookmark.assign(buffer + dataSize_, buffer + dataSize_ + 4);
  }
  void SetBookmarkData(TRecordBuffer buffer, const db::TBookmark& bookmark) override {
    std::memcpy(buffer + dataSize_, bookmark.data(), 4);
  }
  db::TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const override {
    return static_cast<db::TBookmarkFlag>(buffer[dataSize_ + 4]);
  }
  void SetBookmarkFlag(TRecordBuffer buffer, db::TBookmarkFlag flag) override {
    buffer[dataSize_ + 4] = static_cast<std::uint8_t>(flag);
  }
  void InternalInitRecord(TRecordBuffer buffer) override {
    // Clears the data part only; the row number and the flag behind it keep their values.
    std::memset(buffer, 0, static_cast<std::size_t>(dataSize_));
  }
  void InternalPost() override {
    TDataSet::InternalPost();
    std::vector<std::uint8_t> row(ActiveBuffer(), ActiveBuffer() + dataSize_);
    // An edit goes back to the row whose number the buffer carries, wherever the cursor stands.
    if (State() == db::dsEdit) {
      rows_[static_cast<std::size_t>(Index(ActiveBuffer()))] = std::move(row);
      return;
    }
    const bool append = GetBookmarkFlag(ActiveBuffer()) == db::bfEOF || cursor_ < 0 ||
                        cursor_ >= static_cast<int>(rows_.size());
    if (append) {
      rows_.push_back(std::move(row));
      cursor_ = static_cast<int>(rows_.size()) - 1;
    } else {
      // The new row goes in front of the cursor's row, and the cursor then stands on it: inserting
      // at 1 into A, B gives A, new, B.
      rows_.insert(rows_.begin() + cursor_, std::move(row));
    }
  }
  void InternalDelete() override {
    if (cursor_ >= 0 && cursor_ < static_cast<int>(rows_.size()))
      rows_.erase(rows_.begin() + cursor_);
  }
  bool ReadRecordField(TRecordBuffer record, db::TField* field, void* buffer) override {
    const auto it = offsets_.find(field->FieldNo());
    if (it == offsets_.end() || record[it->second] == 0) return false;
    // A null buffer only asks whether the field has a value. For a BLOB nothing is copied either,
    // as its slot holds a number and the bytes come through CreateBlobStream.
    if (buffer != nullptr && !field->IsBlob()) {
      std::memcpy(buffer, record + it->second + 1, static_cast<std::size_t>(field->DataSize()));
    }
    return true;
  }
  void WriteRecordField(TRecordBuffer record, db::TField* field, const void* buffer) override {
    const auto it = offsets_.find(field->FieldNo());
    if (it == offsets_.end()) return;
    record[it->second] = buffer != nullptr;
    if (field->IsBlob()) return;
    if (buffer != nullptr) {
      std::memcpy(record + it->second + 1, buffer, static_cast<std::size_t>(field->DataSize()));
    } else {
      std::memset(record + it->second + 1, 0, static_cast<std::size_t>(field->DataSize()));
    }
  }
  std::unique_ptr<db::TStream> CreateBlobStream(db::TField* field,
                                                db::TBlobStreamMode mode) override {
    auto stream = std::make_unique<BlobStream>();
    const auto it = offsets_.find(field->FieldNo());
    TRecordBuffer record = GetActiveRecBuf();
    if (it == offsets_.end() || record == nullptr) return stream;
    const int at = it->second;
    if (mode == db::bmWrite) {
      // Nothing is stored until the stream is destroyed. The callback keeps the raw record
      // pointer, so the stream must go before that buffer is freed.
      stream->done = [this, record, at, field](const std::string& bytes) {
        const std::int32_t id = static_cast<std::int32_t>(blobs_.size());
        // Each write adds a value and never changes an old one, so a stored row that still holds
        // the earlier number keeps its bytes when an edit is given up.
        blobs_.push_back(bytes);
        record[at] = 1;
        std::memcpy(record + at + 1, &id, 4);
        if (auto* blob = dynamic_cast<db::TBlobField*>(field)) blob->SetModified(true);
        DataEvent(db::deFieldChange, reinterpret_cast<std::intptr_t>(field));
      };
    } else if (record[at] != 0) {
      std::int32_t id = 0;
      std::memcpy(&id, record + at + 1, 4);
      const std::string& bytes = blobs_[static_cast<std::size_t>(id)];
      stream->Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
      // Writing left the position at the end; the caller reads from the start.
      stream->Seek(0, db::soBeginning);
    }
    return stream;
  }

  int GetRecNo() const override {
    if (!Active() || IsEmpty()) return -1;
    return Index(ActiveBuffer()) + 1;
  }
  void SetRecNoValue(int value) override {
    CheckBrowseMode();
    const int count = static_cast<int>(rows_.size());
    // Numbers outside 1..count are ignored, and so is the current one, which raises no scroll
    // events.
    if (value < 1 || value > count || value == RecNo()) return;
    DoBeforeScroll();
    cursor_ = value - 1;
    Resync({db::rmCenter});
    DoAfterScroll();
  }
  int GetRecordCount() const override { return static_cast<int>(rows_.size()); }

 private:
  static int Index(const std::uint8_t* buffer, int at) {
    std::int32_t i = 0;
    // Copied bytewise because the slots before it can leave the number at an unaligned address.
    std::memcpy(&i, buffer + at, 4);
    return i;
  }
  int Index(TRecordBuffer buffer) const { return Index(buffer, dataSize_); }
  void SetIndex(TRecordBuffer buffer, int index) const {
    const std::int32_t i = index;
    std::memcpy(buffer + dataSize_, &i, 4);
  }

  // A memory stream that hands its bytes over when it goes.
  struct BlobStream : db::TMemoryStream {
    std::function<void(const std::string&)> done;
    ~BlobStream() override {
      // This runs before the base destructor, so the memory is still there. A stream opened for
      // reading has no callback.
      if (done)
        done(
            std::string(reinterpret_cast<const char*>(Memory()), static_cast<std::size_t>(Size())));
    }
  };
  static int SlotSize(db::TField* f) { return f->IsBlob() ? 4 : f->DataSize(); }

  std::vector<std::string> blobs_;
  std::vector<std::vector<std::uint8_t>> rows_;
  // From FieldNo to the offset of the field's not-null byte; the value starts one byte later.
  std::map<int, int> offsets_;
  int dataSize_ = 0;
  // -1 is before the first row and rows_.size() is past the last.
  int cursor_ = -1;
  bool open_ = false;
};

}  // namespace vortaq::ui::test
