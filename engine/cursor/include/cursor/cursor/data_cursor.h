// TDataCursor: a session's open view of one table of a database directory.
//
// Every record read and write, navigation, index search, range, filter,
// BLOB access and table maintenance goes through a cursor. Many cursors may
// view one table at a time, in one session or in several; the cursors of a
// directory share its TDataTable, which owns the table's files, caches and
// locks. The cursor owns only its view: position, current index, the
// private copies of the logical field definitions, four record buffers, the
// full-text parameters it loaded, and its callbacks.
//
// States: closed (after construction and CloseCursor) -> open (OpenCursor,
// or CreateTable with OpenAfterCreate) -> closed. While closed only the
// table name, the open flags and the header-backed getters mean anything;
// those getters then read the data header of the named table from its file.
// An exception while opening closes the cursor again. Destroying an open
// cursor closes it.
//
// Local and remote: on a remote session every operation becomes one
// request to the server, which runs it on the cursor's twin
// (cursor_request.h); the cursor keeps only what the replies report:
// position, counts, bookmark, ends, the current record and the table's
// structure. Operations whose requests are not served yet fail with the
// engine error of a lost connection (11276) before anything changes; the
// internals that work on the table's own files, pages and caches (the
// B-tree, record slots, blocks, bitmaps, full-text words, positioning
// steps) raise 11308 on a remote cursor (RequireLocal). The
// close and free requests swallow their failures so that clean-up always
// completes.
//
// Change detection (local): the cursor keeps the update stamps of the three
// table files as it last saw them. Before a read it compares them with the
// shared table's (PrepareRead), or under strict change detection takes the
// table read lock, which re-reads the headers; on a change it takes the new
// stamps and re-synchronizes its range, filters and position. After its own
// writes it takes the new stamps at once (FlushBuffers), so it never
// mistakes its own writes for another's. An exclusive cursor and a cursor on
// a table marked read-only take no locks and never detect changes.
//
// Record buffers hold the 25-byte prefix and the fields (records/). The
// logical record (RecordSize) is the physical one followed by the slots of
// expression fields; it never exceeds 65535 bytes (9477). Key buffers hold
// the longest key with its record-ID suffix (definitions/).
//
// A cursor is used by one thread at a time, the owning session's.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/data_types.h"
#include "base/engine_error.h"
#include "core/buffers/table_roles.h"
#include "core/directories/data_directory.h"
#include "core/locales/data_locale.h"
#include "core/tables/blob_file.h"
#include "core/tables/data_header.h"
#include "core/tables/data_table.h"
#include "core/tables/index_file.h"
#include "cursor/cursor/key_upkeep.h"
#include "cursor/cursor/result_stream.h"
#include "cursor/definitions/table_definitions.h"
#include "cursor/filters/filter.h"
#include "cursor/records/record_blocks.h"
#include "cursor/text/gathered_words.h"
#include "cursor/transfer/table_stream.h"
#include "library/digest/md5.h"
#include "library/expression/exp_host.h"
#include "library/expression/exp_parser.h"
#include "library/expression/exp_token.h"
#include "library/expression/exp_verifier.h"
#include "library/keys/records_bitmap.h"
#include "library/objects/safe_object.h"
#include "library/text/locale_compare.h"
#include "library/text/locale_string_list.h"

namespace vortaq {

class TDataSession;
class TRemoteClient;
class TCursorExpServices;
class TIndexPageHolder;
class TCursorRequest;
class TCompiledCondition;

// The cursor's own callbacks; each receives the client value given with it
// first. Stepped progress and log lines have the directory's types.
using pProgressCallback = bool (*)(TClientData ClientData, std::uint16_t PercentDone);
// Data lost while a table is restructured: Cause says why; the callback may
// change ContextInfo and answer through Continue and StopAsking.
using pDataLostCallback = bool (*)(TClientData ClientData, std::uint8_t Cause,
                                   std::string& ContextInfo, bool& Continue, bool& StopAsking);

// Request codes of the cursor's remote operations.
inline constexpr std::uint16_t REQUEST_CREATECURSOR = 140;
inline constexpr std::uint16_t REQUEST_OPENCURSOR = 150;
inline constexpr std::uint16_t REQUEST_CLOSECURSOR = 160;
inline constexpr std::uint16_t REQUEST_FREECURSOR = 170;
inline constexpr std::uint16_t REQUEST_FLUSHBUFFERS = 310;
inline constexpr std::uint16_t REQUEST_FLUSHOSBUFFERS = 320;
inline constexpr std::uint16_t REQUEST_REFRESH = 330;
inline constexpr std::uint16_t REQUEST_LOCKTABLE = 390;
inline constexpr std::uint16_t REQUEST_UNLOCKTABLE = 400;
inline constexpr std::uint16_t REQUEST_UNLOCKRECORD = 410;
inline constexpr std::uint16_t REQUEST_LOCKSEMAPHORE = 420;
inline constexpr std::uint16_t REQUEST_UNLOCKSEMAPHORE = 430;
inline constexpr std::uint16_t REQUEST_GETDATAHEADER = 440;
inline constexpr std::uint16_t REQUEST_TABLESIZE = 451;
inline constexpr std::uint16_t REQUEST_CREATETABLE = 470;
inline constexpr std::uint16_t REQUEST_DELETETABLE = 520;
inline constexpr std::uint16_t REQUEST_RENAMETABLE = 530;
inline constexpr std::uint16_t REQUEST_TEXTINDEXPARAMS = 710;

// Whether a cursor re-reading the record it read last copies it straight
// from the cache buffer it came from when the data file's content
// generation says nothing changed since (no look-up, no relink, no use
// count); on by default. Off makes every re-read a cache look-up, for tests
// that compare the two.
void SetRereadsInPlace(bool On);
bool RereadsInPlace();

// Whether an edit's lock (GetCurrentRecord with LockIt, pessimistic
// locking) takes the current record as the cursor last read it, instead of
// reading it again, when the data file's content generation says nothing
// changed since that read (the lock's change test empties the cache when
// another session or process wrote the table); on by default. Records with
// BLOBs or computed fields, cached updates and strict change detection are
// always read again. Off reads every locked record again, for tests that
// compare the two.
void SetLockedReadsKept(bool On);
bool LockedReadsKept();

// Whether a record write keeps the stored record it read first, for the
// keys and the checks, in hand until it writes over it, where nothing can
// change it in between (no optimistic lock to take); on by default. Off
// reads it again for the write, for tests that compare the two.
void SetWritesKeepRead(bool On);
bool WritesKeepRead();

// Whether a step along an index to a record the data file's cache lacks
// copies it straight from the process's shared block cache (when that
// holds it for the table's latest stamp) into the current record, without
// placing it in the table's cache; on by default. Off sends every such
// read through the table's cache, for tests that compare the two.
void SetReadsPastCache(bool On);
bool ReadsPastCache();

// Whether a forward walk in record order copies runs of the records the
// data file's cache holds straight from their buffers, trusting the copies
// while the file's content generation stands (no look-up, relink or use
// count per record), and a filter's scan reads the records the cache holds
// clean past it with the others (only the dirty ones come from their
// buffers). On by default; off reads each such record through a cache
// look-up, for tests and benchmarks that compare the two.
void SetScansPeekCache(bool On);
bool ScansPeekCache();

// Whether the read-ahead of a walk along an index grows with the walk: a
// positioning reads its own record, each later step at most 2^steps
// records of the leaf's consecutive run; on by default. Off reads the
// whole run from the positioning on, for tests and benchmarks that
// compare the two (results never differ, only the reads).
void SetIndexReadAheadRamps(bool On);
bool IndexReadAheadRamps();

// Whether a step of a walk over a range of an index that finds its record
// neither in the data file's cache nor room there reads the records of
// the range's keys ahead that lie in a row on the file (a primary key's
// range) as one run past the cache, and takes them from that copy while
// the file's content generation stands, instead of reading them into the
// cache over the blocks it holds; on by default. Off reads them through
// the cache, for tests and benchmarks that compare the two.
void SetIndexRecordRuns(bool On);
bool IndexRecordRuns();

// Whether the positioning of a cursor as it opens reads its first record
// alone; on by default. Off reads it with the window a walk in the
// cursor's order would read: a statement that then seeks a few keys paid
// for a window of records it never looks at (results never differ).
void SetOpenReadsOneRecord(bool On);
bool OpenReadsOneRecord();

// Whether a step of one key along an index that stays on the cursor's
// copy of its leaf takes the next key from the copy while the index file's
// content generation says the cached leaf is unchanged, without fetching
// the cached leaf to compare its stamp; on by default. Off fetches it for
// every step, for tests and benchmarks that compare the two.
void SetLeafStepsInPlace(bool On);
bool LeafStepsInPlace();

// Whether a filtered step along an index without a range passes the keys
// the filters hide on a leaf reading the record numbers and the dense
// filter bitmap's words directly, rather than through the page's and the
// bitmap's checked accessors key by key; on by default. Off takes the
// checked accessors, for tests and benchmarks that compare the two.
void SetHiddenKeysPassedInLine(bool On);
bool HiddenKeysPassedInLine();

// Whether that in-line pass tests a run of entries whose record numbers
// follow each other (n, n + 1, ...) from one window of the bitmap's words
// rather than entry by entry; on by default. Off tests each entry, for
// tests and benchmarks that compare the two.
void SetHiddenKeyRunsByWord(bool On);
bool HiddenKeyRunsByWord();

// Whether, with those runs on, a leaf image whose entries' record numbers
// all run on is remembered as such by its change stamp, so that later
// passes over the unchanged image read only the bitmap's words; on by
// default. Off compares the entries again on every pass, for tests and
// benchmarks that compare the two.
void SetLeafRunsRemembered(bool On);
bool LeafRunsRemembered();

// Whether a step of a walk along an index asks the shared block cache to
// bring near the chunk of a record a few steps ahead only when that chunk
// is not the one it asked for last (TBufferedFile::PrefetchPastCache), so
// that a chunk holding many records costs one request rather than one per
// record; on by default. Off asks for every record, for benchmarks that
// compare the two (only hints to the processor differ).
void SetPrefetchOncePerChunk(bool On);
bool PrefetchOncePerChunk();

// Whether a step of a walk along an index reads the record numbers it
// brings near from the leaf once, and looks each up in the table's cache
// once for both caches' hints; on by default. Off reads and looks them up
// per cache, for benchmarks that compare the two (only hints differ).
void SetPrefetchLooksUpOnce(bool On);
bool PrefetchLooksUpOnce();

// Whether such a step, with filters active, leaves out the records ahead
// that the filters hide (the walk never reads them); on by default. Off
// brings them near too, for benchmarks that compare the two (only hints
// differ).
void SetPrefetchVisibleOnly(bool On);
bool PrefetchVisibleOnly();

// Whether such a step, when its last record came past the table's cache
// (SetReadsPastCache), takes the records ahead for ones that come past it
// too: it brings near only what the shared cache's copy will touch,
// without looking them up in the table's cache; on by default (with the
// above). Off looks them up there as well, for benchmarks that compare the
// two (only hints differ).
void SetPrefetchPastCacheOnly(bool On);
bool PrefetchPastCacheOnly();

// Whether a remote read-ahead record's group (result, cursor state,
// record) whose items all have their expected lengths is read from the
// reply in one pass, its lengths checked together; on by default. Off,
// and for any group that is not so, each item is read and checked in turn
// (what a malformed group raises is the same either way).
void SetRemoteGroupsInOnePass(bool On);
bool RemoteGroupsInOnePass();

// Whether a local cursor on an index answers its state (GetCursorState)
// from its fields in one pass, and a server packs a read-ahead record's
// group (result, cursor state, record) in one stretch of its reply; on by
// default. Off, each number comes from its own getter and each item is
// packed in turn, for tests and benchmarks that compare the two (the
// values and bytes are the same).
void SetCursorStateInOnePass(bool On);
bool CursorStateInOnePass();

// Index positions of a cursor.
inline constexpr std::uint8_t kPhysicalOrderIndexPos = 255;
// Only between the start of opening and the first index selection.
inline constexpr std::uint8_t kUnselectedIndexPos = 128;

// The header properties of a new table (CreateTable).
struct TCreateTableParams {
  TLocaleID LocaleID = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;  // at most 100 characters
  std::int32_t IndexPageSize = 4096;
  std::int32_t BlobBlockSize = 512;
  // -1 leaves the counter at its start.
  std::int32_t LastAutoIncID = -1;
  // The full-text parameters: a stop-word list replaces the engine's
  // default list, a non-empty set replaces the default set.
  const TLocaleStringList* TextIndexStopWords = nullptr;
  TCharSet TextIndexSpaceChars{};
  TCharSet TextIndexIncludeChars{};
  // A local temporary table kept in memory while small (a statement's
  // result; TDataTable::SetStagedFileBytes): its name is then looked for
  // among this process's staged tables alone, and a file of another
  // process that holds it on disk is met only if the table grows there.
  bool StagedInMemory = false;
};

// The room of a cursor's definition list: a closed cursor's room serves the
// thread's next cursor (cursor_fields.cpp).
struct TDefinitionListRoom {
  using value_type = TFieldDefinition;
  template <typename U>
  struct rebind {
    using other = TDefinitionListRoom;
  };
  static TFieldDefinition* allocate(std::size_t Count);
  static void deallocate(TFieldDefinition* List, std::size_t Count) noexcept;
  friend bool operator==(TDefinitionListRoom, TDefinitionListRoom) { return true; }
};

class TDataCursor : public TSafeObject, public TDirectoryCursor, public TReadingCursor {
 public:
  static constexpr TSafeObjectKind kSafeObjectKind = TSafeObjectKind::Cursor;
  // Table names keep at most this many characters.
  static constexpr std::size_t kMaxTableNameLength = 60;
  // A restart of a page fetch that keeps reporting changes gives up here.
  static constexpr int kMaxRestarts = 1000;

  // A closed cursor of the directory, listed with it. A remote session
  // without NoRemoteCall asks the server for its twin.
  explicit TDataCursor(TDataDirectory& Owner, bool NoRemoteCall = false);
  // Closes (freeing a temporary table) and leaves the directory's list.
  ~TDataCursor() override;

  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  // Every statement makes and frees a few cursors of some 32 KB each (key
  // buffers mostly): a thread keeps a few freed ones' memory for its next
  // cursors instead of going through the allocator (cursor_memory.cpp).
  static void* operator new(std::size_t Size);
  static void operator delete(void* Memory, std::size_t Size) noexcept;
  // Memory blocks the calling thread holds for its next cursors, and all
  // threads together.
  static std::size_t KeptCursorMemoryBlocks();
  static std::size_t KeptCursorMemoryBlocksInProcess();

  // --- Directory, session, names -----------------------------------------------

  TDataDirectory& DataDirectory() const { return *FDataDirectory; }
  TDataSession* GetDataSession() override;
  TDataSession& DataSession() const;
  std::string ProperDataDirectoryName() const;
  TDataTable* DataTable() const { return FDataTable; }
  // Inline: every step of a walk asks it several times.
  bool IsRemote() const { return FDataDirectory->IsRemote(); }
  bool IsEncrypted() const;
  bool Connected() const;
  std::int32_t RemoteID() const { return FRemoteID; }
  void SetRemoteID(std::int32_t Value) { FRemoteID = Value; }

  const std::string& TableName() const { return FTableName; }
  // 10031 on an open cursor. A new name keeps its file-name part without
  // folder and data extension, cut to 60 characters.
  void SetTableName(std::string_view Value);
  const std::string& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(std::string_view Value);
  // The error table name when set, else the table name.
  const std::string& ProperTableName() const;

  // --- Open flags and state ---------------------------------------------------------

  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool SystemOpen() const { return FSystemOpen; }
  void SetSystemOpen(bool Value) { FSystemOpen = Value; }
  bool CachedUpdates() const { return FCachedUpdates; }
  void SetCachedUpdates(bool Value) { FCachedUpdates = Value; }
  bool ResultSet() const { return FResultSet; }
  void SetResultSet(bool Value) { FResultSet = Value; }
  bool SourceTable() const { return FSourceTable; }
  void SetSourceTable(bool Value) { FSourceTable = Value; }
  bool Repairing() const { return FRepairing; }
  void SetRepairing(bool Value) { FRepairing = Value; }
  bool AlteringStructure() const { return FAlteringStructure; }
  void SetAlteringStructure(bool Value) { FAlteringStructure = Value; }
  bool SuppressRecordIDs() const { return FSuppressRecordIDs; }
  void SetSuppressRecordIDs(bool Value) { FSuppressRecordIDs = Value; }
  bool SuppressTriggers() const { return FSuppressTriggers; }
  void SetSuppressTriggers(bool Value) { FSuppressTriggers = Value; }
  bool NoCursorChangeDetection() const { return FNoCursorChangeDetection; }
  void SetNoCursorChangeDetection(bool Value) { FNoCursorChangeDetection = Value; }
  bool IsOpen() const { return FIsOpen; }
  bool InTransaction() const;
  // Records a remote read asks the server for at once (at least 1).
  std::int32_t RecordsToRead() const { return FRecordsToRead; }
  void SetRecordsToRead(std::int32_t Value) { FRecordsToRead = Value < 1 ? 1 : Value; }
  bool ServerSynched() const { return FServerSynched; }
  void SetServerSynched(bool Value) { FServerSynched = Value; }
  // The server's engine version (4.29 = 42900) and build number.
  std::int32_t RemoteEngineVersion() const { return FDataDirectory->RemoteEngineVersion(); }
  std::int32_t RemoteEngineBuildNumber() const { return FDataDirectory->RemoteEngineBuildNumber(); }

  // --- Open and close ------------------------------------------------------------------

  // Opens on TableName with the flags set beforehand; nothing when open.
  // InitializeOnly: the shared table is set already (CreateTable), only the
  // cursor's own state is built.
  void OpenCursor(bool NoRemoteCall = false, bool InitializeOnly = false);
  // Closes; nothing when closed. A temporary table goes with its last
  // close when FreeIfTemporary.
  void CloseCursor(bool FreeIfTemporary);

  // --- Header-backed properties (closed: the named table's data header) ---------

  std::string Description();
  double LastUpdated();
  bool Encrypted();
  std::string Password();
  TLocaleID LocaleID();
  std::int32_t IndexPageSize();
  std::int32_t BlobBlockSize();
  std::uint16_t UserMajorVersion();
  std::uint16_t UserMinorVersion();
  // The format version as text ("4.00").
  std::string VersionNum();
  std::int32_t IndexPageBufferSize() { return IndexPageSize() - kPageHeaderSize; }
  std::int32_t BlobBlockBufferSize() { return BlobBlockSize() - kBlockHeaderSize; }
  std::int32_t LastAutoIncID();
  void SetLastAutoIncID(std::int32_t Value);

  // The shared table's; an open cursor only.
  std::uint16_t PhysicalRecordSize() const;
  std::uint16_t PhysicalFieldCount() const;
  std::uint16_t BlobFieldCount() const;
  std::int32_t PhysicalRecordsUsed() const;
  std::int32_t PhysicalPagesUsed() const;
  std::int32_t PhysicalBlocksUsed() const;
  std::int32_t LastRecordID() const;
  void SetLastRecordID(std::int32_t Value);
  std::int32_t LastBlobSignature() const;
  void SetLastBlobSignature(std::int32_t Value);
  std::int32_t NextFreeRecordNumber() const;
  void SetNextFreeRecordNumber(std::int32_t Value);
  std::int32_t TotalRecordCount() const;
  void SetTotalRecordCount(std::int32_t Value);
  std::uint16_t ProgressPercent() const;

