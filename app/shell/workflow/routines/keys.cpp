// Typing a text; the contract is in shell/workflow/keys.h.
#include "shell/workflow/keys.h"

namespace vortaq::shell {

void digita_teclas(Oficina& oficina, std::string_view texto) {
  // The characters of the UTF-8 text; a stray byte stands for itself.
  for (std::size_t i = 0; i < texto.size();) {
    const auto b = static_cast<unsigned char>(texto[i]);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t c = extra == 3 ? b & 0x07u : extra == 2 ? b & 0x0Fu : extra == 1 ? b & 0x1Fu : b;
    if (extra > 0 && i + static_cast<std::size_t>(extra) >= texto.size()) {
      c = b;
      extra = 0;
    }
    for (int k = 1; k <= extra; ++k)
      c = (c << 6) | (static_cast<unsigned char>(texto[i + static_cast<std::size_t>(k)]) & 0x3Fu);
    oficina.teclado->pressiona(c);
    i += 1 + static_cast<std::size_t>(extra);
  }
}

}  // namespace vortaq::shell
