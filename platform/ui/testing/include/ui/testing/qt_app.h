// The one QApplication of a test program that shows windows: made on first
// need (offscreen unless QT_QPA_PLATFORM says otherwise) and freed by the
// program's own global environment after its last test, once what still
// uses Qt has stopped. Linking this also keeps Qt's process-wide caches,
// which Qt holds to the end of the process on purpose, out of the leak
// report.
//
// A modal message box shown while a test runs (an error box nobody
// recorded, a dataset's error) fails that test at once with the box's
// text and is closed, instead of waiting for a click until ctest's
// time-out; a box a test shows on purpose (to take its picture) carries
// the property kShownOnPurpose set to true.
#pragma once

namespace vortaq::testing {

inline constexpr char kShownOnPurpose[] = "vortaq_shown_on_purpose";

void EnsureQtApp();
void FreeQtApp();

}  // namespace vortaq::testing
