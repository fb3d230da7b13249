/*
 * Turns what the user types into SQL filter conditions and edits that text one character at a
 * time. For the full-text filters the typed text goes first through padrao_busca, and its result
 * is then placed in one TEXTSEARCH per column, joined by "or". The city and employee filters take
 * the typed text directly. All functions are stateless, and the text is UTF-8 throughout, so
 * several of them count bytes with care.
 */
#include "shell/search/padrao_busca.h"

#include <QChar>
#include <QString>

#include "library/text/code_page.h"

#include "rules/sql/sql_lit.h"

namespace vortaq::shell {

std::string padrao_busca(std::string_view texto) {
  std::string padrao;
  std::string palavra;
  // Ends the current word. An empty word adds nothing, which is why runs of blanks are harmless
  // and the call after the loop can be unconditional.
  auto fecha = [&] {
    if (palavra.empty()) return;
    if (!padrao.empty()) padrao += ' ';
    padrao += palavra + '*';
    palavra.clear();
  };
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char c = texto[i];
    if (c == ' ' || c == '\t' || c == '\'') {
      fecha();
    } else if (texto.compare(i, 3, "\u2018") == 0 || texto.compare(i, 3, "\u2019") == 0) {
      fecha();
      // A typographic apostrophe takes three bytes in UTF-8: two are skipped here and the loop's
      // own step passes the third.
      i += 2;
    } else if (c != '*') {
      // An asterisk reaches neither branch, so it vanishes without ending the word: "AB*C" gives
      // "ABC*".
      palavra += c;
    }
  }
  fecha();
  return padrao;
}

bool letra_windows1252(char32_t caractere) {
  return UnicodeToCp1252(caractere) >= 0 && QChar::isLetter(caractere);
}

namespace {

// "(TEXTSEARCH(<lit> IN c1)) or (TEXTSEARCH(<lit> IN c2)) ..." with the
// spelling each window uses.
std::string ou_textsearch(std::string_view abre, std::string_view em, const std::string& literal,
                          std::initializer_list<const char*> colunas) {
  std::string filtro;
  for (const char* coluna : colunas) {
    if (!filtro.empty()) filtro += " or ";
    filtro += "(";
    filtro += abre;
    filtro += literal;
    filtro += em;
    filtro += coluna;
    // Closes both the TEXTSEARCH call and the group around it.
    filtro += "))";
  }
  return filtro;
}

// The text between "%" wildcards, appended piece by piece: GCC 12 misreads
// "%" + a temporary string (-Wstringop-overflow).
std::string contendo(std::string_view texto) {
  std::string mascara(1, '%');
  mascara += texto;
  mascara += '%';
  return mascara;
}

}  // namespace

std::string filtro_busca_clientes(std::string_view padrao) {
  // "MARIA SIL" arrives as "MARIA* SIL*" and becomes '%MARIA* SIL*%'.
  const std::string literal = SqlLit::text(contendo(padrao));
  return ou_textsearch(
      "TEXTSEARCH(", " IN ", literal,
      {"nome", "fantasia", "cidade", "bairro", "contato", "referencia", "endereco"});
}

std::string filtro_busca_produtos(std::string_view padrao) {
  return "TEXTSEARCH(" + SqlLit::text(padrao) + " in produto)";
}

std::string filtro_busca_servicos(std::string_view padrao) {
  return ou_textsearch("TEXTSEARCH (", " in ", SqlLit::text(padrao),
                       {"descricao", "grupo", "subgrupo"});
}

std::string filtro_busca_objetos(std::string_view padrao) {
  return ou_textsearch("TEXTSEARCH (", " in ", SqlLit::text(padrao),
                       {"id1", "id2", "id3", "id4", "id5"});
}

std::string filtro_busca_contatos(std::string_view filtro, std::string_view padrao) {
  const std::string condicao =
      ou_textsearch("TEXTSEARCH (", " in ", SqlLit::text(padrao), {"nome", "descricao"});
  if (filtro.empty()) return condicao;
  // The brackets are needed because "and" binds tighter than "or"; without them a match in
  // descricao would bypass filtro.
  return std::string(filtro) + " and (" + condicao + ")";
}

std::string filtro_busca_cidades(std::string_view texto) {
  return "textsearch(" + SqlLit::text(texto) + " in cidade)";
}

std::string filtro_busca_funcionarios(std::string_view texto) {
  return "nome like " + SqlLit::text(contendo(texto));
}

std::string like_literal(std::string_view texto, bool inicio_livre) {
  std::string padrao = inicio_livre ? "%" : "";
  for (char c : texto) {
    // The backslash is escaped too, being the escape character itself. "50%" matched at the start
    // becomes '50\%%', where only the last "%" is a wildcard.
    if (c == '%' || c == '_' || c == '\\') padrao += '\\';
    padrao += c;
  }
  padrao += '%';
  return SqlLit::text(padrao) + " ESCAPE '\\'";
}

std::string sem_ultimo_caractere(std::string_view texto) {
  std::size_t fim = texto.size();
  if (fim == 0) return {};
  // Steps back over UTF-8 continuation bytes to the lead byte. For "SÃ" (53 C3 83) fim goes 3, 2,
  // 1 and "S" remains; cutting one byte would leave half a character.
  --fim;
  while (fim > 0 && (static_cast<unsigned char>(texto[fim]) & 0xC0) == 0x80) --fim;
  return std::string(texto.substr(0, fim));
}

std::string maiuscula_utf8(char32_t caractere) {
  // The simple mapping, and only into the code page: "ß" and "µ" have no
  // capital there and stay as typed.
  const char32_t maiuscula = QChar::toUpper(caractere);
  const char32_t um[1] = {UnicodeToCp1252(maiuscula) >= 0 ? maiuscula : caractere};
  return QString::fromUcs4(um, 1).toStdString();
}

}  // namespace vortaq::shell
