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
//     requests under one budget: Take never lets the total pass it.
//  3. TRequestMemory is one connection's share for the request being
//     served, taken before anything is inflated: a request is first
//     inflated within kSmallRequestLimit, and only one that needs more
//     (and may carry more) takes more from the budget. While it inflates, a
//     request holds twice its bound (the inflater's own buffer, then the
//     message buffer the items are copied into), afterwards its inflated
//     size, until the request is done. A request the budget cannot hold is
//     refused with 11016.
#pragma once

#include <atomic>
#include <cstdint>

namespace vortaq {

class TDataEngine;

inline constexpr std::int32_t kSmallRequestLimit = 1024 * 1024;
inline constexpr std::int32_t kStatementTextLimit = 4 * 1024 * 1024;
inline constexpr std::int64_t kDefaultMessageMemory = std::int64_t{1} << 30;

std::int32_t InflateLimit(std::uint16_t RequestCode, std::int32_t MessageLimit);

class TMessageMemory {
 public:
  explicit TMessageMemory(std::int64_t Budget = kDefaultMessageMemory) : FBudget(Budget) {}
  void SetBudget(std::int64_t Budget) { FBudget = Budget; }
  std::int64_t Budget() const { return FBudget; }
  // Takes Wanted bytes, or as many as are free when that is at least
  // Least; 0 when not even Least is free.
  std::int64_t Take(std::int64_t Least, std::int64_t Wanted);
  void Give(std::int64_t Bytes) { FInUse -= Bytes; }
  std::int64_t InUse() const { return FInUse; }

 private:
  std::atomic<std::int64_t> FBudget;
  std::atomic<std::int64_t> FInUse{0};
};

class TRequestMemory {
 public:
  TRequestMemory(TDataEngine& Engine, TMessageMemory& Memory) : FEngine(Engine), FMemory(Memory) {}
  ~TRequestMemory() { Done(); }
  TRequestMemory(const TRequestMemory&) = delete;
  TRequestMemory& operator=(const TRequestMemory&) = delete;

  // The bound for the reader's TInflateBound (twice that is held).
  std::int32_t Bound(std::uint16_t Code, std::int32_t TooSmall, std::int32_t MessageLimit);
  // The items inflated to Bytes: the rest of the share goes back.
  void Inflated(std::int64_t Bytes);
  void Done();
  std::int64_t Held() const { return FHeld; }

 private:
  TDataEngine& FEngine;
  TMessageMemory& FMemory;
  std::int64_t FHeld = 0;
};

}  // namespace vortaq
