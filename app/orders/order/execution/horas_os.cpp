// Hours and decimal hours; the contract is in orders/order/horas_os.h.
#include "orders/order/horas_os.h"

#include <cctype>
#include <cstdint>

#include "rules/money.h"
#include "rules/texts.h"

namespace vortaq::orders {

namespace {

bool digito(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The amount's hundredths, read from its two-decimal text (exact).
std::int64_t centesimos(std::string_view tempo) {
  const std::string t = shell::formata_texto_valor(tempo);
  std::int64_t n = 0;
  for (char c : t)
    if (digito(c)) n = n * 10 + (c - '0');
  return t.find('-') != std::string::npos ? -n : n;
}

}  // namespace

std::string tempo_de_horas(std::string_view horas) {
  std::string h(horas.substr(0, 5));
  h.resize(5, ' ');
  auto valor = [&](int i) { return digito(h[i]) ? h[i] - '0' : 0; };
  std::int64_t hh = valor(0) * 10 + valor(1);
  std::int64_t mm = valor(3) * 10 + valor(4);
  hh += mm / 60;
  mm %= 60;
  const std::int64_t c = mm * 100 / 60;
  return shell::formata_texto_valor(std::to_string(hh) + "," + shell::zeros_esquerda(c, 2));
}

std::string horas_de_tempo(std::string_view tempo) {
  const std::int64_t c = centesimos(tempo);
  if (c <= 0) return {};
  return shell::zeros_esquerda(c / 100, 2) + ":" + shell::zeros_esquerda((c % 100) * 60 / 100, 2);
}

}  // namespace vortaq::orders
