// The services listings; the contract is in orders/order/listas_servicos.h.
#include "orders/order/listas_servicos.h"

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "db/memory/client_data_set.h"
#include "db/values/variant.h"
#include "shell/module/dm.h"
#include "rules/money.h"

namespace vortaq::orders {

namespace {

// A number as its field shows it, read back.
double mostrado(db::TDataSet& d, const char* campo) {
  return shell::valor_de_texto(d.FieldByName(campo)->DisplayText());
}

void esvazia(db::TClientDataSet& t) {
  t.SetFiltered(false);
  t.SetFilter("");
  if (t.Active()) {
    t.EmptyDataSet();
  } else {
    t.CreateDataSet();
  }
}

// Adds a line to the row of its code, or appends that row.
void acumula(db::TClientDataSet& t, int codigo, const std::string& nome_campo,
             const std::string& nome, double qtde, double total, double tempo) {
  if (t.Locate("codigo", db::Variant(codigo), {})) {
    t.Edit();
    t.FieldByName("qtde")->SetAsFloat(t.FieldByName("qtde")->AsFloat() + qtde);
    t.FieldByName("valor")->SetAsFloat(t.FieldByName("valor")->AsFloat() + total);
    t.FieldByName("tempo")->SetAsFloat(t.FieldByName("tempo")->AsFloat() + tempo);
  } else {
    t.Append();
    t.FieldByName("codigo")->SetAsInteger(codigo);
    t.FieldByName(nome_campo)->SetAsString(nome);
    t.FieldByName("qtde")->SetAsFloat(qtde);
    t.FieldByName("valor")->SetAsFloat(total);
    t.FieldByName("tempo")->SetAsFloat(tempo);
  }
  t.Post();
}

}  // namespace

void monta_listas_servicos(shell::Tdm& dm) {
  db::TClientDataSet& linhas = *dm.tbllistaserv;
  db::TClientDataSet& servicos = *dm.tbllistaservmo;
  db::TClientDataSet& executores = *dm.tbllistaservfunc;
  esvazia(linhas);
  esvazia(servicos);
  esvazia(executores);
  db::TDataSet& os = *dm.qros;
  if (!os.Active()) return;
  // The employees' names are look-ups of the labour lines.
  if (!dm.tblfunc->Active()) dm.tblfunc->Open();
  if (!dm.tblos2->Active()) dm.tblos2->Open();
  db::TDataSet& mo = *dm.tblos2;
  const db::TBookmark atual = os.GetBookmark();
  for (os.First(); !os.Eof(); os.Next()) {
    for (mo.First(); !mo.Eof(); mo.Next()) {
      const double qtde = mostrado(mo, "qtde");
      const double valor = mostrado(mo, "valor");
      const double tempo = mostrado(mo, "tempo");
      const double total = qtde * valor;
      const int codigo = mo.FieldByName("codigomo")->AsInteger();
      const int executor = mo.FieldByName("codigo")->AsInteger();
      const std::string descricao = mo.FieldByName("descricao")->AsString();
      const std::string nome_func = mo.FieldByName("nome")->AsString();

      linhas.Append();
      linhas.FieldByName("os")->SetAsInteger(os.FieldByName("numero")->AsInteger());
      linhas.FieldByName("data")->SetAsVariant(os.FieldByName("data")->AsVariant());
      linhas.FieldByName("codigo")->SetAsInteger(codigo);
      linhas.FieldByName("descricao")->SetAsString(descricao);
      linhas.FieldByName("tempo")->SetAsFloat(tempo);
      linhas.FieldByName("qtde")->SetAsFloat(qtde);
      linhas.FieldByName("valor")->SetAsFloat(valor);
      linhas.FieldByName("total")->SetAsFloat(total);
      for (int i = 1; i <= 7; ++i) {
        const std::string id = "id" + std::to_string(i);
        linhas.FieldByName(id)->SetAsString(os.FieldByName(id)->AsString());
      }
      linhas.FieldByName("codigo_func")->SetAsInteger(executor);
      linhas.FieldByName("nome_func")->SetAsString(nome_func);
      linhas.FieldByName("codigo_cliente")->SetAsInteger(os.FieldByName("codigo")->AsInteger());
      linhas.FieldByName("nome_cliente")->SetAsString(os.FieldByName("nome")->AsString());
      linhas.Post();

      acumula(servicos, codigo, "descricao", descricao, qtde, total, tempo);
      acumula(executores, executor, "nome", nome_func, qtde, total, tempo);
    }
  }
  if (!atual.empty() && os.BookmarkValid(atual)) os.GotoBookmark(atual);
  linhas.First();
  servicos.First();
  executores.First();
}

std::string ControleListaServicos::periodo() const {
  return "Período: " + origem_.fechamento_inicio + " até " + origem_.fechamento_fim;
}

bool ControleListaServicos::filtra_executor() {
  db::TDataSet& executores = *dm_.tbllistaservfunc;
  if (!executores.Active() || executores.IsEmpty()) return false;
  db::TDataSet& linhas = *dm_.tbllistaserv;
  linhas.SetFiltered(false);
  linhas.SetFilter("codigo_func=" + executores.FieldByName("codigo")->AsString());
  linhas.SetFiltered(true);
  linhas.First();
  return true;
}

void ControleListaServicos::limpa_filtros() {
  for (db::TDataSet* t : {static_cast<db::TDataSet*>(dm_.tbllistaserv),
                          static_cast<db::TDataSet*>(dm_.tbllistaservmo),
                          static_cast<db::TDataSet*>(dm_.tbllistaservfunc)})
    t->SetFiltered(false);
}

double ControleListaServicos::soma_analitica() {
  db::TDataSet& linhas = *dm_.tbllistaserv;
  if (!linhas.Active()) return 0;
  double soma = 0;
  const db::TBookmark atual = linhas.GetBookmark();
  linhas.DisableControls();
  for (linhas.First(); !linhas.Eof(); linhas.Next()) soma += mostrado(linhas, "total");
  if (!atual.empty() && linhas.BookmarkValid(atual)) linhas.GotoBookmark(atual);
  linhas.EnableControls();
  return soma;
}

void ControleListaServicos::listagem(int aba) {
  if (impressao_ == nullptr) return;
  if (aba == analitica) {
    impressao_->analitica(shell::formata_valor(soma_analitica()), periodo());
  } else if (aba == por_executor) {
    impressao_->por_executor(origem_.total_servicos, periodo());
  }
}

}  // namespace vortaq::orders
