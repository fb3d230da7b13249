// The label printer component (see shell/printing/etiquetadora.h).
#include "shell/printing/etiquetadora.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace vortaq::shell {

void TComponenteEtiquetadora::Configura(const TEtiquetadora& config) {
  struct Modelo {
    LinguagemEtiqueta linguagem;
    int dpi;
  };
  static constexpr Modelo kModelos[] = {{LinguagemEtiqueta::EPL2, 203},
                                        {LinguagemEtiqueta::PPLA, 600},
                                        {LinguagemEtiqueta::PPLB, 600},
                                        {LinguagemEtiqueta::ZPL2, 203}};
  if (config.modelo >= 1 && config.modelo <= 4) {
    linguagem = kModelos[config.modelo - 1].linguagem;
    dpi = kModelos[config.modelo - 1].dpi;
    porta = config.porta;
  }
  limpa_memoria = true;
  milimetros = true;
  temperatura = 10;
}

print::RawTarget destino_da_porta(const std::string& porta) {
  std::string nome = porta;
  if (!nome.empty() && nome.back() == ':') nome.pop_back();
  std::string maiusculo;
  for (char c : nome) maiusculo += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& [prefixo, dispositivo] :
       {std::pair<std::string, std::string>{"COM", "/dev/ttyS"}, {"LPT", "/dev/lp"}}) {
    const std::string numero = maiusculo.substr(std::min(prefixo.size(), maiusculo.size()));
    if (maiusculo.rfind(prefixo, 0) == 0 && !numero.empty() && numero.size() <= 3 &&
        numero.find_first_not_of("0123456789") == std::string::npos && std::stoi(numero) >= 1) {
      return {print::RawTarget::Kind::kPath, dispositivo + std::to_string(std::stoi(numero) - 1)};
    }
  }
  return print::RawTarget::FromSetting(porta);
}

}  // namespace vortaq::shell
