// The save of the order window's header and of the object under service;
// the contract is in orders/order/controle_os.h.
#include <limits>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "orders/order/comandos_os.h"
#include "orders/order/controle_os.h"
#include "shell/module/dm.h"
#include "shell/rules/texts.h"
#include "shell/scripts/transaction.h"
#include "shell/workflow/order_list.h"
#include "shell/workflow/sequences.h"

namespace vortaq::orders {

namespace {

// The integer a field of digits holds; nothing when it is empty or too long.
std::optional<std::int64_t> inteiro(const std::string& texto) {
  const std::string t = shell::Trim(texto);
  if (t.empty() || !shell::e_numerico(t) || t.size() > 9) return std::nullopt;
  return std::stoll(t);
}

// "dd/mm/yyyy" as a date; padrao when it is no date.
shell::Data data_de(const std::string& texto, const shell::Data& padrao) {
  if (!shell::data_valida(texto)) return padrao;
  const std::string t = shell::Trim(texto);
  const auto a = t.find('/');
  const auto b = t.find('/', a + 1);
  return {std::stoi(t.substr(b + 1)), std::stoi(t.substr(a + 1, b - a - 1)), std::stoi(t.substr(0, a))};
}

// "hh:mm[:ss]" as a time; padrao when it is no time.
shell::Hora hora_de(const std::string& texto, const shell::Hora& padrao) {
  const std::string t = shell::Trim(texto);
  if (t.size() != 5 && t.size() != 8) return padrao;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool separador = i == 2 || i == 5;
    if (separador ? t[i] != ':' : !std::isdigit(static_cast<unsigned char>(t[i]))) return padrao;
  }
  shell::Hora h{std::stoi(t.substr(0, 2)), std::stoi(t.substr(3, 2)),
                t.size() == 8 ? std::stoi(t.substr(6, 2)) : 0};
  if (h.hora > 23 || h.minuto > 59 || h.segundo > 59) return padrao;
  return h;
}

}  // namespace

