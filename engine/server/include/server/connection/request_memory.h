// What a request may inflate to: bounded by what its kind of request can
// carry, and by what all connections together may hold.
//
//  1. InflateLimit: records, record blocks, BLOBs, streams, a statement's
//     parameters, procedures and callback answers carry data and may
//     inflate up to the message limit; a statement's text up to
//     kStatementTextLimit; every other request carries names, keys and
//     numbers and may inflate to kSmallRequestLimit. Inflating stops as
//     soon as the output passes the bound, so a bomb costs no more than
//     its bound.
//  2. TMessageMemory keeps the bytes that connections hold for inflated
//     requests under one budget: Take never lets the total pass it. Each
//     owner of requests (a user, and the client's address;
//     memory_owners.h) may hold at most the share of it: a byte is taken
//     from the owner's account first and from the budget after, so neither
//     is ever passed, and one user with many connections (or one machine
//     with many users) leaves the rest of the budget to the others.
//  3. TRequestMemory is one connection's share for the request being
//     received and served, every byte taken before it is allocated:
//     - as the request arrives, the receive buffer's storage past its idle
//       step (it is the transfer routine's room, message_transfer.h); a
//       request whose bytes the budget cannot hold is read and dropped;
//     - before anything is inflated, the inflation's: a request is first
//       inflated within kSmallRequestLimit (within kUnpaidInflation,
//       unpaid, while the budget has not that much left), and only one
//       that needs more (and may carry more) takes more from the budget. While it inflates,
//       a request holds twice its bound (the inflater's own buffer, then
//       the message buffer the items are copied into) beside what it
//       received;
//     - once inflated (Settle), exactly its buffer's storage, until the
//       request is done and its buffer back to the idle step;
//     - what its handler reserves for the reply (Reserve), and at the
//       latest when the reply is sent its storage (Cover), until the
//       reply has gone.
//     A request the budget or its owner's share cannot hold is refused
//     with 11016.
//  4. Freed storage goes back to the system: blocks of a megabyte or more
//     are mapped and unmapped one by one (ReturnLargeBlocks, done once a
//     message memory exists), so that the budget bounds the server's
//     resident memory and not only what it holds at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "server/connection/memory_owners.h"
#include "server/protocol/message_transfer.h"

namespace vortaq {

class TDataEngine;

inline constexpr std::int32_t kSmallRequestLimit = 1024 * 1024;
inline constexpr std::int32_t kStatementTextLimit = 4 * 1024 * 1024;
inline constexpr std::int64_t kDefaultMessageMemory = std::int64_t{1} << 30;
// What a request may inflate to when the budget has nothing left.
inline constexpr std::int64_t kUnpaidInflation = 64 * 1024;

std::int32_t InflateLimit(std::uint16_t RequestCode, std::int32_t MessageLimit);

// One owner's share of Budget when none is set: a quarter of it, so that
// one user leaves three quarters to the others, but at least four requests
// of MessageLimit (one such request holds up to three times its size while
// it inflates), so that a shop that raised the limit can still send its
// largest requests; never more than the budget.
std::int64_t DefaultMessageShare(std::int64_t Budget, std::int64_t MessageLimit);

class TMessageMemory {
 public:
  explicit TMessageMemory(std::int64_t Budget = kDefaultMessageMemory);
  void SetBudget(std::int64_t Budget) { FBudget = Budget; }
  std::int64_t Budget() const { return FBudget; }
  // What one owner's requests may hold together.
  void SetShare(std::int64_t Share) { FShare = Share; }
  std::int64_t Share() const { return FShare; }
  // Takes Wanted bytes, or as many as are free when that is at least
  // Least; 0 when not even Least is free. With an Account, what is free is
  // also within its share (rule 2).
  std::int64_t Take(std::int64_t Least, std::int64_t Wanted, TMemoryAccount* Account = nullptr);
  void Give(std::int64_t Bytes, TMemoryAccount* Account = nullptr);
  // Counts Bytes held already, whatever the budget and the share (a step
  // of slack).
  void Force(std::int64_t Bytes, TMemoryAccount* Account = nullptr);
  std::int64_t InUse() const { return FInUse; }
  TMemoryOwners& Owners() { return FOwners; }

 private:
  std::atomic<std::int64_t> FBudget;
  std::atomic<std::int64_t> FShare;
  std::atomic<std::int64_t> FInUse{0};
  TMemoryOwners FOwners;
};

// Makes the allocator map blocks of a megabyte or more on their own, so
// that freeing one unmaps it (the process's allocator, once).
void ReturnLargeBlocks();

class TRequestMemory final : public TReceiveRoom {
 public:
  // Account: the owner the request is charged to; null charges the
  // budget alone.
  TRequestMemory(TDataEngine& Engine, TMessageMemory& Memory, std::shared_ptr<TMemoryAccount> Account = nullptr)
      : FEngine(Engine), FMemory(Memory), FAccount(std::move(Account)) {}
  ~TRequestMemory() { Done(); }
  TRequestMemory(const TRequestMemory&) = delete;
  TRequestMemory& operator=(const TRequestMemory&) = delete;

  // The bound for the reader's TInflateBound (twice that is held).
  std::int32_t Bound(std::uint16_t Code, std::int32_t TooSmall, std::int32_t MessageLimit);
  // The items inflated to Bytes: the rest of the inflation's share goes
  // back.
  void Inflated(std::int64_t Bytes);
  // The request now holds exactly Storage bytes (its buffer's charged
  // storage): the rest goes back, or a last step is counted.
  void Settle(std::int64_t Storage);
  // Bytes more for what the request is about to build; false, with
  // nothing taken, when the budget or the share cannot hold them.
  bool Reserve(std::int64_t Bytes);
  // The reply holds Storage bytes: whatever was not reserved for it is
  // counted (it is held already).
  void Cover(std::int64_t Storage);
  void Done();
  // Everything this request holds: received, inflating and inflated.
  std::int64_t Held() const { return FHeld + FStorage; }

  // The receive buffer's storage (TReceiveRoom).
  bool Take(std::int64_t Bytes) override;
  void Give(std::int64_t Bytes) override;

 private:
  TDataEngine& FEngine;
  TMessageMemory& FMemory;
  std::shared_ptr<TMemoryAccount> FAccount;
  // Taken for inflation, then for the inflated items.
  std::int64_t FHeld = 0;
  // Taken for the receive buffer's storage.
  std::int64_t FStorage = 0;
  // Of FHeld, what was reserved or covered for the reply.
  std::int64_t FReserved = 0;
};

}  // namespace vortaq
