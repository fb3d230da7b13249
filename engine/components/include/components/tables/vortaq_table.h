// TVORTAQTable: the dataset of one table of a database by name. It opens an
// engine cursor on the table with the index named by IndexName (or the
// index that IndexFieldNames leads), builds the field and index
// definitions from the table's own, and reads the table's stored
// properties even while closed.
//
// Closed-table reads. A property of a closed table is read through a
// temporary cursor, created under use flag 3 (field definitions: 4; index
// definitions: 5) and freed, and the flag cleared, on every path, so that
// a read leaves neither the database bound nor a lock behind. Header
// properties use a cursor that is not opened (it reads the stored data
// header); definitions and the full-text settings open it shared.
//
// Keys and ranges (table_keys.cpp). Six key buffers with fixed roles:
//   0 the lookup key (SetKey, EditKey, FindKey, FindNearest, GotoKey,
//     GotoNearest); 1 / 2 the range start / end being prepared; 3 / 4 the
//     range in effect on the cursor; 5 the copy Cancel restores in dsSetKey.
// Invariant: buffers 3 and 4 hold what the cursor's range was built from;
// ApplyRange does nothing (and does not move) while 1 and 2 equal them
// byte for byte. The search and range work itself is the cursor's (Find,
// SetRange, ResetRange); an absent range end (no values entered) stays
// open.
//
// Maintenance and locks (table_maintenance.cpp). Every operation holds use
// flag 3 (index operations: 5) for its length and works on the table's own
// cursor when the table is open, else on a temporary cursor on the
// database's folder (TableName, the given exclusivity, ReadOnly copied);
// the flag is cleared and a temporary cursor freed on every path, so a
// failed operation leaves neither the database bound nor a cursor or a
// lock behind. Create, alter, delete, rename, optimize, verify, repair and
// upgrade need the table closed and take it exclusively. Events are
// relayed as cursor_events.h says.
//
// Master-detail. With MasterSource and MasterFields the table keeps a range
// whose start and end are both the master's current values in the leading
// fields of the current index; every master move or change re-applies it,
// and a new detail record takes the master's values in those fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/datasets/cursor_events.h"
#include "components/datasets/vortaq_db_dataset.h"
#include "components/tables/vortaq_field_defs.h"
#include "components/tables/vortaq_index_defs.h"
#include "db/classes/strings.h"
#include "db/datasets/data_source.h"
#include "db/fields/params.h"

namespace vortaq::components {

// The header settings of a table that CreateTable and AlterTable give it.
// LastAutoIncValue -1 keeps the counter; no stop-word list and empty
// character sets keep the engine's defaults (altering: the table's).
struct TTableSettings {
  TLocaleID LocaleID = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  std::int32_t IndexPageSize = 4096;
  std::int32_t BlobBlockSize = 512;
  std::int32_t LastAutoIncValue = -1;
  std::string TextIndexFields;
  const db::TStrings* TextIndexStopWords = nullptr;
  std::string TextIndexSpaceChars;
  std::string TextIndexIncludeChars;
};

class TVORTAQTable : public TVORTAQDBDataSet {
 public:
  explicit TVORTAQTable(db::TComponent* Owner);
  ~TVORTAQTable() override;
  std::string ClassName() const override { return "TVORTAQTable"; }

  // --- Definitions ---
  // The table's own definitions (the framework's stay in
  // TDataSet::FieldDefs()).
  TVORTAQFieldDefs& FieldDefs();
  TVORTAQIndexDefs& IndexDefs();
  bool StoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool Value) { FStoreDefs = Value; }
  // Rereads the index definitions from the table unless marked updated.
  void UpdateIndexDefs() override;
  void DefChanged(db::TDefCollection* Defs) override;
  // The names of every index; the primary index's is empty.
  void GetIndexNames(db::TStrings& List);

  // --- Naming and opening ---
  const std::string& TableName() const { return FTableName; }
  // Provider support: the table's name is its command text.
  std::string PSGetTableName() const { return FTableName; }
  void PSSetCommandText(const std::string& Value) {
    if (!Value.empty()) SetTableName(Value);
  }
  // The order a provider sorts by (tables/table_provider.cpp): the
  // current index, else the first primary, else the first unique index,
  // each only when the dataset has all its fields; nullptr when none. The
  // caller owns the copy.
  std::unique_ptr<db::TIndexDef> PSGetDefaultOrder();
  // The table's indexes (brought up to date) with at least one of
  // IndexTypes (every index when empty), in a collection the table owns
  // until the next call.
  db::TIndexDefs* PSGetIndexDefs(db::TIndexOptions IndexTypes);
  // The fields flagged as key, else (an existing table) the fields of the
  // first unique index the dataset has all the fields of (any such index
  // when the dataset has no field objects); empty when none qualifies.
  std::string PSGetKeyFields();
  // With parameters: opens the table and limits it to the records whose
  // fields equal them (a named parameter names its field, an unnamed one
  // stands for the index field at its position); without: an active table
  // drops its range. The cursor is reread either way.
  void PSSetParams(const db::TParams& Params);
  // Cut to 255 characters, "/" read as "\"; a path splits into
  // DatabaseName (its folder) and TableName.
  void SetTableName(const std::string& Value);
  std::string IndexName() const { return FFieldsIndex ? std::string() : FIndexName; }
  void SetIndexName(const std::string& Value) { SetIndexData(Value, false); }
  std::string IndexFieldNames() const { return FFieldsIndex ? FIndexName : std::string(); }
  void SetIndexFieldNames(const std::string& Value) { SetIndexData(Value, !Value.empty()); }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  std::string EngineVersion() const { return "4.29 Build 1"; }
  bool Exists();
  std::string FullTableName() const;

