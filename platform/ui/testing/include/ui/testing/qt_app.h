// The one QApplication of a test program that shows windows: made on first
// need (offscreen unless QT_QPA_PLATFORM says otherwise) and freed by the
// program's own global environment after its last test, once what still
// uses Qt has stopped. Linking this also keeps Qt's process-wide caches,
// which Qt holds to the end of the process on purpose, out of the leak
// report.
#pragma once

namespace vortaq::testing {

void EnsureQtApp();
void FreeQtApp();

}  // namespace vortaq::testing
