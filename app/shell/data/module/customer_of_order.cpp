// The customer an order row of qros shows. The sibling programs copy the
// customer into the order itself (os.nome, cnpj, ie, the address); such an
// order shows that customer, whatever the customer register says now or
// whichever customer another order names. An order that carries none (the
// orders this program writes keep only codigo) shows its customer's
// record. The order's own columns are read through tblosa by numero: in
// qros the register's lookups hold their names. All the columns come from
// one side, so a row never mixes two customers.
#include <string>

#include "components/tables/vortaq_table.h"
#include "db/datasets/data_set.h"
#include "shell/module/dm.h"
#include "rules/texts.h"

namespace vortaq::shell {

namespace {

constexpr const char* kColunas[] = {"cnpj",        "ie",     "nome",   "cep", "endereco", "nro",
                                    "complemento", "bairro", "cidade", "uf",  "telefone", "email"};

void ClienteGravado(db::TDataSet& os) {
  db::TField* nome = os.FindField("nome_os");
  if (nome == nullptr || nome->IsNull() || Trim(nome->AsString()).empty()) return;
  for (const char* c : kColunas)
    os.FieldByName(c)->SetAsVariant(os.FieldByName(std::string(c) + "_os")->Value());
}

}  // namespace

void Tdm::LigaClienteDaOs() {
  qros->OnCalcFields = [](db::TDataSet* os) { ClienteGravado(*os); };
  // Lookups into a closed dataset find nothing: the order's own customer
  // would silently give way to the register's.
  qros->BeforeOpen = [this](db::TDataSet*) {
    if (!tblosa->Active()) tblosa->Open();
  };
}

}  // namespace vortaq::shell
