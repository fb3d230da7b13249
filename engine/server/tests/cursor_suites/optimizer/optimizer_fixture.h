// The optimizer suites' table for their remote run: the cursor layer's
// own, but rows go in and out through the remote cursor's writes, which
// keep every index on the server; there are no index trees on this side
// to put keys into.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#define OptimizerFixture LocalOptimizerFixture
#include "../../../../cursor/tests/optimizer/optimizer_fixture.h"
#undef OptimizerFixture

namespace vortaq::testing {

class OptimizerFixture : public LocalOptimizerFixture {
 protected:
  std::int32_t AddRow(TDataCursor& c, const TRow& Row) {
    const std::int32_t id = ++lastId;
    const std::vector<std::uint8_t> buffer = MakeRecord(c, id, Row);
    return Append(c, [&](std::uint8_t* b) {
      std::memcpy(b + kRecordPrefixSize, buffer.data() + kRecordPrefixSize,
                  buffer.size() - kRecordPrefixSize);
    });
  }

  void DeleteRow(TDataCursor& c, std::int32_t Number) { Delete(c, Number); }
};

}  // namespace vortaq::testing