  // --- Stored properties (a closed table: through a temporary cursor) ---
  std::string VersionNum();
  std::uint16_t UserMajorVersion();
  std::uint16_t UserMinorVersion();
  TLocaleID LocaleID();
  bool Encrypted();
  std::string Password();
  std::string Description();
  double LastUpdated();
  std::int32_t IndexPageSize();
  std::int32_t BlobBlockSize();
  std::int32_t LastAutoIncValue();
  std::string TextIndexFields();
  // The same list object on every read; the table owns it.
  db::TStrings& TextIndexStopWords();
  std::string TextIndexSpaceChars();
  std::string TextIndexIncludeChars();
  // An open table only.
  std::int32_t PhysicalRecordCount() const;
  std::int64_t TableSize() const;
  bool Ranged() const { return FHandle != nullptr && FHandle->RangeInEffect(); }

  // --- Keys and ranges (table_keys.cpp) ---
  void SetKey() { SetKeyBuffer(0, true); }
  void EditKey() { SetKeyBuffer(0, false); }
  void SetRangeStart() { SetKeyBuffer(1, true); }
  void SetRangeEnd() { SetKeyBuffer(2, true); }
  void EditRangeStart() { SetKeyBuffer(1, false); }
  void EditRangeEnd() { SetKeyBuffer(2, false); }
  // dsSetKey only ("Table is not in edit or insert mode").
  std::int32_t KeyFieldCount() const;
  void SetKeyFieldCount(std::int32_t Value);
  bool GotoKey();
  void GotoNearest();
  bool FindKey(const std::vector<db::Variant>& Values);
  void FindNearest(const std::vector<db::Variant>& Values);
  void SetRange(const std::vector<db::Variant>& StartValues,
                const std::vector<db::Variant>& EndValues);
  void ApplyRange();
  void CancelRange();
  // Stands on the record another table of the same table stands on.
  void GotoCurrent(TVORTAQTable& Table);
  // The field of the current index at Index (0-based).
  db::TField* GetIndexField(int Index) const;
  void AssignIndexField(int Index, const db::TField* Source);
  // Ends a key edit (keeping / restoring the buffer) or the framework's.
  void Post() override;
  void Cancel() override;

  // --- Maintenance (table_maintenance.cpp) ---
  // Closed table. The field definitions are numbered 1 .. n (filled from
  // persistent fields or the framework's definitions when empty); a
  // primary index definition moves to the front.
  void CreateTable(const TTableSettings& Settings = {});
  // Closed table. Existing fields keep their numbers; a definition with
  // number 0 is new and gets the next above the highest.
  void AlterTable(const TTableSettings& Settings, bool SuppressBackups = false);
  void AddIndex(const std::string& Name, const std::string& Fields, db::TIndexOptions Options,
                const std::string& DescFields = "", TIndexCompression Compression = icNone,
                bool NoKeyStatistics = false);
  // Deleting the current index of the open table returns it to the primary.
  void DeleteIndex(const std::string& Name);
  void DeleteAllIndexes();
  void EmptyTable();
  void DeleteTable();
  // TableName becomes the name the table got.
  void RenameTable(const std::string& NewTableName);
  void CopyTable(const std::string& NewDatabaseName, const std::string& NewTableName);
  void OptimizeTable(const std::string& OptimizeIndexName = "", bool SuppressBackups = false);
  bool VerifyTable();
  bool RepairTable(bool ForceIndexRebuild = false);
  void UpgradeTable();
  // --- Locks (an open table) ---
  void LockTable();
  void UnlockTable();
  bool TableIsLocked();
  bool RecordIsLocked();
  // Application semaphores 1 .. 1024 of the table.
  bool LockSemaphore(std::int32_t Value);
  bool UnlockSemaphore(std::int32_t Value);

