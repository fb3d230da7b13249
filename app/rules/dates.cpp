// Month and date texts; the contract is in rules/dates.h.
#include "rules/dates.h"

#include <cstdint>
#include <ctime>

#include "library/values/day_number.h"
#include "rules/texts.h"

namespace vortaq::shell {
namespace {

// The numerals of texto from i on, at most max of them, as a number; false
// when there are fewer than min.
bool le_numero(std::string_view texto, std::size_t& i, std::size_t min, std::size_t max,
               int& numero) {
  numero = 0;
  std::size_t lidos = 0;
  while (i < texto.size() && lidos < max && texto[i] >= '0' && texto[i] <= '9') {
    numero = numero * 10 + (texto[i] - '0');
    ++i;
    ++lidos;
  }
  return lidos >= min;
}

}  // namespace

Data hoje() {
  const std::time_t agora = std::time(nullptr);
  std::tm local{};
  localtime_r(&agora, &local);
  return Data{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

Hora agora() {
  const std::time_t instante = std::time(nullptr);
  std::tm local{};
  localtime_r(&instante, &local);
  return Hora{local.tm_hour, local.tm_min, local.tm_sec};
}

Data soma_dias(const Data& data, int dias) {
  std::int32_t numero_do_dia = 0;
  TryEncodeDayNumber(data.ano, data.mes, data.dia, numero_do_dia);
  Data resultado;
  DecodeDayNumber(numero_do_dia + dias, resultado.ano, resultado.mes, resultado.dia);
  return resultado;
}

std::string texto_data(const Data& data) {
  return zeros_esquerda(data.dia, 2) + "/" + zeros_esquerda(data.mes, 2) + "/" +
         zeros_esquerda(data.ano, 4);
}

std::string primeiro_dia_mes(const Data& data) {
  return "01/" + texto_data(data).substr(3, 7);
}

std::string primeiro_dia_mes() {
  return primeiro_dia_mes(hoje());
}

std::string ultimo_dia_mes(const Data& data) {
  return zeros_esquerda(DaysInMonth(data.ano, data.mes), 2) + "/" + texto_data(data).substr(3, 7);
}

std::string ultimo_dia_mes() {
  return ultimo_dia_mes(hoje());
}

bool data_valida(std::string_view texto) {
  const std::string limpo = Trim(texto);
  const std::string_view t = limpo;
  std::size_t i = 0;
  int dia = 0;
  int mes = 0;
  int ano = 0;
  if (!le_numero(t, i, 1, 2, dia) || i >= t.size() || t[i++] != '/') return false;
  if (!le_numero(t, i, 1, 2, mes) || i >= t.size() || t[i++] != '/') return false;
  if (!le_numero(t, i, 4, 4, ano) || i != t.size()) return false;
  std::int32_t numero_do_dia = 0;
  return TryEncodeDayNumber(ano, mes, dia, numero_do_dia);
}

}  // namespace vortaq::shell
