// The filter table's direct frees of the cursor layer's own run: keys
// taken out of (or put into) every index tree by hand.
#include "filters/filter_table.h"

namespace vortaq::testing {

void FilterFixture::DeleteItem(TDataCursor& c, std::int32_t Number) {
  IndexItem(c, Number, Read(c, Number), false);
  Delete(c, Number);
}

void FilterFixture::IndexItem(TDataCursor& c, std::int32_t Number,
                              const std::vector<std::uint8_t>& Record, bool Add) {
  const std::uint8_t saved = c.IndexPos();
  std::array<std::uint8_t, kKeyBufferSize> key{};
  c.WriteLockTable();
  for (std::uint8_t pos = 0; pos <= c.DataTable()->IndexCount(); ++pos) {
    c.SelectIndex(pos);
    c.GetKeyValues(Record.data(), key.data());
    if (Add) {
      c.AddKey(key.data(), Number);
    } else {
      c.RemoveKey(key.data());
    }
  }
  c.FlushBuffers(false, false, false, true, false);
  c.WriteUnlockTable();
  c.SelectIndex(saved);
}

}  // namespace vortaq::testing
