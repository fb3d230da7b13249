// Tfrmlistamo, "Relação de serviços": the services listings of the closed
// orders over their controller (orders/order/listas_servicos.h), in three
// tabs (title line "RELAÇÃO DE SERVIÇOS PRESTADOS"):
//   "Relação analítica"       tbllistaserv, one row per labour line
//   "Sintético por serviço"   tbllistaservmo, its "F5 - Listagem" disabled
//                             (hint "Função Momentâneamente Indisponível")
//   "Sintético por executor"  tbllistaservfunc; a double click on a row
//                             shows the analytic tab with that employee's
//                             lines only
// The first tab shows at creation and its grid takes the focus on the
// first activation. In each grid Esc closes, F3 clears the filters of the
// three lists and F5 prints that tab's listing; each tab's buttons do the
// same, and "Exportar CSV (Excel)" exports its grid.
//
// abre_listagem_servicos is the closed-orders window's "..." beside the
// services total: it builds the lists from the rows qros holds (its
// current row kept) and shows the window modally.
#pragma once

#include <functional>

#include "orders/order/listas_servicos.h"
#include "ui/controls/containers.h"
#include "ui/controls/controls.h"
#include "ui/data/db_grid.h"
#include "ui/forms/forms.h"

namespace vortaq::orders {

struct PortasListagem {
  // The F5 printouts (nullptr: F5 prints nothing).
  ImpressaoListagens* impressao = nullptr;
  // The CSV export of a grid (the integration module's); none: nothing.
  std::function<void(ui::TDBGrid&)> exporta_csv;
};

class Tfrmlistamo : public ui::TForm {
 public:
  Tfrmlistamo(db::TComponent* Owner, shell::Tdm& dm, const OrigemListagem& origem,
              PortasListagem portas);
  std::string ClassName() const override { return "Tfrmlistamo"; }

  ControleListaServicos& controle() { return controle_; }

  ui::TLabel* lbltitulo;
  ui::TPageControl* pgclistas;
  ui::TTabSheet *tabanalitica, *tabservico, *tabexecutor;
  ui::TDBGrid *gradeanalitica, *gradeservico, *gradeexecutor;
  // Per tab: F5, F3, ESC and CSV.
  struct Botoes {
    ui::TButton *listagem, *limpa, *volta, *csv;
  };
  Botoes btanalitica, btservico, btexecutor;

 private:
  void Listagem();
  void Limpa();
  void FiltraExecutor();

  ControleListaServicos controle_;
  PortasListagem portas_;
  bool entrou_ = false;
};

void abre_listagem_servicos(shell::Tdm& dm, const OrigemListagem& origem,
                            const PortasListagem& portas);

}  // namespace vortaq::orders
