// Moving whole in-memory entries (key, number, lower-key count and the two
// compression counts) between the pages of one index; the callers redo the
// compression bookkeeping.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/tables/index_page.h"

namespace vortaq {

// Inserts Count entries of From, starting at entry First, after entry
// After of To.
inline void CopyPageEntries(TPage& From, std::int32_t First, std::int32_t Count, TPage& To,
                            std::int32_t After) {
  if (Count <= 0) return;
  const std::size_t size = static_cast<std::size_t>(PageEntrySize(To.KeySize()));
  const std::int32_t held = To.NumberOfKeys();
  To.SetNumberOfKeys(static_cast<std::uint16_t>(held + Count));
  std::uint8_t* base = To.Buffer();
  std::memmove(base + (After + Count) * size, base + After * size, (held - After) * size);
  std::memcpy(base + After * size, From.Buffer() + (First - 1) * size, Count * size);
  To.SetIsDirty(true);
}

// Removes Count entries from entry First on.
inline void RemovePageEntries(TPage& Page, std::int32_t First, std::int32_t Count) {
  if (Count <= 0) return;
  const std::size_t size = static_cast<std::size_t>(PageEntrySize(Page.KeySize()));
  const std::int32_t held = Page.NumberOfKeys();
  std::uint8_t* base = Page.Buffer();
  std::memmove(base + (First - 1) * size, base + (First - 1 + Count) * size,
               (held - (First - 1 + Count)) * size);
  Page.SetNumberOfKeys(static_cast<std::uint16_t>(held - Count));
  Page.SetIsDirty(true);
}

// Moves the last Count entries of Left to the front of Right.
inline void ShiftEntriesRight(TPage& Left, TPage& Right, std::int32_t Count) {
  const std::int32_t first = Left.NumberOfKeys() - Count + 1;
  CopyPageEntries(Left, first, Count, Right, 0);
  RemovePageEntries(Left, first, Count);
}

// Moves the first Count entries of Right to the end of Left.
inline void ShiftEntriesLeft(TPage& Left, TPage& Right, std::int32_t Count) {
  CopyPageEntries(Right, 1, Count, Left, Left.NumberOfKeys());
  RemovePageEntries(Right, 1, Count);
}

}  // namespace vortaq
