// The label printer component: the language, resolution and port the label
// commands are made for and written to. It starts as ZPL II at 203 dpi on
// "COM1", inactive, until configured; a model outside 1 to 4 leaves
// language, resolution and port as the last configuration left them.
//
// Ports: "COMn" is the serial device /dev/ttyS(n-1), "LPTn" the parallel
// device /dev/lp(n-1) (in any case, with or without a final ":"); a name
// holding "/" is a device or file path; anything else a print queue.
#pragma once

#include <string>

#include "print/raw_printer.h"
#include "shell/printing/etiquetas.h"

namespace vortaq::shell {

struct TComponenteEtiquetadora {
  LinguagemEtiqueta linguagem = LinguagemEtiqueta::ZPL2;
  int dpi = 203;
  std::string porta = "COM1";
  bool ativa = false;
  // Set for every configuration: the memory cleared before printing,
  // measures in millimetres, heat 10.
  bool limpa_memoria = false;
  bool milimetros = false;
  int temperatura = 0;

  // Takes model and port for models 1 to 4; then the settings every model
  // shares.
  void Configura(const TEtiquetadora& config);
};

print::RawTarget destino_da_porta(const std::string& porta);

}  // namespace vortaq::shell