  // Maintenance events.
  TProgressEvent OnIndexProgress;
  TProgressEvent OnCopyProgress;
  TProgressEvent OnOptimizeProgress;
  TProgressEvent OnAlterProgress;
  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
  TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TDataLostEvent OnDataLost;

  // --- Master-detail ---
  db::TDataSource* MasterSource() const { return FMasterLink->DataSource(); }
  // "Circular data links are not allowed" when Value already follows this
  // table.
  void SetMasterSource(db::TDataSource* Value);
  const std::string& MasterFields() const { return FMasterLink->FieldNames(); }
  void SetMasterFields(const std::string& Value) { FMasterLink->SetFieldNames(Value); }
  db::TDataSource* GetDataSource() const override { return FMasterLink->DataSource(); }

 protected:
  TDataCursor* CreateCursorHandle() override;
  // Import, export and streams run on the open table's cursor, or on a
  // temporary shared one of a closed table, under use flag 3.
  std::int32_t WithTransferCursor(const TTransferWork& Work) override;
  // A new cursor on the table, opened with Exclusive and ReadOnly; ReadOnly
  // takes the cursor's back.
  TDataCursor* OpenTableCursor();
  // The framework's and the table's own field definitions from the
  // table's fields (hidden ones left out), under use flag 4.
  void InitFieldDefs() override;
  void ClearFieldDefs() override;
  bool GetCanModify() const override { return FCanModify && !FReadOnly; }
  void DoOnNewRecord() override;
  void SetupCursor() override;
  void GetDetailLinkFields(std::vector<db::TField*>& MasterFields,
                           std::vector<db::TField*>& DetailFields) override;

 private:
  void SetIndexData(const std::string& Value, bool FieldsIndex);
  // The engine index name a selection stands for ("" for the primary).
  std::string ResolveIndexName(const std::string& Value, bool FieldsIndex);
  void SwitchToIndex(const std::string& EngineIndexName);
  // Definitions are reloaded when database or table name changed.
  void CheckDefsSource();
  // Runs Read with the open cursor or a temporary one (opened when Open)
  // under use flag Flag, freeing and clearing on every path.
  template <class R, class F>
  R WithCursor(int Flag, bool Open, F&& Read);
  TDataCursor* CreateTemporaryCursor(bool Open);
  static void FreeTemporaryCursor(TDataCursor* Cursor);

  // Maintenance (table_maintenance.cpp). A cursor on the table with the
  // given exclusivity and the component's ReadOnly, opened when Open.
  TDataCursor* OpenTempCursor(bool Open, bool Exclusive);
  // Runs Work on the open table's cursor (UseOwn) or a temporary one
  // under use flag Flag; frees and clears on every path.
  template <class R, class F>
  R Maintain(int Flag, bool UseOwn, bool Open, bool Exclusive, F&& Work);
  void CopyFieldsToDefs();
  // After an index was added or deleted on the open table's cursor (which
  // the engine returns to the primary index): the table's index again, or
  // the primary one when its own is gone.
  void ReselectIndex();
  void CreateOrAlter(const TTableSettings& Settings, bool Alter, bool SuppressBackups);

  // Keys (table_keys.cpp).
  void SetKeyBuffer(int Index, bool Clear);
  void InitKeyBuffer(TKeyBuffer& Buffer);
  void PostKeyBuffer(bool Commit);
  void SetKeyFields(int Index, const std::vector<db::Variant>& Values);
  bool SetCursorRange();
  bool ResetCursorRange();
  // The current index's key of buffer Index's record image.
  void BuildKey(int Index, std::vector<std::uint8_t>& Key);
  void SetLinkRanges(const std::vector<db::TField*>& MasterFields);
  void MasterChanged();
  void MasterDisabled();
  static void CopyKeyBuffer(const TKeyBuffer& From, TKeyBuffer& To);

  // Cached updates: the master link and the range are put aside too
  // (tables/table_keys.cpp).
  void SaveCursorSettings() override;
  void ClearCursorSettings() override;
  void RestoreCursorSettings() override;
  // A saved master source that is destroyed is forgotten.
  void Notification(db::TComponent* Component, db::TOperation Operation) override;
  db::TDataSource* FSaveMasterSource = nullptr;
  std::string FSaveMasterFields;

  std::unique_ptr<TVORTAQFieldDefs> FFieldDefs;
  std::unique_ptr<TVORTAQIndexDefs> FIndexDefs;
  std::unique_ptr<db::TMasterDataLink> FMasterLink;
  std::unique_ptr<db::TStringList> FTempStopWords;
  std::unique_ptr<db::TIndexDefs> FPSIndexDefs;
  std::string FDefsSource;
  std::string FTableName;
  std::string FIndexName;
  bool FStoreDefs = false;
  bool FAddingTableDef = false;
  bool FClearingTableDef = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FFieldsIndex = false;
};

}  // namespace vortaq::components
