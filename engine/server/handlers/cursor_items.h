// What the record-block, maintenance, BLOB and filter handlers share: the
// cursor a handle names, the position and cursor-info items, items of an
// exact size, table layouts, and the relays of the cursor's progress, log
// and data-lost callbacks to the client.
//
// Every size here comes from the client and is checked before anything is
// allocated or written: an item must have exactly the width it stands for
// (15002 otherwise), counts are bounded by the arrays they fill and by the
// bytes left in the request.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cursor/cursor/data_cursor.h"
#include "server/connection/connection_exchange.h"

namespace vortaq {

class TServerThread;
class TDataEngine;

// The text-index parameters: stop-word count (-1: no list), the words,
// the space characters and the include characters, each set as a text of
// its characters in ascending order.
struct TTextIndexItems {
  bool HasStopWords = false;
  TLocaleStringList StopWords;
  TCharSet SpaceChars{};
  TCharSet IncludeChars{};
};

// Field and index definitions of a create or alter request: the field
// count (2) and that many 768-byte definitions, the index count m (1) and
// the definitions of positions 0 .. m, then that of position 31.
struct TTableLayout {
  std::vector<TFieldDefinition> Fields;
  std::vector<pFieldDefinition> FieldList;
  std::array<TIndexDefinition, kIndexSlots> Indexes{};
  std::array<pIndexDefinition, kIndexSlots> IndexList{};
  std::uint8_t IndexCount = 0;
};

// The items of one request of a connection thread.
// The cursor's state as most replies end with it: record numbers and
// count, the table's variable information, the bookmark, BOF and EOF.
void PackCursorState(TMessageWriter& W, TDataCursor& Cursor);
// One record of a read-ahead as its reply carries it: the result word,
// the cursor state and the record (RecordSize bytes from Record), in one
// stretch of the reply when CursorStateInOnePass, else item by item (the
// same bytes).
void PackRecordGroup(TMessageWriter& W, std::uint16_t Result, TDataCursor& Cursor, const std::uint8_t* Record);
// The table's structure as a client opening it first receives it: its
// read-only flags, the three file headers and every definition (the
// description for clients from 4.16).
void PackStaticTableInfo(TMessageWriter& W, TDataCursor& Cursor, std::int64_t ClientVersion);

class TCursorItems {
 public:
  TCursorItems(TServerThread& Thread, TConnectionExchange& X);

  TMessageReader& Request() { return FExchange.Request(); }
  TMessageWriter& Reply() { return FExchange.Reply(); }

  // The open or closed cursor Handle names, when it belongs to the session
  // the thread serves; 11308 for any other handle.
  TDataCursor& FindCursor(std::uint32_t Handle);
  TDataCursor& UnpackCursor();
  // The same, for requests that need the cursor open (11014 otherwise, as
  // for a file that is not open).
  TDataCursor& UnpackOpenCursor();

  // An item of exactly Size bytes into Buffer (15002 otherwise).
  void UnpackExact(void* Buffer, std::size_t Size);
  std::vector<std::uint8_t> UnpackExact(std::size_t Size);
  // A count the client gives for entries of Width bytes each that follow
  // in the request: 0 .. Limit and within the bytes left, else 15002.
  std::int32_t CheckedCount(std::int64_t Count, std::int64_t Width, std::int64_t Limit);
  [[noreturn]] void BadItems();

  // Bookmark (the cursor's size), WasBOF, WasEOF, then the cursor is put
  // back where the client's stands.
  void UnpackPosition(TDataCursor& Cursor);
  // Record number, physical record number, record count, physical records
  // used, last auto-increment value, last updated, total record count,
  // bookmark, BOF, EOF.
  void PackCursorInfo(TDataCursor& Cursor);

  void UnpackTextIndexParams(TTextIndexItems& Items);
  void PackTextIndexParams(const TLocaleStringList* StopWords, const TCharSet& SpaceChars,
                           const TCharSet& IncludeChars);
  void UnpackFieldDefinitions(TTableLayout& Layout);
  void UnpackTableLayout(TTableLayout& Layout);

 private:
  TServerThread& FThread;
  TConnectionExchange& FExchange;
  TDataEngine& FEngine;
};

// Registers the cursor callbacks asked for, relayed to the client through
// X, and clears every one of them again when it goes, however the request
// ends: a cursor outlives the request and must not call into an exchange
// that is gone.
class TCursorRelays {
 public:
  TCursorRelays(TDataCursor& Cursor, TConnectionExchange& X) : FCursor(Cursor), FExchange(X) {}
  ~TCursorRelays();
  TCursorRelays(const TCursorRelays&) = delete;
  TCursorRelays& operator=(const TCursorRelays&) = delete;

  void Progress(bool Asked);
  void SteppedProgress(bool Asked);
  void Log(bool Asked);
  void DataLost(bool Asked);
  void CacheError(bool Asked);

 private:
  TDataCursor& FCursor;
  TConnectionExchange& FExchange;
};

}  // namespace vortaq
