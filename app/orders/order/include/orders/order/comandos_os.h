// The statements that save an order's header, its check-list and the
// object under service, built from the values the window holds. Every text
// goes through SqlLit (an apostrophe is stored as typed); remove_acentos is
// applied where the saved text is meant to lose its accents: every text of
// a new order (each part of dados alone), only the reminder of an existing
// one, only the reminder of an updated object.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rules/dates.h"

namespace vortaq::orders {

struct RegistroOs {
  std::int32_t numero = 0;
  shell::Data data;
  std::int32_t filial = 0;
  std::optional<std::int64_t> codigo_usuario;  // sistema.codigo; null when empty
  std::int32_t tipoobjeto = 0;
  std::array<std::string, 7> id;
  std::int32_t cliente = 0;
  std::int32_t situacao = 0;
  std::optional<std::int64_t> funcion;  // null unless above 0
  std::string nomecontato, fonecontato, emailcontato;
  std::int32_t tipoos = 0;
  std::array<std::string, 3> idcl;
  std::string obs;
  std::string nome, fantasia;  // the customer's, for dados
  shell::Data data_entrega;
  shell::Hora hora_entrega;
  std::string lembreteobj;
};

// id1..id7, the customer's name and fantasy name joined by single blanks.
std::string dados_os(const RegistroOs& os, bool sem_acentos);

// The new order's row: status 'O', zero totals, movimento = numero.
std::string insert_os(const RegistroOs& os);
// One column of an existing order's header and the literal a save writes
// into it.
struct ColunaOs {
  std::string nome;
  std::string literal;
};
// The header's columns a save of an existing order may write, in the
// order they are written: texts as typed, only the reminder without
// accents. The status is not among them (an order keeps its own), nor
// dados, which follows the columns it is made of.
std::vector<ColunaOs> colunas_os(const RegistroOs& os);
// The update of the columns given, in their order; nothing when there is
// none.
std::string update_os(std::int32_t numero, const std::vector<ColunaOs>& colunas);
// The check-list of the order's type, every item unmarked.
std::string insert_checklist(std::int32_t numero, std::int32_t tipoos);
std::string delete_checklist(std::int32_t numero);

// The object record of the order: the look-up of an existing one by its
// first identifier (and customer, when the order has one), its update and
// the insert of a new one.
struct ObjetoOs {
  std::int32_t tipo = 0;
  std::array<std::string, 7> id;
  std::optional<std::int64_t> cliente;
  std::string lembrete;
};
std::string select_objeto(const ObjetoOs& objeto);
std::string update_objeto(const ObjetoOs& objeto, std::int64_t codigo);
std::string insert_objeto(const ObjetoOs& objeto);
// True when the stored object already holds what the order would write
// (the update writes the reminder without accents).
bool mesmo_objeto(const ObjetoOs& gravado, const ObjetoOs& objeto);

}  // namespace vortaq::orders
