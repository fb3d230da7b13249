// The shop's invariants after several workstations; the contract is in
// oficina_os.h.
#include <cmath>
#include <map>
#include <sstream>

#include "support/oficina_os.h"

namespace vortaq::orders::testing {

// "7|NULL" and "8|12.5" on two lines become two rows of two cells. An empty field between bars
// keeps its place, but an empty last one gets no cell, so callers should index only columns that
// are filled.
std::vector<std::vector<std::string>> Tabela(const std::string& dump) {
  std::vector<std::vector<std::string>> r;
  std::istringstream in(dump);
  for (std::string l; std::getline(in, l);) {
    std::vector<std::string> c;
    std::istringstream campos(l);
    for (std::string v; std::getline(campos, v, '|');) c.push_back(v);
    r.push_back(c);
  }
  return r;
}

// Text that does not begin with a number makes std::stod throw, so a wrongly chosen column stops
// the test instead of counting as zero.
double Quantia(const std::string& v) { return v.empty() || v == "NULL" ? 0.0 : std::stod(v); }

// An empty result means that the rules held. The queries go through Consulta, which destroys the
// module and the controller, so a test must start them again afterwards.
std::vector<std::string> OrdemTeste::Invariantes() {
  std::vector<std::string> quebras;
  std::map<std::string, int> vendas;  // order -> its sales
  for (const auto& l : Tabela(Consulta("select osnumero from cupom where os=true"))) ++vendas[l[0]];
  for (const auto& [os, n] : vendas)
    if (n > 1) quebras.push_back("OS " + os + " lançada " + std::to_string(n) + " vezes");
  // Indexing the map gives 0 for an order without a sale, which is how a settled order that was
  // never posted shows up.
  for (const auto& l : Tabela(Consulta("select numero from os where status='B'")))
    if (vendas[l[0]] != 1) quebras.push_back("OS encerrada " + l[0] + " sem venda");

  std::map<std::string, int> vales;
  for (const auto& l :
       Tabela(Consulta("select vale_compras_numero from os3 where pgto_com_vale_compras=true")))
    ++vales[l[0]];
  for (const auto& [vale, n] : vales) {
    if (n > 1) quebras.push_back("vale " + vale + " pagou " + std::to_string(n) + " vendas");
    // The comparison is with the whole dump, so a voucher with no row in cp, or with two, is a
    // breach as well.
    if (Consulta("select baixado from cp where tipo=3 and documento='" + vale + "'") != "True\n")
      quebras.push_back("vale " + vale + " pagou sem ser baixado");
  }

  std::map<std::string, double> caixa, dinheiro;  // sale -> its cash rows, its cash payments
  // An advance's cash row belongs to no sale yet.
  for (const auto& l : Tabela(Consulta("select cupom,entrada from caixa where origem='OS'")))
    if (l[0] != "NULL") caixa[l[0]] += Quantia(l[1]);
  for (const auto& l : Tabela(Consulta("select numero,valor from cupom2 where evento=0")))
    dinheiro[l[0]] += Quantia(l[1]);
  // Half a cent absorbs the noise of summing doubles, while a true difference of one cent, 599.99
  // against 600, is still reported. A sale with no cash row counts as 0 here.
  for (auto& [venda, v] : dinheiro)
    if (std::fabs(caixa[venda] - v) > 0.005)
      quebras.push_back("venda " + venda + ": caixa " + std::to_string(caixa[venda]) +
                        " para pagamentos de " + std::to_string(v));
  // The opposite direction: cash rows of a sale without any cash payment, unless they cancel out
  // to zero.
  for (const auto& [venda, v] : caixa)
    if (!dinheiro.contains(venda) && std::fabs(v) > 0.005)
      quebras.push_back("venda " + venda + ": caixa sem pagamento");
  return quebras;
}

// Meant to be taken before and after a command and compared as text. With 9 in stock and 1 on an
// order the product shows 10; moving one more to the order gives 8 + 2, the same line.
std::string OrdemTeste::EstoqueConservado() {
  std::map<std::string, double> estoque;
  for (const auto& l : Tabela(Consulta("select codigo,qtde from produtos"))) estoque[l[0]] += Quantia(l[1]);
  std::map<std::string, bool> orcamento;
  for (const auto& l : Tabela(Consulta("select numero,status_baixar from os")))
    orcamento[l[0]] = l[1] == "2";
  // Lines of budgets, status_baixar 2, are left out, as their quantities have not been taken from
  // stock.
  for (const auto& l : Tabela(Consulta("select numero,codigo,qtde from os1")))
    if (!orcamento[l[0]] && l[1] != "NULL") estoque[l[1]] += Quantia(l[2]);
  std::ostringstream r;
  // The map keeps the products in a fixed order, and the stream's six significant digits hide
  // rounding noise, so equal stocks give equal text.
  for (const auto& [produto, q] : estoque) r << produto << "|" << q << "\n";
  return r.str();
}

}  // namespace vortaq::orders::testing
