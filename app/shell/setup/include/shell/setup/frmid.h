// Tfrmid, "Identificadore de objetos para OS": the object types of orders
// with the names of their first seven identifiers (dm.tblid). The type with
// code 1 is never deleted. novo: the edit page holds a new type; "ENTER -
// Alterar" on an empty list edits a new one. The edit page's "ESC - Voltar"
// returns to the list, as it does after a save.
#pragma once

#include <array>

#include "shell/setup/portas_setup.h"
#include "ui/controls/controls.h"
#include "ui/data/db_grid.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

class Tfrmid : public ui::TForm {
 public:
  Tfrmid(db::TComponent* Owner, Tdm& modulo);
  std::string ClassName() const override { return "Tfrmid"; }

  bool novo = false;

  ui::TShape* fundo;
  ui::TLabel* lbltitulo;
  ui::TPageControl* pgc;
  ui::TTabSheet* tablista;
  ui::TTabSheet* tabedicao;
  ui::TDBGrid* dbgridid;
  ui::TButton* btnovo;
  ui::TButton* btaltera;
  ui::TButton* btapaga;
  ui::TButton* btvoltar;
  ui::TEdit* edtcodigo;
  ui::TEdit* edtdescricao;
  std::array<ui::TEdit*, 7> edtid{};
  ui::TButton* btsalvar;
  ui::TButton* btvoltaredicao;

  void Novo();
  void Altera();
  void Salvar();
  void Apagar();
  void VoltaLista();

 private:
  void MostraEdicao();
  Tdm& dm_;
};

}  // namespace vortaq::shell
