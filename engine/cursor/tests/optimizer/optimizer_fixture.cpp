// The optimizer table's rows in the cursor layer's own run: slot writes
// with their keys put into every index tree directly.
#include "optimizer/optimizer_fixture.h"

namespace vortaq::testing {

std::int32_t OptimizerFixture::AddRow(TDataCursor& c, const TRow& Row) {
  const std::int32_t id = ++lastId;
  std::vector<std::uint8_t> buffer = MakeRecord(c, id, Row);
  const std::int32_t number = Append(c, [&](std::uint8_t* b) {
    std::memcpy(b + kRecordPrefixSize, buffer.data() + kRecordPrefixSize,
                buffer.size() - kRecordPrefixSize);
  });
  ForEachKey(c, number, [&](const std::uint8_t* key) { c.AddKey(key, number); });
  return number;
}

void OptimizerFixture::DeleteRow(TDataCursor& c, std::int32_t Number) {
  ForEachKey(c, Number, [&](const std::uint8_t* key) { c.RemoveKey(key); });
  Delete(c, Number);
}

}  // namespace vortaq::testing
