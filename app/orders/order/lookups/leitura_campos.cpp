// Reading fields and codes; the contract is in orders/order/leitura_campos.h.
#include "orders/order/leitura_campos.h"

#include "components/tables/vortaq_table.h"
#include "rules/money.h"
#include "rules/texts.h"

namespace vortaq::orders::leitura {

std::string texto(db::TDataSet& d, const char* campo) {
  auto* f = d.FieldByName(campo);
  return f->IsNull() ? std::string() : f->AsString();
}

double numero(db::TDataSet& d, const char* campo) {
  auto* f = d.FieldByName(campo);
  return f->IsNull() ? 0.0 : f->AsFloat();
}

double valor(const std::string& t) {
  try {
    return shell::valor_de_texto(t);
  } catch (...) {
    return 0;
  }
}

std::optional<std::int64_t> inteiro(const std::string& t) {
  const std::string s = shell::Trim(t);
  if (s.empty() || s.size() > 9 || !shell::e_numerico(s)) return std::nullopt;
  return std::stoll(s);
}

bool acha(components::TVORTAQTable& t, const std::string& codigo) {
  t.Close();
  t.SetIndexName("");
  t.SetFilter("");
  t.SetFiltered(false);
  t.Open();
  const auto c = inteiro(codigo);
  return c && t.FindKey({db::Variant(static_cast<std::int32_t>(*c))});
}

bool localiza(components::TVORTAQTable& t, const std::string& codigo,
              const std::function<bool()>& busca) {
  if (!codigo.empty()) return acha(t, codigo);
  return busca() && !t.FieldByName("codigo")->IsNull();
}

bool abre_fontes(db::TDataSet& d) {
  bool abriu = false;
  db::TFields& campos = d.Fields();
  for (int i = 0; i < campos.Count(); ++i) {
    db::TField* f = campos[i];
    if (f->FieldKind() != db::fkLookup) continue;
    auto* fonte = dynamic_cast<db::TDataSet*>(f->LookupDataSet());
    if (fonte == nullptr || fonte->Active()) continue;
    fonte->Open();
    abriu = true;
  }
  return abriu;
}

}  // namespace vortaq::orders::leitura
