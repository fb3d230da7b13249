// TResultStream: a statement result whose rows reach the result cursor
// without being put into its table.
//
// A SELECT whose result needs no table of its own to be made may hand its
// rows to the result cursor while the reader walks forward from the start
// (TDataCursor::AttachResultStream); anything else asked of the result
// first has the rows put into the table (a drain), after which the result
// is the filled one. The statement that made the stream owns it; the
// result cursor knows it by this face.
#pragma once

#include <cstdint>

namespace vortaq {

class TResultStream {
 public:
  virtual ~TResultStream() = default;
  // The next row, in the result's record form, into Record; false when
  // there is none.
  virtual bool NextStreamRow(std::uint8_t* Record) = 0;
  // Fills the result table with every row, as the statement fills it
  // without a stream; the result cursor then stands on the row it stood
  // on.
  virtual void DrainStream() = 0;
  // The filling alone, for the result cursor, which places itself.
  virtual void FillStream() = 0;
  // Ends without filling anything (the result closes).
  virtual void EndStream() noexcept = 0;
};

}  // namespace vortaq
