// A disk that refuses writes, for the tests of what a full disk does: while
// a TRefusedWrites lives, every write of the operating-system layer fails
// with its errno (ENOSPC for a full disk, EFBIG for the file-size limit)
// and writes nothing. Reads, and the room taken by allocation, go on.
// One at a time per process; the hook it sets is the process's.
#pragma once

namespace vortaq::testing {

class TRefusedWrites {
 public:
  explicit TRefusedWrites(int Errno);
  ~TRefusedWrites();
  TRefusedWrites(const TRefusedWrites&) = delete;
  TRefusedWrites& operator=(const TRefusedWrites&) = delete;
};

}  // namespace vortaq::testing
