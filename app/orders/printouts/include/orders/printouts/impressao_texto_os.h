// The text printouts of the current order of dm.qros, by the routine that
// prints them (see texto_os.h for how the copies differ):
//   imprime_texto_os   the main window's and the closed orders window's
//                      copies: one raw job "Ordem de Serviços" through the
//                      integration module, to the workstation's
//                      OS_Nome_Impressora_80mm ("Impressora não encontrada"
//                      when it cannot be opened);
//   cupom40_arquivo,   the settlement's copies: the same bytes to the file,
//   cupom80_arquivo    device or queue that setting names (saida_texto_os.h),
//                      an input-output error raised when it cannot be
//                      written.
// Each builds the whole printout before anything is sent, reading the
// order as dados_texto_os.h says; only the main window's 48-character copy
// reads the note file. Nothing is written to the database.
#pragma once

#include "orders/printouts/texto_os.h"
#include "print/raw_printer.h"

namespace vortaq::shell {
class Tdm;
class Tdmacbr;
}  // namespace vortaq::shell

namespace vortaq::orders {

class NotasOs;

// copia is principal or fechadas; notas may be null (no note).
void imprime_texto_os(shell::Tdm& dm, shell::Tdmacbr& integracao, NotasOs* notas,
                      CopiaTexto copia, LarguraTexto largura);

// options: the print scheduler asked when the setting names a queue.
void cupom40_arquivo(shell::Tdm& dm, const print::RawPrintOptions& options = {});
void cupom80_arquivo(shell::Tdm& dm, const print::RawPrintOptions& options = {});

}  // namespace vortaq::orders
