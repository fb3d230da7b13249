// A remote cursor's requests: the request bracket with its callback loop,
// the cursor state items, and the cursor's own copy of a reply that
// read-ahead serves from (contracts in cursor/cursor/cursor_request.h and
// data_cursor.h).
#include <algorithm>
#include "base/fast_paths.h"
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "base/abort.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/cursor_request.h"
#include "cursor/cursor/data_cursor.h"
#include "library/values/stored_value.h"

namespace vortaq {

namespace {

// Request codes that leave the cursor where it stands.
constexpr std::uint16_t kNonMovingRequests[] = {310, 320, 400, 410, 420, 430, 440, 640, 650,
                                                660, 670, 680, 690, 700, 710, 720, 730, 780};

// The cursor state's seven numbers, each its own item: five words, the
// double of the last update and the total count, 32 bytes in all.
constexpr std::int32_t kCursorInfoNumbers = 7;
constexpr std::int32_t kCursorInfoNumberBytes = 32;
constexpr std::int32_t kCursorInfoWidths[kCursorInfoNumbers] = {4, 4, 4, 4, 4, 8, 4};
constexpr std::int32_t kCursorInfoOffsets[kCursorInfoNumbers] = {0, 4, 8, 12, 16, 20, 28};

// The largest reply a scan's growing read-ahead asks for: a few hundred
// records of a common table, a few request per thousand.
constexpr std::int64_t kReadAheadReplyBytes = 256 * 1024;

}  // namespace

void SetCursorStateInOnePass(bool On) {
  SetFastPath(TFastPath::CursorStateInOnePass, On);
}

bool CursorStateInOnePass() {
  return FastPathOn(TFastPath::CursorStateInOnePass);
}

void SetRemoteGroupsInOnePass(bool On) {
  SetFastPath(TFastPath::RemoteGroupsInOnePass, On);
}

bool RemoteGroupsInOnePass() {
  return FastPathOn(TFastPath::RemoteGroupsInOnePass);
}

bool IsNonMovingRequest(std::uint16_t RequestCode) {
  for (std::uint16_t code : kNonMovingRequests) {
    if (code == RequestCode) return true;
  }
  return false;
}

// --- The request bracket ----------------------------------------------------------------

TCursorRequest::TCursorRequest(TDataCursor& Cursor, std::uint16_t RequestCode)
    : FCursor((Cursor.CheckServerTwin(RequestCode), Cursor)),
      FRequestCode(RequestCode),
      FRequest(Cursor.DataSession(), RequestCode) {
  if (RequestCode != REQUEST_CREATECURSOR) FRequest.PackInt32(Cursor.FRemoteID);
}

TCursorRequest::TCursorRequest(TDataCursor& Cursor, TReceivedReply Reply)
    : FCursor(Cursor), FRequestCode(0), FRequest(Cursor.DataSession(), Reply) {}

void TCursorRequest::PackInt64(std::int64_t Value) {
  std::uint8_t bytes[8];
  StoreLE32(bytes, static_cast<std::uint32_t>(Value));
  StoreLE32(bytes + 4, static_cast<std::uint32_t>(static_cast<std::uint64_t>(Value) >> 32));
  Pack(bytes, 8);
}

std::int64_t TCursorRequest::UnpackInt64() {
  std::uint8_t bytes[8];
  UnpackFixed(bytes, 8);
  return static_cast<std::int64_t>(LoadLE32(bytes) |
                                   (static_cast<std::uint64_t>(LoadLE32(bytes + 4)) << 32));
}

void TCursorRequest::PackPosition() {
  PackPosition(FCursor);
}

void TCursorRequest::PackPosition(const TDataCursor& Other) {
  Pack(Other.FBookmarkBuffer.data(), Other.GetBookmarkSize());
  PackBoolean(Other.FBOF);
  PackBoolean(Other.FEOF);
}

void TCursorRequest::PackRecord(const std::uint8_t* RecordBuffer) {
  Pack(RecordBuffer, FCursor.FRecordSize);
}

void TCursorRequest::UnpackFixed(void* Buffer, std::int32_t Width) {
  if (Client().Unpack(Buffer, Width) != Width) FCursor.RaiseError(VORTAQ_UNCOMPRESS);
}

std::int32_t TCursorRequest::Unpack(void* Buffer, std::int32_t Capacity) {
  return Client().Unpack(Buffer, Capacity);
}

void TCursorRequest::UnpackRecord(std::uint8_t* RecordBuffer) {
  if (RecordBuffer == nullptr) {
    if (Client().SkipUnpack() != FCursor.FRecordSize) FCursor.RaiseError(VORTAQ_UNCOMPRESS);
    return;
  }
  UnpackFixed(RecordBuffer, FCursor.FRecordSize);
}

void TCursorRequest::UnpackCursorInfo() {
  FCursor.ReadCursorInfo(
      [](void* Context, void* Buffer, std::int32_t Width) {
        static_cast<TCursorRequest*>(Context)->UnpackFixed(Buffer, Width);
      },
      this);
}

bool TCursorRequest::UnpackStaticTableInfo(bool CompareOnly) {
  const bool readOnly = UnpackBoolean();
  const bool markedReadOnly = UnpackBoolean();
  std::uint8_t dataHeader[kDataHeaderSize];
  UnpackFixed(dataHeader, kDataHeaderSize);
  TDataHeader header;
  ReadDataHeader(dataHeader, header);
  // The header carries the description too.
  if (FCursor.RemoteEngineVersion() >= kVersionStaticDescription) UnpackText();
  if (header.FieldCount > kMaxFieldDefinitions) FCursor.RaiseError(VORTAQ_UNCOMPRESS);
  std::vector<TFieldDefinition> fields(header.FieldCount);
  for (TFieldDefinition& field : fields) UnpackFixed(&field, kFieldDefinitionSize);
  std::uint8_t indexHeader[kIndexHeaderSize];
  UnpackFixed(indexHeader, kIndexHeaderSize);
  TIndexHeader indexes;
  ReadIndexHeader(indexHeader, indexes);
  if (indexes.IndexCount >= kIndexSlots - 1) FCursor.RaiseError(VORTAQ_UNCOMPRESS);
  std::vector<TIndexDefinition> definitions(kIndexSlots);
  for (std::int32_t i = 0; i <= indexes.IndexCount; ++i) {
    UnpackFixed(&definitions[static_cast<std::size_t>(i)], kIndexDefinitionSize);
  }
  UnpackFixed(&definitions[kIndexSlots - 1], kIndexDefinitionSize);
  std::uint8_t blobHeader[kBlobHeaderSize];
  UnpackFixed(blobHeader, kBlobHeaderSize);
  TDataTable& table = FCursor.Table();
  if (CompareOnly) {
    // The stored definitions, which only a change of structure alters;
    // counts and stamps change with every write.
    if (header.FieldCount != table.FieldCount() || indexes.IndexCount != table.IndexCount()) return false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const TFieldDefinition* own = table.GetFieldDefinitionByPos(static_cast<std::int16_t>(i + 1));
      if (own == nullptr || std::memcmp(own, &fields[i], kFieldDefinitionSize) != 0) return false;
    }
    for (std::int32_t i = 0; i < kIndexSlots; ++i) {
      if (i > indexes.IndexCount && i != kIndexSlots - 1) continue;
      const TIndexDefinition* own = table.GetIndexDefinition(static_cast<std::uint8_t>(i));
      if (own == nullptr ||
          std::memcmp(own, &definitions[static_cast<std::size_t>(i)], kIndexDefinitionSize) != 0) {
        return false;
      }
    }
    return true;
  }
  table.LoadRemoteStructure(readOnly, markedReadOnly, dataHeader, fields, indexHeader, definitions, blobHeader);
  return true;
}

