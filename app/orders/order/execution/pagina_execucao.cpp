// The execution page's controller; the contract is in
// orders/order/pagina_execucao.h.
#include "orders/order/pagina_execucao.h"

#include "base/engine_error.h"
#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "orders/order/comandos_execucao.h"
#include "orders/order/controle_item.h"
#include "orders/order/leitura_campos.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "rules/texts.h"
#include "shell/scripts/transaction.h"
#include "shell/workflow/module_oficina.h"
#include "shell/workflow/order_state.h"
#include "shell/workflow/order_totals.h"

namespace vortaq::orders {

using leitura::texto;
using leitura::valor;

namespace {

constexpr const char* kNaoHaItem = "Não há item para excluir !";
constexpr const char* kExcluiItem = "O item selecionado será excluído ?!";
constexpr const char* kNaoAlteraServico = "Não é possível realizar alteração !";
constexpr const char* kNaoAutorizado = "Usuário não autorizado a efetuar a operação !!";

bool vazia(components::TVORTAQTable& t) {
  if (!t.Active()) t.Open();
  return t.IsEmpty();
}

}  // namespace

PaginaExecucao::PaginaExecucao(shell::Tdm& dm, const PortasOs& portas, PrincipalOs principal)
    : dm_(dm), portas_(portas), principal_(std::move(principal)) {
  shell::Oficina p;
  p.mensagens = portas.mensagens;
  p.aviso = portas.aviso;
  p.relogio = portas.relogio;
  oficina_ = shell::oficina_do_dm(dm, p);
}

bool PaginaExecucao::tem_numero() const { return !shell::Trim(numero).empty(); }

std::int64_t PaginaExecucao::numero_os() const { return std::stoll(shell::Trim(numero)); }

std::int64_t PaginaExecucao::usuario() const {
  const std::string u = shell::Trim(principal_.quementrou);
  return !u.empty() && u.size() <= 9 && shell::e_numerico(u) ? std::stoll(u) : 0;
}

void PaginaExecucao::recusa(const std::string& t) {
  if (portas_.bipe != nullptr) portas_.bipe->bipe();
  portas_.mensagens->exibe_mensagem(t, 0);
}

bool PaginaExecucao::pergunta(const std::string& t) {
  if (portas_.bipe != nullptr) portas_.bipe->bipe();
  return portas_.mensagens->exibe_mensagem(t, 1);
}

void PaginaExecucao::reabre(components::TVORTAQTable& t) {
  t.Close();
  t.Open();
  t.Last();
}

void PaginaExecucao::relocaliza_os() {
  if (tem_numero() && dm_.qros->Active())
    dm_.qros->Locate("numero", db::Variant(static_cast<std::int32_t>(numero_os())), {});
}

void PaginaExecucao::executa(const std::string& sql, bool totais, std::int64_t item) {
  components::TVORTAQQuery& qru = *dm_.qru;
  try {
    shell::em_transacao(*dm_.dbdados, [&] {
      if (totais) {
        // The expense lines of an order deleted or settled elsewhere, or a
        // line deleted there, are not written.
        shell::confere_estado(qru, numero_os());
        if (item != 0) shell::confere_linha(qru, "os5", item);
      }
      qru.SetSQLText(sql);
      qru.ExecSQL();
      if (totais) shell::grava_totais_os(qru, numero_os());
    });
  } catch (...) {
    qru.SetSQLText("");
    throw;
  }
  qru.SetSQLText("");
}

void PaginaExecucao::apaga_linha(components::TVORTAQTable& t, const std::string& nome,
                                 bool totais) {
  const std::int64_t os = t.FieldByName("numero")->AsInteger();
  const std::int64_t item = totais ? t.FieldByName("item_absoluto")->AsInteger() : 0;
  try {
    shell::em_transacao(*dm_.dbdados, [&] {
      if (totais) {
        // The grid's row was read earlier: the stored totals of a settled
        // order never change, and a line already gone is not deleted again.
        shell::confere_estado(*dm_.qru, os);
        shell::confere_linha(*dm_.qru, nome, item);
      }
      try {
        t.Delete();
      } catch (const EVORTAQEngineError& e) {
        // The dataset compares the row with the one the grid read: a line
        // another workstation changed is not deleted unseen.
        if (e.ErrorCode() != VORTAQ_KEYORRECDELETED) throw;
        throw shell::OsMudou("O item foi alterado em outra estação. Nada foi excluído: "
                             "confira o item e exclua de novo.");
      }
      if (totais) shell::grava_totais_os(*dm_.qru, os);
    });
  } catch (const shell::OsMudou&) {
    // The page shows the lines as they are now.
    dm_.qru->SetSQLText("");
    reabre(t);
    throw;
  } catch (...) {
    dm_.qru->SetSQLText("");
    throw;
  }
}

void PaginaExecucao::entra() { abre_subpagina(kServicos); }

bool PaginaExecucao::mostra_subpagina(int s) {
  abre_subpagina(s);
  dm_.tblconfigos->Close();
  dm_.tblconfigos->Open();
  if (!dm_.tblconfigos->FieldByName("valores_no_edt")->AsBoolean()) return false;
  calcula_valores();
  return true;
}

void PaginaExecucao::abre_subpagina(int s) {
  subpagina = s;
  switch (s) {
    case kServicos:
      reabre(*dm_.tblos2);
      foco = "gridmo";
      break;
    case kMaterial:
      reabre(*dm_.tblos1);
      foco = "gridpc";
      break;
    case kDespesas:
      reabre(*dm_.tblos5);
      editando_despesa = false;
      foco = "griddesp";
      break;
    default:
      if (!dm_.tblos9->Active()) dm_.tblos9->Open();
      dm_.tblos9->Last();
      foco = "edthistorico";
      break;
  }
}

void PaginaExecucao::calcula_valores() {
  shell::calcula_totais_os(oficina_);
  relocaliza_os();
}

void PaginaExecucao::servico_novo() {
  if (!tem_numero()) return recusa(kNaoAlteraServico);
  portas_.linhas->servico(true);
  dm_.tblos2->Last();
  relocaliza_os();
  foco = "gridmo";
}

void PaginaExecucao::servico_altera() {
  components::TVORTAQTable& os2 = *dm_.tblos2;
  if (!tem_numero() || vazia(os2)) return recusa(kNaoAlteraServico);
  const int linha = os2.RecNo();
  portas_.linhas->servico(false);
  if (!os2.Active()) os2.Open();
  if (linha >= 1 && linha <= os2.RecordCount()) os2.SetRecNo(linha);
  relocaliza_os();
  foco = "gridmo";
}

void PaginaExecucao::servico_apaga() {
  components::TVORTAQTable& os2 = *dm_.tblos2;
  if (vazia(os2)) return recusa(kNaoHaItem);
  if (!pergunta(kExcluiItem)) return;
  apaga_linha(os2, "os2", true);
  relocaliza_os();
  foco = "gridmo";
}

void PaginaExecucao::material_novo() {
  if (!tem_numero()) return recusa("Não existe OS selecionada para lançar item !");
  portas_.linhas->material(true);
  dm_.tblos1->Last();
  relocaliza_os();
  foco = "gridpc";
}

void PaginaExecucao::material_altera() {
  components::TVORTAQTable& os1 = *dm_.tblos1;
  if (!tem_numero() || vazia(os1) || os1.FieldByName("codigo")->IsNull())
    return recusa("Não foi selecionado item para alterar !");
  portas_.linhas->material(false);
  dm_.tblos1->Last();
  relocaliza_os();
  foco = "gridpc";
}

void PaginaExecucao::material_apaga() {
  if (vazia(*dm_.tblos1)) return recusa(kNaoHaItem);
  if (!pergunta(kExcluiItem)) return;
  apaga_linha_material(dm_);
  relocaliza_os();
  foco = "gridpc";
}

void PaginaExecucao::despesa_nova() {
  novadespesa = true;
  editando_despesa = true;
  despesa.edtdescricao.clear();
  despesa.edtun.clear();
  despesa.edtqtde = despesa.edtvalor = despesa.edttotal = shell::formata_valor(0);
  despesa.edtqtde = "1,00";
  foco = "edtdescricaodesp";
}

void PaginaExecucao::despesa_altera() {
  components::TVORTAQTable& os5 = *dm_.tblos5;
  // With no expense to change, the edit page takes a new one (an update
  // would name no row).
  if (vazia(os5)) return despesa_nova();
  novadespesa = false;
  editando_despesa = true;
  despesa.edtdescricao = texto(os5, "descricao");
  despesa.edtun = texto(os5, "un");
  despesa.edtqtde = shell::formata_valor(leitura::numero(os5, "qtde"));
  despesa.edtvalor = shell::formata_valor(leitura::numero(os5, "valor"));
  despesa.edttotal = shell::formata_valor(leitura::numero(os5, "total"));
  foco = "edtdescricaodesp";
}

void PaginaExecucao::despesa_sai_campo() {
  despesa.edtqtde = shell::formata_valor(valor(despesa.edtqtde));
  despesa.edtvalor = shell::formata_valor(valor(despesa.edtvalor));
  if (valor(despesa.edtqtde) == 0) despesa.edtqtde = "1,00";
  despesa.edttotal = shell::formata_valor(valor(despesa.edtqtde) * valor(despesa.edtvalor));
}

bool PaginaExecucao::despesa_salva() {
  if (!tem_numero()) {
    recusa("Não é possível salvar o lançamento !!");
    return false;
  }
  despesa_sai_campo();
  Despesa d;
  d.numero = numero_os();
  d.funcion = usuario();
  d.descricao = despesa.edtdescricao;
  d.un = despesa.edtun;
  d.qtde = valor(despesa.edtqtde);
  d.valor = valor(despesa.edtvalor);
  d.total = valor(despesa.edttotal);
  components::TVORTAQTable& os5 = *dm_.tblos5;
  if (novadespesa || vazia(os5)) {
    executa(insert_os5(d), true);
  } else {
    const std::int64_t item = os5.FieldByName("item_absoluto")->AsInteger();
    executa(update_os5(d, item), true, item);
  }
  reabre(os5);
  editando_despesa = false;
  novadespesa = false;
  foco = "griddesp";
  return true;
}

void PaginaExecucao::despesa_cancela() {
  editando_despesa = false;
  foco = "griddesp";
}

void PaginaExecucao::despesa_apaga() {
  components::TVORTAQTable& os5 = *dm_.tblos5;
  if (vazia(os5)) return recusa(kNaoHaItem);
  if (!pergunta(kExcluiItem)) return;
  apaga_linha(os5, "os5", true);
  foco = "griddesp";
}

bool PaginaExecucao::historico_salva() {
  foco = "edthistorico";
  if (shell::Trim(edthistorico).empty() || !tem_numero()) {
    recusa("Falta dados para salvar a ocorrência !");
    return false;
  }
  const shell::Instante agora = portas_.relogio->agora();
  executa(insert_os9(numero_os(), agora.data, agora.hora, edthistorico, usuario()), false);
  reabre(*dm_.tblos9);
  edthistorico.clear();
  return true;
}

void PaginaExecucao::historico_apaga() {
  components::TVORTAQTable& os9 = *dm_.tblos9;
  if (vazia(os9)) return recusa(kNaoAutorizado);
  if (!portas_.mensagens->exibe_mensagem("O item do histórico selecionado será excluído ?!", 1))
    return;
  // The password is asked every time, whatever the user's rights.
  if (portas_.senha == nullptr || !portas_.senha->pede_senha(740)) return recusa(kNaoAutorizado);
  apaga_linha(os9, "os9", false);
  foco = "edthistorico";
}

}  // namespace vortaq::orders
