// How the main window opens the settlement of the current order:
// abre_fechamento makes Tfrmfimg over the data module with the program's
// message window, beep and helper windows (payment-form and plan
// searches, discount and voucher windows) and the services the caller
// gives (rights and password, the posting, the prints, the reload of the
// order list), shows it modally and releases it.
//
// JanelasFechamentoQt and BuscaFormaQt are those helper windows behind
// the settlement's ports, each made, shown modally and released per call.
#pragma once

#include <functional>

#include "orders/settlement_window/portas_fechamento.h"
#include "ui/forms/form.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

class BuscaFormaQt final : public shell::BuscaFormaPagamento {
 public:
  BuscaFormaQt(shell::Tdm& dm, shell::Mensagens& mensagens, Bipe* bipe)
      : dm_(dm), mensagens_(mensagens), bipe_(bipe) {}
  void abre(const std::string& filtro) override;

 private:
  shell::Tdm& dm_;
  shell::Mensagens& mensagens_;
  Bipe* bipe_;
};

class JanelasFechamentoQt final : public JanelasFechamento {
 public:
  // portas: the settlement's, which the voucher window uses; kept.
  JanelasFechamentoQt(shell::Tdm& dm, const PortasFechamento& portas) : dm_(dm), portas_(portas) {}
  bool plano() override;
  bool desconto(CamposFechamento& campos) override;
  void vale(CamposFechamento& campos) override;

 private:
  shell::Tdm& dm_;
  const PortasFechamento& portas_;
};

struct ServicosFechamento {
  AcessosFechamento* acessos = nullptr;
  PostagemBaixa* postagem = nullptr;
  ImpressaoFechamento* impressao = nullptr;
  shell::JanelaAlertaCliente* alerta_cliente = nullptr;
  std::function<void()> recarrega_lista;
};

ui::TModalResult abre_fechamento(shell::Tdm& dm, const ServicosFechamento& servicos);

}  // namespace vortaq::orders
