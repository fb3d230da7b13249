// Tfrmpgtovale, "Pagamento com VALE COMPRAS": the settlement's voucher
// window over its controller (orders/settlement_window/controle_vale.h).
// Enter in "Vale Nro." (digits only) looks the voucher up; "&Ok" takes it
// and closes (mrOk); Esc in the number or on "&Ok", or "ESC - Voltar",
// closes without it.
#pragma once

#include "orders/settlement_window/controle_vale.h"
#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::orders {

class Tfrmpgtovale : public ui::TForm {
 public:
  Tfrmpgtovale(db::TComponent* Owner, shell::Tdm& dm, const PortasFechamento& portas,
               CamposFechamento& fechamento);
  std::string ClassName() const override { return "Tfrmpgtovale"; }

  ui::TEdit *edtvale, *edtcodigo, *edtnome, *edtdata, *edtvalor, *edtforma;
  ui::TButton *btsalva, *btvoltar;

 private:
  void Mostra();

  ControleVale controle_;
  bool entrou_ = false;
};

}  // namespace vortaq::orders
