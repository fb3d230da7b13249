// The look-ups of the order window's header; the contract is in
// orders/order/controle_os.h.
#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "orders/order/controle_os.h"
#include "orders/order/leitura_campos.h"
#include "orders/order/tipos_os.h"
#include "rules/documents/cpf_cnpj.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "rules/sql/sql_lit.h"
#include "shell/workflow/birthday.h"
#include "shell/workflow/customers.h"

namespace vortaq::orders {

namespace {

std::string texto_consulta(db::TDataSet& d, const std::string& campo) {
  db::TField* f = d.FindField(campo);
  return f == nullptr ? std::string() : f->AsString();
}

bool so_digitos(const std::string& t) { return !t.empty() && shell::e_numerico(t); }

}  // namespace

std::string ControleOs::documento_digitado(const std::string& texto) {
  if (!so_digitos(texto)) return texto;
  if (texto.size() == 11) return shell::formata_cpf(texto);
  if (texto.size() == 14) return shell::formata_cnpj(texto);
  return texto;
}

void ControleOs::copia_cliente(bool com_fantasia) {
  db::TDataSet& c = *dm_.tblcli;
  campos.edtcodigo = texto_consulta(c, "codigo");
  campos.edtcnpj = texto_consulta(c, "cnpj");
  campos.edtie = texto_consulta(c, "ie");
  campos.edtnome = texto_consulta(c, "nome");
  campos.edtfone = texto_consulta(c, "fone");
  if (com_fantasia) campos.edtfantasia = texto_consulta(c, "fantasia");
  campos.edtcep = texto_consulta(c, "cep");
  campos.edtendereco = texto_consulta(c, "endereco");
  campos.edtnro = texto_consulta(c, "numero");
  campos.edtcomplemento = texto_consulta(c, "complemento");
  campos.edtbairro = texto_consulta(c, "bairro");
  campos.edtcidadecliente = texto_consulta(c, "cidade");
  campos.edtufcliente = texto_consulta(c, "uf");
  campos.edtemail = texto_consulta(c, "email");
}

void ControleOs::cnpj_enter() {
  components::TVORTAQTable& clientes = *dm_.tblcli;
  bool achou = false;
  if (!campos.edtcnpj.empty()) {
    campos.edtcnpj = documento_digitado(campos.edtcnpj);
    achou = shell::localiza_cliente(oficina_, campos.edtcnpj);
    if (achou) shell::alerta_aniversario(oficina_, clientes.FieldByName("codigo")->AsInteger());
  } else {
    achou = portas_.buscas->cliente() && !clientes.FieldByName("codigo")->IsNull();
    if (achou) {
      // The search shows no alert of its own, as the look-up by document does.
      const std::int32_t codigo = clientes.FieldByName("codigo")->AsInteger();
      shell::alerta_aniversario(oficina_, codigo);
      shell::alerta_cliente(oficina_, codigo, false);
      if (clientes.FieldByName("bloqueio")->AsBoolean()) {
        mensagem("O cadastro está bloqueado para operacões comerciais !", 0);
        achou = false;
      }
    }
  }
  if (achou) {
    copia_cliente(true);
    foco = "edtnomecontato";
  } else {
    bipe();
    if (mensagem("O cadastro solicitado não foi encontrado. Continuar ?", 1)) {
      foco = "edtie";
    } else {
      campos.edtcnpj.clear();
      foco = "edtcnpj";
    }
  }
  clientes.SetFiltered(false);
}

void ControleOs::busca_cliente() {
  components::TVORTAQTable& clientes = *dm_.tblcli;
  if (!portas_.buscas->cliente() || clientes.FieldByName("codigo")->IsNull()) return;
  const std::int32_t codigo = clientes.FieldByName("codigo")->AsInteger();
  shell::alerta_cliente(oficina_, codigo, false);
  shell::alerta_aniversario(oficina_, codigo);
  if (clientes.FieldByName("bloqueio")->AsBoolean()) {
    bipe();
    mensagem("O cadastro está bloqueado para operacões comerciais !", 0);
    return;
  }
  copia_cliente(true);
}

void ControleOs::busca_contato() {
  const std::string codigo = so_digitos(campos.edtcodigo) ? campos.edtcodigo : "0";
  if (!portas_.buscas->contato("codigo=" + codigo)) return;
  db::TDataSet& c = *dm_.tblcontatos;
  campos.edtnomecontato = texto_consulta(c, "nome");
  campos.edtfonecontato = texto_consulta(c, "telefone");
  campos.edtemailcontato = texto_consulta(c, "email");
}

void ControleOs::funcionario_enter() {
  components::TVORTAQTable& func = *dm_.tblfunc;
  // Only digits reach the field; a code too long for one is no employee.
  if (leitura::localiza(func, campos.edtfunc, [this] { return portas_.buscas->funcionario(); })) {
    campos.edtfunc = texto_consulta(func, "codigo");
    campos.edtnomefunc = texto_consulta(func, "nome");
    foco = "cbsit";
  } else {
    bipe();
    mensagem("O cadastro solicitado não foi encontrado !", 0);
    campos.edtfunc.clear();
    campos.edtnomefunc.clear();
    foco = "edtfunc";
  }
}

void ControleOs::busca_funcionario() {
  components::TVORTAQTable& func = *dm_.tblfunc;
  if (!portas_.buscas->funcionario() || func.FieldByName("codigo")->IsNull()) return;
  campos.edtfunc = texto_consulta(func, "codigo");
  campos.edtnomefunc = texto_consulta(func, "nome");
}

void ControleOs::cidade_enter() {
  if (campos.edtcidadecliente.empty()) return;
  components::TVORTAQTable& cidades = *dm_.tblcidades;
  cidades.Close();
  cidades.SetFilter("");
  cidades.SetFiltered(false);
  cidades.SetIndexName("cidade");
  cidades.Open();
  if (!cidades.FindKey({db::Variant(campos.edtcidadecliente)})) return;
  const std::string nome = texto_consulta(cidades, "cidade");
  if (shell::cidade_ambigua(oficina_, nome)) {
    if (!portas_.buscas->cidade("cidade=" + shell::SqlLit::text(nome))) return;
  }
  campos.edtcidadecliente = texto_consulta(cidades, "cidade");
  campos.edtufcliente = texto_consulta(cidades, "uf");
  foco = "edtemail";
}

void ControleOs::busca_objeto() {
  components::TVORTAQTable& objetos = *dm_.tblobjetos;
  objetos.Close();
  if (!campos.id[0].empty()) {
    objetos.SetFilter("id1 like " + shell::SqlLit::text("%" + campos.id[0] + "%"));
    objetos.SetFiltered(true);
  } else {
    objetos.SetFilter("");
    objetos.SetFiltered(false);
  }
  objetos.Open();
  if (objetos.IsEmpty()) return;
  if (objetos.RecordCount() > 1 && !portas_.buscas->objeto()) return;
  tipo_objeto_configurado();
  for (int i = 0; i < 7; ++i) campos.id[i] = texto_consulta(objetos, "id" + std::to_string(i + 1));
  campos.edtlembreteobj = texto_consulta(objetos, "lembrete");
  const db::TField* dono = objetos.FieldByName("cliente");
  if (dono->IsNull() || dono->AsInteger() == 0) {
    foco = "edtcnpj";
    return;
  }
  const std::int32_t cliente = dono->AsInteger();
  if (shell::localiza_cliente(oficina_, std::to_string(cliente))) {
    copia_cliente(false);
  } else {
    components::TVORTAQQuery& q = *dm_.qrachacli;
    q.Close();
    q.SetSQLText("select * from cliente where codigo=" + std::to_string(cliente));
    q.Open();
    campos.edtcodigo = std::to_string(cliente);
    campos.edtcnpj = texto_consulta(q, "cnpj");
    campos.edtie = texto_consulta(q, "ie");
    campos.edtnome = texto_consulta(q, "nome");
    campos.edtfone = texto_consulta(q, "fone");
    campos.edtcep = texto_consulta(q, "cep");
    campos.edtendereco = texto_consulta(q, "endereco");
    campos.edtnro = texto_consulta(q, "numero");
    campos.edtcomplemento = texto_consulta(q, "complemento");
    campos.edtbairro = texto_consulta(q, "bairro");
    campos.edtcidadecliente = texto_consulta(q, "cidade");
    campos.edtufcliente = texto_consulta(q, "uf");
    campos.edtemail = texto_consulta(q, "email");
  }
  foco = "edtnomecontato";
  shell::alerta_aniversario(oficina_, cliente);
}

}  // namespace vortaq::orders
