// The label rows and their command texts (see shell/printing/etiquetas.h).
#include "shell/printing/etiquetas.h"

#include <algorithm>

#include "rules/texts.h"

namespace vortaq::shell {

namespace {

struct Lugar {
  int vertical;
  int horizontal;
};

// Title, reference and description of the three labels across.
constexpr Lugar kTitulo[3] = {{170, 20}, {170, 380}, {170, 730}};
constexpr Lugar kRef[3] = {{90, 40}, {90, 395}, {90, 750}};
constexpr Lugar kDescricao[3] = {{50, 30}, {50, 375}, {50, 730}};

// Length in bytes of the UTF-8 sequence a lead byte begins (1 for a stray
// byte, which then stands alone).
std::size_t Sequencia(unsigned char c) {
  if (c >= 0xF0 && c < 0xF8) return 4;
  if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

// Plain ASCII: accented letters lose their accents, other characters
// outside ASCII become "?"; ASCII stays as it is.
std::string Ascii(const std::string& texto) {
  std::string out;
  for (std::size_t i = 0; i < texto.size();) {
    const auto c = static_cast<unsigned char>(texto[i]);
    if (c < 0x80) {
      out += texto[i++];
      continue;
    }
    const std::size_t n = std::min(Sequencia(c), texto.size() - i);
    const std::string letra = remove_acentos(texto.substr(i, n));
    const bool simples = letra.size() == 1 && static_cast<unsigned char>(letra[0]) < 0x80;
    out += simples ? letra : "?";
    i += n;
  }
  return out;
}

int Pontos(int decimos, int dpi) { return (decimos * dpi * 2 + 254) / 508; }

std::string N(int n) { return std::to_string(n); }

// EPL2 and PPLB share the command set: N clears the picture, D the
// darkness (0-15), A a text (x, y, rotation, font, multipliers, N for
// normal, quoted data with \" and \\), P prints; lines end with LF.
std::string ComandosEpl(int dpi, const std::vector<TextoEtiqueta>& textos, int fileiras) {
  std::string out = "N\nD10\n";
  for (const TextoEtiqueta& t : textos) {
    // The command letter appended alone: GCC 12 misreads "A" + a temporary
    // string (-Wstringop-overflow).
    out += 'A';
    out += N(Pontos(t.horizontal, dpi)) + "," + N(Pontos(t.vertical, dpi)) + ",0," + N(t.fonte) +
           ",1,1,N,\"";
    for (char c : Ascii(t.texto)) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\"\n";
  }
  out += "P" + std::to_string(fileiras) + "\n";
  return out;
}

// PPLA: STX Q clears the memory, STX m sets metric measures (tenths of a
// millimetre), STX L opens the label; in it H is the heat, D the dot size,
// each text a record of rotation, font, multipliers, sub-font, row and
// column, Q the quantity and E the end; lines end with CR.
std::string ComandosPpla(const std::vector<TextoEtiqueta>& textos, int fileiras) {
  std::string out = "\x02Q\r\x02m\r\x02L\rH10\rD11\r";
  for (const TextoEtiqueta& t : textos) {
    out += '1';
    out += N(t.fonte) + "11000" + zeros_esquerda(t.vertical, 4) + zeros_esquerda(t.horizontal, 4) +
           Ascii(t.texto) + "\r";
  }
  out += "Q" + zeros_esquerda(fileiras, 4) + "\rE\r";
  return out;
}

// ZPL II: ~SD the darkness, ^MCY a picture cleared for each label, ^MUd
// measures in dots, ^FO the place, ^A a built-in font (1 is A, 2 is B, at
// their base size), ^FH with ^FD the data with "_", "^" and "~" written as
// hexadecimal, ^PQ the quantity.
std::string ComandosZpl(int dpi, const std::vector<TextoEtiqueta>& textos, int fileiras) {
  std::string out = "~SD10\n^XA\n^MCY\n^MUd\n";
  for (const TextoEtiqueta& t : textos) {
    const bool b = t.fonte == 2;
    out += "^FO" + N(Pontos(t.horizontal, dpi)) + "," + N(Pontos(t.vertical, dpi));
    out += b ? "^ABN,11,7" : "^AAN,9,5";
    out += "^FH^FD";
    for (char c : Ascii(t.texto)) {
      if (c == '_' || c == '^' || c == '~') {
        static constexpr char kHex[] = "0123456789ABCDEF";
        const auto byte = static_cast<unsigned char>(c);
        out += {'_', kHex[byte >> 4], kHex[byte & 15]};
      } else {
        out += c;
      }
    }
    out += "^FS\n";
  }
  out += "^PQ" + std::to_string(fileiras) + "\n^XZ\n";
  return out;
}

}  // namespace

std::vector<TextoEtiqueta> textos_da_fileira(const TEtiqueta_produto& etiqueta) {
  const std::string titulo = alinha_esquerda(etiqueta.titulo, 15);
  const std::string descricao = alinha_esquerda(etiqueta.descricao, 25);
  std::vector<TextoEtiqueta> textos;
  for (int i = 0; i < 3; ++i) {
    textos.push_back({titulo, 2, kTitulo[i].vertical, kTitulo[i].horizontal});
    textos.push_back({etiqueta.ref, 2, kRef[i].vertical, kRef[i].horizontal});
    textos.push_back({descricao, 1, kDescricao[i].vertical, kDescricao[i].horizontal});
  }
  return textos;
}

int fileiras_de_etiquetas(int qtde) { return qtde <= 0 ? 0 : (qtde + 2) / 3; }

std::string comandos_etiqueta(LinguagemEtiqueta linguagem, int dpi,
                              const std::vector<TextoEtiqueta>& textos, int fileiras) {
  switch (linguagem) {
    case LinguagemEtiqueta::EPL2:
    case LinguagemEtiqueta::PPLB:
      return ComandosEpl(dpi, textos, fileiras);
    case LinguagemEtiqueta::PPLA:
      return ComandosPpla(textos, fileiras);
    case LinguagemEtiqueta::ZPL2:
      return ComandosZpl(dpi, textos, fileiras);
  }
  return {};
}

}  // namespace vortaq::shell
