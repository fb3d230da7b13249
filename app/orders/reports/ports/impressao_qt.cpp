// The program's ports of the print service; the contract is in
// orders/reports/impressao_qt.h.
#include "orders/reports/impressao_qt.h"

#include "report/printer_output.h"
#include "shell/integration/dmacbr.h"
#include "shell/mail/frmemailnfce.h"

namespace vortaq::orders {

void SaidaRelatorioQt::visualiza(report::TReport& relatorio, bool modal) {
  if (modal) {
    relatorio.PreviewModal(pai_);
  } else {
    relatorio.Preview(apos_, pai_);
  }
}

void SaidaRelatorioQt::imprime(report::TReport& relatorio) { relatorio.Print(); }

bool SaidaRelatorioQt::ha_impressora() { return report::DefaultPrinterAvailable(); }

std::string DialogoSalvarQt::seleciona_arquivo_salvar(const std::string& nome,
                                                      const std::string& filtro) {
  return integracao_.seleciona_arquivo_salvar(nome, filtro);
}

void JanelaEmailQt::mostra(const EmailOs& email) {
  shell::Tfrmemailnfce janela(nullptr, dm_, integracao_);
  janela.cliente = email.cliente;
  janela.tipo_de_email = email.tipo_de_email;
  janela.arquivos_anexo = email.anexos;
  janela.corpo = email.corpo;
  janela.assunto = email.assunto;
  janela.ShowModal();
}

}  // namespace vortaq::orders
