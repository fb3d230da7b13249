// The filter suites' table for their remote run: the cursor layer's own,
// but a record is freed by the remote cursor's delete, which takes its keys
// out of every index itself; there are no index trees on this side to put
// keys into or take them out of.
#pragma once

#include <cstdint>
#include <vector>

#define FilterFixture LocalFilterFixture
#include "../../../../cursor/tests/filters/filter_table.h"
#undef FilterFixture

namespace vortaq::testing {

class FilterFixture : public LocalFilterFixture {
 protected:
  void DeleteItem(TDataCursor& c, std::int32_t Number) { Delete(c, Number); }
  void IndexItem(TDataCursor&, std::int32_t, const std::vector<std::uint8_t>&, bool) {}
};

}  // namespace vortaq::testing
