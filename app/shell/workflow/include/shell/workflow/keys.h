// Typing a text into the focused window: one key press per character, in
// order, through the keyboard port.
#pragma once

#include <string_view>

#include "shell/workflow/oficina.h"

namespace vortaq::shell {

void digita_teclas(Oficina& oficina, std::string_view texto);

}  // namespace vortaq::shell
