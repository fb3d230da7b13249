// TClientDataSet: a dataset whose records live in memory, for the tests of
// the framework and for the application's in-memory tables. It is created
// from declared field definitions (or, without any, from its persistent
// fields) with CreateDataSet, and can be saved to and loaded from a file
// of our own format (data_file.h). Closing it discards its records.
//
// Order and view. Records keep the order they were added in (Insert puts a
// record before the current one, Append at the end) unless an index orders
// them: IndexFieldNames ("a;b", ascending, case counting) or IndexName (one
// of IndexDefs, with its descending and case-insensitive fields). Equal keys
// keep the order of addition, whatever is posted to them later. The view
// the cursor moves through is the ordered records that pass the master
// range and, while Filtered, the Filter text and OnFilterRecord. A post or
// a delete moves only its record in the view (its place found by binary
// search in an order), and only that record is asked whether it passes;
// opening, a new order, filter or master value, and Refresh build the view
// again. A posted record the view no longer holds leaves the cursor on the
// record that follows its place.
//
// Indexes. Every index definition and the IndexFieldNames order keep their
// records sorted as records change; Locate and Lookup with exact keys use
// one whose leading fields are the key fields, and otherwise scan. A post
// that would give a unique or primary index two equal keys raises "Key
// violation". Texts order under the user's locale.
//
// Master and detail. With MasterSource and MasterFields the view holds the
// records whose leading fields of the current order (without an order:
// the fields named as the master fields) equal the master fields; a new
// record takes the master's values in those fields.
//
// Record buffer: [one null byte + native value per data field][calculated
// field area][int32 record number, u8 bookmark flag, u32 record id]; the
// bookmark is the 4-byte record id. BLOB values are kept beside the record
// bytes; changes through BLOB streams are held until Post or Cancel.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/datasets/data_set.h"
#include "db/datasets/data_source.h"
#include "db/memory/data_file.h"
#include "db/memory/filter_expression.h"

namespace vortaq::db {

class TClientDataSet : public TDataSet {
 public:
  explicit TClientDataSet(TComponent* owner);
  ~TClientDataSet() override;
  std::string ClassName() const override { return "TClientDataSet"; }

  // Opens the dataset empty. Without field definitions they are made from
  // the persistent fields; without either it raises "Missing data provider
  // or data packet".
  void CreateDataSet();
  // Deletes every record (the dataset stays open).
  void EmptyDataSet();

  TIndexDefs& IndexDefs() { return indexDefs_; }
  const std::string& IndexName() const { return indexName_; }
  void SetIndexName(const std::string& name);
  const std::string& IndexFieldNames() const { return indexFieldNames_; }
  void SetIndexFieldNames(const std::string& names);

  TDataSource* MasterSource() const { return masterLink_.DataSource(); }
  // Raises "Circular data links are not allowed" for a loop.
  void SetMasterSource(TDataSource* source);
  const std::string& MasterFields() const { return masterLink_.FieldNames(); }
  void SetMasterFields(const std::string& names);
  TDataSource* GetDataSource() const override { return masterLink_.DataSource(); }

  bool ReadOnly = false;

  // Every record (whatever the filter and range), with the definitions.
  // Saving posts a pending edit first; writing goes to a new file that
  // then replaces the old one. A file that cannot be read raises "'%s' is
  // not a valid dataset file: %s"; loading replaces the definitions and the
  // records and leaves the dataset open on the first record. A file refused
  // for its bytes or definitions leaves the dataset untouched; one whose
  // records cannot be opened (a unique index holding a key twice, perhaps
  // only once texts are cut to shorter persistent fields) leaves it closed,
  // without records, with the definitions it had.
  void SaveToFile(const std::string& fileName);
  void LoadFromFile(const std::string& fileName);
  void SaveToStream(TStream& stream);
  void LoadFromStream(TStream& stream);

