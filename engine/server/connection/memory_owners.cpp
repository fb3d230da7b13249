/*
 * Meters memory as byte counts shared by several takers, with one live account per key. An account
 * without FFirst checks the share itself; one with FFirst passes a take on and keeps what both
 * linked accounts grant. Give and Force follow the same links, so the totals stay level.
 */
#include "server/connection/memory_owners.h"

#include <algorithm>

namespace vortaq {

// Grants between Least and Wanted bytes, or 0. With Bound 100, 70 in use and Wanted 50, a Least of
// 10 gets 30 and a Least of 40 gets 0. A failed exchange reloads used, so the room is worked out
// again.
std::int64_t TakeWithin(std::atomic<std::int64_t>& InUse, std::int64_t Bound, std::int64_t Least,
                        std::int64_t Wanted) {
  std::int64_t used = InUse.load();
  for (;;) {
    const std::int64_t free = Bound - used;
    if (free < Least) return 0;
    const std::int64_t take = std::min(Wanted, free);
    if (InUse.compare_exchange_weak(used, used + take)) return take;
  }
}

std::int64_t TMemoryAccount::Take(std::int64_t Least, std::int64_t Wanted, std::int64_t Share) {
  if (FFirst == nullptr) return TakeWithin(FHeld, Share, Least, Wanted);
  const std::int64_t first = FFirst->Take(Least, Wanted, Share);
  if (first == 0) return 0;
  const std::int64_t both = FSecond != nullptr ? FSecond->Take(Least, first, Share) : first;
  // If the second grants 30 of the first's 50, 20 go back; if it grants 0, all 50 do.
  if (both < first) FFirst->Give(first - both);
  FHeld += both;
  return both;
}

void TMemoryAccount::Give(std::int64_t Bytes) {
  FHeld -= Bytes;
  if (FFirst != nullptr) FFirst->Give(Bytes);
  if (FSecond != nullptr) FSecond->Give(Bytes);
}

void TMemoryAccount::Force(std::int64_t Bytes) {
  FHeld += Bytes;
  if (FFirst != nullptr) FFirst->Force(Bytes);
  if (FSecond != nullptr) FSecond->Force(Bytes);
}

std::shared_ptr<TMemoryAccount> TMemoryOwners::Account(const std::string& Key) {
  std::lock_guard guard(FLock);
  std::weak_ptr<TMemoryAccount>& slot = FAccounts[Key];
  if (auto live = slot.lock()) return live;
  // The slot's account (if any) is ending: its deleter finds this one
  // there and leaves it.
  std::shared_ptr<TMemoryAccount> made(new TMemoryAccount, [this, Key](TMemoryAccount* Account) {
    Forget(Key, Account);
  });
  slot = made;
  return made;
}

void TMemoryOwners::Forget(const std::string& Key, TMemoryAccount* Account) {
  {
    std::lock_guard guard(FLock);
    auto it = FAccounts.find(Key);
    // A newer live account under this key is not expired, so its slot stays.
    if (it != FAccounts.end() && it->second.expired()) FAccounts.erase(it);
  }
  delete Account;
}

std::size_t TMemoryOwners::Count() {
  std::lock_guard guard(FLock);
  return static_cast<std::size_t>(
      std::count_if(FAccounts.begin(), FAccounts.end(), [](const auto& Entry) { return !Entry.second.expired(); }));
}

}  // namespace vortaq
