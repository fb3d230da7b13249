#include "server/connection/request_memory.h"

#include <malloc.h>

#include <algorithm>
#include <mutex>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "server/protocol/message_format.h"

namespace vortaq {

std::int32_t InflateLimit(std::uint16_t RequestCode, std::int32_t MessageLimit) {
  switch (RequestCode) {
    case 270:   // append record
    case 280:   // modify record
    case 580:   // load from stream
    case 680:   // put BLOB
    case 780:   // callback answer
    case 810:   // execute statement: its parameters
    case 1251:  // procedure
    case 1340:  // add record block
    case 1350:  // update record block
    case 1360:  // delete record block
      return MessageLimit;
    case 800:  // prepare statement: its text
      return std::min(MessageLimit, kStatementTextLimit);
    default:
      return std::min(MessageLimit, kSmallRequestLimit);
  }
}

void ReturnLargeBlocks() {
  static std::once_flag once;
  // A fixed threshold also stops the allocator from raising it after each
  // large free, which would leave later large blocks in its heaps.
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 1024 * 1024); });
}

std::int64_t DefaultMessageShare(std::int64_t Budget, std::int64_t MessageLimit) {
  return std::min(Budget, std::max(Budget / 4, 4 * MessageLimit));
}

TMessageMemory::TMessageMemory(std::int64_t Budget)
    : FBudget(Budget), FShare(DefaultMessageShare(Budget, kDefaultServedMessageLimit)) {
  ReturnLargeBlocks();
}

std::int64_t TMessageMemory::Take(std::int64_t Least, std::int64_t Wanted, TMemoryAccount* Account) {
  if (Account == nullptr) return TakeWithin(FInUse, FBudget.load(), Least, Wanted);
  const std::int64_t granted = Account->Take(Least, Wanted, FShare.load());
  if (granted == 0) return 0;
  const std::int64_t taken = TakeWithin(FInUse, FBudget.load(), Least, granted);
  if (taken < granted) Account->Give(granted - taken);
  return taken;
}

void TMessageMemory::Give(std::int64_t Bytes, TMemoryAccount* Account) {
  FInUse -= Bytes;
  if (Account != nullptr) Account->Give(Bytes);
}

void TMessageMemory::Force(std::int64_t Bytes, TMemoryAccount* Account) {
  FInUse += Bytes;
  if (Account != nullptr) Account->Force(Bytes);
}

std::int32_t TRequestMemory::Bound(std::uint16_t Code, std::int32_t TooSmall, std::int32_t MessageLimit) {
  const std::int64_t limit = InflateLimit(Code, MessageLimit);
  // A bound that was too small and is already the kind's own: give up.
  if (TooSmall >= limit) return TooSmall;
  const std::int64_t wanted = TooSmall == 0 ? std::min<std::int64_t>(limit, kSmallRequestLimit) : limit;
  if (2 * wanted <= FHeld) return static_cast<std::int32_t>(wanted);
  // More than the first bound is worth taking only when it is more than
  // what was too small.
  const std::int64_t least = TooSmall == 0 ? 2 * wanted - FHeld : 2 * (std::int64_t{TooSmall} + 1) - FHeld;
  const std::int64_t taken = FMemory.Take(std::max<std::int64_t>(least, 1), 2 * wanted - FHeld, FAccount.get());
  // With the budget spent, a request still inflates within the step every
  // connection keeps anyway, unpaid: small requests are served while
  // others hold the budget.
  if (taken == 0 && TooSmall == 0 && FHeld == 0) return static_cast<std::int32_t>(std::min(limit, kUnpaidInflation));
  if (taken == 0) FEngine.RaiseError(VORTAQ_OSENOMEM);
  FHeld += taken;
  return static_cast<std::int32_t>(std::min(FHeld / 2, limit));
}

void TRequestMemory::Inflated(std::int64_t Bytes) {
  if (Bytes >= FHeld) return;
  FMemory.Give(FHeld - Bytes, FAccount.get());
  FHeld = Bytes;
}

void TRequestMemory::Settle(std::int64_t Storage) {
  const std::int64_t held = FHeld + FStorage;
  if (Storage <= held) {
    FMemory.Give(held - Storage, FAccount.get());
  } else {
    FMemory.Force(Storage - held, FAccount.get());
  }
  FHeld = 0;
  FReserved = 0;
  FStorage = Storage;
}

bool TRequestMemory::Reserve(std::int64_t Bytes) {
  if (Bytes <= 0) return true;
  if (FMemory.Take(Bytes, Bytes, FAccount.get()) != Bytes) return false;
  FHeld += Bytes;
  FReserved += Bytes;
  return true;
}

void TRequestMemory::Cover(std::int64_t Storage) {
  if (Storage <= FReserved) return;
  FMemory.Force(Storage - FReserved, FAccount.get());
  FHeld += Storage - FReserved;
  FReserved = Storage;
}

void TRequestMemory::Done() {
  FMemory.Give(FHeld + FStorage, FAccount.get());
  FHeld = 0;
  FStorage = 0;
  FReserved = 0;
}

bool TRequestMemory::Take(std::int64_t Bytes) {
  if (Bytes <= 0) return true;
  if (FMemory.Take(Bytes, Bytes, FAccount.get()) != Bytes) return false;
  FStorage += Bytes;
  return true;
}

void TRequestMemory::Give(std::int64_t Bytes) {
  // Never more than was taken: storage held before this share (an idle
  // step) was never paid from the budget.
  const std::int64_t given = std::clamp<std::int64_t>(Bytes, 0, FStorage);
  FMemory.Give(given, FAccount.get());
  FStorage -= given;
}

}  // namespace vortaq
