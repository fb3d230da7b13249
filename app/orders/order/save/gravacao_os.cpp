// The save's comparison; the contract is in orders/order/gravacao_os.h.
#include "orders/order/gravacao_os.h"

#include "db/datasets/data_set.h"
#include "db/values/time_stamp.h"
#include "rules/sql/sql_lit.h"

namespace vortaq::orders {

namespace {

using shell::SqlLit;

// The literal that writes a stored field's value; null as the window
// writes an empty field of its kind.
std::string literal(const db::TField& f) {
  // The field type picks the literal's form, because two values are compared later as literal
  // strings: a date must come out through the same SqlLit form on both sides to count as equal.
  switch (f.DataType()) {
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftWord:
    case db::ftAutoInc:
    case db::ftLargeint:
      return f.IsNull() ? "null" : std::to_string(f.AsLargeInt());
    case db::ftDate: {
      if (f.IsNull()) return "null";
      shell::Data d;
      db::DecodeDate(f.AsDateTime(), d.ano, d.mes, d.dia);
      return SqlLit::date(d);
    }
    case db::ftTime: {
      if (f.IsNull()) return "null";
      shell::Hora h;
      int ms = 0;
      db::DecodeTime(f.AsDateTime(), h.hora, h.minuto, h.segundo, ms);
      return SqlLit::time(h);
    }
    default:
      // A null text field gives the same literal as an empty one, so null against "" is no change.
      return SqlLit::text(f.IsNull() ? std::string() : f.AsString());
  }
}

// Looks up without inserting; a column absent from the map gives a reference to one static empty
// string, which outlives the call.
const std::string& valor_gravacao(const LiteraisOs& m, const std::string& coluna) {
  static const std::string vazio;
  const auto i = m.find(coluna);
  return i == m.end() ? vazio : i->second;
}

}  // namespace

Mudanca compara_valor(const std::string& lido, const std::string& mostrado, const std::string& meu,
                      const std::string& gravado) {
  // The order of the tests decides. With lido 1, mostrado 1 and meu 2, a stored 2 is ja_gravada, a
  // stored 1 is grava and a stored 3 is conflito; an untouched field is nenhuma whatever is
  // stored.
  if (meu == mostrado) return Mudanca::nenhuma;
  if (gravado == meu) return Mudanca::ja_gravada;
  if (gravado == lido) return Mudanca::grava;
  return Mudanca::conflito;
}

LiteraisOs literais(const std::vector<ColunaOs>& colunas) {
  LiteraisOs m;
  for (const ColunaOs& c : colunas) m[c.nome] = c.literal;
  return m;
}

LiteraisOs literais_gravados(db::TDataSet& d) {
  LiteraisOs m;
  // An empty RegistroOs serves only for its column names, so these keys match those of literais.
  for (const ColunaOs& c : colunas_os(RegistroOs{})) m[c.nome] = literal(*d.FieldByName(c.nome));
  return m;
}

std::string select_cabecalho(std::int32_t numero) {
  std::string s = "select ";
  // Each name brings its own comma, which the closing "dados" completes.
  for (const ColunaOs& c : colunas_os(RegistroOs{})) s += c.nome + ",";
  return s + "dados from os where numero=" + std::to_string(numero);
}

GravacaoOs compara_cabecalho(const std::vector<ColunaOs>& meu, const LiteraisOs& mostrado,
                             const LiteraisOs& lido, const LiteraisOs& gravado) {
  GravacaoOs g;
  for (const ColunaOs& c : meu) {
    switch (compara_valor(valor_gravacao(lido, c.nome), valor_gravacao(mostrado, c.nome), c.literal,
                          valor_gravacao(gravado, c.nome))) {
      case Mudanca::nenhuma:
        break;
      case Mudanca::ja_gravada:
        // Counted as changed but not written, since the stored value is already the window's.
        g.mudadas.push_back(c.nome);
        break;
      case Mudanca::grava:
        g.mudadas.push_back(c.nome);
        g.escreve.push_back(c);
        break;
      case Mudanca::conflito:
        g.conflitos.push_back(c.nome);
        break;
    }
  }
  return g;
}

}  // namespace vortaq::orders
