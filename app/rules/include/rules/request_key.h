// The key that every request to the look-up service carries, built afresh
// for each request.
//
// The key is the Base64 form (32 characters) of a text of 22: the time as
// milliseconds (3 numerals), hours, minutes and seconds (2 each), the five
// capitals of kLetrasChave, then the date as year (4), day (2) and month
// (2). The service checks the letters, so they must match its own.
#pragma once

#include <string>
#include <string_view>

namespace vortaq::shell {

inline constexpr std::string_view kLetrasChave = "OSWBX";

// A moment of local time, milliseconds included.
struct MomentoChave {
  int ano = 1;
  int mes = 1;
  int dia = 1;
  int hora = 0;
  int minuto = 0;
  int segundo = 0;
  int milissegundo = 0;
};

// The current local time.
MomentoChave momento_atual();

// The 22-character text of the key at a moment, before its encoding.
std::string texto_chave_requisicao(const MomentoChave& momento);

// The key at a moment, and at the current one.
std::string gera_chave_requisicao(const MomentoChave& momento);
std::string gera_chave_requisicao();

}  // namespace vortaq::shell
