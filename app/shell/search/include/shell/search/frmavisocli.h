// Tfrmavisocli, "Alerta": shows the current customer of dm.tblcli with its
// note text, the file "obscli_" + codigo + ".txt" of the data folder's
// "documentos", read through the data module's le_nota (an empty memo when
// there is none). Esc or "ESC - Voltar" closes.
//
// JanelaAlertaClienteQt is this window behind the workflow's port, for
// alerta_cliente.
#pragma once

#include "shell/workflow/ports.h"
#include "ui/controls/controls.h"
#include "ui/data/db_controls.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

class Tdm;

class Tfrmavisocli : public ui::TForm {
 public:
  Tfrmavisocli(db::TComponent* Owner, Tdm& modulo);
  std::string ClassName() const override { return "Tfrmavisocli"; }

  ui::TLabel* lbltitulo;
  ui::TDBEdit* dbcodigo;
  ui::TDBEdit* dbnome;
  ui::TMemo* memo;
  ui::TButton* btvoltar;

 private:
  Tdm& dm_;
};

class JanelaAlertaClienteQt final : public JanelaAlertaCliente {
 public:
  explicit JanelaAlertaClienteQt(Tdm& modulo) : dm_(modulo) {}
  void mostra() override;

 private:
  Tdm& dm_;
};

}  // namespace vortaq::shell
