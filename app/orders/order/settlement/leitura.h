// What the settlement and its reversal read from the data module, field
// texts converted as the application converts them: an integer from "0"
// and the text (an empty field is 0), amounts as stored, a null as the
// empty text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "orders/order/leitura_campos.h"

namespace vortaq::db {
class TDataSet;
}
namespace vortaq::components {
class TVORTAQQuery;
class TVORTAQTable;
}  // namespace vortaq::components
namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders::baixa {

// A field's text and number, read as the look-ups read them.
using leitura::numero;
using leitura::texto;

// "0" + the text as an integer; what is not one counts as 0.
std::int64_t inteiro0(const std::string& texto);
// The integer of a text, nothing when it is empty or not one.
std::optional<std::int64_t> inteiro_ou_nada(const std::string& texto);
// A number as the plain number-to-text conversion writes it (an integral
// movement number has no decimals).
std::string numero_geral(double valor);

// The order settings' cash-shift option.
bool configos_pdv(shell::Tdm& dm);
// The customer's name, "" when there is none.
std::string nome_cliente(shell::Tdm& dm, const std::string& codigo);
// A product's description, "" when there is none.
std::string descricao_produto(shell::Tdm& dm, std::int64_t codigo);
// A detail table of qros reopened on the current order.
components::TVORTAQTable& abre_detalhe(components::TVORTAQTable& t);

}  // namespace vortaq::orders::baixa
