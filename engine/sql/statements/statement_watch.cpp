#include "sql/statements/statement_watch.h"

#include <utility>

namespace vortaq {

void TStatementWatch::Start(std::int64_t LimitMilliseconds, TAsk Ask, TLate Late) {
  FCalls = 0;
  FRunning = true;
  FAsking = false;
  FPercent = 0;
  const TClock::time_point now = TClock::now();
  FAskedAt = now;
  FLimit = LimitMilliseconds;
  FLimited = LimitMilliseconds > 0;
  FDeadline = now + std::chrono::milliseconds(FLimited ? LimitMilliseconds : 0);
  FAsk = std::move(Ask);
  FLate = std::move(Late);
}

void TStatementWatch::Stop() {
  FRunning = false;
  FAsk = nullptr;
  FLate = nullptr;
}

void TStatementWatch::Look() {
  FCalls = 0;
  if (!FRunning || FAsking) return;
  const TClock::time_point now = TClock::now();
  if (FLimited && now >= FDeadline) {
    // Raised once: the loops left on the way out run no more.
    FRunning = false;
    if (FLate) FLate(FLimit);
    return;
  }
  if (!FAsk || now - FAskedAt < kAskInterval) return;
  bool abort = false;
  FAsking = true;
  try {
    FAsk(FPercent, abort);
  } catch (...) {
    FAsking = false;
    throw;
  }
  FAsking = false;
  FAskedAt = TClock::now();
  if (!abort) return;
  // The walk that catches it reports the abort; nothing asks again.
  FRunning = false;
  throw TStatementStopped{};
}

}  // namespace vortaq
