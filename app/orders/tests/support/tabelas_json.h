// The shop's tables as JSON for the Python models the tests run, and the
// running of those models: the settlement tests and the shop's day both
// read the tables before and after a posting and hand them to the
// settlement model (tests/settlement/modelo_baixa.py) with the posting's
// context.
//
// Rows are objects of the table's columns but its memos and pictures;
// nulls are null, integers and booleans as such, floats with every digit
// ("%.17g"), dates "aaaa-mm-dd", times "hh:mm:ss", the rest as text.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "shop/schema/shop_schema.h"

namespace vortaq::db {
class TDataSet;
}

namespace vortaq::orders::testing {

// A text as a JSON string.
std::string Json(const std::string& t);

// The rows of q, open on "SELECT * FROM" t, as a JSON array.
std::string LinhasJson(db::TDataSet& q, const shop::ShopTable& t);

// Every table of the shop and the workstation's "venda1" as a JSON object
// of table -> rows; linhas gives one table's rows (LinhasJson), local being
// true for the workstation's table.
std::string TabelasJson(const std::function<std::string(const shop::ShopTable&, bool local)>& linhas);

// What a model said: whether it matched (it exited 0) and its output.
struct ResultadoModelo {
  bool confere = false;
  std::string saida;
};

// Runs the Python script over the file arquivo, with the extra arguments.
ResultadoModelo RodaModelo(const std::string& script, const std::filesystem::path& arquivo,
                           const std::string& argumentos = "");

// Runs the settlement model over the tables before and after a posting
// (JSON of TabelasJson) with the posting's context (a JSON object: os,
// desconto, percentual, juros, vltotal, quementrou, F, turno, terminal, ip,
// data, hora); its input is written to arquivo. ou_ausente lets the model
// also accept that nothing was posted.
ResultadoModelo RodaModeloBaixa(const std::string& antes, const std::string& depois,
                                const std::string& contexto, const std::filesystem::path& arquivo,
                                bool ou_ausente = false);

}  // namespace vortaq::orders::testing
