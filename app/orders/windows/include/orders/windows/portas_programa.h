// The program's side of the order controller's ports: the beep of the
// form layer, the message window, and the order's note file through the
// peer file service. The search windows are the registers' (given by the
// main window as a BuscasOs).
#pragma once

#include <string>

#include "orders/order/portas_os.h"

namespace vortaq::shell {
class ServicoArquivos;
}

namespace vortaq::orders {

class BipeQt final : public Bipe {
 public:
  void bipe() override;
};

class NotasServicoArquivos final : public NotasOs {
 public:
  // servico must outlive this.
  explicit NotasServicoArquivos(const shell::ServicoArquivos& servico) : servico_(servico) {}
  std::string pasta_dados() const override;
  std::string le_texto(const std::string& pasta, const std::string& arquivo) override;
  bool grava_texto(const std::string& texto, const std::string& pasta,
                   const std::string& arquivo) override;

 private:
  const shell::ServicoArquivos& servico_;
};

}  // namespace vortaq::orders
