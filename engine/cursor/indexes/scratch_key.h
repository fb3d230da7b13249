// A key buffer the cursor keeps zeroed between uses. A search reads only
// its key's own bytes, yet every byte of a fresh buffer is zero; zeroing a
// whole buffer on each look-up cost more than the search of a short key.
// The user writes within the key sizes it meets; on leaving, the larger of
// the key sizes at entry and exit (the index may change during a search)
// is zeroed again, so the next user finds the buffer as a fresh one. A
// buffer already in use is never shared: the inner user gets a fresh one.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "cursor/definitions/table_definitions.h"

namespace vortaq {

class TScratchKey {
 public:
  using TBuffer = std::array<std::uint8_t, kKeyBufferSize>;

  TScratchKey(TBuffer& Buffer, bool& InUse, const std::uint16_t& KeySize)
      : FInUse(InUse), FKeySize(KeySize), FEntryKeySize(KeySize), FBorrowed(!InUse) {
    if (FBorrowed) {
      FInUse = true;
      FKey = Buffer.data();
    } else {
      FOwn.fill(0);
      FKey = FOwn.data();
    }
  }
  ~TScratchKey() {
    if (!FBorrowed) return;
    const std::size_t used = std::min<std::size_t>(std::max(FEntryKeySize, FKeySize), kKeyBufferSize);
    std::memset(FKey, 0, used);
    FInUse = false;
  }
  TScratchKey(const TScratchKey&) = delete;
  TScratchKey& operator=(const TScratchKey&) = delete;

  std::uint8_t* data() const { return FKey; }

 private:
  bool& FInUse;
  const std::uint16_t& FKeySize;
  std::uint16_t FEntryKeySize;
  bool FBorrowed;
  std::uint8_t* FKey = nullptr;
  TBuffer FOwn;
};

}  // namespace vortaq