  bool Locate(const std::string& keyFields, const Variant& keyValues,
              TLocateOptions options) override;
  Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                 const std::string& resultFields) override;
  Variant LookupUnfiltered(const std::string& keyFields, const Variant& keyValues,
                           const std::string& resultFields) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  bool BookmarkValid(const TBookmark& bookmark) override;

  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  void DefChanged(TDefCollection* defs) override;

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  int GetRecordSize() const override { return recordSize_; }
  bool CalcFieldsInBuffer() const override { return true; }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return cursorOpen_; }
  void InternalInitFieldDefs() override {}
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override;
  void InternalRefresh() override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) const override;
  void SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalCancel() override;
  void InternalPost() override;
  void InternalDelete() override;
  bool ReadRecordField(TRecordBuffer record, TField* field, void* buffer) override;
  void WriteRecordField(TRecordBuffer record, TField* field, const void* buffer) override;
  TRecordBuffer GetOldRecBuf() override;
  bool GetCanModify() const override { return !ReadOnly; }
  int GetRecNo() const override;
  void SetRecNoValue(int value) override;
  int GetRecordCount() const override;
  bool FindRecord(bool restart, bool goForward) override;
  void SetFilterText(const std::string& text) override;
  void SetFilteredValue(bool value) override;
  void SetFilterOptionsValue(TFilterOptions options) override;
  void SetOnFilterRecordValue(TFilterRecordEvent handler) override;
  void DoOnNewRecord() override;

 private:
  struct Rec;
  struct Index;
  class BlobStream;
  struct Slot {
    TField* field;
    int offset;  // of the null byte in the record part
    int size;    // bytes of the native value
    int blob;    // index among the BLOBs, or -1
  };
  struct KeyPart {
    int slot;
    bool descending;
    bool caseInsensitive;
  };

  const Slot* SlotOf(const TField* field) const;
  int InfoOffset() const { return recordSize_ + CalcFieldsSize(); }
  std::uint32_t RecordId(TRecordBuffer buffer) const;
  Rec* FindRec(std::uint32_t id) const;
  Rec* RecOf(TRecordBuffer buffer) const;
  void FillBuffer(TRecordBuffer buffer, const Rec* rec, int position);
  std::vector<std::uint8_t> NewBuffer() const;

  // Comparisons of native values (null first).
  int CompareSlot(const std::uint8_t* a, const std::uint8_t* b, const Slot& slot,
                  bool caseInsensitive, int partialLength = -1) const;
  int CompareKey(const std::uint8_t* a, const std::uint8_t* b,
                 const std::vector<KeyPart>& key) const;
  std::vector<KeyPart> ParseKey(const std::string& fields, const std::string& descFields,
                                const std::string& caseInsFields, TIndexOptions options) const;

  void BuildIndexes();
  // The order of an index: its key, then the order of addition (record
  // ids only grow), so that no two records are equal.
  bool IndexLess(const Index& index, const Rec* x, const Rec* y) const;
  void SortIndex(Index& index) const;
  void IndexInsert(Index& index, Rec* rec) const;
  void IndexErase(Index& index, Rec* rec) const;
  // Gives an edited record its new values and its places in the indexes.
  void IndexUpdate(Rec* rec, std::vector<std::uint8_t> data);
  void CheckUnique(const std::vector<std::uint8_t>& data, const Rec* self) const;
  // Raises EDataFileError for a unique index that holds a loaded key twice;
  // firstLoaded is the id of the file's first record.
  void CheckLoadedKeys(std::uint32_t firstLoaded) const;
  const std::vector<Rec*>& Order() const;
  void RebuildView();
  // Moves a posted record to its place in the view, or out of it; returns
  // that place (the record's, or the next shown record's). physicalAt is
  // a new record's index among the physical records.
  int ViewPost(Rec* rec, std::size_t physicalAt);
  void Renumber(int from, int to);
  bool PassesFilter(const Rec* rec, bool filtered);
  bool PassesRange(const Rec* rec) const;
  void PositionOn(const Rec* rec);
  void ChangeOrder();
  void ApplyFilterChange(bool rebuildExpression);

  // Searches: the key values go into a scratch buffer through the fields.
  std::vector<std::uint8_t> BuildKeyBuffer(const std::vector<TField*>& fields,
                                           const Variant& keyValues);
  Rec* LocateRecord(const std::string& keyFields, const Variant& keyValues, TLocateOptions options,
                    bool allRecords);
  Variant ResultOf(const Rec* rec, const std::string& resultFields);

  void ClearEdit();
  void DetachStreams();
  void BlobWritten(int blob, std::string bytes, TField* field);
  const std::string* BlobOf(TRecordBuffer record, const Slot& slot) const;
  void MasterChanged();
  void LoadContents(TDataFileContents contents);
  TDataFileContents SaveContents();
  TDataFileContents SaveDefinitions() const;  // the definitions alone
  void LoadDefinitions(const TDataFileContents& contents);

  TIndexDefs indexDefs_{this, this};
  TMasterDataLink masterLink_{this};
  std::string indexName_;
  std::string indexFieldNames_;
  bool cursorOpen_ = false;
  int recordSize_ = 0;
  int bufferSize_ = 0;
  std::vector<Slot> slots_;
  std::vector<int> slotOfFieldNo_;
  int blobCount_ = 0;
  std::unordered_map<std::uint32_t, Rec*> byId_;
  std::uint32_t nextId_ = 0;
  std::int64_t autoInc_ = 0;
  std::vector<std::unique_ptr<Index>> indexes_;
  Index* order_ = nullptr;      // the current order, or nullptr for addition order
  std::vector<Rec*> physical_;  // owns the records, in the order of addition
  std::vector<Rec*> view_;
  int cursor_ = -1;  // -1 before the first, view size after the last
  std::unique_ptr<TFilterExpression> expression_;
  std::vector<std::uint8_t> filterScratch_;
  std::vector<std::uint8_t> rangeKey_;
  bool rangeActive_ = false;
  std::vector<KeyPart> rangeParts_;
  std::vector<std::uint8_t> oldBuffer_;
  bool editing_ = false;
  bool inserting_ = false;
  std::map<int, std::string> editBlobs_;
  std::vector<BlobStream*> streams_;
  std::unique_ptr<TDataFileContents> pending_;
};

}  // namespace vortaq::db
