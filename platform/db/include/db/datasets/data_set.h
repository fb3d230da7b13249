// TDataSet: the framework's abstract cursor over rows, as the components,
// the windows and the application use it: open and close, a window of
// fetched records (the buffer ring), navigation, the edit cycle and its
// events, calculated and lookup fields, bookmarks, filtering and searching,
// and the data events through which data sources and links follow it.
// A concrete dataset (the in-memory one, the engine's tables and queries)
// fills in the protected slots: record buffers, GetRecord, positioning,
// bookmarks, field data of its record format, and the Internal* steps.
//
// THE BUFFER RING
// The dataset holds BufferCount record buffers (the most any attached link
// wants, at least 1) plus one spare, which TempBuffer gives.
//  1. Buffers 0 .. RecordCount-1 hold consecutive records of the current
//     view, in order; the active record (the one the fields show) is
//     buffer ActiveRecord. An empty dataset has no buffered record.
//  2. currentRecord_ names the buffer on whose record the concrete cursor
//     stands, or -1 when that is unknown (CursorPosChanged). Before the
//     cursor is used for the active record, UpdateCursorPos puts it there
//     through InternalSetToRecord (or InternalFirst / InternalLast for a
//     buffer flagged bfBOF / bfEOF).
//  3. A fetch (GetRecord) always lands in the spare buffer and is then
//     rotated into place, so a failed or raising fetch leaves the ring as
//     it was (the cursor position is then marked unknown).
//  4. Every change of which records the ring holds is announced: a move
//     within or by scrolling the ring as deDataSetScroll with the distance
//     the buffered records moved, anything else as deDataSetChange.
//
// STATES
//   dsInactive --Open--> dsBrowse --Edit--> dsEdit   --Post/Cancel--> dsBrowse
//                           |   --Insert/Append--> dsInsert --Post/Cancel--> dsBrowse
//                           |   --BlockReadSize>0--> dsBlockRead --0--> dsBrowse
//   dsOpening while the open runs; dsSetKey is entered by keyed datasets.
// Temporary states (dsCalcFields, dsFilter, dsOldValue, dsNewValue,
// dsCurValue, dsInternalCalc, ...) are entered with SetTempState and left
// with RestoreState; they nest, change no data event and send none.
//
// THE EDIT CYCLE, in order:
//   Edit:   BeforeEdit; InternalEdit (OnEditError loop); state dsEdit;
//           deRecordChange; AfterEdit. Edit of an empty dataset appends.
//   Insert/Append: BeforeInsert; BeforeScroll; a new buffer (InitRecord);
//           state dsInsert; OnNewRecord; deDataSetChange; AfterInsert;
//           AfterScroll.
//   Post:   deUpdateRecord; deCheckBrowseMode; BeforePost; the required
//           check ("Field '%s' must have a value") and InternalPost
//           (OnPostError loop); state dsBrowse; Resync; AfterPost.
//   Cancel: deCheckBrowseMode; BeforeCancel; InternalCancel; dsBrowse;
//           Resync; AfterCancel.
//   Delete: deCheckBrowseMode; BeforeDelete; BeforeScroll; InternalDelete
//           (OnDeleteError loop); Resync; AfterDelete; AfterScroll.
// The error loops: an EDatabaseError raised by the step goes to the error
// event, whose action daFail (the default) re-raises, daAbort raises the
// silent EAbort and daRetry runs the step again.
//
// Field data: a concrete dataset stores data fields in its own record
// format (ReadRecordField / WriteRecordField). Calculated and lookup
// fields live in the calculated-field area, which starts GetRecordSize()
// bytes into every record buffer: for each such field, at its Offset, a
// not-null byte followed by its native value (CalcFieldsSize in all).
//
// Lookup fields keep a cache per open of this dataset (TLookupValues),
// filled through the lookup dataset's LookupUnfiltered, so that a filter on
// the lookup dataset never blanks them; Refresh, Close and Open empty it.
// Lookup fields that read the same record of the same dataset share one
// search.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/classes/component.h"
#include "db/classes/exceptions.h"
#include "db/datasets/lookup_values.h"
#include "db/fields/definitions.h"
#include "db/fields/field.h"
#include "db/fields/field_list.h"
#include "db/values/variant.h"

