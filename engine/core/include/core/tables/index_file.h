// TIndexFile: a table's index file (".idx"), its header and index
// definitions, and the pages of its B-trees through the block cache.
//
// Layout (integers little-endian, nothing aligned):
//
//   offset            size                   contents
//   0                 512                    TIndexHeader
//   512               24576 (32 * 768)       definition slots 0 .. 31
//   25088 (0x6200)    IndexPageSize each     pages 1, 2, 3, ... (index_page.h)
//
// Slot 0 holds the primary index, slots 1 .. IndexCount the secondary
// indexes in the order they were added, slots IndexCount + 1 .. 30 zeros,
// slot 31 the full-text index ("Sys Text"). The automatic primary index has
// an empty name, is unique, has the one key field -1 (the record ID), KeySize
// 5, no descending fields, no compression, and keeps key statistics; the
// table reports AutoPrimaryIndex while slot 0's first key field is -1.
//
// In an encrypted table the header is enciphered as one run of 512 bytes,
// the definition area as one run of 24576 bytes and each page on its own,
// all with the table cipher; the copies in memory stay plain.
//
// Free pages form a stack through their RightNumber, its head NextFreePage;
// a new page is the head, or NextEndingPage (a page appended) when the
// stack is empty. The cursor pushes and pops pages.
//
// Header state:
//  1. Every change of a header field sets IsDirty (setters only when the
//     value changes); ReadHeader, CheckForChanges and a header write clear
//     it. WriteHeader writes only when dirty or forced, raising UpdateStamp.
//  2. FIndexesAreDirty is set when the definitions change and cleared when
//     they are read or written.
//  3. IndexCount is at most 30; a header read with more is refused (8961)
//     when the file is opened, and never lets a slot beyond 30 be touched.
// Header and definition transfers run under the file's section lock;
// everything else under the table locks of the caller.
//
// Adding and removing indexes check before they change anything: a
// refused index leaves header and slots as they were.
//
// Header check (CheckHeader), at open; every failed test raises 8961:
//  1. NextFreePage a valid page number;
//  2. each slot 0 .. IndexCount: a secondary index has a name that begins
//     with a letter, "_" or a byte 128-254, of at most 60 characters, that
//     no other secondary index has (trimmed, ignoring case); the primary
//     index has no name, is unique and has a first key field; 1 .. 128 key
//     fields; their walk (below) finds no gap, no unknown field and no BLOB
//     field, and a key of 1 .. 4106 bytes of which three fit a page; a
//     KeySize of that key (+ 4 when not unique), which keys are built and
//     compared with; valid root and data-root pages;
//  3. slot 31: at most 128 key fields, the name "Sys Text" (ignoring case),
//     KeySize 68, full key compression, no key statistics, key fields (up
//     to the first 0, no gap) that are strings or memos, valid root and
//     data-root pages.
// The walk of a key-field list: from entry 1, a 0 ends it when the entry
// after it is 0 too (or it is entry 128) and is a gap otherwise; -1 (the
// record ID) adds 5 bytes to the key, -2 (the record hash) 17, a field
// its key size + 1.
// RepairHeader runs these tests, per finding one line (index_file_check.cpp
// gives the lines): what the check refuses, a verification finds. A name's
// first character is tested as stored; a key field of a type the index
// cannot hold counts as an unknown field. A repair removes unknown or gap
// key-field entries (their descending flags with them) and walks on from
// the same entry, mends names (every new name
// unique among the secondary indexes), the primary index, key sizes, key
// field counts and the full-text definition, and removes every index
// whose key cannot be, from the last to the first (the primary index
// becomes the automatic one). It leaves the free-page, root and data-root
// pointers alone: a false result makes the cursor's repair empty the file
// and rebuild every index, which replaces them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "base/data_types.h"
#include "core/buffers/buffered_file.h"
#include "core/tables/kept_definitions.h"
#include "core/tables/index_page.h"

