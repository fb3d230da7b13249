// TDataTraceRecord: one event of a remote connection handed to the trace
// hook (connect, reconnect, disconnect, a request sent, a reply received).
//
// A packed record of 1567 bytes; each text is counted (a length byte and up
// to 255 bytes, 256 in all). The fields an event does not use are zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vortaq {

enum TTraceEventType : std::uint8_t { teConnect, teReconnect, teDisconnect, teRequest, teReply };

#pragma pack(push, 1)
struct TDataTraceRecord {
  double DateTime;  // local time, days since 1899-12-30
  std::uint8_t EventType;
  std::uint32_t ElapsedTime;  // milliseconds
  std::uint8_t RemoteEncryption;
  std::uint8_t RemoteCompression;
  std::uint8_t RemoteHost[256];
  std::uint8_t RemoteAddress[256];
  std::int32_t RemotePort;
  std::uint8_t RemoteService[256];
  std::uint8_t RemoteUser[256];
  std::uint16_t RemoteRequestID;
  std::uint8_t RemoteRequestName[256];
  std::int32_t RemoteRequestSize;
  std::uint16_t RemoteReplyResultID;
  std::uint8_t RemoteReplyResultName[256];
  std::int32_t RemoteReplySize;
};
#pragma pack(pop)
static_assert(sizeof(TDataTraceRecord) == 1567);
static_assert(offsetof(TDataTraceRecord, EventType) == 8);
static_assert(offsetof(TDataTraceRecord, ElapsedTime) == 9);
static_assert(offsetof(TDataTraceRecord, RemoteHost) == 15);
static_assert(offsetof(TDataTraceRecord, RemoteAddress) == 271);
static_assert(offsetof(TDataTraceRecord, RemotePort) == 527);
static_assert(offsetof(TDataTraceRecord, RemoteService) == 531);
static_assert(offsetof(TDataTraceRecord, RemoteUser) == 787);
static_assert(offsetof(TDataTraceRecord, RemoteRequestID) == 1043);
static_assert(offsetof(TDataTraceRecord, RemoteRequestName) == 1045);
static_assert(offsetof(TDataTraceRecord, RemoteRequestSize) == 1301);
static_assert(offsetof(TDataTraceRecord, RemoteReplyResultID) == 1305);
static_assert(offsetof(TDataTraceRecord, RemoteReplyResultName) == 1307);
static_assert(offsetof(TDataTraceRecord, RemoteReplySize) == 1563);

// Stores Value, cut to 255 bytes, as a counted text.
void StoreCountedText(std::uint8_t (&Field)[256], std::string_view Value);

}  // namespace vortaq
