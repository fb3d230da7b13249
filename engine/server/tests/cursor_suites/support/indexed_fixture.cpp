// The indexed writes of the cursor suites for their remote run, linked in
// place of the cursor layer's own: a remote cursor's own record writes keep
// every index, so they are the plain appends and deletes of the served
// fixture; an order is chosen by its position, which the server is asked
// for by the index's name.
#include "support/indexed_fixture.h"

namespace vortaq::testing {

std::int32_t IndexedCursorFixture::AppendIndexed(TDataCursor& c,
                                                 const std::function<void(std::uint8_t*)>& Fill) {
  return Append(c, Fill);
}

void IndexedCursorFixture::DeleteIndexed(TDataCursor& c, std::int32_t Number) {
  Delete(c, Number);
}

void IndexedCursorFixture::SelectOrder(TDataCursor& c, std::uint8_t IndexPos) {
  if (IndexPos == kPhysicalOrderIndexPos) {
    ADD_FAILURE() << "a remote cursor is put in physical order by no request";
    return;
  }
  c.SetIndexPos(IndexPos);
}

}  // namespace vortaq::testing
