// The birthday notice; the contract is in shell/workflow/birthday.h.
#include "shell/workflow/birthday.h"

#include <string>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "routines/text_numbers.h"
#include "rules/sql/sql_lit.h"

namespace vortaq::shell {
namespace {

// Runs the read and tells whether one of its rows is the customer's.
bool algum_e_do_cliente(components::TVORTAQQuery& consulta, const std::string& sql,
                        std::int32_t cliente) {
  consulta.SetSQLText(sql);
  consulta.ExecSQL();
  if (!consulta.Active()) return false;
  bool achou = false;
  db::TField* codigo = consulta.FieldByName("codigo");
  for (consulta.First(); !consulta.Eof(); consulta.Next()) {
    if (codigo->AsInteger() == cliente) achou = true;
  }
  return achou;
}

}  // namespace

bool alerta_aniversario(Oficina& oficina, std::int32_t codigo) {
  components::TVORTAQQuery& consulta = *oficina.qrachacli;
  components::TVORTAQTable& clientes = *oficina.tblcli;
  consulta.Close();
  clientes.SetIndexName("");
  clientes.SetFiltered(false);
  clientes.Open();
  clientes.Locate("codigo", db::Variant(codigo), {});

  oficina.tblpath->Open();
  oficina.tblpath->First();
  const std::int64_t modo =
      inteiro_de_texto(oficina.tblpath->FieldByName("alerta_aniver")->AsString());
  if (modo <= 0 || modo > 5) return true;
  if (modo == 5) {
    oficina.aniversario->mostra("Alerta de Aniversário Sempre!");
    return true;
  }

  const std::int32_t atual = clientes.FieldByName("codigo")->AsInteger();
  const Data hoje = oficina.relogio->agora().data;
  const std::string t = SqlLit::date(hoje);
  if (algum_e_do_cliente(consulta,
                         "SELECT * FROM cliente where (EXTRACT(day FROM dtnascim) = EXTRACT(day "
                         "FROM " +
                             t + "))and (EXTRACT(MONTH FROM dtnascim) = EXTRACT(MONTH FROM " + t +
                             "))",
                         atual)) {
    oficina.aniversario->mostra("O Aniversário do cliente é hoje!");
    return true;
  }
  if (modo == 1) return true;

  const int dias = modo == 2 ? 6 : modo == 3 ? 14 : 30;
  const Data limite = soma_dias(hoje, dias);
  const std::string u = SqlLit::date(limite);
  bool proximo = false;
  // The months as the characters 4 and 5 of "dd/mm/yyyy".
  if (texto_data(hoje).substr(3, 2) == texto_data(limite).substr(3, 2)) {
    proximo = algum_e_do_cliente(
        consulta,
        "SELECT * FROM cliente where (EXTRACT(day FROM dtnascim) >= EXTRACT(day FROM " + t +
            ")) and (EXTRACT(day FROM dtnascim) <= EXTRACT(day FROM " + u +
            ")) and (EXTRACT(MONTH FROM dtnascim) = EXTRACT(MONTH FROM " + t + "))",
        atual);
  } else {
    proximo = algum_e_do_cliente(
                  consulta,
                  "SELECT * FROM cliente where (EXTRACT(day FROM dtnascim) > EXTRACT(day FROM " +
                      t + ")) and (EXTRACT(MONTH FROM dtnascim) = EXTRACT(MONTH FROM " + t + "))",
                  atual) ||
              algum_e_do_cliente(
                  consulta,
                  "SELECT * FROM cliente where (EXTRACT(day FROM dtnascim) <= EXTRACT(day FROM " +
                      u + ")) and (EXTRACT(MONTH FROM dtnascim) = EXTRACT(MONTH FROM " + u + "))",
                  atual);
  }
  if (proximo) oficina.aniversario->mostra("Aniversário do Cliente está próximo");
  return true;
}

}  // namespace vortaq::shell
