// The optimizer suites' table for their remote run, linked in place of the
// cursor layer's own: rows go in and out through the remote cursor's
// writes, which keep every index on the server; there are no index trees
// on this side to put keys into.
#include "optimizer/optimizer_fixture.h"

namespace vortaq::testing {

std::int32_t OptimizerFixture::AddRow(TDataCursor& c, const TRow& Row) {
  const std::int32_t id = ++lastId;
  const std::vector<std::uint8_t> buffer = MakeRecord(c, id, Row);
  return Append(c, [&](std::uint8_t* b) {
    std::memcpy(b + kRecordPrefixSize, buffer.data() + kRecordPrefixSize,
                buffer.size() - kRecordPrefixSize);
  });
}

void OptimizerFixture::DeleteRow(TDataCursor& c, std::int32_t Number) {
  Delete(c, Number);
}

}  // namespace vortaq::testing
