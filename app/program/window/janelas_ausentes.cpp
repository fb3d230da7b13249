// The notices of a main window made without the order windows (see
// janelas_os.h).
#include "program/window/janelas_os.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::shell {

void JanelasAusentes::indisponivel(const std::string& oque) {
  ui::exibe_mensagem(oque + " ainda não está disponível nesta versão.", 0);
}

void JanelasAusentes::os(bool novo) {
  indisponivel(novo ? "A abertura de OS" : "A edição de OS");
}
void JanelasAusentes::encerramento() { indisponivel("O encerramento de OS"); }
void JanelasAusentes::os_fechadas() { indisponivel("A consulta de OSs fechadas"); }
void JanelasAusentes::utilitarios() { indisponivel("A janela de utilitários"); }
void JanelasAusentes::ficha_tecnica(const FichaTecnica&, bool) {
  indisponivel("A impressão da ficha técnica");
}
void JanelasAusentes::etiqueta(const EtiquetaOs&) { indisponivel("A impressão de etiquetas"); }
void JanelasAusentes::relatorio_os(bool imprimir) {
  indisponivel(imprimir ? "A impressão de OS" : "A exportação em PDF");
}
void JanelasAusentes::relatorio_resumido() { indisponivel("A impressão resumida"); }
void JanelasAusentes::relatorio_simplificado(bool) { indisponivel("A impressão simplificada"); }
void JanelasAusentes::relatorio_duplo(bool) { indisponivel("A impressão dupla"); }
void JanelasAusentes::recibo_cliente() { indisponivel("O recibo do cliente"); }
void JanelasAusentes::cupom40() { indisponivel("A impressão em 40 colunas"); }
void JanelasAusentes::cupom80() { indisponivel("A impressão em 80 colunas"); }
void JanelasAusentes::envia_email() { indisponivel("O envio por e-mail"); }

}  // namespace vortaq::shell
