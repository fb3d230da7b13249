// The labour line window's controller; the contract is in
// orders/order/controle_itemmo.h.
#include "orders/order/controle_itemmo.h"

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "orders/order/comandos_execucao.h"
#include "orders/order/horas_os.h"
#include "orders/order/leitura_campos.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "rules/texts.h"
#include "shell/scripts/transaction.h"
#include "shell/workflow/order_state.h"
#include "shell/workflow/order_totals.h"

namespace vortaq::orders {

using leitura::inteiro;
using leitura::numero;
using leitura::texto;
using leitura::valor;

ControleItemMo::ControleItemMo(shell::Tdm& dm, const PortasOs& portas) : dm_(dm), portas_(portas) {}

void ControleItemMo::bipe() {
  if (portas_.bipe != nullptr) portas_.bipe->bipe();
}

void ControleItemMo::mensagem(const std::string& t) { portas_.mensagens->exibe_mensagem(t, 0); }

void ControleItemMo::ativa() {
  campos.edtqtde = "1,00";
  campos.edtvalor = campos.edttotal = campos.edttempo = shell::formata_valor(0);
  if (!novo) {
    components::TVORTAQTable& os2 = *dm_.tblos2;
    campos.edtmo = texto(os2, "codigomo");
    campos.edtdescricao = texto(os2, "descricao");
    campos.edtun = texto(os2, "un");
    campos.edtqtde = shell::formata_valor(numero(os2, "qtde"));
    campos.edtvalor = shell::formata_valor(numero(os2, "valor"));
    campos.edttotal = shell::formata_valor(numero(os2, "total"));
    campos.edttempo = shell::formata_valor(numero(os2, "tempo"));
    if (numero(os2, "tempo") > 0) campos.edthora = horas_de_tempo(campos.edttempo);
    campos.edtcodigo = texto(os2, "codigo");
    if (leitura::acha(*dm_.tblfunc, campos.edtcodigo)) campos.edtnome = texto(*dm_.tblfunc, "nome");
    if (!os2.FieldByName("obs")->IsNull()) campos.edtobs = texto(os2, "obs");
  }
  foco = "edtcodigo";
}

void ControleItemMo::funcionario_enter() {
  components::TVORTAQTable& func = *dm_.tblfunc;
  if (leitura::localiza(func, campos.edtcodigo, [this] { return portas_.buscas->funcionario(); })) {
    campos.edtcodigo = texto(func, "codigo");
    campos.edtnome = texto(func, "nome");
    foco = "edtmo";
  } else {
    bipe();
    mensagem("O cadastro solicitado não foi encontrado !");
    campos.edtcodigo.clear();
    campos.edtnome.clear();
    foco = "edtcodigo";
  }
}

void ControleItemMo::servico_enter() {
  components::TVORTAQTable& serv = *dm_.tblservicos;
  if (leitura::localiza(serv, campos.edtmo, [this] { return portas_.buscas->servico(); })) {
    campos.edtmo = texto(serv, "codigo");
    campos.edtdescricao = texto(serv, "descricao");
    campos.edtvalor = shell::formata_valor(numero(serv, "valor"));
    sai_campo();
    foco = "edtdescricao";
  } else {
    bipe();
    mensagem("O cadastro solicitado não foi encontrado !");
    campos.edtmo.clear();
    campos.edtdescricao.clear();
    campos.edtvalor = "0,00";
    sai_campo();
    foco = "edtmo";
  }
}

void ControleItemMo::totaliza() {
  campos.edttotal = shell::formata_valor(valor(campos.edtqtde) * valor(campos.edtvalor));
}

void ControleItemMo::sai_campo() {
  campos.edtqtde = shell::formata_valor(valor(campos.edtqtde));
  campos.edtvalor = shell::formata_valor(valor(campos.edtvalor));
  totaliza();
  campos.edttempo = shell::formata_valor(valor(campos.edttempo));
  if (valor(campos.edttempo) > 0) campos.edthora = horas_de_tempo(campos.edttempo);
}

void ControleItemMo::sai_hora() { campos.edttempo = tempo_de_horas(campos.edthora); }

bool ControleItemMo::salva() {
  if (shell::Trim(campos.edtcodigo).empty() || shell::Trim(campos.edtmo).empty()) {
    bipe();
    mensagem("Está faltando dados !");
    foco = "edtcodigo";
    return false;
  }
  // The total is the quantity times the price as saved, whatever the
  // field showed.
  sai_campo();
  LinhaServico l;
  l.numero = dm_.qros->FieldByName("numero")->AsInteger();
  l.codigomo = inteiro(campos.edtmo).value_or(0);
  l.codigo = inteiro(campos.edtcodigo).value_or(0);
  l.descricao = shell::remove_acentos(campos.edtdescricao);
  l.obs = notas_servico(campos.edtobs);
  l.qtde = valor(campos.edtqtde);
  l.valor = valor(campos.edtvalor);
  l.total = valor(campos.edttotal);
  l.tempo = valor(campos.edttempo);
  components::TVORTAQTable& os2 = *dm_.tblos2;
  const std::int64_t item = novo ? 0 : os2.FieldByName("item_absoluto")->AsInteger();
  const std::string sql = novo ? insert_os2(l) : update_os2(l, item);
  components::TVORTAQQuery& qru = *dm_.qru;
  try {
    shell::em_transacao(*dm_.dbdados, [&] {
      // The window's order and line may be gone by now: a line of an order
      // deleted or settled on another workstation would stay behind.
      shell::confere_estado(qru, l.numero);
      if (!novo) shell::confere_linha(qru, "os2", item);
      qru.SetSQLText(sql);
      qru.ExecSQL();
      shell::grava_totais_os(qru, l.numero);
    });
  } catch (...) {
    qru.SetSQLText("");
    throw;
  }
  qru.SetSQLText("");
  os2.Close();
  os2.Open();
  os2.Last();
  return true;
}

}  // namespace vortaq::orders
