// NewHeading: a window's heading — a label of fixed bounds (no auto size)
// whose caption is centred, in bold, in the given colour and font height.
// Windows put one across their top; it is built like any other control
// (ui/forms/new_control.h), so it is named and owned by the window.
#pragma once

#include <string>

#include "ui/controls/standard.h"

namespace vortaq::ui {

struct HeadingBounds {
  int left, top, width, height;
};

TLabel* NewHeading(TForm* owner, TWinControl* parent, const std::string& name,
                   const std::string& caption, HeadingBounds bounds, int fontHeight = 20,
                   TColor color = clNavy);

}  // namespace vortaq::ui
