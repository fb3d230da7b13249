// ControleOsrev: the revision window ("Revisões de OS") without its window.
// A revision is an osrev row (customer, object, date, description,
// employee) with the products (osrev1), services (osrev2) and expenses
// (osrev3) it is expected to need. The caller sets tipoabertura (and
// revisaonro for modes 2 and 3) and runs ativa when the window is shown:
//   0  new revision for the order being edited (qros): its customer, object
//      and employee, the three choosing buttons disabled;
//   1  new revision, customer, object and employee chosen by the user;
//   2  change revision revisaonro (the page tabs may then be clicked);
//   3  the contact data of revision revisaonro's customer, nothing else;
//   4  as 0, and the save copies the order's material, labour and expense
//      lines into the revision.
//
// The searches leave their choice current in tblcli, tblobjetos, tblfunc,
// tblprod and tblservicos; the saves read the object, the employee and the
// product from those current rows. Every statement is written through
// SqlLit and run through qru; a statement the engine refuses (an empty
// object or employee makes it invalid) raises, nothing of that step being
// written. The new revision with the lines mode 4 copies is written in one
// transaction: a failure anywhere leaves neither. After a save on "Dados"
// qrosrev holds that one revision and the page "Produtos" is shown; a
// further save in modes 0, 1 and 4 makes a further revision.
//
// The distance calculation: the distance per day, per week (÷ 7) or per
// month (÷ 30) and the distance until the revision give soma, the days
// until it, and data, now plus soma days; an empty, non-numeric or zero
// distance raises the conversion or division error and leaves data as it
// was.
#pragma once

#include <array>
#include <string>

#include "orders/order/portas_os.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

enum PaginaOsrev { pgdados, pgprodutos, pgservicos, pgdespesas, pgcalculo, pgcontato };

struct CamposOsrev {
  std::string edtdata;  // "dd/mm/yyyy"
  std::string edtcodigo, edtnome, edtplaca, edtfuncionario, edtdescricao;
  std::string edtref, edtdescprod, edtqtde;
  std::string edtcodserv, edtdescserv;
  std::string edtdespesa;
  bool despesa_habilitada = false;
  // "Quilometragem por": -1 none, 0 "DIA ", 1 "SEMANA", 2 "MÊS (30 dias)".
  int rgkm = -1;
  std::string edtkm, edtkmrevisao;
  std::string lblkm = "KMs por dia";
  std::string lblresultado;
  // The contact page.
  std::string edtcontatonome, edtcontatofone, edtcontatoemail;
};

class ControleOsrev {
 public:
  ControleOsrev(shell::Tdm& dm, const PortasOs& portas);

  int tipoabertura = 1;
  int revisaonro = 0;
  // The date computed by the distance calculation, as a day count from
  // 30/12/1899 with the time of day as its fraction.
  double data = 0;
  double soma = 0;
  double somapdia = 0;

  CamposOsrev campos;
  // The pages shown, the current one, and which page changes the user may
  // make by the tabs.
  std::array<bool, 6> visivel{true, true, true, true, false, false};
  int pagina = pgdados;
  bool calculo_habilitado = false;
  bool btcliente = true, btobjeto = true, btfuncionario = true;
  // The arrows "Dados" → "Produtos" and "Produtos" → "Dados".
  bool setas_dados = false;
  // The control to focus after a command ("" none).
  std::string foco;

  void ativa();
  // A click on a page tab: only mode 2 follows it.
  bool troca_pagina(int nova);
  void vai_para(int nova);

  void escolhe_cliente();
  void escolhe_objeto();
  void escolhe_funcionario();
  // "Salvar" on "Dados".
  void salva();

  void novo_produto();
  void salva_produto();
  void apaga_produto();
  void novo_servico();
  void salva_servico();
  void apaga_servico();
  void nova_despesa();
  void salva_despesa();
  void apaga_despesa();

  void calculo_km();
  void escolhe_periodo(int periodo);
  void calcula();
  void usa_data_calculada();
  void escolhe_data();

 private:
  bool pergunta(const std::string& texto);
  void aviso(const std::string& texto);
  void mostra_paginas_de_edicao();
  void reinicia(const std::string& funcionario);
  void reabre_detalhes();
  std::string nro_atual();
  void executa(const std::string& sql);
  // One statement in a transaction of its own.
  void grava(const std::string& sql);

  shell::Tdm& dm_;
  PortasOs portas_;
};

// The day count (from 30/12/1899) of a date, and the date of a day count.
double dias_de_data(const shell::Data& d);
shell::Data data_de_dias(double dias);

}  // namespace vortaq::orders