  std::uint16_t FieldCount() const { return FFieldCount; }
  std::uint16_t RecordSize() const { return FRecordSize; }
  bool HasValidityChecks() const { return FHasValidityChecks; }
  bool HasDefaultValues() const { return FHasDefaultValues; }
  bool HasExpressionFields() const { return FHasExpressionFields; }
  bool HasAutoIncFields() const { return FHasAutoIncFields; }
  // The index the cursor reports as current: the primary index while
  // record order stands in for it (RecordOrderStandsIn).
  std::uint8_t IndexPos() const { return RecordOrderStandsIn() ? kPrimaryIndexSlot : FIndexPos; }
  bool IsBOF() const { return FBOF; }
  void SetIsBOF(bool Value) { FBOF = Value; }
  bool IsEOF() const { return FEOF; }
  void SetIsEOF(bool Value) { FEOF = Value; }
  // Physical order as selected and reported; false while record order
  // stands in for the primary index, which reads in that order too.
  bool IsPhysicalNavigation() const {
    return FIndexPos == kPhysicalOrderIndexPos && !FPrimaryInRecordOrder;
  }
  // Whether the cursor walks the records in record order (physical order
  // or record order standing in for the primary index).
  bool NavigatesRecordOrder() const { return FIndexPos == kPhysicalOrderIndexPos; }

  // The four record buffers of an open local cursor, RecordSize bytes.
  TRecord* CurrentRecord() const { return FCurrentRecord.get(); }
  TRecord* LastRecord() const { return FLastRecord.get(); }
  TPage* CurrentPage() const { return FCurrentPage.get(); }

  // --- Text-index parameters ---------------------------------------------------------

  // Loads them once (the table's chain, or the engine's defaults).
  void GetTextIndexParams();
  // A copy of the list (or none for null) and both sets; written at close.
  void SetTextIndexParams(const TLocaleStringList* StopWords, const TCharSet& SpaceChars,
                          const TCharSet& IncludeChars);
  // Writes them when changed and not yet written.
  void WriteTextIndexParams();
  // From the table's chain, or (with kept text parameters, the default)
  // from what the last cursor of the table read of it, while the table's
  // index file is at the content generation it was read at; process-wide,
  // off reads the chain at every cursor's first need.
  void ReadTextIndexParams();
  static void SetTextParamsKept(bool On);
  // Lean key buffers (the default): a local cursor does not zero its range,
  // filter-upkeep and stop-word-length buffers at construction, open and
  // close, each being written before it is read, and zeroes its two
  // scratch key buffers at their first use; process-wide, off zeroes them
  // all at construction (and the range keys at open and close) as before.
  static void SetLeanKeyBuffers(bool On);
  // Idle write steps skipped (the default): a record update copies no BLOB
  // blocks into the record written when the table has no BLOB field, and
  // calls neither trigger while the engine has no trigger callback (read
  // where the trigger would read it); process-wide, off takes both steps
  // on every update as before.
  static void SetIdleWriteStepsSkipped(bool On);
  static bool IdleWriteStepsSkipped();
  const TLocaleStringList& TextStopWords();
  const TCharSet& TextSpaceChars();
  const TCharSet& TextIncludeChars();

  // --- Change detection ---------------------------------------------------------------

  void SynchLastUpdateStamps();
  // False for an exclusive cursor or a table marked read-only; else whether
  // one of the shared table's stamps differs from the cursor's.
  bool PerformChangeDetection() const;
  // Unless switched off: on a change, the new stamps and a re-synchronized
  // view.
  void DetectChanges();
  // The start of every local read, which ends with ReadUnlockTable.
  void PrepareRead();
  void Refresh();
  void ForceRefresh();

  // --- Callbacks -------------------------------------------------------------------------

  void SetSteppedProgressCallback(TClientData ClientData, pSteppedProgressCallback Callback);
  void SetLogCallback(TClientData ClientData, pLogCallback Callback);
  void SetProgressCallback(TClientData ClientData, pProgressCallback Callback);
  void SetDataLostCallback(TClientData ClientData, pDataLostCallback Callback);
  // Every callback that is set takes the new client value.
  void CheckCallbacks(TClientData NewClientData) override;

  // --- Back on a server that forgot the session (cursor_restore.cpp) ------------------
  //
  // After the session logged in again as a new server session: a new twin
  // on the server and, for an open cursor, the table opened again, its
  // structure as the server sends it compared with the client's (a table
  // changed meanwhile is not taken silently), the cursor's index, range,
  // filters and position set again (its bookmark: the current record's key,
  // or its physical number). A cursor that cannot be put back (a statement's
  // result, a table changed or removed, a database not reopened) is lost:
  // every request but close and free fails with 11315 naming the table, and
  // closing it, when it has a new twin, lets it open again.
  void RestoreOnServer(bool DirectoryReopened) override;
  bool IsServerTwinLost() const { return !FServerTwinLost.empty(); }
  // Each calls its callback, with its client value, when it is set.
  void DoSteppedProgress(std::string& Step, std::uint16_t PercentDone);
  // Also the log of header verifications and repairs.
  void DoLog(std::string_view LogMessage) override;
  void DoProgress(std::uint16_t PercentDone);
  void DoDataLost(std::uint8_t Cause, std::string& ContextInfo, bool& Continue, bool& StopAsking);

  // --- Record buffers (records) -------------------------------------------------------------

  static std::uint8_t GetRecordStatus(const std::uint8_t* RecordBuffer);
  static void PutRecordStatus(std::uint8_t* RecordBuffer, std::uint8_t Value);
  static std::int32_t GetRecordNo(const std::uint8_t* RecordBuffer);
  static void PutRecordNo(std::uint8_t* RecordBuffer, std::int32_t Value);
  static std::int32_t GetRecordID(const std::uint8_t* RecordBuffer);
  static void PutRecordID(std::uint8_t* RecordBuffer, std::int32_t Value);
  static TMD5Digest GetRecordHash(const std::uint8_t* RecordBuffer);
  static void PutRecordHash(std::uint8_t* RecordBuffer, const TMD5Digest& Value);

  // A logical (physical) field's blank flag and, with a FieldBuffer, its
  // value bytes.
  void GetField(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer, void* FieldBuffer,
                bool& IsBlank);
  void GetPhysicalField(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer, void* FieldBuffer,
                        bool& IsBlank);
  // Stores a logical (physical) field; a null FieldBuffer blanks it. A
  // stored field that is not an expression field recalculates the record's
  // expression fields.
  void PutField(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, const void* FieldBuffer,
                bool WriteToExpressions = false, bool BlobEmpty = false);
  void PutPhysicalField(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, const void* FieldBuffer,
                        bool BlobEmpty = false);

  // RecordSize zero bytes.
  void ClearRecord(std::uint8_t* RecordBuffer);
  // Clears, then stores every physical field's default value.
  void InitRecord(std::uint8_t* RecordBuffer);
  // 9732, 9730, 9731 (records/record_buffers.h).
  void CheckRecordValidity(const std::uint8_t* RecordBuffer);
  // Before a write (Increment false): blank auto-increment fields get the
  // next value. After it: the counter moves up to every field's value and
  // becomes the session's last auto-increment value.
  void SetAutoIncFields(std::uint8_t* RecordBuffer, bool Increment);
  // Before a write: the next record ID, unless SuppressRecordIDs. After it:
  // the counter moves up to the record's ID, never down.
  void SetRecordID(std::uint8_t* RecordBuffer, bool Increment);
  TMD5Digest CalcRecordHash(const std::uint8_t* RecordBuffer);
  // The bytes CalcRecordHash digests (HashedByteCount of them), built in
  // Image (PhysicalRecordSize bytes) where the hash leaves fields out:
  // records with equal bytes there have equal hashes.
  const std::uint8_t* HashedBytesOf(const std::uint8_t* RecordBuffer, std::uint8_t* Image);
  std::size_t HashedByteCount() const;
  // A record's hash as readers see it. A result's rows are appended
  // without it (their hash bytes zero) and it is made when read: here,
  // by every reader of a record's hash (datasets, streams, copies, keys on
  // the hash, the change tests) and, for a server's session, as the
  // record is read, since every record it reads goes to its client.
  TMD5Digest RecordHashOf(const std::uint8_t* RecordBuffer);
  // Whether two records' hashes (RecordHashOf) are the same.
  bool SameRecordHashes(const std::uint8_t* Record1, const std::uint8_t* Record2);
  // Puts CalcRecordHash's hash in each record's prefix, several digests
  // worked side by side.
  void PutRecordHashes(std::span<std::uint8_t* const> RecordBuffers);

  // The counters advanced and returned (2147483647 is followed by 1).
  std::int32_t NextRecordID();
  std::int32_t NextBlobSignature();

  // A slot for a new record: the head of the free chain (or a new record at
  // the end of the file), taken off the chain; its number stands in bytes
  // 1-4 of its image. The borrowed buffer is returned with PutRecord.
  // False when the cache found the table changed (read again). A chain
  // that leads to a record in use raises 8962.
  bool GetFreeRecord(TRecord*& Record);
  // Frees a slot: status 1, and (outside cached updates) pushed on the head
  // of the free chain.
  void PutFreeRecord(TRecord& Record);
  // Borrows the cached buffer of a record slot, sized to RecordSize; with
  // KeepNumber the slot's number is written into bytes 1-4 of an active
  // slot's image (not making it dirty). False when the cache found the
  // table changed.
  bool GetRecord(std::int32_t RecordNumber, bool ReadAhead, bool KeepNumber, std::uint8_t Direction,
                 TRecord*& Record);
  void PutRecord(TRecord* Record);
  // A free-standing record buffer of RecordSize bytes.
  std::unique_ptr<TRecord> CreateRecord();
  void FreeRecord(std::unique_ptr<TRecord>& Record);
  void IncRecordCount();
  void DecRecordCount();

  // --- Field definitions (fields) -------------------------------------------------------------

  // Logical fields: by position, except by number on a local cursor while
  // its structure is altered.
  TFieldDefinition* GetFieldDefinition(std::uint16_t FieldNum);
  // 9985 for a position outside 1 .. FieldCount, a number or a name that
  // no field has.
  TFieldDefinition* GetFieldDefinitionByPos(std::uint16_t FieldIndex);
  TFieldDefinition* GetFieldDefinitionByNumber(std::uint16_t FieldNum);
  TFieldDefinition* GetFieldDefinitionByName(std::string_view NameOfField);
  bool FieldExists(std::string_view NameOfField) const;
  void UpdateFieldDefinitionByPos(std::uint16_t FieldIndex, const TFieldDefinition& Buffer);
  // The physical field behind a logical name; null for an expression field.
  TFieldDefinition* GetPhysicalFieldDefinitionForFieldName(std::string_view NameOfField);
  // The shared table's definitions (9985 when none has the position,
  // number or name).
  TFieldDefinition* GetPhysicalFieldDefinition(std::uint16_t FieldNum);
  TFieldDefinition* GetPhysicalFieldDefinitionByPos(std::uint16_t FieldIndex);
  TFieldDefinition* GetPhysicalFieldDefinitionByNumber(std::uint16_t FieldNum);
  TFieldDefinition* GetPhysicalFieldDefinitionByName(std::string_view NameOfField);
  std::uint16_t GetPhysicalFieldNumber(std::string_view NameOfField);
  void UpdatePhysicalFieldDefinitionByPos(std::uint16_t FieldIndex, const TFieldDefinition& Buffer);
  TIndexDefinition* GetIndexDefinition(std::uint8_t CurIndexPos);
  // The expression tree of the logical field at a position; null for a
  // stored field.
  TExpToken* GetFieldExpression(std::uint16_t FieldIndex) const;
  // Evaluates every expression field of the record, in field order.
  void CalculateFields(std::uint8_t* RecordBuffer);
  // The evaluate-field callback of expression fields (client value: the
  // cursor).
  static bool GetExpressionFieldValue(std::intptr_t ClientData, const std::uint8_t* RecordData,
                                      TExpToken* FieldToken);

  // --- Table definitions and guards (definitions) -------------------------------------------

  void CheckTableDefinitions(TLocaleID LocaleID, bool Encrypted, std::string_view Password,
                             std::uint16_t FieldCount, TFieldDefinitionList FieldDefinitions,
                             std::uint8_t IndexCount, TIndexDefinitionList IndexDefinitions,
                             std::int32_t IndexPageSize, std::int32_t BlobBlockSize);
  void CheckFieldDefinitions(bool AssignOffsets, std::uint16_t FieldCount,
                             TFieldDefinitionList FieldDefinitions, bool AllowExpressionFields);
  void CheckIndexDefinitions(std::int32_t IndexPageSize, std::uint8_t IndexCount,
                             TIndexDefinitionList IndexDefinitions, std::uint16_t FieldCount,
                             TFieldDefinitionList FieldDefinitions);
  static std::int32_t GetMaxPageSize(std::uint16_t FieldCount,
                                     TFieldDefinitionList FieldDefinitions, std::uint8_t IndexCount,
                                     TIndexDefinitionList IndexDefinitions);
  // Makes the given definitions the open cursor's logical fields: each
  // expression field (its tree in ExpressionTrees at its position, owned by
  // the caller) gets a slot after the record; 9477 when the logical record
  // would pass 65535 bytes.
  void SetFieldMapping(std::uint16_t FieldCount, TFieldDefinitionList FieldDefinitions,
                       std::span<TExpToken* const> ExpressionTrees = {});
  // Stamps every logical field's origin; expression fields get their slots.
  void SetDefaultFieldMapping();
  // 10253 unless opened exclusively.
  void CheckExclusive();
  // 11013 when read-only.
  void CheckNotReadOnly();
  // 10031 when open.
  void CheckNotOpen();
  // Commits the directory's transaction (not for a result set of its own).
  void CheckTransaction();

  // --- Creating, deleting and renaming tables (tables) --------------------------------------

  // Creates TableName from the definition (completed in place); 13060 for
  // an existing table unless Overwrite. IndexDefinitions has 32 slots.
  // With used slots only (the default), the slots 0 .. IndexCount and the
  // full-text one are copied to the new table, not all 32; process-wide,
  // off copies all 32 as before (the benchmark's comparison).
  static void SetUsedIndexSlotsOnly(bool On);
  static bool UsedIndexSlotsOnly();
  void CreateTable(const TCreateTableParams& Params, bool Overwrite, std::uint16_t FieldCount,
                   TFieldDefinitionList FieldDefinitions, std::uint8_t IndexCount,
                   TIndexDefinitionList IndexDefinitions, bool OpenAfterCreate);
  void DeleteTable();
  // The cursor keeps its old name.
  void RenameTable(std::string_view NewTableName);
  // The table's files renamed to the backup extensions.
  void InternalBackupTable();
  // The cursor's (temporary, closed) table moved to ActualDataDirectory as
  // ActualTableName.
  void InternalRestoreTable(TDataDirectory& ActualDataDirectory, std::string_view ActualTableName);
  void InternalBackupIndex(TDataDirectory& TempDataDirectory);
  void InternalRestoreIndex(TDataDirectory& TempDataDirectory, bool RemoveOnly, bool RemoveBackup);
  // The data header of the open table, or read from the named table's
  // file; Password the password that opens it (empty when none). A closed
  // encrypted table needs a password the session holds or its hook gives
  // (10498).
  void GetDataHeader(TDataHeader& Header, std::string& Password);
  // Copies of the open table's headers; a closed cursor leaves them as
  // they are.
  void GetIndexHeader(TIndexHeader& Header);
  void GetBlobHeader(TBlobHeader& Header);

  // --- Index keys and the B-tree (indexes; see cursor/indexes/indexes.h) -------------------

  // Makes an index position current without moving (255: physical order,
  // which also turns the filters on).
  void SelectIndex(std::uint8_t NewIndexPos);
  // Copies the definition of FIndexPos and resolves its key fields.
  void LoadIndexDefinition();
  std::uint16_t KeySize() const { return RecordOrderStandsIn() ? FStandInKeySize : FKeySize; }
  bool KeyUnique() const { return RecordOrderStandsIn() ? FStandInKeyUnique : FKeyUnique; }
  bool FiltersInEffect() const { return FFiltersInEffect; }
  // The current index's key of a record buffer (FKeySize bytes); only
  // zeros for the full-text index, whose keys come from words.
  void GetKeyValues(const std::uint8_t* RecordBuffer, std::uint8_t* KeyBuffer);
  // -1, 0 or 1 over the first Length bytes (the whole key on the full-text
  // index).
  int CompareKeys(const std::uint8_t* Key1, const std::uint8_t* Key2, std::int32_t Length) const;
  // True when CompareKeys of the current index is one unsigned comparison
  // of the bytes (ComparePlainKeys): bytewise, no descending key field, not
  // the full-text index; false whenever the plain search is switched off.
  bool KeysComparePlain() const;
  bool CompareCurrentRecordToKey(const std::uint8_t* KeyBuffer, std::int32_t CompareLength);
  bool GetIndexUnique(std::uint8_t IndexPos);
  // True when the two records hold the same bytes in every field the
  // current index's key is made of (record ID included where the key has
  // it), so that their keys are equal without being built; false says
  // nothing.
  bool SameKeyFields(const std::uint8_t* Record1, const std::uint8_t* Record2) const;
  // SameKeyFields for the index at IndexPos, leaving the current index
  // selected: the write paths ask it of every index for every record.
  bool IndexKeyFieldsSame(std::uint8_t IndexPos, const std::uint8_t* Record1,
                          const std::uint8_t* Record2);

  std::int32_t GetRootPageNumber();
  void SetRootPageNumber(std::int32_t Value);
  std::int32_t GetNextFreePageNumber();
  void SetNextFreePageNumber(std::int32_t Value);

  // Tree changes; the caller holds the table write lock.
  void AddKey(const std::uint8_t* Key, std::int32_t RecordNumber);
  void InsertKeyIntoTree(const std::uint8_t* Key, std::int32_t RecordNumber);
  // Entries (a key, then the 4-byte record number) in key order into the
  // current index, in bulk where they all come after its last key.
  void AddSortedKeys(std::span<const std::uint8_t* const> Entries);
  // 8965 when the key is not in the index.
  void RemoveKey(const std::uint8_t* Key);
  void ReplaceKey(const std::uint8_t* OldKey, const std::uint8_t* NewKey,
                  std::int32_t RecordNumber);
  void DeleteKeyFromTree(const std::uint8_t* Key);
  bool IsDuplicateKey(const std::uint8_t* Key);
  [[noreturn]] void RaiseKeyViolation() const;

  // Searches.
  bool KeyExists(const std::uint8_t* Key);
  // Equal over the key without its record-ID suffix; sets the current
  // page copy and key counter, BOF = EOF = false.
  bool ExactSearchKey(const std::uint8_t* Key);
  // Exact search of a whole key with sequence counting.
  bool PositionOnKey(const std::uint8_t* Key, bool& Restart);
  // The key at FCurrentPage / FCurKeyCounter; null when there is none.
  const std::uint8_t* GetCurrentKey();
  std::int32_t SequenceNumber() const { return FSequenceNumber; }
  std::int32_t CurKeyCounter() const { return FCurKeyCounter; }
  // The search core: true when a key equal over the whole key size was
  // found. Nearest leaves the cursor on the first key above Key when there
  // is no equal one (EOF on the last key when none is above); KeepEnds
  // keeps BOF or EOF while the key found is still at that end. Without
  // Nearest a miss does not move the cursor.
  bool SearchKey(const std::uint8_t* Key, bool Nearest, bool KeepEnds);
  // Positions on the N-th key of the index order; below the first: BOF on
  // the first, past the last: EOF on the last.
  void SetToSequenceNumber(std::int32_t N);

