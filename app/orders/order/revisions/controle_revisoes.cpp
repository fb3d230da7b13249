// The revisions list's controller and the reminder rule; the contract is in
// orders/order/controle_revisoes.h.
#include "orders/order/controle_revisoes.h"

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "library/values/rtl_errors.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "shell/scripts/transaction.h"
#include "rules/sql/sql_lit.h"

namespace vortaq::orders {

namespace {

std::string texto_revisoes(db::TDataSet& d, const char* campo) {
  if (!d.Active()) return "";
  auto* f = d.FindField(campo);
  return f == nullptr || f->IsNull() ? std::string() : f->AsString();
}

shell::Data le_data_revisoes(const std::string& t) {
  if (!shell::data_valida(t)) throw EConvertError("'" + t + "' is not a valid date");
  const std::string s = shell::Trim(t);
  const auto a = s.find('/');
  const auto b = s.find('/', a + 1);
  return {std::stoi(s.substr(b + 1)), std::stoi(s.substr(a + 1, b - a - 1)),
          std::stoi(s.substr(0, a))};
}

bool mesmo_dia(const shell::Data& a, const shell::Data& b) {
  return a.ano == b.ano && a.mes == b.mes && a.dia == b.dia;
}

constexpr const char* kTodas = "select * from osrev order by data";

}  // namespace

ControleRevisoes::ControleRevisoes(shell::Tdm& dm, const PortasOs& portas,
                                   JanelasRevisoes& janelas)
    : dm_(dm), portas_(portas), janelas_(janelas) {}

void ControleRevisoes::reabre(bool com_revisoes) {
  if (com_revisoes) dm_.qrosrev->Close();
  for (components::TVORTAQTable* t : {dm_.tblosrev1, dm_.tblosrev2, dm_.tblosrev3}) t->Close();
  if (com_revisoes) dm_.qrosrev->Open();
  for (components::TVORTAQTable* t : {dm_.tblosrev1, dm_.tblosrev2, dm_.tblosrev3}) t->Open();
}

void ControleRevisoes::ativa() {
  // The grids' customer, plate, employee and reference are looked up there.
  for (components::TVORTAQTable* t : {dm_.tblcli, dm_.tblobjetos, dm_.tblfunc, dm_.tblprod})
    if (!t->Active()) t->Open();
  codigocli = 0;
  if (alerta_revisao != 0) {
    parar_visivel = alerta_sempre;
    // The caller's statement read again: its rows were fetched before the
    // plates' table above was open, so their look-ups read empty.
    reabre(true);
  } else {
    dm_.qrosrev->Close();
    dm_.qrosrev->SetSQLText(kTodas);
    reabre(true);
  }
}

void ControleRevisoes::escolhe_cliente() {
  if (portas_.buscas == nullptr || !portas_.buscas->cliente()) return;
  const std::string codigo = shell::Trim(texto_revisoes(*dm_.tblcli, "codigo"));
  codigocli = codigo.empty() || !shell::e_numerico(codigo) ? 0 : std::stoi(codigo);
  campos.edtcodcli = codigo;
  campos.edtnomecli = texto_revisoes(*dm_.tblcli, "nome");
}

std::string ControleRevisoes::sql_busca() const {
  const std::string de = shell::SqlLit::date(le_data_revisoes(campos.edtde));
  const std::string ate = shell::SqlLit::date(le_data_revisoes(campos.edtate));
  if (codigocli != 0)
    return "select * from osrev where\n codigo=" + std::to_string(codigocli) +
           "\n and data>=" + de + " and data<=" + ate + "order by data";
  return "select * from osrev where data>=" + de + " and data<=" + ate + "order by data";
}

void ControleRevisoes::buscar() {
  const std::string sql = sql_busca();
  dm_.qrosrev->Close();
  dm_.qrosrev->SetSQLText(sql);
  reabre(true);
  // The name stays shown, but the next search is of every customer.
  codigocli = 0;
}

void ControleRevisoes::limpar_filtros() {
  codigocli = 0;
  campos.edtcodcli.clear();
  campos.edtnomecli.clear();
  campos.edtde = "31/12/1899";
  // The day 10,000,000 from 30/12/1899 is beyond any date the field holds:
  // its latest date stands for it.
  campos.edtate = "31/12/9999";
  dm_.qrosrev->Close();
  dm_.qrosrev->SetSQLText(kTodas);
  reabre(true);
}

int ControleRevisoes::nro_atual() const {
  const std::string n = shell::Trim(texto_revisoes(*dm_.qrosrev, "nro"));
  return n.empty() || !shell::e_numerico(n) ? 0 : std::stoi(n);
}

void ControleRevisoes::novo() { janelas_.revisao(1, 0); }
void ControleRevisoes::alterar() { janelas_.revisao(2, nro_atual()); }
void ControleRevisoes::contato() { janelas_.revisao(3, nro_atual()); }

void ControleRevisoes::apagar() {
  if (!portas_.mensagens->exibe_mensagem("Deseja deletar a revisão selecionada ?", 1)) return;
  apaga_revisao(dm_, nro_atual());
  limpar_filtros();
}

void apaga_revisao(shell::Tdm& dm, int nro) {
  const std::string n = std::to_string(nro);
  components::TVORTAQQuery& q = *dm.qrosrev;
  q.Close();
  for (components::TVORTAQTable* t : {dm.tblosrev1, dm.tblosrev2, dm.tblosrev3}) t->Close();
  // The revision and its lines go together or not at all.
  shell::em_transacao(*dm.dbdados, [&] {
    for (const char* tabela : {"osrev", "osrev1", "osrev2", "osrev3"}) {
      q.SetSQLText(std::string("delete from ") + tabela + " where nro=" + n);
      q.ExecSQL();
    }
  });
}

void ControleRevisoes::nova_os() {
  const bool apagarev = portas_.mensagens->exibe_mensagem(
      "Deseja excluir a revisão após terminada a edição da OS", 1);
  const int nro = nro_atual();
  fechar = true;
  janelas_.nova_os(nro, apagarev);
}

void ControleRevisoes::fecha() {
  if (!parar_visivel || !campos.cbparar) return;
  components::TVORTAQQuery& qru = *dm_.qru;
  qru.Close();
  qru.SetSQLText("update configos set dt_ultima_abert_os=" +
                 shell::SqlLit::date(portas_.relogio->agora().data));
  qru.ExecSQL();
  qru.SetSQLText("");
}

// --- The reminder ------------------------------------------------------------

std::optional<std::pair<shell::Data, shell::Data>> periodo_lembrete(int alerta,
                                                                    const shell::Data& hoje) {
  switch (alerta) {
    case 1: return std::make_pair(hoje, hoje);
    case 2: return std::make_pair(hoje, shell::soma_dias(hoje, 6));
    case 3: return std::make_pair(hoje, shell::soma_dias(hoje, 14));
    case 4: return std::make_pair(hoje, shell::soma_dias(hoje, 30));
    default: return std::nullopt;
  }
}

std::string sql_lembrete(int alerta, const shell::Data& hoje) {
  const auto p = periodo_lembrete(alerta, hoje);
  if (!p) return "";
  if (alerta == 1) return "select * from osrev where data=" + shell::SqlLit::date(p->first);
  return "select * from osrev where data>=" + shell::SqlLit::date(p->first) +
         "and data<=" + shell::SqlLit::date(p->second);
}

void lembra_revisoes(shell::Tdm& dm, const shell::Relogio& relogio, LembreteRevisoes& lista) {
  components::TVORTAQTable& config = *dm.tblconfigos;
  config.Close();
  config.Open();
  const shell::Data hoje = relogio.agora().data;
  auto* alerta = config.FindField("alerta_revisao");
  const int a = alerta == nullptr || alerta->IsNull() ? 0 : alerta->AsInteger();
  const std::string sql = sql_lembrete(a, hoje);
  if (sql.empty()) return;
  auto* ultimo = config.FindField("dt_ultima_abert_os");
  if (ultimo != nullptr && !ultimo->IsNull()) {
    const std::string u = ultimo->AsString();
    if (shell::data_valida(u) && mesmo_dia(le_data_revisoes(u), hoje)) return;
  }
  const bool sempre = shell::texto_para_booleano(texto_revisoes(config, "osrev_sempre"));
  components::TVORTAQQuery& rev = *dm.qrosrev;
  rev.Close();
  rev.SetSQLText(sql);
  rev.Open();
  const std::string nro = shell::Trim(texto_revisoes(rev, "nro"));
  const bool devida = !nro.empty() && nro != "0";
  if (!sempre) {
    components::TVORTAQQuery& qru = *dm.qru;
    qru.Close();
    qru.SetSQLText("update configos set dt_ultima_abert_os=" + shell::SqlLit::date(hoje));
    try {
      shell::em_transacao(*dm.dbdados, [&] { qru.ExecSQL(); });
    } catch (...) {
      qru.SetSQLText("");
      throw;
    }
    qru.SetSQLText("");
  }
  if (devida) lista.abre_lista(sempre);
}

}  // namespace vortaq::orders
