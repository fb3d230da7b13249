// The windows' shared controls; the contract is in orders/windows/controles.h.
#include "orders/windows/controles.h"

namespace vortaq::orders::controles {

using namespace vortaq::ui;

TLabel* Rotulo(TForm* form, TWinControl* pai, const std::string& nome, const std::string& texto,
               int left, int top, int width) {
  auto* l = Faz<TLabel>(form, pai, nome, left, top, width, 17);
  l->SetAutoSize(false);
  l->SetCaption(texto);
  return l;
}

void FiltroValor(TObject*, TKeyChar& c) {
  if (c == '.') c = ',';
  if (!((c >= '0' && c <= '9') || c == ',' || c == 8)) c = 0;
}

void FiltroDigitos(TObject*, TKeyChar& c) {
  if (!((c >= '0' && c <= '9') || c == 8)) c = 0;
}

}  // namespace vortaq::orders::controles
