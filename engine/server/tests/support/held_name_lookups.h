// A resolver for the tests of name lookups, put in place of the system's
// for as long as it lives: each lookup it is asked for waits until the
// test opens it, then answers the loopback address, as a name server that
// is silent until then. It counts the lookups that came in and those that
// returned; its end opens it and waits for every lookup thread to end.
#pragma once

#include <cstddef>

namespace vortaq::testing {

class HeldNameLookups {
 public:
  HeldNameLookups();
  ~HeldNameLookups();
  HeldNameLookups(const HeldNameLookups&) = delete;
  HeldNameLookups& operator=(const HeldNameLookups&) = delete;

  // Lets every waiting and later lookup answer.
  void Open();
  int Entered() const;
  int Returned() const;
  // Waits until no lookup thread runs: false after a cap that only a hang
  // reaches.
  static bool AllEnded();
};

}  // namespace vortaq::testing
