// The text printouts of an order, line by line: the 48-character form of
// the small receipt printer and the 80-column form of the dot-matrix
// printer. Lines are UTF-8 texts with no line end; widths count
// characters. The 80-column form carries the printer's one-byte codes:
// SO (0x0E) prints the rest of its line in double width, SI (0x0F) starts
// condensed print and DC2 (0x12) ends it, FF (0x0C) feeds the page.
//
// Notation of the comments below: C(n, x) centres x in n columns
// (centraliza), L(n, x) aligns x left in n columns (alinha_esquerda), V a
// value's display text as read (14 columns, longer when it does not fit),
// Q(n, v) the quantity v right-aligned in n columns, losing its leading
// characters when longer.
//
// The copies differ in three points only:
//   copy          "Encerrada em:"  line's own description  note block (48)
//   principal     when closed      when it has one         when it has lines
//   fechadas      no               when it has one         no
//   encerramento  no               never                   no
// The payments block prints when the received amount, read back as a
// number, is above 0. Values that do not fit their columns are cut as the
// notation says; nothing is refused.
#pragma once

#include <string>
#include <vector>

#include "orders/printouts/dados_texto_os.h"

namespace vortaq::orders {

// Which routine prints: the main window's, the closed orders window's or
// the settlement's.
enum class CopiaTexto { principal, fechadas, encerramento };

enum class LarguraTexto { colunas48 = 48, colunas80 = 80 };

inline constexpr char kSO = '\x0E';
inline constexpr char kSI = '\x0F';
inline constexpr char kDC2 = '\x12';
inline constexpr char kFF = '\x0C';

std::vector<std::string> linhas_texto_os(const DadosTextoOs& dados, CopiaTexto copia,
                                         LarguraTexto largura);

// Q(n, v): v without its outer blanks, after six blanks for n = 7
// (material) or five for n = 5 (labour, expenses), of which the last n
// characters are kept.
std::string quantidade_texto(const std::string& valor, int n);

}  // namespace vortaq::orders
