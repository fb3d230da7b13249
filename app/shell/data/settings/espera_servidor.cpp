// The start's wait for the server; the contract is in
// shell/settings/espera_servidor.h.
#include "shell/settings/espera_servidor.h"

#include <charconv>
#include <cstring>

namespace vortaq::shell {

int le_espera_servidor(const char* texto) {
  if (texto == nullptr) return kEsperaServidorPadrao;
  const char* fim = texto + std::strlen(texto);
  int valor = 0;
  const auto [resto, erro] = std::from_chars(texto, fim, valor);
  if (erro != std::errc() || resto != fim || resto == texto) return -1;
  if (valor < 1 || valor > kEsperaServidorMaxima) return -1;
  return valor;
}

}  // namespace vortaq::shell