namespace vortaq::db {

class TDataSet;
class TDataSource;
class TStrings;

using TRecordBuffer = std::uint8_t*;
// Opaque bookmark bytes; empty means none.
using TBookmark = std::vector<std::uint8_t>;

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TResyncModeFlag { rmExact, rmCenter };
using TResyncMode = TSet<TResyncModeFlag>;

enum TDataEvent {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl,
  deParentScroll,
  deConnectChange,
  deDisabledStateChange
};

using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
using TDataSetErrorEvent =
    std::function<void(TDataSet* dataSet, EDatabaseError& error, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet* dataSet, bool& accept)>;

class TDataSet : public TComponent, public IFieldDataSet {
 public:
  explicit TDataSet(TComponent* owner);
  // A concrete dataset calls Destroying() and Close() in its own destructor,
  // while its slots still exist; this one calls no slot.
  ~TDataSet() override;
  std::string ClassName() const override { return "TDataSet"; }

  // IFieldDataSet.
  TComponent* DataSetComponent() override { return this; }
  TFields& Fields() override { return fields_; }
  const TFields& Fields() const { return fields_; }
  TDataSetState State() const override { return state_; }
  bool Active() const override { return state_ != dsInactive && state_ != dsOpening; }
  bool CanModify() const override { return GetCanModify(); }
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  Variant GetStateFieldValue(TDataSetState state, TField* field) override;
  void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) override;
  void UpdateFieldDefs() override;

  // Open and close.
  void Open();
  void Close();
  void SetActive(bool value);
  void CheckActive() const;
  void CheckInactive() const;

  // Fields and definitions.
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  int FieldCount() const { return fields_.Count(); }
  TField* FindField(const std::string& name) const { return fields_.FindField(name); }
  // Raises "Field '%s' not found".
  TField* FieldByName(const std::string& name) const { return fields_.FieldByName(name); }
  TField* FieldByNumber(int fieldNo) const { return fields_.FieldByNumber(fieldNo); }
  // The fields named in names ("a;b;c"), in that order; an unknown name
  // raises "Field '%s' not found".
  void GetFieldList(std::vector<TField*>& list, const std::string& names) const;
  void GetFieldNames(TStrings& list) const { fields_.GetFieldNames(list); }
  // One value, or a variant array for several names.
  Variant FieldValues(const std::string& names) const;
  void SetFieldValues(const std::string& names, const Variant& value);
  bool DefaultFields() const { return defaultFields_; }
  int CalcFieldsSize() const { return calcFieldsSize_; }
  bool AutoCalcFields = true;

  // Navigation.
  void First();
  void Last();
  void Next();
  void Prior();
  // Moves up to distance records; the number moved (negative backwards).
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const;
  // The active record's number (1-based) or the dataset's answer; -1 when
  // it cannot tell.
  int RecNo() const { return GetRecNo(); }
  void SetRecNo(int value) { SetRecNoValue(value); }
  int RecordCount() const { return GetRecordCount(); }
  bool IsSequenced() const { return GetIsSequenced(); }

  // Editing.
  void Edit();
  void Insert();
  void Append();
  // Keyed datasets end their key edit (dsSetKey) in their overrides.
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Insert or Append, the values in field order (unassigned leaves a field
  // as initialised), Post.
  void InsertRecord(const std::vector<Variant>& values);
  void AppendRecord(const std::vector<Variant>& values);
  // Ends an edit or insert (Post when modified, else Cancel) or a key edit.
  void CheckBrowseMode();
  // Has the attached controls write their pending edits (deUpdateRecord).
  void UpdateRecord();
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }

