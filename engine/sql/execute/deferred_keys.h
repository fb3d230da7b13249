// The result table's index keys held back while a generator appends its
// rows and added in key order when it is done: a result whose rows come
// in no key order (a join, an ORDER BY) costs one sorted pass instead of
// a tree search per row. Only around appends that read nothing of the
// result back; the keys go in at the end also when the generator fails
// or is aborted, so the rows written so far stay in the indexes.
//
// A sorted run goes in as a whole only where the index holds no key after
// its first one: a result expected to be large defers from its first row,
// since a few keys of rows that came in no key order would otherwise send
// every later key down the tree one at a time.
#pragma once

#include <cstdint>

#include "cursor/cursor/data_cursor.h"

namespace vortaq {

class TDeferredResultKeys {
 public:
  // Defer false: every key goes in with its row, as without this object.
  // ExpectedRows: the rows the generator may append, as far as it knows
  // (the candidate rows of its walk, the groups it holds); 0 when unknown.
  TDeferredResultKeys(TDataCursor& Result, bool Defer, std::int64_t ExpectedRows = 0)
      : FResult(Result), FDefer(Defer), FMany(ExpectedRows > kRowsWithTheirKeys) {}
  ~TDeferredResultKeys() {
    try {
      FResult.EndDeferredKeys();
    } catch (...) {
      // The failure that is leaving already says what went wrong.
    }
  }
  TDeferredResultKeys(const TDeferredResultKeys&) = delete;
  TDeferredResultKeys& operator=(const TDeferredResultKeys&) = delete;

  // Before each append. Unless many rows are expected, the keys of the
  // first rows go in with them: a small result is not worth the sorted
  // pass.
  void Appending() {
    if (!FDefer) return;
    ++FRows;
    if (FRows == (FMany ? 1 : kRowsWithTheirKeys)) FResult.BeginDeferredKeys();
  }
  // Adds the held keys now, for what reads the result next; later rows
  // add their keys with them.
  void End() {
    FDefer = false;
    FResult.EndDeferredKeys();
  }

 private:
  static constexpr std::int32_t kRowsWithTheirKeys = 16;
  TDataCursor& FResult;
  bool FDefer;
  bool FMany;
  std::int32_t FRows = 0;
};

}  // namespace vortaq