void TCursorRequest::Exchange(bool CopyReply) {
  TRemoteClient& client = Client();
  client.EndPack();
  if (!IsNonMovingRequest(FRequestCode)) client.GetLastRequestHeader(FCursor.FLastRequestHeader);
  ++FCursor.FRemoteRequestCount;
  const std::uint16_t callback = client.SendReceive();
  std::exception_ptr failure;
  if (client.GetResultCode() == VORTAQ_REMOTECALLBACK) failure = ServeCallbacks(callback);
  if (failure) {
    // The caller's handler failed: that is the operation's error, as it
    // is locally; what the server read ahead meanwhile is not kept.
    FCursor.DiscardLocalReply();
    std::rethrow_exception(failure);
  }
  if (CopyReply) FCursor.CopyReceiveBuffer(client);
  if (client.GetResultCode() != 0) {
    // An error reply is no read-ahead: the next read asks again.
    FCursor.DiscardLocalReply();
    client.CheckForException();
  }
}

void TCursorRequest::Answer(const std::uint8_t* Items, std::int32_t Count, const std::vector<std::uint8_t>& Block) {
  TRemoteClient& client = Client();
  client.BeginPack(REQUEST_CALLBACKRESPONSE_CODE);
  for (std::int32_t i = 0; i < Count; ++i) client.Pack(Items + i, 1);
  if (!Block.empty()) client.Pack(Block.data(), static_cast<std::int32_t>(Block.size()));
  client.EndPack();
  client.Send();
}

