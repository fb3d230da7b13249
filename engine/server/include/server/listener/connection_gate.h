// TConnectionGate: bounds the connections that have not logged in yet.
//
// Every accepted connection enters the gate before a thread serves it and
// leaves it when it logs in or ends. Guarantees:
//  1. At most Total connections, and PerAddress from one client address,
//     are inside at once; Enter refuses the one past either bound, so the
//     caller closes it without giving it a thread.
//  2. A connection still inside Handshake after it entered is shut down
//     (by the gate's own watcher thread), whatever it sent meanwhile, so a
//     silent or trickling client cannot keep a thread.
//  3. Leave is idempotent; a shut-down connection stays counted until its
//     thread leaves, so the bounds hold while threads wind down.
// Thread-safe. The watcher runs only while connections are inside.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace vortaq {

class TStreamSocket;

class TConnectionGate {
 public:
  using TClock = std::chrono::steady_clock;

  struct TLimits {
    std::size_t Total = 256;
    std::size_t PerAddress = 64;
    TClock::duration Handshake = std::chrono::seconds(10);
  };

  TConnectionGate() = default;
  ~TConnectionGate();
  TConnectionGate(const TConnectionGate&) = delete;
  TConnectionGate& operator=(const TConnectionGate&) = delete;

  void SetLimits(const TLimits& Limits);
  TLimits Limits();

  // False when a bound is reached: nothing is kept then.
  bool Enter(TStreamSocket& Socket, const std::string& Address);
  void Leave(TStreamSocket& Socket);
  std::size_t Waiting();

 private:
  struct TEntry {
    std::string Address;
    TClock::time_point Deadline;
  };
  void Watch();

  std::mutex FLock;
  std::condition_variable FWake;
  TLimits FLimits;
  std::map<TStreamSocket*, TEntry> FEntries;
  std::map<std::string, std::size_t> FPerAddress;
  bool FStopping = false;
  std::thread FWatcher;
};

}  // namespace vortaq
