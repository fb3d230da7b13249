// Opening the revision windows; the contract is in
// orders/windows/revisions/abre_revisoes.h.
#include "orders/windows/revisions/abre_revisoes.h"

#include "orders/windows/revisions/frmosrev.h"
#include "orders/windows/revisions/frmrevisoes.h"

namespace vortaq::orders {

// Opens the revision windows modally, so a call returns after its window has closed. The options
// go into the controller between construction and ShowModal, ready for the window's activation.
// The list reaches the single revision window, or the caller's new order function, through
// JanelasDaLista.
void abre_osrev(shell::Tdm& dm, const PortasOs& portas, int modo, int nro) {
  Tfrmosrev janela(nullptr, dm, portas);
  janela.controle().tipoabertura = modo;
  janela.controle().revisaonro = nro;
  janela.ShowModal();
}

namespace {

class JanelasDaLista final : public JanelasRevisoes {
 public:
  JanelasDaLista(shell::Tdm& dm, const PortasOs& portas, const NovaOsDeRevisao& nova_os)
      : dm_(dm), portas_(portas), nova_os_(nova_os) {}
  void revisao(int modo, int nro) override { abre_osrev(dm_, portas_, modo, nro); }
  void nova_os(int nro, bool apagarev) override {
    // An empty function turns the request into a no-op.
    if (nova_os_) nova_os_(nro, apagarev);
  }

 private:
  shell::Tdm& dm_;
  const PortasOs& portas_;
  const NovaOsDeRevisao& nova_os_;
};

}  // namespace

void abre_revisoes(shell::Tdm& dm, const PortasOs& portas, const NovaOsDeRevisao& nova_os,
                   int alerta_revisao, bool alerta_sempre) {
  // Holds only references, and is declared before the window so that it outlives it.
  JanelasDaLista janelas(dm, portas, nova_os);
  Tfrmrevisoes janela(nullptr, dm, portas, janelas);
  janela.controle().alerta_revisao = alerta_revisao;
  janela.controle().alerta_sempre = alerta_sempre;
  janela.ShowModal();
}

}  // namespace vortaq::orders
