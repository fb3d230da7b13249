// The datasets over one engine cursor: TVORTAQBaseDataSet, the common base
// that owns the cursor (Handle); TVORTAQDataSet, which fills in the
// framework's record-buffer, navigation, field-data, bookmark, counting
// and editing slots with cursor operations. The table and query components
// derive from TVORTAQDBDataSet (vortaq_db_dataset.h) and differ only in how
// they get their cursor (CreateCursorHandle).
//
// THE RECORD BUFFER (every buffer the framework allocates, zero-filled):
//   [0, FRecordSize)            the engine record image, prefix included,
//                               exactly as the cursor reads and writes it
//   [FRecordSize, FRecInfoOfs)  the calculated-field area (CalcFieldsSize):
//                               per calculated or lookup field a not-null
//                               byte and its native value
//   FRecInfoOfs                 record info: int32 record number (the
//                               cursor's logical number, 0 for a new
//                               record), uint8 bookmark flag
//   [FBookmarkOfs, FRecBufSize) the engine bookmark (BookmarkSize bytes)
// FRecInfoOfs = FRecordSize + CalcFieldsSize, FBookmarkOfs = FRecInfoOfs
// + 5, FRecBufSize = FBookmarkOfs + BookmarkSize. The sizes come from the
// cursor on open and again whenever its index changes (SetupBuffers).
//
// FOldRecordBuffer (FRecBufSize bytes, while open) holds the record image
// as it was at the start of an edit, before a delete or at a new record;
// state dsOldValue reads it and refuses writes. The twelve key buffers
// (six in use, six saved) hold engine record images for the key and range
// operations of the table component.
//
// Reads: GetRecord returns the cursor's results as grOK / grBOF / grEOF and
// anything else as grError, or raises the engine error through the
// cursor's CheckError when asked to check; an exception inside the cursor
// call is turned into its engine code first (11047 for one that is not the
// engine's). Remote read-ahead: the cursor reads RemoteReadSize records
// per request, raised to the framework's buffer count (the rows a grid
// shows), so that a list over a server scrolls a screenful per request
// instead of a request per row.
//
// Editing (the framework drives it): Edit re-reads the record with a lock
// (pessimistic sessions lock it; the re-read fails with 8708 when the
// record changed or went since it was read) and keeps the old image before
// looking at the result; Post modifies (unlocking) or appends; Cancel ends
// an edit's lock and discards the record's unsaved BLOB changes; Delete
// discards those too and deletes the record as last read. The BLOBs that
// writing streams leave open in the cursor are freed when the record is
// posted or cancelled, so a dataset edited many times never runs into the
// cursor's limit of open BLOBs.
//
// Filters and searches (dataset_filters.cpp): the Filter text is an engine
// expression filter and OnFilterRecord an engine callback filter, both
// owned by the cursor and active while Filtered (and for one Find* search);
// Locate and Lookup search with the cursor's Locate.
//
// Transfers (dataset_transfer.cpp): delimited import and export and table
// streams run on the cursor WithTransferCursor gives (the open dataset's;
// for a table also a temporary one); on an open dataset the view is
// resynchronised after anything that may have added records.
//
// A dataset is used by one thread at a time; nothing here locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "components/datasets/cached_updates.h"
#include "components/datasets/cursor_events.h"
#include "components/datasets/update_objects.h"
#include "cursor/cursor/data_cursor.h"
#include "db/classes/strings.h"
#include "db/datasets/data_set.h"
#include "db/datasets/provider_support.h"

namespace vortaq::components {

class TVORTAQBlobStream;

// The buffer of a key or range operation: an engine record image.
struct TKeyBuffer {
  bool Modified = false;
  std::int32_t FieldCount = 0;
  std::vector<std::uint8_t> Data;
};

// Roles of the six key buffers.
inline constexpr int kKeyBufferCount = 6;

class TVORTAQBaseDataSet : public db::TDataSet {
 public:
  explicit TVORTAQBaseDataSet(db::TComponent* Owner) : db::TDataSet(Owner) {}
  std::string ClassName() const override { return "TVORTAQBaseDataSet"; }

  // The open cursor; nullptr while closed.
  TDataCursor* Handle() const { return FHandle; }

