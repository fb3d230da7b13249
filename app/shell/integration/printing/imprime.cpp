// Raw text prints and label prints of the integration module (see
// shell/integration/dmacbr.h).
#include "db/classes/exceptions.h"
#include "shell/integration/dmacbr.h"
#include "shell/module/dm.h"
#include "shell/printing/texto_bruto.h"
#include "rules/texts.h"
#include "shell/settings/workstation.h"
#include "ui/forms/application.h"

namespace vortaq::shell {

void Tdmacbr::imprime_texto_bruto(const std::vector<std::string>& linhas,
                                  const std::string& impressora) {
  std::string nome = impressora;
  if (nome.empty()) {
    if (!dm_.tblpath->Active()) dm_.tblpath->Open();
    nome = Trim(dm_.tblpath->FieldByName("OS_Nome_Impressora_80mm")->AsString());
  }
  print::RawPrintResult r;
  if (!nome.empty()) {
    r = print::PrintRaw(print::RawTarget::FromSetting(nome), kNomeTrabalhoTexto,
                        bytes_texto_bruto(linhas), impressao);
  }
  // Once the printer took the job its later troubles are the spooler's.
  if (nome.empty() || r.status == print::RawPrintStatus::kNotFound) {
    ui::Application().ShowMessage("Impressora não encontrada");
  }
}

bool Tdmacbr::configura_etiquetadora(const TEtiquetadora& config) {
  etiquetadora.Configura(config);
  return true;
}

TEtiquetadora Tdmacbr::etiquetadora_da_estacao() {
  if (!dm_.tblpath->Active()) dm_.tblpath->Open();
  return {Trim(dm_.tblpath->FieldByName("porta_etiquetadora")->AsString()), 9600,
          le_inteiro_path(dm_, "modelo_etiquetadora")};
}

void Tdmacbr::imprime_etiqueta_produto(const TEtiquetadora& config,
                                       const TEtiqueta_produto& etiqueta) {
  configura_etiquetadora(config);
  etiquetadora.ativa = true;
  const int fileiras = fileiras_de_etiquetas(etiqueta.qtde);
  const std::string porta = etiquetadora.porta;
  print::RawPrintResult r;
  r.status = print::RawPrintStatus::kPrinted;
  if (fileiras > 0) {
    const std::string comandos = comandos_etiqueta(
        etiquetadora.linguagem, etiquetadora.dpi, textos_da_fileira(etiqueta), fileiras);
    r = print::PrintRaw(destino_da_porta(porta), "Etiquetas", comandos, impressao);
  }
  etiquetadora.ativa = false;
  // The system's own words (r.error) are for logs, and in English.
  if (r.status == print::RawPrintStatus::kNotFound) {
    throw db::EFCreateError("Não foi possível escrever na porta da etiquetadora " + porta +
                            ": a porta não existe ou não pode ser aberta.");
  }
  if (r.status != print::RawPrintStatus::kPrinted) {
    throw db::EFCreateError("Não foi possível escrever na porta da etiquetadora " + porta +
                            ": a etiquetadora não recebeu toda a etiqueta.");
  }
}

}  // namespace vortaq::shell
