// Real windows in tests: this test program run again as a child on a fresh
// Xvfb display with Qt's xcb platform, so that the child can show windows
// on a real X server and grab them from the screen. The parent test starts
// the server, runs the child and stops the server; the child's own tests
// know they are the child by a flag in their environment.
#pragma once

#include <string>

namespace vortaq::testing {

// How a run under Xvfb went.
struct TXvfbRun {
  // Empty when Xvfb is not installed (the caller skips its test).
  std::string Server;
  // The display taken, as ":N"; empty when none was free.
  std::string Display;
  // True once the server's socket appeared.
  bool Up = false;
  // The child's exit code (0 when its tests passed); -1 when it did not run
  // or did not exit normally.
  int ExitCode = -1;
};

// Starts Xvfb on the first free display from FirstDisplay (twenty are
// tried) with a screen of Screen ("1280x1024x24"), runs this program there
// with --gtest_filter=ChildFilter and ChildFlag=1 set, and stops the server.
// The child runs without the sanitizer's strict string checks: the X
// keyboard library copies unterminated buffers with strndup.
TXvfbRun RunChildUnderXvfb(const std::string& ChildFilter, const std::string& ChildFlag,
                           int FirstDisplay, const std::string& Screen);

}  // namespace vortaq::testing
