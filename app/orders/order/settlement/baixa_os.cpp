// The settlement posting; the contract is in orders/order/baixa_os.h.
//
// Every statement goes into the script in the order the sale, its lines,
// the account, the payments and the order are written; the till rows go
// into the same script, so a failure leaves no till row of a sale that
// does not exist. Everything that can refuse the posting is checked
// before any counter is drawn.
#include "orders/order/baixa_os.h"

#include <set>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "db/values/time_stamp.h"
#include "library/values/rtl_errors.h"
#include "leitura.h"
#include "orders/order/retrato_os.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "rules/texts.h"
#include "shell/scripts/script_file.h"
#include "shell/scripts/script_runner.h"
#include "shell/scripts/temp_files.h"
#include "rules/sql/sql_lit.h"
#include "shell/workflow/module_oficina.h"
#include "shell/workflow/order_list.h"
#include "shell/workflow/order_state.h"
#include "shell/workflow/sequences.h"

namespace vortaq::orders {

using shell::SqlLit;
using namespace baixa;

// Derives from shell::OsMudou, so a handler of the general case catches this one too, while a
// caller may still single it out.
OsJaEncerrada::OsJaEncerrada(std::int64_t numero)
    : shell::OsMudou("A OS " + std::to_string(numero) + " já foi encerrada em outra estação.") {}

// Carries the voucher's number beside the message, so the caller can tell which payment was
// refused.
ValeIndisponivel::ValeIndisponivel(const std::string& n, const std::string& texto)
    : std::runtime_error(texto), numero(n) {}

namespace {

// The integer of a field that must hold one: an empty field is the
// conversion error of the run-time library.
std::int64_t inteiro_exigido(db::TDataSet& d, const char* campo) {
  const std::string t = shell::Trim(texto(d, campo));
  // Eighteen digits at most always fit a 64-bit integer, so stoll cannot overflow.
  if (t.empty() || !shell::e_numerico(t) || t.size() > 18)
    throw EConvertError("'" + t + "' is not a valid integer value");
  return std::stoll(t);
}

std::string lit_int(std::int64_t v) { return std::to_string(v); }

// The order as stored may still be settled: it exists, is not settled
// (OsJaEncerrada) and is in work, neither concluded nor a budget, as the
// settlement admits it (shell::OsMudou, saying what happened).
void confere_os(components::TVORTAQQuery& q, std::int64_t os) {
  const shell::EstadoOs e = shell::estado_gravado(q, os);
  // Tested first, so that a settled order gets its own exception type and not the general one.
  if (e.liquidada()) throw OsJaEncerrada(os);
  if (!e.existe || e.status_baixar != 0) shell::confere_estado(q, os, 0);
}

// A voucher pays one sale: none twice in these payments, each one a
// voucher of the shop that no sale has spent yet. Read through q, left
// closed.
void confere_vales(components::TVORTAQQuery& q, const std::vector<PagamentoLancado>& pagamentos) {
  std::set<std::string> vistos;
  for (const auto& p : pagamentos) {
    if (p.evento != 5) continue;
    const std::string vale = "O vale " + shell::Trim(p.numero);
    // The insertion fails on a number already seen, which catches a repeated voucher before the
    // database is asked: two payments with one voucher would each find it unspent.
    if (!vistos.insert(p.numero).second)
      throw ValeIndisponivel(p.numero, vale + " foi lançado duas vezes nesta operação !");
    q.Close();
    q.SetSQLText("select baixado from cp where tipo=3 and documento=" + SqlLit::text(p.numero));
    q.Open();
    bool existe = false, gasto = false;
    // All rows of the document are read: one spent row is enough to refuse the voucher, and a null
    // baixado counts as unspent.
    for (q.First(); !q.Eof(); q.Next()) {
      existe = true;
      db::TField* b = q.FieldByName("baixado");
      gasto = gasto || (!b->IsNull() && b->AsBoolean());
    }
    // Closed before either refusal is thrown, so the query is left closed on failure too.
    q.Close();
    q.SetSQLText("");
    if (!existe) throw ValeIndisponivel(p.numero, vale + " não foi encontrado !");
    if (gasto)
      throw ValeIndisponivel(p.numero,
                             vale + " já foi usado em outra venda e não paga esta OS !");
  }
}

// The values of a customer-account row that change from one to another.
struct LinhaFicha {
  // Quantity and employee are held as ready SQL text and enter the statement unquoted, hence the
  // defaults "1" and "null"; the description and document are quoted by ficha.
  std::string qtde = "1";
  std::string descricao;
  // Left empty, it becomes "OS-" and the order number when the row is written.
  std::string documento;
  double debito = 0, credito = 0;
  std::string funcion = "null";
  int tipo_lancamento = 0;
};

// One object makes one posting. Le_os and verifica_antes fill the members, executa then draws the
// counters, and the writing methods only append statements to script_; nothing of the sale reaches
// the database until the script is run.
class Lancamento {
 public:
  Lancamento(ContextoBaixa& c, double desconto, double percentual, double juros)
      : c_(c), dm_(c.dm), desconto_(desconto), percentual_(percentual), juros_(juros) {}

