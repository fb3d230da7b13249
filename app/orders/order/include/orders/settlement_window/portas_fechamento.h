// What the settlement window reaches outside the data module, as small
// interfaces: the program gives its windows and services, tests give
// recording doubles.
//   postagem     the settlement's posting (baixa_os), which writes the sale
//                and its rows from "venda1" and the current order of qros;
//   impressao    the prints after a settlement of the current order: the
//                order report, the 48-character and the 80-column texts;
//   acessos      the rights check of the logged user (which may ask for a
//                password) and the password window that always asks;
//   janelas      the helper windows, each modal: the payment-plan search
//                (a choice is left as the current row of tblpgto), the
//                discount window and the voucher window, both over the
//                settlement's fields;
//   busca_forma  the payment-form search (shell's port; a choice is left
//                as the current row of tblforma);
//   alerta_cliente  the customer alert window.
// The main window's part: reloading its order list after the window
// closed.
#pragma once

#include <functional>
#include <string>

#include "orders/order/portas_os.h"
#include "orders/order/retrato_os.h"
#include "rules/clock.h"
#include "shell/workflow/ports.h"

namespace vortaq::orders {

struct CamposFechamento;

class PostagemBaixa {
 public:
  virtual ~PostagemBaixa() = default;
  // desconto: the discount amount; percentual: the discount percentage;
  // juros: the interest of the instalments; lido: the order as the window
  // read it when it opened, which the posting holds the shop to.
  virtual void baixa_os(double desconto, double percentual, double juros,
                        const RetratoOs& lido) = 0;
};

class ImpressaoFechamento {
 public:
  virtual ~ImpressaoFechamento() = default;
  // The order report of that order, printed.
  virtual void relatorio(const std::string& numero) = 0;
  // The texts of the current order of qros.
  virtual void texto48() = 0;
  virtual void texto80() = 0;
};

class AcessosFechamento {
 public:
  virtual ~AcessosFechamento() = default;
  virtual bool verifica_acesso(int acesso) = 0;
  virtual bool pede_senha(int acesso) = 0;
};

class JanelasFechamento {
 public:
  virtual ~JanelasFechamento() = default;
  // The plan search; true when a plan was chosen.
  virtual bool plano() = 0;
  // The discount window; true when it was left with "ENTER - Ok" (it then
  // wrote edtdesconto, edtvldesconto and edtliquido back).
  virtual bool desconto(CamposFechamento& campos) = 0;
  // The voucher window, its form field set to campos.edtformapgto; a
  // voucher taken is a new row of "venda1".
  virtual void vale(CamposFechamento& campos) = 0;
};

struct PortasFechamento {
  shell::Mensagens* mensagens = nullptr;
  Bipe* bipe = nullptr;
  shell::BuscaFormaPagamento* busca_forma = nullptr;
  // The customer's alert, which the credit rule's look-up shows.
  shell::JanelaAlertaCliente* alerta_cliente = nullptr;
  JanelasFechamento* janelas = nullptr;
  AcessosFechamento* acessos = nullptr;
  PostagemBaixa* postagem = nullptr;
  ImpressaoFechamento* impressao = nullptr;
  const shell::Relogio* relogio = &shell::relogio_do_sistema();
  // The main window's order list reloaded (its search button).
  std::function<void()> recarrega_lista;
};

}  // namespace vortaq::orders