namespace vortaq {

class TDataFile;

inline constexpr std::int32_t kIndexHeaderSize = 512;
inline constexpr std::int32_t kIndexDefinitionSize = 768;
inline constexpr std::int32_t kIndexSlots = 32;
inline constexpr std::int32_t kIndexDefinitionAreaSize = kIndexSlots * kIndexDefinitionSize;
inline constexpr std::int64_t kIndexFileHeaderSize = 0x6200;
// Slots: the primary index, the last secondary index, the full-text index.
inline constexpr std::uint8_t kPrimaryIndexSlot = 0;
inline constexpr std::uint8_t kMaxSecondaryIndexes = 30;
inline constexpr std::uint8_t kTextIndexSlot = 31;
// Definition positions of pages that belong to no index.
inline constexpr std::uint8_t kNoIndexPosition = 128;
inline constexpr std::uint8_t kNoIndexPosition2 = 255;
inline constexpr std::string_view kTextIndexName = "Sys Text";
// The full-text index's fixed key size and compression.
inline constexpr std::uint16_t kTextIndexKeySize = 68;
// The longest key, before the record ID of a non-unique index.
inline constexpr std::int64_t kMaxKeyLength = 4106;
// A page holds at least three keys: the page sizes an index file can work
// with hold three keys of one byte after the page header, at most 65536.
inline constexpr std::int64_t kMinIndexPageSize = kPageHeaderSize + 3;
inline constexpr std::int64_t kMaxIndexPageSize = 65536;
constexpr bool UsableIndexPageSize(std::int64_t IndexPageSize) {
  return IndexPageSize >= kMinIndexPageSize && IndexPageSize <= kMaxIndexPageSize;
}

static_assert(kIndexHeaderSize + kIndexDefinitionAreaSize == kIndexFileHeaderSize);
static_assert(sizeof(TIndexDefinition) == kIndexDefinitionSize);

#pragma pack(push, 1)

struct TIndexHeader {
  std::int32_t UpdateStamp;  // raised by every header write
  std::uint8_t EmptySpace1[4];
  std::uint8_t VersionNum;                  // 6
  std::uint8_t FileSignature[16];           // MD5 of the engine's signature text
  std::int32_t NextFreePage;                // head of the free-page stack, 0 when empty
  std::int32_t NextEndingPage;              // pages in the file + 1
  std::uint8_t IndexCount;                  // secondary indexes, 0 .. 30
  std::int32_t RootPages[kIndexSlots];      // root page per slot, 0 an empty tree
  std::int32_t DataRootPages[kIndexSlots];  // first data page per slot (31 only)
  std::uint8_t IsDirty;                     // as it stood when written; means nothing to readers
  // 1 from the emptying of the trees by a repair until the last key of
  // their rebuild is written: a table whose rebuild was cut short opens
  // for REPAIR TABLE only. 0 in files of engines that left it empty.
  std::uint8_t RebuildPending;
  std::uint8_t EmptySpace2[220];
};

#pragma pack(pop)

static_assert(sizeof(TIndexHeader) == kIndexHeaderSize);
static_assert(offsetof(TIndexHeader, UpdateStamp) == 0);
static_assert(offsetof(TIndexHeader, EmptySpace1) == 4);
static_assert(offsetof(TIndexHeader, VersionNum) == 8);
static_assert(offsetof(TIndexHeader, FileSignature) == 9);
static_assert(offsetof(TIndexHeader, NextFreePage) == 25);
static_assert(offsetof(TIndexHeader, NextEndingPage) == 29);
static_assert(offsetof(TIndexHeader, IndexCount) == 33);
static_assert(offsetof(TIndexHeader, RootPages) == 34);
static_assert(offsetof(TIndexHeader, DataRootPages) == 162);
static_assert(offsetof(TIndexHeader, IsDirty) == 290);
static_assert(offsetof(TIndexHeader, RebuildPending) == 291);
static_assert(offsetof(TIndexHeader, EmptySpace2) == 292);

// The one reader and the one writer of the stored header (the layout is
// the machine's own: little-endian, packed); enciphering is the file's.
inline void ReadIndexHeader(const std::uint8_t* Stored, TIndexHeader& Header) {
  std::memcpy(&Header, Stored, sizeof Header);
}
inline void WriteIndexHeader(const TIndexHeader& Header, std::uint8_t* Stored) {
  std::memcpy(Stored, &Header, sizeof Header);
}

// The automatic primary index.
TIndexDefinition AutoPrimaryIndexDefinition();

class TIndexFile : public TBufferedFile {
 public:
  // DataFile is the table's data file, whose header gives the page size
  // and the encryption and whose definitions name the key fields.
  TIndexFile(TOwningTable& Owner, TDataFile& DataFile, TDataEngine* Engine = nullptr);
  ~TIndexFile() override;