bool ControleOs::salva() {
  components::TVORTAQTable& sistema = *dm_.tblsistema;
  sistema.Close();
  sistema.Open();
  bool falhou = false;
  if (tipoobjeto.itens.empty()) {
    bipe();
    mensagem("Nenhum tipo de objeto cadastrado ! Acesse utilitários.", 0);
    falhou = true;
  }
  if (tipoos.itens.empty()) {
    bipe();
    mensagem("Nenhum tipo de OS cadastrado ! Acesse utilitários.", 0);
    falhou = true;
  }
  if (shell::Trim(campos.edtfunc).empty()) {
    bipe();
    mensagem("Falta informar o funcionário responsável !", 0);
    falhou = true;
  }
  if (sit.indice < 0 && !sit.itens.empty()) sit.indice = 0;
  if (falhou) {
    bipe();
    mensagem("A Ordem de Serviço não foi salva !", 0);
    return false;
  }

  const shell::Instante agora = portas_.relogio->agora();
  RegistroOs os;
  os.data = data_de(campos.edtdata, agora.data);
  os.data_entrega = data_de(campos.data_entrega, agora.data);
  os.hora_entrega = hora_de(campos.hora_entrega, agora.hora);
  os.filial = sistema.IsEmpty() ? 0 : sistema.FieldByName("filial")->AsInteger();
  if (!sistema.IsEmpty() && !sistema.FieldByName("codigo")->IsNull())
    os.codigo_usuario = sistema.FieldByName("codigo")->AsInteger();
  os.tipoobjeto = tipoobjeto.codigo();
  os.situacao = sit.codigo();
  os.tipoos = tipoos.codigo();
  os.id = campos.id;
  os.cliente = static_cast<std::int32_t>(inteiro(campos.edtcodigo).value_or(0));
  const auto funcion = inteiro(campos.edtfunc);
  if (funcion && *funcion > 0) os.funcion = funcion;
  os.nomecontato = campos.edtnomecontato;
  os.fonecontato = campos.edtfonecontato;
  os.emailcontato = campos.edtemailcontato;
  os.idcl = campos.idcl;
  os.obs = campos.edtobs;
  os.nome = campos.edtnome;
  os.fantasia = campos.edtfantasia;
  os.lembreteobj = campos.edtlembreteobj;

  components::TVORTAQQuery& qru = *dm_.qru;
  const bool nova = shell::Trim(campos.edtnumero).empty();
  if (nova) {
    os.numero = shell::proximo_numero_os(oficina_);
    try {
      shell::em_transacao(*dm_.dbdados, [&] {
        qru.SetSQLText(insert_os(os) + "\n" + insert_checklist(os.numero, os.tipoos));
        qru.ExecSQL();
      });
    } catch (...) {
      qru.SetSQLText("");
      throw;
    }
    // Only once the order exists: a refused order must not leave a note
    // under a number that may be another order's.
    portas_.notas->grava_texto(campos.edtobs_complementar, pasta_notas(),
                               arquivo_nota(std::to_string(os.numero)));
  } else {
    os.numero = static_cast<std::int32_t>(std::stol(shell::Trim(campos.edtnumero)));
    const std::string n = std::to_string(os.numero);
    try {
      shell::em_transacao(*dm_.dbdados, [&] {
        // Read inside the transaction: a settlement posted meanwhile on
        // another workstation is seen, and its status kept.
        qru.SetSQLText("select status,tipoos from os where numero=" + n);
        qru.Open();
        std::string status = qru.IsEmpty() ? std::string() : qru.FieldByName("status")->AsString();
        const int tipo_antes = qru.IsEmpty() ? 0 : qru.FieldByName("tipoos")->AsInteger();
        qru.Close();
        if (status.empty()) status = "O";
        std::string sql = update_os(os, status);
        if (os.tipoos != tipo_antes)
          sql += "\n" + delete_checklist(os.numero) + "\n" + insert_checklist(os.numero, os.tipoos);
        qru.SetSQLText(sql);
        qru.ExecSQL();
      });
    } catch (...) {
      qru.SetSQLText("");
      throw;
    }
    portas_.notas->grava_texto(campos.edtobs_complementar, pasta_notas(), arquivo_nota(n));
  }
  qru.SetSQLText("");
  components::TVORTAQQuery& lista = *dm_.qros;
  shell::PosicaoQros posicao = shell::posicao_qros(lista);
  posicao.numero = os.numero;
  shell::reposiciona_qros(lista, posicao, posicao.texto);
  db::TField* numero_lista = lista.FindField("numero");
  if (numero_lista == nullptr || lista.IsEmpty() || numero_lista->AsInteger() != os.numero) {
    // The list's filter leaves the order out; the pages and line windows
    // work on the list's current order, which must be this one.
    lista.Close();
    lista.SetSQLText("select * from os where numero=" + std::to_string(os.numero));
    lista.Open();
  }
  campos.edtnumero = std::to_string(os.numero);
  // From now on the window edits the saved order: its pages open, its
  // lines and payments taken, its header read back at each activation.
  novo = false;
  if (!nova && principal_.numero_da_os_em_edicao)
    principal_.numero_da_os_em_edicao(campos.edtnumero);
  if (nova && principal_.os_nova_gravada) principal_.os_nova_gravada(campos.edtnumero);
  if (!shell::Trim(campos.id[0]).empty()) grava_objeto(os.tipoobjeto);
  mostra_valores();
  pagina = 1;
  return true;
}

void ControleOs::grava_objeto(int tipo) {
  ObjetoOs objeto;
  objeto.tipo = tipo;
  objeto.id = campos.id;
  objeto.cliente = inteiro(campos.edtcodigo);
  objeto.lembrete = campos.edtlembreteobj;
  components::TVORTAQQuery& qru = *dm_.qru;
  qru.Close();
  qru.SetSQLText(select_objeto(objeto));
  qru.Open();
  std::int64_t codigo = 0;
  if (!qru.IsEmpty()) {
    qru.Last();
    if (!qru.FieldByName("codigo")->IsNull()) codigo = qru.FieldByName("codigo")->AsInteger();
  }
  qru.Close();
  qru.SetSQLText(codigo != 0 ? update_objeto(objeto, codigo) : insert_objeto(objeto));
  try {
    shell::em_transacao(*dm_.dbdados, [&] { qru.ExecSQL(); });
  } catch (...) {
    qru.SetSQLText("");
    throw;
  }
  qru.SetSQLText("");
}

}  // namespace vortaq::orders
