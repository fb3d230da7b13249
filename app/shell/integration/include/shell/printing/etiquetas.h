// Product labels for the shop's label printers: the printer's settings, one
// label's contents, and the command texts of the four printer languages.
//
// A label row is three labels across; each label carries three texts (the
// title cut or padded to 15 columns, the reference as it is, the
// description cut or padded to 25), at fixed positions and fonts, upright,
// at 1 x 1 size. Positions are (vertical, horizontal) in tenths of a
// millimetre from the language's origin: PPLA takes them as they are in its
// metric mode, the dot-based languages as dots of the model's resolution.
// The row is printed ceil(qtde / 3) times. Texts go out as plain ASCII
// (accents dropped, anything else "?"), which every code page of these
// printers reads alike.
#pragma once

#include <string>
#include <vector>

namespace vortaq::shell {

// The label printer as the workstation's settings give it.
struct TEtiquetadora {
  std::string porta;  // "COM1", "LPT1", a device path or a print queue
  int baud = 0;       // not used: the port keeps its own speed
  int modelo = 0;     // 1 EPL2, 2 PPLA, 3 PPLB, 4 ZPL II; others change nothing
};

struct TEtiqueta_produto {
  std::string titulo;
  std::string barra;  // not printed
  std::string descricao;
  std::string marca;  // not printed
  std::string ref;
  int qtde = 0;
  double preco = 0;  // not printed
};

enum class LinguagemEtiqueta { EPL2, PPLA, PPLB, ZPL2 };

// One text of a label row.
struct TextoEtiqueta {
  std::string texto;  // as it is printed (already aligned)
  int fonte = 1;
  int vertical = 0;    // tenths of a millimetre
  int horizontal = 0;  // tenths of a millimetre
};

// The nine texts of a row, label by label, each label title, ref, descricao.
std::vector<TextoEtiqueta> textos_da_fileira(const TEtiqueta_produto& etiqueta);

// Label rows to print for qtde labels: 1, 3, 4, 6 give 1, 1, 2, 2; 0 and
// below give 0.
int fileiras_de_etiquetas(int qtde);

// The printer's job: clear its memory, metric measures, heat 10, the texts,
// and the row printed fileiras times. dpi converts tenths of a millimetre
// to dots for the dot-based languages.
std::string comandos_etiqueta(LinguagemEtiqueta linguagem, int dpi,
                              const std::vector<TextoEtiqueta>& textos, int fileiras);

}  // namespace vortaq::shell
