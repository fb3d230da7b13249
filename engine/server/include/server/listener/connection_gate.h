// TConnectionGate: bounds the connections that have not logged in yet.
//
// Every accepted connection enters the gate before a thread serves it and
// leaves it when it logs in or ends. Guarantees:
//  1. At most PerAddress connections from one client address are inside
//     at once; Enter refuses the one past that bound, so the caller closes
//     it without giving it a thread.
//  2. At most Total are inside at once. A newcomer that finds the gate
//     full is not refused for it while its address holds none, or another
//     address holds more than one connection more than the newcomer's
//     does: the oldest connection of the addresses holding the most is
//     shut down and let out instead, so neither a few addresses nor many
//     holding one each can keep any other out. A newcomer whose own
//     address holds some and would then hold as many as the most is
//     refused.
//  3. A connection still inside Handshake after it entered is shut down
//     (by the gate's own watcher thread), whatever it sent meanwhile, so a
//     silent or trickling client cannot keep a thread.
//  4. Leave is idempotent. A connection shut down for the handshake stays
//     counted until its thread leaves; one let out for a newcomer (2) is
//     counted apart as ending, and while Total of those are still winding
//     down a full gate refuses newcomers, so threads stay bounded by twice
//     Total.
// Thread-safe. The watcher runs only while connections are inside.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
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

  // False when the newcomer is refused: nothing is kept then.
  bool Enter(TStreamSocket& Socket, const std::string& Address);
  void Leave(TStreamSocket& Socket);
  // Connections inside (those let out for a newcomer not counted).
  std::size_t Waiting();
  // Connections let out for newcomers so far.
  std::uint64_t Evicted();

 private:
  struct TEntry {
    std::string Address;
    TClock::time_point Deadline;
    std::uint64_t Order = 0;  // entry order, oldest first
  };
  // Under FLock: shuts down the oldest connection of the address holding
  // the most, when it holds more than Held + 1; false when none does.
  bool EvictForNewcomer(std::size_t Held);
  void Watch();

  std::mutex FLock;
  std::condition_variable FWake;
  TLimits FLimits;
  std::map<TStreamSocket*, TEntry> FEntries;
  std::map<std::string, std::size_t> FPerAddress;
  std::set<TStreamSocket*> FEnding;
  std::uint64_t FNextOrder = 0;
  std::uint64_t FEvicted = 0;
  bool FStopping = false;
  std::thread FWatcher;
};

}  // namespace vortaq
