// What a hostile peer sends, for the tests and benchmarks that attack the
// server program: connections from a chosen loopback address (the server
// bounds its work per address) and compressed requests that inflate far
// beyond what they weigh on the wire.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "core/engine/data_engine.h"

namespace vortaq::testing {

// A connection to Port on 127.0.0.1 from the loopback address From; -1 when
// the address cannot be bound or the server refuses.
int ConnectFrom(const std::string& From, std::uint16_t Port);

// A request of Code compressed at level 9: Items followed by FillBytes
// bytes of 'a', framed with Engine's signature. A few hundred kilobytes on
// the wire for hundreds of megabytes inflated.
std::string CompressedBomb(TDataEngine& Engine, std::uint16_t Code, const std::string& Items,
                           std::int64_t FillBytes);

// A figure of /proc/<Pid>/status in kB ("VmRSS", "VmHWM"); -1 when absent.
long StatusKilobytes(pid_t Pid, const std::string& Name);

}  // namespace vortaq::testing
