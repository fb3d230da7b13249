// Tfrmcadsit, "Cadastramento de Situações": the situations an order can be
// in (dm.tblsituacao). novo: the edits hold a new situation. A save needs a
// description; saves and deletes run in a transaction of dbdados.
#pragma once

#include "shell/setup/portas_setup.h"
#include "ui/controls/controls.h"
#include "ui/data/db_grid.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

class Tfrmcadsit : public ui::TForm {
 public:
  Tfrmcadsit(db::TComponent* Owner, Tdm& modulo);
  std::string ClassName() const override { return "Tfrmcadsit"; }

  bool novo = false;

  ui::TShape* fundo;
  ui::TLabel* lbltitulo;
  ui::TDBGrid* dbgridsit;
  ui::TEdit* edtcodigo;
  ui::TEdit* edtdescricao;
  ui::TButton* btnovo;
  ui::TButton* btaltera;
  ui::TButton* btapaga;
  ui::TButton* btsalvar;
  ui::TButton* btvoltar;

  void Novo();
  void Altera();
  void Salvar();
  void Apagar();

 private:
  void EntraEdicao();
  Tdm& dm_;
};

}  // namespace vortaq::shell
