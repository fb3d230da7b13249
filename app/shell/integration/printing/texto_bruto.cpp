// The bytes of a raw text print (see shell/printing/texto_bruto.h).
#include "shell/printing/texto_bruto.h"

#include "db/values/engine_text.h"

namespace vortaq::shell {

std::string bytes_texto_bruto(const std::vector<std::string>& linhas) {
  std::string out;
  for (const std::string& linha : linhas) out += db::ToEngineText(linha) + "\r\n";
  return out;
}

}  // namespace vortaq::shell
