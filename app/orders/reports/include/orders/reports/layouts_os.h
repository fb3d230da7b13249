// The five page layouts of one order, built over the data module: the
// order's fields from qros (its current row), the shop's from tblsistema,
// the item lines from tblos8. Each is a report of A4 portrait sheets,
// margins 10 mm left, right and bottom and 15 mm at the top (10 mm for the
// simplified and the double report), Arial 10 pt unless said otherwise.
//
//   cria_qros           "Ordem de Serviço": page header 39.7 mm (shop
//                       header, order strip), title 71.7 (customer, object),
//                       one item band per print line, summary 42.1 (totals)
//   cria_qrosresumida   the same with a title of 54.5 mm: no contact rows,
//                       the seven identifiers in two columns, no type
//                       labels, customer identifiers or employee line
//   cria_qrossimples    one page: header 33.6, title 240.5 holding the
//                       whole order, the items in the memo itens_01 (16
//                       lines)
//   cria_qrosa5         two copies of the simplified content on one sheet
//                       (header 33.6, title 244.5); items in itens_01 (16
//                       lines) and itens_02 (15); the object box prints the
//                       order's own captions
//   cria_qrrecibo       customer receipt: header 41.0, title 72.0, summary
//                       50.8 with the two signature lines
//
// The item band is 7.9 mm high when its line has a second line (brand or
// serial number) and 4.0 mm otherwise.
//
// Elements the preparation fills or hides are named (qrdescos, funcion,
// QRLabel4, QRLabel12, QRLabel27, QRLabel3, id1 to id7, lbtipoobj,
// lbtipoos, pagamentos, saldo, vlpgto, vlsaldo, descontos, vldescontos,
// obs_os, obs_padrao, termo_de_garantia, qr_formas, qrlogo, and the _01 /
// _02 / 2 forms of the simplified and double reports); static captions
// have no name. Every caption prints exactly as the shop's forms always
// printed it.
#pragma once

#include <memory>

#include "report/report.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

// The room of the item memos, in lines.
inline constexpr int kLinhasItensSimples = 16;
inline constexpr int kLinhasItensSegundaCopia = 15;

std::unique_ptr<report::TReport> cria_qros(shell::Tdm& dm);
std::unique_ptr<report::TReport> cria_qrosresumida(shell::Tdm& dm);
std::unique_ptr<report::TReport> cria_qrossimples(shell::Tdm& dm);
std::unique_ptr<report::TReport> cria_qrosa5(shell::Tdm& dm);
std::unique_ptr<report::TReport> cria_qrrecibo(shell::Tdm& dm);

}  // namespace vortaq::orders