std::exception_ptr TCursorRequest::ServeCallbacks(std::uint16_t Callback) {
  TRemoteClient& client = Client();
  TDataCursor& cursor = FCursor;
  const std::int32_t recordSize = cursor.FRecordSize;
  // The server waits for an answer to every question: a handler that
  // fails must not leave the exchange, or the next request would be read
  // as the answer. The first failure is kept, later questions go unasked
  // with their refusing answers, and the caller raises it at the end.
  std::exception_ptr failure;
  auto run = [&failure](const auto& Handler) {
    if (failure) return false;
    try {
      Handler();
      return true;
    } catch (...) {
      failure = std::current_exception();
      return false;
    }
  };
  while (client.GetResultCode() == VORTAQ_REMOTECALLBACK) {
    switch (Callback) {
      case kCursorCallbackFilter: {
        std::vector<std::uint8_t> record(static_cast<std::size_t>(recordSize));
        UnpackFixed(record.data(), recordSize);
        const std::int32_t number = UnpackInt32();
        // The server names the asking filter by its handle after the
        // number; without it, the first callback filter answers.
        std::int32_t named = 0;
        bool isNamed = false;
        try {
          isNamed = Client().Unpack(&named, 4) == 4;
        } catch (const EVORTAQEngineError&) {
          // No item left: a server that does not name the filter.
        }
        TFilter* filter = nullptr;
        for (const auto& candidate : cursor.FFilters) {
          if (!candidate->IsCallbackFilter()) continue;
          if (isNamed && candidate->RemoteID() != named) continue;
          filter = candidate.get();
          break;
        }
        std::uint8_t passes = 0;
        if (filter != nullptr && filter->CallbackFunction() != nullptr) {
          run([&] {
            passes = filter->CallbackFunction()(filter->ClientData(), recordSize, record.data(),
                                                number)
                         ? 1
                         : 0;
          });
        }
        Answer(&passes, 1);
        break;
      }
      case kCursorCallbackProgress: {
        const std::uint16_t percent = UnpackWord();
        run([&] { cursor.DoProgress(percent); });
        break;
      }
      case kCursorCallbackSteppedProgress: {
        std::string step = UnpackText();
        const std::uint16_t percent = UnpackWord();
        run([&] { cursor.DoSteppedProgress(step, percent); });
        break;
      }
      case kCursorCallbackLog: {
        std::string line = UnpackText();
        run([&] { cursor.DoLog(line); });
        break;
      }
      case kCursorCallbackDataLost: {
        const std::uint8_t cause = UnpackByte();
        std::string context = UnpackText();
        bool proceed = UnpackBoolean();
        bool stopAsking = UnpackBoolean();
        // A failing handler stops the operation, as it does locally.
        if (!run([&] { cursor.DoDataLost(cause, context, proceed, stopAsking); })) proceed = false;
        const std::uint8_t answer[2] = {static_cast<std::uint8_t>(proceed ? 1 : 0),
                                        static_cast<std::uint8_t>(stopAsking ? 1 : 0)};
        Answer(answer, 2);
        break;
      }
      case kCursorCallbackCacheError: {
        std::vector<std::uint8_t> record(static_cast<std::size_t>(recordSize));
        std::vector<std::uint8_t> old(static_cast<std::size_t>(recordSize));
        UnpackFixed(record.data(), recordSize);
        UnpackFixed(old.data(), recordSize);
        const std::int32_t number = UnpackInt32();
        const std::uint8_t operation = UnpackByte();
        const bool retrying =
            cursor.RemoteEngineVersion() >= kVersionCacheErrorRetrying ? UnpackBoolean() : false;
        std::uint8_t response = 0;
        try {
          client.RaiseUnpackedError(VORTAQ_REMOTECALLBACK);
        } catch (const std::exception& e) {
          run([&] { cursor.CacheError(number, record.data(), old.data(), e, operation, retrying, response); });
        }
        // The server ends an aborted apply with an error of its own; the
        // caller gets the silent abort, as locally.
        if (response == 1 && !failure) failure = std::make_exception_ptr(EAbort());
        // A retry uses the record as the handler left it, so the record
        // goes back with the answer (a server that does not read it retries
        // its own).
        Answer(&response, 1, response == 2 ? record : std::vector<std::uint8_t>{});
        break;
      }
      default:
        // Not a callback of a cursor: the caller's error check reports it.
        return failure;
    }
    Callback = client.ReceiveNext();
  }
  return failure;
}

