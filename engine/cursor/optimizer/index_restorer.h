// TIndexRestorer: puts a cursor's current index back when a scope ends,
// also by an exception. The optimizer switches indexes while it weighs and
// answers conditions; the caller's index is the same afterwards.
#pragma once

#include <cstdint>

#include "cursor/cursor/data_cursor.h"

namespace vortaq {

class TIndexRestorer {
 public:
  explicit TIndexRestorer(TDataCursor& Cursor) : FCursor(Cursor), FIndexPos(Cursor.IndexPos()) {}
  ~TIndexRestorer() {
    if (FCursor.IndexPos() != FIndexPos) FCursor.SelectIndex(FIndexPos);
  }
  TIndexRestorer(const TIndexRestorer&) = delete;
  TIndexRestorer& operator=(const TIndexRestorer&) = delete;

 private:
  TDataCursor& FCursor;
  std::uint8_t FIndexPos;
};

}  // namespace vortaq
