// The SQL literals of the application; the contract is in rules/sql/sql_lit.h.
#include "rules/sql/sql_lit.h"

#include "rules/money.h"
#include "rules/texts.h"

namespace vortaq::shell {

std::string SqlLit::text(std::string_view valor) {
  std::string literal = "'";
  literal.reserve(valor.size() + 2);
  for (const char c : valor) {
    if (c == '\'') {
      literal += "''";
    } else if (c == '\r' || c == '\n' || c == '\0') {
      literal += ' ';
    } else {
      literal += c;
    }
  }
  literal += '\'';
  return literal;
}

std::string SqlLit::money(double valor) {
  return valor_sql(valor);
}

std::string SqlLit::dateText(const Data& data) {
  return zeros_esquerda(data.ano, 4) + "-" + zeros_esquerda(data.mes, 2) + "-" +
         zeros_esquerda(data.dia, 2);
}

std::string SqlLit::date(const Data& data) {
  return "'" + dateText(data) + "'";
}

std::string SqlLit::time(const Hora& hora) {
  return "'" + zeros_esquerda(hora.hora, 2) + ":" + zeros_esquerda(hora.minuto, 2) + ":" +
         zeros_esquerda(hora.segundo, 2) + "'";
}

std::string SqlLit::boolean(bool valor) {
  return valor ? "true" : "false";
}

std::string SqlLit::intOrNull(std::optional<std::int64_t> valor) {
  return valor ? std::to_string(*valor) : "null";
}

}  // namespace vortaq::shell
