// What a settlement decides on, read and compared; the contract is in
// orders/order/retrato_os.h.
#include "orders/order/retrato_os.h"

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "leitura.h"
#include "rules/money.h"
#include "rules/texts.h"
#include "shell/module/dm.h"

namespace vortaq::orders {

using namespace baixa;

double RetratoOs::recebido() const {
  double soma = 0;
  for (const AdiantamentoLido& a : adiantamentos) soma += a.valor;
  return soma;
}

RetratoOs le_retrato_os(shell::Tdm& dm, std::int64_t numero) {
  RetratoOs r;
  r.numero = numero;
  components::TVORTAQQuery& q = *dm.qru;
  q.Close();
  q.SetSQLText("select codigo,pc,mo,despesas,total from os where numero=" +
               std::to_string(numero));
  try {
    q.Open();
    if (!q.IsEmpty()) {
      r.codigo = texto(q, "codigo");
      r.pc = baixa::numero(q, "pc");
      r.mo = baixa::numero(q, "mo");
      r.despesas = baixa::numero(q, "despesas");
      r.total = baixa::numero(q, "total");
    }
  } catch (...) {
    q.Close();
    q.SetSQLText("");
    throw;
  }
  q.Close();
  q.SetSQLText("");

  components::TVORTAQTable& os1 = abre_detalhe(*dm.tblos1);
  for (os1.First(); !os1.Eof(); os1.Next()) {
    MaterialLido m;
    m.item = inteiro0(texto(os1, "item_absoluto"));
    m.codigo = texto(os1, "codigo");
    m.qtde = baixa::numero(os1, "qtde");
    m.valor = baixa::numero(os1, "valor");
    m.custo = baixa::numero(os1, "custo");
    m.custototal = baixa::numero(os1, "custototal");
    m.total = baixa::numero(os1, "total");
    r.materiais.push_back(std::move(m));
  }
  components::TVORTAQTable& os2 = abre_detalhe(*dm.tblos2);
  for (os2.First(); !os2.Eof(); os2.Next()) {
    ServicoLido s;
    s.item = inteiro0(texto(os2, "item_absoluto"));
    s.codigomo = texto(os2, "codigomo");
    s.descricao = texto(os2, "descricao");
    s.un = texto(os2, "un");
    s.codigo = texto(os2, "codigo");
    s.qtde = baixa::numero(os2, "qtde");
    s.valor = baixa::numero(os2, "valor");
    s.total = baixa::numero(os2, "total");
    r.servicos.push_back(std::move(s));
  }
  components::TVORTAQTable& os5 = abre_detalhe(*dm.tblos5);
  for (os5.First(); !os5.Eof(); os5.Next()) {
    DespesaLida d;
    d.item = inteiro0(texto(os5, "item_absoluto"));
    d.descricao = texto(os5, "descricao");
    d.un = texto(os5, "un");
    d.funcion = texto(os5, "funcion");
    d.qtde = baixa::numero(os5, "qtde");
    d.valor = baixa::numero(os5, "valor");
    d.total = baixa::numero(os5, "total");
    r.linhas_despesa.push_back(std::move(d));
  }
  components::TVORTAQTable& os10 = abre_detalhe(*dm.tblos10);
  for (os10.First(); !os10.Eof(); os10.Next()) {
    AdiantamentoLido a;
    a.data = texto(os10, "data");
    a.forma = texto(os10, "forma");
    a.valor = baixa::numero(os10, "valor");
    a.movimento = baixa::numero(os10, "movimento");
    r.adiantamentos.push_back(std::move(a));
  }
  return r;
}

namespace {

struct Palavras {
  const char* singular;
  const char* plural;
  bool feminina;
};

std::string conta(std::size_t n, const Palavras& p, const char* verbo) {
  std::string s = std::to_string(n) + " " + (n == 1 ? p.singular : p.plural) + " " + verbo;
  if (p.feminina) s.back() = 'a';
  if (n > 1) s += "s";
  return s;
}

// The rows of antes and depois paired by key, each row of depois taken
// once: pairs that differ were changed. A row of antes left alone and one
// of depois left over that are the same line (mesma: a saved line may be
// written again under a new key) were changed too; the rest of antes was
// deleted, the rest of depois added.
template <class T, class Chave, class Mesma>
void compara_lista(const std::vector<T>& antes, const std::vector<T>& depois, Chave chave,
                   Mesma mesma, const Palavras& p, std::vector<std::string>& partes) {
  std::vector<bool> usada(depois.size(), false);
  std::vector<const T*> sem_par;
  std::size_t alteradas = 0;
  for (const T& a : antes) {
    bool achou = false;
    for (std::size_t i = 0; i < depois.size() && !achou; ++i) {
      if (usada[i] || !(chave(depois[i]) == chave(a))) continue;
      usada[i] = achou = true;
      if (!(depois[i] == a)) ++alteradas;
    }
    if (!achou) sem_par.push_back(&a);
  }
  std::size_t excluidas = 0;
  for (const T* a : sem_par) {
    bool achou = false;
    for (std::size_t i = 0; i < depois.size() && !achou; ++i) {
      if (usada[i] || !mesma(*a, depois[i])) continue;
      usada[i] = achou = true;
      ++alteradas;
    }
    if (!achou) ++excluidas;
  }
  std::size_t incluidas = 0;
  for (bool u : usada) incluidas += u ? 0 : 1;
  if (incluidas > 0) partes.push_back(conta(incluidas, p, "incluído"));
  if (excluidas > 0) partes.push_back(conta(excluidas, p, "excluído"));
  if (alteradas > 0) partes.push_back(conta(alteradas, p, "alterado"));
}

std::string reais(double v) { return "R$ " + shell::Trim(shell::formata_valor(v)); }

}  // namespace

std::string mudancas_retrato(const RetratoOs& antes, const RetratoOs& depois) {
  if (antes == depois) return {};
  std::vector<std::string> partes;
  const auto item = [](const auto& l) { return l.item; };
  // Labour and expense lines are updated in place and advances keep their
  // movement: only a key of their own pairs them.
  const auto nenhuma = [](const auto&, const auto&) { return false; };
  // A material line is saved by deleting it and adding it again under a
  // new item: the same product is the same line.
  compara_lista(antes.materiais, depois.materiais, item,
                [](const MaterialLido& a, const MaterialLido& b) { return a.codigo == b.codigo; },
                {"material", "materiais", false}, partes);
  compara_lista(antes.servicos, depois.servicos, item, nenhuma, {"serviço", "serviços", false},
                partes);
  compara_lista(antes.linhas_despesa, depois.linhas_despesa, item, nenhuma,
                {"despesa", "despesas", true}, partes);
  compara_lista(antes.adiantamentos, depois.adiantamentos,
                [](const AdiantamentoLido& a) { return a.movimento; }, nenhuma,
                {"adiantamento", "adiantamentos", false}, partes);
  if (antes.codigo != depois.codigo) partes.push_back("o cliente foi trocado");
  if (antes.total != depois.total) {
    partes.push_back("total de " + reais(antes.total) + " para " + reais(depois.total));
  } else if (antes.pc != depois.pc || antes.mo != depois.mo || antes.despesas != depois.despesas) {
    partes.push_back("valores da OS recalculados");
  }
  // The same rows in another order.
  if (partes.empty()) partes.push_back("itens da OS");
  std::string s;
  for (const std::string& p : partes) s += (s.empty() ? "" : "; ") + p;
  return s;
}

OsAlteradaNoFechamento::OsAlteradaNoFechamento(std::int64_t numero, const std::string& mudancas)
    : shell::OsMudou("A OS " + std::to_string(numero) +
                     " foi alterada em outra estação enquanto o fechamento estava aberto: " +
                     mudancas +
                     ". Nada foi lançado: o fechamento mostra agora a OS como ela está.") {}

void confere_retrato(const RetratoOs& lido, const RetratoOs& agora) {
  if (lido == agora) return;
  throw OsAlteradaNoFechamento(lido.numero, mudancas_retrato(lido, agora));
}

}  // namespace vortaq::orders
