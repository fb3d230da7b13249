// FileService: the file service's listening side. It listens on the
// settings' address and port and serves each connection on a thread of its
// own, one request per connection (the reply closes it).
//
// Who is served, and for how long:
//   - only the addresses of the settings' allow (the loopback when unset):
//     any other is closed unanswered and logged once;
//   - at most max_connections at once, of them fewer than that from one
//     address (max_per_address, kept below max_connections); when every
//     place is taken, a request still arriving, or a transfer (an upload's
//     fetch, a reply going out) moving fewer than min_rate bytes a second,
//     gives its place up to a newcomer whose address holds none, or holds
//     at least two fewer than the request's own: the slowest first, then
//     the one of the address holding the most, then the oldest. A transfer
//     at min_rate or faster (presumed so until its first bytes move), work
//     on the disk, and a connection whose thread is not waiting for its peer
//     (not started yet, or busy with what came) or whose peer's bytes wait
//     unread, never give way: the service is behind then, not the peer. A
//     newcomer finding only connections in their first moments waits for
//     them, up to timeout_ms. Else the newcomer is closed at once.
//     Every request given up is logged (through the gate's own buckets,
//     those left out summed up per address);
//   - a request's line, headers and body must all arrive within
//     request_ms, and no wait lasts longer than timeout_ms; a reply goes out
//     within transfer_ms, and so must an upload's fetch, neither moving
//     fewer than min_rate bytes a second over any min_rate_ms of it (a
//     reply judged by what the peer took, over longer windows when it
//     takes it in large steps: see net/socket_reader.h). Every file sent
//     that is cut is logged with why.
// A request whose body is larger than max_request gets "413" and one that is
// not HTTP "400". The lines about a peer pass a LogGate (log_gate.h), cut to
// a bounded length.
//
// Stop wakes every wait of the listener, the connections and the upload
// fetches through their eventfds, then joins their threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fileservice/file_service_settings.h"

namespace vortaq::fileservice {

class FileService {
 public:
  // One log line: the text, and whether it is a warning.
  using Log = std::function<void(bool warning, const std::string& text)>;

  FileService(FileServiceSettings settings, Log log);
  ~FileService();
  FileService(const FileService&) = delete;
  FileService& operator=(const FileService&) = delete;

  // Binds and starts listening; false with error when it cannot.
  bool Start(std::string& error);
  // The port bound by Start.
  std::uint16_t port() const;
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vortaq::fileservice