// --- The cursor's side ------------------------------------------------------------------

void TDataCursor::OpenRemote(bool NoRemoteCall) {
  std::optional<TCursorRequest> request;
  if (NoRemoteCall) {
    request.emplace(*this, TReceivedReply{});
  } else {
    request.emplace(*this, REQUEST_OPENCURSOR);
    request->PackText(FTableName);
    request->PackBoolean(FExclusive);
    request->PackBoolean(FReadOnly);
    request->Exchange();
    FServerGeneration = DataSession().RemoteRenewals();
  }
  TDataTable& table = Table();
  // The server sends the table's structure with the first open of the
  // table in the directory, which is this cursor's when it is the table's
  // only user here too; a statement's result always comes with it.
  if (NoRemoteCall || table.ClientUseCount() == 1) request->UnpackStaticTableInfo();
  if (table.ReadOnly()) FReadOnly = true;
  FMarkedReadOnly = table.MarkedReadOnly();
  if (FMarkedReadOnly) FReadOnly = true;
  FLocaleID = table.LocaleID();
  FCharMap = DataSession().Engine().GetLocaleCharMap(FLocaleID);
  FFieldCount = table.FieldCount();
  FRecordSize = static_cast<std::uint16_t>(table.RecordSize());
  InitFieldDefinitions();
  FCurrentRecord = CreateRecord();
  FLastRecord = CreateRecord();
  FScratchRecord = CreateRecord();
  FHashRecord = CreateRecord();
  FRangeInEffect = false;
  FFiltersInEffect = false;
  DiscardLocalReply();
  // The server opens on the primary index; its bookmark is in that
  // index's key form.
  SelectOpenIndex(kPrimaryIndexSlot);
  if (NoRemoteCall) {
    request.reset();
    UnpackResultSetCursorInfo();
  } else {
    request->UnpackCursorInfo();
    const std::uint8_t position = request->UnpackByte();
    if (position != FIndexPos) {
      if (position != kPhysicalOrderIndexPos && position >= kIndexSlots) RaiseError(VORTAQ_UNCOMPRESS);
      SelectIndex(position);
    }
  }
  FFiltersInEffect = false;
}

void TDataCursor::ReadCursorInfo(TFixedReader Fixed, void* Context) {
  std::uint8_t numbers[kCursorInfoNumberBytes];
  for (std::int32_t i = 0; i < kCursorInfoNumbers; ++i) {
    Fixed(Context, numbers + kCursorInfoOffsets[i], kCursorInfoWidths[i]);
  }
  Fixed(Context, FBookmarkBuffer.data(), GetBookmarkSize());
  std::uint8_t bof = 0;
  std::uint8_t eof = 0;
  Fixed(Context, &bof, 1);
  Fixed(Context, &eof, 1);
  ApplyCursorInfo(numbers, bof != 0, eof != 0);
}

void TDataCursor::ApplyCursorInfo(const std::uint8_t* Numbers, bool AtBOF, bool AtEOF) {
  FSequenceNumber = static_cast<std::int32_t>(LoadLE32(Numbers));
  FCurRecordNumber = static_cast<std::int32_t>(LoadLE32(Numbers + 4));
  FRecordCount = static_cast<std::int32_t>(LoadLE32(Numbers + 8));
  const auto used = static_cast<std::int32_t>(LoadLE32(Numbers + 12));
  const auto lastAutoInc = static_cast<std::int32_t>(LoadLE32(Numbers + 16));
  double lastUpdated = 0;
  std::memcpy(&lastUpdated, Numbers + 20, 8);
  const auto total = static_cast<std::int32_t>(LoadLE32(Numbers + 28));
  if (FDataTable != nullptr) FDataTable->SetRemoteVariableInfo(used, lastAutoInc, lastUpdated, total);
  FBOF = AtBOF;
  FEOF = AtEOF;
}

std::uint16_t TDataCursor::GetLastRequestCode() const {
  return static_cast<std::uint16_t>(FLastRequestHeader[21] | (FLastRequestHeader[22] << 8));
}

