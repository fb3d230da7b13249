// Display texts of the data module's fields; the contract is in
// rules/display/display_rules.h.
#include "rules/display/display_rules.h"

#include <charconv>
#include <cmath>

#include "rules/money.h"
#include "rules/texts.h"
#include "rules/words/amount_in_words.h"

namespace vortaq::shell {

std::string texto_valor(std::optional<double> valor) {
  return formata_valor(valor.value_or(0));
}

std::string texto_vl_total(const TotaisOs& t) {
  const double total =
      t.total ? *t.total : t.mo.value_or(0) + t.pc.value_or(0) + t.despesas.value_or(0);
  return formata_valor(total + t.vl_juro.value_or(0) - t.vl_desconto.value_or(0));
}

std::string texto_endereco_completo(const Endereco& e) {
  std::string texto(e.endereco);
  if (!e.nro.empty()) texto += ", " + std::string(e.nro);
  texto += " " + std::string(e.complemento);
  return Trim(texto);
}

std::string texto_descpgto(std::optional<std::int32_t> pgto) {
  switch (pgto.value_or(-1)) {
    case 0:
      return "Cliente";
    case 1:
      return "Solicitante";
    case 2:
      return "Sem cobrança";
    default:
      return "Indefinido";
  }
}

std::string texto_descstatus(std::optional<bool> status) {
  return status.value_or(false) ? "OK" : "Pendente";
}

std::string texto_tipo_status(std::optional<std::int32_t> tipo_item) {
  switch (tipo_item.value_or(-1)) {
    case 0:
      return "Material";
    case 1:
      return "Serviços";
    case 2:
      return "Despesas";
    case 3:
      return "Abatimentos";
    case 4:
      return "Material não cobrado";
    case 5:
      return "Serviços não cobrado";
    default:
      return "";
  }
}

std::string texto_status_pagamento(const RecebimentoOs& r) {
  if (r.adiantamento.value_or(false)) return "Adiantamento";
  if (r.lcto_caixa.value_or(false)) return "A vista";
  return "CT Receber";
}

std::string texto_valor_extenso(std::optional<double> valor) {
  return valor_por_extenso(valor.value_or(0));
}

std::string texto_descevento(std::optional<std::int32_t> evento) {
  switch (evento.value_or(-1)) {
    case 0:
      return "Lcto.Caixa";
    case 1:
      return "Ct.Receber";
    case 2:
      return "TEF DIAL - REDECARD / AMEX / VISA";
    case 3:
      return "TEF DISC - Banrisul";
    case 4:
      return "TEF HIPER";
    case 5:
      return "VALE / CONTRAVALE";
    case 6:
      return "NENHUM";
    case 7:
      return "CONVÊNIO";
    default:
      return "";
  }
}

std::string texto_parcelas(std::optional<std::int32_t> parcelas) {
  return parcelas ? std::to_string(*parcelas) : "1";
}

std::string texto_tempo_execucao(std::optional<double> tempo) {
  double horas = tempo.value_or(0);
  if (!std::isfinite(horas)) horas = 0;
  const bool negativo = horas < 0;
  // Whole minutes, truncated; the guard keeps a time held just below a
  // whole minute from losing it.
  const double minutos = std::floor(std::fabs(horas) * 60 + 1e-6);
  const double horas_inteiras = std::floor(minutos / 60);
  const auto resto = static_cast<std::int64_t>(minutos - horas_inteiras * 60);
  char buffer[400];
  const auto fim =
      std::to_chars(buffer, buffer + sizeof buffer, horas_inteiras, std::chars_format::fixed, 0)
          .ptr;
  std::string texto_horas(buffer, fim);
  if (texto_horas.size() < 2) texto_horas.insert(0, 2 - texto_horas.size(), '0');
  return (negativo && minutos > 0 ? "-" : "") + texto_horas + ":" + zeros_esquerda(resto, 2);
}

std::string texto_comissao(std::optional<double> valor, std::optional<double> comissao) {
  return formata_valor(valor.value_or(0) * comissao.value_or(0) / 100);
}

}  // namespace vortaq::shell
