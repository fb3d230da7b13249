// The printing routines of the layouts of layouts_listas.h. Each reopens
// the shop record (and the look-ups the order's fields need), creates its
// layout, puts "logo.bmp" of portas.pasta_trabalho into the logo when the
// file exists, fills what it says, and sends the report to the preview
// (modal or not, as each says) when the workstation asks for previews,
// else to the default printer; then frees it. Database failures are raised
// to the caller. Dates and times print by the clock of portas.
#pragma once

#include <string>

#include "orders/order/listas_servicos.h"
#include "orders/reports/portas_impressao.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

// What the main window gathers for the technical sheet besides the
// order's material lines.
struct FichaTecnicaOs {
  std::string obs_os;      // the order's note
  std::string obs_padrao;  // the shop's standard note
  std::string id[7];       // the object type's identifier names
  std::string tipoobjeto;  // the object type's description
  std::string tipoos;      // the order type's description
};

// The technical sheet of the current order: its material lines (tblos1
// reopened), the notes, the identifier names in id1 to id7 and the type
// descriptions in lbtipoobj and lbtipoos. visualizar chooses the preview
// (not modal) or the printer; with no printer, the preview.
void imprime_ficha_tecnica(shell::Tdm& dm, const PortasImpressao& portas,
                           const FichaTecnicaOs& ficha, bool visualizar);

// The check-list of the current order: one line per item of tblos7
// (reopened), whatever its state; preview not modal.
void imprime_checklist(shell::Tdm& dm, const PortasImpressao& portas);

// The payments receipt of the current order: one block per payment of
// tblos10 (reopened); the total is the order's vl_recebido; preview modal.
void imprime_recibo_pagamentos(shell::Tdm& dm, const PortasImpressao& portas);

// The list of orders: one line per row of qros as the caller left it (its
// current row kept); the labels take the caller's texts; preview modal.
struct TotaisListaOs {
  std::string pc = "0,00", mo = "0,00", desp = "0,00", total = "0,00";
};
void imprime_lista_os(shell::Tdm& dm, const PortasImpressao& portas, const TotaisListaOs& totais,
                      const std::string& periodo);

// The analytic list of services: the rows of tbllistaserv that pass its
// filter; total and periodo into the labels total and QRLabel9; preview
// modal.
void imprime_listagem_servicos(shell::Tdm& dm, const PortasImpressao& portas,
                               const std::string& total, const std::string& periodo);

// The services by employee: the rows of tbllistaservfunc; total and
// periodo into the labels total and QRLabel3; preview modal.
void imprime_resumo_funcionarios(shell::Tdm& dm, const PortasImpressao& portas,
                                 const std::string& total, const std::string& periodo);

// The services window's printouts through the two routines above.
class ListagensImpressas final : public ImpressaoListagens {
 public:
  // Both outlive this.
  ListagensImpressas(shell::Tdm& dm, const PortasImpressao& portas) : dm_(dm), portas_(portas) {}
  void analitica(const std::string& total, const std::string& periodo) override {
    imprime_listagem_servicos(dm_, portas_, total, periodo);
  }
  void por_executor(const std::string& total, const std::string& periodo) override {
    imprime_resumo_funcionarios(dm_, portas_, total, periodo);
  }

 private:
  shell::Tdm& dm_;
  const PortasImpressao& portas_;
};

}  // namespace vortaq::orders
