// The program's ports of the order controller; the contract is in
// orders/windows/portas_programa.h.
#include "orders/windows/portas_programa.h"

#include <exception>

#include "orders/windows/frmitem.h"
#include "orders/windows/frmitemmo.h"
#include "shell/peer/servico_arquivos.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::orders {

void BipeQt::bipe() { ui::MessageBeep(); }

std::string NotasServicoArquivos::pasta_dados() const { return servico_.pasta_dados(); }

std::string NotasServicoArquivos::le_texto(const std::string& pasta, const std::string& arquivo) {
  std::string texto;
  servico_.le_texto_servidor(pasta, arquivo, texto);
  return texto;
}

bool NotasServicoArquivos::grava_texto(const std::string& texto, const std::string& pasta,
                                       const std::string& arquivo) {
  // A note that cannot be written is not reported; the order is saved.
  try {
    return servico_.grava_texto_servidor(texto, pasta, arquivo);
  } catch (const std::exception&) {
    return false;
  }
}

void JanelasLinhaForm::material(bool novo) {
  Tfrmitem janela(nullptr, dm_, portas_, principal_);
  janela.controle().novo = novo;
  janela.ShowModal();
}

void JanelasLinhaForm::servico(bool novo) {
  Tfrmitemmo janela(nullptr, dm_, portas_);
  janela.controle().novo = novo;
  janela.ShowModal();
}

}  // namespace vortaq::orders
