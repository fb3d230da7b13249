// Tfrmconfichklst, "Configuração de CHECK-List": the order types ("chklst")
// and the check-list items of each ("chklst1", detail by codigo) on two
// levels of pages: the list of types, and the editing page holding the
// type's form and its check-list (list and item form).
//
// The texts refuse the apostrophe and the double quote. Each save or delete
// is one transaction; a type is deleted together with its items.
#pragma once

#include "shell/setup/portas_setup.h"
#include "ui/controls/controls.h"
#include "ui/data/db_grid.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

class Tfrmconfichklst : public ui::TForm {
 public:
  Tfrmconfichklst(db::TComponent* Owner, Tdm& modulo);
  std::string ClassName() const override { return "Tfrmconfichklst"; }

  bool novo = false;      // the type's form holds a new type
  bool novoitem = false;  // the item form holds a new item

  ui::TShape* fundo;
  ui::TPageControl* pgc;
  ui::TTabSheet* tabtipos;
  ui::TTabSheet* tabedicao;
  ui::TDBGrid* dbgridtipos;
  ui::TButton* btnovo;
  ui::TButton* btaltera;
  ui::TButton* btapaga;
  ui::TButton* btvoltar;

  ui::TPageControl* pgcedicao;
  ui::TTabSheet* tabtipo;
  ui::TTabSheet* tabchk;
  ui::TEdit* edtcodigo;
  ui::TEdit* edtdescricao;
  ui::TEdit* edtid1;
  ui::TEdit* edtid2;
  ui::TEdit* edtid3;
  ui::TMemo* memotermo;
  ui::TButton* btsalvar;
  ui::TButton* btcancela;

  ui::TPageControl* pgcchk;
  ui::TTabSheet* tablista;
  ui::TTabSheet* tabitem;
  ui::TDBGrid* dbgriditens;
  ui::TButton* btnovoitem;
  ui::TButton* btalteraitem;
  ui::TButton* btapagaitem;
  ui::TButton* btcancelaitens;
  ui::TEdit* edtitem;
  ui::TButton* btsalvaritem;
  ui::TButton* btcancelaitem;

  void MostraTipo(bool novo_tipo);
  void MostraItem(bool novo_item);
  void VoltaTipos();
  void VoltaItens();
  void SalvaTipo();
  void ApagaTipo();
  void SalvaItem();
  void ApagaItem();

 private:
  void CriaTipos();
  void CriaEdicao();
  void CriaItens();
  Tdm& dm_;
};

}  // namespace vortaq::shell
