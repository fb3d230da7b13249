// The settlement's two searches over their controller
// (orders/settlement_window/buscas_fechamento.h).
//
// Tfrmbuscaforma, "Formas de Pagamento": a read-only grid of every field
// of the payment forms; Enter, a double click or "ENTER - Ok" chooses the
// current form, Esc or "ESC - Cancelar" cancels, and a character typed in
// the grid chooses the form of that shortcut (or says "Sem associação
// para este atalho !").
//
// Tfrmbuscapgto, "Formas de pagamento" (heading "Pesquisa em
// parcelamentos"): a read-only grid of the payment plans; Enter, a double
// click or "ENTER - Ok" chooses, Esc or "ESC - Voltar" cancels.
#pragma once

#include <memory>

#include "orders/settlement_window/buscas_fechamento.h"
#include "ui/controls/controls.h"
#include "ui/data/db_grid.h"
#include "ui/forms/forms.h"

namespace vortaq::orders {

class Tfrmbuscaforma : public ui::TForm {
 public:
  Tfrmbuscaforma(db::TComponent* Owner, shell::Tdm& dm, shell::Mensagens& mensagens, Bipe* bipe,
                 const std::string& filtro);
  std::string ClassName() const override { return "Tfrmbuscaforma"; }

  ui::TDBGrid* dbgridforma;
  ui::TButton *btok, *btcancela;

 private:
  ControleBuscaForma controle_;
  bool entrou_ = false;
};

class Tfrmbuscapgto : public ui::TForm {
 public:
  Tfrmbuscapgto(db::TComponent* Owner, shell::Tdm& dm);
  std::string ClassName() const override { return "Tfrmbuscapgto"; }

  ui::TDBGrid* dbgridpgto;
  ui::TButton *btok, *btvoltar;

 private:
  ControleBuscaPlano controle_;
  bool entrou_ = false;
};

}  // namespace vortaq::orders
