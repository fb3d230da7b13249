// The print lines of an order; the contract is in
// rules/display/print_line.h.
#include "rules/display/print_line.h"

#include "rules/money.h"
#include "rules/texts.h"

namespace vortaq::shell {
namespace {

std::string L(std::string_view texto, int n) {
  return alinha_esquerda(texto, n);
}

std::string F(std::optional<double> valor) {
  return formata_valor(valor.value_or(0));
}

// The amounts' tail of a material, labour or expense line.
std::string conta(const LinhaImpressao& l) {
  return L(l.un, 2) + F(l.qtde) + " x " + F(l.valor) + " = " + F(l.total);
}

// The payment's tail: the brand, then the total in parentheses with a
// minus sign in its last 11 columns.
std::string cauda_pagamento(const LinhaImpressao& l) {
  const std::string entre_parenteses = espacos(13) + "(-" + Trim(F(l.total)) + ")";
  return espacos(21) + L(Trim(l.marca), 20) + alinha_direita(entre_parenteses, 11);
}

}  // namespace

std::string rotulo_linha(std::optional<std::int32_t> tipo_item) {
  switch (tipo_item.value_or(0)) {
    case 0:
      return "Material";
    case 1:
      return "Serviços";
    case 2:
      return "Despesas";
    case 3:
      return "Pagamento";
    case 4:
      return "Material N/C";
    case 5:
      return "Serviços N/C";
    default:
      return "";
  }
}

std::string descricao_impresso(const LinhaImpressao& l, bool qr_descricao) {
  const std::int32_t tipo = l.tipo_item.value_or(0);
  const std::string T = rotulo_linha(l.tipo_item);
  const std::string S = l.obs_pc.empty() ? l.descricao : l.descricao + " " + l.obs_pc;
  if (qr_descricao) {
    switch (tipo) {
      case 0:
        return L(T, 8) + " " + L(l.ref, 13) + " " + L(S, 65) + " " + conta(l);
      case 1:
      case 2:
        return L(T, 8) + " " + L(S, 79) + " " + conta(l);
      case 3:
        return L(T, 12) + " " + L(l.ref, 13) + " " + L(S, 53) + cauda_pagamento(l);
      default:
        return "";
    }
  }
  switch (tipo) {
    case 0:
    case 1:
      return L(T, 12) + " " + L(l.ref, 13) + " " + L(S, 45) + " " + conta(l);
    case 2:
      return L(T, 12) + " " + espacos(13) + " " + L(S, 45) + " " + conta(l);
    case 3:
      return L(T, 12) + " " + L(l.ref, 13) + " " + L(S, 45) + cauda_pagamento(l);
    default:
      return "";
  }
}

std::string descricao_impresso_complemento(const LinhaImpressao& l) {
  if (l.tipo_item.value_or(0) != 0) return "";
  std::string texto;
  if (!l.marca.empty()) texto += "Marca : " + l.marca + espacos(8);
  if (!l.serie.empty()) texto += "Número de Série : " + l.serie;
  return texto;
}

}  // namespace vortaq::shell
