// The shared enumerations keep their ordinals, and the server log record
// keeps the server's layout, offset by offset (checked when this compiles).
#include "components/types/component_types.h"

#include <cstddef>

#include "components/types/log_record.h"

namespace vortaq::components {
namespace {
namespace component_types_test {

// The server's log record layout, field by field.
static_assert(sizeof(TLogRecord) == 416);
static_assert(offsetof(TLogRecord, DateTime) == 0);
static_assert(offsetof(TLogRecord, Category) == 8 && sizeof(TLogRecord::Category) == 1);
static_assert(offsetof(TLogRecord, EventType) == 9 && sizeof(TLogRecord::EventType) == 1);
static_assert(offsetof(TLogRecord, Text) == 10 && sizeof(TLogRecord::Text) == 256);
static_assert(offsetof(TLogRecord, ServerVersion) == 266);
static_assert(offsetof(TLogRecord, ClientVersion) == 274);
static_assert(offsetof(TLogRecord, ClientAddress) == 282 &&
              sizeof(TLogRecord::ClientAddress) == 61);
static_assert(offsetof(TLogRecord, ClientEncrypted) == 343);
static_assert(offsetof(TLogRecord, ClientUser) == 344 && sizeof(TLogRecord::ClientUser) == 31);
static_assert(offsetof(TLogRecord, ClientRequest) == 375);
static_assert(offsetof(TLogRecord, ClientRequestName) == 377 &&
              sizeof(TLogRecord::ClientRequestName) == 31);
static_assert(offsetof(TLogRecord, ClientThread) == 408);
static_assert(offsetof(TLogRecord, ClientSession) == 412);

static_assert(etClient == 0 && etServer == 1);
static_assert(stLocal == 0 && stRemote == 1);
static_assert(lpPessimistic == 0 && lpOptimistic == 1);
static_assert(stUnknown == 0 && stSelect == 1 && stCreateIndex == 6 && stDropIndex == 15 &&
              stStartTransaction == 18 && stRestore == 22);
static_assert(lcInformation == 0 && lcWarning == 1 && lcError == 2);
static_assert(leNone == 0 && leConnect == 3 && leInvalidLogin == 12 && leVersionMismatch == 17);

}  // namespace component_types_test
}  // namespace
}  // namespace vortaq::components
