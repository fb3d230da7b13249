// The services listings of the closed orders: the labour lines of every
// order of qros, line by line (tbllistaserv), summed by service code
// (tbllistaservmo) and summed by executing employee (tbllistaservfunc),
// and the commands of their window.
//
// monta_listas_servicos empties the three in-memory lists (their filters
// off) and, for each row of qros from the first and each of its labour
// lines (tblos2), appends the line with total = qtde x valor, and adds its
// qtde, total (into valor) and tempo to its service's row and to its
// employee's row, appending each such row the first time. Quantities,
// values and hours are taken through their display texts (two decimals
// where the field shows two). qros is left on the row it was on.
//
// ControleListaServicos: the window's rules.
//   periodo              "Período: <closing start> até <closing end>"
//   filtra_executor      the analytic list filtered "codigo_func=<code>" of
//                        the current row of the employees' list; the window
//                        then shows the analytic tab
//   limpa_filtros        every list unfiltered (F3)
//   soma_analitica       the sum of the line totals (qtde x valor) of the
//                        analytic rows that pass the filter, through their
//                        display texts: the listing's "Total R$"
//   listagem(aba)        F5: tab 0 prints the analytic listing with
//                        formata_valor of that sum; tab 2 prints the
//                        employees' listing with the closed-orders window's
//                        services total as given; tab 1 prints nothing
#pragma once

#include <string>
#include <utility>

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

void monta_listas_servicos(shell::Tdm& dm);

// The two listings' printouts (the program gives the page reports, tests a
// recording double).
class ImpressaoListagens {
 public:
  virtual ~ImpressaoListagens() = default;
  virtual void analitica(const std::string& total, const std::string& periodo) = 0;
  virtual void por_executor(const std::string& total, const std::string& periodo) = 0;
};

// What the closed-orders window hands over: its closing-date filter, as
// typed (dd/mm/yyyy), and the text of its services total.
struct OrigemListagem {
  std::string fechamento_inicio;
  std::string fechamento_fim;
  std::string total_servicos;
};

class ControleListaServicos {
 public:
  enum Aba { analitica = 0, por_servico = 1, por_executor = 2 };

  // impressao may be nullptr (F5 then prints nothing); both outlive this.
  ControleListaServicos(shell::Tdm& dm, OrigemListagem origem, ImpressaoListagens* impressao)
      : dm_(dm), origem_(std::move(origem)), impressao_(impressao) {}

  std::string periodo() const;
  // False when the employees' list has no current row (nothing filtered).
  bool filtra_executor();
  void limpa_filtros();
  double soma_analitica();
  void listagem(int aba);

 private:
  shell::Tdm& dm_;
  OrigemListagem origem_;
  ImpressaoListagens* impressao_;
};

}  // namespace vortaq::orders