  // Opens the file and reads its header and definitions: 12035 for an
  // older version, 12036 for a newer one or a foreign signature, 8961 for
  // more than 30 secondary indexes. A failed open leaves the file open
  // for the caller to close.
  void OpenFile() override;
  // Clears the slots, then closes.
  void CloseFile() override;
  // A new file: empty header and slots, version 6, the current signature,
  // NextEndingPage 1, dirty. The creator then adds the indexes, the
  // full-text definition (SetIndexDefinition(31, ...)), and calls
  // WriteHeader(true), WriteIndexDefinitions(true) and InitializeBuffers.
  void CreateFile() override;

  std::unique_ptr<TBuffer> CreateBuffer() override;
  // 8965.
  [[noreturn]] void BufferError() override;
  void IncIOBlocksUsed() override;
  std::int32_t GetMaxBuffers() override;
  std::int32_t GetIOBlockSize() override;
  std::int32_t GetBufferSize() override;
  std::int64_t GetHeaderSize() override;
  std::int32_t GetIOBlocksUsed() override;
  std::int32_t GetLastUpdateStamp() override;
  std::uint8_t GetMRUBuffers() override;
  std::uint8_t GetBufferExpand() override;
  void ReadHeader() override;
  bool WriteHeader(bool ForceHeader) override;
  void UpdateHeaderStamp() override;
  // Cuts every page and empties every tree: no free pages, NextEndingPage
  // 1, all roots 0. IndexCount, the definitions and the stamp go on.
  void ClearHeader() override;
  // The rebuild mark of a repair (see TIndexHeader::RebuildPending).
  void SetRebuildPending(bool Value) {
    FHeader.RebuildPending = Value ? 1 : 0;
    MarkHeaderDirty();
  }
  bool RebuildPending() const { return FHeader.RebuildPending != 0; }
  bool CheckForChanges() override;
  // See the header check above: 8961.
  void CheckHeader() override;
  bool RepairHeader(TReadingCursor* DataCursor, bool VerifyOnly) override;

  // --- Header ---------------------------------------------------------------

  void GetHeader(TIndexHeader& Header) const { Header = FHeader; }
  // A remote table's copy of the server's header (it is never written).
  void SetHeader(const TIndexHeader& Header) { FHeader = Header; }
  bool HeaderIsDirty() const { return FHeader.IsDirty != 0; }
  bool IndexesAreDirty() const { return FIndexesAreDirty; }
  std::uint8_t VersionNum() const { return FHeader.VersionNum; }
  // In the table's encryption (the data header's).
  bool Encrypted() const;
  std::int32_t IndexPageSize() const;

  std::uint8_t IndexCount() const { return FHeader.IndexCount; }
  void SetIndexCount(std::uint8_t Value);
  bool AutoPrimaryIndex() const;

  // Slot positions 0 .. 31; any other raises 9985.
  std::int32_t GetRootPageNumber(std::uint8_t IndexPos);
  void SetRootPageNumber(std::uint8_t IndexPos, std::int32_t Value);
  std::int32_t GetDataRootPageNumber(std::uint8_t IndexPos);
  void SetDataRootPageNumber(std::uint8_t IndexPos, std::int32_t Value);

  // The head of the free-page stack, or NextEndingPage when it is empty.
  std::int32_t GetNextFreePageNumber() const;
  void SetNextFreePageNumber(std::int32_t Value);
  // 0, or 1 .. NextEndingPage - 1.
  bool ValidPageNumber(std::int32_t PageNumber) const;

  // --- Definitions ----------------------------------------------------------

  // Slots 0 .. IndexCount and 31 from the file (the others become zeros).
  void ReadIndexDefinitions();
  // As the data file's (data_file.h): the next OpenFile leaves the
  // definitions for ReadDefinitionsLater, which takes the kept ones when
  // both files' headers as last read are the ones they were kept under.
  void SetDefinitionsLater(bool Later) { FDefinitionsLater = Later; }
  void ReadDefinitionsLater();
  bool IndexesDirty() const { return FIndexesAreDirty; }
  // Writes slots 0 .. IndexCount and 31 (zeros between) when the
  // definitions changed or Force; true when it wrote.
  bool WriteIndexDefinitions(bool Force);
  // Every slot zeros. With touched slots only (the default) just the slots
  // written or handed out since the last clearing are zeroed, the others
  // being zeros already; process-wide, off zeroes all 32 (the benchmark's
  // comparison).
  void ClearIndexDefinitions();
  static void SetClearTouchedSlotsOnly(bool On);
  // Lazy slots (the default): a new index file leaves its 32 definition
  // slots unwritten and zeroes each at its first use (SlotAt), a result
  // table using two of them; process-wide, off zeroes all 32 when the
  // object is made.
  static void SetLazySlotZeroing(bool On);

