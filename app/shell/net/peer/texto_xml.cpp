#include "shell/peer/texto_xml.h"

#include "shell/peer/valor_da_tag.h"

namespace vortaq::shell {

namespace texto_xml {

struct Entidade {
  std::string_view escrita;
  char caractere;
};

constexpr Entidade kEntidades[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
};

}  // namespace texto_xml

std::string escapa_xml(std::string_view valor) {
  std::string saida;
  saida.reserve(valor.size());
  for (const char c : valor) {
    switch (c) {
      case '&': saida += "&amp;"; break;
      case '<': saida += "&lt;"; break;
      case '>': saida += "&gt;"; break;
      default: saida += c;
    }
  }
  return saida;
}

std::string desescapa_xml(std::string_view escrito) {
  std::string saida;
  saida.reserve(escrito.size());
  for (std::size_t i = 0; i < escrito.size();) {
    bool lida = false;
    if (escrito[i] == '&') {
      for (const auto& e : texto_xml::kEntidades) {
        if (escrito.substr(i, e.escrita.size()) == e.escrita) {
          saida += e.caractere;
          i += e.escrita.size();
          lida = true;
          break;
        }
      }
    }
    if (!lida) saida += escrito[i++];
  }
  return saida;
}

std::string valor_do_elemento(std::string_view tag, std::string_view texto) {
  return desescapa_xml(valor_da_tag(tag, texto));
}

}  // namespace vortaq::shell
