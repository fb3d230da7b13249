// The windows' shared controls; the contract is in orders/windows/controles.h.
#include "orders/windows/controles.h"

#include <exception>

#include "ui/forms/application.h"

namespace vortaq::orders::controles {

using namespace vortaq::ui;

TLabel* Rotulo(TForm* form, TWinControl* pai, const std::string& nome, const std::string& texto,
               int left, int top, int width) {
  // The height of 17 fits the caption above its edit, which Campo puts 18 below the same top.
  auto* l = Faz<TLabel>(form, pai, nome, left, top, width, 17);
  l->SetAutoSize(false);
  l->SetCaption(texto);
  return l;
}

void FiltroValor(TObject*, TKeyChar& c) {
  // Must run before the test below, which would otherwise drop the point: "." becomes "," and
  // passes.
  if (c == '.') c = ',';
  if (!((c >= '0' && c <= '9') || c == ',' || c == 8)) c = 0;
}

void FiltroDigitos(TObject*, TKeyChar& c) {
  if (!((c >= '0' && c <= '9') || c == 8)) c = 0;
}

void Comando(const std::function<void()>& para, const std::function<void()>& comando,
             const std::function<void()>& de) {
  para();
  std::exception_ptr erro;
  try {
    comando();
  } catch (...) {
    // Held rather than handled here, so that de runs before the error is shown. What para or de
    // throws goes to the caller.
    erro = std::current_exception();
  }
  de();
  if (erro) Application().HandleException(erro);
}

}  // namespace vortaq::orders::controles
