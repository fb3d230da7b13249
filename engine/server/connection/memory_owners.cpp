#include "server/connection/memory_owners.h"

#include <algorithm>

namespace vortaq {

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
