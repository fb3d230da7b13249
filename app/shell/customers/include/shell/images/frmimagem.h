// Tfrmimagem, "Visualização de imagem": one picture stretched over a
// sizeable window. The caller puts the picture into foto, may set the
// caption, and shows it modally; Esc closes it.
#pragma once

#include <string>

#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

class Tfrmimagem : public ui::TForm {
 public:
  explicit Tfrmimagem(db::TComponent* Owner);
  std::string ClassName() const override { return "Tfrmimagem"; }

  ui::TImage* foto;
};

}  // namespace vortaq::shell
