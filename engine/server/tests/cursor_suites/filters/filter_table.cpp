// The filter suites' table for their remote run, linked in place of the
// cursor layer's own: a record is freed by the remote cursor's delete,
// which takes its keys out of every index itself; there are no index trees
// on this side to put keys into or take them out of.
#include "filters/filter_table.h"

namespace vortaq::testing {

void FilterFixture::DeleteItem(TDataCursor& c, std::int32_t Number) {
  Delete(c, Number);
}

void FilterFixture::IndexItem(TDataCursor&, std::int32_t, const std::vector<std::uint8_t>&, bool) {}

}  // namespace vortaq::testing