  // From key KeyCounter of the fetched leaf Page, selects in Bitmap the
  // record of every key not above HighKey, walking on along the right
  // siblings; Page becomes the leaf it stopped in (the caller releases it)
  // and KeyCounter the first key above HighKey there, or the last key when
  // the leaf chain ends. A fetch that reports a change releases Page, sets
  // it null and sets Restart. An empty sibling or a cycle of links is 8965.
  void SetKeyBitsUpTo(TPage*& Page, TRecordsBitmap& Bitmap, bool& Restart, std::int32_t& KeyCounter,
                      const std::uint8_t* HighKey);

  // Every key of index IndexPos in key order with its record's number,
  // from the leaves alone (no record is read); the key is valid during
  // the call only. The cursor's index, range and position stay. A fetch
  // that reports another session's change calls Restarted and walks again
  // from the first key. Local cursors only. With SkipPrefix, of the keys
  // of one leaf whose first SkipPrefix bytes are those of the key just
  // handed, none is handed (each leading part comes once per leaf). With
  // Bounds, only the keys whose first Bounds->Size bytes lie from Low to
  // High in the index's order, from a descent to the first of them.
  using TIndexKeyVisitor = std::function<void(const std::uint8_t* Key, std::int32_t RecordNumber)>;
  struct TKeyPrefixBounds {
    const std::uint8_t* Low;
    const std::uint8_t* High;
    std::size_t Size;
  };
  void WalkIndexKeys(std::uint8_t IndexPos, const TIndexKeyVisitor& Visit,
                     const std::function<void()>& Restarted, std::size_t SkipPrefix = 0,
                     const TKeyPrefixBounds* Bounds = nullptr);

  // Repair checks.
  bool VerifyKey(const std::uint8_t* Key, std::int32_t RecordNumber);
  bool VerifyIndexPage(std::int32_t PageNumber, const std::uint8_t* ParentKey,
                       std::int32_t ParentCount);

  // --- Locks and flushing (locks) ---------------------------------------------------------------

  void ReadLockTable();
  void ReadUnlockTable();
  // Holds the table's read lock until UnholdReadLockTable, through the
  // ReadUnlockTable of every read meanwhile (re-synchronizing as
  // ReadLockTable does).
  void HoldReadLockTable();
  void UnholdReadLockTable();
  void WriteLockTable();
  void WriteUnlockTable();
  // The table read lock and its change report, without re-synchronizing
  // (the data cache asks on a miss).
  bool ReadLockTableChanged() override;
  // 0 locks the current record; 10258 when it cannot be locked.
  void LockRecord(std::int32_t RecordToLock);
  // 10242 when not locked.
  void UnlockRecord(std::int32_t RecordToUnlock, bool NoRemoteCall = false);
  bool RecordIsLocked() const;
  void LockTable();
  void UnlockTable();
  bool TableIsLocked() const;
  bool LockSemaphore(std::int32_t SemaphoreToLock);
  bool UnlockSemaphore(std::int32_t SemaphoreToUnlock);
  // An exclusive cursor without ForceFlush keeps its dirty buffers and
  // only raises the forced headers' stamps, unless they (with the word keys
  // it keeps back) outgrew the caches by the table's bound: then it writes
  // them (TDataTable::CachesOvergrown).
  void FlushBuffers(bool ForceFlush, bool AdjustBuffers, bool ForceDataHeader,
                    bool ForceIndexHeader, bool ForceBlobHeader);
  void FlushOSBuffers();
  void FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes);
  std::int64_t TableSize();
  std::int64_t DataFileSize() const;
  std::int64_t IndexFileSize() const;
  std::int64_t BlobFileSize() const;

  // Read-ahead counts the caches ask for; ordered navigation refines them.
  std::int32_t GetReadAheadCount(std::int32_t ReadAheadBuffers, std::uint8_t Direction) override;
  // In index order, while a walk reads a stepped-to record: the records of
  // the current leaf's keys from the current one on in Direction, inside
  // the range and the filters.
  void GetReadAheadRecords(std::int32_t Limit, std::uint8_t Direction,
                           std::vector<std::int32_t>& Numbers) override;
  // While a walk in index order reads a stepped-to record (GetNextRecord,
  // GetPriorRecord) after more than CacheBlocks / 8 steps. Not in physical
  // order: its read-ahead windows, placed in a full cache, would evict the
  // records a short walk passed and reads again at its next run.
  bool PassesOnce(std::int32_t CacheBlocks) override;
  bool WalkReads(std::int32_t Number) override;
  std::int32_t GetBlobReadAheadCount(std::int32_t ReadAheadBuffers) override;

  // --- Filter optimizer, index ranges, Find and Locate (optimizer/*.cpp; see
  // cursor/optimizer/optimizer.h) ------------------------------------------------------

  // The level of two conditions joined by AND or by OR.
  static TOptimizeLevel EvaluateAndOptimizeLevels(TOptimizeLevel LeftLevel,
                                                  TOptimizeLevel RightLevel);
  static TOptimizeLevel EvaluateOrOptimizeLevels(TOptimizeLevel LeftLevel,
                                                 TOptimizeLevel RightLevel);
  // Marks every condition of the tree with its level and, with
  // CalculateCosts, its count and cost; returns the root's level. The
  // current index is the same afterwards.
  TOptimizeLevel GetExpressionOptimizeLevel(TExpToken* NextToken, bool CalculateCosts);
  // Moves the cheapest condition of each AND chain leftmost; true when
  // anything moved. Needs the marks of GetExpressionOptimizeLevel.
  bool RewriteExpression(TExpToken* NextToken, bool UseCosts);
  // Whether one key range of one index answers every condition of Node's
  // AND chain (optimizer/key_range_groups.cpp).
  bool IsKeyRangeGroup(TExpToken& Node);
  TExpToken* GetSmallestCost(TExpToken* UpperToken, TExpToken* NextToken, bool UseCosts);
  static TExpToken* CompareCosts(TExpToken* LeftToken, TExpToken* RightToken, bool UseCosts);
  // Makes the index with the smallest key whose first key field is FieldNum
  // current (case rule: AnyIndex, the same case-insensitivity, or not a
  // string); false, with the index unchanged, when there is none.
  bool ChangeToIndexForFields(std::uint16_t FieldNum, bool IsCaseInsensitive, bool AnyIndex);
  // Keys of the current index that satisfy FieldToken Operator
  // ConstantToken, from the per-page key counts.
  std::int32_t GetOptimizationCount(TExpOperator Operator, const TExpToken* FieldToken,
                                    const TExpToken* ConstantToken, std::int32_t PartialLength);
  // Text searches carry no statistics: always 0.
  std::int32_t GetTextSearchOptimizationCount(std::uint16_t FieldNum, std::string& FieldName,
                                              const char* WordBuffer, std::int32_t WordBufferSize);

  // Range keys of the current index (buffers of kKeyBufferSize bytes). On
  // entry BeginKey holds the constant's key, or a null key; on exit the two
  // keys bound the keys that satisfy "first key field Operator constant".
  void BuildRangeKeys(TExpOperator Operator, std::uint8_t DataType, bool KeepNulls, bool IsNull,
                      std::uint8_t* EndKey, std::uint8_t* BeginKey, std::int32_t PartialLength,
                      std::int32_t FieldKeySize);
  // The smallest key above (largest below) Reference in the first Length
  // key bytes.
  void SetKeyAfter(std::uint8_t* Key, const std::uint8_t* Reference, std::int32_t Length,
                   std::uint8_t DataType);
  void SetKeyBefore(std::uint8_t* Key, const std::uint8_t* Reference, std::int32_t Length,
                    std::uint8_t DataType);
  // One step up (down) in key order at byte Pos, carrying towards the
  // front; string bytes step through the locale's character order.
  void IncrementKey(std::uint8_t* Key, std::int32_t& Pos, std::int32_t Limit);
  void DecrementKey(std::uint8_t* Key, std::int32_t& Pos, std::int32_t Limit);
  // The data type of the key field covering byte Pos (0 past the fields).
  std::uint8_t GetKeyByteDataType(std::int32_t Pos) const;
  bool IsKeyByteDescending(std::int32_t Pos) const;
  // Characters in the locale's order.
  bool IsLowestChar(char C) const;
  bool IsHighestChar(char C) const;
  char PriorChar(char C) const;
  char NextChar(char C) const;
  std::int32_t CharOrderIndex(char C) const;
  // Keys of the current index from BeginKey to EndKey, from the per-page
  // key counts alone.
  std::int32_t CountKeysInRange(const std::uint8_t* BeginKey, const std::uint8_t* EndKey);
  // Keys of the current index whose first field, Field, holds Record's
  // value there (null when IsNull), counted as CountKeysInRange does,
  // under the read lock of a read.
  std::int32_t CountKeysOfValue(const std::uint8_t* Record, const TFieldDefinition& Field,
                                bool IsNull);
  // Bitmap becomes the records of the keys from BeginKey to EndKey; with
  // KeepBits they are added to the records it holds.
  void ScanRangeIntoBitmap(const std::uint8_t* BeginKey, const std::uint8_t* EndKey,
                           TRecordsBitmap& Bitmap, bool KeepBits = false);
  // Adds to Bitmap the records of the keys of Count ranges, as
  // ScanRangeIntoBitmap of each with KeepBits would: Ranges holds each
  // range's begin and end key (FKeySize bytes each), in ascending order of
  // their begin keys. One walk along the leaves; a descent only where a
  // range begins past the leaf the walk stands on and that leaf's right
  // sibling, or after a reported change.
  void ScanSortedRangesIntoBitmap(const std::uint8_t* Ranges, std::size_t Count,
                                  TRecordsBitmap& Bitmap);
  // Bitmap (sized to the table's record slots) becomes the live records
  // that the record-by-record evaluation of one condition selects, from
  // ranges of the current index, which the caller chose for the column.
  // Case is how an equality of texts treats case (a case-insensitive
  // compare node ignores it).
  void CompareBitmap(TRecordsBitmap& Bitmap, TExpOperator Operator, std::int32_t PartialLength,
                     const TExpToken* ConstantToken, const TExpToken* FieldToken,
                     TextCase Case = TextCase::Sensitive);
  void BetweenBitmap(TRecordsBitmap& Bitmap, TExpOperator Operator, const TExpToken* UpperToken,
                     const TExpToken* LowerToken, const TExpToken* FieldToken);
  // Bitmap becomes the live records whose column (FieldToken, the first
  // key field of the current index) equals one of Values (eoSUBIN) or
  // none of them (eoNOTSUBIN), one key range per value. True when each
  // value was one plain key range (an equality on the whole field) or
  // could match nothing.
  bool SubSelectBitmap(TRecordsBitmap& Bitmap, TExpOperator Operator,
                       const TExpValueList& Values, const TExpToken& FieldToken);
  // Through the full-text index, which is current: the records holding
  // every search word of the text (a word ending in "*" as a prefix), stop
  // words left out.
  void TextSearchBitmap(TRecordsBitmap& Bitmap, std::uint16_t FieldNum, std::int32_t WordBufferSize,
                        const char* WordBuffer, std::string_view FieldName);
  // Whether TextSearchBitmap's answer for these search words is, record
  // for record, what TextSearch says of the record's text: no engine text
  // or token filter, at least one word that is not a stop word, every word
  // within the characters a key keeps, a "*" only at a word's end.
  bool TextSearchIndexIsExact(std::int32_t WordBufferSize, const char* WordBuffer,
                              std::string_view FieldName);
  // The levels of all the cursor's filters, active or not, joined by AND;
  // olNone without filters.
  TOptimizeLevel GetFilterOptimizeLevel() const;

  // --- Find, Locate and index choice (optimizer/find_locate.cpp) -----------------------

  // Searches the current index for a key (KeyProvided) or a record's key:
  // over the first SearchFieldCount key fields and PartialLength characters
  // of the next (0, 0: the whole key; a non-unique index without them
  // compares every key field but not the record ID), nearest with
  // IsSoftSeek. True when the record left after verification matches;
  // NewRecordBuffer receives the current record either way. False without
  // Buffer.
  bool Find(bool KeyProvided, const std::uint8_t* Buffer, std::int32_t SearchFieldCount,
            bool IsSoftSeek, std::int32_t PartialLength, std::uint8_t* NewRecordBuffer);
  // The record's key, the record ID left out of a non-unique index; no
  // lock is taken (the caller holds it).
  bool ExactFind(const std::uint8_t* Buffer, std::uint8_t* NewRecordBuffer);
  // Nearest search for the record's key over SearchFieldCount fields; true
  // when the key found is not above it (the whole key: equal).
  bool CompareFind(const std::uint8_t* Buffer, std::int32_t SearchFieldCount);
  // The first record whose NumberOfFields fields (numbers in Fields) equal
  // those of RecordBuffer, the last one over its first LastPartialLength
  // characters when given: through an index these fields lead (unless a
  // range is in force on another index), else through a temporary filter.
  // Found: the cursor is on it and NewRecordBuffer receives it. Not found:
  // the cursor is back where it stood (or on the nearest record) and
  // NewRecordBuffer is untouched.
  bool Locate(std::uint16_t NumberOfFields, const TKeyFields& Fields,
              const std::uint8_t* RecordBuffer, bool IsCaseInsensitive,
              std::int32_t LastPartialLength, std::uint8_t* NewRecordBuffer);
  bool LocateByIndex(std::uint8_t IndexPos, const std::uint8_t* RecordBuffer,
                     std::uint8_t* NewRecordBuffer, std::int32_t PartialLength, bool Nearest,
                     std::int32_t FieldCount);
  bool LocateByFilter(std::uint16_t NumberOfFields, const TKeyFields& Fields,
                      std::uint8_t* NewRecordBuffer, std::int32_t LastPartialLength,
                      bool IsCaseInsensitive, const std::uint8_t* RecordBuffer);
  // The first index position whose leading key fields are Fields, with
  // that case-insensitivity when one is a text (and descending flags when
  // MatchDescending).
  bool IndexAvailableForFields(std::uint16_t NumberOfFields, const TKeyFields& Fields,
                               bool IsCaseInsensitive, bool MatchDescending,
                               std::uint8_t& AvailableIndexPos);
  // Every key field of the first definition at the same place in the
  // second (PartialFieldsMatch: the second may have more); the same
  // case-insensitivity when one is a text; with DescendingFieldsMatch the
  // same descending flags.
  bool CompareIndexDefinitions(const TIndexDefinition& FirstIndexDefinition,
                               const TIndexDefinition& SecondIndexDefinition,
                               bool PartialFieldsMatch, bool DescendingFieldsMatch);

  // --- Filters (engine/cursor/filters/) ---------------------------------------------

  // At most this many filters per cursor (9482 beyond).
  static constexpr std::size_t kMaxFilters = 64;

  // A new inactive filter, appended, or placed before the first filter that
  // starts from existing bitmaps when it does not itself. An expression
  // filter comes from FilterExpr (parsed, verified, normalized and
  // prepared; 10051 for a bad text or one that is not Boolean) or from the
  // tree NextToken as given; else a callback filter from FilterCallBack
  // (10051 when none of the three is given). No bitmap is built yet.
  void AddFilter(TClientData ClientData, const char* FilterExpr, TExpToken* NextToken,
                 pFilterFunction FilterCallBack, const TAddFilterOptions& Options,
                 TFilter*& FilterHandle);
  // An expression filter from a packed tree a remote client sent: the tree
  // is rebuilt with every bound checked (11308 for a malformed form), then
  // verified against this cursor's fields as a filter text is (10051 for a
  // column the table lacks or a result that is not Boolean) and prepared
  // afresh, so nothing of the client's reaches evaluation unchecked. The
  // filter always owns the tree. OldTokenTypes: the client numbers token
  // kinds as engines of 4.05 and older did.
  void AddPackedFilter(const std::uint8_t* PackedTree, std::int32_t PackedSize, bool OldTokenTypes,
                       const TAddFilterOptions& Options, TFilter*& FilterHandle);
  // A null handle means every filter; an unknown one raises 10050 (the
  // filters-in-effect flag recomputed first). NoRemoteCall drops only the
  // local twin of a remote cursor's filter.
  void DropFilter(TFilter* FilterHandle, bool NoRemoteCall = false);
  // Builds the bitmap of the filter (of every filter for null), combines
  // the visible records, builds the filter key list and repositions.
  void ActivateFilter(TFilter* FilterHandle);
  void DeactivateFilter(TFilter* FilterHandle);
  // Re-binds an active filter to a new outer row and rebuilds it (local
  // cursors; 10050 for a handle that is not the cursor's).
  void ResetFilter(TFilter* FilterHandle, const std::uint8_t* RecordBuffer, TClientData ClientData,
                   pEvaluateFieldCallback FieldCallback, TLocaleID LocaleID);

  std::size_t FilterCount() const { return FFilters.size(); }
  // The filters in evaluation order.
  TFilter* GetFilter(std::size_t Index) const { return FFilters.at(Index).get(); }
  bool HasActiveCallbackFilter() const;
  // True while a filter callback of this cursor is being asked about a
  // record: whoever answers it (a remote client) may send requests of its
  // own meanwhile, and those must not free the cursor or its filters.
  bool CallbackUnderWay() const { return FCallbacksUnderWay > 0; }
  void FreeAllFilters();
  // Filters are in effect when one is active or the cursor navigates in
  // physical order.
  void UpdateFiltersInEffect();
  // Seconds spent building bitmaps in the last activation.
  double FilterExecutionTime() const { return FFilterExecutionTime; }
  // The visible records (range and active filters) and their number.
  const TRecordsBitmap& FilterBitmap() const { return FFilterBitmap; }
  const TRecordsBitmap& RangeBitmap() const { return FRangeBitmap; }
  std::int32_t FilterRecordCount() const { return FFilterRecordCount; }

  // Rebuilds of every bitmap, and their combination.
  void BuildFilterBitmap(TFilter& Filter);
  void BuildFilterBitmaps();
  void BuildRangeBitmap();
  void CombineFilterBitmaps();
  // Upkeep for one record inserted, changed or deleted; the caller combines
  // the bitmaps afterwards.
  void UpdateRecordInFilters(std::int32_t RecordNumber, const std::uint8_t* RecordBuffer);
  void DeleteRecordInFilters(std::int32_t RecordNumber);
  // Whether the record is visible, its bits brought up to date.
  bool VerifyRecordInFilters(std::int32_t RecordNumber, const std::uint8_t* RecordBuffer);

  // The sorted current-index keys of the visible records, kept only for
  // selective filters (at most FilterIndexThreshhold percent of the slots)
  // without a range in index order.
  void BuildFilterKeys();
  void ClearFilterKeys();
  // Binary search: true with the entry's position, else the insert
  // position (0 for an empty list).
  bool FindFilterKey(const std::uint8_t* Key, std::int32_t& Position) const;
  // NewRecordBuffer's key replaces OldRecordBuffer's (null for a new record)
  // when the record is visible; else the old key leaves the list.
  void UpdateFilterKey(std::int32_t RecordNumber, const std::uint8_t* NewRecordBuffer,
                       const std::uint8_t* OldRecordBuffer);
  void DeleteFilterKey(const std::uint8_t* RecordBuffer);
  std::int32_t FilterKeyCount() const;
  const std::uint8_t* FilterKey(std::int32_t Position) const;
  std::int32_t FilterKeyIndexPos() const { return FFilterKeyIndexPos; }
  std::int32_t FilterKeyPos() const { return FFilterKeyPos; }
  // The filter key list is the order source: filters in effect, the list
  // not empty and built for the current index.
  bool FilterKeysInForce() const;
  // Navigation through the filter key list; each returns false, doing
  // nothing, when the list is not in force. N entries on (BOF or EOF on the
  // end entry when there are not enough); the first or last entry; the
  // entry of Key (with Nearest the next one, EOF on the last when none is
  // above; without Nearest a miss does not move); the entry whose sequence
  // number in the index is N, or the nearest one tried.
  bool MoveByFilterKeys(std::int32_t N);
  bool SetToEndFilterKey(bool Last);
  bool SearchFilterKeys(const std::uint8_t* Key, bool Nearest, bool& Found);
  bool SetToSequenceNumberFilterKeys(std::int32_t N);

