// The program's side of the order controller's ports: the beep of the
// form layer, the message window, the order's note file through the
// peer file service, and the material and labour line windows. The search
// windows and the password window are the main window's (given as a
// BuscasOs and a SenhaOs).
#pragma once

#include <string>
#include <utility>

#include "orders/order/portas_os.h"

namespace vortaq::shell {
class ServicoArquivos;
class Tdm;
}  // namespace vortaq::shell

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

// The line windows (Tfrmitem, Tfrmitemmo) shown modally over the current
// order of qros, with the ports given (this one among them or not).
class JanelasLinhaForm final : public JanelasLinhaOs {
 public:
  JanelasLinhaForm(shell::Tdm& dm, const PortasOs& portas, PrincipalOs principal)
      : dm_(dm), portas_(portas), principal_(std::move(principal)) {}
  void material(bool novo) override;
  void servico(bool novo) override;

 private:
  shell::Tdm& dm_;
  PortasOs portas_;
  PrincipalOs principal_;
};

}  // namespace vortaq::orders
