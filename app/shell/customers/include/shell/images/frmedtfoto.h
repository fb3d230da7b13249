// Tfrmedtfoto, "Visualização e edição de foto": shows a stored customer
// picture (imagem_tipo 0: the current row of tblcli2) and lets the user
// change its description. Opening fetches the picture file from the data
// folder's "imagens" into the temp folder, shows it and deletes the copy
// (a picture that cannot be read leaves the box empty). "ENTER - Salvar"
// writes the description in one transaction of dbdados and closes;
// "ESC - Cancelar" closes without writing.
#pragma once

#include <string>

#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

class Tdm;
class ServicoArquivos;

class Tfrmedtfoto : public ui::TForm {
 public:
  Tfrmedtfoto(db::TComponent* Owner, Tdm& modulo, ServicoArquivos* arquivos);
  std::string ClassName() const override { return "Tfrmedtfoto"; }

  int imagem_tipo = 0;

  ui::TLabel* lbltitulo;
  ui::TImage* foto;
  ui::TLabel* lbldescricao;
  ui::TEdit* edtdescricao;
  ui::TButton* btsalvar;
  ui::TButton* btcancelar;

  void FormShow(ui::TObject* Sender);
  void btsalvarClick(ui::TObject* Sender);
  void btcancelarClick(ui::TObject* Sender);

 private:
  Tdm& dm_;
  ServicoArquivos* arquivos_;
};

// Fetches arquivo from the data folder's "imagens" into the temp folder and
// reads it as a JPEG; the copy is deleted. An empty picture when there is
// no file, no copy arrived or it is no JPEG.
QImage baixa_imagem_cliente(ServicoArquivos& arquivos, const std::string& arquivo);

}  // namespace vortaq::shell