  // Record scans: each record of the set (every slot unless UpperOperator
  // is eoAND) is read in physical order and evaluated; deleted records and
  // records deleted meanwhile (8708) leave the bitmap. The table read lock
  // is released every max(1, records / MaxReadLockCount) records.
  void ScanRecordsIntoBitmap(TRecordsBitmap& Bitmap, TExpToken* Node, pFilterFunction Callback,
                             TClientData ClientData, TExpOperator UpperOperator);
  void RemoveDeletedFromBitmap(TRecordsBitmap& Bitmap);
  // Whether one record passes the callback or the tree; a record that fails
  // leaves Bitmap.
  bool EvaluateFilterRecord(const std::uint8_t* RecordBuffer, std::int32_t RecordNumber,
                            pFilterFunction Callback, TClientData ClientData, TExpToken* Node,
                            TRecordsBitmap* Bitmap);
  // Compiles Node for this cursor's records, each column read where the
  // evaluation reads it (compiled_condition.h); false when the tree is not
  // of the compiled form.
  bool CompileFilterCondition(TCompiledCondition& Compiled, const TExpToken* Node);
  // Binds a filter's column token to its place in this cursor's records,
  // read as GetFilterFieldValue reads it; a column it cannot bind keeps the
  // callback.
  void BindFilterField(TExpToken& FieldToken);
  // The evaluate-field callback of filters (client value: the cursor).
  static bool GetFilterFieldValue(std::intptr_t ClientData, const std::uint8_t* RecordBuffer,
                                  TExpToken* FieldToken);

  // --- Verify, repair and upgrade (maintenance/repair_table.cpp, upgrade_table.cpp) ---

