// Who holds what of the message memory: one account per owner of requests,
// a logged-in user by his name (case ignored, as the configuration compares
// names) and the client's address.
//
//  1. An account holds the bytes its owner's requests hold together, on
//     every connection and both ports; TakeWithin never lets it pass the
//     bound it is given. A logged-in connection charges a pair (UserAt):
//     its user's account and its address's, each within the share, so that
//     neither many connections of one user nor many accounts used from one
//     machine hold more than one share.
//  2. Accounts live while a connection uses them: Account hands out the one
//     live account of an owner, and the last connection to let go removes
//     it, so a server that saw many addresses keeps none of them.
//  3. The owners outlive every account they handed out.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/config/configuration.h"

namespace vortaq {

// Takes Wanted bytes from InUse, or as many as stay within Bound when that
// is at least Least; 0 when not even Least fits.
std::int64_t TakeWithin(std::atomic<std::int64_t>& InUse, std::int64_t Bound, std::int64_t Least,
                        std::int64_t Wanted);

class TMemoryAccount {
 public:
  TMemoryAccount() = default;
  // Charges both owners' accounts besides its own count: what is taken
  // fits both shares (the fuller one governs).
  TMemoryAccount(std::shared_ptr<TMemoryAccount> First, std::shared_ptr<TMemoryAccount> Second)
      : FFirst(std::move(First)), FSecond(std::move(Second)) {}
  TMemoryAccount(const TMemoryAccount&) = delete;
  TMemoryAccount& operator=(const TMemoryAccount&) = delete;

  std::int64_t Take(std::int64_t Least, std::int64_t Wanted, std::int64_t Share);
  void Give(std::int64_t Bytes);
  void Force(std::int64_t Bytes);
  std::int64_t Held() const { return FHeld; }

 private:
  std::atomic<std::int64_t> FHeld{0};
  std::shared_ptr<TMemoryAccount> FFirst;
  std::shared_ptr<TMemoryAccount> FSecond;
};

class TMemoryOwners {
 public:
  TMemoryOwners() = default;
  TMemoryOwners(const TMemoryOwners&) = delete;
  TMemoryOwners& operator=(const TMemoryOwners&) = delete;

  std::shared_ptr<TMemoryAccount> User(const std::string& Name) { return Account("u:" + Name); }
  std::shared_ptr<TMemoryAccount> Address(const std::string& Address) { return Account("a:" + Address); }
  // A logged-in connection's: its user's and its address's together.
  std::shared_ptr<TMemoryAccount> UserAt(const std::string& Name, const std::string& Address) {
    return std::make_shared<TMemoryAccount>(User(Name), this->Address(Address));
  }
  // Owners with a live account.
  std::size_t Count();

 private:
  std::shared_ptr<TMemoryAccount> Account(const std::string& Key);
  void Forget(const std::string& Key, TMemoryAccount* Account);

  std::mutex FLock;
  std::map<std::string, std::weak_ptr<TMemoryAccount>, TConfigNameLess> FAccounts;
};

}  // namespace vortaq
