// The display texts of the data module's fields.
//
// Empty numbers and Booleans arrive as std::nullopt; an empty text is the
// empty string. Each routine names in its comment the fields that show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vortaq::shell {

// Rule M, of amounts, quantities and hours (product prices, order line
// quantities and totals, instalments, payments): formata_valor of the
// value, of 0 when empty. Never an empty cell.
std::string texto_valor(std::optional<double> valor);

// The order's amounts that make its total.
struct TotaisOs {
  std::optional<double> total;
  std::optional<double> mo;
  std::optional<double> pc;
  std::optional<double> despesas;
  std::optional<double> vl_juro;
  std::optional<double> vl_desconto;
};

// vl_total of the order list: formata_valor(total + vl_juro - vl_desconto),
// rounded once from the stored total, so the list and the printed order
// show one amount; an order without a stored total counts mo + pc +
// despesas instead. Each other empty term is 0.
std::string texto_vl_total(const TotaisOs& totais);

struct Endereco {
  std::string_view endereco;
  std::string_view nro;
  std::string_view complemento;
};

// endereco_completo of the order list and of the shop:
// Trim(endereco + (", " + nro when nro is not empty) + " " + complemento).
std::string texto_endereco_completo(const Endereco& e);

// descpgto, by who pays: 0 "Cliente", 1 "Solicitante", 2 "Sem cobrança";
// "Indefinido" for empty or any other value.
std::string texto_descpgto(std::optional<std::int32_t> pgto);

// descstatus of a check-list item: "OK" when done, "Pendente" otherwise.
std::string texto_descstatus(std::optional<bool> status);

// tipo_status of a print line, by tipo_item: 0 "Material", 1 "Serviços",
// 2 "Despesas", 3 "Abatimentos", 4 "Material não cobrado", 5 "Serviços não
// cobrado"; the empty text otherwise.
std::string texto_tipo_status(std::optional<std::int32_t> tipo_item);

// How a payment was received.
struct RecebimentoOs {
  std::optional<bool> adiantamento;
  std::optional<bool> lcto_caixa;
};

// status of a payment: "Adiantamento" for an advance, else "A vista" when
// it went to the cash register, else "CT Receber".
std::string texto_status_pagamento(const RecebimentoOs& r);

// valor_extenso of a payment: valor_por_extenso of the amount, of 0 when
// empty.
std::string texto_valor_extenso(std::optional<double> valor);

// descevento of a payment form, by its event: 0 "Lcto.Caixa",
// 1 "Ct.Receber", 2 "TEF DIAL - REDECARD / AMEX / VISA", 3 "TEF DISC -
// Banrisul", 4 "TEF HIPER", 5 "VALE / CONTRAVALE", 6 "NENHUM",
// 7 "CONVÊNIO"; the empty text otherwise.
std::string texto_descevento(std::optional<std::int32_t> evento);

// parcelas of a payment plan in decimal; "1" when empty.
std::string texto_parcelas(std::optional<std::int32_t> parcelas);

// tempo_execucao of the service listings: hours as "hh:mm", hours and
// minutes truncated, never rounded (1,999 h is 01:59). The hours take two
// numerals or more: a total of 123,5 h is 123:30, not cut. The minutes are
// counted with a guard of a millionth of a minute, so that 1,15 h, held as
// 1,1499999..., is 01:09. An empty, NaN or infinite time counts as 0; a
// negative one is its magnitude after a "-".
std::string texto_tempo_execucao(std::optional<double> tempo);

// comissao of the employees' listing: formata_valor(valor × comissao ÷
// 100), each empty term 0 (comissao is the employee's percentage).
std::string texto_comissao(std::optional<double> valor, std::optional<double> comissao);

}  // namespace vortaq::shell
