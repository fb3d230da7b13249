// The material line window's controller; the contract is in
// orders/order/controle_item.h.
#include "orders/order/controle_item.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "orders/order/comandos_execucao.h"
#include "orders/order/estoque_os.h"
#include "orders/order/leitura_campos.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "rules/texts.h"
#include "shell/scripts/script_file.h"
#include "shell/scripts/script_runner.h"
#include "shell/scripts/temp_files.h"
#include "shell/scripts/transaction.h"
#include "shell/workflow/employees.h"
#include "shell/workflow/module_oficina.h"
#include "shell/workflow/order_state.h"
#include "shell/workflow/order_totals.h"

namespace vortaq::orders {

using leitura::inteiro;
using leitura::numero;
using leitura::texto;
using leitura::valor;

namespace {

std::string fmt(const std::string& t) { return shell::formata_valor(valor(t)); }

// The statements giving a stored material line back to stock: its product
// and quantity as stored now, under the transaction lock. A line another
// workstation has deleted (or the order with it) already gave its stock
// back: it raises instead.
std::vector<std::string> devolve_linha_gravada(components::TVORTAQQuery& qru, std::int64_t item) {
  qru.Close();
  qru.SetSQLText("select codigo,qtde from os1 where item_absoluto=" + std::to_string(item));
  qru.Open();
  if (qru.IsEmpty()) {
    qru.Close();
    qru.SetSQLText("");
    throw shell::OsMudou("O item foi excluído em outra estação.");
  }
  const bool sem_produto = qru.FieldByName("codigo")->IsNull();
  const std::int64_t codigo = sem_produto ? 0 : qru.FieldByName("codigo")->AsInteger();
  const double qtde = qru.FieldByName("qtde")->IsNull() ? 0 : qru.FieldByName("qtde")->AsFloat();
  qru.Close();
  qru.SetSQLText("");
  if (sem_produto) return {};
  return movimento_linha(codigo, qtde, partes_do_produto(qru, codigo), +1);
}

// A number in general form: up to 15 significant digits, "," for decimals.
std::string numero_geral(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.15g", v);
  std::string s = b;
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

}  // namespace

void apaga_linha_material(shell::Tdm& dm) {
  components::TVORTAQTable& os1 = *dm.tblos1;
  const std::int64_t item = os1.FieldByName("item_absoluto")->AsInteger();
  const std::int64_t os = os1.FieldByName("numero")->AsInteger();
  components::TVORTAQQuery& qru = *dm.qru;
  try {
    shell::em_transacao(*dm.dbdados, [&] {
      // Budget or not as stored now: the window's row may be older.
      const bool orcamento = shell::confere_estado(qru, os).orcamento();
      std::string sql;
      const auto devolve = devolve_linha_gravada(qru, item);
      if (!orcamento)
        for (const auto& s : devolve) sql += s + "\n";
      sql += "delete from os1 where item_absoluto=" + std::to_string(item) + ";";
      qru.SetSQLText(sql);
      qru.ExecSQL();
      shell::grava_totais_os(qru, os);
    });
  } catch (...) {
    qru.SetSQLText("");
    throw;
  }
  qru.SetSQLText("");
  os1.Close();
  os1.Open();
  os1.Last();
}

ControleItem::ControleItem(shell::Tdm& dm, const PortasOs& portas, PrincipalOs principal)
    : dm_(dm), portas_(portas), principal_(std::move(principal)) {
  shell::Oficina p;
  p.mensagens = portas.mensagens;
  p.relogio = portas.relogio;
  oficina_ = shell::oficina_do_dm(dm, p);
}

void ControleItem::bipe() {
  if (portas_.bipe != nullptr) portas_.bipe->bipe();
}

bool ControleItem::mensagem(const std::string& t, int tipo) {
  return portas_.mensagens->exibe_mensagem(t, tipo);
}

void ControleItem::ativa() {
  campos.edtfunc = principal_.quementrou;
  campos.edtnomefunc = shell::nome_funcionario(oficina_, principal_.quementrou);
  if (novo) {
    foco = "edtref";
    return;
  }
  components::TVORTAQTable& os1 = *dm_.tblos1;
  campos.edtcodigo = texto(os1, "codigo");
  campos.edtqtde = shell::formata_valor(numero(os1, "qtde"));
  campos.edtvalor = shell::formata_valor(numero(os1, "valor"));
  campos.edttotal = shell::formata_valor(numero(os1, "total"));
  campos.edtcusto = shell::formata_valor(numero(os1, "custo"));
  campos.edtcustototal = shell::formata_valor(numero(os1, "custototal"));
  campos.edtserie = texto(os1, "serie");
  campos.edtobs = texto(os1, "obs_pc");
  if (!os1.FieldByName("funcion")->IsNull()) {
    campos.edtfunc = texto(os1, "funcion");
    campos.edtnomefunc = shell::nome_funcionario(oficina_, campos.edtfunc);
  }
  // The product's own columns, read from the register.
  components::TVORTAQTable& prod = *dm_.tblprod;
  if (leitura::acha(prod, campos.edtcodigo)) {
    campos.edtref = texto(prod, "ref");
    campos.edtdescricao = texto(prod, "descricao");
    campos.edtun = texto(prod, "un");
    campos.edtbarra = texto(prod, "barra");
    campos.edtmarca = texto(prod, "marca");
    campos.edtlinha = texto(prod, "linha");
  }
  foco = "edtdescricao";
}

bool ControleItem::busca_produto(std::string x, bool similar) {
  components::TVORTAQTable& prod = *dm_.tblprod;
  prod.Close();
  prod.SetFilter("");
  prod.SetFiltered(false);
  prod.Open();
  bool achou = false;
  for (const char* indice : {"barra", "ref", "ref1", "ref2", "ref3", "ref4"}) {
    prod.SetIndexName(indice);
    if (prod.FindKey({db::Variant(x)})) {
      achou = true;
      break;
    }
  }
  if (similar) {
    if (!x.empty() && x[0] == '.') {
      const auto n = inteiro(x.substr(1));
      x = shell::zeros_esquerda(n.value_or(0), 6);
    }
    if (!achou) {
      prod.SetIndexName("similar");
      if (prod.FindKey({db::Variant(x)})) achou = portas_.buscas->similar(x);
    }
  }
  // Back on the primary index, on the product found (changing the index
  // does not keep the record).
  // A flag and a code rather than an optional, which GCC 12 reads as maybe
  // unset (-Wmaybe-uninitialized).
  const bool tem_codigo = achou && prod.Active() && !prod.FieldByName("codigo")->IsNull();
  const std::int32_t achado = tem_codigo ? prod.FieldByName("codigo")->AsInteger() : 0;
  prod.SetIndexName("");
  if (!achou) return false;
  if (tem_codigo && !prod.FindKey({db::Variant(achado)})) return false;
  auto* minimo = prod.FieldByName("minimo");
  auto* qtde = prod.FieldByName("qtde");
  auto* medio = prod.FieldByName("medio");
  if (minimo->IsNull()) return true;
  if (qtde->IsNull()) {
    if (minimo->AsFloat() > 0) {
      bipe();
      mensagem("O produto selecionado esta com estoque baixo !", 0);
    }
    return true;
  }
  if (qtde->AsFloat() > minimo->AsFloat() || minimo->AsFloat() <= 0) return true;
  bipe();
  if (!medio->IsNull())
    mensagem("Estoque baixo - Sugestão de compra: " + numero_geral(medio->AsFloat() - qtde->AsFloat()) +
                 " unidades !",
             0);
  return true;
}

void ControleItem::aviso_sugestao_valor() {
  components::TVORTAQTable& prod = *dm_.tblprod;
  const double q = numero(prod, "qtde"), m = numero(prod, "minimo");
  if (q <= m && m > 0)
    mensagem("Estoque baixo - Sugestão de compra: " + shell::formata_valor(numero(prod, "medio") - q) +
                 " unidades !",
             0);
}

void ControleItem::copia_produto(bool un_padrao) {
  components::TVORTAQTable& prod = *dm_.tblprod;
  campos.edtcodigo = texto(prod, "codigo");
  campos.edtref = texto(prod, "ref");
  campos.edtdescricao = texto(prod, "descricao");
  campos.edtbarra = texto(prod, "barra");
  campos.edtun = texto(prod, "un");
  if (un_padrao && shell::Trim(campos.edtun).empty()) campos.edtun = "UN";
  campos.edtmarca = texto(prod, "marca");
  campos.edtlinha = texto(prod, "linha");
  campos.edtvalor = shell::formata_valor(numero(prod, "venda"));
  campos.edtcusto = shell::formata_valor(numero(prod, "custo"));
  if (valor(campos.edtqtde) == 0) campos.edtqtde = "1,00";
  campos.edtqtde = fmt(campos.edtqtde);
  sai_campo();
  prod.SetFiltered(false);
}

void ControleItem::referencia_enter() {
  std::string ref = campos.edtref;
  bool achou = false;
  if (!ref.empty() && ref[0] == '.') {
    std::string r = "000000" + ref.substr(1);
    campos.edtref = r.substr(r.size() - 6);
    achou = busca_produto(campos.edtref, true);
  } else if (!ref.empty()) {
    achou = busca_produto(ref, false);
  } else {
    achou = portas_.buscas->produto();
    if (achou) aviso_sugestao_valor();
  }
  if (!achou) {
    mensagem("O item solicitado não foi encontrado ?", 0);
    dm_.tblprod->SetFiltered(false);
    foco = "edtref";
    return;
  }
  copia_produto(true);
  const std::string d = shell::Trim(campos.edtdescricao);
  foco = d.empty() || d == "." ? "edtdescricao" : "edtqtde";
}

void ControleItem::busca_produto_botao() {
  if (!portas_.buscas->produto()) return;
  copia_produto(false);
  aviso_sugestao_valor();
}

void ControleItem::funcionario_enter() {
  components::TVORTAQTable& func = *dm_.tblfunc;
  if (leitura::localiza(func, campos.edtfunc, [this] { return portas_.buscas->funcionario(); })) {
    campos.edtfunc = texto(func, "codigo");
    campos.edtnomefunc = texto(func, "nome");
    foco = "edtqtde";
  } else {
    bipe();
    mensagem("O cadastro solicitado não foi encontrado !", 0);
    campos.edtfunc.clear();
    campos.edtnomefunc.clear();
    foco = "edtfunc";
  }
}

void ControleItem::totaliza() {
  campos.edttotal = shell::formata_valor(valor(campos.edtqtde) * valor(campos.edtvalor));
  campos.edtcustototal = shell::formata_valor(valor(campos.edtcusto) * valor(campos.edtqtde));
}

void ControleItem::sai_campo() {
  campos.edtqtde = fmt(campos.edtqtde);
  campos.edtvalor = fmt(campos.edtvalor);
  campos.edtcusto = fmt(campos.edtcusto);
  totaliza();
}

bool ControleItem::salva() {
  if (shell::Trim(campos.edtcodigo).empty()) {
    bipe();
    mensagem("Falta dados para salvar o registro !", 0);
    return false;
  }
  // The totals are the quantity times the price and the cost as saved,
  // whatever the fields showed.
  sai_campo();
  components::TVORTAQTable& os1 = *dm_.tblos1;
  components::TVORTAQQuery& qru = *dm_.qru;
  LinhaMaterial l;
  l.numero = dm_.qros->FieldByName("numero")->AsInteger();
  l.codigo = inteiro(campos.edtcodigo).value_or(0);
  l.obs_pc = campos.edtobs;
  l.serie = campos.edtserie;
  l.qtde = valor(campos.edtqtde);
  l.valor = valor(campos.edtvalor);
  l.custo = valor(campos.edtcusto);
  l.custototal = valor(campos.edtcustototal);
  l.total = valor(campos.edttotal);
  l.funcion = inteiro(campos.edtfunc);
  const bool troca = !novo && !os1.IsEmpty();

  const shell::ScriptFile script =
      shell::ScriptFile::cria(shell::pasta_temp(), "item_os_", *portas_.relogio);
  // The statements are written under the transaction lock: whether stock
  // moves is the stored order's state, not the window's row.
  auto compoe = [&] {
    const bool orcamento = shell::confere_estado(qru, l.numero).orcamento();
    if (troca) {
      const auto devolve = devolve_linha_gravada(qru, os1.FieldByName("item_absoluto")->AsInteger());
      if (!orcamento)
        for (const auto& s : devolve) script.grava(s);
      script.grava("delete from os1 where item_absoluto=" +
                   std::to_string(os1.FieldByName("item_absoluto")->AsInteger()) + ";");
    }
    script.grava(insert_os1(l));
    if (!orcamento)
      for (const auto& s : movimento_linha(l.codigo, l.qtde, partes_do_produto(qru, l.codigo), -1))
        script.grava(s);
  };
  shell::executa_script(script, *dm_.dbdados, qru, compoe,
                        [&] { shell::grava_totais_os(qru, l.numero); });
  os1.Close();
  os1.Open();
  os1.Last();
  return true;
}

}  // namespace vortaq::orders
