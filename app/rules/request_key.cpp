// The look-up service's request key; the contract is in
// rules/request_key.h.
#include "rules/request_key.h"

#include <chrono>
#include <ctime>

#include "rules/base64.h"
#include "rules/texts.h"

namespace vortaq::shell {

MomentoChave momento_atual() {
  const auto agora = std::chrono::system_clock::now();
  const std::time_t segundos = std::chrono::system_clock::to_time_t(agora);
  const auto desde_epoca =
      std::chrono::duration_cast<std::chrono::milliseconds>(agora.time_since_epoch()).count();
  std::tm local{};
  localtime_r(&segundos, &local);
  MomentoChave m;
  m.ano = local.tm_year + 1900;
  m.mes = local.tm_mon + 1;
  m.dia = local.tm_mday;
  m.hora = local.tm_hour;
  m.minuto = local.tm_min;
  m.segundo = local.tm_sec;
  m.milissegundo = static_cast<int>(((desde_epoca % 1000) + 1000) % 1000);
  return m;
}

std::string texto_chave_requisicao(const MomentoChave& momento) {
  return zeros_esquerda(momento.milissegundo, 3) + zeros_esquerda(momento.hora, 2) +
         zeros_esquerda(momento.minuto, 2) + zeros_esquerda(momento.segundo, 2) +
         std::string(kLetrasChave) + zeros_esquerda(momento.ano, 4) +
         zeros_esquerda(momento.dia, 2) + zeros_esquerda(momento.mes, 2);
}

std::string gera_chave_requisicao(const MomentoChave& momento) {
  return codifica_base64(texto_chave_requisicao(momento));
}

std::string gera_chave_requisicao() {
  return gera_chave_requisicao(momento_atual());
}

}  // namespace vortaq::shell
