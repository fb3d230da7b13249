// The payments page's controller; the contract is in
// orders/order/controle_adiantamentos.h.
#include "orders/order/controle_adiantamentos.h"

#include <cstdio>
#include <exception>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "orders/order/adiantamento.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "rules/texts.h"
#include "shell/scripts/transaction.h"
#include "base/engine_error.h"
#include "shell/workflow/module_oficina.h"
#include "shell/workflow/order_state.h"
#include "shell/workflow/order_totals.h"
#include "shell/workflow/payment_forms.h"
#include "shell/workflow/sequences.h"

namespace vortaq::orders {

namespace {

// The access number that apaga passes to pede_senha before a payment is undone.
constexpr int kAcessoEstornoAdiantamento = 750;

// Without the machine's port the cash rows name no terminal.
class SemMaquina final : public HostInfo {
 public:
  // The two texts go into the terminal and serial columns of the cash row that adiantamento.cpp
  // inserts.
  std::string nome_do_computador() const override { return {}; }
  std::string ip_local() const override { return {}; }
};

std::string texto_adiantamentos(db::TDataSet& d, const char* campo) {
  // A column the data set does not have and a null value both read as empty text, so callers need
  // not check for either.
  auto* f = d.FindField(campo);
  return f == nullptr || f->IsNull() ? std::string() : f->AsString();
}

double numero_adiantamentos(db::TDataSet& d, const char* campo) {
  // As above for numbers: a missing column or a null reads as 0.
  auto* f = d.FindField(campo);
  return f == nullptr || f->IsNull() ? 0.0 : f->AsFloat();
}

// An amount field's value; an unreadable text counts as 0.
double valor_adiantamentos(const std::string& t) {
  try {
    // The conversion may throw on what the user typed. Turning that into 0 lets salva refuse it
    // with its ordinary message about the amount.
    return shell::valor_de_texto(t);
  } catch (const std::exception&) {
    return 0;
  }
}

std::int32_t inteiro_adiantamentos(const std::string& t) {
  const std::string s = shell::Trim(t);
  // Nine digits at most: 999999999 fits in 32 bits, while a ten-digit number may exceed
  // 2147483647. Anything longer, empty or not numeric gives 0, which somas treats as having no
  // order.
  if (s.empty() || s.size() > 9 || !shell::e_numerico(s)) return 0;
  return static_cast<std::int32_t>(std::stol(s));
}

// A date column as the short date ("dd/mm/yyyy").
std::string data_texto(db::TDataSet& d, const char* campo) {
  return texto_adiantamentos(d, campo);
}

// A short date already checked by data_valida.
shell::Data le_data_adiantamentos(const std::string& t) {
  shell::Data d;
  // salva calls sai_campo first, which replaces an invalid date by today's, so the three parts are
  // there to be read.
  std::sscanf(shell::Trim(t).c_str(), "%d/%d/%d", &d.dia, &d.mes, &d.ano);
  return d;
}

}  // namespace

ControleAdiantamentos::ControleAdiantamentos(shell::Tdm& dm, const PortasOs& portas,
                                             PrincipalOs principal)
    : dm_(dm), portas_(portas), principal_(std::move(principal)) {
  // oficina_ carries the message, clock and payment form ports to the shared shell routines; forma
  // and salva pass it on.
  shell::Oficina p;
  p.mensagens = portas.mensagens;
  p.relogio = portas.relogio;
  p.busca_forma = portas.busca_forma;
  oficina_ = shell::oficina_do_dm(dm, p);
}

void ControleAdiantamentos::bipe() {
  // The beep is optional, so a null port is simply silent.
  if (portas_.bipe != nullptr) portas_.bipe->bipe();
}

bool ControleAdiantamentos::mensagem(const std::string& t, int tipo) {
  // Unlike the beep, the message port must be set. The result matters where a question is asked:
  // apaga passes type 1 and goes on only when this returns true.
  return portas_.mensagens->exibe_mensagem(t, tipo);
}

void ControleAdiantamentos::resumo() {
  db::TDataSet& os = *dm_.qros;
  campos.numero = texto_adiantamentos(os, "numero");
  campos.data_os = data_texto(os, "data");
  campos.cliente = texto_adiantamentos(os, "nome");
  campos.fone = texto_adiantamentos(os, "telefone");
  std::string ids;
  // Blank identifiers are skipped without leaving a separator: "A", "" and "B" give "A / B".
  for (const char* c : {"id1", "id2", "id3", "id4", "id5"}) {
    const std::string id = shell::Trim(texto_adiantamentos(os, c));
    if (id.empty()) continue;
    if (!ids.empty()) ids += " / ";
    ids += id;
  }
  campos.identificacao = ids;
  campos.situacao = texto_adiantamentos(os, "descsituacao");
  const shell::SomasOs s = somas();
  campos.servicos = shell::Trim(shell::formata_valor(s.mo));
  campos.material = shell::Trim(shell::formata_valor(s.pc));
  campos.despesas = shell::Trim(shell::formata_valor(s.despesas));
  campos.total = shell::Trim(shell::formata_valor(s.total));
}

shell::SomasOs ControleAdiantamentos::somas() {
  // The sums are read from the database for the order now current in qros. With no usable order
  // number they stay at their defaults and no query is run.
  const std::int32_t os = inteiro_adiantamentos(texto_adiantamentos(*dm_.qros, "numero"));
  return os == 0 ? shell::SomasOs{} : shell::le_totais_os(*dm_.qru, os);
}

void ControleAdiantamentos::saldos() {
  // As the lines and payments stand now: lines may have been added since
  // the list was read.
  const shell::SomasOs s = somas();
  campos.edtpagamentos = shell::formata_valor(s.recebido);
  campos.edtsaldo = shell::formata_valor(s.saldo);
}

void ControleAdiantamentos::entra() {
  resumo();
  components::TVORTAQTable& os10 = *dm_.tblos10;
  // Opened only when closed, so an open table keeps its selected row, which altera and apaga act
  // on.
  if (!os10.Active()) os10.Open();
  pagina = 0;
  foco = "grade";
}

// Back on the grid the form no longer stands for a new payment; salva would from here on change
// the selected row.
void ControleAdiantamentos::foca_grade() { novo_pgto = false; }

void ControleAdiantamentos::novo() {
  novo_pgto = true;
  // Must come before the amount is filled in below: edtvalor is copied from the edtsaldo this
  // refreshes, so the form proposes paying the whole balance.
  saldos();
  const shell::Instante agora = portas_.relogio->agora();
  campos.edtdata = shell::texto_data(agora.data);
  campos.edtdescricao.clear();
  campos.edtdocumento.clear();
  campos.edtvalor = campos.edtsaldo;
  components::TVORTAQTable& path = *dm_.tblpath;
  // The default payment form comes from tblpath when that table is open; otherwise the field
  // starts empty.
  campos.edtforma = path.Active() ? texto_adiantamentos(path, "TA_formatroco") : std::string();
  pagina = 1;
  foco = "edtdata";
}

void ControleAdiantamentos::altera() {
  components::TVORTAQTable& os10 = *dm_.tblos10;
  if (!os10.Active()) os10.Open();
  // With no payment to change, the form opens for a new one instead.
  if (os10.IsEmpty()) {
    novo();
    return;
  }
  // Tells salva to rewrite the selected row. The row must stay selected until then, because salva
  // takes the movement number from it again.
  novo_pgto = false;
  saldos();
  campos.edtdata = data_texto(os10, "data");
  campos.edtdescricao = texto_adiantamentos(os10, "descricao");
  campos.edtdocumento = texto_adiantamentos(os10, "documento");
  campos.edtvalor = shell::formata_valor(numero_adiantamentos(os10, "valor"));
  campos.edtforma = texto_adiantamentos(os10, "forma");
  pagina = 1;
  foco = "edtdata";
}

void ControleAdiantamentos::sai_campo() {
  // The amount is rewritten in its display format, so an unreadable text turns into a formatted
  // zero. An invalid date is replaced by today's without a message.
  campos.edtvalor = shell::formata_valor(valor_adiantamentos(campos.edtvalor));
  if (!shell::data_valida(campos.edtdata))
    campos.edtdata = shell::texto_data(portas_.relogio->agora().data);
}

void ControleAdiantamentos::forma() {
  if (portas_.busca_forma == nullptr) return;
  const std::string escolhida = shell::busca_forma_pagamento(oficina_, "");
  // An empty answer means nothing was chosen, and the form already in the field is kept.
  if (!escolhida.empty()) campos.edtforma = escolhida;
}

bool ControleAdiantamentos::salva() {
  // Normalises the fields first, since the user may save without leaving the field being edited.
  sai_campo();
  const double v = valor_adiantamentos(campos.edtvalor);
  // Written as a negation so that a value that is not a number is refused too, along with zero and
  // negatives.
  if (!(v > 0)) {
    bipe();
    mensagem("O valor para a operação não foi definida !", 0);
    foco = "edtvalor";
    return false;
  }
  components::TVORTAQTable& os10 = *dm_.tblos10;
  if (!os10.Active()) os10.Open();
  // A change needs both a form opened by altera and a row still present; if the table is empty,
  // the payment is posted as new.
  const bool muda = !novo_pgto && !os10.IsEmpty();

  db::TDataSet& os = *dm_.qros;
  TOS_Adiantamento a;
  a.numero = inteiro_adiantamentos(texto_adiantamentos(os, "numero"));
  a.data = le_data_adiantamentos(campos.edtdata);
  a.hora = portas_.relogio->agora().hora;
  a.descricao = campos.edtdescricao;
  a.documento = campos.edtdocumento;
  a.valor = v;
  a.forma = campos.edtforma;
  // A change keeps its movement number: the old order and cash rows are deleted by it and the new
  // ones inserted under it. Only a new payment takes the next number.
  a.movimento = muda ? numero_adiantamentos(os10, "movimento") : shell::proximo_movimento(oficina_);
  components::TVORTAQTable& sistema = *dm_.tblsistema;
  // Closed and reopened so that the cash account and cost values below are read as they stand now,
  // not as they were when the table was first opened.
  sistema.Close();
  sistema.Open();
  a.conta = inteiro_adiantamentos(texto_adiantamentos(sistema, "contacaixa"));
  a.cc = inteiro_adiantamentos(texto_adiantamentos(sistema, "ccvenda"));
  a.operador = inteiro_adiantamentos(principal_.quementrou);
  a.obs = "OS NRo. " + texto_adiantamentos(os, "numero");
  for (const char* c : {"desctipoobjeto", "descid1", "id1", "descid2", "id2", "descid3", "id3",
                        "descid4", "id4", "descid5", "id5", "desctipoos"}) {
    // The space is added even when the column is empty, so blank identifiers show as repeated
    // spaces in the note.
    a.obs += ' ';
    a.obs += texto_adiantamentos(os, c);
  }

  // Declared at function scope because maquina may refer to it until the posting below returns.
  const SemMaquina nenhuma;
  const HostInfo& maquina =
      portas_.maquina != nullptr ? *portas_.maquina : static_cast<const HostInfo&>(nenhuma);
  if (muda)
    altera_adiantamento(dm_, a, maquina, *portas_.relogio);
  else
    lanca_adiantamento(dm_, a, maquina, *portas_.relogio);
  // Reached only when the posting did not throw. After an exception the form stays open with what
  // was typed, and novo_pgto still tells a new payment from a change.
  novo_pgto = false;
  pagina = 0;
  foco = "grade";
  return true;
}

void ControleAdiantamentos::apaga() {
  components::TVORTAQTable& os10 = *dm_.tblos10;
  if (!os10.Active()) os10.Open();
  if (os10.IsEmpty()) {
    bipe();
    mensagem("Não existe item para excluir !", 0);
    return;
  }
  // Undoing a payment is asked for every time, whoever is logged in.
  if (portas_.senha == nullptr || !portas_.senha->pede_senha(kAcessoEstornoAdiantamento)) {
    // A missing password port counts as a refusal, so without one no payment can be undone here.
    bipe();
    mensagem("Usuário não autorizado a efetuar a operação !", 0);
    return;
  }
  bipe();
  if (!mensagem("O lançamento selecionado será estornado ?!", 1)) return;
  auto* movimento = os10.FieldByName("movimento");
  components::TVORTAQQuery& qru = *dm_.qru;
  // The order number comes from the payment's own row. It is read now, like the movement below,
  // because after Delete the table no longer stands on that row.
  const std::int32_t os = static_cast<std::int32_t>(os10.FieldByName("numero")->AsInteger());
  // A row with no movement has no cash rows: "movimento=null" would match
  // every cash row without one.
  const bool caixa = !movimento->IsNull();
  std::string sql;
  if (caixa) {
    char m[64];
    // The same format the posting uses to write the number, up to 15 significant digits, so the
    // text compares equal to the stored value: 1234567 becomes "1234567", with no decimals or
    // exponent.
    std::snprintf(m, sizeof m, "%.15g", movimento->AsFloat());
    sql = std::string("delete from caixa where movimento=") + m;
  }
  try {
    // The order's state is checked before anything is deleted. The payment row, its cash rows and
    // the order's totals then change in one transaction, so the cash and the order cannot
    // disagree.
    shell::em_transacao(*dm_.dbdados, [&] {
      // A settlement elsewhere has counted this advance in its sale.
      shell::confere_estado(qru, os);
      try {
        os10.Delete();
      } catch (const EVORTAQEngineError& e) {
        // Only the error for a row already gone is turned into a message for the user; any other
        // engine error passes through unchanged.
        if (e.ErrorCode() != VORTAQ_KEYORRECDELETED) throw;
        throw shell::OsMudou("O lançamento foi alterado ou estornado em outra estação. "
                             "Nada foi estornado.");
      }
      if (caixa) {
        qru.SetSQLText(sql);
        qru.ExecSQL();
      }
      // Comes after the deletions, so that the stored received amount and balance no longer count
      // this payment.
      shell::grava_totais_os(qru, os);
    });
  } catch (...) {
    // The shared query is left without text, and the table is read again so that the grid shows
    // the rows as they really are, including changes made at another station.
    qru.SetSQLText("");
    os10.Close();
    os10.Open();
    throw;
  }
  qru.SetSQLText("");
}

}  // namespace vortaq::orders
