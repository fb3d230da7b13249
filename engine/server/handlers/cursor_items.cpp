/*
 * Moves cursor data between a client's request or reply and the engine's cursors. Sized items are
 * held against the cursor's sizes and the bytes left in the request, and a mismatch ends the
 * request through BadItems. Outgoing cursor state is read from the cursor first and then written
 * as length-prefixed items into one stretch of the reply, either alone or inside a record group.
 * The relay functions get their exchange back from the client data that TCursorRelays registered,
 * so that object has to live around the cursor call that may fire them. Item order is part of the
 * protocol: a change here needs the same change in the client.
 */
#include "cursor_items.h"

#include <cstring>
#include <vector>

#include "base/engine_error.h"
#include "library/values/stored_value.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "server/handlers/server_thread.h"
#include "server/protocol/request_codes.h"
#include "server/server/database_server.h"
#include "server/sessions/server_session.h"

namespace vortaq {

namespace {

// Clients from 4.16 receive a table's description.
constexpr std::int64_t kVersionStaticDescription = 41600;
// Clients from 4.19 receive whether a cached-update failure is a retry.
constexpr std::int64_t kVersionCacheErrorRetrying = 41900;

// Undoes the cast TCursorRelays makes on registering a callback: the client data is the exchange's
// address, so a function using this must be registered with a live TConnectionExchange.
TConnectionExchange& ExchangeOf(TClientData ClientData) {
  return *reinterpret_cast<TConnectionExchange*>(ClientData);
}

// SendCallback is given a writer and no reader, so no answer is taken from the client and true
// goes back to the cursor whatever happens there. The stepped and log relays work the same way.
bool RelayProgress(TClientData ClientData, std::uint16_t PercentDone) {
  ExchangeOf(ClientData).SendCallback([&](TMessageWriter& W) {
    W.PackWord(CALLBACK_PROGRESS);
    W.PackWord(PercentDone);
  });
  return true;
}

bool RelaySteppedProgress(TClientData ClientData, const std::string& StepText, std::uint16_t PercentDone) {
  ExchangeOf(ClientData).SendCallback([&](TMessageWriter& W) {
    W.PackWord(CALLBACK_STEPPEDPROGRESS);
    W.PackText(StepText);
    W.PackWord(PercentDone);
  });
  return true;
}

bool RelayLog(TClientData ClientData, const std::string& LogMessage) {
  ExchangeOf(ClientData).SendCallback([&](TMessageWriter& W) {
    W.PackWord(CALLBACK_LOG);
    W.PackText(LogMessage);
  });
  return true;
}

// No answer leaves Continue false: nothing is lost that the client did
// not agree to.
bool RelayDataLost(TClientData ClientData, std::uint8_t Cause, std::string& ContextInfo, bool& Continue,
                   bool& StopAsking) {
  // The current values of both flags go out, and the client's answer overwrites them through the
  // references. ContextInfo is sent but never read back.
  bool answered = ExchangeOf(ClientData).WaitingCallback(
      [&](TMessageWriter& W) {
        W.PackWord(CALLBACK_DATALOST);
        W.PackByte(Cause);
        W.PackText(ContextInfo);
        W.PackBoolean(Continue);
        W.PackBoolean(StopAsking);
      },
      [&](TMessageReader& R) {
        Continue = R.UnpackBoolean();
        StopAsking = R.UnpackBoolean();
      });
  // Continue may have come in as true, so a missing answer has to clear it explicitly.
  if (!answered) Continue = false;
  return true;
}

// A record of an applied stream failed: the client's callback decides. No
// answer leaves the response 0, so the failure is raised. The failure's
// own code follows its items: the items alone leave a client only the
// callback's code.
void RelayCacheError(TClientData ClientData, std::int32_t RecordNumber, std::uint16_t RecordSize,
                     std::uint8_t* RecordBuffer, std::uint8_t* OldRecordBuffer, const std::exception& E,
                     std::uint8_t OperationType, bool Retrying, std::uint8_t& Response) {
  TConnectionExchange& X = ExchangeOf(ClientData);
  // Takes the place of a null buffer, so that the message has two record items of RecordSize bytes
  // in either case. Leaving one out would make the client read the record number where it expects
  // a record.
  const std::vector<std::uint8_t> zeros(RecordSize, 0);
  // Null for an exception that is not the engine's own. Such a failure has no engine code, and the
  // last word of the message is then VORTAQ_REMOTEUNKNOWN.
  const auto* engineError = dynamic_cast<const EVORTAQEngineError*>(&E);
  const bool answered = X.WaitingCallback(
      [&](TMessageWriter& W) {
        W.PackWord(CALLBACK_CACHEERROR);
        W.Pack(RecordBuffer != nullptr ? RecordBuffer : zeros.data(), RecordSize);
        W.Pack(OldRecordBuffer != nullptr ? OldRecordBuffer : zeros.data(), RecordSize);
        W.PackInt32(RecordNumber);
        W.PackByte(OperationType);
        // Sent only to clients that expect the item: an older one would take it for the start of
        // the exception and misread the rest of the message.
        if (X.ClientVersion() >= kVersionCacheErrorRetrying) W.PackBoolean(Retrying);
        X.PackException(E);
        W.PackWord(engineError != nullptr ? engineError->ErrorCode() : VORTAQ_REMOTEUNKNOWN);
      },
      [&](TMessageReader& R) {
        Response = R.UnpackByte();
        // A retry comes with the record as the client's handler left it.
        if (Response == 2 && RecordBuffer != nullptr && R.RemainingSize() > 0) {
          // The item goes into a copy first, and the caller's record is replaced only when a full
          // RecordSize bytes came, so a short item leaves the record as it was.
          std::vector<std::uint8_t> record(RecordSize);
          if (R.Unpack(record.data(), RecordSize) == RecordSize) std::memcpy(RecordBuffer, record.data(), RecordSize);
        }
      });
  if (!answered) Response = 0;
}

std::string CharSetText(const TCharSet& Set) {
  std::string text;
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
  // Counting upwards gives the ascending order: a set of b, a and 7 becomes the text 7ab.
  for (int c = 0; c < 256; ++c) {
    if (Set.Contains(static_cast<std::uint8_t>(c))) text += static_cast<char>(c);
  }
  return text;
}

TCharSet CharSetOf(const std::string& Text) {
  TCharSet set{};
  // The cast matters where char is signed: characters from 128 up would otherwise be negative.
  // Order and repeats in the text make no difference to the set.
  for (char c : Text) set.Include(static_cast<std::uint8_t>(c));
  return set;
}

}  // namespace

TCursorItems::TCursorItems(TServerThread& Thread, TConnectionExchange& X)
    : FThread(Thread), FExchange(X), FEngine(Thread.Server().Engine()) {}

// The reader raises 15002 for an item that does not fit; the same code for
// sizes that do not agree with what they describe.
void TCursorItems::BadItems() { FEngine.RaiseError(VORTAQ_UNCOMPRESS); }

TDataCursor& TCursorItems::FindCursor(std::uint32_t Handle) {
  // Handles are looked up only among the cursors this session created.
  TServerSession* session = FThread.Session();
  // A thread without a session has no cursors, so its handles fail with the same error as unknown
  // ones.
  TDataCursor* cursor = session == nullptr ? nullptr : session->FindCursor(Handle);
  if (cursor == nullptr) FEngine.RaiseError(VORTAQ_REMOTEINVREQUEST);
  return *cursor;
}

TDataCursor& TCursorItems::UnpackCursor() {
  // Handles travel as signed 32-bit items; the cast restores those above 2147483647, so that -1 is
  // read as 4294967295.
  return FindCursor(static_cast<std::uint32_t>(Request().UnpackInt32()));
}

TDataCursor& TCursorItems::UnpackOpenCursor() {
  TDataCursor& cursor = UnpackCursor();
  // DataTable is tested along with IsOpen so that callers may dereference it without a test of
  // their own.
  if (!cursor.IsOpen() || cursor.DataTable() == nullptr) FEngine.RaiseError(VORTAQ_OSEBADF);
  return cursor;
}

void TCursorItems::UnpackExact(void* Buffer, std::size_t Size) {
  // Tested before the narrowing below: with a 64-bit size_t, 4294967297 would become 1 and a
  // one-byte item would pass for it.
  if (Size > static_cast<std::size_t>(INT32_MAX)) BadItems();
  const auto size = static_cast<std::int32_t>(Size);
  if (Request().Unpack(Buffer, size) != size) BadItems();
}

std::vector<std::uint8_t> TCursorItems::UnpackExact(std::size_t Size) {
  // The item holds 4 bytes of length besides the bytes themselves.
  if (Size > static_cast<std::size_t>(Request().RemainingSize())) BadItems();
  // Allocated only after Size was found to fit in the bytes left, so the memory taken is bounded
  // by the request's own length.
  std::vector<std::uint8_t> bytes(Size);
  UnpackExact(bytes.data(), Size);
  return bytes;
}

// Tests Count against Limit before multiplying, which bounds the product, and narrows it only once
// it is known to fit. With 79 bytes left, 10 entries of width 8 need 80 and are refused, while 9
// pass. A caller whose entries are separate items adds their 4 length bytes to Width.
std::int32_t TCursorItems::CheckedCount(std::int64_t Count, std::int64_t Width, std::int64_t Limit) {
  if (Count < 0 || Count > Limit || Count * Width > Request().RemainingSize()) BadItems();
  return static_cast<std::int32_t>(Count);
}

void TCursorItems::UnpackPosition(TDataCursor& Cursor) {
  std::array<std::uint8_t, kKeyBufferSize> bookmark{};
  UnpackExact(bookmark.data(), Cursor.GetBookmarkSize());
  // The flags go into locals because the evaluation order of function arguments is not fixed, and
  // reading them inside the call could swap them.
  const bool wasBOF = Request().UnpackBoolean();
  const bool wasEOF = Request().UnpackBoolean();
  Cursor.VerifyBookmarkPosition(bookmark.data(), wasBOF, wasEOF);
}

namespace {

// Writes a length of 4 and then the value, both low byte first, and returns where the next item
// starts. The value 258 gives the bytes 4 0 0 0 2 1 0 0.
std::uint8_t* PutStateWord(std::uint8_t* At, std::uint32_t Value) {
  StoreLE32(At, 4);
  StoreLE32(At + 4, Value);
  return At + 8;
}

// A size of 0 writes the length alone, and memcpy is skipped because it must not be given a null
// pointer even for no bytes.
std::uint8_t* PutStateItem(std::uint8_t* At, const void* Bytes, std::uint32_t Size) {
  StoreLE32(At, Size);
  if (Size > 0) std::memcpy(At + 4, Bytes, Size);
  return At + 4 + Size;
}

}  // namespace

namespace {

// The cursor state's items from At (StateItemsSize bytes): the seven
// numbers, the bookmark, BOF and EOF, each with its length.
std::int32_t StateItemsSize(std::uint16_t BookmarkSize) { return 10 * 4 + 6 * 4 + 8 + BookmarkSize + 2; }

// Writes exactly StateItemsSize bytes and checks no bound, so the two functions must change
// together. A 16-byte bookmark gives 40 bytes of lengths, 24 for the six 32-bit numbers, 8 for
// LastUpdated, 16 for the bookmark and 2 for the flags, 90 in all.
void PutStateItems(std::uint8_t* At, const TDataCursor::TCursorState& State, const std::uint8_t* Bookmark,
                   std::uint16_t BookmarkSize) {
  std::uint8_t* p = At;
  p = PutStateWord(p, static_cast<std::uint32_t>(State.Number));
  p = PutStateWord(p, static_cast<std::uint32_t>(State.Physical));
  p = PutStateWord(p, static_cast<std::uint32_t>(State.Count));
  p = PutStateWord(p, static_cast<std::uint32_t>(State.Used));
  p = PutStateWord(p, static_cast<std::uint32_t>(State.LastAutoInc));
  p = PutStateItem(p, &State.LastUpdated, 8);
  p = PutStateWord(p, static_cast<std::uint32_t>(State.Total));
  p = PutStateItem(p, Bookmark, BookmarkSize);
  const std::uint8_t bof = State.AtBOF ? 1 : 0;
  const std::uint8_t eof = State.AtEOF ? 1 : 0;
  p = PutStateItem(p, &bof, 1);
  PutStateItem(p, &eof, 1);
}

}  // namespace

void PackCursorState(TMessageWriter& W, TDataCursor& Cursor) {
  // Sent after every record of a read-ahead: the values first (reading
  // them may fail), then all ten items in one stretch of the reply.
  TDataCursor::TCursorState state;
  const std::uint16_t bookmarkSize = Cursor.GetBookmarkSize();
  std::array<std::uint8_t, kKeyBufferSize> bookmark;  // GetCursorState fills bookmarkSize bytes
  Cursor.GetCursorState(state, bookmark.data());
  PutStateItems(W.Extend(StateItemsSize(bookmarkSize)), state, bookmark.data(), bookmarkSize);
}

void PackRecordGroup(TMessageWriter& W, std::uint16_t Result, TDataCursor& Cursor, const std::uint8_t* Record) {
  const std::int32_t recordSize = Cursor.RecordSize();
  if (!CursorStateInOnePass()) {
    W.PackWord(Result);
    PackCursorState(W, Cursor);
    W.Pack(Record, recordSize);
    return;
  }
  TDataCursor::TCursorState state;
  const std::uint16_t bookmarkSize = Cursor.GetBookmarkSize();
  std::array<std::uint8_t, kKeyBufferSize> bookmark;
  // Called before the reply is extended, so that a failure here adds no part of this group to it.
  Cursor.GetCursorState(state, bookmark.data());
  const std::int32_t stateSize = StateItemsSize(bookmarkSize);
  // The result, the state and the record: every byte of the stretch is
  // written below.
  std::uint8_t* p = W.Extend(6 + stateSize + 4 + recordSize);
  // The result laid out as a word item: a length of 2, then the low byte and the high byte, so
  // 0x1234 is stored as 34 12. These are the 6 bytes ahead of the state.
  StoreLE32(p, 2);
  p[4] = static_cast<std::uint8_t>(Result);
  p[5] = static_cast<std::uint8_t>(Result >> 8);
  PutStateItems(p + 6, state, bookmark.data(), bookmarkSize);
  // Moves to the record's length field; with a 16-byte bookmark that is offset 6 + 90 = 96 of the
  // stretch.
  p += 6 + stateSize;
  StoreLE32(p, static_cast<std::uint32_t>(recordSize));
  if (recordSize > 0) std::memcpy(p + 4, Record, static_cast<std::size_t>(recordSize));
}

void PackStaticTableInfo(TMessageWriter& W, TDataCursor& Cursor, std::int64_t ClientVersion) {
  TDataTable& table = *Cursor.DataTable();
  const std::uint8_t rights = Cursor.DataDirectory().ServerRights();
  // The rights are bit numbers, and the mask joins the three kinds of write. If the directory
  // grants none of them the first flag says read-only; if it grants even one, the table's own
  // ReadOnly decides.
  const std::uint8_t writes = (1u << drInsert) | (1u << drUpdate) | (1u << drDelete);
  W.PackBoolean(table.ReadOnly() || (rights & writes) == 0);
  W.PackBoolean(table.MarkedReadOnly());
  TDataHeader data;
  table.DataFile().GetHeader(data);
  std::uint8_t stored[kDataHeaderSize];
  WriteDataHeader(data, stored);
  W.Pack(stored, kDataHeaderSize);
  if (ClientVersion >= kVersionStaticDescription) W.PackText(table.Description());
  // Field positions start at 1. The client learns how many definitions follow from the FieldCount
  // in the header just sent, so the header has to go first.
  for (std::uint16_t i = 1; i <= data.FieldCount; ++i) {
    W.Pack(table.GetFieldDefinitionByPos(static_cast<std::int16_t>(i)), kFieldDefinitionSize);
  }
  TIndexHeader index;
  table.IndexFile().GetHeader(index);
  std::uint8_t indexStored[kIndexHeaderSize];
  WriteIndexHeader(index, indexStored);
  W.Pack(indexStored, kIndexHeaderSize);
  // Position 0 is sent besides the counted ones, so an IndexCount of 2 sends positions 0, 1 and 2.
  // The second test stops short of the last slot, which follows on its own and would otherwise go
  // out twice.
  for (std::uint8_t i = 0; i <= index.IndexCount && i < kIndexSlots - 1; ++i) {
    W.Pack(table.GetIndexDefinition(i), kIndexDefinitionSize);
  }
  W.Pack(table.GetIndexDefinition(kIndexSlots - 1), kIndexDefinitionSize);
  TBlobHeader blob;
  table.BlobFile().GetHeader(blob);
  std::uint8_t blobStored[kBlobHeaderSize];
  WriteBlobHeader(blob, blobStored);
  W.Pack(blobStored, kBlobHeaderSize);
}

void TCursorItems::PackCursorInfo(TDataCursor& Cursor) { PackCursorState(Reply(), Cursor); }

void TCursorItems::UnpackTextIndexParams(TTextIndexItems& Items) {
  TMessageReader& r = Request();
  const std::int32_t count = r.UnpackInt32();
  // Only -1 means that there is no list; 0 is a list without words. Other negative counts set the
  // flag but are then refused by CheckedCount.
  Items.HasStopWords = count != -1;
  if (Items.HasStopWords) {
    // Each word is an item of at least 4 bytes.
    CheckedCount(count, 4, INT32_MAX);
    for (std::int32_t i = 0; i < count; ++i) Items.StopWords.Add(r.UnpackText());
  }
  Items.SpaceChars = CharSetOf(r.UnpackText());
  Items.IncludeChars = CharSetOf(r.UnpackText());
}

void TCursorItems::PackTextIndexParams(const TLocaleStringList* StopWords, const TCharSet& SpaceChars,
                                       const TCharSet& IncludeChars) {
  TMessageWriter& W = Reply();
  // Keeps a missing list (-1) apart from an empty one (0), as UnpackTextIndexParams expects.
  W.PackInt32(StopWords != nullptr ? StopWords->Count() : -1);
  if (StopWords != nullptr) {
    for (int i = 0; i < StopWords->Count(); ++i) W.PackText(StopWords->Strings(i));
  }
  W.PackText(CharSetText(SpaceChars));
  W.PackText(CharSetText(IncludeChars));
}

void TCursorItems::UnpackFieldDefinitions(TTableLayout& Layout) {
  // Each definition takes its own size and a 4-byte length: at 768 bytes apiece, 10 fields need
  // 7720 bytes left in the request, or the call fails before Fields is resized.
  const std::int32_t count =
      CheckedCount(Request().UnpackWord(), sizeof(TFieldDefinition) + 4, kMaxFieldDefinitions);
  Layout.Fields.resize(static_cast<std::size_t>(count));
  for (TFieldDefinition& field : Layout.Fields) UnpackExact(&field, sizeof field);
  Layout.FieldList.clear();
  // The pointers lead into Fields, which has its final size by now; resizing it later would leave
  // them dangling.
  for (TFieldDefinition& field : Layout.Fields) Layout.FieldList.push_back(&field);
}

void TCursorItems::UnpackTableLayout(TTableLayout& Layout) {
  UnpackFieldDefinitions(Layout);
  // The limit keeps the loop below the last slot, which is read separately. A count of 2 reads
  // positions 0, 1 and 2; the check covers only the counted definitions, and UnpackExact refuses a
  // request that ends before the rest.
  const std::int32_t count = CheckedCount(Request().UnpackByte(), sizeof(TIndexDefinition) + 4, kIndexSlots - 2);
  Layout.IndexCount = static_cast<std::uint8_t>(count);
  Layout.IndexList.fill(nullptr);
  for (std::int32_t i = 0; i <= count; ++i) {
    UnpackExact(&Layout.Indexes[static_cast<std::size_t>(i)], sizeof(TIndexDefinition));
    Layout.IndexList[static_cast<std::size_t>(i)] = &Layout.Indexes[static_cast<std::size_t>(i)];
  }
  UnpackExact(&Layout.Indexes[kIndexSlots - 1], sizeof(TIndexDefinition));
  // IndexList points into Layout itself, so a copied or moved layout would still point at the
  // original's definitions.
  Layout.IndexList[kIndexSlots - 1] = &Layout.Indexes[kIndexSlots - 1];
}

// Clears all five without tracking which were asked for. A relay method added to the class needs
// its line here too.
TCursorRelays::~TCursorRelays() {
  FCursor.SetProgressCallback(0, nullptr);
  FCursor.SetSteppedProgressCallback(0, nullptr);
  FCursor.SetLogCallback(0, nullptr);
  FCursor.SetDataLostCallback(0, nullptr);
  FCursor.SetCacheErrorCallback(0, nullptr);
}

// With Asked false a null function is registered, which replaces a relay set earlier. The other
// four methods do the same for their callbacks.
void TCursorRelays::Progress(bool Asked) {
  FCursor.SetProgressCallback(reinterpret_cast<TClientData>(&FExchange), Asked ? &RelayProgress : nullptr);
}

void TCursorRelays::SteppedProgress(bool Asked) {
  FCursor.SetSteppedProgressCallback(reinterpret_cast<TClientData>(&FExchange),
                                     Asked ? &RelaySteppedProgress : nullptr);
}

void TCursorRelays::Log(bool Asked) {
  FCursor.SetLogCallback(reinterpret_cast<TClientData>(&FExchange), Asked ? &RelayLog : nullptr);
}

void TCursorRelays::DataLost(bool Asked) {
  FCursor.SetDataLostCallback(reinterpret_cast<TClientData>(&FExchange), Asked ? &RelayDataLost : nullptr);
}

void TCursorRelays::CacheError(bool Asked) {
  FCursor.SetCacheErrorCallback(reinterpret_cast<TClientData>(&FExchange), Asked ? &RelayCacheError : nullptr);
}

}  // namespace vortaq
