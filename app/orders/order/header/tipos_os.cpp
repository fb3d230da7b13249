// The lists and types of the order; the contract is in orders/order/tipos_os.h.
#include "orders/order/tipos_os.h"

#include "components/tables/vortaq_table.h"
#include "rules/texts.h"

namespace vortaq::orders {

namespace {

// Turns the rows of the type tables into list items and into fixed arrays of captions. An item
// starts with its code padded to three digits, which codigo_item reads back and ListaOs::seleciona
// matches. The two le_ functions first reopen their table without index name or filter, so they
// change its state for its other users and leave it on the record found.
void reabre_tipos(components::TVORTAQTable& tabela) {
  tabela.Close();
  tabela.SetIndexName("");
  tabela.SetFilter("");
  tabela.SetFiltered(false);
  tabela.Open();
}

std::string texto_tipos(components::TVORTAQTable& tabela, const std::string& campo) {
  return tabela.FieldByName(campo)->AsString();
}

}  // namespace

std::string item_lista(std::int64_t codigo, const std::string& descricao) {
  return shell::zeros_esquerda(codigo, 3) + " " + descricao;
}

// "007 Moto" gives 7; an empty or non-numeric start gives 0, so std::stoi never receives such a
// text.
int codigo_item(const std::string& item) {
  const std::string codigo = shell::Trim(item.substr(0, 3));
  if (codigo.empty() || !shell::e_numerico(codigo)) return 0;
  return std::stoi(codigo);
}

// A table already open is not read again from the database, so a caller wanting fresh rows closes
// it first. The table is left at its end.
std::vector<std::string> itens_tabela(components::TVORTAQTable& tabela, const std::string& codigo,
                                      const std::string& descricao) {
  std::vector<std::string> itens;
  if (!tabela.Active()) tabela.Open();
  tabela.First();
  while (!tabela.Eof()) {
    itens.push_back(
        item_lista(tabela.FieldByName(codigo)->AsInteger(), texto_tipos(tabela, descricao)));
    tabela.Next();
  }
  return itens;
}

std::array<std::string, 12> le_tipo_objeto(components::TVORTAQTable& id, int codigo) {
  std::array<std::string, 12> tipo;
  tipo[0] = "000";
  for (int i = 2; i < 12; ++i) tipo[i] = "* * *";
  reabre_tipos(id);
  // Code 0 stands for the first type, if there is one. Any other code must exist, or the defaults
  // are returned: "000", an empty description and "* * *" captions.
  const bool achou = codigo != 0 ? id.FindKey({db::Variant(codigo)}) : !id.IsEmpty();
  if (!achou) return tipo;
  if (codigo == 0) id.First();
  tipo[0] = shell::zeros_esquerda(id.FieldByName("codigo")->AsInteger(), 3);
  tipo[1] = texto_tipos(id, "descricao");
  for (int i = 1; i <= 10; ++i) tipo[i + 1] = texto_tipos(id, "id" + std::to_string(i));
  return tipo;
}

// Unlike le_tipo_objeto, it looks 0 up like any other code. The captions come first, id1 at 0 to
// id3 at 2, then the description and the padded code.
std::array<std::string, 5> le_tipo_os(components::TVORTAQTable& chklst, int codigo) {
  std::array<std::string, 5> tipo = {"* * *", "* * *", "* * *", "", "000"};
  reabre_tipos(chklst);
  if (!chklst.FindKey({db::Variant(codigo)})) return tipo;
  for (int i = 1; i <= 3; ++i) tipo[i - 1] = texto_tipos(chklst, "id" + std::to_string(i));
  tipo[3] = texto_tipos(chklst, "Descricao");
  tipo[4] = shell::zeros_esquerda(chklst.FieldByName("codigo")->AsInteger(), 3);
  return tipo;
}

}  // namespace vortaq::orders