  // Slot IndexPos (0 .. 31; any other raises 9985).
  TIndexDefinition* GetIndexDefinition(std::uint8_t IndexPos);
  // Takes the name (cut to 60 characters), sizes, flags, key fields and
  // descending fields of Buffer into slot IndexPos; IndexChanged 0, the
  // reserved bytes zero, the slot's tree empty. Foreign-key members and
  // RemoveIndex stay.
  void SetIndexDefinition(std::uint8_t IndexPos, const TIndexDefinition& Buffer);
  // Takes only the name (cut to 60), key fields and descending fields.
  void UpdateIndexDefinition(std::uint8_t IndexPos, const TIndexDefinition& Buffer);

  // Slot 0 becomes the given index, unique, with an empty tree: 9993 when
  // slot 0 holds an index of the table's own already, 9487 for more than
  // 128 key fields, 12292 for a BLOB key field (naming it).
  void AddPrimaryIndex(const TIndexDefinition& NewIndexDefinition);
  // The next slot becomes the given index, with an empty tree: 9487 when
  // 30 exist or for more than 128 key fields, 10010 for an empty name,
  // 10022 for a name that does not begin with a letter, "_" or a byte
  // 128-254, 10027 for the trimmed name of another secondary index
  // (ignoring case), 12292 for a BLOB key field. Errors name the index.
  void AddSecondaryIndex(const TIndexDefinition& NewIndexDefinition);
  // AdjustIndexDefinitions with a secondary slot: the later slots and their
  // trees move down one, IndexCount - 1. Otherwise the slot's tree is
  // emptied, and slot 0 becomes the automatic primary index. The pages of
  // the removed tree are the cursor's to free.
  void DeleteIndex(std::uint8_t IndexPos, bool AdjustIndexDefinitions);
  // One of slots 0 .. IndexCount is named NewName, ignoring case.
  bool IndexExists(std::string_view NewName) const;

  TDataFile& DataFile() const { return FDataFile; }

 private:
  void MarkHeaderDirty() { FHeader.IsDirty = 1; }
  void CheckPosition(std::uint8_t IndexPos);
  // The slots in use below slot 31: 0 .. min(IndexCount, 30).
  std::int32_t UsedSlots() const;
  // 12292 when one of the definition's key fields is a BLOB field.
  void CheckKeyFields(const TIndexDefinition& Definition, std::string_view IndexName);
  [[noreturn]] void RaiseIndexError(std::uint16_t Code, std::string_view IndexName,
                                    std::string_view FieldName = {});
  // The data file's definition that carries FieldNum (the first one);
  // null when none does. Looks, changes nothing.
  const TFieldDefinition* FindKeyField(std::uint16_t FieldNum) const;

  std::vector<std::uint8_t> ReadStoredDefinitions();
  void TakeIndexDefinitions(const std::vector<std::uint8_t>& Stored);

  TDataFile& FDataFile;
  TIndexHeader FHeader{};
  std::array<std::uint8_t, kIndexHeaderSize> FStoredHeader{};
  bool FDefinitionsLater = false;
  TKeptDefinitions FKeptDefinitions;
  bool FIndexesAreDirty = false;
  // Every access to a slot goes through SlotAt, which zeroes a slot still
  // unset since construction (a bit of FUnsetSlots) first. Mutable: a
  // const look zeroes too; the object is used on one thread at a time.
  mutable std::array<TIndexDefinition, kIndexSlots> FIndexDefinitions;
  mutable std::uint32_t FUnsetSlots = 0;
  TIndexDefinition& SlotAt(std::int32_t Pos) const {
    const std::uint32_t bit = std::uint32_t{1} << Pos;
    if ((FUnsetSlots & bit) != 0) {
      std::memset(static_cast<void*>(&FIndexDefinitions[Pos]), 0, sizeof(TIndexDefinition));
      FUnsetSlots &= ~bit;
    }
    return FIndexDefinitions[Pos];
  }
  // A bit per slot that may hold anything but zeros: set by every write
  // of a slot and by every pointer to one handed out, cleared with them.
  std::uint32_t FTouchedSlots = 0;
  void Touch(std::int32_t Slot) { FTouchedSlots |= std::uint32_t{1} << Slot; }
};

}  // namespace vortaq