void TDataCursor::CopyReceiveBuffer(TRemoteClient& Client) {
  const std::int32_t size = Client.ReplySize();
  if (size < kRequestHeaderSize || Client.ReplyData() == nullptr) {
    DiscardLocalReply();
    return;
  }
  // An error reply stays with the client, whose check reads its items.
  if (Client.GetResultCode() != 0 || !Client.TakeReply(FLocalReceiveBuffer)) {
    if (FLocalReceiveBuffer.size() < static_cast<std::size_t>(size)) {
      FLocalReceiveBuffer.resize(static_cast<std::size_t>(size));
    }
    std::memcpy(FLocalReceiveBuffer.data(), Client.ReplyData(), static_cast<std::size_t>(size));
  }
  FLocalReplySize = size;
  FLocalUnpackPos = kRequestHeaderSize;
}

void TDataCursor::DiscardLocalReply() {
  FLocalUnpackPos = FLocalReplySize;
}

std::int32_t TDataCursor::GetLocalBytesLeft() const {
  return FLocalReplySize - FLocalUnpackPos;
}

std::int32_t TDataCursor::LocalUnpack(void* Buffer, std::int32_t Capacity) {
  if (GetLocalBytesLeft() < 4) RaiseError(VORTAQ_UNCOMPRESS);
  const auto n = static_cast<std::int32_t>(LoadLE32(FLocalReceiveBuffer.data() + FLocalUnpackPos));
  if (n < 0 || n > GetLocalBytesLeft() - 4 || n > Capacity) RaiseError(VORTAQ_UNCOMPRESS);
  if (n > 0) {
    std::memcpy(Buffer, FLocalReceiveBuffer.data() + FLocalUnpackPos + 4, static_cast<std::size_t>(n));
  }
  FLocalUnpackPos += 4 + n;
  return n;
}

std::int32_t TDataCursor::LocalSkipUnpack() {
  if (GetLocalBytesLeft() < 4) RaiseError(VORTAQ_UNCOMPRESS);
  const auto n = static_cast<std::int32_t>(LoadLE32(FLocalReceiveBuffer.data() + FLocalUnpackPos));
  if (n < 0 || n > GetLocalBytesLeft() - 4) RaiseError(VORTAQ_UNCOMPRESS);
  FLocalUnpackPos += 4 + n;
  return n;
}

void TDataCursor::LocalUnpackFixed(void* Buffer, std::int32_t Width) {
  if (LocalUnpack(Buffer, Width) != Width) RaiseError(VORTAQ_UNCOMPRESS);
}

const std::uint8_t* TDataCursor::LocalItem(std::int32_t Width) {
  if (GetLocalBytesLeft() < 4 + Width ||
      LoadLE32(FLocalReceiveBuffer.data() + FLocalUnpackPos) != static_cast<std::uint32_t>(Width)) {
    RaiseError(VORTAQ_UNCOMPRESS);
  }
  const std::uint8_t* bytes = FLocalReceiveBuffer.data() + FLocalUnpackPos + 4;
  FLocalUnpackPos += 4 + Width;
  return bytes;
}

void TDataCursor::LocalUnpackCursorInfo() {
  // Read once per record of a read-ahead: straight from the copy, each
  // number's width a constant.
  std::uint8_t numbers[kCursorInfoNumberBytes];
  for (std::int32_t i = 0; i < 5; ++i) std::memcpy(numbers + 4 * i, LocalItem(4), 4);
  std::memcpy(numbers + 20, LocalItem(8), 8);
  std::memcpy(numbers + 28, LocalItem(4), 4);
  static_assert(kCursorInfoOffsets[5] == 20 && kCursorInfoWidths[5] == 8 && kCursorInfoOffsets[6] == 28 &&
                kCursorInfoWidths[6] == 4 && kCursorInfoNumberBytes == 32);
  const std::int32_t bookmarkSize = GetBookmarkSize();
  std::memcpy(FBookmarkBuffer.data(), LocalItem(bookmarkSize), static_cast<std::size_t>(bookmarkSize));
  const bool bof = *LocalItem(1) != 0;
  const bool eof = *LocalItem(1) != 0;
  ApplyCursorInfo(numbers, bof, eof);
}

