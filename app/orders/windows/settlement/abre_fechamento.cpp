// Opening the settlement from the main window; the contract is in
// orders/windows/settlement/abre_fechamento.h.
#include "orders/windows/settlement/abre_fechamento.h"

#include "orders/windows/portas_programa.h"
#include "orders/windows/settlement/frmbuscaforma.h"
#include "orders/windows/settlement/frmdetalhes.h"
#include "orders/windows/settlement/frmfimg.h"
#include "orders/windows/settlement/frmpgtovale.h"
#include "shell/workflow/qt_ports.h"

namespace vortaq::orders {

void BuscaFormaQt::abre(const std::string& filtro) {
  Tfrmbuscaforma janela(nullptr, dm_, mensagens_, bipe_, filtro);
  janela.ShowModal();
}

bool JanelasFechamentoQt::plano() {
  Tfrmbuscapgto janela(nullptr, dm_);
  return janela.ShowModal() == ui::mrOk;
}

bool JanelasFechamentoQt::desconto(CamposFechamento& campos) {
  Tfrmdetalhes janela(nullptr, campos);
  return janela.ShowModal() == ui::mrOk;
}

void JanelasFechamentoQt::vale(CamposFechamento& campos) {
  Tfrmpgtovale janela(nullptr, dm_, portas_, campos);
  janela.ShowModal();
}

ui::TModalResult abre_fechamento(shell::Tdm& dm, const ServicosFechamento& servicos) {
  BipeQt bipe;
  shell::MensagensQt mensagens;
  BuscaFormaQt busca(dm, mensagens, &bipe);
  PortasFechamento portas;
  JanelasFechamentoQt janelas(dm, portas);
  portas.mensagens = &mensagens;
  portas.bipe = &bipe;
  portas.busca_forma = &busca;
  portas.janelas = &janelas;
  portas.acessos = servicos.acessos;
  portas.postagem = servicos.postagem;
  portas.impressao = servicos.impressao;
  portas.alerta_cliente = servicos.alerta_cliente;
  portas.recarrega_lista = servicos.recarrega_lista;
  Tfrmfimg janela(nullptr, dm, portas);
  return janela.ShowModal();
}

}  // namespace vortaq::orders
