// How the order's controllers read what their windows show: a field of a
// row as text (a null is the empty text) or as a number (a null is 0), an
// amount typed in a field (what cannot be read counts as 0), a code typed
// in a field (digits only, at most 9, blanks around allowed), and the row a
// code field names; and the opening of the tables a row's looked-up
// fields are read from.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vortaq::db {
class TDataSet;
}
namespace vortaq::components {
class TVORTAQTable;
}

namespace vortaq::orders::leitura {

std::string texto(db::TDataSet& d, const char* campo);
double numero(db::TDataSet& d, const char* campo);
double valor(const std::string& t);
std::optional<std::int64_t> inteiro(const std::string& t);

// The row of a code on the table's primary index, the table reopened
// unfiltered first. False when the text is no code or no row has it.
bool acha(components::TVORTAQTable& t, const std::string& codigo);

// The row a code field names: with text, the row of that code (acha);
// empty, the row the search window chose (busca true and a codigo that is
// not null). True when the table stands on it.
bool localiza(components::TVORTAQTable& t, const std::string& codigo,
              const std::function<bool()>& busca);

// Opens every dataset that a lookup field of d reads: a looked-up field
// (a material line's reference, description, unit, brand and line, read
// from the products) is empty while its source is closed, and stays so in
// the rows d read before it opened: true when a source was opened.
bool abre_fontes(db::TDataSet& d);

}  // namespace vortaq::orders::leitura
