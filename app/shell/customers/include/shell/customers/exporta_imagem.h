// The names of the register's pictures: a new picture's file name, and the
// name a picture is exported under.
#pragma once

#include <string>

#include "rules/clock.h"

namespace vortaq::shell {

// "cli" + yyyymmddhhmmsszzz + ".jpg": two pictures of the same second
// differ by their milliseconds.
std::string nome_imagem_cliente(const Instante& agora);

// The chosen name as it is; ".jpg" added only when the file name has no
// extension of its own.
std::string nome_exportacao_jpg(const std::string& escolhido);

}  // namespace vortaq::shell
