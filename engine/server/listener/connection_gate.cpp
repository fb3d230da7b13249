#include "server/listener/connection_gate.h"

#include <algorithm>

#include "server/protocol/stream_socket.h"

namespace vortaq {

TConnectionGate::~TConnectionGate() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FStopping = true;
  }
  FWake.notify_all();
  if (FWatcher.joinable()) FWatcher.join();
}

void TConnectionGate::SetLimits(const TLimits& Limits) {
  std::lock_guard<std::mutex> guard(FLock);
  FLimits = Limits;
}

TConnectionGate::TLimits TConnectionGate::Limits() {
  std::lock_guard<std::mutex> guard(FLock);
  return FLimits;
}

bool TConnectionGate::Enter(TStreamSocket& Socket, const std::string& Address) {
  std::lock_guard<std::mutex> guard(FLock);
  if (FStopping || FEntries.size() >= FLimits.Total) return false;
  std::size_t& fromAddress = FPerAddress[Address];
  if (fromAddress >= FLimits.PerAddress) {
    if (fromAddress == 0) FPerAddress.erase(Address);
    return false;
  }
  ++fromAddress;
  FEntries[&Socket] = TEntry{Address, TClock::now() + FLimits.Handshake};
  if (!FWatcher.joinable()) FWatcher = std::thread([this] { Watch(); });
  FWake.notify_all();
  return true;
}

void TConnectionGate::Leave(TStreamSocket& Socket) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FEntries.find(&Socket);
  if (it == FEntries.end()) return;
  auto count = FPerAddress.find(it->second.Address);
  if (count != FPerAddress.end() && --count->second == 0) FPerAddress.erase(count);
  FEntries.erase(it);
}

std::size_t TConnectionGate::Waiting() {
  std::lock_guard<std::mutex> guard(FLock);
  return FEntries.size();
}

void TConnectionGate::Watch() {
  std::unique_lock<std::mutex> lock(FLock);
  while (!FStopping) {
    const TClock::time_point now = TClock::now();
    TClock::time_point next = TClock::time_point::max();
    for (auto& [socket, entry] : FEntries) {
      if (entry.Deadline <= now) {
        // Shut down once: its thread sees the end of the stream and leaves.
        socket->Shutdown();
        entry.Deadline = TClock::time_point::max();
      }
      next = std::min(next, entry.Deadline);
    }
    if (next == TClock::time_point::max()) {
      FWake.wait(lock);
    } else {
      FWake.wait_until(lock, next);
    }
  }
}

}  // namespace vortaq
