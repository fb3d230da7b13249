// TTraceRecord: one entry of a remote session's trace (connect,
// reconnect, disconnect, a request sent, a reply received), as the
// session component hands it to OnRemoteTrace, 1567 bytes.
//
// The layout is the engine session's trace record byte for byte, so a
// record is copied in whole (std::memcpy). Packed, little-endian; texts
// are a length byte and 255 characters:
//
//   offset size field
//        0    8 DateTime              local time of the event
//        8    1 EventType             TTraceEventType
//        9    4 ElapsedTime           milliseconds
//       13    1 RemoteEncryption      0 or 1
//       14    1 RemoteCompression     level 0-9
//       15  256 RemoteHost
//      271  256 RemoteAddress
//      527    4 RemotePort
//      531  256 RemoteService
//      787  256 RemoteUser
//     1043    2 RemoteRequestID       request code
//     1045  256 RemoteRequestName
//     1301    4 RemoteRequestSize
//     1305    2 RemoteReplyResultID   result code
//     1307  256 RemoteReplyResultName
//     1563    4 RemoteReplySize
//
// RemoteEncryption is a byte rather than a bool, as a copied byte may be
// anything.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/short_string.h"
#include "library/values/date_time.h"

namespace vortaq::components {

enum TTraceEventType : std::uint8_t { teConnect = 0, teReconnect, teDisconnect, teRequest, teReply = 4 };

#pragma pack(push, 1)

struct TTraceRecord {
  TDateTime DateTime;
  TTraceEventType EventType;
  std::uint32_t ElapsedTime;
  std::uint8_t RemoteEncryption;
  std::uint8_t RemoteCompression;
  ShortString<255> RemoteHost;
  ShortString<255> RemoteAddress;
  std::int32_t RemotePort;
  ShortString<255> RemoteService;
  ShortString<255> RemoteUser;
  std::uint16_t RemoteRequestID;
  ShortString<255> RemoteRequestName;
  std::int32_t RemoteRequestSize;
  std::uint16_t RemoteReplyResultID;
  ShortString<255> RemoteReplyResultName;
  std::int32_t RemoteReplySize;
};

#pragma pack(pop)

static_assert(sizeof(TTraceRecord) == 1567);
static_assert(offsetof(TTraceRecord, ElapsedTime) == 9);
static_assert(offsetof(TTraceRecord, RemoteHost) == 15);
static_assert(offsetof(TTraceRecord, RemotePort) == 527);
static_assert(offsetof(TTraceRecord, RemoteUser) == 787);
static_assert(offsetof(TTraceRecord, RemoteRequestID) == 1043);
static_assert(offsetof(TTraceRecord, RemoteRequestSize) == 1301);
static_assert(offsetof(TTraceRecord, RemoteReplyResultID) == 1305);
static_assert(offsetof(TTraceRecord, RemoteReplySize) == 1563);

}  // namespace vortaq::components
