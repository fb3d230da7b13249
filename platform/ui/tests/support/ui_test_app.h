// Support of the window tests: one QApplication for the whole test program
// (offscreen unless the environment says otherwise) and a recorder of the
// error boxes, message boxes and beeps the windows give.
#pragma once

#include <string>
#include <vector>

namespace vortaq::ui::test {

// Makes sure the QApplication exists (the global environment makes it too).
void EnsureApp();

// Records every error box, message box and beep while it lives.
class UiRecorder {
 public:
  UiRecorder();
  ~UiRecorder();
  UiRecorder(const UiRecorder&) = delete;
  UiRecorder& operator=(const UiRecorder&) = delete;

  std::vector<std::string> errors;
  std::vector<std::string> messages;
  int beeps = 0;
};

}  // namespace vortaq::ui::test
