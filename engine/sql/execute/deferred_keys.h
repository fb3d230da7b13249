// The result table's index keys held back while a generator appends its
// rows and added in key order when it is done: a result whose rows come
// in no key order (a join, an ORDER BY) costs one sorted pass instead of
// a tree search per row. Only around appends that read nothing of the
// result back; the keys go in at the end also when the generator fails
// or is aborted, so the rows written so far stay in the indexes.
#pragma once

#include "cursor/cursor/data_cursor.h"

namespace vortaq {

class TDeferredResultKeys {
 public:
  TDeferredResultKeys(TDataCursor& Result, bool Defer) : FResult(Result) {
    if (Defer) FResult.BeginDeferredKeys();
  }
  ~TDeferredResultKeys() {
    try {
      FResult.EndDeferredKeys();
    } catch (...) {
      // The failure that is leaving already says what went wrong.
    }
  }
  TDeferredResultKeys(const TDeferredResultKeys&) = delete;
  TDeferredResultKeys& operator=(const TDeferredResultKeys&) = delete;

  // Adds the held keys now, for what reads the result next.
  void End() { FResult.EndDeferredKeys(); }

 private:
  TDataCursor& FResult;
};

}  // namespace vortaq
