// Record views: the record the engine is inserting, updating, deleting or
// failing to apply, shown to trigger, error and cached-update error
// handlers as a one-record dataset.
//
// TVORTAQRecordDataSet has no buffers of its own: every buffer the
// framework asks for is the engine's record image (FRecordBuffer), and
// dsOldValue reads the image of the record before the change. Setting a
// field in dsEdit writes straight into the engine's image, so a
// before-trigger adjusts the record that will be written; outside an edit
// a write is ignored without an error. Posting and cancelling change
// nothing on the engine side: the view never writes to a table.
//
// Navigation over the one record follows FPosition: 0 before it, 1 on it,
// 2 past it. First and Last put the position before and after the record
// so that a walk with First / Next / Eof sees it exactly once.
//
// TVORTAQRecord is the handlers' face of it. The engine side keeps one per
// cursor (TDataCursor's record-view slots own it) and re-attaches it to
// each record; a view attached to another cursor or another image is
// reopened, so its fields always describe the cursor it shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/datasets/vortaq_dataset.h"
#include "core/sessions/data_session.h"
#include "db/classes/streams.h"

namespace vortaq::components {

class TVORTAQRecordDataSet : public TVORTAQBaseDataSet {
 public:
  explicit TVORTAQRecordDataSet(db::TComponent* Owner) : TVORTAQBaseDataSet(Owner) {}
  ~TVORTAQRecordDataSet() override;
  std::string ClassName() const override { return "TVORTAQRecordDataSet"; }

  // Stores the cursor and the record, then opens the view (or reopens it
  // for another cursor or image, or refreshes it for the same one).
  void Attach(TDataCursor* Handle, std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
              std::uint8_t* OldRecordBuffer, bool PhysicalFields);

  db::TRecordBuffer GetActiveRecBuf() override;
  bool GetFieldData(db::TField* Field, void* Buffer) override;
  bool GetFieldData(std::int32_t FieldNo, void* Buffer);
  void SetFieldData(db::TField* Field, const void* Buffer) override;
  db::Variant GetStateFieldValue(db::TDataSetState State, db::TField* Field) override;
  void SetStateFieldValue(db::TDataSetState State, db::TField* Field,
                          const db::Variant& Value) override;
  // The whole BLOB of the shown record into Buffer (grown when shorter);
  // the bytes read.
  std::int32_t GetBlobFieldData(std::int32_t FieldNo, std::vector<std::uint8_t>& Buffer);

  std::int32_t RecordID() const;
  // The MD5 hash of the record as 32 upper-case hexadecimal characters.
  std::string RecordHash() const;
  std::uint16_t RecordSize() const;
  bool PhysicalFields() const { return FPhysicalFields; }
  std::uint8_t* RecordBuffer() const { return FRecordBuffer; }

 protected:
  virtual void ClearFieldDefs();
  void GetIndexInfo();

  void InternalInitFieldDefs() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  void InternalHandleException() override;
  db::TRecordBuffer AllocRecordBuffer() override { return FRecordBuffer; }
  void FreeRecordBuffer(db::TRecordBuffer& Buffer) override { Buffer = nullptr; }
  db::TGetResult GetRecord(db::TRecordBuffer Buffer, db::TGetMode GetMode, bool DoCheck) override;
  int GetRecordCount() const override { return 1; }
  int GetRecNo() const override { return FRecordNumber; }
  int GetRecordSize() const override;
  db::TRecordBuffer GetOldRecBuf() override { return FOldRecordBuffer; }
  void CloseBlob(db::TField* Field) override;
  bool GetCanModify() const override { return true; }
  bool GetIsIndexField(db::TField* Field) const override;
  bool ReadsOutsideEdit() const override { return true; }

  void GetBookmarkData(db::TRecordBuffer, db::TBookmark&) const override {}
  db::TBookmarkFlag GetBookmarkFlag(db::TRecordBuffer) const override { return db::bfCurrent; }
  void SetBookmarkData(db::TRecordBuffer, const db::TBookmark&) override {}
  void SetBookmarkFlag(db::TRecordBuffer, db::TBookmarkFlag) override {}
  void InternalAddRecord(db::TRecordBuffer, bool) override {}
  void InternalDelete() override {}
  void InternalFirst() override { FPosition = 0; }
  void InternalLast() override { FPosition = 2; }
  void InternalGotoBookmark(const db::TBookmark&) override {}
  void InternalSetToRecord(db::TRecordBuffer) override {}
  void InternalInitRecord(db::TRecordBuffer) override {}
  void InternalPost() override {}

 private:
  bool FPhysicalFields = false;
  std::int32_t FPosition = 0;
  TKeyFields FIndexFieldMap{};
  bool FCaseInsIndex = false;
  std::uint16_t FKeySize = 0;
  std::int32_t FRecordNumber = 0;
  std::uint8_t* FRecordBuffer = nullptr;
  std::uint8_t* FOldRecordBuffer = nullptr;
  std::int32_t FIndexFieldCount = 0;
};

class TVORTAQRecord : public TCallbackObject {
 public:
  TVORTAQRecord() : FRecordDataSet(std::make_unique<TVORTAQRecordDataSet>(nullptr)) {}
  ~TVORTAQRecord() override = default;

  int FieldCount() const { return FRecordDataSet->Fields().Count(); }
  db::TFields& Fields() const { return FRecordDataSet->Fields(); }
  bool Modified() const { return FRecordDataSet->Modified(); }
  int RecNo() const { return FRecordDataSet->RecNo(); }
  std::int32_t RecordID() const { return FRecordDataSet->RecordID(); }
  std::string RecordHash() const { return FRecordDataSet->RecordHash(); }
  std::uint16_t RecordSize() const { return FRecordDataSet->RecordSize(); }

  // "Field '%s' not found" for an unknown name.
  db::TField* FieldByName(const std::string& FieldName) const {
    return FRecordDataSet->FieldByName(FieldName);
  }
  db::TField* FindField(const std::string& FieldName) const {
    return FRecordDataSet->FindField(FieldName);
  }
  std::int32_t GetBlobFieldData(std::int32_t FieldNo, std::vector<std::uint8_t>& Buffer) {
    return FRecordDataSet->GetBlobFieldData(FieldNo, Buffer);
  }
  void GetFieldNames(db::TStrings& List) const { FRecordDataSet->GetFieldNames(List); }
  // A stream on the BLOB of the shown record (vortaq_blob_stream.h); a
  // writing one outside an edit only reads.
  std::unique_ptr<db::TStream> CreateBlobStream(db::TField* Field, db::TBlobStreamMode Mode) {
    return FRecordDataSet->CreateBlobStream(Field, Mode);
  }

  void Attach(TDataCursor* Handle, std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
              std::uint8_t* OldRecordBuffer, bool PhysicalFields) {
    FRecordDataSet->Attach(Handle, RecordNumber, RecordBuffer, OldRecordBuffer, PhysicalFields);
  }
  void BeginEdit() { FRecordDataSet->Edit(); }
  // Posts when a field changed, else cancels; nothing outside an edit.
  void EndEdit();
  bool GetEditing() const { return FRecordDataSet->State() == db::dsEdit; }

  TVORTAQRecordDataSet* RecordDataSet() const { return FRecordDataSet.get(); }

 private:
  std::unique_ptr<TVORTAQRecordDataSet> FRecordDataSet;
};

}  // namespace vortaq::components
