// The text printouts' routines; the contract is in
// orders/printouts/impressao_texto_os.h.
#include "orders/printouts/impressao_texto_os.h"

#include "orders/printouts/dados_texto_os.h"
#include "orders/printouts/saida_texto_os.h"
#include "shell/integration/dmacbr.h"
#include "shell/module/dm.h"
#include "shell/printing/texto_bruto.h"

namespace vortaq::orders {

namespace {

void cupom_arquivo(shell::Tdm& dm, LarguraTexto largura, const print::RawPrintOptions& options) {
  dm.tblpath->Close();
  dm.tblpath->Open();
  const std::string nome = dm.tblpath->FieldByName("OS_Nome_Impressora_80mm")->AsString();
  const DadosTextoOs dados = le_dados_texto_os(dm, nullptr);
  grava_texto_destino(
      nome, shell::bytes_texto_bruto(linhas_texto_os(dados, CopiaTexto::encerramento, largura)),
      options);
}

}  // namespace

void imprime_texto_os(shell::Tdm& dm, shell::Tdmacbr& integracao, NotasOs* notas,
                      CopiaTexto copia, LarguraTexto largura) {
  const bool com_nota = copia == CopiaTexto::principal && largura == LarguraTexto::colunas48;
  const DadosTextoOs dados = le_dados_texto_os(dm, com_nota ? notas : nullptr);
  integracao.imprime_texto_bruto(linhas_texto_os(dados, copia, largura), "");
}

void cupom40_arquivo(shell::Tdm& dm, const print::RawPrintOptions& options) {
  cupom_arquivo(dm, LarguraTexto::colunas48, options);
}

void cupom80_arquivo(shell::Tdm& dm, const print::RawPrintOptions& options) {
  cupom_arquivo(dm, LarguraTexto::colunas80, options);
}

}  // namespace vortaq::orders