  ResultadoBaixa executa();

 private:
  void le_os();
  void verifica_antes();
  void cupom();
  void materiais();
  void servicos();
  void despesas();
  void ficha(const LinhaFicha& l);
  void pagamento(const PagamentoLancado& p, std::size_t parcela);
  void pdv(double entrada, int status, int evento, const std::string& forma,
           const std::string& coo);
  void grava(const std::string& s) { script_->grava(s); }
  // The payment's document number: for order 1234 and the first payment, "OS-1234/01". It is the
  // same in the sale, the order, the account and the till, which ties their rows together.
  std::string dup(const PagamentoLancado& p) const {
    return "OS-" + numero_ + "/" + shell::zeros_esquerda(p.registro, 2);
  }

  ContextoBaixa& c_;
  shell::Tdm& dm_;
  double desconto_, percentual_, juros_;
  double p_ = 0;  // the discount percentage applied to the lines
  // The first is true when some payment has evento 7, the second is the context's choice to post
  // the account line by line, and the third sends till rows to pdv1.
  bool k_ = false, f_ = false, pdv_ = false;
  std::string numero_;  // the order number as text
  std::int64_t os_ = 0;
  std::string t_, h_;   // today and now as SQL literals
  double m_ = 0;
  std::int32_t n_ = 0;
  // The receivable numbers, one for each payment with evento 1, in payment order.
  std::vector<std::int32_t> r_;
  std::vector<PagamentoLancado> pagamentos_;
  // What the sale is built from: the order as read now, equal to the
  // window's reading.
  RetratoOs retrato_;
  // Empty until the checks have passed and the counters are drawn; grava must not be called before
  // that.
  std::optional<shell::ScriptFile> script_;
  // The order's values read once.
  std::string codigo_, funcion_os_, nome_, descid_[6], id_[6], desctipoobjeto_, desctipoos_;
  double pc_ = 0, mo_ = 0, despesas_ = 0, total_ = 0;
  // The shop's values.
  std::int64_t filial_ = 0, tolerancia_ = 0;
  std::int64_t contacaixa_ = 0, ccvenda_ = 0, filial_cupom_ = 0;
  double juro_ = 0, multa_ = 0;
  // The last labour line's quantity and employee (the discount credit).
  std::string ultima_qtde_ = "0", ultimo_funcion_ = "null";
};

// Takes the order from the list's current row, so the list must stand on the order to settle. The
// identifiers and their captions are kept at indexes 1 to 5, as in the column names; element 0
// stays empty.
void Lancamento::le_os() {
  db::TDataSet& q = *dm_.qros;
  if (!q.Active() || q.IsEmpty()) throw std::runtime_error("Não há OS para encerrar");
  numero_ = shell::Trim(texto(q, "numero"));
  os_ = inteiro0(numero_);
  funcion_os_ = texto(q, "funcion");
  for (int i = 1; i <= 5; ++i) {
    descid_[i] = texto(q, ("descid" + std::to_string(i)).c_str());
    id_[i] = texto(q, ("id" + std::to_string(i)).c_str());
  }
  desctipoobjeto_ = texto(q, "desctipoobjeto");
  desctipoos_ = texto(q, "desctipoos");
}

void Lancamento::verifica_antes() {
  // The state is checked before the contents, so a settled or concluded order is reported as such
  // and not as a mere difference.
  confere_os(*dm_.qru, os_);
  // The order as stored now: what the window read, unless another
  // workstation changed it since (refused before any counter is drawn).
  const RetratoOs agora = le_retrato_os(dm_, os_);
  confere_retrato(c_.lido, agora);
  // From here on the posting works from this reading, which is also the one compared again under
  // the transaction lock.
  retrato_ = agora;
  codigo_ = retrato_.codigo;
  pc_ = retrato_.pc;
  mo_ = retrato_.mo;
  despesas_ = retrato_.despesas;
  total_ = retrato_.total;
  nome_ = nome_cliente(dm_, codigo_);
  pagamentos_ = le_venda1(dm_);
  confere_vales(*dm_.qru, pagamentos_);
  // One payment with evento 7 is enough to bring the whole sale into the customer's account.
  for (const auto& p : pagamentos_) k_ = k_ || p.evento == 7;
  f_ = c_.lancar_os_completa_convenio;
  pdv_ = configos_pdv(dm_);

  components::TVORTAQTable& s = *dm_.tblsistema;
  s.Close();
  s.Open();
  s.First();
  contacaixa_ = inteiro0(texto(s, "contacaixa"));
  ccvenda_ = inteiro0(texto(s, "ccvenda"));
  filial_cupom_ = inteiro0(texto(s, "filial"));
  juro_ = numero(s, "juro");
  multa_ = numero(s, "multa");
  bool parcela = false;
  for (const auto& p : pagamentos_) parcela = parcela || p.evento == 1;
  // Branch and tolerance go only into receivables, so they are demanded only when there is an
  // instalment. An empty one then stops the posting here, before a counter is drawn, while a sale
  // without instalments goes through.
  if (parcela) {
    filial_ = inteiro_exigido(s, "filial");
    tolerancia_ = inteiro_exigido(s, "tolerancia");
  }
}

ResultadoBaixa Lancamento::executa() {
  le_os();
  verifica_antes();
  // A negative percentage counts as no discount on the lines.
  p_ = percentual_ > 0 ? percentual_ : 0;

  shell::Oficina oficina = shell::oficina_do_dm(dm_);
  // The counters get the context's clock, the same one that dates the rows.
  oficina.relogio = c_.relogio;
  m_ = shell::proximo_movimento(oficina);
  n_ = shell::proximo_numero_cupom(oficina);
  // One number per payment with evento 1, drawn in the order in which the loop below consumes
  // them.
  for (const auto& p : pagamentos_)
    if (p.evento == 1) r_.push_back(shell::proximo_numero_cr(oficina));

  // Read once, so the sale, its account rows and the settled order carry the same date even if
  // midnight passes while the script is built.
  const shell::Instante agora = c_.relogio->agora();
  t_ = SqlLit::date(agora.data);
  h_ = SqlLit::time(agora.hora);
  script_ = shell::ScriptFile::cria(shell::pasta_privada(), "baixa_os_", *c_.relogio,
                                    "_" + shell::zeros_esquerda(os_, 9));

  // Servicos must come before the discount credit below, because it leaves the last labour line's
  // quantity and employee there.
  cupom();
  materiais();
  servicos();
  despesas();
  // With an account payment, the order is debited either here as one row for the total or, when f_
  // is set, line by line in materiais, servicos and despesas; doing both would charge the customer
  // twice.
  if (k_ && !f_) {
    LinhaFicha l;
    l.descricao = "OS Nr." + numero_ + " " + descid_[1] + " " + id_[1] + " " + descid_[2] + " " +
                  id_[2] + " " + descid_[3] + " " + id_[3];
    l.debito = total_;
    l.funcion = SqlLit::intOrNull(inteiro_ou_nada(funcion_os_));
    ficha(l);
  }
  // The debits are posted in full, so the discount comes back as one credit: a total of 200 with a
  // discount of 20 leaves 180 on the account.
  if (k_ && desconto_ > 0) {
    LinhaFicha l;
    l.qtde = ultima_qtde_;
    l.funcion = ultimo_funcion_;
    l.descricao = "DESCONTO DA OS " + numero_ + " " + descid_[1] + " " + id_[1];
    l.credito = desconto_;
    l.tipo_lancamento = 6;
    ficha(l);
  }
  std::size_t parcela = 0;
  // The index moves only after a payment with evento 1: for the events 0, 1, 1 the two instalments
  // take r_[0] and r_[1].
  for (const auto& p : pagamentos_) {
    pagamento(p, parcela);
    if (p.evento == 1) ++parcela;
  }
  // Last statement of the script: it marks the order as settled and links it to the movement and
  // the sale. The percentage is stored as it was given, not as limited in p_.
  grava("update os set dtbaixa=" + t_ + ",vl_desconto=" + SqlLit::money(desconto_) +
        ",taxa_desconto=" + SqlLit::money(percentual_) + ",vl_juro=" + SqlLit::money(juros_) +
        ",status='B',movimento=" + numero_geral(m_) + ",numero_cupom=" + lit_int(n_) +
        " where numero=" + lit_int(os_) + ";");

  // The order, its lines and advances and the vouchers read again under
  // the transaction lock: another workstation may have settled, deleted,
  // concluded, budgeted or changed the one or spent the others since the
  // checks above, and the script holds what was read then.
  components::TVORTAQQuery& qru = *dm_.qru;
  // The checks are passed in as a function for the script's transaction. An exception from any of
  // them gives up the posting, although the counters drawn stay used.
  shell::executa_script(*script_, *dm_.dbdados, qru, [&] {
    confere_os(qru, os_);
    confere_retrato(retrato_, le_retrato_os(dm_, os_));
    confere_vales(qru, pagamentos_);
  });

  // The receivables' notes, once their rows exist.
  if (c_.notas != nullptr) {
    std::string nota = "OS NRo. " + numero_ + " " + desctipoobjeto_;
    for (int i = 1; i <= 5; ++i) nota += " " + descid_[i] + " " + id_[i];
    nota += " " + desctipoos_;
    // One text file per receivable, named by its number, as obscr_57.txt; a sale without
    // instalments writes none.
    for (std::int32_t r : r_)
      c_.notas->grava_texto(nota, c_.notas->pasta_dados() + "\\documentos",
                            "obscr_" + std::to_string(r) + ".txt");
  }
  shell::reposiciona_qros(*dm_.qros);

  ResultadoBaixa r;
  r.movimento = m_;
  r.cupom = n_;
  r.receber = r_;
  r.script = script_->caminho();
  return r;
}

void Lancamento::cupom() {
  // A total given in the context wins; otherwise it is the order plus interest less discount,
  // rounded to cents: 100 + 5 - 10 gives 95.
  const double vltotal =
      c_.vltotal ? *c_.vltotal : shell::arredonda_abnt(total_ + juros_ - desconto_, 2);
  grava("insert into cupom (numero,data,hora,codigo,produtos,despesas,servicos,desconto,encargos,"
        "total,movimento,vendedor,terminal,numero_receita_filial,os,osnumero,"
        "filial_geradora_da_receita) values (" +
        lit_int(n_) + "," + t_ + "," + h_ + "," + SqlLit::intOrNull(inteiro_ou_nada(codigo_)) +
        "," + SqlLit::money(pc_) + "," + SqlLit::money(despesas_) + "," + SqlLit::money(mo_) + "," +
        SqlLit::money(p_) + "," + SqlLit::money(juros_) + "," + SqlLit::money(vltotal) + "," +
        numero_geral(m_) + "," + lit_int(inteiro0(funcion_os_)) + "," +
        SqlLit::text(c_.nome_do_computador) + "," + lit_int(n_) + ",True," + lit_int(os_) + "," +
        lit_int(filial_cupom_) + ");");
}

// Writes one account row under this sale's movement. The net debit and credit repeat the gross
// ones and the discount is 0, since the order's discount is a row of its own.
void Lancamento::ficha(const LinhaFicha& l) {
  grava("insert into ficha(codigo,data,qtde,descricao,documento,debito,debito_liquido,credito,"
        "credito_liquido,desconto,movimento,movimentocaixa,baixado,funcion,lctomanual,venda,"
        "tipo_lancamento) values (" +
        lit_int(inteiro0(codigo_)) + "," + t_ + "," + l.qtde + "," + SqlLit::text(l.descricao) +
        "," + SqlLit::text(l.documento.empty() ? "OS-" + numero_ : l.documento) + "," +
        SqlLit::money(l.debito) + "," + SqlLit::money(l.debito) + "," + SqlLit::money(l.credito) +
        "," + SqlLit::money(l.credito) + ",0," + numero_geral(m_) + "," + numero_geral(m_) +
        ",false," + l.funcion + ",false," + lit_int(n_) + "," +
        std::to_string(l.tipo_lancamento) + ");");
}

void Lancamento::materiais() {
  const std::string prefixo = std::to_string(n_ % 100000000);
  int c = 0;
  for (const MaterialLido& os1 : retrato_.materiais) {
    ++c;
    const double total = os1.total;
    const std::int64_t item = std::stoll(prefixo + shell::zeros_esquerda(c, 2));
    // The line keeps its full value beside the percentage and the amount this makes: a total of
    // 200 at 10 per cent gives a vldesconto of 20.
    grava("insert into cupom1 (numero,item,codigo,qtde,valor,custo,custototal,desconto,"
          "vldesconto) values (" +
          lit_int(n_) + "," + lit_int(item) + "," + lit_int(inteiro0(os1.codigo)) + "," +
          SqlLit::money(os1.qtde) + "," + SqlLit::money(os1.valor) + "," +
          SqlLit::money(os1.custo) + "," + SqlLit::money(os1.custototal) + "," +
          SqlLit::money(p_) + "," + SqlLit::money(total * p_ / 100) + ");");
    // The account takes the line's full total, under the employee who is logged in, since a
    // material line brings none of its own here.
    if (k_ && f_) {
      LinhaFicha l;
      l.qtde = SqlLit::money(os1.qtde);
      l.descricao = descricao_produto(dm_, inteiro0(os1.codigo));
      l.debito = total;
      l.funcion = SqlLit::intOrNull(inteiro_ou_nada(c_.quementrou));
      ficha(l);
    }
  }
}

// Posts the labour lines, each with its own employee. Unlike the materials, the row stores the
// value after the discount: 200 at 10 per cent gives a vlliquido of 180.
void Lancamento::servicos() {
  for (const ServicoLido& os2 : retrato_.servicos) {
    const double total = os2.total;
    const std::string funcion = SqlLit::intOrNull(inteiro_ou_nada(os2.codigo));
    if (k_ && f_) {
      LinhaFicha l;
      l.qtde = SqlLit::money(os2.qtde);
      l.descricao = os2.descricao;
      l.debito = total;
      l.funcion = funcion;
      ficha(l);
    }
    grava("insert into cupom3 (numero,codigo,descricao,un,valor,qtde,desconto,vlliquido,funcion) "
          "values (" +
          lit_int(n_) + "," + lit_int(inteiro0(os2.codigomo)) + "," +
          SqlLit::text(os2.descricao) + "," + SqlLit::text(os2.un) + "," +
          SqlLit::money(os2.valor) + "," + SqlLit::money(os2.qtde) + "," + SqlLit::money(p_) +
          "," + SqlLit::money(total - total * p_ / 100) + "," + funcion + ");");
    // Each line overwrites these, so the last one remains for the discount credit; an order
    // without labour keeps "0" and "null".
    ultima_qtde_ = SqlLit::money(os2.qtde);
    ultimo_funcion_ = funcion;
  }
}

// Expenses carry no discount percentage. The account row names the order's employee, while the
// sale's row names the one on the expense line.
void Lancamento::despesas() {
  for (const DespesaLida& os5 : retrato_.linhas_despesa) {
    if (k_ && f_) {
      LinhaFicha l;
      l.qtde = SqlLit::money(os5.qtde);
      l.descricao = os5.descricao;
      l.debito = os5.total;
      l.funcion = SqlLit::intOrNull(inteiro_ou_nada(funcion_os_));
      ficha(l);
    }
    grava("insert into cupom4 (numero,codigo,descricao,un,valor,qtde,total,funcion) values (" +
          lit_int(n_) + ",1," + SqlLit::text(os5.descricao) + "," + SqlLit::text(os5.un) + "," +
          SqlLit::money(os5.valor) + "," + SqlLit::money(os5.qtde) + "," +
          SqlLit::money(os5.total) + "," + SqlLit::intOrNull(inteiro_ou_nada(os5.funcion)) +
          ");");
  }
}

// Appends one till row. The outgoing amount is always 0, as a settlement only takes money in;
// status, event and document number come from the caller, for they differ between cash and
// instalments.
void Lancamento::pdv(double entrada, int status, int evento, const std::string& forma,
                     const std::string& coo) {
  grava("insert into pdv1 (numero,serie,coo,terminal,data,hora,entrada,saida,status,forma,cupom,"
        "evento,movimento,descricao,os) values(" +
        std::to_string(c_.turno_numero) + "," + SqlLit::text(c_.ip_local) + "," +
        SqlLit::text(coo) + "," + SqlLit::text(c_.nome_do_computador) + "," + t_ + "," + h_ +
        "," + SqlLit::money(entrada) + "," + SqlLit::money(0) + "," + std::to_string(status) +
        "," + SqlLit::text(forma) + "," + lit_int(n_) + "," + std::to_string(evento) + "," +
        numero_geral(m_) + ",''," + lit_int(os_) + ");");
}

void Lancamento::pagamento(const PagamentoLancado& p, std::size_t parcela) {
  // A payment without a due date writes an unquoted null.
  const std::string venc = p.venc ? SqlLit::date(*p.venc) : "null";
  // When the sale goes to the account, each payment made in another way is credited against it.
  // The payment with evento 7 gets no credit, so that part stays owed.
  if (k_ && p.evento != 7) {
    LinhaFicha l;
    l.descricao = "PGTO PARCELA OS " + numero_ + " " + descid_[1] + " " + id_[1];
    l.documento = dup(p);
    l.credito = p.valor;
    l.funcion = SqlLit::intOrNull(inteiro_ou_nada(c_.quementrou));
    l.tipo_lancamento = 4;
    ficha(l);
  }
  // Each payment is written twice, under the sale in cupom2 and under the order in os3, with the
  // same document number.
  grava("insert into cupom2 (numero,dup,venc,valor,forma,pgto,evento) values(" + lit_int(n_) +
        "," + SqlLit::text(dup(p)) + "," + venc + "," + SqlLit::money(p.valor) + "," +
        SqlLit::text(p.forma) + "," + SqlLit::boolean(p.pgto) + "," + std::to_string(p.evento) +
        ");");
  grava("insert into os3 (numero,dup,venc,valor,pgto,forma,pgto_com_vale_compras,"
        "vale_compras_numero) values (" +
        lit_int(os_) + "," + SqlLit::text(dup(p)) + "," + venc + "," + SqlLit::money(p.valor) +
        "," + SqlLit::boolean(p.pgto) + "," + SqlLit::text(p.forma) + "," +
        SqlLit::boolean(p.evento == 5) + "," + SqlLit::text(p.numero) + ");");
  // The event decides what else is written: 0 a till row, 1 a receivable, 5 the use of a voucher.
  // Any other event, 7 included, ends with the two rows above.
  if (p.evento == 0) {
    if (pdv_) {
      // The pdv1 row takes the payment's saldo, while the caixa row in the other branch takes its
      // valor.
      pdv(p.saldo, 1, 0, p.forma, shell::zeros_esquerda(n_, 6));
    } else {
      const shell::Instante agora = c_.relogio->agora();
      grava("insert into caixa (data,hora,descricao,documento,entrada,saida,forma,movimento,"
            "movimentocaixa,id,terminal,status,origem,caixa,serial,operador,cc,cupom) values (" +
            SqlLit::date(agora.data) + "," + SqlLit::time(agora.hora) + "," +
            SqlLit::text("RECTO OS " + numero_ + " " + descid_[1] + " " + id_[1]) + "," +
            SqlLit::text(dup(p)) + "," + SqlLit::money(p.valor) + "," + SqlLit::money(0) + "," +
            SqlLit::text(p.forma) + "," + numero_geral(m_) + "," + numero_geral(m_) + ",35," +
            SqlLit::text(c_.nome_do_computador) + "," + SqlLit::text("INCLUSÃO") + ",'OS'," +
            lit_int(contacaixa_) + "," + SqlLit::text(c_.ip_local) + "," +
            SqlLit::intOrNull(inteiro_ou_nada(c_.quementrou)) + "," + lit_int(ccvenda_) + "," +
            lit_int(n_) + ");");
    }
  } else if (p.evento == 1) {
    if (pdv_) pdv(p.valor, 30, 1, p.forma, shell::zeros_esquerda(n_, 9));
    // The bounds-checked access stops the posting if the numbers drawn and the instalments ever
    // fell out of step.
    const std::int32_t r = r_.at(parcela);
    // Twelve digits are built, "51", two for the branch and eight for the receivable, and the
    // check digit makes thirteen: branch 1 and receivable 57 give 510100000057 before that digit.
    const std::string doze =
        "51" + shell::zeros_esquerda(filial_, 2) + shell::zeros_esquerda(r, 8);
    const std::string documento = doze + shell::digito_ean13(doze);
    grava("insert into cr(nro,codigo,nome,data,descricao,documento,forma_pgto,vencimento,valor,"
          "juro,multa,jurop,multap,tolerancia,movimento,baixado,anulado,dtatualizacao,tipo,cc,id,"
          "cupom) values(" +
          std::to_string(r) + "," + lit_int(inteiro0(codigo_)) + "," + SqlLit::text(nome_) + "," +
          t_ + "," + SqlLit::text("PARCELA OS " + numero_) + "," + SqlLit::text(documento) + "," +
          SqlLit::text(p.forma) + "," + venc + "," + SqlLit::money(p.valor) + ",0,0," +
          SqlLit::money(juro_) + "," + SqlLit::money(multa_) + "," + lit_int(tolerancia_) + "," +
          numero_geral(m_) + ",false,false," + t_ + ",2," + lit_int(ccvenda_) + ",2," +
          lit_int(n_) + ");");
  } else if (p.evento == 5) {
    // Marks the voucher as spent and ties it to this sale; a later confere_vales then refuses it.
    grava("update cp set movimentocaixa=" + numero_geral(m_) + ",baixado=true,dtbaixa=" + t_ +
          ",vlpgto=" + SqlLit::money(p.valor) + ",cupom=" + lit_int(n_) +
          " where documento=" + SqlLit::text(p.numero) + ";");
  }
}

}  // namespace

std::vector<PagamentoLancado> le_venda1(shell::Tdm& dm) {
  components::TVORTAQTable& v = *dm.tbldesdobra;
  v.Close();
  // Filter and index are dropped so that all payments are read, in the table's own order; a filter
  // left on would silently leave some out of the sale.
  v.SetFilter("");
  v.SetFiltered(false);
  v.SetIndexName("");
  v.Open();
  std::vector<PagamentoLancado> r;
  int registro = 0;
  for (v.First(); !v.Eof(); v.Next()) {
    PagamentoLancado p;
    // A running number from 1, not a stored one; it becomes the suffix of the payment's document
    // number, so the reading order matters.
    p.registro = ++registro;
    db::TField* venc = v.FieldByName("venc");
    if (!venc->IsNull()) {
      shell::Data d;
      db::DecodeDate(venc->AsDateTime(), d.ano, d.mes, d.dia);
      p.venc = d;
    }
    p.valor = numero(v, "valor");
    p.forma = texto(v, "forma");
    // A null pgto counts as not paid.
    p.pgto = !v.FieldByName("pgto")->IsNull() && v.FieldByName("pgto")->AsBoolean();
    p.evento = static_cast<int>(inteiro0(texto(v, "evento")));
    p.numero = texto(v, "numero");
    p.saldo = numero(v, "saldo");
    r.push_back(std::move(p));
  }
  return r;
}

ResultadoBaixa baixa_os(ContextoBaixa& contexto, double desconto, double percentual,
                        double juros) {
  // A fresh object for each call, so no counter, total or flag is carried over from an earlier
  // posting.
  return Lancamento(contexto, desconto, percentual, juros).executa();
}

}  // namespace vortaq::orders
