// Qt's own notes on the error output, less one: "XDG_RUNTIME_DIR not set",
// which Qt prints at every start from a terminal that has no such folder
// and which tells the clerk nothing (Qt then makes a private folder of its
// own, 0700, and checks its owner). Every other message goes on to the
// handler that was there before, as it came.
#pragma once

namespace vortaq::shell {

// Installs the filter for the rest of the process; before the
// QApplication, which is what prints it.
void filtra_avisos_qt();

}  // namespace vortaq::shell
