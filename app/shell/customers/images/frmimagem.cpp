// The image viewer (see shell/images/frmimagem.h).
#include "shell/images/frmimagem.h"

namespace vortaq::shell {

using namespace vortaq::ui;

Tfrmimagem::Tfrmimagem(db::TComponent* Owner) : TForm(Owner) {
  SetName("frmimagem");
  SetCaption("Visualização de imagem");
  SetBorderStyle(bsSizeable);
  SetPosition(poMainFormCenter);
  SetClientSize(800, 600);
  KeyPreview = true;
  foto = new TImage(this);
  foto->SetName("foto");
  foto->SetParent(this);
  foto->SetBounds(0, 0, 800, 600);
  foto->Stretch = true;
  OnKeyDown = [this](TObject*, Word& key, TShiftState) {
    if (key == VK_ESCAPE) Close();
  };
}

}  // namespace vortaq::shell
