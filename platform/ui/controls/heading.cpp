// A window's heading (see ui/controls/heading.h).
#include "ui/controls/heading.h"

#include "ui/forms/new_control.h"

namespace vortaq::ui {

// Creates a bold, centred label with the given bounds, font height and colour, and returns it for
// further changes.
TLabel* NewHeading(TForm* owner, TWinControl* parent, const std::string& name,
                   const std::string& caption, HeadingBounds bounds, int fontHeight, TColor color) {
  auto* l = NewControl<TLabel>(owner, parent, name, bounds.left, bounds.top, bounds.width,
                               bounds.height);
  // Turned off before font and caption are set, so the label keeps the given bounds.
  l->SetAutoSize(false);
  l->SetAlignment(taCenter);
  TFont f;
  f.Height = fontHeight;
  f.Bold = true;
  f.Color = color;
  l->SetFont(f);
  l->SetCaption(caption);
  return l;
}

}  // namespace vortaq::ui
