// Tfrmrevisoes, "Revisões/Manutenção Preventiva": the revisions list over
// its controller (orders/order/controle_revisoes.h). The caller sets
// alerta_revisao and alerta_sempre (through controle()) when it opens the
// list as a reminder, and shows it modally; the revision window and the
// new order are reached through the JanelasRevisoes given.
//
// Keys of the revisions grid: Enter "ENTER - Alterar", Ins "INS - Novo",
// Del "DEL - Apagar", F6 "F6 - Contato de Cliente", F7 "F7 - Nova OS de
// Revisão"; Esc closes the window. "F7" closes the list once the new order
// has been closed. Closing with "Parar de alertar Hoje" ticked stores
// today as the day of the last reminder. A failure is shown by the
// application's error box.
#pragma once

#include <functional>
#include <memory>

#include "orders/order/controle_revisoes.h"
#include "ui/controls/mask_edit.h"
#include "ui/controls/standard.h"
#include "ui/data/db_grid.h"
#include "ui/forms/form.h"

namespace vortaq::orders {

class Tfrmrevisoes : public ui::TForm {
 public:
  Tfrmrevisoes(db::TComponent* Owner, shell::Tdm& dm, const PortasOs& portas,
               JanelasRevisoes& janelas);
  ~Tfrmrevisoes() override;
  std::string ClassName() const override { return "Tfrmrevisoes"; }

  ControleRevisoes& controle() { return *controle_; }

  ui::TEdit *edtcodcli, *edtnomecli;
  ui::TButton* btcliente;
  ui::TMaskEdit *edtde, *edtate;
  ui::TButton *btbuscar, *btlimpar;
  ui::TDBGrid *graderevisoes, *gradeprodutos, *gradeservicos, *gradedespesas;
  ui::TButton *btnovo, *btalterar, *btapagar, *btcontato, *btnovaos;
  ui::TCheckBox* cbparar;

  void ParaControle();
  void DoControle();

 private:
  void Comando(const std::function<void()>& comando);
  void Liga();

  std::unique_ptr<ControleRevisoes> controle_;
};

}  // namespace vortaq::orders