  // Bookmarks.
  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& bookmark);
  void FreeBookmark(TBookmark& bookmark) { bookmark.clear(); }
  TBookmark Bookmark() const { return GetBookmark(); }
  void SetBookmark(const TBookmark& bookmark) { GotoBookmark(bookmark); }
  // 0 when equal or undecidable; empty bookmarks: (none, none) 0,
  // (none, b) 1, (b, none) -1.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  int BookmarkSize() const { return bookmarkSize_; }

  // Filtering and searching.
  const std::string& Filter() const { return filterText_; }
  void SetFilter(const std::string& text) { SetFilterText(text); }
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool value) { SetFilteredValue(value); }
  TFilterOptions FilterOptions() const { return filterOptions_; }
  void SetFilterOptions(TFilterOptions options) { SetFilterOptionsValue(options); }
  const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  void SetOnFilterRecord(TFilterRecordEvent handler) { SetOnFilterRecordValue(std::move(handler)); }
  bool FindFirst() { return FindRecord(true, true); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool FindLast() { return FindRecord(true, false); }
  bool Found() const { return found_; }
  // Moves to the first record whose keyFields equal keyValues (one value,
  // or a variant array for several fields); false leaves it where it was.
  virtual bool Locate(const std::string& keyFields, const Variant& keyValues,
                      TLocateOptions options);
  // The resultFields of that record without moving; Null when none.
  virtual Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                         const std::string& resultFields);
  // As Lookup, but over every record whatever the filter; lookup fields of
  // other datasets read through it. The default is Lookup while not
  // filtered, and otherwise a scan of every record with the filter off.
  virtual Variant LookupUnfiltered(const std::string& keyFields, const Variant& keyValues,
                                   const std::string& resultFields);
  // As LookupUnfiltered, but hands over the record buffer whose fields it
  // would read (in a temporary dsCalcFields state, as BufferFieldValues
  // does) instead of their values: true with buffer set when a record is
  // found, false when none is. Only a dataset whose LookupUnfiltered reads
  // its values that way says so through HasLookupBuffer; the default has
  // none and answers false.
  virtual bool HasLookupBuffer() const { return false; }
  virtual bool LookupUnfilteredBuffer(const std::string& keyFields, const Variant& keyValues,
                                      TRecordBuffer& buffer);
  // Runs read with the fields reading buffer, a record buffer of this
  // dataset, in the temporary dsCalcFields state BufferFieldValues reads
  // in (its calculated fields worked out first).
  void ReadInBuffer(TRecordBuffer buffer, const std::function<void()>& read);

  // Reading ahead without the controls following.
  int BlockReadSize() const { return blockReadSize_; }
  void SetBlockReadSize(int value) { SetBlockReadSizeValue(value); }
  void Refresh();
  void Resync(TResyncMode mode);
  void CursorPosChanged() { currentRecord_ = -1; }
  void UpdateCursorPos();

  // Controls.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ != 0; }
  // The master data source of a detail dataset, or nullptr.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // True when dataSource shows this dataset, directly or through its
  // masters: making it this dataset's master would close a loop.
  bool IsLinkedTo(TDataSource* dataSource) const;

  // The buffer ring, for links and concrete datasets.
  int BufferCount() const { return bufferCount_; }
  int BufferedRecordCount() const { return recordCount_; }
  int ActiveRecord() const { return activeRecord_; }
  TRecordBuffer ActiveBuffer() const;
  TRecordBuffer CalcBuffer() const { return calcBuffer_; }
  // The calculated-field area of the record being calculated
  // (dsCalcFields), for a dataset whose SetFieldData keeps calculated values
  // there and nowhere else (CalcFieldsInBuffer); null otherwise. A
  // calculated or lookup field's not-null byte and value stand at its
  // Offset: writing them there is what SetFieldData does in that state.
  std::uint8_t* CalcArea() const;
  TRecordBuffer TempBuffer() const;
  TRecordBuffer Buffer(int index) const;
  // Recomputes BufferCount from the links (at least 1).
  void UpdateBufferCount();
  // Links show other buffered records by moving the active one without
  // events; they put it back before anything else runs.
  void SetActiveRecordIndex(int index);

  void DataEvent(TDataEvent event, std::intptr_t info);

  // Events.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnNewRecord, OnCalcFields;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  friend class TDataSource;

  // Slots of a concrete dataset.
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  // Bytes of the record part of a buffer; the calculated-field area follows.
  virtual int GetRecordSize() const = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) const = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  // The required-field check; a concrete dataset's InternalPost calls it
  // first, then stores the record and leaves its cursor on it.
  virtual void InternalPost();
  virtual void InternalDelete() = 0;
  // Adds a whole record at once, for datasets that offer it; InsertRecord
  // and AppendRecord here insert, assign and post, so reach InternalPost.
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append);
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InternalHandleException();
  // Data fields in the dataset's record format: false when null.
  virtual bool ReadRecordField(TRecordBuffer record, TField* field, void* buffer);
  virtual void WriteRecordField(TRecordBuffer record, TField* field, const void* buffer);
  // The buffer field access uses in the current state, or nullptr.
  virtual TRecordBuffer GetActiveRecBuf();
  // True when SetFieldData of a calculated field in dsCalcFields only
  // stores it in the calculated-field area, as TDataSet's does: a dataset
  // that keeps them otherwise (or has no such area) leaves it false.
  virtual bool CalcFieldsInBuffer() const { return false; }
  virtual TRecordBuffer GetOldRecBuf() { return nullptr; }
  virtual TRecordBuffer GetKeyRecBuf() { return nullptr; }
  virtual bool GetCanModify() const { return true; }
  // Reads the record under the cursor into buffer; false when there is none.
  virtual bool GetCurrentRecord(TRecordBuffer /*buffer*/) { return false; }
  // Lets go of what a field's BLOB holds open.
  virtual void CloseBlob(TField* /*field*/) {}
  // The field is one of the current index's fields.
  virtual bool GetIsIndexField(TField* /*field*/) const { return false; }
  // The master and detail fields of a master-detail link; empty here.
  virtual void GetDetailLinkFields(std::vector<TField*>& masterFields,
                                   std::vector<TField*>& detailFields) {
    masterFields.clear();
    detailFields.clear();
  }
  virtual int GetRecNo() const { return -1; }
  virtual void SetRecNoValue(int) {}
  virtual int GetRecordCount() const { return -1; }
  virtual bool GetIsSequenced() const { return true; }
  virtual bool FindRecord(bool restart, bool goForward);
  virtual void SetFilterText(const std::string& text);
  virtual void SetFilteredValue(bool value);
  virtual void SetFilterOptionsValue(TFilterOptions options);
  virtual void SetOnFilterRecordValue(TFilterRecordEvent handler);
  virtual void SetBlockReadSizeValue(int value);
  virtual void ClearCalcFields(TRecordBuffer buffer);
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void DoOnNewRecord();
  virtual void DoBeforeClose();
  virtual void DoBeforeDelete();
  // Ring fills; a concrete dataset may widen its read-ahead around them.
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  // Destroys default fields; persistent fields stay.
  virtual void DestroyFields();
  virtual void CreateFields();
  // Field numbers of data fields from the definitions, offsets of
  // calculated and lookup fields; raises for a persistent data field
  // without a definition.
  virtual void BindFields(bool binding);
  virtual void InitFieldDefs();

  // Framework steps for concrete datasets.
  void SetState(TDataSetState value);
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void GetCalcFields(TRecordBuffer buffer);
  void CalculateFields(TRecordBuffer buffer);
  void DoBeforeScroll();
  void DoAfterScroll();
  void SetFound(bool value) { found_ = value; }
  void SetBookmarkSize(int size) { bookmarkSize_ = size; }
  void SetDefaultFields(bool value) { defaultFields_ = value; }
  void FreeFieldBuffers();
  // Allocates the ring's buffers again (their size changed, for example
  // with the bookmark size); the records are fetched again from the
  // cursor's position, so the caller positions first or resyncs after.
  void ReallocateBuffers();
  void CheckRequiredFields();
  void ClearBuffers();
  // The values of names (";" between them) in buffer, read in a temporary
  // dsCalcFields state after its calculated fields are worked out: one
  // value, or a variant array for several names.
  Variant BufferFieldValues(TRecordBuffer buffer, const std::string& names);
  // The lookup cache is emptied (values are read again when next shown).
  void ClearLookupCache() { lookupValues_.Clear(); }
  TFieldDefs fieldDefs_{this, this};
  // The record buffer of state dsFilter, set by the dataset that filters.
  TRecordBuffer filterBuffer_ = nullptr;

 private:
  void DoInternalOpen();
  void OpenCursorComplete();
  void SetBufferCount(int count);
  void SetCurrentRecord(int index);
  bool GetNextRecord();
  bool GetPriorRecord();
  void ActivateBuffers();
  void MoveBuffer(int from, int to);
  void BeginInsertAppend();
  void EndInsertAppend();
  void CheckCanModify() const;
  void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& errorEvent);
  bool BookmarkAvailable() const;
  void SetFields(const std::vector<Variant>& values);
  void UpdateCalcFields();
  void NotifyDataSources(TDataEvent event, std::intptr_t info);
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void FireNotify(const TDataSetNotifyEvent& event) {
    if (event) event(this);
  }

  TFields fields_{this};
  std::vector<TDataSource*> dataSources_;
  TDataSetState state_ = dsInactive;
  std::vector<TRecordBuffer> buffers_;
  TRecordBuffer calcBuffer_ = nullptr;
  int bufferCount_ = 0;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  int currentRecord_ = -1;
  int ringShift_ = 0;  // distance buffered records moved during fetches
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool found_ = false;
  bool defaultFields_ = false;
  bool internalOpenComplete_ = false;
  int calcFieldsSize_ = 0;
  int bookmarkSize_ = 0;
  int blockReadSize_ = 0;
  int disableCount_ = 0;
  TDataSetState disableState_ = dsInactive;
  TDataEvent enableEvent_ = deDataSetChange;
  std::string filterText_;
  bool filtered_ = false;
  TFilterOptions filterOptions_;
  TFilterRecordEvent onFilterRecord_;
  TLookupValues lookupValues_;
};

}  // namespace vortaq::db
