#include "shell/peer/requisicoes.h"

#include <initializer_list>
#include <utility>

#include "library/text/code_page.h"
#include "shell/peer/texto_xml.h"
#include "shell/peer/valor_da_tag.h"

namespace vortaq::shell {

namespace {

using Filho = std::pair<std::string_view, std::string_view>;

std::string Monta(std::initializer_list<Filho> filhos) {
  std::string texto = "<wbx><req>";
  for (const auto& [nome, valor] : filhos) {
    texto.append("<").append(nome).append(">").append(escapa_xml(valor));
    texto.append("</").append(nome).append(">");
  }
  return texto + "</req></wbx>";
}

// Length of the well-formed UTF-8 sequence at s[i], or 0.
std::size_t Sequencia(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  char32_t minimo = 0;
  char32_t ponto = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, minimo = 0x80, ponto = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, minimo = 0x800, ponto = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, minimo = 0x10000, ponto = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    ponto = (ponto << 6) | (d & 0x3F);
  }
  if (ponto < minimo || ponto > 0x10FFFF || (ponto >= 0xD800 && ponto <= 0xDFFF)) return 0;
  return n;
}

bool Utf8Valido(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = Sequencia(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string requisicao_ativo() { return Monta({{"tpreq", "ATIVO"}}); }

std::string requisicao_path(std::string_view pasta) {
  return Monta({{"tpreq", "PATH"}, {"pasta", pasta}});
}

std::string requisicao_envio(std::string_view pasta, std::string_view arquivo,
                             std::string_view texto) {
  return Monta({{"tpreq", "ENVIO"}, {"pasta", pasta}, {"arquivo", arquivo}, {"texto", texto}});
}

std::string requisicao_rectxt(std::string_view pasta, std::string_view arquivo) {
  return Monta({{"tpreq", "RECTXT"}, {"pasta", pasta}, {"arquivo", arquivo}});
}

std::string requisicao_upload(std::string_view pasta, std::string_view arquivo,
                              std::string_view origem) {
  return Monta({{"tpreq", "UPLOAD"}, {"pasta", pasta}, {"arquivo", arquivo}, {"origem", origem}});
}

std::string requisicao_download(std::string_view pasta, std::string_view arquivo) {
  return Monta({{"tpreq", "DOWNLOAD"}, {"pasta", pasta}, {"arquivo", arquivo}});
}

std::string texto_utf8(std::string_view utf8) {
  std::string saida;
  saida.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = static_cast<unsigned char>(utf8[i]) < 0x80 ? 1 : Sequencia(utf8, i);
    if (n == 0) {
      saida += '?';
      ++i;
    } else {
      saida.append(utf8.substr(i, n));
      i += n;
    }
  }
  return saida;
}

std::string texto_da_resposta(std::string_view corpo) {
  if (Utf8Valido(corpo)) return std::string(corpo);
  return AnsiToUtf8(corpo);
}

bool status_ok(std::string_view resposta) { return valor_da_tag("status", resposta) == "OK"; }

}  // namespace vortaq::shell