  // Checks a closed table file by file and record by record and, unless
  // VerifyOnly, mends what it finds; each finding is a log line. True when
  // nothing was found. Needs an exclusive cursor (writable unless
  // VerifyOnly) and leaves it closed. Verification writes nothing but the
  // renewed BLOB signatures FixBlobSignatures asks for (none on a
  // read-only table); a table whose index or BLOB file is missing fails it
  // as it fails an open. A repair makes such a file again. After a repair
  // that completed, the table opens, reads every record it kept and
  // verifies.
  bool RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress, bool SendLog,
                   bool ForceIndexRebuild, bool RecoverDeletedRecords);
  void RepairHeaders(bool VerifyOnly, bool& DataValid, bool& IndexValid, bool& BlobValid);
  // Binary search of the record IDs met by the running repair; Position is
  // where ID stands or belongs.
  bool FindRecordID(std::int32_t ID, std::int32_t& Position) const;
  // Checks (and unless VerifyOnly mends) the BLOB chain starting at
  // FirstBlock of record RecordNumber; a repair may set FirstBlock to 0.
  bool VerifyBlobChain(bool VerifyOnly, std::int32_t& FirstBlock, bool FixBlobSignatures,
                       std::int32_t RecordID, std::int32_t RecordNumber, std::int32_t Signature);
  // The bytes the table's BLOBs and free blocks occupy (an open cursor).
  std::int64_t GetBlobSpaceUsed();
  // Converts a closed table of format version 0 to 5 to the current one;
  // the old files stay beside it under the upgrade extensions. A table of
  // the current or a newer version is left alone with a log line.
  void UpgradeTable(bool SendProgress, bool SendLog);

  // --- Index management and full-text words (indexes/index_management.cpp, text/*.cpp) ---

  // Request codes of index management.
  static constexpr std::uint16_t REQUEST_SETINDEXNAME = 180;
  static constexpr std::uint16_t REQUEST_ADDPRIMARYINDEX = 600;
  static constexpr std::uint16_t REQUEST_ADDSECONDARYINDEX = 610;
  static constexpr std::uint16_t REQUEST_DELETEINDEX = 620;
  static constexpr std::uint16_t REQUEST_DELETEALLINDEXES = 630;

  // Builds a new index from the records (exclusive, writable, outside a
  // transaction); the definition receives its KeySize and KeyFieldCount.
  // A unique key met twice raises 9729 unless SuppressKeyViolation drops
  // the later record, or the data-lost callback decides: Continue drops
  // it, a false Continue keeps the previous index file and every record.
  // SendProgress and SendDataLost only matter to a remote request.
  void AddPrimaryIndex(TIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                       bool SendProgress, bool SendDataLost);
  void AddSecondaryIndex(TIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                         bool SendProgress, bool SendDataLost);
  // By name, trimmed and ignoring case (10022 when none has it); the
  // primary index is then selected.
  void DeleteIndex(std::string_view DeleteIndexName);
  // The index's pages go back to the free chain; a declared primary index
  // becomes the automatic one, rebuilt when AddPrimaryIfNeeded.
  void DeleteIndexByPos(std::uint8_t CurIndexPos, bool AddPrimaryIfNeeded,
                        bool AdjustIndexDefinitions);
  void DeleteAllIndexes();
  // Selects an index (0 .. IndexCount, 31, or 255 for physical order),
  // clearing the range and keeping the current record when it can. A
  // remote cursor asks the server by the index's name, so it can select
  // 0 .. IndexCount only (11308 for 31 and 255).
  void SetIndexPos(std::uint8_t Value);
  // By name ignoring case; the empty name is the primary index (10022 when
  // none has it).
  void SetIndexName(std::string_view Value);
  const std::string& IndexName() const {
    return RecordOrderStandsIn() ? FStandInIndexName : FIndexName;
  }
  std::uint8_t GetIndexCount() const;
  void SetIndexCount(std::uint8_t Value);
  // Position 0 holds the automatic record-ID index.
  bool GetAutoPrimaryIndex() const;
  // Space of one index's tree: branch pages (Internal) and leaves
  // (External, KeyCount their keys); all 0 for an empty index.
  void GetIndexFreeSpaceStats(std::uint8_t IndexPosToCheck, std::int32_t& InternalCount,
                              std::int64_t& InternalSpace, std::int32_t& ExternalCount,
                              std::int64_t& ExternalSpace);
  void GetIndexSpaceStats(std::uint8_t IndexPosToCheck, std::int32_t& InternalCount,
                          std::int64_t& InternalSpace, std::int32_t& ExternalCount,
                          std::int64_t& ExternalSpace, std::int32_t& KeyCount);
  // After an open that had to make the index file anew: the automatic
  // primary index rebuilt from the records, the full-text definition empty.
  void RebuildMissingIndex();
  // The current index (position 0) filled with the record-ID key of every
  // live record; the record count recounted.
  void RebuildPrimaryIndex();
  // Removes a record that cannot stay (restructuring): its key from every
  // index that holds it for this record, its words, its BLOBs, the record.
  // Count is the number of indexes the caller put its key in; every index
  // is looked at all the same, so none keeps a key of a freed slot.
  void DeleteLostRecord(TRecord& Record, std::uint8_t Count);

  // Full-text words. A field is text-indexed when it is a key field of
  // position 31.
  bool IsTextIndexedField(std::uint16_t FieldNum);
  // The words of a text (not filtered): sorted, each once, with its
  // position or its number of occurrences.
  void BuildTextWordList(std::string_view FieldName, std::string_view Text,
                         TLocaleStringList& WordList, bool Occurrences, bool PartialWords);
  // The word keys of one field value (filtered first). Delete skips absent
  // keys; Update raises 8965 for one and answers whether any key changed.
  void AddWords(std::uint16_t FieldNum, std::string_view FieldName, std::int32_t RecordNumber,
                std::int32_t RecordID, std::string_view Text);
  void DeleteWords(std::uint16_t FieldNum, std::string_view FieldName, std::int32_t RecordID,
                   std::string_view Text);
  bool UpdateWords(std::uint16_t FieldNum, std::string_view FieldName, std::int32_t RecordNumber,
                   std::int32_t OldRecordID, std::int32_t NewRecordID, std::string_view OldText,
                   std::string_view NewText);
  bool VerifyWords(std::uint16_t FieldNum, std::string_view FieldName, std::int32_t RecordNumber,
                   std::int32_t RecordID, std::string_view Text);
  // One word key of an append: kept back while the append gathers its
  // keys (FGatherWordKeys), else put into the tree at once.
  void AddWordKey(const std::uint8_t* Key, std::int32_t RecordNumber);
  // The same for a key already in its compact gathered form, while the
  // append gathers its keys.
  void AddCompactWordKey(const TGatheredWordKey& Word);
  // Makes the table hold this cursor's kept-back keys (once per batch),
  // and puts the batch in when it reached its bound.
  void StartGatheringWordKeys();
  void BoundGatheredWordKeys();
  // Whether an append's word keys may be kept back: only this session's
  // cursors see the table's pages (held exclusively, or inside a
  // transaction) and its structure is not being changed.
  bool MayGatherWordKeys() const;
  // Puts the kept-back word keys into the word index, in key order; the
  // table runs it before the index is used or the caches written.
  void AddGatheredWordKeys();
  // Word keys (each followed by its record number) into key order.
  void SortWordKeys(std::vector<const std::uint8_t*>& Keys) const;
  // The word keys of a whole physical record, added, replaced or removed
  // in the word index; false when an update left the words unchanged.
  void AddRecordWords(const std::uint8_t* Record);
  bool UpdateRecordWords(const std::uint8_t* NewRecord, const std::uint8_t* OldRecord);
  void DeleteRecordWords(const std::uint8_t* Record);
  // A stored record's words (memos read from their BLOBs), added or
  // checked; false at the first word without its key.
  void IndexRecordWords(const std::uint8_t* Record);
  bool VerifyRecordWords(const std::uint8_t* Record);
  // Whether every search word occurs among the value's words ("data*" any
  // word beginning so; stop words ignored), and how often they occur.
  bool TextSearch(const TTextSearchRequest& Request);
  // TextSearch through sorted word lists of both texts: the path a token
  // filter needs, and the reference the word walk must agree with.
  bool TextSearchByWordLists(const TTextSearchRequest& Request);
  // The cursor as the expression machinery's cursor services: what
  // TEXTSEARCH, TEXTOCCURS, LASTAUTOINC and the record count ask of the
  // table behind a column evaluated record by record.
  TExpCursorServices& ExpServices();
  std::int32_t TextOccurs(const TTextSearchRequest& Request);

  // --- BLOBs and record writes (cursor_blobs.cpp, cursor_writes.cpp) ---------------------

  // At most this many BLOBs are open in one cursor (9494 beyond).
  static constexpr std::size_t kMaxOpenBlobs = 128;
  // Open modes of a BLOB.
  static constexpr std::uint8_t kBlobRead = 1;
  static constexpr std::uint8_t kBlobReadWrite = 2;
  static constexpr std::uint8_t kBlobCopy = 3;

  // Opens the BLOB of a field whole into memory, or takes one more use of
  // the BLOB whose handle the field holds already; NewSize is its size.
  // The field then holds the handle (negative) and is blank when empty.
  // 9998 for a negative value that is no handle of this cursor, 9494 for
  // one BLOB too many, 8708 when the record was deleted or replaced
  // meanwhile, 8963 and 8711 for a damaged chain.
  void OpenBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, std::uint8_t Mode,
                bool UsePhysicalFields, bool SystemBlob, std::int32_t& NewSize,
                bool NoRemoteCall = false);
  // Releases one use; the last frees the buffer and puts the block number
  // and signature back into the field (its blank flag kept). 10030 when the
  // field holds no handle of this cursor, as for the four below.
  void FreeBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, bool UsePhysicalFields,
                bool SystemBlob);
  // Reads from memory: ActualBytes is what lies between Offset and the end,
  // at most ReadBytes.
  void GetBlob(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer, std::int32_t Offset,
               void* Buffer, std::int32_t ReadBytes, std::int32_t& ActualBytes,
               bool UsePhysicalFields);
  // Only for a BLOB opened for writing (otherwise nothing happens): writes
  // grow it (new bytes zero); the field's blank flag follows the size.
  void PutBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, std::int32_t Offset,
               const void* Buffer, std::int32_t WriteBytes, bool UsePhysicalFields);
  void TruncateBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, std::int32_t NewBytes,
                    bool UsePhysicalFields);
  void GetBlobSize(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer, std::int32_t& Size,
                   bool UsePhysicalFields);
  // Whether the field holds the handle of one of this cursor's open BLOBs.
  bool ValidBlobHandle(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                       bool UsePhysicalFields);
  // The position of the open BLOB with that handle; -1 and false for none.
  bool ValidBlobBufferHandle(std::int32_t BlobHandle, std::int32_t& BlobBufferPos) const;
  // The server's side of a remote record write: new contents for the open
  // BLOB Handle names (10030 unless it is one of this cursor's, opened for
  // writing), and that handle into its logical field of RecordBuffer, which
  // the client filled with its own handle.
  void PutRemoteBlobContents(std::int32_t Handle, bool EngineAllocated,
                             const std::uint8_t* Contents, std::int32_t Size,
                             std::uint8_t* RecordBuffer);
  std::size_t OpenBlobCount() const { return FBlobBuffers.size(); }
  // What the open BLOBs hold in memory: their contents and saved copies.
  std::int64_t OpenBlobBytes() const;
  // The stored length of the BLOB a field names, as its chain's first
  // block gives it, without reading the chain (what opening it reads at
  // least); 0 for an empty field, one that holds an open BLOB's handle or
  // a chain that cannot be read.
  std::int32_t StoredBlobLength(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer, bool UsePhysicalFields);
  // The open BLOB a field's handle names; null when it names none.
  TBlobBuffer* FindBlobBuffer(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                              bool UsePhysicalFields);

  // Record-level helpers of the writes. The BLOBs they work on are the open
  // ones (not copies) that belong to the record being written.
  // Opens every physical BLOB field (as the engine, for writing) and
  // empties it.
  void DeleteAllBlobs(std::uint8_t* RecordBuffer);
  // Block numbers and signatures of every BLOB field; the destination keeps
  // its blank flags.
  void CopyBlobBlocks(const std::uint8_t* SourceRecordBuffer, std::uint8_t* DestRecordBuffer,
                      bool UsePhysicalFields);
  // Each BLOB's first block into its field; with ReuseBlockNumbers a BLOB
  // without a chain adopts the one its field names instead.
  void UpdateBlobBlocks(std::uint8_t* RecordBuffer, bool ReuseBlockNumbers, bool UsePhysicalFields);
  // Each changed BLOB gets the table's next signature, in it and its field.
  void UpdateBlobSignatures(std::uint8_t* RecordBuffer, bool UsePhysicalFields);
  // Writes every changed BLOB into its chain; true when any was written.
  // 8963 when they belong to different records.
  bool WriteBlobBuffers();
  // Frees the unchanged and the engine's BLOBs of a record; changed
  // application BLOBs stay open.
  void CancelAllBlobs(std::uint8_t* RecordBuffer);
  // Frees every open BLOB (ForceFree) or only those the engine opened.
  void FreeAllBlobs(bool ForceFree, bool NoRemoteCall);
  // Opens a read-only copy of every BLOB field (for the triggers' view of
  // the old record).
  void CreateBlobCopies(std::uint8_t* RecordBuffer, bool UsePhysicalFields);
  // Releases one use of every BLOB a record's fields hold; the last frees
  // it (no request).
  void FreeRecordBlobs(std::uint8_t* RecordBuffer, bool UsePhysicalFields);
  // The blocks a chain still needs after Done of Total bytes (at least 1).
  std::int32_t GetBlobBlocksNeeded(std::int32_t Total, std::int32_t Done);
  // Borrows a block of the BLOB file (reading ReadAheadBlocks blocks from
  // it on a miss), returned with PutBlock; 8963 for a number outside the
  // file, false when the cache found the table changed.
  bool GetBlock(std::int32_t BlockNumber, std::int32_t ReadAheadBlocks, TBlock*& Block);
  void PutBlock(TBlock* Block);

  // Inserts RecordBuffer as a new record, which becomes the current one;
  // bytes 1-4 of RecordBuffer receive its number. RefreshFilter brings the
  // range and filters up to date; SetRecordHash false keeps the caller's
  // hash; SkipKeyChecks tests no unique index; SkipAutoInc keeps the
  // buffer's auto-increment values; CopyRecordNo keeps bytes 1-4 in the
  // slot. 11013 on a read-only cursor, 9729 for a duplicate key (nothing
  // written).
  void AppendRecord(std::uint8_t* RecordBuffer, bool RefreshFilter = true,
                    bool SetRecordHash = true, bool SkipKeyChecks = false, bool SkipAutoInc = false,
                    bool CopyRecordNo = false);
  // Deferred keys, for a writer that only appends, without RefreshFilter,
  // and reads nothing back until it ends (an SQL result being filled):
  // between Begin and End, AppendRecord keeps the new records' keys in memory instead of adding
  // them to the indexes, so no index shows those records yet; End adds
  // them to each index in key order, records of equal keys in the order
  // they were appended, as single appends would have (in bulk where they
  // come after the index's last key). Nothing but AppendRecord may write
  // meanwhile. An import into an empty table defers its keys the same way
  // for each batch (ImportTable).
  void BeginDeferredKeys();
  void EndDeferredKeys();
  bool DeferringKeys() const { return FDeferKeys; }
  // Keys left out, for a result filled by appends alone and read back in
  // its primary order: on a table without records or freed slots,
  // LeaveOutKeys selects physical order, and from then on appends, changes
  // and deletes leave every index alone; with no freed slot each append
  // takes the next record number. Each append compares its record's
  // primary key with the last one's: while none comes out of that order,
  // the records in record-number order are the table in its primary order
  // (KeysLeftOut). The first append after one that did holds every
  // record's keys back as between BeginDeferredKeys and EndDeferredKeys,
  // which ends it; so does EndDeferredKeys. Selecting any order but
  // physical order, a write that tests uniqueness, and a close that keeps
  // the table first add every record's keys to every index in key order
  // (AddLeftOutKeys); EmptyTable ends it too. False (nothing changed) on
  // a table that has records or freed slots, or under a range.
  bool LeaveOutKeys();
  void AddLeftOutKeys();
  bool KeysLeftOut() const { return FKeysLeftOut && FLeftOutInOrder; }
  // The order a filled result is read in: the primary index, or, while its
  // keys are left out (KeysLeftOut), record order standing in for it. The
  // cursor then walks the records in record order and reports the primary
  // index in every respect: IndexPos, IndexName, KeySize, KeyUnique,
  // bookmarks in the primary key's form (made from the record, found again
  // by a binary search over the records, compared as keys); physical
  // order is not reported. Any write, emptying the table, a key search,
  // a range or a find, and selecting another index end it: the keys are
  // added and the primary index is selected as by SetIndexPos, keeping
  // the current record. Selecting physical order (SetIndexPos) ends it
  // without keys.
  void SelectResultOrder();
  bool RecordOrderStandsIn() const {
    return FPrimaryInRecordOrder && FIndexPos == kPhysicalOrderIndexPos;
  }
  void EndRecordOrderStandIn();

  // Replaces the current record. Under optimistic locking 8708 when it
  // changed since the edit began; UnlockIt ends a pessimistic edit.
  void ModifyRecord(std::uint8_t* RecordBuffer, bool UnlockIt = true, bool RefreshFilter = true,
                    bool SkipKeyChecks = false);
  // Deletes the current record; RecordBuffer is the record as last read
  // (8708 when it no longer is, 8709 without a current record).
  void DeleteRecord(std::uint8_t* RecordBuffer, bool RefreshFilter = true);
  // Ends an edit without writing.
  void CancelRecord();

  // --- Navigation, ranges, reading and bookmarks (cursor_navigation.cpp,
  // cursor_reading.cpp, cursor_ranges.cpp, cursor_filter_paths.cpp) ---------

  // Read results: a record was read, or the cursor stands before the first
  // record, after the last, or on no record at all (an empty view).
  static constexpr std::uint16_t kReadOK = 0;

  // A streamed result (cursor/cursor/result_stream.h): while Stream is
  // attached the table holds none of the rows. Reading forward from the
  // start (SetToBegin, GetNextRecord) takes each row from the stream into
  // the current record; SetToBegin reads the first row ahead, so that the
  // flags are those of the filled result. Anything else that reads or
  // describes the rows (every local operation on the table, the record
  // count and number, bookmarks, index choice and description, ranges,
  // filters) first drains the stream, which fills the table, and puts the
  // cursor on the row it stood on. Closing ends the stream without
  // filling. The stream detaches itself as it drains or ends.
  void AttachResultStream(TResultStream* Stream);
  void DetachResultStream() noexcept { FStream = nullptr; }
  bool Streaming() const { return FStream != nullptr; }
  void DrainResultStream();

  // The first visible record with BOF set; an empty view sets BOF and EOF.
  void SetToBegin();
  // The last visible record with EOF set.
  void SetToEnd();
  // The Value-th visible record; false (BOF or EOF set on the nearest end)
  // when there is no such record.
  bool SetToRecordNumber(std::int32_t Value);
  // N records forward (back for N < 0); running past an end keeps the last
  // record reached and sets the flag of that end.
  void MoveBy(std::int32_t N);
  // The first (last) visible record, flags cleared; an empty position when
  // there is none.
  void SetToFirstKey();
  void SetToLastKey();
  // No position: BOF and EOF set, sequence, range bounds, filter count and
  // record number 0.
  void ClearPosition();
  // Re-finds the current record by its key in the current index.
  void RepositionByKey();
  // Physical order: onto the nearest visible record (forward first).
  void SnapPhysicalPosition();
  // Onto the record in slot N in any order, with that record read as the
  // current record; when the view hides it, onto a visible neighbour (the
  // next one first), read as well.
  void SetToPhysicalRecordNumber(std::int32_t N);

  // Read results (kReadOK, 8705, 8706, 8709); the buffer is zeroed at the
  // ends. LockIt begins an edit: the record is locked under pessimistic
  // locking and the caller's copy (its hash) must still be current (8708).
  std::uint16_t GetCurrentRecord(std::uint8_t* RecordBuffer, bool LockIt);
  // A new record copying the current one: no prefix, blank
  // auto-increment fields, BLOBs as independent copies.
  std::uint16_t CloneCurrentRecord(std::uint8_t* RecordBuffer);
  std::uint16_t GetNextRecord(std::uint8_t* RecordBuffer);
  std::uint16_t GetPriorRecord(std::uint8_t* RecordBuffer);
  // Re-reads the current record slot into the current record (zeros when
  // there is none); returns its number. Direction: 0 none, 1 forward, 2
  // backward (read-ahead).
  // A re-read of the record read last, when the data file's content
  // generation is still the one seen then, copies the cache buffer it was
  // read from without a look-up (SetRereadsInPlace).
  std::int32_t RefreshCurrentRecord(std::uint8_t Direction);
  // The same after a step of a walk: a miss may read ahead the records the
  // current leaf points to next (a positioning reads only its own).
  std::int32_t RefreshSteppedRecord(std::uint8_t Direction);
  // A step of a walk: asks the data file's cache to fetch what the records
  // a few steps ahead will touch, so that their look-ups do not wait for
  // memory one after the other.
  void PrefetchAhead(std::int32_t Number, std::uint8_t Direction);
  void SetCurrentRecord(std::int32_t RecNumber);
  // Copies record Number into the current record: from the buffer it was
  // read from last when nothing changed since, else through the cache
  // (restarted when a miss finds the table changed).
  void ReadIntoCurrent(std::int32_t Number, bool ReadAhead, std::uint8_t Direction);
  // A forward walk in record order (cursor_record_runs.cpp): the copy of
  // record Number from the run of records copied ahead, when the run holds
  // it and is still current; false otherwise. FillRecordRun copies the
  // visible records after Number that the cache holds.
  bool TakeFromRecordRun(std::int32_t Number, std::uint8_t* Into);
  void FillRecordRun(std::int32_t Number);
  // A walk over a range of an index (cursor_record_runs.cpp): the copy of
  // record Number from the run read past the cache, when the run holds it
  // and is still current; false otherwise. FillIndexRun reads the run of
  // the records the keys from the current one on name in a row, up to the
  // range's end; false when there is none of at least two records.
  bool TakeFromIndexRun(std::int32_t Number, std::uint8_t* Into);
  bool FillIndexRun(std::int32_t Number);
  bool InIndexRun(std::int32_t Number) const {
    return Number >= FIndexRun.First && Number - FIndexRun.First < FIndexRun.Count;
  }
  // 4 in physical order, else the key size.
  std::uint16_t GetBookmarkSize() const;
  void GetBookmark(std::uint8_t* BookmarkBuffer);

  // What a server sends with each record: the answers of GetRecordNumber,
  // GetPhysicalRecordNumber, GetRecordCount, PhysicalRecordsUsed, the
  // table's last autoinc ID and last update, TotalRecordCount, IsBOF and
  // IsEOF, and the bookmark GetBookmark fills (GetBookmarkSize bytes into
  // Bookmark), taken at once (CursorStateInOnePass).
  struct TCursorState {
    std::int32_t Number = 0;
    std::int32_t Physical = 0;
    std::int32_t Count = 0;
    std::int32_t Used = 0;
    std::int32_t LastAutoInc = 0;
    double LastUpdated = 0;
    std::int32_t Total = 0;
    bool AtBOF = false;
    bool AtEOF = false;
  };
  void GetCursorState(TCursorState& State, std::uint8_t* Bookmark);
  void ClearBookmark(std::uint8_t* BookmarkBuffer) const;
  // NearSet lands on the neighbour of a record that is gone; without it
  // the result says whether the bookmark's record was found.
  bool SetToBookmark(const std::uint8_t* BookmarkBuffer, bool NearSet,
                     bool SuppressChangeDetection = false);
  int CompareBookmarks(const std::uint8_t* FirstBuffer, const std::uint8_t* SecondBuffer) const;
  void VerifyBookmarkPosition(const std::uint8_t* BookmarkBuffer, bool WasBOF, bool WasEOF);
  // The record current in another cursor of the same table (8710 when
  // this cursor does not see it).
  void SetToDataCursor(TDataCursor& SourceDataCursor);
  std::int32_t GetRecordCount() const;
  std::int32_t GetRecordNumber() const;
  std::int32_t GetPhysicalRecordNumber();
  const std::uint8_t* CurrentRecordBuffer() const;

  // A range over the current index, both bounds included. Each buffer is
  // a key (KeysProvided) or a record; a field count of 0 means all key
  // fields; an absent buffer leaves that end open.
  void SetRange(bool KeysProvided, const std::uint8_t* BeginBuffer, std::uint16_t BeginFieldCount,
                const std::uint8_t* EndBuffer, std::uint16_t EndFieldCount);
  void ResetRange();
  void ClearRange();
  void SetRangeBeginKey(const std::uint8_t* Key);
  void SetRangeEndKey(const std::uint8_t* Key);
  bool RangeInEffect() const { return FRangeInEffect; }
  std::int32_t BeginSequenceNumber() const { return FBeginSequenceNumber; }
  std::int32_t EndSequenceNumber() const { return FEndSequenceNumber; }
  // The range's bounds as sequence numbers of the index order.
  void RefreshRange();
  void RefreshRangeAndFilters();
  // After a record was added or changed (deleted) by this cursor.
  void RefreshRangeAndFilterUpdate(std::int32_t RecordUpdated, const std::uint8_t* RecordBuffer,
                                   const std::uint8_t* OldRecordBuffer);
  void RefreshRangeAndFilterDelete(std::int32_t RecordDeleted, const std::uint8_t* RecordBuffer);
  // After the index, range or filters changed.
  void RepositionCurrentRecord();
  // Moves off a current record that is no longer visible: Direction 0 or 1
  // prefers forward, 2 backward; none visible sets BOF and EOF.
  void VerifyCurrentRecord(std::uint8_t Direction);

  // Key fills of the current index from byte FromPos on (ranges, partial
  // searches), and the lowest and highest keys.
  void FillKeyLow(std::uint8_t* Key, std::int32_t FromPos) const;
  void FillKeyHigh(std::uint8_t* Key, std::int32_t FromPos) const;
  void SetLowestKey(std::uint8_t* Key) const;
  void SetHighestKey(std::uint8_t* Key) const;

  // Raises ErrorCode (when not 0) with ErrorMsg as its message and the
  // cursor's table and database names.
  void CheckError(std::uint16_t ErrorCode, std::string_view ErrorMsg) const;
  // Read-ahead statistics.
  std::int64_t TotalReadAheads() const { return FTotalReadAheads; }
  std::int64_t TotalSizeReadAheads() const { return FTotalSizeReadAheads; }
  // How many private copies of the current leaf the cursor has taken.
  std::int64_t CurrentPageCopies() const { return FCurrentPageCopies; }

  // --- Record blocks (records/record_blocks.cpp, records/record_blocks.h) ---------------

  // Reads fill the caller's arrays from the front and return a read result
  // (0, 8705 at the start, 8706 at the end); NumRecords is the capacity on
  // entry and the number filled on return, the records always in
  // ascending order of the cursor's view.
  std::uint16_t ReadFirstRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                     std::uint8_t* BookmarksBuffer);
  std::uint16_t ReadNextRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                    std::uint8_t* BookmarksBuffer);
  std::uint16_t ReadPriorRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                     std::uint8_t* BookmarksBuffer);
  std::uint16_t ReadLastRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                    std::uint8_t* BookmarksBuffer);
  // The block starts at the ReadOffset-th visible record.
  std::uint16_t ReadAbsoluteRecordBlock(std::int32_t ReadOffset, std::int32_t& NumRecords,
                                        std::uint8_t* RecordsBuffer, std::uint8_t* BookmarksBuffer);
  // From the bookmark's record moved by ReadOffset - 1, the records after
  // it; a bookmark whose record is gone gives none and 8706. ResetPosition
  // returns to the bookmark afterwards, also on failure.
  std::uint16_t ReadBookmarkRecordBlock(std::int32_t ReadOffset, const std::uint8_t* BookmarkBuffer,
                                        bool ResetPosition, std::int32_t& NumRecords,
                                        std::uint8_t* RecordsBuffer, std::uint8_t* BookmarksBuffer);
  // Each entry re-read by its bookmark, with a status (record_blocks.h).
  void RefreshRecordBlock(std::int32_t NumRecords, std::uint8_t* RecordsBuffer,
                          std::uint8_t* BookmarksBuffer);
  // One record written from a field-value block; a failure is the record's
  // status, never raised. RecordBuffer is the new record (add) or the
  // client's copy as read (update; its bookmark in BookmarkBuffer); both
  // return the record as stored with its status, and its bookmark.
  void AddRecordBlock(std::int32_t& RecordsAdded, const std::uint8_t* ParamRecordBuffer,
                      TBlockBlobContents BlobContents, std::uint8_t* RecordBuffer,
                      std::uint8_t* BookmarkBuffer);
  void UpdateRecordBlock(std::int32_t& RecordsUpdated, const std::uint8_t* ParamRecordBuffer,
                         TBlockBlobContents BlobContents, std::uint8_t* RecordBuffer,
                         std::uint8_t* BookmarkBuffer);
  // Each entry's record deleted by its bookmark, the client's copy checked
  // against the stored one; statuses as above.
  void DeleteRecordBlock(std::int32_t NumRecords, std::int32_t& RecordsDeleted,
                         std::uint8_t* RecordsBuffer, std::uint8_t* BookmarksBuffer);
  // The size of a field-value block for this cursor's fields.
  std::size_t FieldValueBlockSize() const;

  // --- Streams, import, export and cached updates (cursor_streams.cpp,
  // cursor_import_export.cpp, cursor_cached_updates.cpp) ---------------------

  // The failure callback of applying cached updates: the record number in
  // the real table (0 for a record inserted in the cache), the record size,
  // the new and the old record (zeros for an insert), the failure, the
  // operation (0 insert, 1 modify, 2 delete) and whether it is a retry.
  // Response: 0 fail (raised again), 1 abort the whole apply silently, 2
  // retry the record with the buffer as left here, anything else skip it.
  using pCacheErrorCallback = void (*)(TClientData ClientData, std::int32_t RecordNumber,
                                       std::uint16_t RecordSize, std::uint8_t* RecordBuffer,
                                       std::uint8_t* OldRecordBuffer, const std::exception& E,
                                       std::uint8_t OperationType, bool Retrying,
                                       std::uint8_t& Response);

  // DestBuffer becomes a table stream (cursor/transfer/table_stream.h) of
  // the records the cursor sees (modes 0 and 1, in its order) or of the
  // changed records of a cached-updates copy (mode 2, physical order).
  void SaveToStream(std::vector<std::uint8_t>& DestBuffer, std::uint8_t Mode, bool SendProgress);
  // Adds (modes 0 and 1) or applies (mode 2) the records of a stream,
  // matching fields by name (9985) and converting values; 11312 for a
  // stream that is not sound. Mode 2 failures go to CacheError.
  void LoadFromStream(const std::uint8_t* SourceBuffer, std::int32_t SourceBufferSize,
                      std::uint8_t Mode, bool SendProgress, bool SendErrors);
  // Appends the lines of a delimited text file (11309); the number added.
  // A nil entry of the field list skips its column. Outside a transaction
  // the lines are written in batches, each one write under one write lock:
  // a failure or a killed process keeps the whole batches before it.
  std::int32_t ImportTable(std::string_view FileToImport, char Delimiter, std::uint16_t FieldCount,
                           TFieldDefinitionList FieldDefinitions, std::string_view DateFormat,
                           std::string_view TimeFormat, char DecSeparator, bool ReadHeaders,
                           bool SendProgress);
  // A batch of appends outside a transaction: Start takes the table write
  // lock, End writes what the appends since changed (one journaled write)
  // and lets the lock go. Between them AppendRecord neither locks the
  // table nor writes.
  void StartAppendBatch();
  void EndAppendBatch();
  // The bytes of records an import puts into one batch (0: the default).
  static void SetImportBatchBytesForTesting(std::int32_t Bytes);
  // Writes the records the cursor sees to a delimited text file (11310);
  // the number written.
  std::int32_t ExportTable(std::string_view ExportToFile, char Delimiter, std::uint16_t FieldCount,
                           TFieldDefinitionList FieldDefinitions, std::string_view DateFormat,
                           std::string_view TimeFormat, char DecSeparator, bool WriteHeaders,
                           bool SendProgress);
  // The cached-updates copy, made on first use in a private session, and
  // filled anew from the records the cursor sees.
  TDataCursor* GetCachedUpdatesCursor();
  void PopulateCachedUpdates();
  // Called on the copy: its changes replayed on DestCursor.
  void ApplyCachedUpdatesToCursor(TDataCursor& DestCursor, bool SendErrors);
  void SetCacheErrorCallback(TClientData ClientData, pCacheErrorCallback CacheErrorCallback);
  void CacheError(std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
                  std::uint8_t* OldRecordBuffer, const std::exception& E,
                  std::uint8_t OperationType, bool Retrying, std::uint8_t& Response);
  // Frees the copy, its directory and its session.
  void FreeCachedUpdates();
  TDataCursor* CachedUpdatesCursor() const { return FCacheDataCursor.get(); }
  // The record views the component layer hands to trigger and error
  // handlers and to cached-update error handlers: owned, kept for reuse,
  // freed when the cursor closes.
  TCallbackObject* CallbackRecordObject() const { return FCallbackRecordObject.get(); }
  void SetCallbackRecordObject(std::unique_ptr<TCallbackObject> Value) {
    FCallbackRecordObject = std::move(Value);
  }
  TCallbackObject* CacheCallbackRecordObject() const { return FCacheCallbackRecordObject.get(); }
  void SetCacheCallbackRecordObject(std::unique_ptr<TCallbackObject> Value) {
    FCacheCallbackRecordObject = std::move(Value);
  }
  bool IndexExists(std::string_view NewName);
  // --- Alter, empty, copy and optimize (cursor/cursor_alter.cpp, cursor_copy.cpp) ---

  static constexpr std::uint16_t REQUEST_ALTERTABLE = 480;
  static constexpr std::uint16_t REQUEST_EMPTYTABLE = 510;
  static constexpr std::uint16_t REQUEST_OPTIMIZETABLE = 540;
  static constexpr std::uint16_t REQUEST_COPYTABLE = 550;
  // Why a record (or a value of it) cannot be carried into a restructured
  // table; the data-lost callback receives one of these.
  static constexpr std::uint8_t dlUnknown = 0;
  static constexpr std::uint8_t dlKeyViolation = 1;       // context: the index
  static constexpr std::uint8_t dlValidityCheckFail = 2;  // context: the field
  static constexpr std::uint8_t dlFieldDeletion = 3;      // context: the dropped field
  static constexpr std::uint8_t dlFieldConversion = 4;    // context: the field

  // Gives the closed table a new definition (header properties as for
  // CreateTable; LastAutoIncID -1 keeps the counter, which never goes
  // down; absent stop words and empty sets keep the table's). The cheapest
  // way that serves: the stored definitions alone, the changed indexes
  // rebuilt in place, or a new table built beside the old one, every record
  // copied with its values converted, and swapped in. A record or value that
  // cannot be carried is put to the data-lost callback, whose Continue
  // false leaves the table as it was. The old files stay under the backup
  // extensions unless SuppressBackups or in memory. Needs a closed,
  // exclusive, writable cursor and leaves it closed.
  void AlterTable(const TCreateTableParams& Params, bool SuppressBackups, bool SendProgress,
                  bool SendDataLost, std::uint16_t FieldCount,
                  TFieldDefinitionList FieldDefinitions, std::uint8_t IndexCount,
                  TIndexDefinitionList IndexDefinitions);
  // Whether a field's stored values must be rewritten for the new
  // definition (names and descriptions do not count).
  static bool FieldDefinitionChanged(const TFieldDefinition& Old, const TFieldDefinition& New);
  // Whether an index of the open table must be rebuilt for the new
  // definition, whose key fields name fields of FieldDefinitions (9985 for
  // one that names none).
  bool IndexDefinitionChanged(const TIndexDefinition& Old, const TIndexDefinition& New,
                              std::uint16_t FieldCount, TFieldDefinitionList FieldDefinitions);
  // Field numbers become positions: every index's key fields first, then
  // every field's number.
  void RenumberFields();
  void MapKeyFieldsToPositions(TIndexDefinition& Definition);
  // Store a definition in the shared table (Set: a new, empty index) and
  // reload the current index when it is that position.
  void SetIndexDefinition(std::uint8_t Position, const TIndexDefinition& Definition);
  void UpdateIndexDefinition(std::uint8_t Position, const TIndexDefinition& Definition);
  void UpdateDataHeader(TLocaleID NewLocaleID, std::uint16_t NewUserMajorVersion,
                        std::uint16_t NewUserMinorVersion, bool NewEncrypted,
                        std::string_view NewPassword, std::string_view NewDescription,
                        std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize,
                        std::int32_t NewLastAutoIncID);

  // Removes every record, BLOB and key of the open, exclusive table; the
  // full-text parameters stay. The cursor stands at the (empty) beginning.
  void EmptyTable();
  // Clears the index file's header and its cached pages.
  void EmptyIndex();
  // Writes the records this cursor sees, in its current order, into a new
  // table NewTableName of the database NewDataDirectoryName (empty: this
  // one), replacing a table of that name. Hidden fields are left out,
  // expression fields become stored ones; record IDs, hashes and
  // auto-increment values stay. CopyIndexes copies the indexes whose key
  // fields are all copied. The cursor ends at the end of its order.
  void CopyTable(std::string_view NewDataDirectoryName, std::string_view NewTableName,
                 bool CopyIndexes, bool SendProgress);
  // Rewrites the closed table in the order of the index OptimizeIndexName
  // (empty: the primary index): no free space, every index and BLOB chain
  // written afresh. The number of records written (0 remotely). Needs a
  // closed, exclusive, writable cursor and leaves it closed.
  std::int32_t OptimizeTable(std::string_view OptimizeIndexName, bool SuppressBackups,
                             bool SendProgress);

 private:
  friend class TCursorTextParamsChain;
  // Record blocks: entries First.. forward, or from the last entry back
  // (Shift moves a partial block to the front).
  std::uint16_t ReadRecordBlockForward(std::int32_t First, std::int32_t& NumRecords,
                                       std::uint8_t* BookmarksBuffer, std::uint8_t* RecordsBuffer);
  std::uint16_t ReadRecordBlockBackward(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                        bool Shift, std::uint8_t* BookmarksBuffer);
  // The field-value block applied to RecordBuffer (BLOBs opened for
  // writing and filled).
  void PutFieldValueBlock(const std::uint8_t* ParamRecordBuffer, TBlockBlobContents BlobContents,
                          std::uint8_t* RecordBuffer);
  // Releases every BLOB the record's fields still hold open.
  void ReleaseRecordBlobs(std::uint8_t* RecordBuffer) noexcept;
  // RecordBuffer becomes the stored image of record slot Number, and the
  // cursor stands on it (when its view shows it).
  void StandOnStoredRecord(std::int32_t Number, std::uint8_t* RecordBuffer);
  // A remote cursor's filter requests (filters/filter_remote.cpp): the new
  // filter's twin on the server, and drop, activate or deactivate of one
  // filter (null: every filter) with the cursor state of the reply.
  void RemoteAddFilter(TFilter& Filter, bool CalculateCosts);
  void RemoteFilterRequest(std::uint16_t RequestCode, TFilter* FilterHandle);
  // A remote cursor's table maintenance (cursor/cursor_maintenance_remote.cpp):
  // the request of each operation with its items; the server runs the
  // local form on its cursor.
  void RemoteCreateOrAlter(std::uint16_t RequestCode, const TCreateTableParams& Params, bool Overwrite,
                           bool SuppressBackups, bool SendProgress, bool SendDataLost,
                           std::uint16_t FieldCount, TFieldDefinitionList FieldDefinitions,
                           std::uint8_t IndexCount, TIndexDefinitionList IndexDefinitions);
  // Delete (NewTableName empty) or rename of the closed named table.
  void RemoteNamedTableRequest(std::uint16_t RequestCode, std::string_view NewTableName);
  void RemoteEmptyTable();
  // Returns the records the server read or wrote (0 from a server that
  // does not say).
  std::int32_t RemoteTransferRequest(std::uint16_t RequestCode, std::string_view FileName, char Delimiter,
                                     std::uint16_t FieldCount, TFieldDefinitionList FieldDefinitions,
                                     std::string_view DateFormat, std::string_view TimeFormat,
                                     char DecSeparator, bool Headers, bool SendProgress);
  void RemoteGetTextIndexParams();
  // Index requests: the server builds or drops the index, the client's
  // table object takes the same definitions.
  void RemoteAddIndex(TIndexDefinition& NewIndexDefinition, bool Primary, bool SendProgress, bool SendDataLost);
  void RemoteDeleteIndexes(std::uint16_t RequestCode, std::string_view DeleteIndexName, std::uint8_t Position);
  bool RemoteRepairOrUpgrade(std::uint16_t RequestCode, bool VerifyOnly, bool FixBlobSignatures,
                             bool SendProgress, bool SendLog, bool ForceIndexRebuild);
  void RemoteOptimizeTable(std::string_view OptimizeIndexName, bool SuppressBackups, bool SendProgress);
  void RemoteCopyTable(std::string_view NewDataDirectoryName, std::string_view NewTableName, bool CopyIndexes,
                       bool SendProgress);
  void RemoteSaveToStream(std::vector<std::uint8_t>& DestBuffer, std::uint8_t Mode, bool SendProgress);
  void RemoteLoadFromStream(const std::uint8_t* SourceBuffer, std::int32_t SourceBufferSize, std::uint8_t Mode,
                            bool SendProgress, bool SendErrors);
  // The remote forms (records/record_blocks_remote.cpp): one request each,
  // the arrays of the reply checked against the capacity asked for.
  std::uint16_t RemoteReadRecordBlock(std::uint16_t RequestCode, std::int32_t ReadOffset,
                                      const std::uint8_t* BookmarkBuffer, bool ResetPosition,
                                      std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                      std::uint8_t* BookmarksBuffer);
  void RemoteRefreshRecordBlock(std::int32_t NumRecords, std::uint8_t* RecordsBuffer,
                                std::uint8_t* BookmarksBuffer);
  void RemoteWriteRecordBlock(std::uint16_t RequestCode, std::int32_t& RecordsWritten,
                              const std::uint8_t* ParamRecordBuffer, TBlockBlobContents BlobContents,
                              std::uint8_t* RecordBuffer, std::uint8_t* BookmarkBuffer);
  void RemoteDeleteRecordBlock(std::int32_t NumRecords, std::int32_t& RecordsDeleted,
                               std::uint8_t* RecordsBuffer, std::uint8_t* BookmarksBuffer);

  // --- B-tree internals (indexes) ---
  static constexpr std::uint8_t kMaxIndexLevels = 64;
  // Fetched pages of the current index; false when the cache reported a
  // change. 8965 for a number outside the file and for a page that is no
  // tree page of this index's key size.
  bool GetPage(std::int32_t PageNumber, TPage*& Page);
  // The child of a branch entry: a plain branch or leaf, never a root.
  bool GetChildPage(const TPage& Parent, std::int32_t KeyCounter, TPage*& Page);
  // The right (or left) neighbour of From in its level's chain: a page of
  // the same kind with keys, linking back to From. Links that run in a
  // circle or across levels fail here with 8965.
  bool GetSiblingPage(const TPage& From, bool Right, TPage*& Page);
  // A fetch that must not see a change (writes hold the table locked):
  // retried a bounded number of times, then 8965.
  TPage* FetchPage(std::int32_t PageNumber);
  void PutPage(TPage* Page);
  // False with no page on an empty index; 8965 for a bad root.
  bool GetRootPage(TPage*& Page, bool& Restart);
  TPage* AllocatePage();
  void DeallocatePage(TPage* Page);
  // Bulk appends (index_bulk.cpp): Spine holds the rightmost page of each
  // level, the leaf first, the root last.
  // The keys of a sorted run one by one, each after the first into the
  // leaf the one before went to while it lies inside it and no page split
  // (the word index, which keeps no key statistics), else by a descent.
  void AddSortedKeysAlongLeaves(std::span<const std::uint8_t* const> Entries);
  void AppendEntryAtRightEdge(std::vector<std::int32_t>& Spine, std::size_t Level,
                              const std::uint8_t* Key, std::int32_t Reference,
                              std::int32_t LowerKeyCount);
  // Sorts each index's deferred keys, adds them and empties them.
  void AddDeferredKeys();
  // Keys left out: notes whether Record, just appended, keeps the records
  // in primary order.
  void NoteLeftOutOrder(const std::uint8_t* Record);
  // Keys left out: holds back every record's keys as deferred keys.
  void DeferLeftOutKeys();
  // A server's session: a record read without its hash gets it
  // (RecordHashOf), since it goes to the client as read.
  void FillHashForClient(std::uint8_t* Record);
  // Record order standing in: the primary key of a record (FStandInKeySize
  // bytes), the comparison of two such keys, and the first record whose
  // key is not below Key (0 when none is).
  void StandInKeyOf(const std::uint8_t* Record, std::uint8_t* Key);
  int CompareStandInKeys(const std::uint8_t* Key1, const std::uint8_t* Key2);
  std::int32_t FindStandInKey(const std::uint8_t* Key);
  // An import's first batch on an empty table starts deferring its keys.
  void BeginImportKeys();
  // True when keys of the current index are equal only with equal bytes.
  bool KeysCompareBytewise() const;
  std::int32_t GetLevelKeyCounter() const;
  void SetLevelKeyCounter(std::int32_t Value);
  void ClearLevelKeyCounters();
  std::int32_t GetParentPageNumber() const;
  void SetParentPageNumber(std::int32_t Value);
  void ClearParentPages();
  void IncIndexLevel();
  void DecIndexLevel();
  // Binary search positions (see indexes.h).
  void SearchInsertPosition(TPage& Page, const std::uint8_t* Key, std::int32_t& KeyCounter) const;
  void SearchDeletePosition(TPage& Page, const std::uint8_t* Key, std::int32_t& KeyCounter) const;
  bool SearchPage(TPage& Page, const std::uint8_t* Key, std::int32_t Length,
                  std::int32_t& KeyCounter) const;
  void InsertKeyIntoPage(TPage& Page, const std::uint8_t* Key, std::int32_t LowerKeyCount,
                         std::int32_t Reference);
  void SplitPage(TPage& FullPage, TPage& NewPage);
  void UpdateParentKey(TPage& Page, const std::uint8_t* Key);
  void DeleteKeyFromPage(TPage& Page);
  void MergeIntoLeft(TPage& Page, TPage& Left);
  void MergeIntoRight(TPage& Page, TPage& Right);
  void BalanceWithLeft(TPage& Page, TPage& Left);
  void BalanceWithRight(TPage& Page, TPage& Right);
  // Exact descent over Length bytes; on success the leaf copied into
  // FCurrentPage and its key counter returned. Counting adds the keys
  // before the position to Sequence.
  bool ExactDescent(const std::uint8_t* Key, std::int32_t Length, bool Copy, std::int32_t* Sequence,
                    std::int32_t* KeyCounter, bool& Restart);
  // Visited marks each page once, so a damaged link cannot make the walk
  // revisit a subtree.
  bool VerifyIndexPageLevel(std::int32_t PageNumber, const std::uint8_t* ParentKey,
                            std::int32_t ParentCount, int Depth,
                            std::unordered_set<std::int32_t>& Visited);
  [[noreturn]] void IndexCorrupt() const;
  // BOF and EOF with no current key.
  void ClearIndexPosition();
  bool SearchKeyOnce(const std::uint8_t* Key, bool Nearest, bool KeepEnds, bool& Restart);
  void SetToSequenceNumberOnce(std::int32_t N, bool& Restart);

  // Error names: the proper table and database names.
  TErrorNames Names() const;
  [[noreturn]] void RaiseError(std::uint16_t Code, std::string_view FieldName = {},
                               std::string_view IndexName = {}) const;
  // The first step of every public member that works on the table's own
  // files, pages, caches or bitmaps and has no request of its own: on a
  // remote cursor, none of those are on this side, and the member raises
  // 11308 (with the server's name) before anything changes.
  void RequireLocal() const {
    // A streamed result is filled first.
    DrainIfStreaming();
    if (IsRemote()) RaiseNotLocal();
  }
  [[noreturn]] void RaiseNotLocal() const;
  // 11276 for a remote operation whose request is not served yet.
  void RemoteRequest(std::uint16_t RequestCode);
  // The remote close or free request, its failure swallowed.
  void QuietRemoteRequest(std::uint16_t RequestCode) noexcept;

  // --- Remote replies (cursor_remote.cpp) -------------------------------------------
  friend class TCursorRequest;
 public:
  // The code of the last request that may have moved the cursor (0 before
  // any): a read-ahead copy serves reads only while it is their own code.
  std::uint16_t GetLastRequestCode() const;
  // The cursor's own copy of the session's last reply; LocalUnpack reads
  // its items (15002 past its end, or beyond Capacity).
  void CopyReceiveBuffer(TRemoteClient& Client);
  // Empties the copy: the next read sends a request.
  void DiscardLocalReply();
  std::int32_t LocalUnpack(void* Buffer, std::int32_t Capacity);
  std::int32_t LocalSkipUnpack();
  std::int32_t GetLocalBytesLeft() const;
  // The cursor state items from the copy.
  void LocalUnpackCursorInfo();
  // A remote next or prior read sends a request: the copy is used up or
  // belongs to another request.
  bool RemoteReadNeeded(std::uint16_t RequestCode) const;
  // Remote requests this cursor sent (read-ahead shows in the count).
  std::int64_t RemoteRequestCount() const { return FRemoteRequestCount; }

  // --- Results of remote statements (cursor_result_sets.cpp) ------------------------
  // A statement's reply describes its result to a cursor created with
  // NoRemoteCall. In the order of the reply the caller has just received:
  // UnpackResultSetInfo reads the server's cursor handle (the cursor's
  // RemoteID), table name and open flags; OpenCursor(true) then reads the
  // table's structure (always sent with a result) and the state
  // (UnpackResultSetCursorInfo: the cursor state, then the index position
  // the server selected, whose key form the bookmark has); a live result
  // that does not select every column then takes its own columns
  // (UnpackResultSetFields: definitions, expression trees rebuilt and
  // owned by the cursor until it closes).
  void UnpackResultSetInfo();
  void UnpackResultSetCursorInfo();
  void UnpackResultSetFields();
  // After the statement ran again: open BLOBs and filters dropped without
  // requests, no range, no read-ahead, and the state the reply carries.
  void UnpackResultSetExecuteInfo();

 private:
  // The cursor state (record number, physical record number, count, the
  // table's variable information, bookmark, BOF, EOF) read through Fixed.
  using TFixedReader = void (*)(void* Context, void* Buffer, std::int32_t Width);
  void ReadCursorInfo(TFixedReader Fixed, void* Context);
  // The state's seven numbers as they travel (32 bytes), the bookmark
  // already in FBookmarkBuffer, and the two flags, made the cursor's.
  void ApplyCursorInfo(const std::uint8_t* Numbers, bool AtBOF, bool AtEOF);
  void LocalUnpackFixed(void* Buffer, std::int32_t Width);
  // The bytes of the copy's next item, which must be Width long (15002
  // otherwise); the read position moves past it.
  const std::uint8_t* LocalItem(std::int32_t Width);
  // The result and cursor state of the copy's next read-ahead group, read
  // in one pass when every item of the group has its expected length
  // (RemoteGroupsInOnePass): the result in Result, the state made the
  // cursor's, the read position past the group, and the group's record
  // returned. Null, nothing read or changed, for any other group.
  const std::uint8_t* ReadGroupInOnePass(std::uint16_t& Result);
  // One remote next or prior read, served from the copy when it can be.
  std::uint16_t RemoteReadRecord(std::uint16_t RequestCode, std::uint8_t* RecordBuffer);
  // Records the next read-ahead request asks for: RecordsToRead, doubled
  // after each block a scan used up whole, within kReadAheadReplyBytes.
  std::int32_t NextReadAheadCount(std::uint16_t RequestCode) const;

  std::uint8_t FLastRequestHeader[27] = {};
  std::vector<std::uint8_t> FLocalReceiveBuffer;
  // The copy's TotalReplySize and read position.
  std::int32_t FLocalReplySize = 0;
  std::int32_t FLocalUnpackPos = 0;
  // Records the kept read-ahead reply was asked for, and records read from
  // it: a scan that used up a whole block asks for a larger next one.
  std::int32_t FReadAheadAsked = 0;
  std::int32_t FReadAheadServed = 0;
  std::int64_t FRemoteRequestCount = 0;
  TDataTable& Table() const;
  // Exclusive and marked-read-only cursors take no locks.
  bool TakesNoLocks() const { return FExclusive || FMarkedReadOnly; }
  // New stamps, range and filters, and position.
  void Resynchronize();
  // The index the open selects: 255 for a source table, else the primary.
  void SelectOpenIndex(std::uint8_t IndexPos);
  void OpenLocal();
  // The open request and the cursor's own state from its reply; with
  // NoRemoteCall the reply the caller received (a statement's result).
  void OpenRemote(bool NoRemoteCall);
  // Failure receives what writing the text-index parameters raised.
  void CloseLocal(std::exception_ptr& Failure);
  void InitFieldDefinitions();
  void FreeFieldDefinitions();
  void ClearSummaryFlags();
  // The origin of a table cursor's field; DatabaseOrigin is what
  // FieldDatabaseOrigin gives, asked once for all the fields.
  void StampFieldOrigin(TFieldDefinition& Definition, std::string_view DatabaseOrigin) const;
  std::string FieldDatabaseOrigin() const;
  // Adds the slot of an expression field after the logical record (9477).
  void PlaceExpressionField(TFieldDefinition& Definition);
  std::span<const TFieldDefinition* const> PhysicalFields();
  // The data file's path of the named table.
  std::string DataFileName() const;
  // The checked data header of the closed named table, its password
  // accepted by the session.
  void ReadClosedHeader(TDataHeader& Header, std::string& Password);
  // Text-index parameter pages (slot 31).
  bool GetTextParamsPage(std::int32_t PageNumber, TPage*& Page);
  TPage* FetchTextParamsPage(std::int32_t PageNumber);
  TPage* AllocateTextParamsPage();
  void ResetTextIndexParams();

  TDataDirectory* FDataDirectory;
  TDataTable* FDataTable = nullptr;
  std::int32_t FRemoteID = 0;
  // The session's renewal count when the twin was opened, and why the twin
  // is lost (empty while it is not).
  std::uint32_t FServerGeneration = 0;
  std::string FServerTwinLost;
  std::string FTableName;
  std::string FErrorTableName;
  std::int32_t FLastDataUpdateStamp = 0;
  std::int32_t FLastIndexUpdateStamp = 0;
  std::int32_t FLastBlobUpdateStamp = 0;
  bool FIsOpen = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FResultSet = false;
  bool FSourceTable = false;
  bool FTemporary = false;
  bool FSystemOpen = false;
  bool FCachedUpdates = false;
  // Set on a cached-updates copy while it is filled: its copy load leaves
  // the refresh to the fill, which makes it once the copy is marked.
  bool FFillingCache = false;
  bool FRepairing = false;
  // A repair's open makes a missing index or BLOB file again, empty.
  bool FMakeMissingFiles = false;
  bool FAlteringStructure = false;
  bool FSuppressRecordIDs = false;
  bool FSuppressTriggers = false;
  // Deferred keys (BeginDeferredKeys): per index slot, entries of the
  // slot's key size followed by the 4-byte record number.
  bool FDeferKeys = false;
  std::vector<std::vector<std::uint8_t>> FDeferredKeys;
  // Word keys of appends kept back from the word index: entries of the
  // word key followed by the 4-byte record number, or, for a key under no
  // locale whose word holds at most 14 bytes, the parts that make it again
  // (a third of the room: a load's keys are touched once, not copied).
  // Either is non-empty exactly while the table holds this cursor's
  // AddGatheredWordKeys to run.
  bool FGatherWordKeys = false;
  std::vector<std::uint8_t> FGatheredWordKeys;
  TGatheredWords FGatheredWords;
  bool HoldsGatheredWordKeys() const {
    return !FGatheredWordKeys.empty() || !FGatheredWords.Empty();
  }
  // The memory the keys kept back hold; 0 when none are.
  std::int64_t GatheredWordBytes() const {
    if (!HoldsGatheredWordKeys()) return 0;
    return static_cast<std::int64_t>(FGatheredWordKeys.capacity() + FGatheredWords.Bytes());
  }
  // LeaveOutKeys: the indexes hold no key of any record; while the
  // appends came in primary order, the last one's primary key.
  bool FKeysLeftOut = false;
  // The attached result stream, the rows read from it (the row the
  // cursor stands on; 0 before the first), whether the current record
  // holds the first row read ahead, and whether the stream ran out.
  TResultStream* FStream = nullptr;
  std::int32_t FStreamRow = 0;
  bool FStreamAhead = false;
  bool FStreamEnded = false;
  // One row from the stream into the current record, the stream detached
  // meanwhile so that the reads it makes do not drain it.
  bool ReadStreamRow();
  std::uint16_t NextStreamRecord(std::uint8_t* RecordBuffer);
  void DrainIfStreaming() const {
    if (FStream != nullptr) const_cast<TDataCursor*>(this)->DrainResultStream();
  }
  bool FLeftOutInOrder = false;
  bool FLeftOutHasLast = false;
  std::vector<std::uint8_t> FLeftOutLastKey;
  // The primary index is the automatic one: the last record ID stands for
  // its key.
  bool FLeftOutByRecordID = false;
  std::int32_t FLeftOutLastID = 0;
  // The index state LoadIndexDefinition copies into the cursor, held
  // aside: the primary index's, loaded once for the order checks of a
  // fill without keys and swapped in for each append. Dropped by
  // LeaveOutKeys and ReloadIndex, which run wherever an index or the
  // table's description can have changed.
  struct TLoadedIndex {
    std::string IndexName;
    std::uint8_t IndexPos = kUnselectedIndexPos;
    std::uint16_t KeySize = 0;
    std::uint8_t KeyFieldCount = 0;
    TKeyFields KeyFields{};
    std::uint8_t KeyCompressionType = 0;
    bool KeyDescending = false;
    bool KeyUnique = false;
    bool KeyCaseInsensitive = false;
    TDescendingKeyFields KeyDescendingFields{};
    bool NoKeyStatistics = false;
    std::array<const TFieldDefinition*, kMaxKeyFields> KeyFieldDefinitions{};
  };
  TLoadedIndex FLeftOutIndex;
  bool FLeftOutIndexLoaded = false;
  // FLeftOutLastKey holds two keys: the last append's at FLeftOutKeyAt,
  // the next one's built in the other half.
  std::size_t FLeftOutKeyAt = 0;
  void SwapLoadedIndex(TLoadedIndex& Index);
  // SelectResultOrder: record order stands in for the primary index; no
  // write came since the records were appended in its order. What is
  // reported of the primary index meanwhile.
  bool FPrimaryInRecordOrder = false;
  std::uint16_t FStandInKeySize = 0;
  bool FStandInKeyUnique = false;
  std::string FStandInIndexName;
  // An import's deferral: the slots it holds back (a unique index only
  // when its keys compare as bytes) and, per unique slot, the keys held so
  // far, which the duplicate test sees besides the tree's.
  std::vector<bool> FDeferredSlots;
  std::vector<std::unordered_set<std::string>> FDeferredUniqueKeys;
  // ImportTable asks for its keys to be deferred when the first batch
  // finds the table empty.
  bool FImportKeysWanted = false;
  // Appends go into an open batch: the batch holds the table write lock
  // and writes them all at once (StartAppendBatch).
  bool FAppendBatch = false;
  std::unique_ptr<TRecord> FCurrentRecord;
  // The cache buffer the current record was last read from, its number and
  // the data file's content generation right after that read. While the
  // generation is unchanged the buffer is cached, holds that record and its
  // bytes are unchanged (buffered_file.h, rule 9); generations are unique
  // in the process, so a table reopened never matches an old one.
  TRecord* FReadRecordBuffer = nullptr;
  std::int32_t FReadRecordNumber = 0;
  std::uint64_t FReadGeneration = 0;
  std::unique_ptr<TRecord> FLastRecord;
  std::unique_ptr<TRecord> FScratchRecord;
  std::unique_ptr<TRecord> FHashRecord;
  std::vector<std::uint8_t> FHashImages;  // PutRecordHashes' images, one per record
  TClientData FSteppedProgressClientData = 0;
  pSteppedProgressCallback FSteppedProgressCallback = nullptr;
  TClientData FLogClientData = 0;
  pLogCallback FLogCallback = nullptr;
  TClientData FProgressClientData = 0;
  pProgressCallback FProgressCallback = nullptr;
  TClientData FDataLostClientData = 0;
  pDataLostCallback FDataLostCallback = nullptr;
  std::int32_t FSequenceNumber = 0;
  // Key buffers of Find and of the record-against-key test, zero between
  // uses (indexes/scratch_key.h). With lean key buffers they are zeroed at
  // their first use (FScratchKeysZeroed), not at the cursor's construction.
  std::array<std::uint8_t, kKeyBufferSize> FSearchKey;
  std::array<std::uint8_t, kKeyBufferSize> FRecordKey;
  bool FScratchKeysZeroed = false;
  void ZeroScratchKeysOnce() {
    if (FScratchKeysZeroed) return;
    FSearchKey.fill(0);
    FRecordKey.fill(0);
    FScratchKeysZeroed = true;
  }
  bool FSearchKeyInUse = false;
  bool FRecordKeyInUse = false;
  std::unique_ptr<TPage> FCurrentPage;
  std::uint8_t FCurIndexLevel = 1;
  std::array<std::int32_t, 65> FParentPages{};
  std::array<std::int32_t, 65> FIndexKeyCounters{};
  std::array<const TFieldDefinition*, kMaxKeyFields> FKeyFieldDefinitions{};
  std::int32_t FCurKeyCounter = 0;
  std::int32_t FCurRecordNumber = 0;
  std::string FIndexName;
  std::uint8_t FIndexPos = kUnselectedIndexPos;
  std::uint16_t FKeySize = 0;
  std::uint8_t FKeyFieldCount = 0;
  TKeyFields FKeyFields{};
  std::uint8_t FKeyCompressionType = 0;
  bool FKeyDescending = false;
  bool FKeyUnique = false;
  bool FKeyCaseInsensitive = false;
  TDescendingKeyFields FKeyDescendingFields{};
  bool FNoKeyStatistics = false;
  bool FEOF = false;
  bool FBOF = false;
  std::int32_t FBeginSequenceNumber = 0;
  std::int32_t FEndSequenceNumber = 0;
  std::int32_t FFilterRecordCount = 0;
  std::int32_t FFilterKeyPos = 0;
  // The range's keys: read only while FRangeInEffect, which only the
  // range setters make true after writing them (SetRangeBeginKey,
  // SetRangeEndKey); zeroed at construction, open and close unless the
  // key buffers are lean (SetLeanKeyBuffers).
  std::array<std::uint8_t, kKeyBufferSize> FBeginBuffer;
  std::array<std::uint8_t, kKeyBufferSize> FEndBuffer;
  bool FRangeInEffect = false;
  bool FFiltersInEffect = false;
  // Logical fields, positions 1 .. FFieldCount at 0 .., and the trees of
  // the expression fields among them (not owned).
  std::vector<TFieldDefinition, TDefinitionListRoom> FFieldDefinitions;
  std::vector<TExpToken*> FFieldExpressions;
  // The trees of a remote result's own columns, received with them.
  std::vector<TExpTokenTreePtr> FRemoteFieldTrees;
  std::vector<const TFieldDefinition*> FPhysicalFields;
  TLocaleID FLocaleID = 0;
  const TLocaleCharMap* FCharMap = nullptr;
  std::uint16_t FFieldCount = 0;
  std::uint16_t FRecordSize = 0;
  bool FHasValidityChecks = false;
  bool FHasDefaultValues = false;
  bool FHasExpressionFields = false;
  bool FHasAutoIncFields = false;
  bool FCalculatingFields = false;
  std::array<std::uint8_t, kKeyBufferSize> FBookmarkBuffer{};
  std::int32_t FRecordCount = 0;
  bool FServerSynched = true;
  TLocaleStringList FTextStopWords;
  // The lengths (bit n: n bytes, below 64) of the stop words by the
  // upper-case form of their first byte, for a list without a locale,
  // where equal words have equal lengths and first bytes: a word no entry
  // admits is no stop word without a search of the list. Made again after
  // the list changes (FStopWordLengthsValid false).
  std::array<std::uint64_t, 256> FStopWordLengths;
  bool FStopWordLengthsValid = false;
  TCharSet FTextSpaceChars{};
  TCharSet FTextIncludeChars{};
  bool FTextParamsDirty = false;
  bool FTextParamsRead = false;
  // The words of the last TextSearch's search text (prefixes without
  // their "*", stop words left out), kept for the next record tested
  // against the same text of the same field; forgotten whenever the
  // text-index parameters change.
  struct TSearchTerm {
    std::string Text;
    bool Prefix = false;
  };
  std::string FSearchTermsKey;
  std::vector<TSearchTerm> FSearchTerms;
  // What each byte is to the words of those searches, from the same
  // parameters.
  static constexpr std::uint8_t kSearchCharSkipped = 0;
  static constexpr std::uint8_t kSearchCharSpace = 1;
  static constexpr std::uint8_t kSearchCharWord = 2;
  std::array<std::uint8_t, 256> FSearchCharKinds{};
  bool FSearchTermsValid = false;
  std::int32_t FRecordsToRead = 1;
  std::int32_t FReadAheadBlocks = 1;
  bool FNoCursorChangeDetection = false;
  // The password the last closed-header read accepted.
  std::string FClosedPassword;
  // --- Verify, repair and upgrade (maintenance/repair_table.cpp, upgrade_table.cpp) ---
  friend class TTableRepair;
  friend class TTableUpgrade;
  // The record IDs met by the running repair, sorted.
  std::vector<std::int32_t> FRecordIDList;

  // --- Filter optimizer and index ranges (optimizer/*.cpp) ---------------------------
  // What a comparison with a constant asks of the first key field: a range
  // around Key (flag byte and key form of the constant, or a null key), or
  // no record at all, or every record.
  enum class TRangeOutcome : std::uint8_t { Range, Nothing, Everything };
  struct TRangeCondition {
    TExpOperator Operator = eoEQ;
    bool IsNull = true;
    std::int32_t PartialLength = 0;
    TRangeOutcome Outcome = TRangeOutcome::Range;
    std::array<std::uint8_t, kKeyBufferSize> Key{};
  };
  // The physical field numbered FieldNum; null when there is none.
  const TFieldDefinition* FilterFieldDefinition(std::uint16_t FieldNum);
  // Count and cost of a condition answered by the current index.
  void SetIndexCost(TExpToken& Node, std::int32_t Count);
  TOptimizeLevel AndOrOptimizeLevel(TExpToken& Node, bool CalculateCosts);
  // Key range groups (optimizer/key_range_groups.cpp): ANDed conditions
  // that one key range of one index answers together.
  struct TKeyRangeTerm {
    TExpToken* Node = nullptr;
    const TExpToken* Column = nullptr;
    TExpOperator Operator = eoEQ;  // eoBETWEEN: Constant and Upper
    const TExpToken* Constant = nullptr;
    const TExpToken* Upper = nullptr;
  };
  struct TKeyRangeGroup {
    std::uint8_t IndexPos = 0;
    std::vector<TExpToken*> Members;  // the conditions the range answers
    std::size_t Conditions = 0;       // the conditions of the whole chain
    std::array<std::uint8_t, kKeyBufferSize> BeginKey{};
    std::array<std::uint8_t, kKeyBufferSize> EndKey{};
  };
  // The level of an AND: the level of its group when one range answers
  // every condition of its chain; else, after gathering the best group's
  // conditions into one subtree, the AND rule of its operands.
  TOptimizeLevel AndOptimizeLevel(TExpToken& Node, bool CalculateCosts);
  // The group of Node's AND chain (or of Node, a BETWEEN) with the most
  // conditions, its index made current; false, index unchanged, when no
  // index answers two bounds.
  bool FindKeyRangeGroup(TExpToken& Node, TKeyRangeGroup& Group);
  // The group on the current index of Terms; true when it has two
  // conditions or one BETWEEN.
  bool BuildKeyRangeGroup(const std::vector<TKeyRangeTerm>& Terms, TKeyRangeGroup& Group);
  // One bound's key, when it is plain key arithmetic.
  bool GroupBound(const TFieldDefinition& Field, TExpOperator Operator, const TExpToken* Constant,
                  TRangeCondition& Condition);
  // Bitmap becomes the records of that range; false when there is none.
  bool KeyRangeGroupBitmap(TRecordsBitmap& Bitmap, TExpToken& Node);
  TOptimizeLevel ComparisonOptimizeLevel(TExpToken& Node, bool CalculateCosts, bool IsCompareNode);
  TOptimizeLevel ExtendedOptimizeLevel(TExpToken& Node, bool CalculateCosts);
  // A constant whose key means the same as its value in the column.
  bool IndexableConstant(const TExpToken& Column, const TExpToken& Constant);
  // The values an IN or NOT IN sub-select node compares its outer column
  // with, when that is a plain column of this cursor and the sub-select
  // gives values that compare in it as its row-by-row test does; else
  // nullptr, and the node is tested row by row.
  const TExpValueList* SubSelectValues(const TExpToken& Node);
  bool IsTextIndexedFieldNum(std::uint16_t FieldNum);
  // The key of Constant under the current index and the comparison it
  // amounts to; false when the answer is no record or every record.
  bool PrepareRangeCondition(const TFieldDefinition& Field, TExpOperator Operator,
                             const TExpToken* Constant, std::int32_t PartialLength,
                             TRangeCondition& Condition);
  // Keys of the current index below Key (not above it when Inclusive).
  std::int32_t CountKeysBelow(const std::uint8_t* Key, bool Inclusive, bool& Restart);
  // How a key of a text column is tested where ranges cannot be exact.
  struct TKeyCheck {
    TExpOperator Operator = eoEQ;
    bool IsNull = false;
    std::int32_t PartialLength = 0;
    TextCase Case = TextCase::Sensitive;
    std::int32_t FieldKeySize = 0;
    std::string_view Text;
  };
  bool KeyPasses(const std::uint8_t* Key, const TKeyCheck& Check) const;
  // Bytes of the first FieldCount key fields and of PartialLength
  // characters of the next, with their flag bytes.
  std::int32_t GetCompareLength(std::int32_t FieldCount, std::int32_t PartialLength) const;
  bool IsPartialSearch(std::int32_t SearchFieldCount, std::int32_t PartialLength) const;
  // Low-fills Key past the compared bytes and searches nearest; true when
  // a visible key equals Key over them.
  bool SearchPartialKey(std::uint8_t* Key, std::int32_t SearchFieldCount,
                        std::int32_t PartialLength, std::int32_t& CompareLength);
  // Re-reads and verifies the record found, forward, or backward from the
  // last one at the end.
  void SettleAfterSearch();
  TExpToken* BuildLocateTree(std::uint16_t NumberOfFields, const TKeyFields& Fields,
                             const std::uint8_t* RecordBuffer, bool IsCaseInsensitive,
                             std::int32_t LastPartialLength);
  // ScanRangeIntoBitmap selecting only the keys that pass Check.
  void ScanTestedRange(const std::uint8_t* BeginKey, const std::uint8_t* EndKey,
                       TRecordsBitmap& Bitmap, const TKeyCheck& Check);

  // --- Filters (engine/cursor/filters/) ---------------------------------------------
  friend class TFilter;
  // Filter texts: parsed with 10051, verified against the physical fields,
  // the top comparison turned to have its column on the left.
  TExpTokenTreePtr ParseFilterExpression(const char* FilterExpr);
  void VerifyFilterExpression(TExpToken* Tree);
  // The kept text parameters of Table's chain at Root into the cursor's;
  // false when none are current. KeepTextParams keeps the cursor's.
  bool TakeKeptTextParams(TDataTable& Table, std::int32_t Root);
  void KeepTextParams(TDataTable& Table, std::int32_t Root);
  static bool VerifyFilterField(std::intptr_t ClientData, TExpToken* FieldToken);
  static void NormalizeFilterComparison(TExpToken* Tree);
  void InsertFilter(std::unique_ptr<TFilter> Filter, bool UseExisting);
  // The filter's place in the list; 10050 when it is not the cursor's.
  std::size_t FilterIndex(const TFilter* FilterHandle) const;
  // The frame of Drop, Activate and Deactivate on a local cursor.
  void RebuildAfterFilterChange(TFilter* Activated, bool ActivateAll);
  // Steps of one filter's build from its starting set.
  void SeedFilterBitmap(TFilter& Filter, bool RangeBuilt);
  // Every live record selected in FFilterBitmap (physical order without a
  // range or an active filter).
  void BuildLiveRecordsBitmap();
  // Whether the key of a record lies inside the range; its range bit set
  // to match.
  bool UpdateRangeBit(std::int32_t RecordNumber, const std::uint8_t* RecordBuffer);
  // A record read for a scan: a read that reports a change is tried again
  // once.
  bool ReadFilterRecord(std::int32_t RecordNumber, TRecord*& Record);
  // Range scan of the current index from BeginKey to EndKey into Bitmap.
  void ScanFilterRange(const std::uint8_t* BeginKey, const std::uint8_t* EndKey,
                       TRecordsBitmap& Bitmap);
  void InsertFilterKey(const std::uint8_t* Key);
  bool PositionOnFilterKey(std::int32_t Entry, bool& Restart);
  // While a record scan runs: records to read at once from the one being
  // read, the consecutive records of its set (at most Limit).
  std::int32_t ScanReadAheadCount(std::int32_t Limit) const;
  // The physical field a filter token names (its number from verification).
  const TFieldDefinition* FilterField(const TExpToken& FieldToken);
  // A BLOB column's whole value into FieldToken (a memo zero-terminated).
  void ReadFilterBlob(const TFieldDefinition& Field, const std::uint8_t* RecordBuffer,
                      TExpToken& FieldToken, bool Blank);

  std::vector<std::unique_ptr<TFilter>> FFilters;
  std::int32_t FCallbacksUnderWay = 0;
  TRecordsBitmap FFilterBitmap;
  TRecordsBitmap FRangeBitmap;
  // FFilterBitmap holds the live records and is kept by the upkeep.
  bool FFilterBitmapIsLive = false;
  // Physical order was entered from an order that kept no visible-record
  // bitmap: the next read builds the bitmaps before it navigates.
  bool FVisibleRecordsStale = false;
  // Keys of FFilterKeyStride bytes each, back to back, in key order.
  std::vector<std::uint8_t> FFilterKeys;
  std::uint16_t FFilterKeyStride = 0;
  std::int32_t FFilterKeyIndexPos = -1;
  double FFilterExecutionTime = 0;
  std::unique_ptr<TExpressionParser> FFilterExpressionParser;
  std::unique_ptr<TExpressionVerifier> FFilterExpressionVerifier;
  // Key work buffer of the record upkeep: each use writes its key first
  // (GetKeyValues zeroes FKeySize bytes and fills them).
  std::array<std::uint8_t, kKeyBufferSize> FFilterKeyBuffer;
  // The construction's zeroing (or, lean, poisoning) of the buffers above
  // that carry no initializer.
  void InitKeyBuffers();
  // The set and the record of the record scan that is reading, if any.
  const TRecordsBitmap* FScanBitmap = nullptr;
  std::int32_t FScanRecord = 0;
  // The record image a BLOB column of a filter is read with.
  std::vector<std::uint8_t> FFilterBlobRecord;
  // --- Index management and full-text words (private) ---
  void AddIndex(TIndexDefinition& NewIndexDefinition, bool Primary, bool SuppressKeyViolation);
  // KeySize and KeyFieldCount of a new index; 10026 for a key that cannot be.
  void ComputeNewKeySize(TIndexDefinition& Definition, bool Primary);
  // Fills the new index at Position in physical order; false when the
  // data-lost callback stopped it. Dropped receives the records to remove.
  bool BuildNewIndex(std::uint8_t Position, bool SuppressKeyViolation,
                     std::vector<std::int32_t>& Dropped);
  void ReportBuildProgress(std::int32_t Done, std::int32_t Total, std::uint16_t& LastPercent);
  // Every page of a tree, children before their parent; a page met twice
  // or a tree deeper than 64 levels is 8965.
  void FreeIndexPages(std::int32_t PageNumber, int Depth, std::vector<bool>& Visited);
  // A copy of a record slot's stored bytes (RecordSize) with its number.
  void ReadStoredRecord(std::int32_t RecordNumber, std::vector<std::uint8_t>& Image);
  // Selects Position, reloading its definition even when it is current.
  void ReloadIndex(std::uint8_t Position);
  void CheckSelectableIndex(std::uint8_t Position);
  // The first of 0 .. IndexCount named Name (ignoring case); 255 when none.
  std::uint8_t FirstIndexNamed(std::string_view Name) const;
  // Asks the server to select the index Name, which is Position here.
  void RemoteSelectIndex(std::uint8_t Position, std::string_view Name);
  // The range request with whole keys, which the cursor keeps for a restore.
  void RemoteSetRangeKeys(const std::uint8_t* BeginKey, const std::uint8_t* EndKey);
  // The filters added and activated again on a new twin.
  void RestoreRemoteFilters();
  // Restore steps: the open on the new twin (false when the table's
  // structure is not the client's), and the mark of a lost one.
  bool ReopenServerTwin();
  void LoseServerTwin(std::string Reason);
  // Whether the cursor's open counts among its table's client users (as
  // the directory counts them): neither a system open nor a statement's
  // source table. A lost twin's cursor leaves the count until its close or
  // its twin's return.
  bool CountsAsClientUser() const {
    return FDataTable != nullptr && !FSystemOpen && FSourceTable == FResultSet;
  }
  // Raises 11315 naming the table when the twin is lost and RequestCode is
  // not one a lost cursor still sends (create, close, free).
  void CheckServerTwin(std::uint16_t RequestCode) const;
  // The space of one index's tree, page by page.
  struct TIndexSpace {
    std::int32_t InternalCount = 0;
    std::int64_t InternalFree = 0;
    std::int64_t InternalUsed = 0;
    std::int32_t ExternalCount = 0;
    std::int64_t ExternalFree = 0;
    std::int64_t ExternalUsed = 0;
    std::int32_t KeyCount = 0;
  };
  TIndexSpace MeasureIndexSpace(std::uint8_t IndexPosToCheck);
  void WalkIndexSpace(std::int32_t PageNumber, int Depth, std::vector<bool>& Visited,
                      TIndexSpace& Space);
  // Removes a stored record's key from every index that holds it for this
  // record.
  void RemoveStoredRecordKeys(const std::uint8_t* Record, std::int32_t RecordNumber);
  std::vector<TFieldDefinition*> TextIndexedFields();
  void BuildFilteredWordList(std::string_view FieldName, std::string_view Text,
                             TLocaleStringList& WordList, bool Occurrences);
  bool IsTextStopWord(const std::string& Word);
  void BuildWordKey(std::uint16_t FieldNum, const std::string& Word, std::int32_t RecordID,
                    std::uint8_t* Key) const;
  // Memo texts: those of the cursor's open BLOBs of the field (as stored
  // when Stored, else as changed), and the text a record's BLOB holds.
  std::vector<std::string> OpenMemoTexts(const TFieldDefinition& Field, const std::uint8_t* Record,
                                         bool Stored);
  bool StoredMemoText(const TFieldDefinition& Field, const std::uint8_t* Record, std::string& Text);
  // After a write, an open BLOB of a text-indexed field keeps what it
  // stored as the text whose words the next write replaces.
  struct TOpenBlob;
  void KeepStoredWordsText(TOpenBlob& Open);

  // --- BLOBs and record writes (cursor_blobs.cpp, cursor_writes.cpp) ---
  struct TOpenBlob {
    std::unique_ptr<TBlobBuffer> Buffer;
    // Opened on the physical field (else the logical one).
    bool Physical = false;
  };
  // The value a field holds for an open BLOB.
  static std::int32_t BlobFieldHandle(const TBlobBuffer& Blob);
  // The field a BLOB field number addresses.
  const TFieldDefinition& BlobField(std::uint16_t FieldNum, bool UsePhysicalFields);
  // The field of Blob in a record of the other kind (physical or logical).
  const TFieldDefinition& BlobFieldOf(const TOpenBlob& Blob, bool UsePhysicalFields);
  // The open BLOB a field's value names, or null.
  TOpenBlob* OpenBlobOfField(const TFieldDefinition& Field, const std::uint8_t* RecordBuffer);
  // 10030 unless the field holds a handle of this cursor.
  TOpenBlob& CheckBlobHandle(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                             bool UsePhysicalFields);
  // Remote record writes: the changed BLOBs the record holds go with the
  // request (count, then server handle, engine flag, size, contents), and
  // after the write they are clean and the engine's are freed here too.
  void PackRemoteBlobs(TCursorRequest& Request, const std::uint8_t* RecordBuffer);
  // A clone's BLOB: an open, changed engine BLOB in RecordBuffer holding a
  // copy of the contents of Source's.
  void CloneBlob(std::uint16_t FieldNum, const std::uint8_t* Source, std::uint8_t* RecordBuffer);
  void RemoteBlobsWritten(const std::uint8_t* RecordBuffer);
  // Frees the server's open BLOBs whose handles the record's fields name
  // (by field number; 0 skips an entry), failures swallowed.
  void FreeServerBlobs(std::span<const std::uint16_t> Fields,
                       const std::uint8_t* RecordBuffer) noexcept;

  // The contents of a new BLOB from its chain, re-reading from the record's
  // slot when the chain changed meanwhile.
  void ReadBlobBuffer(TBlobBuffer& Blob, std::uint8_t* RecordBuffer, const TFieldDefinition& Field);
  bool WriteBlobBuffer(TBlobBuffer& Blob);
  // The read-ahead of the next chain walk: the blocks the chain's total
  // length needs.
  void PrepareChainReadAhead(const TBlobBuffer& Blob);
  void ClearBlobBuffer(TBlobBuffer& Blob);
  // Whether an open BLOB takes part in the write under way.
  bool BlobTakesPart(const TOpenBlob& Blob);
  void EraseBlob(std::size_t Pos);
  void FreeBlobsAtClose();
  // Local bodies of the writes; the public ones add triggers, the error
  // callback and its retry.
  void AppendLocal(std::uint8_t* RecordBuffer, bool RefreshFilter, bool SetRecordHash,
                   bool SkipKeyChecks, bool SkipAutoInc, bool CopyRecordNo);
  void ModifyLocal(std::uint8_t* RecordBuffer, bool UnlockIt, bool RefreshFilter,
                   bool SkipKeyChecks);
  void DeleteLocal(std::uint8_t* RecordBuffer, bool RefreshFilter);
  // A slot for a write, retried while the cache reports a change.
  TRecord* GetWriteRecord(std::int32_t RecordNumber);
  TRecord* GetWriteFreeRecord();
  bool Optimistic() const;

  std::vector<TOpenBlob> FBlobBuffers;
  // The caller's record of the write under way: its handles name the BLOBs
  // the write stores; null outside a write.
  const std::uint8_t* FBlobWriteRecord = nullptr;
  bool FBlobWritePhysical = false;

  // --- Navigation, ranges, reading and bookmarks (cursor_navigation.cpp,
  // cursor_reading.cpp, cursor_ranges.cpp, cursor_filter_paths.cpp) ---------
  // One key along the leaf chain; false at the chain's end (Page kept) or
  // with Restart (Page released) when a fetch saw a change.
  bool NextKey(TIndexPageHolder& Page, std::int32_t& KeyCounter, std::int32_t& Sequence,
               bool& Restart);
  bool PriorKey(TIndexPageHolder& Page, std::int32_t& KeyCounter, std::int32_t& Sequence,
                bool& Restart);
  // The step of the variant that range and filters call for; Moved tells
  // whether the position moved (onto a key that may be invalid when the
  // step failed).
  bool StepKey(bool Forward, TIndexPageHolder& Page, std::int32_t& KeyCounter,
               std::int32_t& Sequence, bool& Moved, bool& Restart);
  // Inside the range and, with filters, in the filter bitmap.
  bool KeyVisible(TPage& Page, std::int32_t KeyCounter) const;
  bool KeyBelowRange(const std::uint8_t* Key) const;
  bool KeyAboveRange(const std::uint8_t* Key) const;
  // Index order: no record can be visible (range or filters count none).
  bool NothingVisible() const;
  bool IndexFiltersActive() const { return FFiltersInEffect && !NavigatesRecordOrder(); }
  bool AdjustToRange(TIndexPageHolder& Page, std::int32_t& Sequence, bool& Restart,
                     std::int32_t& KeyCounter);
  // Descends to the leaf position of the first key not below Key (High:
  // the last key not above it), counting the sequence; false on an empty
  // index or with Restart.
  bool DescendToBound(const std::uint8_t* Key, bool High, TIndexPageHolder& Page,
                      std::int32_t& Sequence, std::int32_t& KeyCounter, bool& Restart);
  bool DescendToEnd(bool Last, TIndexPageHolder& Page, std::int32_t& Sequence,
                    std::int32_t& KeyCounter, bool& Restart);
  // Down to the leaf that holds the first key not below Key, for a walk
  // rightwards from there: KeyCounter is that key's position, one past the
  // leaf's last key when all of it is below (the walk goes on at the right
  // sibling). False on an empty index, or with Restart when a fetch saw a
  // change.
  bool DescendToFirstNotBelow(const std::uint8_t* Key, TIndexPageHolder& Page,
                              std::int32_t& KeyCounter, bool& Restart);
  // The cached leaf FCurrentPage copies, re-found by key first when it
  // changed since the copy. Without MayRefind (the position was just
  // found) a leaf not as copied restarts the caller's search instead, so
  // a search never calls itself.
  bool FetchCurrentLeaf(TIndexPageHolder& Page, bool& Restart, bool MayRefind = true);
  // Makes Page the current leaf; copies only when it is not the image
  // already held.
  void TakeCurrentPage(const TPage& Page);
  // The leaf copy holds keys and belongs to the current index.
  bool CurrentPageOfThisIndex() const;
  // After a descent for Key: onto the nearest visible key at or after the
  // position (EOF on the last visible one when none follows); Found drops
  // when the key hit is not visible. False with Restart.
  bool SettleSearchPosition(const std::uint8_t* Key, bool& Found, bool& Restart);
  void SetToPhysicalSequence(std::int32_t N);
  // RepositionByKey from the key of the leaf copy when it is still one of
  // the current index.
  void RefindCurrentKey();
  void MoveByPhysical(std::int32_t N);
  bool MoveByIndex(std::int32_t N);
  // A step of one key inside the leaf copy while it stands (see
  // SetLeafStepsInPlace); false, nothing changed, when the general step
  // must run.
  bool StepInCurrentLeaf(std::int32_t N);
  bool SetToEndKey(bool Last);
  void StoreIndexPosition(TPage& Page, std::int32_t KeyCounter, std::int32_t Sequence, bool AtBOF,
                          bool AtEOF);
  // Size of key field I's value bytes.
  std::int32_t KeyFieldSize(std::uint8_t I) const;
  bool KeyFieldIsString(std::uint8_t I) const;
  void FillKey(std::uint8_t* Key, std::int32_t FromPos, bool High) const;
  std::int32_t KeyLengthOfFields(std::uint16_t FieldCount) const;
  // A range bound from a caller's key or record.
  void BuildRangeKey(bool KeysProvided, const std::uint8_t* Buffer, std::uint16_t FieldCount,
                     bool High, std::uint8_t* Key);
  void RefreshRangeOnce(bool& Restart);
  void ReadAfterMove(std::uint8_t Direction);
  std::uint16_t ReadResult(std::uint8_t* RecordBuffer);
  std::int32_t CountPhysicalReadAhead(std::int32_t Limit, std::uint8_t Direction) const;
  std::int32_t CountConsecutiveKeys(std::int32_t Limit, std::uint8_t Direction) const;

  // The change stamp of the cached leaf when FCurrentPage copied it.
  std::uint64_t FCurrentPageStamp = 0;
  // The index file's content generation when FCurrentPage was last known
  // to be the cached leaf's copy (taken or fetched and found unchanged).
  std::uint64_t FCurrentPageGeneration = 0;
  // Set while RefreshSteppedRecord reads.
  bool FStepping = false;
  // The run of a forward walk in record order: the visible records after
  // the last one it read through the cache, as far as the cache held them
  // in a row, copied FRecordSize bytes each (Images) while the data file
  // stood at Generation; Next is the first not handed out yet. Length is
  // how many the next run copies: doubled by a run used up, cut back by
  // one a change made stale (a walk that writes as it goes).
  struct TRecordRun {
    std::vector<std::int32_t> Numbers;
    std::vector<std::uint8_t> Images;
    std::size_t Next = 0;
    std::uint64_t Generation = 0;
    std::int32_t Size = 0;
    std::int32_t Length = 8;
  };
  TRecordRun FRecordRun;
  // The key and word field ranges of the statement scope held
  // (key_upkeep.h).
  friend class TKeyUpkeepScope;
  friend class TRecordLocksAheadScope;
  // Within a TRecordLocksAheadScope: a lock takes the bytes of the next
  // visible records with its own (record_locks_ahead.h).
  bool FLocksAhead = false;
  bool LockRecordAhead(std::int32_t RecordToLock);
  TKeyUpkeepRanges FKeyUpkeep;
  void GatherKeyUpkeepRanges();
  // The definition of key field Number as the table holds it, where
  // LoadIndexDefinition would take it from; nullptr for a system field.
  const TFieldDefinition* KeyFieldDefinition(std::uint16_t Number);
  // True when Record holds the same bytes as the current record in every
  // key and word field and the record ID, and the skip may be taken;
  // false says nothing.
  bool KeyFieldsUntouched(const std::uint8_t* Record);
  // The run of a walk over a range of an index: records First ..
  // First + Count - 1 in a row, copied FRecordSize bytes each (Images)
  // while the data file stood at Generation.
  struct TIndexRun {
    std::int32_t First = 0;
    std::int32_t Count = 0;
    std::vector<std::uint8_t> Images;
    std::uint64_t Generation = 0;
    std::int32_t Size = 0;
  };
  TIndexRun FIndexRun;
  // The shared cache's chunks this cursor's walk asked to bring near last
  // (PrefetchAhead).
  TBufferedFile::TChunksAsked FChunksAsked;
  // The last record ReadIntoCurrent read came straight from the shared
  // cache, past the table's (PrefetchAhead's guess for the next ones).
  bool FLastReadPastCache = false;
  // Records read by steps since the cursor last read one any other way.
  std::int64_t FWalkSteps = 0;
  // OpenLocal is positioning the cursor (OpenReadsOneRecord).
  bool FPositioningAtOpen = false;
  // The record number and the data file's content generation of the
  // current record's image as RefreshCurrentRecord read it; 0 when the read
  // changed the generation, came from past the cache, or the image may have
  // been written over since (LockedReadsKept).
  std::int32_t FImageNumber = 0;
  std::uint64_t FImageGeneration = 0;
  std::uint8_t FCurrentPageIndexPos = kUnselectedIndexPos;
  std::int64_t FCurrentPageCopies = 0;
  std::int64_t FTotalReadAheads = 0;
  std::int64_t FTotalSizeReadAheads = 0;
  // The current record's ordinal among the visible records of physical
  // order; 0 when not known.
  mutable std::int32_t FPhysicalOrdinal = 0;
  // --- Streams, import, export and cached updates (cursor_streams.cpp,
  // cursor_import_export.cpp, cursor_cached_updates.cpp) ---------------------
  [[noreturn]] void RaiseTransferError(std::uint16_t Code, std::string_view Message,
                                       std::string_view FieldName = {}) const;
  // The stream's values of one record into RecordBuffer (Store false: read
  // and dropped).
  void ReadStreamValues(TStreamReader& Reader, const TStreamHeader& Header,
                        std::span<const std::uint16_t> Targets, std::uint8_t* RecordBuffer,
                        bool Store);
  void WriteStreamValues(TStreamWriter& Writer, std::uint8_t* RecordBuffer, bool BlobsBlank);
  // Physical order: the record in slot RecordNumber made current, read
  // under change detection.
  void ReadPhysicalRecord(std::int32_t RecordNumber);
  // One change of a change stream applied, with the cache-error protocol.
  void ApplyStreamChange(const TStreamRecordHeader& Header, std::uint8_t* RecordBuffer,
                         std::uint8_t* OldRecordBuffer);
  // The position of a caller's definition among the logical fields (by
  // name, 9985); 0 for a nil entry.
  std::uint16_t LogicalFieldPos(const TFieldDefinition* Definition);
  // Selects, in a new copy, the index of the same name as the real
  // cursor's (physical order stays physical; a copy without that index
  // takes its primary). The copy is positioned by its first read.
  void SelectCachedIndex(TDataCursor& Copy);

  TDataSession* FCacheDataSession = nullptr;
  TDataDirectory* FCacheDataDirectory = nullptr;
  std::unique_ptr<TDataCursor> FCacheDataCursor;
  TClientData FCacheErrorClientData = 0;
  pCacheErrorCallback FCacheErrorCallback = nullptr;
  std::unique_ptr<TCallbackObject> FCallbackRecordObject;
  std::unique_ptr<TCallbackObject> FCacheCallbackRecordObject;

  // Made on first use (ExpServices).
  std::unique_ptr<TCursorExpServices> FExpServices;
  // --- Alter, empty, copy and optimize (private) ---
  struct TAlterState;
  // The work directory of a rebuild, opened in the session: the in-memory
  // one for an in-memory table, else the table's folder when temporary
  // tables live beside the data (or OwnFolder), else the private folder.
  TDataDirectory* OpenWorkDirectory(bool OwnFolder);
  // Finishes a swap of this table that a dead process left half done; a
  // swap whose owner lives is waited for a while, then 11013.
  void RecoverUnfinishedSwap();
  // A swap journal is beside the table.
  bool SwapUnderWay() const;
  // The table's files replaced by the closed table StagedName of Work; the
  // cursor, open exclusively, is closed on the way, once the table's files
  // are held against every other open.
  void SwapInTable(TDataDirectory& Work, const std::string& StagedName, bool KeepBackup);
  void AlterDefinitionsOnly(TAlterState& State);
  void AlterIndexes(TAlterState& State);
  void AlterFull(TAlterState& State);
  // Stores the new field, index and header definitions in place.
  void StoreAlteredDefinitions(TAlterState& State);
  // An index tree's pages back to the free chain, its root 0.
  void FreeIndexTree(std::uint8_t Position);
  // Appends every record this cursor sees to the open Target: target field
  // j takes source field SourceFields[j - 1]. Returns the count.
  std::int32_t CopyRecordsInto(TDataCursor& Target, const std::vector<std::uint16_t>& SourceFields,
                               bool KeepHash);
  // The create parameters of a new table made like this one: locale,
  // versions, password, description, page and block sizes and full-text
  // parameters (the stop words stay this cursor's).
  TCreateTableParams CreateParamsLikeThis();
  // Percent of Done out of Total, reported when it grew by Step.
  void StepProgress(std::int64_t Done, std::int64_t Total, std::uint16_t Step, std::uint16_t& Last);
};

}  // namespace vortaq
