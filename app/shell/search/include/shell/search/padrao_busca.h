// The search texts of the search windows and the filters built from them.
//
// padrao_busca: the words of a search text, each followed by "*", joined
// by one blank ("PARAFUSO SEXT" -> "PARAFUSO* SEXT*"); asterisks typed are
// dropped and repeated, leading or trailing blanks make no empty word, so
// a text of only asterisks or blanks gives "" and the windows treat it as
// an empty search text (a lone "*" would match no row at all). An
// apostrophe (' or the typographic ones) ends a word as a blank does, as
// the shop's full-text indexes cut "D'ÁGUA" into "D" and "ÁGUA".
//
// The filters: every text goes into its filter through SqlLit::text, so an
// apostrophe never ends the literal. LIKE conditions of the filter window
// escape "%" and "_" with "\" so that what the user typed is matched as
// typed; the employee search keeps "%" as its wildcard (a blank types it).
#pragma once

#include <string>
#include <string_view>

namespace vortaq::shell {

std::string padrao_busca(std::string_view texto);

// Full-text filters; padrao is padrao_busca's result.
std::string filtro_busca_clientes(std::string_view padrao);
std::string filtro_busca_produtos(std::string_view padrao);
std::string filtro_busca_servicos(std::string_view padrao);
std::string filtro_busca_objetos(std::string_view padrao);
// The contacts' search condition; with the caller's filtro it is
// filtro + " and (" + condition + ")", so no other contact can match.
std::string filtro_busca_contatos(std::string_view filtro, std::string_view padrao);
// The cities use the search text itself.
std::string filtro_busca_cidades(std::string_view texto);
// "nome like '%" + texto + "%'".
std::string filtro_busca_funcionarios(std::string_view texto);

// A LIKE pattern literal matching texto as typed: "'texto%' ESCAPE '\'",
// or "'%texto%' ..." with inicio_livre (anywhere in the column).
std::string like_literal(std::string_view texto, bool inicio_livre);

// The search text with its last character (UTF-8) removed.
std::string sem_ultimo_caractere(std::string_view texto);
// The character upper-cased, in UTF-8; one whose capital the code page
// (Windows-1252) cannot hold stays as it is.
std::string maiuscula_utf8(char32_t caractere);

// True for every letter of Windows-1252 (the engine's code page): A-Z,
// a-z, the accented ones, ª º µ ß and Š Œ Ž Ÿ š œ ž. The search windows
// take all of them, whatever else each one takes.
bool letra_windows1252(char32_t caractere);

}  // namespace vortaq::shell
