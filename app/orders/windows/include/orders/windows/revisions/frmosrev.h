// Tfrmosrev, "Revisões de OS": the revision window over its controller
// (orders/order/controle_osrev.h), which holds the rules; the window copies
// its fields into the controller before each command and shows the
// controller's fields, pages and buttons after it. The caller sets
// tipoabertura and revisaonro (through controle()) and shows it modally.
//
// Pages: "Dados", "Produtos", "Serviços", "Despesas", "Cálculo de KM" and
// "Contato", shown by mode; the arrow buttons move between them, and a
// click on a tab changes the page only in mode 2. Esc on any page and
// "ESC - Voltar" on "Dados" close the window. The quantity takes
// digits, the comma (a point becomes one) and backspace. A failure of a
// command (the engine refusing a statement, a bad distance) is shown by the
// application's error box.
#pragma once

#include <functional>
#include <memory>

#include "orders/order/controle_osrev.h"
#include "ui/controls/containers.h"
#include "ui/controls/lists.h"
#include "ui/controls/mask_edit.h"
#include "ui/controls/standard.h"
#include "ui/data/db_grid.h"
#include "ui/forms/form.h"

namespace vortaq::orders {

class Tfrmosrev : public ui::TForm {
 public:
  Tfrmosrev(db::TComponent* Owner, shell::Tdm& dm, const PortasOs& portas);
  ~Tfrmosrev() override;
  std::string ClassName() const override { return "Tfrmosrev"; }

  ControleOsrev& controle() { return *controle_; }

  ui::TPageControl* pgc;
  ui::TTabSheet *tabdados, *tabprodutos, *tabservicos, *tabdespesas, *tabcalculo, *tabcontato;
  // Dados.
  ui::TMaskEdit* edtdata;
  ui::TEdit *edtcodigo, *edtnome, *edtplaca, *edtfuncionario, *edtdescricao;
  ui::TButton *btcliente, *btobjeto, *btfuncionario, *btsalvar, *btcalculo, *btvoltar, *btprodutos;
  // Produtos.
  ui::TEdit *edtref, *edtdescprod, *edtqtde;
  ui::TDBGrid* gradeprodutos;
  ui::TButton *btsalvarprod, *btnovoprod, *btdeletarprod, *btdados, *btservicos;
  // Serviços.
  ui::TEdit *edtcodserv, *edtdescserv;
  ui::TDBGrid* gradeservicos;
  ui::TButton *btsalvarserv, *btnovoserv, *btdeletarserv, *btvoltaprodutos, *btdespesas;
  // Despesas.
  ui::TEdit* edtdespesa;
  ui::TDBGrid* gradedespesas;
  ui::TButton *btnovadesp, *btsalvardesp, *btdeletardesp, *btsair, *btvoltaservicos;
  // Cálculo de KM.
  ui::TRadioGroup* rgkm;
  ui::TLabel *lblkm, *lblresultado;
  ui::TEdit *edtkm, *edtkmrevisao;
  ui::TButton *btcalcular, *btusardata, *btescolherdata;
  // Contato.
  ui::TEdit *edtcontatonome, *edtcontatofone, *edtcontatoemail;
  ui::TButton* btfechar;

  void ParaControle();
  void DoControle();

 private:
  void Comando(const std::function<void()>& comando);
  void Liga();

  std::unique_ptr<ControleOsrev> controle_;
  bool mostrando_ = false;
};

}  // namespace vortaq::orders
