// What the navigation, reading and range files of the cursor share: the
// request codes of their remote forms and the guard that ends every local
// read with ReadUnlockTable, also on failure.
#pragma once

#include <cstdint>

#include "cursor/cursor/data_cursor.h"

namespace vortaq {

inline constexpr std::uint16_t REQUEST_SETTOBEGIN = 190;
inline constexpr std::uint16_t REQUEST_SETTOEND = 200;
inline constexpr std::uint16_t REQUEST_SETTORECNO = 210;
inline constexpr std::uint16_t REQUEST_SETTOCURSOR = 220;
inline constexpr std::uint16_t REQUEST_GETCURRECORD = 230;
inline constexpr std::uint16_t REQUEST_CLONECURRECORD = 240;
inline constexpr std::uint16_t REQUEST_GETNEXTRECORD = 250;
inline constexpr std::uint16_t REQUEST_GETPRIORRECORD = 260;
inline constexpr std::uint16_t REQUEST_SETTOBOOKMARK = 340;
inline constexpr std::uint16_t REQUEST_SETRANGE = 370;
inline constexpr std::uint16_t REQUEST_RESETRANGE = 380;

// Directions of re-reads and verification.
inline constexpr std::uint8_t kPreferForward = 1;
inline constexpr std::uint8_t kPreferBackward = 2;

// PrepareRead on construction, ReadUnlockTable on every way out.
class TCursorReadScope {
 public:
  explicit TCursorReadScope(TDataCursor& Cursor) : FCursor(Cursor) { FCursor.PrepareRead(); }
  ~TCursorReadScope() {
    try {
      FCursor.ReadUnlockTable();
    } catch (...) {
      // Unlocking a lock this cursor holds does not fail; a failure here
      // must not replace the error that is already leaving.
    }
  }
  TCursorReadScope(const TCursorReadScope&) = delete;
  TCursorReadScope& operator=(const TCursorReadScope&) = delete;

 private:
  TDataCursor& FCursor;
};

}  // namespace vortaq
