// The closed-orders statement; the contract is in
// orders/closed/sql_os_fechadas.h.
#include "orders/closed/sql_os_fechadas.h"

#include <cstdio>

#include "library/values/rtl_errors.h"
#include "rules/dates.h"
#include "rules/texts.h"
#include "rules/sql/sql_lit.h"

namespace vortaq::orders {

namespace {

constexpr const char* kSelect =
    "select OS.*, CLIENTE.CNPJ, CLIENTE.IE, CLIENTE.NOME, CLIENTE.FANTASIA, CLIENTE.CEP, "
    "CLIENTE.ENDERECO,CLIENTE.NUMERO NRO, CLIENTE.COMPLEMENTO, CLIENTE.BAIRRO, CLIENTE.CIDADE, "
    "CLIENTE.UF, CLIENTE.FONE TELEFONE,CLIENTE.EMAIL, SITUACAO.DESCRICAO DESCSITUACAO, "
    "CHKLST.DESCRICAO DESCTIPOOS, CHKLST.ID1 DESCID1CL,CHKLST.ID2 DESCID2CL, CHKLST.ID3 "
    "DESCID3CL, ID.DESCRICAO DESCTIPOOBJETO, FUNCION.NOME NOMEFUNC, ID.ID1 DESCID1,ID.ID2 "
    "DESCID2, ID.ID3 DESCID3, ID.ID4 DESCID4, ID.ID5 DESCID5, ID.ID6 DESCID6, ID.ID7 DESCID7 "
    "from OS left join SITUACAO on SITUACAO.CODIGO = OS.SITUACAO left join CHKLST on "
    "CHKLST.CODIGO = OS.TIPOOS left join ID on ID.CODIGO = OS.TIPOOBJETO left join FUNCION  on "
    "FUNCION.CODIGO = OS.FUNCION left join CLIENTE on CLIENTE.CODIGO = OS.CODIGO where "
    "status='B'";

// A typed code, as typed: digits only (the fields take nothing else).
std::string codigo(const std::string& texto) {
  const std::string t = shell::Trim(texto);
  if (t.empty() || !shell::e_numerico(t) || t.size() > 9)
    throw EConvertError("'" + texto + "' is not a valid integer value");
  return t;
}

// " and <coluna> like '<texto>%'" when something was typed.
std::string prefixo(const std::string& coluna, const std::string& texto) {
  if (texto.empty()) return "";
  return " and " + coluna + " like " + shell::SqlLit::text(texto + "%");
}

// The integer of a chosen item's first three characters, nothing for the
// last item or "999".
std::string item(const std::string& texto, bool ultimo) {
  if (ultimo || texto.compare(0, 3, "999") == 0) return "";
  return std::to_string(std::stol(codigo(texto.substr(0, 3))));
}

}  // namespace

std::string data_sql_texto(const std::string& data) {
  if (!shell::data_valida(data)) throw EConvertError("'" + data + "' is not a valid date");
  int d = 0, m = 0, a = 0;
  std::sscanf(shell::Trim(data).c_str(), "%d/%d/%d", &d, &m, &a);
  char texto[16];
  std::snprintf(texto, sizeof texto, "%04d-%02d-%02d", a, m, d);
  return texto;
}

std::string sql_os_fechadas(const FiltroFechadas& f) {
  // Everything that can fail is converted before the text is built.
  const std::string d1 = data_sql_texto(f.abertura_inicio);
  const std::string d2 = data_sql_texto(f.abertura_fim);
  const std::string d3 = data_sql_texto(f.encerramento_inicio);
  const std::string d4 = data_sql_texto(f.encerramento_fim);
  const std::string cliente = f.cliente.empty() ? "" : codigo(f.cliente);
  const std::string tipoobjeto = item(f.tipoobjeto, f.tipoobjeto_ultimo);
  const std::string tipoos = item(f.tipoos, f.tipoos_ultimo);
  const std::string funcionario = f.funcionario.empty() ? "" : codigo(f.funcionario);

  std::string sql = kSelect;
  sql += " and os.data>='" + d1 + "'" + " and os.data<=" + "'" + d2 + "'" +
         " and os.dtbaixa>=" + "'" + d3 + "'" + " and os.dtbaixa<=" + "'" + d4 + "'";
  if (!cliente.empty()) sql += " and os.codigo=" + cliente;
  // The customer register has no contact name of the order's kind: the
  // order's own contact is meant.
  sql += prefixo("os.nomecontato", f.contato);
  sql += prefixo("os.obs", f.servico);
  sql += prefixo("cliente.bairro", f.bairro);
  sql += prefixo("cliente.cidade", f.cidade);
  if (!tipoobjeto.empty()) sql += " and os.tipoobjeto=" + tipoobjeto;
  for (std::size_t i = 0; i < f.id.size(); ++i)
    sql += prefixo("os.id" + std::to_string(i + 1), f.id[i]);
  if (!tipoos.empty()) sql += " and os.tipoos=" + tipoos;
  for (std::size_t i = 0; i < f.idcl.size(); ++i)
    sql += prefixo("os.id" + std::to_string(i + 1) + "cl", f.idcl[i]);
  if (!funcionario.empty()) sql += " and os.funcion=" + funcionario;
  sql += " order by dtbaixa asc";
  return sql;
}

}  // namespace vortaq::orders
