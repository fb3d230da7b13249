// The call back of an upload: the service fetches the workstation's file
// from the one-request server the workstation started for it, at the
// address the UPLOAD came from and the service's upload port, with the
// DOWNLOAD request the workstation's server expects as the query. The
// reply must be "200" with at most maxBytes bytes; it is written into the
// caller's file as it arrives.
#pragma once

#include <cstdint>
#include <string>

#include "net/socket_reader.h"

namespace vortaq::fileservice {

struct FetchTarget {
  // Dotted IPv4 address.
  std::string address;
  std::uint16_t port = 80;
  // No wait lasts longer than timeoutMs, and the whole fetch, from the
  // connection on, ends within transferMs.
  long timeoutMs = 5000;
  long transferMs = 60000;
  long long maxBytes = 0;
  // Fires when the fetch is to end at once (-1: none).
  int wakeFd = -1;
  // Once connected, every minRateMs must bring minRate bytes a second
  // (0: no floor).
  long long minRate = 0;
  long minRateMs = 5000;
  // Where the fetch shows its pace, and whether it waits for the
  // workstation (connecting, or in the reader's waits) (nullptr: nowhere).
  net::Pace* pace = nullptr;
};

// True when the whole file (as announced, or up to the end of the stream)
// reached fd.
bool FetchUpload(const FetchTarget& target, const std::string& origem, int fd,
                 std::string* error = nullptr);

}  // namespace vortaq::fileservice
