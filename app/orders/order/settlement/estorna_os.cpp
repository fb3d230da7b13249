// The reversal of a settlement; the contract is in orders/order/estorna_os.h.
//
// The statements are built from the order as stored, and the transaction
// first checks that the order still holds that settlement: a reversal
// confirmed on one workstation never undoes a settlement made since on
// another. The vouchers are freed by the same transaction, so a failed
// reversal leaves them spent by the sale that still exists. A voucher
// another settlement still counts (another order's payment list holds
// it, or its row names another sale that exists) stays spent.
#include "orders/order/estorna_os.h"

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "leitura.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "shell/scripts/script_file.h"
#include "shell/scripts/temp_files.h"
#include "shell/scripts/transaction.h"
#include "rules/sql/sql_lit.h"
#include "shell/workflow/employees.h"
#include "shell/workflow/module_oficina.h"

namespace vortaq::orders {

using namespace baixa;

namespace {

constexpr const char* kImpossivel = "Não é possível realizar a operação !";

// The settlement an order holds.
struct Encerramento {
  std::string status, movimento, numero_cupom;
  bool operator==(const Encerramento&) const = default;
};

Encerramento le_encerramento(components::TVORTAQQuery& q, std::int64_t os) {
  q.Close();
  q.SetSQLText("select status,movimento,numero_cupom from os where numero=" + std::to_string(os));
  q.Open();
  Encerramento e;
  if (!q.IsEmpty()) {
    e.status = texto(q, "status");
    e.movimento = q.FieldByName("movimento")->IsNull() ? "" : numero_geral(numero(q, "movimento"));
    e.numero_cupom = texto(q, "numero_cupom");
  }
  q.Close();
  q.SetSQLText("");
  return e;
}

// The documents of the vouchers the order's payments spent.
std::vector<std::string> vales(components::TVORTAQQuery& q, std::int64_t os) {
  q.Close();
  q.SetSQLText("select pgto_com_vale_compras,vale_compras_numero from os3 where numero=" +
               std::to_string(os));
  q.Open();
  std::vector<std::string> r;
  for (q.First(); !q.Eof(); q.Next()) {
    db::TField* f = q.FieldByName("pgto_com_vale_compras");
    if (!f->IsNull() && f->AsBoolean()) r.push_back(texto(q, "vale_compras_numero"));
  }
  q.Close();
  q.SetSQLText("");
  return r;
}

// The first value q's select gives, "" when it gives no row; q is left
// closed.
std::string primeiro(components::TVORTAQQuery& q, const std::string& select) {
  q.Close();
  q.SetSQLText(select);
  q.Open();
  const std::string v = q.IsEmpty() ? std::string() : q.Fields()[0]->AsString();
  q.Close();
  q.SetSQLText("");
  return v;
}

// Whether the reversal of the order's sale frees the voucher: no other
// order's payment list holds it, and the sale its row names (cp.cupom) is
// this one or no longer exists. Otherwise another settlement counts it.
bool libera_vale(components::TVORTAQQuery& q, const std::string& vale, std::int64_t os,
                 const std::string& cupom) {
  const std::string v = shell::SqlLit::text(vale);
  if (!primeiro(q, "select numero from os3 where pgto_com_vale_compras=true and "
                   "vale_compras_numero=" + v + " and numero<>" + std::to_string(os))
           .empty())
    return false;
  const std::string dono = primeiro(q, "select cupom from cp where documento=" + v);
  return dono.empty() || dono == cupom ||
         primeiro(q, "select numero from cupom where numero=" + dono).empty();
}

int turno_da_os(shell::Tdm& dm, std::int64_t os) {
  components::TVORTAQQuery& q = *dm.qrpdv1;
  q.Close();
  q.SetSQLText("select * from pdv1 where os=" + std::to_string(os));
  q.Open();
  const int turno = q.IsEmpty() ? 0 : static_cast<int>(inteiro0(texto(q, "numero")));
  q.Close();
  return turno;
}

// The order changed between the question and the transaction.
struct OutraMovimentacao {};

}  // namespace

ResultadoEstorno estorna_os(ContextoEstorno& c, const std::string& numero_texto) {
  shell::Tdm& dm = c.dm;
  auto bipe = [&] {
    if (c.bipe != nullptr) c.bipe->bipe();
  };
  auto mensagem = [&](const std::string& t, int tipo) {
    return c.mensagens->exibe_mensagem(t, tipo);
  };
  const std::string numero = shell::Trim(numero_texto);
  const auto os = inteiro_ou_nada(numero);
  if (!os) {
    bipe();
    mensagem(kImpossivel, 0);
    return {};
  }
  bipe();
  if (!mensagem("A OS selecionada será estornada ?!", 1)) return {};
  const std::optional<int> quem = c.acesso->verifica_acesso(kAcessoEstorno);
  if (!quem) {
    bipe();
    mensagem("Usuário não autorizado a efetuar a operação !", 0);
    return {};
  }
  const bool pdv = configos_pdv(dm);
  if (pdv && turno_da_os(dm, *os) != c.turno_numero) {
    mensagem("Movimentação Impossível, Estorno de OS da qual o turno já se encontra encerrado", 0);
    return {};
  }

  components::TVORTAQQuery& qru = *dm.qru;
  const Encerramento antes = le_encerramento(qru, *os);
  if (antes.status != "B") {
    bipe();
    mensagem(kImpossivel, 0);
    return {};
  }
  const std::string n = std::to_string(*os);
  // Without a sale number the sale stays, and so do the vouchers it spent.
  const std::vector<std::string> pagos =
      antes.numero_cupom.empty() ? std::vector<std::string>{} : vales(qru, *os);
  std::string sql;
  if (!antes.numero_cupom.empty())
    for (const char* t : {"cupom", "cupom1", "cupom2", "cupom3", "cupom4"})
      sql += std::string("delete from ") + t + " where numero=" + antes.numero_cupom + ";\n";
  // Without a movement number a condition "movimento=" would match every
  // row whose movement is empty too.
  if (!antes.movimento.empty())
    for (const char* t : {"ficha", "caixa", "cr"})
      sql += std::string("delete from ") + t + " where movimento=" + antes.movimento + ";\n";
  sql += "delete from os3 where numero=" + n + ";\n";
  if (pdv) sql += "delete from pdv1 where os=" + n + ";\n";
  sql += "update os set status='O' where numero=" + n + ";\n";

  try {
    shell::em_transacao(*dm.dbdados, [&] {
      if (!(le_encerramento(qru, *os) == antes)) throw OutraMovimentacao{};
      std::string livres;
      for (const std::string& vale : pagos)
        if (libera_vale(qru, vale, *os, antes.numero_cupom))
          livres += "update cp set baixado=false where documento=" + shell::SqlLit::text(vale) +
                    ";\n";
      qru.SetSQLText(livres + sql);
      qru.ExecSQL();
    });
  } catch (const OutraMovimentacao&) {
    qru.SetSQLText("");
    bipe();
    mensagem(kImpossivel, 0);
    return {};
  } catch (...) {
    qru.SetSQLText("");
    throw;
  }
  qru.SetSQLText("");

  shell::Oficina oficina = shell::oficina_do_dm(dm);
  const std::string nome = shell::nome_funcionario(oficina, std::to_string(*quem));
  const shell::ScriptFile log = shell::ScriptFile::cria(shell::pasta_privada(), "estorno_os_", *c.relogio);
  log.grava("Número da OS estornada= " + n + " movimentação efetuada pelo(a) funcionário(a)=" + nome);
  ResultadoEstorno r;
  r.estornada = true;
  r.log = log.caminho();
  return r;
}

}  // namespace vortaq::orders
