// The order's three drop-down lists and the types behind two of them.
//
// An item is the record's code padded with zeros to three digits, one
// blank and its description; the item's code is the integer of its first
// three characters (0 when they are not one).
//
// le_tipo_objeto: the object type of that code (table "id", reopened with
// no index and no filter; code 0 reads the first type) as twelve texts:
// the code padded to three digits, the description, the captions id1 to
// id10. le_tipo_os: the order type (table "chklst", likewise) as five
// texts: the captions id1 to id3, the description, the padded code. A type
// that is not found gives the defaults: "000", empty texts and "* * *" for
// every caption.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vortaq::components {
class TVORTAQTable;
}

namespace vortaq::orders {

std::string item_lista(std::int64_t codigo, const std::string& descricao);
int codigo_item(const std::string& item);
// Every record of the table, in table order, as items of the code and
// description columns.
std::vector<std::string> itens_tabela(components::TVORTAQTable& tabela, const std::string& codigo,
                                      const std::string& descricao);

std::array<std::string, 12> le_tipo_objeto(components::TVORTAQTable& id, int codigo);
std::array<std::string, 5> le_tipo_os(components::TVORTAQTable& chklst, int codigo);

}  // namespace vortaq::orders
