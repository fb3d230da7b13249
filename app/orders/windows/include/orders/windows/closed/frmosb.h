// Tfrmosb, "Ordens de Serviço fechadas": the closed-orders window over its
// controller (orders/closed/controle_os_fechadas.h), which holds the rules;
// the window copies the filter's fields into the controller before each
// command and shows the controller's fields, page and focus after it.
//
// Keys: in the order grid Esc closes, F6 reverses, F7 F8 F9 F11 choose the
// ordering item, Ctrl+P prints, E or e exports the CSV; F5 lists. In the
// filter fields Enter and Down move on, Up back, Esc closes; quotes are
// swallowed; the dates are typed as digits into "99/99/9999"; the code
// fields take digits only; Enter in the customer or
// employee code looks it up. In the check-list grid F5 prints and Esc
// returns to the list; in the documents grid Ctrl+G views and Esc returns.
// The focused grid or field takes the window colour, one left the
// inactive-border colour.
#pragma once

#include <QPoint>
#include <functional>
#include <memory>

#include "orders/closed/controle_os_fechadas.h"
#include "ui/controls/containers.h"
#include "ui/controls/controls.h"
#include "ui/controls/mask_edit.h"
#include "ui/controls/menus.h"
#include "ui/data/db_grid.h"
#include "ui/forms/forms.h"

namespace vortaq::orders {

struct AmbienteOsFechadas {
  PortasFechadas portas;
  // The CSV export of a grid (the integration module's).
  std::function<void(ui::TDBGrid&)> exporta_csv;
  // Where the print menu opens: the main window's top left corner.
  std::function<QPoint()> canto_principal;
};

class Tfrmosb : public ui::TForm {
 public:
  Tfrmosb(db::TComponent* Owner, shell::Tdm& dm, const AmbienteOsFechadas& ambiente);
  ~Tfrmosb() override;
  std::string ClassName() const override { return "Tfrmosb"; }

  ControleOsFechadas& controle() { return *controle_; }

  ui::TPageControl *pgcos, *pgclista, *pgcexecucao;
  ui::TTabSheet *tablista, *tabgrade, *tabdados, *tabexecucao, *tabchecklist, *tabdocumentos,
      *tabfinanceiro, *tabfiltro;
  ui::TTabSheet *tabservicos, *tabmaterial, *tabdespesas, *tabhistorico;
  ui::TDBGrid *dbgridos, *gridmo, *gridpc, *griddesp, *gridhistorico, *gridchklst, *griddoc,
      *gridpgto;
  ui::TEdit *edtmaterial, *edtservicos, *edtdespesas, *edtdescontos, *edtencargos, *edttotal;
  // Why the list is empty, beside the ordering ("" when it is not).
  ui::TLabel* lblvazia;
  ui::TButton *btmo, *btpc, *btdesp;
  ui::TButton *btestornar, *btimprimir, *btcsv, *btlistagem, *btvoltar;
  ui::TRadioGroup* rgordem;
  ui::TMemo* memoobs;
  ui::TButton *btcsvmo, *btcsvpc, *btcsvdesp;
  ui::TButton *btimprimechk, *btvoltachk, *btverdoc, *btvoltadoc;
  // The filter page.
  ui::TMaskEdit *edtdata1, *edtdata2, *edtdata3, *edtdata4;
  ui::TEdit *edtcodigo, *edtnome, *edtcontato, *edtservico, *edtbairro, *edtcidade;
  ui::TComboBox *cbtipoobjeto, *cbtipoos;
  ui::TEdit* edtid[5];
  ui::TEdit* edtidcl[3];
  ui::TEdit *edtfunc, *edtnomefunc;
  ui::TButton *btcliente, *btfunc, *btaplicar, *btvoltafiltro;
  ui::TPopupMenu* menuimpressao;

  void ParaControle();
  void DoControle();

 private:
  void Comando(const std::function<void()>& comando);
  void Liga();
  void Volta();

  // The prints given, with the menu this window pops up.
  class Impressoes;
  AmbienteOsFechadas ambiente_;
  std::unique_ptr<Impressoes> impressoes_;
  std::unique_ptr<ControleOsFechadas> controle_;
  bool mostrando_ = false;
};

}  // namespace vortaq::orders
