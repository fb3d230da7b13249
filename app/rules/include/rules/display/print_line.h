// The print line of an order (table os8): the fixed-width text that the
// order's page reports print for each material, labour, expense and payment
// line, and the complement printed under a material line.
//
// With L(x, n) the text cut or filled with blanks to n characters
// (alinha_esquerda), F(x) formata_valor (14 columns), T the label of the
// kind of line, R ref, S descricao (and obs_pc after a blank when there is
// one), U un, B Trim(marca), and P the last 11 characters of 13 blanks +
// "(-" + Trim(F(total)) + ")":
//
//   standard (qr_descricao false)
//     material, labour  L(T,12) L(R,13) L(S,45) L(U,2)F(q) x F(v) = F(t)  123
//     expense           the same with 13 blanks for L(R,13)            123
//     payment           L(T,12) L(R,13) L(S,45) + 21 blanks + L(B,20) + P  124
//   extended (qr_descricao true)
//     material          L(T,8) L(R,13) L(S,65) L(U,2)F(q) x F(v) = F(t)   139
//     labour, expense   L(T,8) L(S,79) L(U,2)F(q) x F(v) = F(t)           139
//     payment           L(T,12) L(R,13) L(S,53) + 21 blanks + L(B,20) + P  132
//
// where the separators are a blank between the L parts, " x " and " = ".
// The kinds not charged (4 and 5) and unknown kinds print the empty text.
// Widths count characters. An amount that does not fit its 14 columns is
// shown whole (see formata_valor), which widens the line rather than
// printing a wrong number; a payment of 100.000,00 or more loses the front
// of its parenthesised total, as the 11 columns of P give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vortaq::shell {

// The fields of one print line; empty texts stand for empty fields.
struct LinhaImpressao {
  std::optional<std::int32_t> tipo_item;  // empty counts as 0, material
  std::string ref;
  std::string descricao;
  std::string obs_pc;
  std::string un;
  std::string marca;
  std::string serie;
  std::optional<double> qtde;
  std::optional<double> valor;
  std::optional<double> total;
};

// The label of the kind of line: 0 "Material", 1 "Serviços", 2 "Despesas",
// 3 "Pagamento", 4 "Material N/C", 5 "Serviços N/C"; empty otherwise.
std::string rotulo_linha(std::optional<std::int32_t> tipo_item);

// descricao_impresso: the line in the standard or the extended layout.
std::string descricao_impresso(const LinhaImpressao& linha, bool qr_descricao);

// descricao_impresso_complemento: for a material line (tipo_item 0 or
// empty), ("Marca : " + marca + eight blanks, when there is a marca)
// followed by ("Número de Série : " + serie, when there is a serie); the
// empty text for any other line.
std::string descricao_impresso_complemento(const LinhaImpressao& linha);

}  // namespace vortaq::shell
