// THeaderRepairLog: the report of one verification or repair of a table
// file's header, as the data, index and BLOB files write it.
//
// Each finding is one line to the cursor's log. A verification writes the
// finding as it stands; a repair appends how it ended: ", error fixed",
// ", error cannot be fixed", ", error fixed and field removed from index"
// or ", error fixed and index removed". Lines are cut to 255 characters
// and names inside them to their first 60. The log remembers whether
// anything was found, which is the repair's result (false when it was).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/short_string.h"
#include "core/buffers/table_roles.h"

namespace vortaq {

inline constexpr std::string_view kErrorFixed = ", error fixed";
inline constexpr std::string_view kErrorNotFixed = ", error cannot be fixed";
inline constexpr std::string_view kErrorFieldRemoved = ", error fixed and field removed from index";
inline constexpr std::string_view kErrorIndexRemoved = ", error fixed and index removed";

// The longest name a stored definition holds, and the longest report line.
inline constexpr std::size_t kMaxStoredNameLength = 60;
inline constexpr std::size_t kMaxLogLineLength = 255;

class THeaderRepairLog {
 public:
  // DataCursor receives the lines; null drops them (the result still
  // counts them).
  THeaderRepairLog(TReadingCursor* DataCursor, bool VerifyOnly)
      : FDataCursor(DataCursor), FVerifyOnly(VerifyOnly) {}

  bool VerifyOnly() const { return FVerifyOnly; }
  bool Repairing() const { return !FVerifyOnly; }
  // True while nothing has been found.
  bool Sound() const { return !FFound; }

  // One finding: Message, and when repairing Message + Ending.
  void Finding(std::string_view Message, std::string_view Ending = kErrorFixed);

 private:
  TReadingCursor* FDataCursor;
  bool FVerifyOnly;
  bool FFound = false;
};

// The whole blocks after a header of HeaderBytes in a file of Size bytes,
// and the bytes of a partial block at its end; none for a file that ends
// inside its header. BlockSize must be above 0.
struct TBlockSpan {
  std::int64_t Blocks = 0;
  std::int64_t Remainder = 0;
};
constexpr TBlockSpan WholeBlocks(std::int64_t Size, std::int64_t HeaderBytes,
                                 std::int64_t BlockSize) {
  if (Size <= HeaderBytes) return {};
  return {(Size - HeaderBytes) / BlockSize, (Size - HeaderBytes) % BlockSize};
}

// A name as report lines give it: its first 60 characters.
std::string ReportName(std::string_view Name);

// The stored length of a short text, which a damaged record may set above
// its room (View cuts such a text; this tells it was longer).
template <std::size_t N>
std::size_t StoredLength(const ShortString<N>& Text) {
  return Text.length;
}

}  // namespace vortaq
