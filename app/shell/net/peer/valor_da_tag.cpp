#include "shell/peer/valor_da_tag.h"

#include "rules/texts.h"

namespace vortaq::shell {

std::string valor_da_tag(std::string_view tag, std::string_view texto) {
  const std::string nome = Trim(tag);
  const std::string abre = "<" + nome + ">";
  const auto inicio = texto.find(abre);
  if (inicio == std::string_view::npos) return {};
  const auto valor = inicio + abre.size();
  // The closing tag is looked for in the whole text, as the peers' own
  // reader does; one that comes before the value gives nothing.
  const auto fim = texto.find("</" + nome + ">");
  if (fim == std::string_view::npos || fim <= valor) return {};
  return std::string(texto.substr(valor, fim - valor));
}

}  // namespace vortaq::shell