  // The buffer field access uses in the current state, or nullptr.
  db::TRecordBuffer GetActiveRecBuf() override = 0;
  // A TVORTAQBlobStream on a BLOB field of the active record; another
  // field raises the framework's field access error.
  std::unique_ptr<db::TStream> CreateBlobStream(db::TField* Field,
                                                db::TBlobStreamMode Mode) override;
  // A writing BLOB stream outside an edit reads instead of failing (the
  // record views).
  virtual bool ReadsOutsideEdit() const { return false; }

 protected:
  friend class TVORTAQBlobStream;

  // One framework field definition from an engine one; nothing for
  // ftUnknown; an auto-increment field is never required.
  virtual void AddFieldDefinition(std::int32_t FieldNo, const std::string& Name,
                                  db::TFieldType DataType, std::uint16_t Size, bool Required);
  // The field's engine number (its FieldNo) for the cursor's calls.
  static std::uint16_t EngineFieldNo(const db::TField& Field) {
    return static_cast<std::uint16_t>(Field.FieldNo());
  }

  TDataCursor* FHandle = nullptr;
};

class TVORTAQDataSet : public TVORTAQBaseDataSet {
 public:
  explicit TVORTAQDataSet(db::TComponent* Owner);
  ~TVORTAQDataSet() override;
  std::string ClassName() const override { return "TVORTAQDataSet"; }

  db::TRecordBuffer GetActiveRecBuf() override;

  // Field data (IFieldDataSet and the framework's slots).
  bool GetFieldData(db::TField* Field, void* Buffer) override;
  bool GetFieldData(std::int32_t FieldNo, void* Buffer);
  void SetFieldData(db::TField* Field, const void* Buffer) override;
  // The whole BLOB of the active record into Buffer (grown when shorter);
  // the bytes read, 0 without a record.
  std::int32_t GetBlobFieldData(std::int32_t FieldNo, std::vector<std::uint8_t>& Buffer);

  int CompareBookmarks(const db::TBookmark& A, const db::TBookmark& B) override;
  bool BookmarkValid(const db::TBookmark& Bookmark) override;

  // Properties.
  bool AutoDisplayLabels() const { return FAutoDisplayLabels; }
  void SetAutoDisplayLabels(bool Value);
  bool CopyOnAppend() const { return FCopyOnAppend; }
  void SetCopyOnAppend(bool Value) { FCopyOnAppend = Value; }
  std::int32_t RemoteReadSize() const { return FRemoteReadSize; }
  // Ignored when unchanged or not positive.
  void SetRemoteReadSize(std::int32_t Value);
  std::uint16_t KeySize() const { return FKeySize; }
  std::int32_t IndexFieldCount() const { return FIndexFieldCount; }
  bool CaseInsIndex() const { return FCaseInsIndex; }
  // Records that pass the cursor's range and filters; 0 without a cursor.
  std::int32_t FilterRecordCount() { return GetFilterRecordCount(); }
  std::int32_t RecordID();
  // The MD5 hash of the record as 32 upper-case hexadecimal characters.
  std::string RecordHash();
  // Writes the cursor's buffers (an exclusive cursor outside a
  // transaction) and has the system flush the files.
  void FlushBuffers();
  // Reloads the current index's key facts from its definition.
  void GetIndexInfo();

  // Filters, Locate and Lookup (dataset_filters.cpp).
  bool Locate(const std::string& KeyFields, const db::Variant& KeyValues,
              db::TLocateOptions Options) override;
  db::Variant Lookup(const std::string& KeyFields, const db::Variant& KeyValues,
                     const std::string& ResultFields) override;
  // Lookup reads its values from the temporary buffer its search fills.
  bool HasLookupBuffer() const override { return true; }
  bool LookupUnfilteredBuffer(const std::string& KeyFields, const db::Variant& KeyValues,
                              db::TRecordBuffer& Buffer) override;
  // The combined optimization level of the cursor's filters.
  TOptimizeLevel FilterOptimizeLevel() const;
  double FilterExecutionTime() const { return FFilterExecutionTime; }

