// TMaskEdit: an edit under an edit mask (mask.h). Text is what the mask
// saves (literals kept or not, empty positions as blanks, as the windows
// compare it: an empty date reads "  /  /    "); EditText is what the edit
// shows. Without a mask it is a plain edit.
#pragma once

#include <string>

#include "ui/controls/mask.h"
#include "ui/controls/standard.h"

namespace vortaq::ui {

class TMaskEdit : public TEdit {
 public:
  explicit TMaskEdit(TComponent* owner);
  std::string ClassName() const override { return "TMaskEdit"; }

  const std::string& EditMask() const { return maskText_; }
  void SetEditMask(const std::string& mask);
  const TEditMask& Mask() const { return mask_; }

  std::string Text() const override;
  void SetText(const std::string& text) override;
  std::string EditText() const;
  // Every required position filled, or nothing typed.
  bool IsComplete() const;

 private:
  std::string maskText_;
  TEditMask mask_;
};

}  // namespace vortaq::ui
