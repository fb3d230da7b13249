// TCursorRequest: one request of a remote cursor to the database server,
// which runs the operation on the cursor's twin.
//
// Steps, in this order: a cursor whose server twin is lost raises its
// error before anything is sent (but for create, close and free, see
// TDataCursor::RestoreOnServer); the constructor takes the session's request lock,
// restores a lost connection, begins the message and packs the cursor's
// handle (every request but the create request starts with it); the caller
// packs its items; Exchange finishes the message, keeps a copy of its
// header in the cursor unless the request leaves the cursor where it is
// (IsNonMovingRequest), sends and receives with one reconnect and resend,
// serves the server's callbacks until the request's own reply arrives,
// and raises the server's error; the caller unpacks the reply; the
// destructor releases the lock however the request ends.
//
// Callbacks served inside Exchange (a reply with result 11284 whose first
// item is the type): 1 filter (the callback filter whose handle follows
// the record number is asked, or the cursor's first callback filter when
// the server names none; no such filter answers false), 2 progress, 4 stepped progress, 5 log, 6
// data lost (answers Continue and StopAsking), 8 cached-update error (the
// retrying flag only from servers of 4.19, answers the response byte).
// An answer goes as a callback-response request, sent without reconnect
// and without a header copy. Any other type ends the loop and the error
// check reports the unexpected result.
//
// Read-ahead: Exchange(true) copies the whole reply into the cursor's own
// reply buffer before the error check; a failed reply empties that copy, so
// a later read never parses an error as records.
//
// A reader made with TReceivedReply unpacks, with the same checks, the
// items an enclosing request (a statement's) has just received for the
// cursor; it sends nothing.
//
// Every unpack of a fixed width demands exactly that width, and a record,
// key or bookmark exactly the cursor's size (15002 otherwise): a reply
// never writes past a buffer.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "core/sessions/remote_client.h"

namespace vortaq {

class TDataCursor;

inline constexpr std::uint16_t REQUEST_CALLBACKRESPONSE_CODE = 780;
// Server callbacks a cursor's request serves.
inline constexpr std::uint16_t kCursorCallbackFilter = 1;
inline constexpr std::uint16_t kCursorCallbackProgress = 2;
inline constexpr std::uint16_t kCursorCallbackSteppedProgress = 4;
inline constexpr std::uint16_t kCursorCallbackLog = 5;
inline constexpr std::uint16_t kCursorCallbackDataLost = 6;
inline constexpr std::uint16_t kCursorCallbackCacheError = 8;
// Servers from this version send the retrying flag with a cached-update error.
inline constexpr std::int32_t kVersionCacheErrorRetrying = 41900;
inline constexpr std::int32_t kRequestHeaderSize = 27;
// Servers from this version send the table's description with its static
// information.
inline constexpr std::int32_t kVersionStaticDescription = 41600;

// Requests that do not move the cursor: no header copy is kept for them,
// so a read-ahead copy survives them.
bool IsNonMovingRequest(std::uint16_t RequestCode);

class TCursorRequest {
 public:
  TCursorRequest(TDataCursor& Cursor, std::uint16_t RequestCode);
  TCursorRequest(TDataCursor& Cursor, TReceivedReply);
  ~TCursorRequest() = default;

  TCursorRequest(const TCursorRequest&) = delete;
  TCursorRequest& operator=(const TCursorRequest&) = delete;

  // --- Items sent ----------------------------------------------------------------
  void Pack(const void* Buffer, std::int32_t Size) { FRequest.Pack(Buffer, Size); }
  void PackByte(std::uint8_t Value) { FRequest.PackByte(Value); }
  void PackBoolean(bool Value) { FRequest.PackBoolean(Value); }
  void PackWord(std::uint16_t Value) { FRequest.PackWord(Value); }
  void PackInt32(std::int32_t Value) { FRequest.PackInt32(Value); }
  void PackInt64(std::int64_t Value);
  void PackDouble(double Value) { Pack(&Value, 8); }
  void PackText(std::string_view Value) { FRequest.PackText(Value); }
  // The cursor's bookmark (its bookmark size), BOF and EOF: where the
  // client's cursor stands.
  void PackPosition();
  void PackPosition(const TDataCursor& Other);
  // A record buffer of the cursor's record size.
  void PackRecord(const std::uint8_t* RecordBuffer);

  // --- The exchange --------------------------------------------------------------
  void Exchange(bool CopyReply = false);

  // --- Items received ------------------------------------------------------------
  std::uint8_t UnpackByte() { return FRequest.UnpackByte(); }
  bool UnpackBoolean() { return FRequest.UnpackBoolean(); }
  std::uint16_t UnpackWord() { return FRequest.UnpackWord(); }
  std::int32_t UnpackInt32() { return FRequest.UnpackInt32(); }
  std::int64_t UnpackInt64();
  double UnpackDouble() { return FRequest.UnpackDouble(); }
  std::string UnpackText() { return FRequest.UnpackText(); }
  // Exactly Width bytes, else 15002.
  void UnpackFixed(void* Buffer, std::int32_t Width);
  // At most Capacity bytes; returns the length.
  std::int32_t Unpack(void* Buffer, std::int32_t Capacity);
  void SkipUnpack() { FRequest.Client().SkipUnpack(); }
  // A record of the cursor's record size into RecordBuffer (skipped for null).
  void UnpackRecord(std::uint8_t* RecordBuffer);
  // The cursor state into the cursor.
  void UnpackCursorInfo();
  // The static table information (read-only flags, headers, definitions)
  // into the cursor's shared table; with CompareOnly the table is left as
  // it is and the result says whether its fields and indexes are the ones
  // sent.
  bool UnpackStaticTableInfo(bool CompareOnly = false);

  TRemoteClient& Client() const { return FRequest.Client(); }

 private:
  // Answers the server's questions until its final reply; the first
  // failure of a handler, for the caller to raise.
  std::exception_ptr ServeCallbacks(std::uint16_t Callback);
  // One-byte items, then Block as one item when it is not empty.
  void Answer(const std::uint8_t* Items, std::int32_t Count, const std::vector<std::uint8_t>& Block = {});

  TDataCursor& FCursor;
  std::uint16_t FRequestCode;
  TRemoteRequest FRequest;
};

}  // namespace vortaq