  // The buffer positions (tests and the sibling components read them).
  std::uint16_t RecordSize() const { return FRecordSize; }
  std::uint16_t RecInfoOfs() const { return FRecInfoOfs; }
  std::uint16_t BookmarkOfs() const { return FBookmarkOfs; }
  std::uint16_t RecBufSize() const { return FRecBufSize; }
  const std::vector<std::uint8_t>& OldRecordBuffer() const { return FOldRecordBuffer; }
  TKeyBuffer* KeyBuffer(int Index) { return FKeyBuffers.at(Index).get(); }
  TKeyBuffer* SaveKeyBuffer(int Index) { return FSaveKeyBuffers.at(Index).get(); }

  // Record info of a buffer.
  std::int32_t BufferRecordNumber(const std::uint8_t* Buffer) const;

  // Delimited import and export and table streams (dataset_transfer.cpp),
  // on the cursor WithTransferCursor gives: the open dataset's own here,
  // where a closed one raises the framework's inactive error. The table
  // also reaches a closed table. The arguments are those of DoImportTable,
  // DoExportTable, DoLoadFromStream and DoSaveToStream below.
  std::int32_t ImportTable(const std::string& FileToImport, char Delimiter = ',',
                           bool ReadHeaders = true, const db::TStrings* FieldsToImport = nullptr,
                           const std::string& DateFormat = "yyyy-mm-dd",
                           const std::string& TimeFormat = "hh:nn:ss", char DecSeparator = '.');
  std::int32_t ExportTable(const std::string& ExportToFile, char Delimiter = ',',
                           bool WriteHeaders = true, const db::TStrings* FieldsToExport = nullptr,
                           const std::string& DateFormat = "yyyy-mm-dd",
                           const std::string& TimeFormat = "hh:nn:ss", char DecSeparator = '.');
  void LoadFromStream(db::TStream& SourceStream);
  void SaveToStream(db::TStream& DestStream);

  // Transfer events (dataset_transfer.cpp).
  TProgressEvent OnImportProgress;
  TProgressEvent OnExportProgress;
  TProgressEvent OnLoadFromStreamProgress;
  TProgressEvent OnSaveToStreamProgress;

  // Cached updates (cached_updates.h).
  void BeginCachedUpdates();
  void ApplyCachedUpdates();
  void CancelCachedUpdates();
  bool CachingUpdates() const { return FCachingUpdates; }
  TCachedUpdateErrorEvent OnCachedUpdateError;

  // Update objects and provider support (update_objects.h,
  // datasets/provider_support.cpp).
  TVORTAQDataSetUpdateObject* UpdateObject() const { return FUpdateObject; }
  void SetUpdateObject(TVORTAQDataSetUpdateObject* Value);
  TUpdateRecordEvent OnUpdateRecord;
  // An engine error becomes an update error with its message, no
  // context, its engine code and Prev's code (0 without Prev); any other
  // exception gets the framework's.
  std::unique_ptr<db::EUpdateError> PSGetUpdateException(std::exception_ptr E,
                                                         const db::EUpdateError* Prev) const;
  bool PSIsSQLSupported() const { return true; }
  // Rereads the cursor.
  void PSReset();
  // OnUpdateRecord, asked with uaFail preset: true when it answers
  // uaApplied; false without the handler.
  virtual bool PSUpdateRecord(db::TUpdateKind UpdateKind, db::TDataSet& Delta);

 protected:
  void Notification(db::TComponent* Component, db::TOperation Operation) override;

  // New slots.
  virtual TDataCursor* CreateCursorHandle() { return nullptr; }
  // Closes and frees the cursor unless a statement owns it.
  virtual void DestroyCursorHandle();
  virtual std::int32_t GetFilterRecordCount();
  virtual void ClearFieldDefs();
  // After the fields are bound and the buffers allocated; empty here.
  virtual void SetupCursor() {}
  virtual void SetFieldDisplayLabels();
  virtual void SetFieldOrigins();

