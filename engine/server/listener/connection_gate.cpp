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
  if (FStopping) return false;
  const auto found = FPerAddress.find(Address);
  const std::size_t held = found == FPerAddress.end() ? 0 : found->second;
  if (held >= FLimits.PerAddress) return false;
  if (FEntries.size() >= FLimits.Total && (FEnding.size() >= FLimits.Total || !EvictForNewcomer(held))) {
    return false;
  }
  ++FPerAddress[Address];
  FEntries[&Socket] = TEntry{Address, TClock::now() + FLimits.Handshake, FNextOrder++};
  if (!FWatcher.joinable()) FWatcher = std::thread([this] { Watch(); });
  FWake.notify_all();
  return true;
}

bool TConnectionGate::EvictForNewcomer(std::size_t Held) {
  const auto top = std::max_element(FPerAddress.begin(), FPerAddress.end(),
                                    [](const auto& A, const auto& B) { return A.second < B.second; });
  if (top == FPerAddress.end()) return false;
  // An address holding none always gets a place, or many addresses holding
  // one each would keep every newcomer out.
  if (Held != 0 && top->second <= Held + 1) return false;
  // The oldest of the addresses holding the most: the one nearest its own
  // handshake deadline anyway.
  const std::size_t most = top->second;
  auto victim = FEntries.end();
  for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
    if ((victim == FEntries.end() || it->second.Order < victim->second.Order) &&
        FPerAddress.at(it->second.Address) == most) {
      victim = it;
    }
  }
  if (victim == FEntries.end()) return false;
  // Alive while it is in the map: its thread leaves (under this lock)
  // before the socket goes.
  victim->first->Shutdown();
  FEnding.insert(victim->first);
  const auto count = FPerAddress.find(victim->second.Address);
  FEntries.erase(victim);
  if (--count->second == 0) FPerAddress.erase(count);
  ++FEvicted;
  return true;
}

void TConnectionGate::Leave(TStreamSocket& Socket) {
  std::lock_guard<std::mutex> guard(FLock);
  auto it = FEntries.find(&Socket);
  if (it == FEntries.end()) {
    FEnding.erase(&Socket);
    return;
  }
  auto count = FPerAddress.find(it->second.Address);
  if (count != FPerAddress.end() && --count->second == 0) FPerAddress.erase(count);
  FEntries.erase(it);
}

std::size_t TConnectionGate::Waiting() {
  std::lock_guard<std::mutex> guard(FLock);
  return FEntries.size();
}

std::uint64_t TConnectionGate::Evicted() {
  std::lock_guard<std::mutex> guard(FLock);
  return FEvicted;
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
