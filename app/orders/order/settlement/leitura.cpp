// Reads of the settlement; the contract is in leitura.h.
#include "leitura.h"

#include <cstdio>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "shell/module/dm.h"
#include "rules/texts.h"

namespace vortaq::orders::baixa {

std::optional<std::int64_t> inteiro_ou_nada(const std::string& texto) {
  std::string t = shell::Trim(texto);
  bool negativo = !t.empty() && t[0] == '-';
  if (negativo) t.erase(0, 1);
  if (t.empty() || t.size() > 18 || !shell::e_numerico(t)) return std::nullopt;
  const std::int64_t v = std::stoll(t);
  return negativo ? -v : v;
}

std::int64_t inteiro0(const std::string& texto) { return inteiro_ou_nada(texto).value_or(0); }

std::string numero_geral(double valor) {
  char b[64];
  std::snprintf(b, sizeof b, "%.15g", valor);
  return b;
}

bool configos_pdv(shell::Tdm& dm) {
  components::TVORTAQTable& c = *dm.tblconfigos;
  c.Close();
  c.Open();
  c.First();
  if (c.IsEmpty()) return false;
  db::TField* f = c.FieldByName("pdv");
  return !f->IsNull() && f->AsBoolean();
}

namespace {

std::string primeiro_texto(shell::Tdm& dm, const std::string& select) {
  components::TVORTAQQuery& q = *dm.qru;
  q.Close();
  q.SetSQLText(select);
  q.Open();
  std::string s;
  if (!q.IsEmpty() && !q.Fields()[0]->IsNull()) s = q.Fields()[0]->AsString();
  q.Close();
  q.SetSQLText("");
  return s;
}

}  // namespace

std::string nome_cliente(shell::Tdm& dm, const std::string& codigo) {
  const auto c = inteiro_ou_nada(codigo);
  if (!c) return {};
  return primeiro_texto(dm, "select nome from cliente where codigo=" + std::to_string(*c));
}

std::string descricao_produto(shell::Tdm& dm, std::int64_t codigo) {
  return primeiro_texto(dm, "select descricao from produtos where codigo=" + std::to_string(codigo));
}

components::TVORTAQTable& abre_detalhe(components::TVORTAQTable& t) {
  t.Close();
  t.Open();
  return t;
}

}  // namespace vortaq::orders::baixa