  // Framework slots.
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  void InternalInitFieldDefs() override;
  db::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(db::TRecordBuffer& Buffer) override;
  int GetRecordSize() const override { return FRecordSize; }
  bool CalcFieldsInBuffer() const override { return true; }
  db::TGetResult GetRecord(db::TRecordBuffer Buffer, db::TGetMode GetMode, bool DoCheck) override;
  bool GetCurrentRecord(db::TRecordBuffer Buffer) override;
  void InternalFirst() override;
  void InternalLast() override;
  int GetRecordCount() const override;
  int GetRecNo() const override;
  void SetRecNoValue(int Value) override;
  bool GetIsSequenced() const override;
  void GetBookmarkData(db::TRecordBuffer Buffer, db::TBookmark& Bookmark) const override;
  void SetBookmarkData(db::TRecordBuffer Buffer, const db::TBookmark& Bookmark) override;
  db::TBookmarkFlag GetBookmarkFlag(db::TRecordBuffer Buffer) const override;
  void SetBookmarkFlag(db::TRecordBuffer Buffer, db::TBookmarkFlag Flag) override;
  void InternalGotoBookmark(const db::TBookmark& Bookmark) override;
  void InternalSetToRecord(db::TRecordBuffer Buffer) override;
  void CloseBlob(db::TField* Field) override;
  bool GetIsIndexField(db::TField* Field) const override;
  void SetBlockReadSizeValue(int Value) override;
  void InternalRefresh() override;

  // The cursor import, export and streams run on; Work's result.
  using TTransferWork = std::function<std::int32_t(TDataCursor& Cursor)>;
  virtual std::int32_t WithTransferCursor(const TTransferWork& Work);

  // Transfers on Cursor (dataset_transfer.cpp). Import: with ReadHeaders
  // the file's header names the columns and FieldsToImport is ignored;
  // else the fields listed (nullptr or empty: every field in order), a
  // name the table lacks leaving its column out; the records added.
  // Export: the fields listed (9985 for a name the table lacks), else
  // every field; the records written. More than 1023 fields: 9492.
  std::int32_t DoImportTable(TDataCursor& Cursor, const std::string& FileName, char Delimiter,
                             bool ReadHeaders, const db::TStrings* FieldsToImport,
                             const std::string& DateFormat, const std::string& TimeFormat,
                             char DecSeparator);
  std::int32_t DoExportTable(TDataCursor& Cursor, const std::string& FileName, char Delimiter,
                             bool WriteHeaders, const db::TStrings* FieldsToExport,
                             const std::string& DateFormat, const std::string& TimeFormat,
                             char DecSeparator);
  // The whole of Source, from its start, added to the table (mode 0).
  void DoLoadFromStream(TDataCursor& Cursor, db::TStream& Source);
  // Dest emptied and given the table stream of what the cursor sees.
  void DoSaveToStream(TDataCursor& Cursor, db::TStream& Dest);

  // Editing (dataset_editing.cpp).
  void InternalInitRecord(db::TRecordBuffer Buffer) override;
  void InitRecord(db::TRecordBuffer Buffer) override;
  void DoOnNewRecord() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalPost() override;
  void InternalAddRecord(db::TRecordBuffer Buffer, bool Append) override;
  void InternalDelete() override;
  void DoBeforeDelete() override;
  bool GetCanModify() const override { return FCanModify; }

  // Filters (dataset_filters.cpp).
  void SetFilterText(const std::string& Text) override;
  void SetFilteredValue(bool Value) override;
  void SetFilterOptionsValue(db::TFilterOptions Options) override;
  void SetOnFilterRecordValue(db::TFilterRecordEvent Handler) override;
  bool FindRecord(bool Restart, bool GoForward) override;
  void ActivateFilters();
  void DeactivateFilters();
  void SetInternalFiltered(bool Value);
  // The search of Locate and Lookup: the cursor on the record and its
  // image in the temporary buffer when found.
  bool LocateRecord(const std::string& KeyFields, const db::Variant& KeyValues,
                    db::TLocateOptions Options);

  // The filters and key buffers put aside while caching; subclasses add
  // their own settings (cached_updates.cpp).
  virtual void SaveCursorSettings();
  virtual void ClearCursorSettings();
  virtual void RestoreCursorSettings();
  void SaveKeyBuffers();
  void RestoreKeyBuffers();

