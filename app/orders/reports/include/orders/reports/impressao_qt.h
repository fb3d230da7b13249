// The program's side of the print service's ports: the report package's
// preview window and printer, the integration module's save dialog, and
// the e-mail window over the data and integration modules.
#pragma once

#include <functional>

#include "orders/reports/portas_impressao.h"

class QWidget;

namespace vortaq::shell {
class Tdm;
class Tdmacbr;
}  // namespace vortaq::shell

namespace vortaq::orders {

class SaidaRelatorioQt final : public SaidaRelatorio {
 public:
  // pai: the window that asks; apos_visualizar: run when a non-modal
  // preview closes (the owner's activation).
  explicit SaidaRelatorioQt(QWidget* pai = nullptr, std::function<void()> apos_visualizar = {})
      : pai_(pai), apos_(std::move(apos_visualizar)) {}
  void visualiza(report::TReport& relatorio, bool modal) override;
  void imprime(report::TReport& relatorio) override;
  bool ha_impressora() override;

 private:
  QWidget* pai_;
  std::function<void()> apos_;
};

class DialogoSalvarQt final : public DialogoSalvar {
 public:
  explicit DialogoSalvarQt(shell::Tdmacbr& integracao) : integracao_(integracao) {}
  std::string seleciona_arquivo_salvar(const std::string& nome, const std::string& filtro) override;

 private:
  shell::Tdmacbr& integracao_;
};

// Tfrmemailnfce, made for one message and shown modally.
class JanelaEmailQt final : public JanelaEmailOs {
 public:
  JanelaEmailQt(shell::Tdm& dm, shell::Tdmacbr& integracao) : dm_(dm), integracao_(integracao) {}
  void mostra(const EmailOs& email) override;

 private:
  shell::Tdm& dm_;
  shell::Tdmacbr& integracao_;
};

}  // namespace vortaq::orders
