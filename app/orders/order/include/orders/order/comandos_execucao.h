// The statements of the execution page's lines: material (os1), labour
// (os2), expenses (os5) and history (os9), built from the values the
// windows hold. Every text goes through SqlLit; amounts are written by
// valor_sql.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rules/dates.h"

namespace vortaq::orders {

struct LinhaMaterial {
  std::int64_t numero = 0, codigo = 0;
  std::string obs_pc, serie;
  double qtde = 0, valor = 0, custo = 0, custototal = 0, total = 0;
  std::optional<std::int64_t> funcion;
};
std::string insert_os1(const LinhaMaterial& l);

struct LinhaServico {
  std::int64_t numero = 0, codigomo = 0, codigo = 0;
  std::string descricao, obs;  // as stored (already cleaned)
  double qtde = 0, valor = 0, total = 0, tempo = 0;
};
std::string insert_os2(const LinhaServico& l);
std::string update_os2(const LinhaServico& l, std::int64_t item_absoluto);

// The labour line's notes as stored: without accents, and every "/", "\",
// ",", double quote, line feed and carriage return a blank.
std::string notas_servico(std::string_view memo);

struct Despesa {
  std::int64_t numero = 0, funcion = 0;
  std::string descricao, un;
  double qtde = 0, valor = 0, total = 0;
};
std::string insert_os5(const Despesa& d);
std::string update_os5(const Despesa& d, std::int64_t item_absoluto);

std::string insert_os9(std::int64_t numero, const shell::Data& data, const shell::Hora& hora,
                       std::string_view descricao, std::int64_t funcion);

}  // namespace vortaq::orders