  // The offsets from FRecordSize, CalcFieldsSize and the cursor's bookmark
  // size.
  void ComputeBufferLayout();
  // Records the cursor reads per request: RemoteReadSize, or the rows a
  // grid shows when more.
  std::int32_t ReadAheadSize() const;
  // The engine definition of a data field, or nullptr.
  const TFieldDefinition* EngineDefinition(const db::TField& Field) const;
  void PutRecordInfo(std::uint8_t* Buffer, std::int32_t RecordNumber, db::TBookmarkFlag Flag);
  // Frees every BLOB the record still holds open in the cursor (after its
  // post, or when its changes are given up).
  void ReleaseRecordBlobs(std::uint8_t* Buffer);

  std::array<std::unique_ptr<TKeyBuffer>, kKeyBufferCount> FKeyBuffers;
  std::array<std::unique_ptr<TKeyBuffer>, kKeyBufferCount> FSaveKeyBuffers;
  // The key buffer edited in dsSetKey (one of FKeyBuffers), or nullptr.
  TKeyBuffer* FKeyBuffer = nullptr;
  std::vector<std::uint8_t> FOldRecordBuffer;
  TKeyFields FIndexFieldMap{};
  bool FCaseInsIndex = false;
  bool FCanModify = false;
  std::uint16_t FKeySize = 0;
  std::int32_t FIndexFieldCount = 0;
  std::uint16_t FRecordSize = 0;
  std::uint16_t FBookmarkOfs = 0;
  std::uint16_t FRecInfoOfs = 0;
  std::uint16_t FRecBufSize = 0;
  bool FAutoDisplayLabels = false;
  bool FCopyOnAppend = false;
  std::int32_t FRemoteReadSize = 1;
  // Filter handles, owned by the cursor: the Filter text's and the
  // OnFilterRecord handler's. Deactivating keeps a handle.
  TFilter* FExprFilter = nullptr;
  TFilter* FFuncFilter = nullptr;
  // The filters are active for a Find* search although not Filtered.
  bool FInternalFiltered = false;
  double FFilterExecutionTime = 0;

  // Caching: FHandle is the cache cursor, FCachedHandle the table cursor.
  bool FCachingUpdates = false;
  TDataCursor* FCachedHandle = nullptr;
  bool FSaveFiltered = false;
  bool FSaveInternalFiltered = false;
  std::string FSaveFilter;
  db::TFilterOptions FSaveFilterOptions;
  TFilter* FSaveExprFilter = nullptr;
  TFilter* FSaveFuncFilter = nullptr;
  double FSaveFilterExecutionTime = 0;
  db::TFilterRecordEvent FSaveOnFilterRecord;
  bool FCursorSettingsSaved = false;
  TVORTAQDataSetUpdateObject* FUpdateObject = nullptr;

 private:
  static void CacheErrorCallback(TClientData ClientData, std::int32_t RecordNumber,
                                 std::uint16_t RecordSize, std::uint8_t* RecordBuffer,
                                 std::uint8_t* OldRecordBuffer, const std::exception& E,
                                 std::uint8_t OperationType, bool Retrying,
                                 std::uint8_t& Response);

  void SetFilterData(const std::string& Text, db::TFilterOptions Options);
  TFilter* CreateExprFilter(const std::string& Text, db::TFilterOptions Options);
  TFilter* CreateFuncFilter();
  void SetFilterHandle(TFilter*& Slot, TFilter* NewHandle);
  static bool FilterCallback(TClientData ClientData, std::int32_t RecordSize,
                             const std::uint8_t* RecordBuffer, std::int32_t RecordNum);

  void AllocKeyBuffers();
  void FreeKeyBuffers();

  // Locate's key fields and their engine numbers for one field-list text.
  struct TLocateKeys {
    std::vector<db::TField*> Fields;
    TKeyFields Numbers{};
  };
  const TLocateKeys& LocateKeys(const std::string& KeyFields);

  // Resolved on FLocateKeysCursor with the field list at
  // FLocateKeysGeneration; dropped when either changes or the cursor closes.
  std::unordered_map<std::string, TLocateKeys> FLocateKeys;
  const TDataCursor* FLocateKeysCursor = nullptr;
  std::uint64_t FLocateKeysGeneration = 0;
};

}  // namespace vortaq::components
