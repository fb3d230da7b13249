// WithCleanup(Body, Cleanup): runs Body, then Cleanup, whatever Body does.
// When Body throws, Cleanup still runs and Body's exception goes on; a
// failure of Cleanup then gives way to it, since the first failure is the
// one that explains the state left behind.
#pragma once

namespace vortaq {

template <class Body, class Cleanup>
void WithCleanup(Body&& DoBody, Cleanup&& DoCleanup) {
  try {
    DoBody();
  } catch (...) {
    try {
      DoCleanup();
    } catch (...) {
    }
    throw;
  }
  DoCleanup();
}

}  // namespace vortaq
