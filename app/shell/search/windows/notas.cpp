/*
 * Reads a note from "documentos" under the data folder, through the module's le_nota function when
 * one is set and otherwise straight from disk, where a file that cannot be opened gives an empty
 * string.
 */
#include "shell/search/notas.h"

#include <fstream>
#include <sstream>

#include "shell/module/dm.h"

namespace vortaq::shell {

std::string le_nota_documentos(Tdm& modulo, const std::string& arquivo) {
  const std::string caminho =
      (modulo.pasta_dados ? modulo.pasta_dados() : std::string()) + "/documentos/" + arquivo;
  if (modulo.le_nota) return modulo.le_nota(caminho);
  std::ifstream in(caminho, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vortaq::shell
