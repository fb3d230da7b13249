// Posting and undoing an advance; the contract is in
// orders/order/adiantamento.h.
#include "orders/order/adiantamento.h"

#include <cstdio>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "shell/module/dm.h"
#include "shell/scripts/script_file.h"
#include "shell/scripts/script_runner.h"
#include "shell/scripts/temp_files.h"
#include "shell/scripts/transaction.h"
#include "rules/sql/sql_lit.h"
#include "shell/workflow/order_state.h"
#include "shell/workflow/order_totals.h"

namespace vortaq::orders {

namespace {

using shell::SqlLit;

// A movement number in general form: up to 15 significant digits, no
// trailing zeros.
std::string geral(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.15g", v);
  return b;
}

std::string num(std::int64_t v) { return std::to_string(v); }

// Under the transaction lock, before an advance is written or undone: the
// order is still there and not settled (a settlement elsewhere has counted
// its advances already), and the advance changed still exists.
void confere_os_do_adiantamento(components::TVORTAQQuery& qru, std::int32_t numero,
                                const double* movimento) {
  shell::confere_estado(qru, numero);
  if (movimento == nullptr) return;
  qru.Close();
  qru.SetSQLText("select movimento from os10 where numero=" + num(numero) +
                 " and movimento=" + geral(*movimento));
  qru.Open();
  const bool existe = !qru.IsEmpty();
  qru.Close();
  qru.SetSQLText("");
  if (!existe) throw shell::OsMudou("O lançamento foi estornado em outra estação.");
}

// The script of a posting, after the undo's lines when desfaz.
void posta(shell::Tdm& dm, const TOS_Adiantamento& a, const HostInfo& maquina,
           const shell::Relogio& relogio, bool desfaz) {
  const shell::Instante agora = relogio.agora();
  const shell::ScriptFile script =
      shell::ScriptFile::cria(shell::pasta_temp(), "os_adiantamento_", relogio);
  if (desfaz) {
    // The undo's second line begins with ";"; it is closed here so that the
    // posting's statements follow as statements of their own.
    script.grava(sql_estorno_adiantamento(a.numero, a.movimento) + ";");
  }
  script.grava(insert_caixa_adiantamento(a, maquina.nome_do_computador(), maquina.ip_local()));
  script.grava(insert_os10_adiantamento(a, agora));
  components::TVORTAQQuery& qru = *dm.qru;
  components::TVORTAQTable& os10 = *dm.tblos10;
  bool rodou = false;
  try {
    // The order's stored received amount and balance follow in the same
    // transaction, as a line's write does.
    rodou = shell::executa_script(
        script, *dm.dbdados, qru,
        [&] { confere_os_do_adiantamento(qru, a.numero, desfaz ? &a.movimento : nullptr); },
        [&] { shell::grava_totais_os(qru, a.numero); });
  } catch (...) {
    // The page shows the advances as they are now.
    os10.Close();
    os10.Open();
    throw;
  }
  os10.Close();
  os10.Open();
  if (rodou) os10.Last();
}

}  // namespace

std::string insert_caixa_adiantamento(const TOS_Adiantamento& a, const std::string& terminal,
                                      const std::string& serial) {
  return "insert into caixa (data,hora,descricao,documento,entrada,saida,forma,movimento,"
         "movimentocaixa,id,terminal,status,origem,caixa,serial,operador,cc,obs) values(" +
         SqlLit::date(a.data) + "," + SqlLit::time(a.hora) + "," + SqlLit::text(a.descricao) +
         "," + SqlLit::text(a.documento) + "," + SqlLit::money(a.valor) + ",0," +
         SqlLit::text(a.forma) + "," + geral(a.movimento) + "," + geral(a.movimento) + ",37," +
         SqlLit::text(terminal) + "," + SqlLit::text("INCLUSÃO") + "," + SqlLit::text("OS") + "," +
         num(a.conta) + "," + SqlLit::text(serial) + "," + num(a.operador) + "," + num(a.cc) + "," +
         SqlLit::text(a.obs) + ");";
}

std::string insert_os10_adiantamento(const TOS_Adiantamento& a, const shell::Instante& lancamento) {
  return "insert into os10 (numero,data,descricao,documento,valor,forma,movimento,funcion,"
         "data_lcto,hora_lcto) values (" +
         num(a.numero) + "," + SqlLit::date(a.data) + "," + SqlLit::text(a.descricao) + "," +
         SqlLit::text(a.documento) + "," + SqlLit::money(a.valor) + "," + SqlLit::text(a.forma) +
         "," + geral(a.movimento) + "," + num(a.operador) + "," + SqlLit::date(lancamento.data) +
         "," + SqlLit::time(lancamento.hora) + ");";
}

std::string sql_estorno_adiantamento(std::int32_t numero, double movimento) {
  return "delete from os10 where numero=" + num(numero) + " and movimento=" + geral(movimento) +
         "\n;delete from caixa where movimento=" + geral(movimento);
}

void lanca_adiantamento(shell::Tdm& dm, const TOS_Adiantamento& a, const HostInfo& maquina,
                        const shell::Relogio& relogio) {
  posta(dm, a, maquina, relogio, false);
}

bool estorna_adiantamento(shell::Tdm& dm, std::int32_t numero, double movimento) {
  components::TVORTAQQuery& qru = *dm.qru;
  try {
    shell::em_transacao(*dm.dbdados, [&] {
      shell::confere_estado(qru, numero);
      qru.SetSQLText(sql_estorno_adiantamento(numero, movimento));
      qru.ExecSQL();
      shell::grava_totais_os(qru, numero);
    });
  } catch (...) {
    qru.SetSQLText("");
    throw;
  }
  // The statements stay as the query's text, as the undo leaves them.
  qru.SetSQLText(sql_estorno_adiantamento(numero, movimento));
  return true;
}

void altera_adiantamento(shell::Tdm& dm, const TOS_Adiantamento& a, const HostInfo& maquina,
                         const shell::Relogio& relogio) {
  posta(dm, a, maquina, relogio, true);
}

}  // namespace vortaq::orders
