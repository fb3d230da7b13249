#include "shell/peer/arquivos_texto.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "library/text/code_page.h"
#include "rules/system_errors.h"

namespace vortaq::shell {

std::string caminho_local(std::string_view caminho) {
  std::string local(caminho);
  for (char& c : local) {
    if (c == '\\') c = '/';
  }
  return local;
}

bool salva_texto_arquivo(const std::string& texto, const std::string& caminho) {
  std::ofstream arquivo(caminho, std::ios::binary | std::ios::trunc);
  const std::string bytes = Utf8ToAnsi(texto);
  if (arquivo) arquivo.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (arquivo) arquivo.close();
  if (!arquivo) {
    throw std::system_error(errno != 0 ? errno : EIO, categoria_erro_sistema(),
                            "Não foi possível gravar o arquivo " + caminho);
  }
  return true;
}

std::string le_texto_arquivo(const std::string& caminho) {
  std::ifstream arquivo(caminho, std::ios::binary);
  if (!arquivo) return {};
  // Through a string stream: GCC 12 warns of a null dereference inside
  // istreambuf_iterator's copy (-Wnull-dereference).
  std::ostringstream lido;
  lido << arquivo.rdbuf();
  const std::string bytes = std::move(lido).str();
  std::string texto;
  texto.reserve(bytes.size() + 1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      texto += '\n';
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      texto += c;
    }
  }
  if (!texto.empty() && texto.back() != '\n') texto += '\n';
  return AnsiToUtf8(texto);
}

}  // namespace vortaq::shell
