// A TCP proxy between a client and a server on loopback that injects
// faults: it can cut every connection it carries (a dropped network), cut
// a connection after the client has sent a number of bytes (a request
// truncated in mid-message), cut one instead of passing a reply on (a
// reply lost), hold every byte back for a while (delays),
// and refuse new connections (the server out of reach).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "server/protocol/stream_socket.h"

namespace vortaq::testing {

class FaultProxy {
 public:
  explicit FaultProxy(std::uint16_t TargetPort);
  ~FaultProxy();

  std::uint16_t Port() const { return port_; }

  // Cuts every connection carried now.
  void DropAll();
  // The next client-to-server byte count after which a connection is cut
  // (0: never); applies to connections opened afterwards, once each.
  std::atomic<std::int64_t> cutAfterClientBytes{0};
  // Milliseconds every chunk is held back.
  std::atomic<int> delayMillis{0};
  // The next server-to-client bytes are not passed on: the connection is
  // cut instead (a reply lost after the server did the work).
  std::atomic<bool> dropNextReply{false};
  // New connections are closed at once.
  std::atomic<bool> refuse{false};
  int Connections() const { return connections_.load(); }
  // While set, the client's bytes are kept as they pass; TakeUpstream
  // hands them over and starts afresh.
  std::atomic<bool> recordUpstream{false};
  std::vector<std::uint8_t> TakeUpstream();

 private:
  struct Link {
    std::unique_ptr<TStreamSocket> client;
    TStreamSocket server;
    std::thread up, down;
  };
  void Accept();
  void Pump(TStreamSocket& From, TStreamSocket& To, Link& L, bool Upstream, std::int64_t CutAfter);

  std::uint16_t target_;
  TStreamSocket listener_;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::unique_ptr<Link>> links_;
  std::vector<std::uint8_t> upstream_;
};

}  // namespace vortaq::testing
