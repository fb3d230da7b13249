// TLogRecord: one entry of the database server's log, as the server hands
// it to its host and sends it to an administrator, 416 bytes.
//
// The layout is the server's log record byte for byte, so a record is
// copied in and out whole (std::memcpy), never field by field. Packed,
// little-endian; texts are a length byte and a fixed capacity:
//
//   offset size field
//        0    8 DateTime           date-time of the event
//        8    1 Category           TLogCategory
//        9    1 EventType          TLogEventType
//       10  256 Text               at most 255 characters
//      266    8 ServerVersion      scaled by 10000 (4.29 is 42900)
//      274    8 ClientVersion      same form; 0 without a client
//      282   61 ClientAddress      at most 60 characters
//      343    1 ClientEncrypted    0 or 1
//      344   31 ClientUser         at most 30 characters
//      375    2 ClientRequest      request code, 0 outside a request
//      377   31 ClientRequestName  at most 30 characters
//      408    4 ClientThread       connection thread, 0 when none
//      412    4 ClientSession      session handle, 0 when none
//
// ClientEncrypted is a byte rather than a bool: a record copied from the
// wire may hold any byte there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/data_types.h"
#include "base/short_string.h"
#include "components/types/component_types.h"
#include "library/values/date_time.h"

namespace vortaq::components {

#pragma pack(push, 1)

struct TLogRecord {
  TDateTime DateTime;
  TLogCategory Category;
  TLogEventType EventType;
  ShortString<255> Text;
  Currency ServerVersion;
  Currency ClientVersion;
  ShortString<60> ClientAddress;
  std::uint8_t ClientEncrypted;
  ShortString<30> ClientUser;
  std::uint16_t ClientRequest;
  ShortString<30> ClientRequestName;
  std::int32_t ClientThread;
  std::int32_t ClientSession;
};

#pragma pack(pop)

static_assert(sizeof(TLogRecord) == 416);
static_assert(offsetof(TLogRecord, Category) == 8);
static_assert(offsetof(TLogRecord, EventType) == 9);
static_assert(offsetof(TLogRecord, Text) == 10);
static_assert(offsetof(TLogRecord, ServerVersion) == 266);
static_assert(offsetof(TLogRecord, ClientVersion) == 274);
static_assert(offsetof(TLogRecord, ClientAddress) == 282);
static_assert(offsetof(TLogRecord, ClientEncrypted) == 343);
static_assert(offsetof(TLogRecord, ClientUser) == 344);
static_assert(offsetof(TLogRecord, ClientRequest) == 375);
static_assert(offsetof(TLogRecord, ClientRequestName) == 377);
static_assert(offsetof(TLogRecord, ClientThread) == 408);
static_assert(offsetof(TLogRecord, ClientSession) == 412);

}  // namespace vortaq::components