const std::uint8_t* TDataCursor::ReadGroupInOnePass(std::uint16_t& Result) {
  // The group as the server packs it (PackCursorState between the two):
  // each item a 4-byte length and its bytes.
  //   0 result (2)   6..58 the seven numbers (4, 4, 4, 4, 4, 8, 4)
  //   66 bookmark (b)   70+b BOF (1)   75+b EOF (1)   80+b record (r)
  const std::int32_t b = GetBookmarkSize();
  const std::int32_t r = FRecordSize;
  const std::int32_t size = 84 + b + r;
  if (GetLocalBytesLeft() < size || r < 0) return nullptr;
  const std::uint8_t* g = FLocalReceiveBuffer.data() + FLocalUnpackPos;
  const auto word = [](const std::uint8_t* At) { return LoadLE32(At); };
  const std::uint32_t wrong =
      (word(g) ^ 2u) | (word(g + 6) ^ 4u) | (word(g + 14) ^ 4u) | (word(g + 22) ^ 4u) |
      (word(g + 30) ^ 4u) | (word(g + 38) ^ 4u) | (word(g + 46) ^ 8u) | (word(g + 58) ^ 4u) |
      (word(g + 66) ^ static_cast<std::uint32_t>(b)) | (word(g + 70 + b) ^ 1u) |
      (word(g + 75 + b) ^ 1u) | (word(g + 80 + b) ^ static_cast<std::uint32_t>(r));
  if (wrong != 0) return nullptr;
  Result = static_cast<std::uint16_t>(g[4] | (g[5] << 8));
  std::uint8_t numbers[kCursorInfoNumberBytes];
  std::memcpy(numbers, g + 10, 4);
  std::memcpy(numbers + 4, g + 18, 4);
  std::memcpy(numbers + 8, g + 26, 4);
  std::memcpy(numbers + 12, g + 34, 4);
  std::memcpy(numbers + 16, g + 42, 4);
  std::memcpy(numbers + 20, g + 50, 8);
  std::memcpy(numbers + 28, g + 62, 4);
  std::memcpy(FBookmarkBuffer.data(), g + 70, static_cast<std::size_t>(b));
  ApplyCursorInfo(numbers, g[74 + b] != 0, g[79 + b] != 0);
  FLocalUnpackPos += size;
  return g + 84 + b;
}

bool TDataCursor::RemoteReadNeeded(std::uint16_t RequestCode) const {
  return GetLocalBytesLeft() <= 0 || GetLastRequestCode() != RequestCode;
}

std::int32_t TDataCursor::NextReadAheadCount(std::uint16_t RequestCode) const {
  // Only a block read whole by calls in the same direction says the caller
  // scans; one record a request stays that.
  if (FRecordsToRead <= 1 || GetLastRequestCode() != RequestCode || FReadAheadAsked < FRecordsToRead ||
      FReadAheadServed < FReadAheadAsked) {
    return FRecordsToRead;
  }
  // One group: result, cursor state and record, each item with its length.
  const std::int64_t group = 4 + 2 + kCursorInfoNumbers * 4 + kCursorInfoNumberBytes + 4 +
                             GetBookmarkSize() + 2 * (4 + 1) + 4 + std::int64_t{FRecordSize};
  const std::int64_t most = std::max<std::int64_t>(FRecordsToRead, kReadAheadReplyBytes / group);
  return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{FReadAheadAsked} * 2, most));
}

std::uint16_t TDataCursor::RemoteReadRecord(std::uint16_t RequestCode,
                                            std::uint8_t* RecordBuffer) {
  if (RemoteReadNeeded(RequestCode)) {
    const std::int32_t count = NextReadAheadCount(RequestCode);
    FReadAheadAsked = 0;
    FReadAheadServed = 0;
    TCursorRequest request(*this, RequestCode);
    request.PackPosition();
    request.PackInt32(count);
    request.Exchange(true);
    FReadAheadAsked = count;
  }
  std::uint16_t result = 0;
  try {
    const std::uint8_t* record = RemoteGroupsInOnePass() ? ReadGroupInOnePass(result) : nullptr;
    if (record == nullptr) {
      const std::uint8_t* word = LocalItem(2);
      result = static_cast<std::uint16_t>(word[0] | (word[1] << 8));
      LocalUnpackCursorInfo();
      record = LocalItem(FRecordSize);
    }
    std::uint8_t* current = FCurrentRecord ? FCurrentRecord->Buffer() : nullptr;
    if (result != 0 || current == nullptr) {
      if (RecordBuffer != nullptr) std::memset(RecordBuffer, 0, FRecordSize);
    } else {
      std::memcpy(current, record, FRecordSize);
      if (RecordBuffer != nullptr) std::memcpy(RecordBuffer, current, FRecordSize);
    }
  } catch (...) {
    DiscardLocalReply();
    throw;
  }
  // The server stops after the first group that is not a record.
  if (result != 0) {
    DiscardLocalReply();
  } else {
    ++FReadAheadServed;
  }
  return result;
}

}  // namespace vortaq
