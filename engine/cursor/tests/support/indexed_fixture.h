// Record writes that keep the indexes, for tests of what a cursor sees:
// a record slot written as CursorFixture writes it, its key put into (or
// taken out of) the primary and every secondary index through AddKey and
// RemoveKey, and the writing cursor's range and visible records brought up
// to date as a record write does. The writing cursor's index and position
// are restored afterwards, so a test can navigate with it in between.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "cursor/definitions/table_definitions.h"
#include "support/cursor_fixture.h"

namespace vortaq::testing {

class IndexedCursorFixture : public CursorFixture {
 protected:
  // Appends a record and its keys; returns the slot's number.
  std::int32_t AppendIndexed(TDataCursor& c, const std::function<void(std::uint8_t*)>& Fill);

  // Deletes the record in slot Number with its keys.
  void DeleteIndexed(TDataCursor& c, std::int32_t Number);

  // Makes an index position (255: physical order) the cursor's order and
  // refreshes what it sees.
  void SelectOrder(TDataCursor& c, std::uint8_t IndexPos);

  // Runs Step with a key buffer once with each index of the table current.
  void ForEachIndex(TDataCursor& c, const std::function<void(std::uint8_t*)>& Step) {
    const std::uint8_t current = c.IndexPos();
    std::vector<std::uint8_t> key(kKeyBufferSize);
    for (std::uint8_t pos = 0; pos <= c.DataTable()->IndexCount(); ++pos) {
      c.SelectIndex(pos);
      Step(key.data());
    }
    c.SelectIndex(current);
  }
};

}  // namespace vortaq::testing
