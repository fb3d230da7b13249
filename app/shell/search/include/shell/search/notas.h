// The note files of the shop's data folder that the search windows show:
// pasta_dados() + "/documentos/" + arquivo, read through the data module's
// le_nota (the peer service in a remote session), else from the local
// disk; "" when there is none.
#pragma once

#include <string>

namespace vortaq::shell {

class Tdm;

std::string le_nota_documentos(Tdm& modulo, const std::string& arquivo);

}  // namespace vortaq::shell
