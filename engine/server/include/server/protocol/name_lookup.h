// The addresses of a server's name, looked up within the time a connect
// is allowed. The system's resolver has no limit of its own that a caller
// can set (a silent name server holds it for its own retries), so a name
// is looked up on a thread of its own while the caller waits at most until
// its deadline; a caller that gives up leaves the thread to finish and
// drop what it found.
//
// Threads stay bounded whatever the callers do: a name being looked up is
// looked up once, every caller asking for it meanwhile waiting for that
// one lookup; at most kMaxNameLookups names are looked up at once, and a
// caller past that waits for one of them to end, within its deadline too.
// Nothing is kept after a lookup ends: the next caller asks afresh.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vortaq {

inline constexpr std::size_t kMaxNameLookups = 4;

// The IPv4 stream addresses of Name (a host name or a dotted address) for
// Port, in the resolver's order: 0, or the error: ETIMEDOUT when Deadline
// passed first, the system's error number when the resolver failed on one,
// else EHOSTUNREACH. A dotted address is read at once, on the caller's
// thread; so is any name without a Deadline. While it waits, Waiting is
// called about every tenth of a second; what it raises ends the wait.
int LookUpName(const std::string& Name, std::uint16_t Port,
               const std::optional<std::chrono::steady_clock::time_point>& Deadline,
               const std::function<void()>& Waiting, std::vector<sockaddr_in>& Addresses);

// For tests: the resolver names go to instead of the system's (null: the
// system's again), with LookUpName's result codes; and how many lookup
// threads are running.
using TNameResolver = int (*)(const std::string& Name, std::uint16_t Port,
                              std::vector<sockaddr_in>& Addresses);
void SetNameResolverForTesting(TNameResolver Resolver);
std::size_t NameLookupsRunning();

}  // namespace vortaq
