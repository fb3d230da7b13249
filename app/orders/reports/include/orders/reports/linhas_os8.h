// The print lines of an order (table os8): one row per material, labour,
// expense and payment line, in the uniform shape the page reports print
// from (the texts they print are the data module's calculated fields of
// tblos8, see rules/display/print_line.h).
//
// reconstroi_os8 rebuilds the lines of the order that is current in qros:
// it reads the order's material (os1), labour (os2), expense (os5) and
// payment (os10) lines, each table in its index order, then deletes the
// order's rows of os8 and writes the new ones in one transaction of the
// shop's database. A failure of any statement rolls the transaction back
// and is raised again: the old lines stay as they were, and no transaction
// is left open. Afterwards tblos8 is reopened on the new lines.
//
// Every quantity and amount is copied through its two-decimal display text
// (formata_valor, read back), so the lines hold what the order shows.
//
//   material  tipo_item 0; ref the product's code when the order settings'
//             semref is set, else its reference; descricao the line's
//             obs_pc when it has one, else the product's description; un,
//             marca, linha of the product; serie; funcion the line's
//             employee; tempo 0
//   labour    tipo_item 1; ref codigomo; descricao; qtde, valor, total;
//             custo 0; funcion the executing employee; tempo the hours
//   expense   tipo_item 2; descricao, un, qtde, valor, total; custo 0
//   payment   tipo_item 3; ref documento; descricao; marca the payment
//             form; qtde 1; valor and total the amount; funcion
//
// Variants: Fechada (the closed-orders copy) writes no payment lines;
// Email writes material and labour lines only, with the product's
// description in descricao and the line's obs_pc in obs_pc of every
// material line, so the printed line shows both.
#pragma once

#include <functional>
#include <string>

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

enum class VarianteOs8 { Completa, Fechada, Email };

// Runs one statement of the rebuild inside its transaction; empty: through
// the data module's qru.
using ExecutorOs8 = std::function<void(const std::string& sql)>;

void reconstroi_os8(shell::Tdm& dm, VarianteOs8 variante, const ExecutorOs8& executor = {});

}  // namespace vortaq::orders
